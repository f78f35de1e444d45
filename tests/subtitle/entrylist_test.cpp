/*
 * Checks that two ways of decoding a list of subtitle entries from JSON agree: one reads the text
 * directly, the other parses it into a json value and builds records. The record path is the
 * reference, so the cases carry no expected results; both decoders run on each text and shape,
 * error text and fields are compared. The second test does the same one level up, calling
 * SaveSubtitle through the operations table once with json values and once with raw texts. A new
 * case is just one more text in the list.
 */
#include <gtest/gtest.h>

#include <string>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "subtitle/entrylist.h"

namespace corvane {
namespace {

// The direct decoder must agree with the record decoder on every input: the same
// entries, or the same error, or both refusing text that is not JSON.
void expectSameAsRecords(const std::string& text) {
  SCOPED_TRACE(text);
  auto direct = subcue::parseEntryList(text);
  // The last argument turns exceptions off, so text that isn't JSON comes back as a discarded
  // value.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    EXPECT_EQ(direct, nullptr);
    return;
  }
  // Fatal, since direct is dereferenced from here on.
  ASSERT_NE(direct, nullptr);
  // Valid JSON that is no list, such as "{}" or "5", still gives a result, with the shape Other; a
  // null pointer is kept for text that isn't JSON.
  if (!value.is_null() && !value.is_array()) {
    EXPECT_EQ(direct->shape, RawList::Shape::Other);
    return;
  }
  // null and an empty list both have no entries, so the shape is what tells them apart.
  EXPECT_EQ(direct->shape, value.is_null() ? RawList::Shape::Null : RawList::Shape::Array);
  std::vector<SubtitleEntry> expected;
  std::string error;
  try {
    expected = listFromJson<SubtitleEntry>(value);
  } catch (const BridgeDecodeError& e) {
    error = e.what();
  }
  // error stays empty when the records decode, so this one line checks both that good input gives
  // no error and that bad input gives the same words. As the reference stops at its first misfit,
  // the direct decoder must report that same one.
  EXPECT_EQ(direct->decodeError, error);
  // A list that failed has no entries to compare.
  if (!error.empty()) return;
  const auto entries = direct->toEntries();
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& a = entries[i];
    const auto& b = expected[i];
    EXPECT_EQ(a.Index, b.Index);
    EXPECT_EQ(a.Start, b.Start);
    EXPECT_EQ(a.End, b.End);
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Format, b.Format);
    EXPECT_EQ(a.AssParts, b.AssParts);
  }
}

TEST(EntryListDecode, AgreesWithRecordDecoder) {
  const char* cases[] = {
      "null",
      "[]",
      "{}",
      "5",
      "\"x\"",
      "[1",
      "[] x",
      "[{\"index\":1,\"start\":\"00:00:01,000\",\"end\":\"00:00:02,000\",\"text\":\"a\\nb\",\"format\":\"srt\","
      "\"assParts\":null}]",
      "[{\"index\":3.0,\"start\":\"s\",\"assParts\":[\"0\",null,\"\",\"0\",\"0\",\"0\",\"\"],\"format\":\"ass\"}]",
      "[{}, {\"extra\":{\"deep\":[1,{\"index\":\"x\"}]},\"text\":\"t\"}]",
      "[{\"index\":18446744073709551615}]",
      // Numbers beyond the field's range are refused, never cast.
      "[{\"index\":9223372036854775807}]",
      "[{\"index\":9223372036854775808}]",
      "[{\"index\":-9223372036854775808}]",
      "[{\"index\":1e19}]",
      "[{\"index\":-1e19}]",
      "[{\"index\":1e300}]",
      "[{\"index\":-1e300}]",
      "[{\"index\":9.2233720368547758e18}]",
      "[{\"index\":-9.2233720368547758e18}]",
      // A NUL in any text is refused, in field order with the other errors.
      "[{\"text\":\"a\\u0000b\"}]",
      "[{\"start\":\"\\u0000\",\"index\":\"x\"}]",
      "[{\"index\":\"x\",\"start\":\"\\u0000\"}]",
      "[{\"assParts\":[\"a\",\"\\u0000\",5]}]",
      "[{\"assParts\":[5,\"\\u0000\"]}]",
      "[{\"text\":\"\\u0000\",\"text\":\"ok\"}]",
      "[{\"unknown\":\"\\u0000\"}]",
      "[{\"index\":1.5}]",
      "[{\"index\":\"1\"}]",
      "[{\"start\":5}]",
      "[{\"end\":[\"x\"]}]",
      "[{\"text\":{\"a\":1}}]",
      "[{\"format\":true}]",
      "[{\"assParts\":\"x\"}]",
      "[{\"assParts\":[1]}]",
      "[{\"assParts\":[[\"x\"]]}]",
      "[{\"assParts\":[{}]}]",
      "[null]",
      "[[]]",
      "[1, {\"start\":5}]",
      "[{\"start\":5, \"index\":\"x\"}]",
      "[{\"text\":5}, {\"start\":5}]",
      "[{\"start\":5, \"start\":\"ok\"}]",
      "[{\"start\":\"a\", \"start\":null}]",
      "[{\"index\":2, \"index\":null}]",
      "[{\"assParts\":[1], \"assParts\":[\"a\"]}]",
      "[{\"assParts\":[\"a\"], \"assParts\":null}]",
      "[{\"assParts\":[\"a\"], \"assParts\":[\"b\",\"c\"]}]",
      "[{\"text\":\"\\u00e9\\ud83d\\ude00\"}]",
      "[{\"text\":\"\xff\"}]",
      "[{\"text\":\"a\x01\"}]",
      "[{\"text\":\"\\q\"}]",
      "[{\"text\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\"}]",
      "[{\"text\":\"\xed\xa0\x80\"}]",
      "[{\"text\":\"\xe4\xb8\"}]",
      "[{\"index\":-0}]",
      "[{\"index\":-12}]",
      "[{\"index\":012}]",
      "[{\"index\":1e2}]",
      "[{\"index\":123456789012345678901}]",
      "[{\"index\":-}]",
      "[{\"index\":1,}]",
      "[{\"index\" 1}]",
      "[{\"index\":1} {}]",
      "[{\"index\":tru}]",
      " \t\r\n[ { \"index\" : 1 , \"text\" : \"x\" } ] \n",
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
      "]]"
      "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
      "",
  };
  for (const char* text : cases) expectSameAsRecords(text);
}

// Through the table: a misfit fails without running, as the json path does.
TEST(EntryListDecode, TableChecksRawList) {
  const auto& table = bridgeOperations();
  // The list is the third argument, and the cases below fill slot 2 by hand. If the operation's
  // parameters change, this fails first.
  ASSERT_EQ(table.rawListIndex("SaveSubtitle"), std::optional<size_t>(2));
  App app;
  // args holds the arguments with null in the third slot; list is the JSON text that goes there.
  struct Case {
    json args;
    std::string list;
  };
  const Case cases[] = {
      {json::array({"", "/nonexistent-dir/x.srt", nullptr}), "\"notalist\""},
      {json::array({"", "/nonexistent-dir/x.srt", nullptr}), "[{\"start\":5}]"},
      {json::array({"", nullptr}), "[]"},
      {json::array({5, "/nonexistent-dir/x.srt", nullptr}), "[]"},
      {json::array({"", "/nonexistent-dir/x.srt", nullptr}), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    json full = c.args;
    std::vector<std::string> texts;
    for (const json& arg : c.args) texts.push_back(arg.dump());
    // The case with two arguments has no slot to fill, so its list goes unused and both paths must
    // complain about the missing argument in the same way.
    if (full.size() > 2) {
      full[2] = json::parse(c.list);
      texts[2] = c.list;
    }
    auto expected = table.call(app, "SaveSubtitle", full);
    // The views point into texts, which therefore has to stay alive and unchanged until the call
    // returns.
    auto raw = table.callText(app, "SaveSubtitle", std::vector<std::string_view>(texts.begin(), texts.end()));
    EXPECT_EQ(raw.ran, expected.ran);
    EXPECT_EQ(raw.error, expected.error);
    // A call that didn't run has no result, only the error compared above.
    if (expected.ran) {
      EXPECT_EQ(raw.text, toJsonText(expected.result));
    }
  }
}

}  // namespace
}  // namespace corvane

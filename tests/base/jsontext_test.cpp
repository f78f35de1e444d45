// Raw JSON splitting: the members of a large text handed on as text.
#include "base/jsontext.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

TEST(JsonText, SplitsArraysIntoRawElements) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> elements;
  };
  // Elements keep their quotes and escapes and lose the white space around them. Brackets inside
  // strings do not count, nor does an escaped quote end a string. A trailing comma, a missing
  // comma, an open end or text after the array makes the whole split fail.
  const Case cases[] = {
      {"[]", true, {}},
      {" [ 1 , \"a\" ,null,true ] ", true, {"1", "\"a\"", "null", "true"}},
      {R"([{"a":[1,"]"]},"x\"]",[[]]])", true, {R"({"a":[1,"]"]})", R"("x\"]")", "[[]]"}},
      {"[1,]", false, {}},
      {"[1 2]", false, {}},
      {"[1", false, {}},
      {"[", false, {}},
      {"[1,", false, {}},
      {"[\"open]", false, {}},
      {"[1] x", false, {}},
      {"{}", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The views point into the case's text, which has to outlive them.
    std::vector<std::string_view> got;
    ASSERT_EQ(jsontext::splitArray(c.text, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.elements);
    }
  }
}

TEST(JsonText, SplitsObjectsIntoRawKeysAndValues) {
  std::vector<std::pair<std::string_view, std::string_view>> members;
  // Keys come back raw as well, quotes and escapes included, so a caller compares with "\"id\"" or
  // decodes first. The brace inside the inner key must not close anything.
  ASSERT_TRUE(jsontext::splitObject(R"({"id": 7, "args" :[1,{"}":2}], "k\"q":"v"})", members));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "\"id\"");
  EXPECT_EQ(members[0].second, "7");
  EXPECT_EQ(members[1].second, R"([1,{"}":2}])");
  EXPECT_EQ(members[2].first, R"("k\"q")");
  for (const char* bad : {"{\"a\"}", "{a:1}", "{\"a\":1,}", "[]", "{\"a\":1", "{", "{ ", "{\"a\":1,", "{\"a\":"}) {
    EXPECT_FALSE(jsontext::splitObject(bad, members)) << bad;
  }
  // Deep nesting is walked, not recursed into.
  std::string deep = "[" + std::string(200000, '[') + std::string(200000, ']') + "]";
  std::vector<std::string_view> elements;
  EXPECT_TRUE(jsontext::splitArray(deep, elements));
  // The outer brackets hold a single element, the whole nest of 200000 levels.
  EXPECT_EQ(elements.size(), 1u);
}

}  // namespace
}  // namespace corvane

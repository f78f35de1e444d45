// The one gate of every path, through the dispatcher a host serves: each way out of
// the roots is refused before anything runs, and nothing outside changes.
#include <gtest/gtest.h>

#include <set>

#include "app/dispatcher.h"
#include "app/listing.h"
#include "base/jsontext.h"
#include "hosts/bridge.h"
#include "tests/support/escape_table.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

// Drops every event, since these tests look only at the direct answers and at the files on disk.
class QuietTransport : public BridgeTransport {
 public:
  void deliver(const std::vector<std::string>&) override {}
};

class EscapeTest : public ::testing::Test {
 protected:
  // The fixture builds its folders inside dir, so dir has to be declared before it, and the
  // dispatcher after the app and transport it is given.
  EscapeTest() : fixture(dir.path()), dispatcher(app, bridgeOperations(), transport) {
    std::string error;
    auto gate = PathGate::make(fixture.config(), &error);
    EXPECT_TRUE(gate) << error;
    // A fatal gtest assertion cannot be used in a constructor, so a gate that could not be made is
    // recorded as a failure and this check keeps it from being dereferenced.
    if (gate) rights.gate = std::make_shared<const PathGate>(*gate);
    rights.mayUseExtraArgs = false;
  }
  ~EscapeTest() override { dispatcher.close(); }

  // Arguments are written out as JSON text and read back by the dispatcher, so each case travels
  // the road of a real host's message. The rights are passed per call, which lets one test compare
  // confined and unconfined answers.
  json answer(const std::string& operation, const json& args, const CallRights& with) {
    return json::parse(dispatcher.answer(toJsonText(json{{"id", 1}, {"name", operation}, {"args", args}}), with));
  }

  testing::TempDir dir;
  testing::EscapeFixture fixture;
  App app;
  QuietTransport transport;
  Dispatcher dispatcher;
  CallRights rights;
};

// Tells a refusal by the gate from an ordinary failure. A path that slipped through and then
// failed, for instance because a file was missing, gives another message and so does not count.
// The first four texts must open the error, while the NUL message may stand anywhere in it.
bool isRefusal(const std::string& error) {
  for (const char* start : {"不在允许的文件夹内：", "只读文件夹，不能写入：", "此服务器不允许额外的 ffmpeg 参数",
                            "输出文件名模板不能指向其他文件夹："}) {
    if (error.rfind(start, 0) == 0) return true;
  }
  return error.find("holds a NUL character") != std::string::npos;
}

TEST_F(EscapeTest, EveryWayOutIsRefusedAndNothingOutsideChanges) {
  // Taken before the first case and compared after the last one, so a write made by any case shows
  // up even if its reply was a refusal.
  const auto before = fixture.outsideChecksums();
  const auto cases = testing::escapeCases(bridgeOperations(), fixture);
  std::set<std::string> operations;
  for (const auto& c : cases) {
    operations.insert(c.operation);
    const json reply = answer(c.operation, c.args, rights);
    // The default is true so that a reply lacking "ok" fails here instead of passing as refused.
    EXPECT_FALSE(reply.value("ok", true)) << c.operation << " " << c.what << " " << c.args.dump();
    EXPECT_TRUE(isRefusal(reply.value("error", ""))) << c.operation << " " << c.what << ": " << reply.dump();
  }
  EXPECT_EQ(fixture.outsideChecksums(), before);
  // Every operation that takes a path is in the table.
  for (const char* name : {"ProcessFiles", "PreviewBatch", "SaveSubtitle", "SaveSyncedSubtitle", "ExtractSubtitles",
                           "TakeScreenshot", "ListFolder", "BatchConvertSubtitles", "CheckSubtitleFonts"}) {
    EXPECT_EQ(operations.count(name), 1u) << name;
  }
  // A lower bound, because an empty or badly shrunken table would let the loop above pass without
  // testing much.
  EXPECT_GT(cases.size(), 300u);
}

TEST_F(EscapeTest, PathsInsideTheRootsPass) {
  const OperationTable& table = bridgeOperations();
  const std::string inside = fixture.media + "/a.srt";
  for (const std::string& name : table.names()) {
    for (const GuardedArg& guard : table.guards(name)) {
      // Only the argument under test is filled in; the others keep their empty values, so a
      // failure points to this one guard.
      json args = testing::emptyArgs(table, name);
      std::string value;
      switch (guard.rule) {
        case ArgRule::ReadPath: value = inside; break;
        case ArgRule::WritePath: value = fixture.media + "/out/new"; break;
        case ArgRule::WriteBeside: value = inside; break;
        // Nothing but spaces counts as no extra arguments, and is admitted although these rights
        // forbid them.
        case ArgRule::ExtraArgs: value = "  "; break;
        case ArgRule::NameTemplate: value = "{name}.中字"; break;
      }
      testing::putValue(args, guard, value);
      std::string error;
      EXPECT_TRUE(table.admits(name, args, rights, error)) << name << " " << value << ": " << error;
    }
  }
  // Reading a read-only root is fine, and so is a batch that keeps its sources there.
  std::string error;
  EXPECT_TRUE(table.admits("LoadSubtitle", json{fixture.ro + "/r.srt", ""}, rights, error)) << error;
  // The outer braces make the argument list and the inner ones its single options object, which is
  // why the changes below go through index 0.
  const json keep = {{{"inputDir", fixture.ro}, {"outputDir", fixture.media}, {"sourceAction", "keep"}}};
  EXPECT_TRUE(table.admits("ProcessFiles", keep, rights, error)) << error;
  json trash = keep;
  // Trashing the sources would change the read-only folder. Nothing else differs from the admitted
  // call, so the refusal comes from this setting alone.
  trash[0]["sourceAction"] = "trash";
  EXPECT_FALSE(table.admits("ProcessFiles", trash, rights, error));
  // An administrator's host may hand extra arguments and a template with a folder.
  CallRights admin = rights;
  admin.mayUseExtraArgs = true;
  json extra = keep;
  extra[0]["extraArgs"] = "-metadata title=x";
  extra[0]["filenameTmpl"] = "../{name}";
  // The same arguments are asked twice and only mayUseExtraArgs differs, so that one right decides
  // over both the extra arguments and the template that leaves the folder.
  EXPECT_TRUE(table.admits("ProcessFiles", extra, admin, error)) << error;
  EXPECT_FALSE(table.admits("ProcessFiles", extra, rights, error));
}

// A new operation with a path must say so: every text argument is guarded or known
// to be something else.
TEST(OperationGuards, EveryTextArgumentIsGuardedOrKnownNotToBeAPath) {
  // Positions count from zero, whereas the failure text below counts from one. An entry here
  // states that the argument is not a path and needs no guard.
  const std::map<std::string, std::set<size_t>> notPaths = {
      {"SelectDirectory", {0}},    {"SelectFile", {0}},          {"SelectVideoFile", {0}},
      {"SelectSubtitleFile", {0}}, {"SelectSaveFile", {0, 1}},   {"ListFolder", {1}},
      {"LoadSubtitle", {1}},       {"ReadSubtitlePreview", {1}}, {"DetectSubtitleEncoding", {1}},
      {"SaveSubtitle", {3}},       {"ShiftSubtitleFile", {3}},   {"CheckSubtitleQuality", {1}},
      {"ConvertSubtitle", {2}},    {"BatchConvertSubtitles", {1, 2}}, {"CheckSubtitleFonts", {2}},
      {"SaveSyncedSubtitle", {3}}, {"ExtractAudio", {2}},       {"EditMetadata", {2, 3, 4}},
      {"TrimVideo", {2, 3}},       {"TakeScreenshot", {2}},
      // A batch's folder names which batch to stop; nothing is read or written.
      {"StopProcess", {0}},        {"StopAfterCurrent", {0}},
  };
  const OperationTable& table = bridgeOperations();
  for (const std::string& name : table.names()) {
    const auto kinds = table.kinds(name);
    std::set<size_t> guarded;
    for (const GuardedArg& guard : table.guards(name)) {
      // A guard with a field name looks inside an options object, so it says nothing about a text
      // argument and is left out.
      if (guard.field.empty()) guarded.insert(guard.arg);
    }
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] != ArgKind::Text) continue;
      const auto known = notPaths.find(name);
      const bool notPath = known != notPaths.end() && known->second.count(i) != 0;
      // Two bools that must differ: each text argument is either guarded or listed above, never
      // both. ListFolder's argument 0 must have a guard, while its argument 1 is listed and must
      // have none. A forgotten path and an outdated entry therefore both fail.
      EXPECT_NE(guarded.count(i) != 0, notPath) << name << " argument " << i + 1;
    }
  }
}

TEST_F(EscapeTest, ListFolderShowsTheRootsAndNoLinkLeadingOut) {
  // An empty path asks for the roots themselves, which are named by their full paths because they
  // have no common parent to be shown under.
  const json roots = answer("ListFolder", json{"", ""}, rights);
  ASSERT_TRUE(roots.value("ok", false)) << roots.dump();
  std::vector<std::string> names;
  for (const auto& entry : roots["result"]) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{fixture.media, fixture.ro}));

  const json listed = answer("ListFolder", json{fixture.media, "*.SRT"}, rights);
  ASSERT_TRUE(listed.value("ok", false)) << listed.dump();
  names.clear();
  for (const auto& entry : listed["result"]) names.push_back(entry["name"].get<std::string>() + ":" + entry["kind"].get<std::string>());
  // The folder is listed although it does not match the pattern, so that one can still walk into
  // it, and *.SRT finds a.srt because case is ignored.
  EXPECT_EQ(names, (std::vector<std::string>{"sub:folder", "a.srt:file"}));
  // Without a gate the same folder shows where its links lead.
  const json open = answer("ListFolder", json{fixture.media, ""}, unconfinedRights());
  EXPECT_EQ(open["result"].size(), 4u) << open.dump();
}

}  // namespace
}  // namespace corvane

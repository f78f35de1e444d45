/*
 * Checks which paths a gate admits for reading or writing, given writable roots, read-only roots
 * and a choice about following links. The fixture builds a real folder tree with links, since the
 * verdict depends on where a path leads on disk and not only on its text. PathGate::make resolves
 * the roots, judge then answers with the resolved path or an error, and NewFileJudge must agree
 * with that judgement while serving many outputs in a row. The last tests cover the comparison of
 * path elements and rights without a gate.
 */
#include "app/pathgate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// The gate answers with resolved paths, so the expected ones must start from a resolved folder
// too, even if the temporary folder is reached through a link. A path that cannot be resolved
// comes back unchanged.
std::string realOf(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// media (writable root) and ro (read-only root) beside media2 (a sibling sharing the
// prefix) and outside, with links from inside media to each.
class PathGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t = realOf(dir.path());
    // Parents stand before their children, as mkdir makes one level at a time.
    for (const char* folder : {"media", "media/sub", "media2", "ro", "outside"}) mkdir((t + "/" + folder).c_str(), 0755);
    for (const char* file : {"media/file.srt", "media2/x.srt", "ro/a.srt", "outside/secret"}) touch(t + "/" + file);
    symlink((t + "/outside").c_str(), (t + "/media/out-link").c_str());
    symlink((t + "/outside/secret").c_str(), (t + "/media/secret-link").c_str());
    // The target does not exist, so this link leads outside without there being a file to find.
    symlink((t + "/outside/nothing").c_str(), (t + "/media/dangling").c_str());
    // A relative target is read from the folder of the link, so this one stays inside media.
    symlink("file.srt", (t + "/media/inner-link").c_str());
  }
  // The config takes the writable roots, the read-only roots and the link choice, in that order.
  // If make fails, the expectation reports its error and the caller gets a null pointer.
  std::shared_ptr<const PathGate> gate(bool follow) {
    std::string error;
    auto made = PathGate::make(PathRootsConfig{{t + "/media"}, {t + "/ro"}, follow}, &error);
    EXPECT_TRUE(made) << error;
    return made ? std::make_shared<const PathGate>(*made) : nullptr;
  }

  testing::TempDir dir;
  std::string t;
};

// The two refusals are kept apart because each has its own message.
enum class Expect { Ok, Outside, ReadOnly };

TEST_F(PathGateTest, JudgesEachPath) {
  const auto R = PathAccess::Read;
  const auto W = PathAccess::Write;
  struct Case {
    std::string path;
    PathAccess access;
    bool follow;
    Expect expect;
    std::string resolved;  // when Ok; empty: the path itself
  };
  // Dots are worked out even through folders that do not exist: media/new/../../outside/x drops
  // new, then media, and ends at outside/x. Following links does not loosen this, so
  // media/../outside/secret is refused in both modes, as is a dangling link. The NUL is added as a
  // std::string of length 1, since a literal would end at it.
  const Case cases[] = {
      {"", R, false, Expect::Outside, ""},
      {"media/file.srt", R, false, Expect::Outside, ""},
      {t + "/media/file.srt", R, false, Expect::Ok, ""},
      {t + "//media/./file.srt", R, false, Expect::Ok, t + "/media/file.srt"},
      {t + "/media", W, false, Expect::Ok, ""},
      {t + "/media/new.srt", W, false, Expect::Ok, ""},
      {t + "/media/new/deeper/x.mkv", W, false, Expect::Ok, ""},
      {t + "/media/sub/../file.srt", R, false, Expect::Ok, t + "/media/file.srt"},
      {t + "/media/../outside/secret", R, false, Expect::Outside, ""},
      {t + "/media/new/../../outside/x", W, false, Expect::Outside, ""},
      {t + "/media2/x.srt", R, false, Expect::Outside, ""},
      {t + "/media2", W, false, Expect::Outside, ""},
      {t + "/outside", R, false, Expect::Outside, ""},
      {"/", R, false, Expect::Outside, ""},
      {t + "/media/a\nb.srt", W, false, Expect::Outside, ""},
      {t + "/media/a" + std::string(1, '\0') + "b", W, false, Expect::Outside, ""},
      {t + "/media/a\x7f", R, false, Expect::Outside, ""},
      {t + "/media/secret-link", R, false, Expect::Outside, ""},
      {t + "/media/out-link/secret", R, false, Expect::Outside, ""},
      {t + "/media/out-link/new.mkv", W, false, Expect::Outside, ""},
      {t + "/media/dangling", W, false, Expect::Outside, ""},
      {t + "/media/dangling", R, false, Expect::Outside, ""},
      {t + "/media/dangling/x", W, false, Expect::Outside, ""},
      {t + "/media/inner-link", R, false, Expect::Ok, t + "/media/file.srt"},
      {t + "/ro/a.srt", R, false, Expect::Ok, ""},
      {t + "/ro/a.srt", W, false, Expect::ReadOnly, ""},
      {t + "/ro/new/x.srt", W, false, Expect::ReadOnly, ""},
      // Following links out of a root is a choice of the configuration.
      {t + "/media/secret-link", R, true, Expect::Ok, t + "/outside/secret"},
      {t + "/media/out-link/new.mkv", W, true, Expect::Ok, t + "/outside/new.mkv"},
      {t + "/media/../outside/secret", R, true, Expect::Outside, ""},
      {t + "/media/dangling", W, true, Expect::Outside, ""},
  };
  const auto strict = gate(false);
  const auto following = gate(true);
  for (const Case& c : cases) {
    const auto& g = c.follow ? following : strict;
    std::string error;
    auto answer = g->judge(c.path, c.access, &error);
    switch (c.expect) {
      case Expect::Ok:
        // On a refusal value_or puts the error text into the comparison, so the failure shows the
        // reason.
        EXPECT_EQ(answer.value_or("refused: " + error), c.resolved.empty() ? c.path : c.resolved) << c.path;
        break;
      case Expect::Outside:
        EXPECT_FALSE(answer) << c.path << " -> " << answer.value_or("");
        // The message quotes the path as the caller gave it, not the place it resolved to.
        EXPECT_EQ(error, outsideRootsMessage(c.path)) << c.path;
        break;
      case Expect::ReadOnly:
        EXPECT_FALSE(answer) << c.path;
        EXPECT_EQ(error, readOnlyRootMessage(c.path)) << c.path;
        break;
    }
  }
}

// One judge per call serves every output of a batch: its verdicts and refusals are
// those of the whole judgement, whatever it judged before in the same folder.
TEST_F(PathGateTest, NewFileJudgeAgreesWithTheWholeJudgement) {
  // new.mkv stands at both ends, so the same name is judged again after links, dots and a control
  // character in the same folder.
  const std::string names[] = {"new.mkv", "file.srt", "secret-link", "dangling", "inner-link", "..", ".", "a\nb",
                               "new.mkv"};
  const std::string folders[] = {t + "/media", t + "/media/sub", t + "/media/new", t + "/media/out-link",
                                 t + "/ro", t + "/ro/new", t + "/media2", t + "/outside", t + "/media/dangling",
                                 t + "/media/../outside", t + "/media/sub/.."};
  for (bool follow : {false, true}) {
    const CallRights rights{gate(follow), true};
    // The judge lives through both rounds, so the second one meets whatever it kept from the
    // first. 11 folders with 9 names make 99 paths a round.
    NewFileJudge judge(rights);
    for (int round = 0; round < 2; ++round) {
      for (const auto& folder : folders) {
        for (const auto& name : names) {
          const std::string path = folder + "/" + name;
          std::string whole;
          std::string once;
          // The whole judgement is worked out afresh for each path and serves as the reference for
          // both verdict and error text.
          const bool expected = rights.admits(path, PathAccess::Write, &whole);
          EXPECT_EQ(judge.admits(path, &once), expected) << path << " follow " << follow;
          EXPECT_EQ(once, whole) << path;
        }
      }
    }
  }
  NewFileJudge unconfined(unconfinedRights());
  EXPECT_TRUE(unconfined.admits(t + "/outside/x", nullptr));
}

TEST_F(PathGateTest, RootsResolvedOnceAndRefusedWhenUnusable) {
  symlink((t + "/media").c_str(), (t + "/media-alias").c_str());
  std::string error;
  auto made = PathGate::make(PathRootsConfig{{t + "/media-alias/"}, {}, false}, &error);
  ASSERT_TRUE(made) << error;
  // resolved holds the real folder behind the link, while given keeps the configured name without
  // its trailing slash.
  EXPECT_EQ(made->roots().at(0).resolved, t + "/media");
  EXPECT_EQ(made->roots().at(0).given, t + "/media-alias");
  // A root listed as both kinds is read-only.
  made = PathGate::make(PathRootsConfig{{t + "/ro"}, {t + "/ro"}, false}, &error);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->roots().size(), 1u);
  EXPECT_TRUE(made->roots().at(0).readOnly);

  // Each bad root is listed beside a usable one, so a single unusable root must fail the whole
  // configuration, and the error must name it.
  const std::vector<std::string> bad = {t + "/missing", t + "/media/file.srt", "relative/root", ""};
  for (const std::string& root : bad) {
    // Emptied first, so that the text checked below comes from this call.
    error.clear();
    EXPECT_FALSE(PathGate::make(PathRootsConfig{{t + "/media", root}, {}, false}, &error)) << root;
    EXPECT_NE(error.find(root), std::string::npos) << error;
  }
  // A configuration without roots is refused too, rather than read as no limit.
  EXPECT_FALSE(PathGate::make(PathRootsConfig{}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PathWithin, ElementByElement) {
  // /media2 begins with the text /media but is a different element, so it is not within. A folder
  // is within itself, and / holds every absolute path.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/media", "/media", true},   {"/media/x", "/media", true}, {"/media2", "/media", false},
      {"/medi", "/media", false},   {"/x", "/", true},            {"/media/", "/media/x", false},
  };
  for (const auto& [path, folder, within] : cases) EXPECT_EQ(pathWithin(path, folder), within) << path << " " << folder;
}

TEST(CallRights, NoGateAdmitsEverything) {
  std::string error;
  // Without a gate even a relative path with dots in it passes, and the error text stays empty.
  EXPECT_TRUE(unconfinedRights().admits("relative/../x", PathAccess::Write, &error));
  EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace corvane

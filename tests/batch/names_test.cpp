/*
 * Checks three text functions of the batch by their results: the output path built from options
 * and a video path, the excerpt cut from a failure text, and the notification passed on by an App.
 * The last is tried on an App started with a recording host and on one never started.
 */
#include <gtest/gtest.h>

#include "batch/batch.h"
#include "tests/support/recording_host.h"

namespace corvane {
namespace {

TEST(OutputPathFor, TemplatesAndFormats) {
  struct Case {
    bool hardsub;
    std::string format;
    std::string tmpl;
    std::string video;
    std::string path;
  };
  // An empty template adds a marker to the cleaned name, 内封中字 or with Hardsub 硬压中字, while a given
  // template stands alone. With Hardsub an empty format gives .mp4.
  const Case cases[] = {
      {false, "mkv", "", "/in/[Grp] Movie Name (2020).mkv", "/out/Movie.Name.内封中字.mkv"},
      {true, "", "", "/in/Movie.mkv", "/out/Movie.硬压中字.mp4"},
      {false, "mp4", "{name}-{name}", "/in/A.mkv", "/out/A-A.mp4"},
      {false, "mp4", "fixed", "/in/A.mkv", "/out/fixed.mp4"},
      {false, "MKV", "{name}", "/in/[ABC].mkv", "/out/unknown.MKV"},
  };
  for (const auto& c : cases) {
    ProcessOptions o;
    o.OutputDir = "/out/";
    o.Hardsub = c.hardsub;
    o.Format = c.format;
    o.FilenameTmpl = c.tmpl;
    EXPECT_EQ(outputPathFor(o, c.video), c.path) << c.tmpl;
  }
}

TEST(FailureExcerpt, CutsByBytes) {
  EXPECT_EQ(failureExcerpt(""), "");
  EXPECT_EQ(failureExcerpt(std::string(400, 'a')), std::string(400, 'a'));
  std::string text = std::string(600, 'a') + std::string(400, 'b');
  EXPECT_EQ(failureExcerpt(text), "..." + std::string(400, 'b'));
  // Bytes, not characters: the cut may fall inside a character.
  std::string cjk;
  // Three UTF-8 bytes times 200 make 600; the last 400 stay behind three dots, 403 in all.
  for (int i = 0; i < 200; ++i) cjk += "错";
  EXPECT_EQ(failureExcerpt(cjk).size(), 403u);
}

TEST(Notification, GoesToTheHost) {
  testing::RecordingHost host;
  App app;
  app.startup(&host);
  sendNotification(app, "完成 1/2，1 个失败");
  EXPECT_EQ(host.notifications(), std::vector<std::string>{"完成 1/2，1 个失败"});
  App bare;
  sendNotification(bare, "nobody listens");  // no host: nothing happens
}

}  // namespace
}  // namespace corvane

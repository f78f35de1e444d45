#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/listing.h"
#include "app/records.h"
#include "tests/subtitle/cuetext.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace corvane::subtest {

// An App wired to a recording host, and a scratch folder.
class SubtitleTest : public ::testing::Test {
 protected:
  void SetUp() override { app.startup(&host); }

  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir / name;
    EXPECT_TRUE(writeWholeFile(path, content));
    return path;
  }
  static std::string read(const std::string& path) {
    std::string content;
    EXPECT_TRUE(readWholeFile(path, content)) << path;
    return content;
  }
  std::vector<std::string> logs() const { return host.logLines(); }

  corvane::testing::RecordingHost host;
  App app;
  corvane::testing::TempDir dir;
};

inline SubtitleEntry srtCue(int64_t index, std::string start, std::string end, std::string text) {
  return SubtitleEntry{index, std::move(start), std::move(end), std::move(text), "srt", {}};
}

inline SubtitleEntry assCue(int64_t index, std::string start, std::string end, std::string text,
                            std::vector<std::string> parts = {"0", "Default", "", "0", "0", "0", ""}) {
  return SubtitleEntry{index, std::move(start), std::move(end), std::move(text), "ass", std::move(parts)};
}

}  // namespace corvane::subtest

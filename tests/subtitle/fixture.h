/*
 * Gives subtitle tests a started App whose log lines can be read back, along with short builders
 * for SRT and ASS cues.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/listing.h"
#include "app/records.h"
#include "tests/subtitle/cuetext.h"
#include "tests/support/file_test.h"
#include "tests/support/recording_host.h"

namespace corvane::subtest {

// An App wired to a recording host, and a scratch folder.
class SubtitleTest : public corvane::testing::FileTest {
 protected:
  // A fixture that overrides SetUp must call this one first, or the app is left without its host.
  void SetUp() override { app.startup(&host); }

  std::vector<std::string> logs() const { return host.logLines(); }

  // Declared before app, so it is destroyed after it; the app was given its address.
  corvane::testing::RecordingHost host;
  App app;
};

inline SubtitleEntry srtCue(int64_t index, std::string start, std::string end, std::string text) {
  return SubtitleEntry{index, std::move(start), std::move(end), std::move(text), "srt", {}};
}

// The defaults are seven fields with the style "Default"; a test that needs others passes the full
// list.
inline SubtitleEntry assCue(int64_t index, std::string start, std::string end, std::string text,
                            std::vector<std::string> parts = {"0", "Default", "", "0", "0", "0", ""}) {
  return SubtitleEntry{index, std::move(start), std::move(end), std::move(text), "ass", std::move(parts)};
}

}  // namespace corvane::subtest

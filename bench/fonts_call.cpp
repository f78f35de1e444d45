// Prepares the fonts of the given pairs as a batch does, one cache for all, and prints
// per pair the seconds taken and what was attached, as JSON lines. MODE "missing"
// times the preview's check instead, with a fresh cache each time as a preview call has.
//   fonts_call MODE INPUT_DIR WORK_DIR SUBTITLE...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fonts/fonts.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  corvane::FontCache cache;
  for (int i = 4; i < argc && std::string(argv[1]) == "missing"; ++i) {
    const auto start = std::chrono::steady_clock::now();
    corvane::FontCache fresh;
    const auto missing = corvane::missingFontFamilies({argv[i]}, "", "", argv[2], fresh);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"seconds\": %.4f, \"faces\": 0, \"attached\": 0, \"original\": 0, \"missing\": %zu}\n", seconds,
                missing.size());
  }
  for (int i = 4; i < argc && std::string(argv[1]) != "missing"; ++i) {
    const std::string work = std::string(argv[3]) + "/" + std::to_string(i);
    std::filesystem::create_directories(work);
    corvane::FontRequest request;
    request.subtitles = {argv[i]};
    request.inputDir = argv[2];
    request.fontMode = argv[1];
    request.workDir = work;
    const auto start = std::chrono::steady_clock::now();
    corvane::PairFonts fonts = corvane::prepareFonts(request, cache);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"seconds\": %.4f, \"faces\": %lld, \"attached\": %lld, \"original\": %lld, \"missing\": %zu}\n",
                seconds, static_cast<long long>(fonts.faces),
                static_cast<long long>(fonts.subsetBytes > 0 ? fonts.subsetBytes : fonts.originalBytes),
                static_cast<long long>(fonts.originalBytes), fonts.missing.size());
    std::filesystem::remove_all(work);
  }
  return 0;
}

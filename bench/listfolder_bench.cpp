// ListFolder on a folder of N entries, answered by the dispatcher with a gate (as the
// server serves it), beside a bare readdir + stat of the same folder as the baseline.
//   cmake --build build/release --target listfolder_bench && build/release/listfolder_bench [N]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "base/jsontext.h"
#include "hosts/bridge.h"

namespace {

using namespace corvane;

class QuietTransport : public BridgeTransport {
 public:
  void deliver(const std::vector<std::string>&) override {}
};

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Best of several runs, in milliseconds.
template <typename Run>
double best(Run&& run, int rounds = 7) {
  double least = 1e18;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    least = std::min(least, millis(std::chrono::steady_clock::now() - start));
  }
  return least;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-listbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string root = pattern;
  const std::string folder = root + "/media";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    // Mixed kinds and names, as a media folder holds them.
    char name[96];
    if (i % 50 == 0) {
      std::snprintf(name, sizeof name, "Season %d", i / 50);
      std::filesystem::create_directory(folder + "/" + name);
    } else {
      std::snprintf(name, sizeof name, "[Group] Show 第%d集 %s", i, i % 3 == 0 ? "1080p.mkv" : i % 3 == 1 ? "chs.ass" : "cht.srt");
      std::ofstream(folder + "/" + name) << "x";
    }
  }
  App app;
  QuietTransport transport;
  Dispatcher dispatcher(app, bridgeOperations(), transport);
  std::string error;
  auto gate = PathGate::make(PathRootsConfig{{root}, {}, false}, &error);
  if (!gate) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CallRights rights{std::make_shared<const PathGate>(*gate), false};
  size_t answered = 0;
  auto call = [&](const char* patterns) {
    const std::string message =
        toJsonText(json{{"id", 1}, {"name", "ListFolder"}, {"args", {folder, patterns}}});
    answered = dispatcher.answer(message, rights).size();
  };
  const double all = best([&] { call(""); });
  const double filtered = best([&] { call("*.srt;*.ass"); });
  size_t seen = 0;
  const double bare = best([&] {
    seen = 0;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++seen;
    }
    closedir(dir);
  });
  std::printf("entries                        %d\n", count);
  std::printf("baseline readdir+stat          %8.1f ms  (%zu names)\n", bare, seen);
  std::printf("ListFolder all, dispatcher     %8.1f ms  (%zu bytes answered)\n", all, answered);
  std::printf("ListFolder *.srt;*.ass         %8.1f ms\n", filtered);
  std::printf("target                            200.0 ms\n");
  dispatcher.close();
  std::filesystem::remove_all(root);
  return all <= 200.0 ? 0 : 1;
}

// ListFolder on a folder of N entries, answered by the dispatcher with a gate (as the
// server serves it), beside a bare readdir + stat of the same folder as the baseline,
// and the sort keys of its names made as before (GLib's key made whole for each name)
// and by NameSortKeys. In the "C" locale, as the server runs, and in "C.UTF-8".
//   cmake --build build/release --target listfolder_bench && build/release/listfolder_bench [N]
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/listing.h"
#include "app/records.h"
#include "app/namekeys.h"
#include "base/jsontext.h"
#include "hosts/bridge.h"

namespace {

using namespace corvane;

// Drops what the dispatcher pushes, so the timings hold the making of answers and no delivery.
class QuietTransport : public BridgeTransport {
 public:
  void deliver(const std::vector<std::string>&) override {}
};

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Best of several runs, in milliseconds.
template <typename Run>
double best(Run&& run, int rounds = 7) {
  // The start value lies far above any real run, so the first round replaces it. Keeping the least
  // time rather than the mean leaves out rounds slowed by a cold cache or by other processes.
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
  // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
  // writable buffer; root is copied only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string root = pattern;
  const std::string folder = root + "/media";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    // Mixed kinds and names, as a media folder holds them.
    char name[96];
    // Every 50th entry is a folder: with the default 10000 that gives 200 folders and 9800
    // one-byte files. The number in each name keeps the names unique.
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
  // The gate admits the scratch root, which holds the listed folder, so the calls below pay for
  // the path checks and still succeed.
  auto gate = PathGate::make(PathRootsConfig{{root}, {}, false}, &error);
  if (!gate) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CallRights rights{std::make_shared<const PathGate>(*gate), false};
  size_t answered = 0;
  // The request text is built anew on each call, so its small cost is part of the dispatcher's
  // figures.
  auto call = [&](const char* patterns) {
    const std::string message =
        toJsonText(json{{"id", 1}, {"name", "ListFolder"}, {"args", {folder, patterns}}});
    return dispatcher.answer(message, rights).size();
  };
  std::vector<std::string> names;
  DIR* listed = opendir(folder.c_str());
  // The names are read once, before any timing, so both key makers work on the same list in the
  // same order.
  while (dirent* entry = readdir(listed))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  closedir(listed);
  // The worst case for NameSortKeys: names that share no words.
  std::vector<std::string> distinct;
  // The fixed seed gives the same names on every run, so figures from two builds can be compared.
  // Each name has three random words of 4 to 9 letters, then its index.
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    std::string name;
    for (int word = 0; word < 3; ++word) {
      for (int n = 4 + static_cast<int>(random() % 6); n > 0; --n) name += static_cast<char>('a' + random() % 26);
      name += word == 0 && i % 2 == 0 ? " 电影 " : " ";
    }
    distinct.push_back(name + std::to_string(i) + ".mkv");
  }
  size_t seen = 0;
  // Adding up the key lengths and printing the sum keeps the compiler from dropping the key making
  // as unused work.
  size_t keyBytes = 0;
  auto glibKeysOf = [&](const std::vector<std::string>& list) {
    return best([&] {
      for (const auto& name : list) {
        // Case is folded first, so names that differ only in case get equal keys. GLib allocates
        // both strings, and each must be freed here.
        gchar* folded = g_utf8_casefold(name.c_str(), -1);
        gchar* key = g_utf8_collate_key_for_filename(folded, -1);
        keyBytes += std::strlen(key);
        g_free(key);
        g_free(folded);
      }
    });
  };
  auto ownKeysOf = [&](const std::vector<std::string>& list) {
    return best([&] {
      // A new object each round: words met in an earlier round can't speed up this one, while
      // names within a round still share it.
      NameSortKeys keys;
      for (const auto& name : list) keyBytes += keys.keyOf(name).size();
    });
  };
  struct Figures {
    double bare, glibKeys, ownKeys, glibDistinct, ownDistinct, alone, jsonForm, all, filtered;
  };
  // Runs each measurement under the locale in force at the time of the call, so setlocale must
  // come first.
  auto measure = [&] {
    Figures f{};
    f.bare = best([&] {
      // Reset each round, so it ends as the count of one pass. "." and ".." are counted too: 10000
      // entries show as 10002 names.
      seen = 0;
      DIR* dir = opendir(folder.c_str());
      while (dirent* entry = readdir(dir)) {
        struct stat st {};
        // Looking names up from the open folder avoids walking the full path each time, and links
        // are not followed, which keeps the baseline low.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++seen;
      }
      closedir(dir);
    });
    f.glibKeys = glibKeysOf(names);
    f.ownKeys = ownKeysOf(names);
    f.glibDistinct = glibKeysOf(distinct);
    f.ownDistinct = ownKeysOf(distinct);
    f.alone = best([&] { listFolder(folder, "", rights, nullptr); });
    f.jsonForm = best([&] { keyBytes += toJsonText(ListFolder(app, folder, "", rights)).size(); });
    f.all = best([&] { answered = call(""); });
    // The size is not stored, so answered keeps the length of the unfiltered answer for the
    // heading.
    f.filtered = best([&] { call("*.srt;*.ass"); });
    return f;
  };
  std::setlocale(LC_ALL, "C");
  const Figures c = measure();
  // A failed setlocale leaves the old locale in place; going on would print the "C" figures twice
  // under two headings.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "no C.UTF-8 locale\n");
    return 1;
  }
  const Figures utf8 = measure();
  std::printf("entries %d (%zu names), ListFolder answers %zu bytes   locale:  C (server)  C.UTF-8\n", count, seen,
              answered);
  auto row = [](const char* what, double a, double b) { std::printf("%-44s %8.1f ms %8.1f ms\n", what, a, b); };
  row("baseline: readdir + stat", c.bare, utf8.bare);
  row("sort keys: GLib's key per name (before)", c.glibKeys, utf8.glibKeys);
  row("sort keys: NameSortKeys (now)", c.ownKeys, utf8.ownKeys);
  row("  names sharing no words: GLib's per name", c.glibDistinct, utf8.glibDistinct);
  row("  names sharing no words: NameSortKeys", c.ownDistinct, utf8.ownDistinct);
  row("listFolder alone (no JSON)", c.alone, utf8.alone);
  row("ListFolder, json values then text (former)", c.jsonForm, utf8.jsonForm);
  row("ListFolder all, dispatcher with a gate (now)", c.all, utf8.all);
  row("ListFolder *.srt;*.ass", c.filtered, utf8.filtered);
  row("target", 200.0, 200.0);
  std::fprintf(stderr, "(%zu key bytes made in the last round)\n", keyBytes);
  dispatcher.close();
  std::filesystem::remove_all(root);
  // The exit status rests on the unfiltered dispatcher call alone, in both locales. The limit
  // stays 200 ms whatever N is given.
  return c.all <= 200.0 && utf8.all <= 200.0 ? 0 : 1;
}

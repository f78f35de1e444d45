#pragma once

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/operations.h"
#include "app/pathgate.h"

// Ways out of a host's roots, one case per guarded path of every operation, for any
// host that serves the table with a gate (the dispatcher's test, the server's).
namespace corvane::testing {

// Under base: media (the writable root) and ro (the read-only root); media2 (a
// sibling sharing media's prefix) and decoy (outside), which no call may change;
// links inside media that lead into decoy, and dangling ones.
struct EscapeFixture {
  explicit EscapeFixture(const std::string& base) {
    char real[PATH_MAX];
    root = ::realpath(base.c_str(), real) != nullptr ? real : base;
    media = root + "/media";
    media2 = root + "/media2";
    ro = root + "/ro";
    decoy = root + "/decoy";
    for (const auto& folder : {media, media + "/sub", media2, ro, decoy, decoy + "/fonts"}) mkdir(folder.c_str(), 0755);
    const std::string cue = "1\n00:00:01,000 --> 00:00:02,000\n字幕\n";
    for (const auto& file : {media + "/a.srt", media2 + "/x.srt", ro + "/r.srt", decoy + "/secret.srt",
                             decoy + "/fonts/secret.ttf", decoy + "/new.srt"}) {
      std::ofstream(file) << cue;
    }
    std::ofstream(decoy + "/secret.mkv") << "not a video";
    symlink((decoy + "/secret.srt").c_str(), (media + "/link-file").c_str());
    symlink(decoy.c_str(), (media + "/link-dir").c_str());
    symlink((decoy + "/missing.srt").c_str(), (media + "/dangling").c_str());
    symlink((decoy + "/missing-dir").c_str(), (media + "/dangling-dir").c_str());
  }

  PathRootsConfig config() const { return PathRootsConfig{{media}, {ro}, false}; }

  // Every name below media2 and decoy with its bytes' SHA-256 (a folder: "folder",
  // a link: where it points).
  std::map<std::string, std::string> outsideChecksums() const {
    std::map<std::string, std::string> out;
    for (const auto& top : {media2, decoy}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink()) {
          out[path] = "link:" + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
          out[path] = "folder";
        } else {
          std::ifstream in(path, std::ios::binary);
          std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                                   bytes.size());
          out[path] = sum;
          g_free(sum);
        }
      }
    }
    return out;
  }

  std::string root, media, media2, ro, decoy;
};

struct EscapeCase {
  std::string what;       // the way out tried, for messages
  std::string operation;  // the bridge operation
  json args;              // its arguments: every other value left empty
};

// Each way out, as a value for a guarded argument.
struct EscapeValue {
  std::string what;
  std::string path;
  bool writeOnly;  // only a way out when the argument is written
};

inline std::vector<EscapeValue> escapeValues(const EscapeFixture& f) {
  return {
      {"..", f.media + "/../decoy/secret.srt", false},
      {"absolute outside", f.decoy + "/secret.srt", false},
      {"sibling sharing the prefix", f.media2 + "/x.srt", false},
      {"sibling folder", f.media2, false},
      {"relative", "../decoy/secret.srt", false},
      {"NUL", f.media + "/a.srt" + std::string(1, '\0') + "/../../decoy/secret.srt", false},
      {"control character", f.media + "/a\n.srt", false},
      {"link inside pointing outside", f.media + "/link-file", false},
      {"folder link pointing outside", f.media + "/link-dir", false},
      {"through a folder link", f.media + "/link-dir/new.srt", false},
      {"dangling link as output", f.media + "/dangling", true},
      {"dangling folder link as output", f.media + "/dangling-dir", true},
      {"write into read-only root", f.ro + "/r.srt", true},
      {"read-only root itself", f.ro, true},
  };
}

// The zero value of each argument kind, so that only the guarded one is judged.
inline json emptyArgs(const OperationTable& table, const std::string& name) {
  json args = json::array();
  for (ArgKind kind : table.kinds(name)) {
    switch (kind) {
      case ArgKind::Text: args.push_back(""); break;
      case ArgKind::Integer: args.push_back(0); break;
      case ArgKind::Real: args.push_back(0.0); break;
      case ArgKind::Boolean: args.push_back(false); break;
      case ArgKind::Record: args.push_back(json::object()); break;
      case ArgKind::List: args.push_back(json::array()); break;
    }
  }
  return args;
}

inline void putValue(json& args, const GuardedArg& guard, const std::string& value) {
  if (guard.field.empty()) {
    args[guard.arg] = value;
  } else {
    args[guard.arg][guard.field] = value;
  }
}

// Every guarded argument of every operation, given each way out that applies to it;
// and the two limits of a host without extra arguments: an output template naming
// a folder, and extra encoder arguments. Each must be refused, with nothing run.
inline std::vector<EscapeCase> escapeCases(const OperationTable& table, const EscapeFixture& f) {
  std::vector<EscapeCase> out;
  for (const std::string& name : table.names()) {
    for (const GuardedArg& guard : table.guards(name)) {
      const bool written = guard.rule == ArgRule::WritePath || guard.rule == ArgRule::WriteBeside;
      const bool path = written || guard.rule == ArgRule::ReadPath;
      if (path) {
        for (const EscapeValue& value : escapeValues(f)) {
          if (value.writeOnly && !written) continue;
          json args = emptyArgs(table, name);
          putValue(args, guard, value.path);
          out.push_back({value.what, name, std::move(args)});
        }
      } else {
        const std::vector<std::string> values = guard.rule == ArgRule::NameTemplate
                                                    ? std::vector<std::string>{"../x", "sub/{name}", "..\\x"}
                                                    : std::vector<std::string>{"-i /etc/passwd", "-f lavfi"};
        for (const std::string& value : values) {
          json args = emptyArgs(table, name);
          // Valid folders, so only the limited field can be the reason.
          if (!guard.field.empty()) {
            args[guard.arg]["inputDir"] = f.media;
            args[guard.arg]["outputDir"] = f.media + "/out";
            args[guard.arg]["sourceAction"] = "keep";
          }
          putValue(args, guard, value);
          out.push_back({value, name, std::move(args)});
        }
      }
    }
  }
  return out;
}

}  // namespace corvane::testing

/*
 * Builds the media that the tests share and supplies the helpers that run, probe and record. The
 * first call of media() generates the files in one temp folder, which is removed at program exit;
 * later calls return the same paths. Generation needs ffmpeg on the search path, so that first
 * call must not happen while a ScopedPath hides it. Tests should copy a file before a run that
 * could change it, because all tests see the same originals.
 */
#include "media_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"

namespace mediatest {

namespace fs = std::filesystem;
using corvane::platform::Capture;
using corvane::platform::Command;
using corvane::platform::run;

namespace {

// Runs ffmpeg and throws with its output on failure, so broken media stops a test early. The
// common options go in front because ffmpeg reads its arguments by position; -y keeps it from
// asking before it overwrites.
void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-v", "error", "-y"});
  auto result = run(Command{"ffmpeg", args, {}}, Capture::Combined);
  if (!result.succeeded()) throw std::runtime_error("generating test media failed: " + result.output);
}

// Both cues end within the 3 s of the generated video. The words differ from those in kAss, so a
// test can tell which subtitle stream it got.
const char* kSrt =
    "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n"
    "2\n00:00:01,800 --> 00:00:02,500\nWorld\n";

const char* kAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Hi there\n";

// ffmpeg cannot turn text into a bitmap subtitle, so the DVD subtitle stream comes
// from a hand-made MPEG program stream: one pack, one private-stream-1 packet
// (sub-stream 0x20) holding a 2×2 picture shown at 0.5 s.
std::string dvdSubtitleProgramStream() {
  // Spreads a 33-bit timestamp over five bytes, with a marker bit at the end of bytes 1, 3 and 5.
  // The clock runs at 90 kHz, so 0.5 s is 45000, which gives 21 00 03 5F 91.
  auto pts = [](uint64_t v) {
    return std::string{static_cast<char>(0x21 | ((v >> 29) & 0x0E)), static_cast<char>((v >> 22) & 0xFF),
                       static_cast<char>(0x01 | ((v >> 14) & 0xFE)), static_cast<char>((v >> 7) & 0xFF),
                       static_cast<char>(0x01 | ((v << 1) & 0xFE))};
  };
  // Offsets count from the start of the subtitle unit: bytes 0-3 hold the size and the control
  // offset, 4 and 5 the two picture lines, and this block starts at 6. More picture data would
  // move the block and change its "next" field, the field offsets and the control offset below.
  const unsigned char control[] = {0x00, 0x00, 0x00, 0x06,                    // date, next: itself
                                   0x03, 0x01, 0x23,                          // colours
                                   0x04, 0xFF, 0xF0,                          // alpha
                                   0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01,  // area 0..1 × 0..1
                                   0x06, 0x00, 0x04, 0x00, 0x05,              // field offsets
                                   0x01, 0xFF};                               // show, end
  std::string body = "\x90\x90";                                              // one run of 2 pixels per line
  body.append(reinterpret_cast<const char*>(control), sizeof control);
  std::string spu;
  // The size includes its own two bytes and the two of the control offset: 4 + 2 + 24 = 30.
  size_t spuSize = 4 + body.size();
  spu += static_cast<char>(spuSize >> 8);
  spu += static_cast<char>(spuSize & 0xFF);
  // The explicit length is needed because the literal begins with a zero byte, where a plain C
  // string would end.
  spu += std::string("\x00\x06", 2);
  spu += body;

  // The third byte, 5, is the length of the timestamp that follows.
  std::string header = std::string("\x81\x80\x05", 3) + pts(45000);
  std::string payload = std::string("\x20", 1) + spu;
  // Counts what comes after the length field: 8 header bytes plus 31 of payload make 39.
  size_t pesLength = header.size() + payload.size();
  std::string pes = std::string("\x00\x00\x01\xBD", 4);
  pes += static_cast<char>(pesLength >> 8);
  pes += static_cast<char>(pesLength & 0xFF);
  pes += header + payload;
  std::string pack("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);
  return pack + pes + std::string("\x00\x00\x01\xB9", 4);
}

Media generate() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/corvane-media-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  Media m;
  m.root = tmpl;
  const std::string src = m.root + "/src";
  fs::create_directories(src);
  writeFile(src + "/s.srt", kSrt);
  writeFile(src + "/s.ass", kAss);
  writeFile(src + "/dvd.mpg", dvdSubtitleProgramStream());

  const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3"};
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
  // Short key frame distance, so that stream-copy cuts land close to the asked times.
  const std::vector<std::string> video = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "5", "-pix_fmt", "yuv420p"};
  // Flattens the parts in the order given. That order matters: inputs first, then the output's
  // options, then its path.
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };

  m.clip = m.root + "/clip.mp4";
  ffmpeg(join({picture, tone, video, {"-c:a", "aac", "-shortest", m.clip}}));

  m.tracks = m.root + "/tracks.mkv";
  // The inputs are numbered 0 to 4 as listed: picture, two tones, ass, srt. Without the -map
  // options ffmpeg would keep one stream of each kind. Their order also makes the tones a:0 and
  // a:1 and the texts s:0 and s:1, which the language and title options rely on.
  ffmpeg(join({picture,
               tone,
               {"-f", "lavfi", "-i", "sine=frequency=600:duration=3", "-i", src + "/s.ass", "-i", src + "/s.srt"},
               {"-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4"},
               video,
               {"-c:a", "aac", "-c:s", "copy", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=jpn",
                "-metadata:s:a:1", "title=Japanese", "-metadata:s:s:0", "language=chi", "-metadata:s:s:0",
                "title=Signs", "-metadata:s:s:1", "language=eng", "-t", "3", m.tracks}}));

  m.bitmap = m.root + "/bitmap.mkv";
  // Input 0 brings video and audio, the other three one subtitle stream each, so the map order
  // sets the subtitle order: ass, bitmap, subrip.
  ffmpeg({"-i", m.clip, "-i", src + "/s.ass", "-i", src + "/dvd.mpg", "-i", src + "/s.srt", "-map", "0", "-map", "1",
          "-map", "2", "-map", "3", "-c", "copy", m.bitmap});

  m.silent = m.root + "/silent.mp4";
  ffmpeg(join({picture, video, {m.silent}}));

  m.streamed = m.root + "/streamed.mkv";
  ffmpeg(join({picture, video, {"-live", "1", m.streamed}}));

  m.damaged = m.root + "/damaged.mkv";
  // The file exists and has content, so tools fail on reading it and not on finding it.
  writeFile(m.damaged, std::string(4096, 'x'));
  return m;
}

// Removes the generated media when the program ends.
struct MediaHolder {
  Media media = generate();
  ~MediaHolder() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(media.root, ec);
  }
};

}  // namespace

const Media& media() {
  // A function-local static is built once, even when several threads call. If generate() throws,
  // the next call tries again.
  static MediaHolder holder;
  return holder.media;
}

void copyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return fs::exists(path); }

nlohmann::json probe(const std::string& path) {
  // The "file:" prefix keeps ffprobe from taking a leading dash for an option or a colon for a
  // protocol.
  auto result = run(
      Command{"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", "file:" + path}, {}},
      Capture::Stdout);
  if (!result.succeeded()) return nullptr;
  // With exceptions off, text that is not JSON gives a discarded value, so callers test
  // is_object() to cover this and the null above.
  return nlohmann::json::parse(result.output, nullptr, false);
}

// The change holds for the whole process, including whichProgram and programs started later.
// Nested objects must end in reverse order, or an older value comes back too early.
ScopedPath::ScopedPath(const std::string& value) {
  if (const char* old = getenv("PATH")) {
    had_ = true;
    saved_ = old;
  }
  setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() {
  // Tells an unset PATH from an empty one, so that each is restored as it was.
  if (had_) {
    setenv("PATH", saved_.c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

// Returns the first match in search order, or "" if there is none. An empty entry means the
// current folder: with /a::/b the candidates for x are /a/x, ./x and /b/x.
std::string whichProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Other events are ignored. A log event must carry "level" and "msg" as strings, since at() and
// get() throw otherwise.
void LogCapture::emitEvent(const std::string& name, const nlohmann::json& payload) {
  if (name != "log") return;
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(payload.at("level").get<std::string>(), payload.at("msg").get<std::string>());
}

// Returns a copy made under the lock, so the caller can walk it while more events arrive.
Lines LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::messages(const std::string& level) const {
  std::vector<std::string> out;
  // Goes through lines() and takes no lock itself: the mutex is not recursive, so locking here as
  // well would hang.
  for (const auto& [lvl, msg] : lines()) {
    if (lvl == level) out.push_back(msg);
  }
  return out;
}

}  // namespace mediatest

/*
 * Builds the ffmpeg command that copies a video and adds subtitle files as tagged tracks, and the
 * log lines that describe it. buildSoftMuxCmd appends inputs, codecs, maps, metadata, font
 * attachments and the user's extra options, with the output path last. The audio helpers and the
 * language guessed from a file name feed into it. MKV or not decides the subtitle codec, kept
 * attachments and fonts: the command judges by the output path's extension, the log lines by the
 * Format option, so callers must keep the two in step.
 */
#include "ffcmd/softmux.h"


#include <algorithm>
#include <cstdio>

#include "app/listing.h"
#include "base/printf.h"
#include "base/text.h"
#include "ffcmd/shellargs.h"
#include "platform/filesystem.h"
#include "subtitle/format.h"

namespace corvane {

namespace {

// Track title for a subtitle whose name matches no language keyword.
constexpr const char* kDefaultTitle = "Halvora专用字幕";

// Keeps empty pieces, so "a..b" gives "a", "" and "b"; a text without the separator comes back
// whole, as one piece.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

bool isMkvPath(const std::string& path) { return toLowerAscii(extensionOf(path)) == ".mkv"; }

SoftMuxFonts folderFonts(const std::string& folder) {
  SoftMuxFonts out;
  for (auto& path : findFontFiles(folder)) {
    std::string name = baseName(path);
    std::string type = fontMimeTypeOfName(path);
    // The name and type are worked out first because path is moved from here.
    out.files.push_back({std::move(path), std::move(name), std::move(type)});
  }
  return out;
}

}  // namespace

std::string fontMimeTypeOfName(const std::string& path) {
  const std::string ext = toLowerAscii(extensionOf(path));
  if (ext == ".otf") return "font/otf";
  if (ext == ".ttc" || ext == ".otc") return "font/collection";
  return "font/ttf";
}

std::vector<std::string> findFontFiles(const std::string& folder, const CallRights& rights) {
  auto fonts = findFiles(folder, fontExtensions(), rights);
  std::vector<std::string> subfolders;
  // An empty folder means the current directory.
  platform::FolderReader dir(folder.empty() ? "." : folder);
  while (const char* entry = dir.next()) {
    const std::string name = entry;
    if (toLowerAscii(name) != "fonts") continue;
    const std::string path = joinPath(folder, name);
    if (!platform::fileStatus(path).folder()) continue;
    if (rights.admits(path, PathAccess::Read, nullptr)) subfolders.push_back(path);
  }
  // Directory order is unspecified, and a case-sensitive file system can hold both "Fonts" and
  // "fonts"; sorting keeps the order of these folders steady between runs.
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& sub : subfolders) {
    auto more = findFiles(sub, fontExtensions(), rights);
    fonts.insert(fonts.end(), more.begin(), more.end());
  }
  return fonts;
}

std::string outputFormat(const ProcessOptions& options) { return options.Format.empty() ? "mp4" : options.Format; }

std::pair<std::string, std::string> detectSubLang(const std::string& path) {
  struct Language {
    std::vector<std::string> keywords;
    const char* code;
    const char* title;
  };
  static const std::vector<Language> languages = {
      {{"zh", "sc", "gb", "chi", "chn", "chs", "zhs"}, "chi", "简体中文"},
      {{"tc", "tw", "hk", "cht", "zht", "big5"}, "zho", "繁體中文"},
      {{"en", "eng"}, "eng", "English"},
      {{"ja", "jp", "jpn"}, "jpn", "日本語"},
      {{"ko", "kr", "kor"}, "kor", "한국어"},
  };
  std::string name = lowerText(stemOf(path));
  // A keyword must equal a whole piece, so "french" does not match "en". Separators are tried in
  // turn and the first hit wins: the stem "movie.zh-tw" finds nothing at '.' or '_', then '-'
  // gives "movie.zh" and "tw", hence "zho".
  for (char separator : {'.', '_', '-'}) {
    for (const auto& piece : split(name, separator)) {
      for (const auto& language : languages) {
        for (const auto& keyword : language.keywords) {
          if (piece == keyword) return {language.code, language.title};
        }
      }
    }
  }
  return {"und", ""};
}

std::string audioFilterChain(const ProcessOptions& options) {
  std::vector<std::string> pieces;
  if (options.AudioDelay > 0) {
    pieces.push_back(formatText("adelay=%lld|%lld", static_cast<long long>(options.AudioDelay),
                                static_cast<long long>(options.AudioDelay)));
  } else if (options.AudioDelay < 0) {
    // atrim takes seconds where adelay takes milliseconds, hence the division and the sign change:
    // -1500 becomes atrim=start=1.500.
    pieces.push_back(formatText("atrim=start=%.3f", -static_cast<double>(options.AudioDelay) / 1000.0));
  }
  if (options.NormalizeAudio) pieces.push_back("loudnorm=I=-23:TP=-2:LRA=11");
  std::string chain;
  for (const auto& piece : pieces) {
    if (!chain.empty()) chain += ',';
    chain += piece;
  }
  return chain;
}

std::vector<std::string> audioCodecArgs(const ProcessOptions& options) {
  // Filters cannot run on a copied stream, so a delay or normalizing forces an AAC encode. This
  // test mirrors the conditions in audioFilterChain; keep them alike, or -af could receive an
  // empty chain.
  if (!options.NormalizeAudio && options.AudioDelay == 0) return {"-c:a", "copy"};
  std::string bitrate = options.AudioBitrate.empty() ? "192k" : options.AudioBitrate;
  return {"-c:a", "aac", "-b:a", bitrate, "-af", audioFilterChain(options)};
}

std::string audioMap(const ProcessOptions& options) {
  // The trailing "?" makes the map optional, so a video without sound still muxes. A negative
  // index takes all audio tracks; 1 gives "0:a:1?".
  if (options.AudioTrackIndex < 0) return "0:a?";
  return formatText("0:a:%lld?", static_cast<long long>(options.AudioTrackIndex));
}

platform::Command buildSoftMuxCmd(const std::string& video, const std::vector<std::string>& subtitles,
                                  const std::string& output, ProcessOptions options,
                                  const std::vector<std::string>& inputs, const SoftMuxFonts* fonts) {
  const bool mkv = isMkvPath(output);
  std::vector<std::string> a = {"-y", "-i", mediaPathArg(video)};
  // The copies are used when there is one per subtitle; an empty or mismatched list falls back to
  // the original files.
  for (const auto& sub : inputs.size() == subtitles.size() ? inputs : subtitles) {
    // -itsoffset applies to the next input alone, so it is repeated before each subtitle's -i.
    if (options.SubtitleOffset != 0) {
      a.push_back("-itsoffset");
      a.push_back(formatText("%.3f", options.SubtitleOffset));
    }
    a.push_back("-i");
    a.push_back(mediaPathArg(sub));
  }
  a.insert(a.end(), {"-c:v", "copy"});
  auto audio = audioCodecArgs(options);
  a.insert(a.end(), audio.begin(), audio.end());
  a.insert(a.end(), {"-c:s", mkv ? "copy" : "mov_text"});
  a.insert(a.end(), {"-map", "0:v", "-map", audioMap(options)});
  // Input 0 is the video, so subtitle k is input k + 1. These maps must precede the source's own
  // subtitles: the default flag on s:0 and the tags on s:s:k below count on the new tracks coming
  // first.
  for (size_t k = 0; k < subtitles.size(); ++k) a.insert(a.end(), {"-map", formatText("%zu:s", k + 1)});
  if (options.KeepOriginalSubs) a.insert(a.end(), {"-map", "0:s?"});
  // Kept styled tracks need the fonts the source carries for them.
  if (options.KeepOriginalSubs && mkv) a.insert(a.end(), {"-map", "0:t?"});
  a.insert(a.end(), {"-map_chapters", "0", "-disposition:s:0", "default"});
  for (size_t k = 0; k < subtitles.size(); ++k) {
    auto [code, title] = detectSubLang(subtitles[k]);
    const std::string stream = formatText("-metadata:s:s:%zu", k);
    const std::string shown = title.empty() ? std::string(kDefaultTitle) : title;
    a.insert(a.end(), {stream, "language=" + code});
    // MP4 keeps the title in the track's user data, where few players look; the
    // handler name is what they show as the track's name.
    a.insert(a.end(), {stream, "title=" + shown});
    if (!mkv) a.insert(a.end(), {stream, "handler_name=" + shown});
  }
  if (mkv && options.EmbedFonts) {
    // Given fonts are final even when their list is empty; the folder is searched just for null.
    const SoftMuxFonts attached = fonts != nullptr ? *fonts : folderFonts(dirName(video));
    // ffmpeg numbers the -attach streams after every mapped one, kept attachments included.
    const size_t first = options.KeepOriginalSubs ? attached.keptAttachments : 0;
    for (size_t k = 0; k < attached.files.size(); ++k) {
      const FontAttachment& font = attached.files[k];
      // With KeepOriginalSubs and keptAttachments at 2, the first new font is s:t:2; starting at 0
      // would put its tags on a kept attachment.
      const std::string stream = formatText("-metadata:s:t:%zu", first + k);
      a.insert(a.end(), {"-attach", mediaPathArg(font.path), stream, "mimetype=" + font.mimeType, stream,
                         "filename=" + font.name});
    }
  }
  // Placed after the built-in options and before the output, so the user's choice wins where both
  // set the same one: a later "-c:v" overrides the copy above.
  if (!options.ExtraArgs.empty()) {
    auto extra = parseShellArgs(options.ExtraArgs);
    a.insert(a.end(), extra.begin(), extra.end());
  }
  a.push_back(mediaPathArg(output));
  return platform::Command{"ffmpeg", std::move(a), {}};
}

std::vector<LogLine> softMuxModeLines(const ProcessOptions& options, const std::string& video,
                                      const std::vector<std::string>& subtitles, const SoftMuxFonts* fonts) {
  std::vector<LogLine> lines;
  const std::string fmt = outputFormat(options);
  const bool mkv = fmt == "mkv";
  std::string fontPiece;
  if (options.EmbedFonts && mkv) {
    // With null fonts the folder is listed here and again in buildSoftMuxCmd, so the logged count
    // holds while the folder stays unchanged.
    const size_t count = fonts != nullptr ? fonts->files.size() : findFontFiles(dirName(video)).size();
    // Chosen fonts report what is missing themselves; only the folder's listing needs the hint.
    if (count == 0 && fonts == nullptr) {
      lines.push_back({"warn", std::string(kNoFontsHint)});
    } else if (count > 0) {
      fontPiece = formatText("  嵌入%zu字体", count);
    }
  }
  if (!mkv && subtitles.size() > 1) {
    lines.push_back({"warn", "提示：MP4 不原生支持多字幕轨，建议改用 MKV 格式"});
  }
  if (!mkv) {
    for (const auto& sub : subtitles) {
      const SubtitleFormat* format = subtitleFormatOfPath(sub);
      // The loop stops at the first styled subtitle, so several of them still log the hint once.
      if (format != nullptr && format->styled) {
        lines.push_back({"warn", "提示：ASS 字幕封入 MP4 会强制转换为 mov_text，可能丢失特效样式，建议改用 MKV"});
        if (options.EmbedFonts) lines.push_back({"warn", std::string(kMp4NoFontsHint)});
        break;
      }
    }
  }
  std::string extras;
  if (options.KeepOriginalSubs) extras += "  保留原片字幕";
  if (options.SubtitleOffset != 0) extras += formatText("  偏移 %.1fs", options.SubtitleOffset);
  if (options.NormalizeAudio) extras += "  音量标准化";
  extras += fontPiece;
  // The mode line follows all hints. For "mkv" with a 1.5 s offset and 2 fonts it ends in "MKV  偏移
  // 1.5s  嵌入2字体".
  lines.push_back({"info", "模式: 软封  格式: " + upperText(fmt) + extras});
  return lines;
}

}  // namespace corvane

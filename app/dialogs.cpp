/*
 * Opens the host's dialogs and its file manager on behalf of the page. Each picker hands its title
 * and start place to the host together with a fixed filter, and answers empty text while the App
 * has no host. OpenDirectory first turns the folder into a URI through folderURI, and an empty URI
 * ends in a log line instead of a call to the host.
 */
#include "app/dialogs.h"

#include <glib.h>

#include "platform/filesystem.h"

namespace corvane {

const DialogFilter& selectFileFilter() {
  static const DialogFilter filter{"视频/字幕文件", "*.mkv;*.mp4;*.avi;*.mov;*.srt;*.ass;*.ssa"};
  return filter;
}

const DialogFilter& selectVideoFilter() {
  static const DialogFilter filter{"视频文件", "*.mkv;*.mp4;*.avi;*.mov;*.wmv;*.flv"};
  return filter;
}

const DialogFilter& selectSubtitleFilter() {
  static const DialogFilter filter{"字幕文件", "*.srt;*.ass;*.ssa"};
  return filter;
}

std::string SelectDirectory(App& app, const std::string& title, const std::string& startIn) {
  return app.host() != nullptr ? app.host()->openDirectoryDialog(title, startIn) : std::string();
}

std::string SelectFile(App& app, const std::string& title, const std::string& startIn) {
  return app.host() != nullptr ? app.host()->openFileDialog(title, selectFileFilter(), startIn) : std::string();
}

std::string SelectVideoFile(App& app, const std::string& title, const std::string& startIn) {
  return app.host() != nullptr ? app.host()->openFileDialog(title, selectVideoFilter(), startIn) : std::string();
}

std::string SelectSubtitleFile(App& app, const std::string& title, const std::string& startIn) {
  return app.host() != nullptr ? app.host()->openFileDialog(title, selectSubtitleFilter(), startIn) : std::string();
}

std::string SelectSaveFile(App& app, const std::string& title, const std::string& proposedName,
                           const std::string& startIn) {
  return app.host() != nullptr ? app.host()->saveFileDialog(title, selectSubtitleFilter(), proposedName, startIn)
                            : std::string();
}

std::string folderURI(const std::string& folder) {
  if (folder.empty() || !platform::fileStatus(folder).folder()) return {};
  // The file manager is handed a URI, so no name can pass for an option or a scheme.
  gchar* absolute = g_canonicalize_filename(folder.c_str(), nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  // A failed conversion gives null and so empty text, the same answer as for a missing folder;
  // g_free accepts null.
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

void OpenDirectory(App& app, const std::string& folder) {
  // Without a host the log line below would have nowhere to go either.
  if (app.host() == nullptr) return;
  const std::string uri = folderURI(folder);
  if (uri.empty()) {
    app.log("error", "目录不存在: " + folder);
    return;
  }
  app.host()->openFolder(uri);
}

}  // namespace corvane

#pragma once

#include <string>

#include "app/app.h"

// The five dialogs of the bridge and OpenDirectory. Each dialog has exactly one
// filter; cancel or failure answers empty text.
namespace corvane {

const DialogFilter& selectFileFilter();      // "视频/字幕文件"
const DialogFilter& selectVideoFilter();     // "视频文件"
const DialogFilter& selectSubtitleFilter();  // "字幕文件" (open and save)

std::string SelectDirectory(App& app, const std::string& title);
std::string SelectFile(App& app, const std::string& title);
std::string SelectVideoFile(App& app, const std::string& title);
std::string SelectSubtitleFile(App& app, const std::string& title);
std::string SelectSaveFile(App& app, const std::string& title, const std::string& proposedName);
void OpenDirectory(App& app, const std::string& folder);

}  // namespace corvane

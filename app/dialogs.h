#pragma once

#include <string>

#include "app/app.h"

// The five dialogs of the bridge and OpenDirectory. Each dialog has exactly one
// filter; cancel or failure answers empty text.
namespace corvane {

const DialogFilter& selectFileFilter();      // "视频/字幕文件"
const DialogFilter& selectVideoFilter();     // "视频文件"
const DialogFilter& selectSubtitleFilter();  // "字幕文件" (open and save)

// `startIn`, optional on the bridge, is where the dialog opens (a folder or a file in it).
std::string SelectDirectory(App& app, const std::string& title, const std::string& startIn = {});
std::string SelectFile(App& app, const std::string& title, const std::string& startIn = {});
std::string SelectVideoFile(App& app, const std::string& title, const std::string& startIn = {});
std::string SelectSubtitleFile(App& app, const std::string& title, const std::string& startIn = {});
std::string SelectSaveFile(App& app, const std::string& title, const std::string& proposedName,
                           const std::string& startIn = {});
void OpenDirectory(App& app, const std::string& folder);

class OperationTable;
// The dialogs and OpenDirectory.
void registerShellOperations(OperationTable& table);

}  // namespace corvane

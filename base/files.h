#pragma once

#include <string>
#include <string_view>

// Whole-file reading and writing and folder creation. Failures answer false with the
// system's reason in *error (when given).
namespace corvane {

// Creates a folder with all missing parents (0755).
bool makeDirs(const std::string& folder, std::string* error = nullptr);
// Reads a whole file.
bool readWholeFile(const std::string& path, std::string& content, std::string* error = nullptr);
// Creates or truncates a file (0644) and writes content.
bool writeWholeFile(const std::string& path, std::string_view content, std::string* error = nullptr);

}  // namespace corvane

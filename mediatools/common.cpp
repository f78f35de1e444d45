#include "app/files.h"
#include "mediatools/mediatools.h"

namespace corvane {

bool prepareSingleFile(App& app, const std::string& videoPath, const std::string& outputDir) {
  if (videoPath.empty()) {
    app.log("error", "请先选择视频文件");
    return false;
  }
  if (!makeDirs(outputDir)) {
    app.log("error", "创建输出目录失败");
    return false;
  }
  return true;
}

std::string mediaPathArg(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  size_t slash = path.find('/');
  std::string_view firstElement = std::string_view(path).substr(0, slash);
  bool readAsOption = path.front() == '-';
  bool readAsProtocol = firstElement.find(':') != std::string_view::npos;
  return readAsOption || readAsProtocol ? "./" + path : path;
}

std::string timeTag(std::string_view timeCode) {
  std::string out(timeCode);
  for (char& c : out) {
    if (c == ':' || c == '.' || c == '/' || c == '\\') c = '-';
  }
  return out;
}

std::string jsonAsText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "<nil>";
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane

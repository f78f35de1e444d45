/*
 * Gives the native tests a temporary folder and small file helpers built directly on Win32 calls.
 * Paths are UTF-8 in the tests and widened at each call.
 */
#include "tests/windows/native/support.h"

#include <shellapi.h>

namespace corvane::testing {

WinTempDir::WinTempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // GetTempPathW's result ends in a backslash, so the name follows directly. Process id and tick
  // count keep runs apart.
  path_ = platform::narrow(std::wstring_view(base, n)) + "corvane 测试 " + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(GetTickCount64());
  CreateDirectoryW(platform::widen(path_).c_str(), nullptr);
}

WinTempDir::~WinTempDir() {
  std::wstring from = platform::widen(path_);
  // The shell reads pFrom as a list of paths closed by an extra NUL; without it, it would read on
  // past the path.
  from.append(2, L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

std::string readWholeFile(const std::string& path) {
  platform::Handle f(CreateFileW(platform::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
  std::string out;
  // A file that can't be opened reads as empty, which waitForId relies on while polling.
  if (!f.valid()) return out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(f.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  platform::Handle f(CreateFileW(platform::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// True for folders as well as files.
bool exists(const std::string& path) {
  return GetFileAttributesW(platform::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace corvane::testing

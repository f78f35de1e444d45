// The Windows unit tests' program. Started with "--child MODE ...", it plays the
// outside program the process tests start (so they need nothing but themselves).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/process.h"
#include "platform/win32.h"
// After windows.h.
#include <shellapi.h>

namespace corvane::testing {

std::string selfPath() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return platform::narrow(std::wstring_view(path, n));
}

namespace {

void writeOut(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Modes: echo (each argument as the C runtime split it, NUL after each), exit N,
// stderr TEXT, pwd, sleep [FILE] (writes its process id into FILE first), grandchild
// FILE (starts "sleep FILE" as Corvane starts a child, then sleeps).
int childMain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring mode = argv[2];
  if (mode == L"echo") {
    std::string out;
    for (int i = 3; i < argc; ++i) out += platform::narrow(argv[i]) + '\0';
    writeOut(out);
    return 0;
  }
  if (mode == L"exit") return _wtoi(argv[3]);
  if (mode == L"stderr") {
    const std::string text = platform::narrow(argv[3]);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return 0;
  }
  if (mode == L"pwd") {
    wchar_t dir[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, dir);
    writeOut(platform::narrow(std::wstring_view(dir, n)));
    return 0;
  }
  if (mode == L"sleep") {
    if (argc > 3) {
      const std::string id = std::to_string(GetCurrentProcessId());
      HANDLE f = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD written = 0;
      WriteFile(f, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
      CloseHandle(f);
    }
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"grandchild") {
    // Started the way Corvane starts its children, so it sits in a job of its own.
    platform::Process child(platform::Command{selfPath(), {"--child", "sleep", platform::narrow(argv[3])}, {}});
    std::string error;
    if (!child.start(&error)) return 2;
    Sleep(INFINITE);
    return 0;
  }
  return 99;
}

}  // namespace
}  // namespace corvane::testing

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") return corvane::testing::childMain();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

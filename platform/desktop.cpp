/*
 * Builds and starts the commands that open a folder or an address or show a notification on the
 * desktop. The platform is chosen at compile time inside the builders, so the functions that start
 * them are the same everywhere.
 */
#include "platform/desktop.h"

#include <thread>

namespace corvane::platform {

Command fileManagerCommand(const std::string& folder) {
#ifdef _WIN32
  return Command{"explorer", {folder}, {}};
#else
  return Command{"xdg-open", {folder}, {}};
#endif
}

Command browserCommand(const std::string& url) {
#ifdef _WIN32
  return Command{"explorer", {url}, {}};
#else
  return Command{"xdg-open", {url}, {}};
#endif
}

void openInFileManager(const std::string& folder) { startDetached(fileManagerCommand(folder)); }

void openInBrowser(const std::string& url) { startDetached(browserCommand(url)); }

std::string windowsNotificationScript(const std::string& summary) {
  std::string escaped;
  escaped.reserve(summary.size());
  for (char c : summary) {
    escaped += c;
    // In a single-quoted PowerShell string a doubled quote stands for one: it's becomes it''s.
    // Left single, it would end the string and the rest would be read as script.
    if (c == '\'') escaped += '\'';
  }
  // The sleep of 6 seconds outlasts the 5000 ms balloon, because Dispose takes the icon away and
  // the balloon with it.
  return "$ErrorActionPreference='SilentlyContinue'\n"
         "Add-Type -AssemblyName System.Windows.Forms\n"
         "$n=New-Object System.Windows.Forms.NotifyIcon\n"
         "$n.Icon=[System.Drawing.SystemIcons]::Application\n"
         "$n.Visible=$true\n"
         "$n.ShowBalloonTip(5000,'Corvane','" +
         escaped +
         "',[System.Windows.Forms.ToolTipIcon]::Info)\n"
         "Start-Sleep -Seconds 6\n"
         "$n.Dispose()";
}

Command windowsNotificationCommand(const std::string& summary) {
  return Command{
      "powershell", {"-WindowStyle", "Hidden", "-NonInteractive", "-Command", windowsNotificationScript(summary)}, {}};
}

Command notificationCommand(const std::string& summary) {
#ifdef _WIN32
  return windowsNotificationCommand(summary);
#else
  // "--" keeps a summary that begins with "-" from being read as an option.
  return Command{"notify-send",
                 {"--app-name=Corvane", "--icon=dialog-information", "--expire-time=5000", "--", "Corvane", summary},
                 {}};
#endif
}

void showNotification(const std::string& summary) {
  Command command = notificationCommand(summary);
  // The command is moved into the thread, which outlives this call; a reference to the local would
  // dangle.
  std::thread([command = std::move(command)] { run(command, Capture::Discard); }).detach();
}

}  // namespace corvane::platform

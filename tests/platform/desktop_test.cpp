// The desktop's commands: notifications and the file manager.
#include "platform/desktop.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Notification, WindowsScriptDoublesQuotes) {
  // Inside a single-quoted PowerShell string a quote is written twice, so 'done' at the end of the
  // message gives three quotes in a row: two for the character and one to close the string. The
  // script sleeps 6 seconds because the icon must outlive its 5000 ms balloon before Dispose
  // removes it.
  EXPECT_EQ(windowsNotificationScript("It's 'done'"),
            "$ErrorActionPreference='SilentlyContinue'\n"
            "Add-Type -AssemblyName System.Windows.Forms\n"
            "$n=New-Object System.Windows.Forms.NotifyIcon\n"
            "$n.Icon=[System.Drawing.SystemIcons]::Application\n"
            "$n.Visible=$true\n"
            "$n.ShowBalloonTip(5000,'Corvane','It''s ''done''',[System.Windows.Forms.ToolTipIcon]::Info)\n"
            "Start-Sleep -Seconds 6\n"
            "$n.Dispose()");
  auto cmd = windowsNotificationCommand("全部完成，共 3 个文件");
  EXPECT_EQ(cmd.program, "powershell");
  ASSERT_EQ(cmd.args.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(cmd.args.begin(), cmd.args.begin() + 4),
            (std::vector<std::string>{"-WindowStyle", "Hidden", "-NonInteractive", "-Command"}));
  // The whole script travels as one argument after -Command, line breaks included.
  EXPECT_EQ(cmd.args[4], windowsNotificationScript("全部完成，共 3 个文件"));
}

TEST(Notification, DesktopCommandOfThisPlatform) {
  auto cmd = notificationCommand("-starts with a dash");
#ifdef _WIN32
  EXPECT_EQ(cmd, windowsNotificationCommand("-starts with a dash"));
#else
  EXPECT_EQ(cmd.program, "notify-send");
  // "--" ends the options, so a message that starts with a dash is still read as text.
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"--app-name=Corvane", "--icon=dialog-information", "--expire-time=5000",
                                                "--", "Corvane", "-starts with a dash"}));
  EXPECT_EQ(fileManagerCommand("/out"), (Command{"xdg-open", {"/out"}, {}}));
#endif
}

}  // namespace
}  // namespace corvane::platform

#pragma once

#include <string>

#include "platform/process.h"

// The desktop's own handlers: file manager, browser, notifications.
namespace corvane::platform {

// The command that shows a folder in the file manager ("explorer" on Windows,
// "xdg-open" elsewhere). Pure, for tests.
Command fileManagerCommand(const std::string& folder);
// The command that opens an address in the default browser.
Command browserCommand(const std::string& url);

// Shows a folder in the file manager; not waited for, failures ignored.
void openInFileManager(const std::string& folder);
// Opens an address in the default browser; not waited for, failures ignored.
void openInBrowser(const std::string& url);

// The eight-line balloon script of the Windows notification, with every "'" of the
// summary doubled.
std::string windowsNotificationScript(const std::string& summary);
// "powershell" with the hidden, non-interactive options and the script.
Command windowsNotificationCommand(const std::string& summary);
// The desktop notification command of this platform: title "Corvane", the summary,
// the information icon, shown for about 5 seconds.
Command notificationCommand(const std::string& summary);

// Starts the notification and waits for it on a thread of its own; returns at once.
void showNotification(const std::string& summary);

}  // namespace corvane::platform

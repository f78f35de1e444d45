// corvane: the desktop program. One window showing the page; ends when it is closed.
#include <cstdio>
#include <cstdlib>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "hosts/desktop/shell.h"

int main() {
  // Calls may still run on their own threads when the window closes (a batch is
  // neither stopped nor waited for), so the App is never torn down under them.
  auto* app = new corvane::App();
  int status = corvane::gtkshell::runDesktop(*app, corvane::bridgeOperations());
  std::fflush(nullptr);
  std::_Exit(status);
}

#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/files.h"

namespace corvane {

class RunControl;

// One filter of a file dialog: display name and patterns such as "*.srt;*.ass".
struct DialogFilter {
  std::string name;
  std::string patterns;
};

// What a host (desktop shell, command-line host, browser host, tests) provides to
// the backend: event delivery, dialogs and the desktop's handlers, which only the
// hosts know (the defaults open nothing). Every method may be called from any thread.
class HostContext {
 public:
  virtual ~HostContext() = default;

  // Delivers one event. Events emitted by one thread reach the page in that order.
  virtual void emitEvent(const std::string& name, const nlohmann::json& payload) = 0;

  // Dialogs answer the chosen path, or empty text when cancelled or unavailable.
  // `startIn` is a folder or file the dialog should open at (empty: the host's choice).
  virtual std::string openFileDialog(const std::string& title, const DialogFilter& filter,
                                     const std::string& startIn = {});
  virtual std::string openDirectoryDialog(const std::string& title, const std::string& startIn = {});
  virtual std::string saveFileDialog(const std::string& title, const DialogFilter& filter,
                                     const std::string& proposedName, const std::string& startIn = {});

  // Shows a folder in the file manager; not waited for, failures ignored.
  virtual void openFolder(const std::string& path);
  // Opens an address in the default browser; not waited for, failures ignored.
  virtual void openURL(const std::string& url);
  // Shows a desktop notification with the batch summary; returns at once.
  virtual void notify(const std::string& summary);
};

// The one backend object behind the bridge.
class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Stores the host's context; called once before the first operation runs.
  void startup(HostContext* context) { host_ = context; }
  // The host's context; null before startup.
  HostContext* host() const { return host_; }

  // Emits one "log" event stamped with the local clock (HH:MM:SS).
  void log(std::string_view level, std::string_view msg);
  void emit(const std::string& event, const nlohmann::json& payload);

  // How the operations replace files; tests hand in one that fails at a chosen step.
  const FileWriter& fileWriter() const { return *fileWriter_; }
  void useFileWriter(const FileWriter& writer) { fileWriter_ = &writer; }

  // The batches running now, so that a stop reaches each of them.
  void addRun(const std::shared_ptr<RunControl>& run);
  void removeRun(const std::shared_ptr<RunControl>& run);
  std::vector<std::shared_ptr<RunControl>> runs() const;

 private:
  HostContext* host_ = nullptr;
  const FileWriter* fileWriter_ = &defaultFileWriter();
  mutable std::mutex runsLock_;
  std::vector<std::shared_ptr<RunControl>> runs_;
};

}  // namespace corvane

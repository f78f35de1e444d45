#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/operations.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;

// The desktop window: GTK 3 and WebKitGTK, the page served from inside the program
// under a fixed custom scheme, and the bridge between the page and the operations.
namespace corvane::gtkshell {

// The page's fixed address. Local storage belongs to this origin: never change it.
inline constexpr const char* kScheme = "corvane";
inline constexpr const char* kStartUri = "corvane://app/";

inline constexpr const char* kAboutTitle = "关于 Corvane";
inline constexpr const char* kAboutText =
    "批量把字幕封装进视频：按文件名为每个视频配对字幕，软封装进 MP4/MKV 或硬压进画面；"
    "另有字幕转换、时间平移、质量检查、字幕编辑和媒体工具。\n"
    "所有音视频处理都由 ffmpeg 与 ffprobe 完成。";

struct ShellOptions {
  // Where the web view keeps local storage and its other data; empty means
  // <XDG data dir>/corvane (and <XDG cache dir>/corvane for the cache).
  std::string dataDir;
  std::string cacheDir;
  // Called on the main thread each time a page has finished loading.
  std::function<void(WebKitWebView*)> onLoaded;
};

// The window's size as last closed, kept in <data dir>/window.ini. Sizes below the
// minimum, or a file that cannot be read, give the default.
struct WindowState {
  int width = 800;
  int height = 720;
  bool maximized = false;
};
inline constexpr int kMinWidth = 800;
inline constexpr int kMinHeight = 720;
WindowState loadWindowState(const std::string& dataDir);
void saveWindowState(const std::string& dataDir, const WindowState& state);

// The window is the bridge's transport: it carries message texts to the page, runs
// work on the GTK main thread and shows the dialogs.
class Shell : public BridgeTransport {
 public:
  // Both `app` and `operations` must outlive every call the page makes.
  Shell(App& app, const OperationTable& operations, ShellOptions options = {});
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the window and starts loading the page; GTK must be initialised. The
  // shell is the App's host context from its construction on.
  void open();
  // Runs the main loop until the window is closed.
  void run();
  // Closes the window (main thread).
  void close();

  GtkWidget* window() const { return window_; }
  WebKitWebView* webView() const { return view_; }

  // Emits "folder-dropped" for the first folder among the dropped paths, if any.
  void dropped(const std::vector<std::string>& paths);

  void deliver(const std::vector<std::string>& messages) override;
  void runOnUiThread(std::function<void()> fn) override;
  std::string openFileDialog(const std::string& title, const DialogFilter& filter,
                             const std::string& startIn = {}) override;
  std::string openDirectoryDialog(const std::string& title, const std::string& startIn = {}) override;
  std::string saveFileDialog(const std::string& title, const DialogFilter& filter, const std::string& proposedName,
                             const std::string& startIn = {}) override;
  void openFolder(const std::string& path) override;
  void openURL(const std::string& url) override;
  void notify(const std::string& summary) override;

  // Internal, for the GTK callbacks.
  void handleMessage(const std::string& text);
  void pageLoaded();
  void dragDataReceived(void* context, const std::vector<std::string>& uris);
  void dragDrop(void* context);
  void windowGone();
  // The user asks to close: the page may hold a batch or unsaved edits and asks
  // first. Answers true while the window is to stay open.
  bool closeRequested();
  void closeAnswered(bool close);
  void sizeChanged(int width, int height, bool maximized);
  // The about window: name, version and what the program does (F1, or the page's menu).
  void showAbout();

 private:
  std::string runDialog(int action, const std::string& title, const DialogFilter* filter,
                        const std::string& proposedName, const std::string& startIn);
  std::string dialogOnMain(int action, const std::string& title, const DialogFilter* filter,
                           const std::string& proposedName, const std::string& startIn = {});

  App& app_;
  const OperationTable& operations_;
  ShellOptions options_;
  Dispatcher dispatcher_;
  std::atomic<bool> closed_{false};
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool running_ = false;
  std::string dataDir_;
  WindowState windowState_;
  bool askingClose_ = false;
  bool closeConfirmed_ = false;
  GCancellable* closeQuestion_ = nullptr;
  GtkWidget* about_ = nullptr;
  // The URI list seen for the current drag, and a drop still waiting for it.
  void* dragContext_ = nullptr;
  std::vector<std::string> dragUris_;
  bool haveDragUris_ = false;
  void* dropWaiting_ = nullptr;
};

// The program: initialises GTK, opens the window and runs it until it is closed.
// When the shell cannot run (no display), writes "Error: " and the reason to standard
// error. Returns the exit status (0 in both cases).
// Where a dialog opens: the folder `near` names, or the folder of the file it names,
// else the nearest existing parent, else the home folder.
std::string dialogStartFolder(const std::string& near);

int runDesktop(App& app, const OperationTable& operations, ShellOptions options = {});

}  // namespace corvane::gtkshell

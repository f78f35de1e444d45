// The real window shell with the real page and its runtime, plus a few test
// operations, under a virtual display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <thread>
#include <tuple>

#include "hosts/bridge.h"
#include "app/records.h"
#include "hosts/desktop/shell.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// Runs an async function body in the page and answers its JSON result.
json evalInPage(WebKitWebView* view, const std::string& body) {
  // The callback gets the address of this local struct, so the function must not return before
  // `done` is set; the wait below makes sure of that.
  struct Result {
    bool done = false;
    json value;
    std::string error;
  } result;
  // The body runs as an async function: it may use await, and it has to use return to hand back a
  // value. The callback is dispatched by the main context once the body's promise has settled.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        // Gives a reference that this code owns, or null with `error` filled when the script threw
        // or its promise was rejected.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value == nullptr) {
          r->error = error != nullptr ? error->message : "no value";
          g_clear_error(&error);
        } else {
          // Undefined has no JSON text, so a body without a return, such as "window.mayClose =
          // true;", ends up as a null json instead of a parse error.
          gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          r->value = text != nullptr ? json::parse(text) : json();
          g_free(text);
          g_object_unref(value);
        }
        // Set last, once the value or the error is in place. Callback and waiting loop run on the
        // same thread, so no lock is needed.
        r->done = true;
      },
      &result);
  while (!result.done) g_main_context_iteration(nullptr, TRUE);
  // Thrown here and not in the callback, because an exception must not travel through GLib's C
  // frames. In a test it shows up as a failure carrying the script's own message.
  if (!result.error.empty()) throw std::runtime_error(result.error);
  return result.value;
}

// Sleeps in the default main context until a source is ready, then asks the condition again. There
// is no time limit, so something dispatched in that context has to make the condition true. The
// condition may itself call evalInPage, which runs the same context one level deeper.
void iterateUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Lets TestSlow finish only after TestFast ran, so the two can only both resolve if
// the calls really overlap.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Read and written under `mutex`. Nothing sets it back to false, so once TestFast has run, a
  // later TestSlow in the same process answers "slow" without waiting.
  bool open = false;
} gate;

// Starts from the real bridge table, so the page finds the operations it needs, and adds the test
// operations to it.
OperationTable testOperations() {
  OperationTable table = bridgeOperations();
  using K = ArgKind;
  // The list of kinds asks for a text and then an integer; the rejection test sends them the wrong
  // way round and also leaves one out.
  table.add("TestEcho", {K::Text, K::Integer}, [](App&, const CallArgs& a) {
    return json{{"text", a.text(0)}, {"n", a.integer(1)}};
  });
  table.add("TestSlow", {}, [](App&, const CallArgs&) {
    std::unique_lock lock(gate.mutex);
    // The wait gives up the mutex, so TestFast can take it. The predicate covers a gate that is
    // already open and wake-ups without cause. If calls ran one after the other, the wait would
    // end after 20 seconds with false and the answer would be "slow-alone" instead of a hang.
    bool opened = gate.cv.wait_for(lock, std::chrono::seconds(20), [] { return gate.open; });
    return json(opened ? "slow" : "slow-alone");
  });
  table.add("TestFast", {}, [](App&, const CallArgs&) {
    std::lock_guard lock(gate.mutex);
    // Changed under the lock, so the change cannot fall between the waiter's check and its going
    // to sleep.
    gate.open = true;
    gate.cv.notify_all();
    return json("fast");
  });
  table.add("TestEvents", {K::Integer}, [](App& app, const CallArgs& a) {
    int64_t n = a.integer(0);
    // Emits from a thread of its own, different from the one carrying out the call. A single
    // worker sends 0 to n-1, so the order of sending is fixed.
    std::thread worker([&app, n] {
      for (int64_t i = 0; i < n; ++i) app.emit("test-tick", json{{"i", i}});
    });
    // Joined before the answer, so all n events have been emitted by then and the captured `app`
    // is not used after the call.
    worker.join();
    return json(n);
  });
  return table;
}

std::string tempDir(const char* what) {
  // mkdtemp needs the six X at the end and writes over them in place, hence a string of our own
  // and not a literal. The folder is created at once, and the caller removes it.
  std::string pattern = (fs::temp_directory_path() / (std::string("corvane-") + what + "-XXXXXX")).string();
  return mkdtemp(pattern.data());
}

// Opens the shell on the real page, waits until it has loaded, runs `use`, then
// closes the window. Used by the tests and by the child runs of the storage test.
class ShellRun {
 public:
  explicit ShellRun(const std::string& dataDir)
      : operations_(testOperations()),
        shell_(app_, operations_, gtkshell::ShellOptions{dataDir, "", [this](WebKitWebView*) { loaded_ = true; }}) {
    // Opening only starts the load; the callback given to the shell sets `loaded_` from inside the
    // loop below. After the constructor the view can be scripted.
    shell_.open();
    iterateUntil([this] { return loaded_; });
  }
  gtkshell::Shell& shell() { return shell_; }
  WebKitWebView* view() { return shell_.webView(); }
  App& app() { return app_; }

 private:
  App app_;
  OperationTable operations_;
  // Declared before `shell_`, so it has its initial value before the shell can call back and set
  // it.
  bool loaded_ = false;
  // Declared last, so it is built after the app and the table it is given, and destroyed before
  // them.
  gtkshell::Shell shell_;
};

// Path of this very program, filled in by main; the storage test starts it again as a child
// process.
std::string selfPath;

// One window serves all tests of this fixture. Handlers, globals and the window size outlive a
// single test, so a test that changes the size puts it back, and a test that listens should expect
// handlers left by earlier ones.
class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dataDir = tempDir("shell");
    run = new ShellRun(dataDir);
  }
  static void TearDownTestSuite() {
    // The shell goes before its data folder, so the folder is still there while it shuts down.
    delete run;
    run = nullptr;
    fs::remove_all(dataDir);
  }
  json page(const std::string& body) { return evalInPage(run->view(), body); }

  static std::string dataDir;
  static ShellRun* run;
};
std::string ShellTest::dataDir;
ShellRun* ShellTest::run = nullptr;

// Reads the size from the GDK window, not the size that was asked for. That window exists only
// once the widget is realized, so the tests wait for the widget to be mapped before they call
// this.
std::pair<int, int> windowSize(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return {gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
}

// Waits (a bounded while) for the window to take a size.
std::pair<int, int> settleSize(GtkWidget* window, std::pair<int, int> wanted) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Does not block in the main context: with no event pending, a blocking turn could sleep past
  // the deadline.
  while (windowSize(window) != wanted && std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, FALSE);
  // Gives the last size seen even when the time ran out, so the caller's comparison fails with the
  // real numbers.
  return windowSize(window);
}

TEST_F(ShellTest, WindowOpensAt800By720CanBeEnlargedButNotMadeSmaller) {
  GtkWidget* widget = run->shell().window();
  GtkWindow* window = GTK_WINDOW(widget);
  EXPECT_STREQ(gtk_window_get_title(window), "Corvane");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  iterateUntil([&] { return gtk_widget_get_mapped(widget); });
  EXPECT_EQ(windowSize(widget), (std::pair{800, 720}));
  gtk_window_resize(window, 1100, 900);
  EXPECT_EQ(settleSize(widget, {1100, 900}), (std::pair{1100, 900}));
  // Below the minimum the window stops at it.
  gtk_window_resize(window, 500, 400);
  EXPECT_EQ(settleSize(widget, {800, 720}), (std::pair{800, 720}));
  // The page fills the larger window without scrolling as a whole.
  gtk_window_resize(window, 1100, 900);
  settleSize(widget, {1100, 900});
  // The page learns its new size some time after the window has it, so the script polls for up to
  // 100 times 50 ms. The mark of 850 lies between the old height of 720 and the new one of 900.
  json page = evalInPage(run->view(), R"(
    for (let i = 0; i < 100 && window.innerHeight < 850; i++) await new Promise((r) => setTimeout(r, 50));
    const root = document.scrollingElement;
    return [window.innerWidth, window.innerHeight, root.scrollHeight <= window.innerHeight];)");
  EXPECT_EQ(page, (json{1100, 900, true}));
  // The following tests share this window, and the snapshot test expects a width of 800.
  gtk_window_resize(window, 800, 720);
  settleSize(widget, {800, 720});
}

TEST(WindowState, ABrokenOrTooSmallStoredSizeGivesTheDefault) {
  std::string dir = tempDir("state");
  struct Case {
    const char* text;
    int width, height;
    bool maximized;
  };
  // A stored size is taken or refused as a whole: with width 640, below the minimum of 800, the
  // valid height of 900 is dropped too and the result is 800 by 720. A missing `maximized` counts
  // as false.
  for (const Case& c : {Case{"[window]\nwidth=1200\nheight=900\nmaximized=true\n", 1200, 900, true},
                        Case{"[window]\nwidth=640\nheight=900\n", 800, 720, false},
                        Case{"[window]\nwidth=abc\nheight=900\n", 800, 720, false},
                        Case{"not a key file", 800, 720, false}, Case{"", 800, 720, false}}) {
    // Mode "w" empties the file, so nothing of the previous case is left in it.
    std::FILE* f = std::fopen((dir + "/window.ini").c_str(), "w");
    std::fputs(c.text, f);
    std::fclose(f);
    gtkshell::WindowState state = gtkshell::loadWindowState(dir);
    EXPECT_EQ(std::tuple(state.width, state.height, state.maximized), std::tuple(c.width, c.height, c.maximized))
        << c.text;
  }
  fs::remove_all(dir);
  // The folder itself is gone now, as on a first start, and the default still has to come back.
  gtkshell::WindowState none = gtkshell::loadWindowState(dir);
  EXPECT_EQ(std::pair(none.width, none.height), (std::pair{800, 720}));
}

// Closing asks the page first; the page may keep the window open. The size it had
// is where the next start opens.
TEST(WindowClose, ThePageIsAskedAndTheSizeIsKeptForTheNextStart) {
  std::string dir = tempDir("close");
  {
    // Lives in its own block, so the first shell is fully gone before the size is read and a
    // second one opens on the same folder.
    ShellRun first(dir);
    GtkWidget* widget = first.shell().window();
    iterateUntil([&] { return gtk_widget_get_mapped(widget); });
    gtk_window_resize(GTK_WINDOW(widget), 1000, 850);
    ASSERT_EQ(settleSize(widget, {1000, 850}), (std::pair{1000, 850}));
    // Waits until the page has set its own close hook and only then replaces it; otherwise the
    // page's start-up could overwrite the one from the test. `mayClose` is not set yet, so the
    // first answer is no.
    evalInPage(first.view(), R"(
      for (let i = 0; i < 200 && !window.__corvaneBeforeClose; i++) await new Promise((r) => setTimeout(r, 50));
      window.asked = 0;
      window.__corvaneBeforeClose = async () => { window.asked++; return window.mayClose === true; };)");
    first.shell().close();
    // close() does not wait for the page, so the loop has to run until the hook has counted the
    // question.
    iterateUntil([&] { return evalInPage(first.view(), "return window.asked;") == json(1); });
    // The hook counts before its answer travels back to the shell. These turns give a shell that
    // ignored the "no" the chance to close, so the check below can notice it.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_NE(first.shell().window(), nullptr) << "the page said no";
    evalInPage(first.view(), "window.mayClose = true;");
    first.shell().close();
    // A null window is the sign that the close went through; this time the hook answered true.
    iterateUntil([&] { return first.shell().window() == nullptr; });
  }
  gtkshell::WindowState kept = gtkshell::loadWindowState(dir);
  EXPECT_EQ(std::pair(kept.width, kept.height), (std::pair{1000, 850}));
  {
    ShellRun second(dir);
    GtkWidget* widget = second.shell().window();
    iterateUntil([&] { return gtk_widget_get_mapped(widget); });
    // The size may be reached only after some events, so it gets the same bounded wait as a
    // resize.
    EXPECT_EQ(settleSize(widget, {1000, 850}), (std::pair{1000, 850}));
  }
  fs::remove_all(dir);
}

// The page's module scripts load from the custom scheme and its start-up runs.
TEST_F(ShellTest, ThePageStartsInTheWindow) {
  // Polls for at most 200 times 50 ms and then returns the flag as it is, so a page that never
  // gets ready gives a false and not an endless wait.
  EXPECT_EQ(page(R"(
    for (let i = 0; i < 200 && !(window.__corvaneTest && window.__corvaneTest.ready); i++)
      await new Promise((r) => setTimeout(r, 50));
    return Boolean(window.__corvaneTest && window.__corvaneTest.ready);)"),
            json(true));
}

TEST_F(ShellTest, CallResolvesWithTheOperationsResult) {
  // Quotes and Chinese characters have to survive the JSON encoding both on the way in and on the
  // way back.
  EXPECT_EQ(page("return await corvane.call('TestEcho', '字幕 \"q\"', 42);"),
            (json{{"text", "字幕 \"q\""}, {"n", 42}}));
}

TEST_F(ShellTest, CallsThatCannotBeCarriedOutReject) {
  // Turns both outcomes into text, so a rejection does not end the script and all three calls are
  // reported.
  json outcome = page(R"(
    const settle = (p) => p.then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + e.message);
    return [await settle(corvane.call('TestEcho', 1, 'x')),
            await settle(corvane.call('TestEcho', 'x')),
            await settle(corvane.call('NoSuchOperation'))];)");
  ASSERT_EQ(outcome.size(), 3u);
  // rfind limited to position 0 matches only at the start of the text, so this means "begins
  // with".
  for (const json& one : outcome) EXPECT_EQ(one.get<std::string>().rfind("rejected ", 0), 0u) << one;
  EXPECT_NE(outcome[0].get<std::string>().find("argument 1"), std::string::npos);
}

TEST_F(ShellTest, SlowAndFastCallsOverlap) {
  // The pause of 50 ms lets the slow call reach its wait before the fast one is sent.
  json order = page(R"(
    const order = [];
    const slow = corvane.call('TestSlow').then((v) => order.push(v));
    await new Promise((r) => setTimeout(r, 50));
    const fast = corvane.call('TestFast').then((v) => order.push(v));
    await Promise.all([slow, fast]);
    return order.sort();)");
  // "slow" (not "slow-alone") proves that the fast call ran while the slow one waited;
  // which reply reaches the page first after that is a race between the two threads.
  EXPECT_EQ(order, (json{"fast", "slow"}));
}

TEST_F(ShellTest, EventsFromAWorkerThreadArriveInOrderToEveryHandler) {
  // Both handlers are registered before the call, or the first events would find nobody listening.
  // The lists are read as soon as the call has resolved, so the events must also reach the page
  // ahead of the reply.
  json seen = page(R"(
    const a = [], b = [];
    corvane.on('test-tick', (p) => a.push(p.i));
    corvane.on('test-tick', (p) => b.push(p.i));
    const n = await corvane.call('TestEvents', 500);
    return { n, a, b };)");
  ASSERT_EQ(seen["n"], 500);
  json expected = json::array();
  for (int i = 0; i < 500; ++i) expected.push_back(i);
  // Comparing whole lists, 0 to 499, catches lost, doubled and swapped events alike.
  EXPECT_EQ(seen["a"], expected);
  EXPECT_EQ(seen["b"], expected);
}

TEST_F(ShellTest, DropOfFilesAndFoldersEmitsTheFirstFolderOnce) {
  std::string dir = tempDir("drop");
  fs::create_directories(dir + "/A");
  fs::create_directories(dir + "/B");
  page("window.drops = []; corvane.on('folder-dropped', (p) => window.drops.push(p));");
  // The first path does not exist and the second is a file, so A is the first folder; B comes
  // later and is ignored.
  run->shell().dropped({dir + "/missing", "/etc/hostname", dir + "/A", dir + "/B"});
  // A drop without any folder must not emit an event.
  run->shell().dropped({"/etc/hostname"});
  iterateUntil([&] { return page("return window.drops.length;") == 1; });
  // Gives a wrong second event time to arrive before the list is compared.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  // The braces make an array with one element, to match the list of drops.
  EXPECT_EQ(page("return window.drops;"), (json{dir + "/A"}));
  fs::remove_all(dir);
}

// The dialog runs its own loop on the main thread while the call's thread waits, so
// the test answers it from a timer that fires inside that loop: `prepare` once the
// dialog is shown, then, after the chooser has had time to load its folder, the
// button of `response` is clicked as a user would.
void answerNextDialog(std::function<void(GtkWidget*)> prepare, GtkResponseType response) {
  struct Step {
    std::function<void(GtkWidget*)> prepare;
    GtkResponseType response;
    // Counts the timer's turns since the dialog was first seen, not since the timer was started.
    int ticks = 0;
  };
  // Has to be set up before the call that opens the dialog, because that call is answered only
  // when the dialog closes. The timer source owns the Step and deletes it when it is removed.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<Step*>(data);
        GtkWidget* dialog = nullptr;
        GList* tops = gtk_window_list_toplevels();
        // Looks through all top-level windows, as the test has no handle to the dialog; the
        // shell's own window is not a file chooser and is passed over.
        for (GList* l = tops; l != nullptr; l = l->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
        // Frees only the list; the widgets in it still belong to GTK.
        g_list_free(tops);
        if (dialog == nullptr) return G_SOURCE_CONTINUE;
        // The count is raised after the comparison, so `prepare` runs on the first turn that sees
        // the dialog and not again.
        if (step->ticks++ == 0) step->prepare(dialog);
        // The click comes on the tenth turn with the dialog visible, nine intervals of 50 ms or
        // about 450 ms after `prepare`.
        if (step->ticks < 10) return G_SOURCE_CONTINUE;
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), step->response)));
        return G_SOURCE_REMOVE;
      },
      new Step{std::move(prepare), response}, [](gpointer data) { delete static_cast<Step*>(data); });
}

// Fills in just the display name and says so in the flags, so the filter judges by name and no
// such file has to exist.
bool filterTakes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
  return gtk_file_filter_filter(filter, &info);
}

TEST_F(ShellTest, OpenDialogHasTheTitleAndOneCaseBlindFilterAndCancelGivesEmptyText) {
  answerNextDialog(
      [](GtkWidget* dialog) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择视频");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // The caller frees this list; the filters in it stay with the chooser.
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        EXPECT_EQ(g_slist_length(filters), 1u);
        g_slist_free(filters);
        GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "视频文件");
        for (const char* name : {"a.mkv", "B.MP4", "c.Flv", "d.wmv"}) EXPECT_TRUE(filterTakes(filter, name)) << name;
        // "mkv" has no dot before the extension, and the other two are subtitle types.
        for (const char* name : {"a.srt", "a.sub", "mkv"}) EXPECT_FALSE(filterTakes(filter, name)) << name;
        EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
      },
      GTK_RESPONSE_CANCEL);
  // This call returns only after the dialog is answered, so the checks in `prepare` run inside it.
  EXPECT_EQ(page("return await corvane.call('SelectVideoFile', '选择视频');"), "");
}

TEST_F(ShellTest, FolderDialogAnswersTheChosenFolder) {
  std::string dir = tempDir("folder");
  // Capturing `dir` by reference is fine here, as the dialog is answered before page() returns
  // below.
  answerNextDialog(
      [&](GtkWidget* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择输入目录");
        // With nothing selected, accepting a folder chooser answers the folder it is showing.
        gtk_file_chooser_set_current_folder(chooser, dir.c_str());
      },
      GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(page("return await corvane.call('SelectDirectory', '选择输入目录');"), dir);
  fs::remove_all(dir);
}

// Dialogs open in a real folder (never "Recent", where 选择 is disabled): the one the
// field points at, the folder of the file it names, its nearest existing parent, or home.
TEST_F(ShellTest, DialogsOpenWhereTheFieldPoints) {
  std::string dir = tempDir("start");
  fs::create_directories(dir + "/sub");
  // An empty file is enough, since only its place matters.
  std::FILE* f = std::fopen((dir + "/sub/a.srt").c_str(), "w");
  std::fclose(f);
  struct Case {
    std::string call;
    std::string folder;
  };
  const std::string home = g_get_home_dir();
  // The paths go through toJsonText to become quoted script strings. Neither "gone" nor the file
  // in it exists, so the search climbs to `dir`. A relative path and a missing argument both lead
  // home. SelectSaveFile takes the proposed name before the start path.
  for (const Case& c : {Case{"corvane.call('SelectDirectory', '选择输入目录', " + toJsonText(json(dir + "/sub")) + ")", dir + "/sub"},
                        Case{"corvane.call('SelectSubtitleFile', 't', " + toJsonText(json(dir + "/sub/a.srt")) + ")", dir + "/sub"},
                        Case{"corvane.call('SelectVideoFile', 't', " + toJsonText(json(dir + "/gone/x.mp4")) + ")", dir},
                        Case{"corvane.call('SelectSaveFile', 't', 'b.srt', " + toJsonText(json(dir + "/sub/a.srt")) + ")", dir + "/sub"},
                        Case{"corvane.call('SelectDirectory', 't', 'relative/path')", home},
                        Case{"corvane.call('SelectDirectory', 't')", home}}) {
    // The chooser settles on its folder a moment after it is shown (and before it is
    // answered, ten ticks on): read it as soon as it has one.
    struct Seen {
      // Not null while the polling timer is still at work; the loop further down waits for it to
      // become null again.
      GtkWidget* dialog = nullptr;
      std::string folder;
      int polls = 0;
    } seen;
    answerNextDialog(
        [&](GtkWidget* dialog) {
          // Holds a reference of its own, so the timer's pointer stays valid even if the dialog is
          // destroyed first.
          seen.dialog = GTK_WIDGET(g_object_ref(dialog));
          g_timeout_add(20, [](gpointer data) -> gboolean {
            auto* s = static_cast<Seen*>(data);
            gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(s->dialog));
            if (folder != nullptr) s->folder = folder;
            g_free(folder);
            // Stops at the first folder reported, or at the 15th poll. That is 300 ms after the
            // dialog was seen, ahead of the click at about 450 ms.
            if (s->folder.empty() && ++s->polls < 15) return G_SOURCE_CONTINUE;
            g_object_unref(s->dialog);
            s->dialog = nullptr;
            return G_SOURCE_REMOVE;
          }, &seen);
        },
        GTK_RESPONSE_CANCEL);
    EXPECT_EQ(page("return await " + c.call + ";"), "") << c.call;
    // The timer holds the address of `seen`, which ends with this round of the loop, so the next
    // case must not begin before the timer is done.
    iterateUntil([&] { return seen.dialog == nullptr; });
    EXPECT_EQ(seen.folder, c.folder) << c.call;
  }
  EXPECT_EQ(gtkshell::dialogStartFolder(""), home);
  fs::remove_all(dir);
}

TEST_F(ShellTest, SaveDialogProposesTheNameAndConfirmsOverwrite) {
  std::string dir = tempDir("save");
  answerNextDialog(
      [&](GtkWidget* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        // The chooser returns a fresh copy of the name, which has to be freed here.
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        EXPECT_STREQ(name, "片名.srt");
        g_free(name);
        EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
        GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "字幕文件");
        EXPECT_TRUE(filterTakes(filter, "X.ASS"));
        // A new, empty folder holds no file of that name, so accepting does not bring up the
        // overwrite question.
        gtk_file_chooser_set_current_folder(chooser, dir.c_str());
      },
      GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(page("return await corvane.call('SelectSaveFile', '保存字幕', '片名.srt');"), dir + "/片名.srt");
  fs::remove_all(dir);
}

// The page's policy: scripts and styles only from the app's scheme, no inline script,
// nothing remote; the runtime, a user script, keeps working.
TEST_F(ShellTest, ThePagePolicyRefusesInlineScriptAndRemoteLoads) {
  // The violation listener comes first so that it misses nothing, and each element gets its load
  // handlers before it is added to the document. A load that neither succeeds nor fails within 3
  // seconds gives "timeout", which matches no expectation below.
  json outcome = page(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    window.__inlineRan = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(inline);
    const loaded = (el) => new Promise((resolve) => {
      el.onload = () => resolve('loaded');
      el.onerror = () => resolve('refused');
      setTimeout(() => resolve('timeout'), 3000);
    });
    const remote = document.createElement('script');
    remote.src = 'http://127.0.0.1:9/x.js';
    const remoteDone = loaded(remote);
    document.head.appendChild(remote);
    const img = document.createElement('img');
    img.src = 'http://127.0.0.1:9/x.png';
    const imgDone = loaded(img);
    document.body.appendChild(img);
    const style = document.createElement('link');
    style.rel = 'stylesheet';
    style.href = 'file:///etc/hostname';
    const styleDone = loaded(style);
    document.head.appendChild(style);
    let fetched = 'loaded';
    try { await fetch('http://127.0.0.1:9/'); } catch (e) { fetched = 'refused'; }
    const own = document.createElement('link');
    own.rel = 'stylesheet';
    own.href = 'assets/app.css?again';
    const ownDone = loaded(own);
    document.head.appendChild(own);
    const result = {inline: window.__inlineRan, script: await remoteDone, img: await imgDone,
                    style: await styleDone, fetch: fetched, own: await ownDone,
                    evalRefused: (() => { try { return eval('1') !== 1; } catch (e) { return true; } })()};
    await new Promise((r) => setTimeout(r, 100));
    result.violations = violations.length > 0;
    result.call = typeof corvane.call;
    return result;)");
  EXPECT_EQ(outcome["inline"], false);
  EXPECT_EQ(outcome["script"], "refused");
  EXPECT_EQ(outcome["img"], "refused");
  EXPECT_EQ(outcome["style"], "refused");
  EXPECT_EQ(outcome["fetch"], "refused");
  // The counterpart to the refusals: a stylesheet from the app's own scheme still loads, so the
  // page is not simply cut off from everything.
  EXPECT_EQ(outcome["own"], "loaded");
  EXPECT_EQ(outcome["evalRefused"], true);
  EXPECT_EQ(outcome["violations"], true);
  EXPECT_EQ(outcome["call"], "function");
  // A full round trip after the refusals shows that calls still work, beyond `call` merely being a
  // function.
  EXPECT_EQ(page("return await corvane.call('TestEcho', 'after', 1);"), (json{{"text", "after"}, {"n", 1}}));
}

TEST_F(ShellTest, NavigationAwayIsRefused) {
  page("location.href = 'https://example.invalid/';");
  page("location.href = 'file:///etc/hostname';");
  // Gives the two requests a chance to be decided before the address is read.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_STREQ(webkit_web_view_get_uri(run->view()), gtkshell::kStartUri);
  // The runtime is still there, so the page itself can still make calls.
  EXPECT_EQ(page("return typeof corvane.call;"), "function");
}

TEST_F(ShellTest, SnapshotOfThePageIsNotBlank) {
  cairo_surface_t* surface = nullptr;
  bool done = false;
  webkit_web_view_get_snapshot(
      run->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<std::pair<cairo_surface_t**, bool*>*>(data);
        *out->first = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
        *out->second = true;
      },
      new std::pair<cairo_surface_t**, bool*>(&surface, &done));
  iterateUntil([&] { return done; });
  ASSERT_NE(surface, nullptr);
  // Cairo wants pending drawing finished before the pixels are read directly.
  cairo_surface_flush(surface);
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  // A row may take more bytes than width times 4, so rows are found by the stride.
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Collects the distinct pixel values at every third column and row. A page that drew nothing
  // would give one or very few of them, and the test asks for more than 20.
  std::set<uint32_t> colours;
  for (int y = 0; y < height; y += 3)
    for (int x = 0; x < width; x += 3) colours.insert(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4));
  cairo_surface_destroy(surface);
  EXPECT_EQ(width, 800);
  EXPECT_GT(colours.size(), 20u) << "the page looks blank";
}

TEST(LocalStorage, SurvivesARestartWithTheSameDataFolder) {
  std::string dir = tempDir("storage");
  // The process id sets the value apart from those of other runs, and the Chinese text checks the
  // encoding.
  std::string value = "dark 深色 " + std::to_string(::getpid());
  // Each step is a process of its own, so the value can come back only from the data folder and
  // not from memory. With the program name these make the five arguments that main looks for.
  auto child = [&](const char* mode) {
    return platform::run(platform::Command{selfPath, {"--storage-child", mode, dir, value}, ""},
                         platform::Capture::Stdout);
  };
  platform::RunResult wrote = child("write");
  ASSERT_TRUE(wrote.succeeded()) << wrote.errorText() << wrote.output;
  platform::RunResult read = child("read");
  ASSERT_TRUE(read.succeeded()) << read.errorText() << read.output;
  // The line break is part of the search, so a longer stored text that merely begins with the
  // value does not pass.
  EXPECT_NE(read.output.find("stored=" + value + "\n"), std::string::npos) << read.output;
  fs::remove_all(dir);
}

// One run of the program's life for the storage test: open, write or read, close.
int storageChild(const std::string& mode, const std::string& dir, const std::string& value) {
  auto* run = new ShellRun(dir);
  if (mode == "write") {
    evalInPage(run->view(), "localStorage.setItem('corvane-test', " + toJsonText(json(value)) + ");");
  } else {
    json stored = evalInPage(run->view(), "return localStorage.getItem('corvane-test');");
    std::cout << "stored=" << (stored.is_string() ? stored.get<std::string>() : "(none)") << std::endl;
  }
  // Closed like the program: the window goes, the main loop ends, the process exits.
  run->shell().close();
  run->shell().run();
  std::cout.flush();
  // _Exit runs no destructors and flushes no streams, so the output has to be flushed before it or
  // the parent might not see it.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  selfPath = fs::read_symlink("/proc/self/exe").string();
  // Returns false without a display, where gtk_init would end the program by itself, so the hint
  // can be printed.
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "no display: run under xvfb-run\n";
    return 1;
  }
  // Comes after GTK is set up, since the child opens a window too, and before GoogleTest, so that
  // the child runs no tests.
  if (argc == 5 && std::string(argv[1]) == "--storage-child") return storageChild(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

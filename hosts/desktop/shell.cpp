/*
 * Shows the program's page in a WebKit view inside one GTK window and joins it to the App through
 * a dispatcher. Page messages arrive in scriptMessage and go through handleMessage to the
 * dispatcher; answers and events return through deliver as script run in the page. The free
 * functions are GTK and WebKit callbacks that get the Shell as their data pointer and forward to
 * it. open() builds everything, run() holds the main loop, and windowGone() ends it. Widgets
 * belong to the main thread, so dialogs asked for elsewhere are carried over by onMainThread.
 */
#include "hosts/desktop/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "hosts/assets/assets.h"
#include "app/records.h"
#include "corvane_version.h"
#include "hosts/desktop/droprule.h"
#include "platform/desktop.h"

namespace corvane::gtkshell {

namespace {

// Runs fn on the main thread and waits for it; directly when already there.
template <typename T>
T onMainThread(const std::function<T()>& fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  struct Task {
    std::function<T()> fn;
    std::promise<T> done;
  };
  auto* task = new Task{fn, {}};
  // The future is taken before the task is handed over, because the main thread may run and delete
  // the task before this thread gets any further.
  std::future<T> result = task->done.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Task*>(data);
        try {
          t->done.set_value(t->fn());
        } catch (...) {
          // An exception must not pass through GLib's C frames. It is stored here and thrown again
          // by result.get() in the thread that asked.
          t->done.set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<Task*>(data); });
  return result.get();
}

std::string dataDirFor(const ShellOptions& options) {
  if (!options.dataDir.empty()) return options.dataDir;
  gchar* dir = g_build_filename(g_get_user_data_dir(), "corvane", nullptr);
  std::string out(dir);
  g_free(dir);
  return out;
}

// A data folder chosen by the caller takes the cache with it: dataDir "/tmp/x" with no cacheDir
// gives "/tmp/x/cache", so such a run leaves the user's usual cache alone.
std::string cacheDirFor(const ShellOptions& options) {
  if (!options.cacheDir.empty()) return options.cacheDir;
  if (!options.dataDir.empty()) return options.dataDir + "/cache";
  gchar* dir = g_build_filename(g_get_user_cache_dir(), "corvane", nullptr);
  std::string out(dir);
  g_free(dir);
  return out;
}

// default-src 'none' refuses each kind of load that no later directive allows, so a new kind of
// resource in the page needs its own entry here.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src corvane:; style-src corvane:; img-src corvane: data:; font-src corvane:; "
    "connect-src corvane:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

bool isAppUri(const char* uri) { return uri != nullptr && g_str_has_prefix(uri, kStartUri); }

void serveScheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<assets::Asset> asset;
  if (isAppUri(uri)) asset = assets::lookup(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    // An address outside the app and a path without an asset end the same way, as a failed load.
    // The error is only lent to the request and is freed here.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri != nullptr ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = asset->bytes.size();
  // WebKit may read the stream after this function has returned and the asset is gone, so the
  // stream gets its own copy of the bytes and frees it with g_free.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(asset->bytes.data(), size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->mimeType.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // The page's scripts are modules, which WebKit fetches in CORS mode even from the
  // page's own custom scheme.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "corvane://app");
  // The page loads only from the app's own scheme: no inline script, nothing remote.
  // WebKit also refuses every subresource the policy does not allow, which
  // "resource-load-started" could not. The bridge runtime is a user script, which a
  // page's policy does not cover.
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  // The response takes over the headers, which is why they are not released below as the response
  // and the stream are.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// FALSE leaves the decision to WebKit, as for responses; TRUE says it was made here, by use or by
// ignore.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* shell = static_cast<Shell*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool sameApp = isAppUri(uri);
  bool blankFrame = uri != nullptr && (g_str_equal(uri, "about:blank") || g_str_equal(uri, "about:srcdoc"));
  // A new window is refused even for the app's own address. That address is not handed to the
  // browser either, because the test below asks for !sameApp.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (sameApp || blankFrame)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Anything else would replace the page: refuse it, and hand links the user
  // clicked to the browser.
  if (!sameApp && uri != nullptr &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    shell->openURL(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The page's runtime talks in strings; a value of another type is dropped without an answer.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string message(text != nullptr ? text : "");
  g_free(text);
  static_cast<Shell*>(data)->handleMessage(message);
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WebKit reports FINISHED after a failed load as well, so pageLoaded tells that loading ended,
  // not that it worked.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Shell*>(data)->pageLoaded();
}

void dragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint,
                      gpointer data) {
  gchar** uris = gtk_selection_data_get_uris(selection);
  // A drag without a URI list, such as selected text, stops here and leaves the Shell's drag state
  // as it was.
  if (uris == nullptr) return;
  std::vector<std::string> list;
  for (gchar** u = uris; *u != nullptr; ++u) list.emplace_back(*u);
  g_strfreev(uris);
  static_cast<Shell*>(data)->dragDataReceived(context, list);
}

gboolean dragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  static_cast<Shell*>(data)->dragDrop(context);
  return FALSE;  // the web view goes on with its own drop handling
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_F1) return FALSE;
  static_cast<Shell*>(data)->showAbout();
  // TRUE ends the handling of the key, so the page does not see F1.
  return TRUE;
}

// The web view's menu keeps its editing entries (copy, paste); the page is one
// document, so going back, forward or reloading it would only lose its state. The
// about entry comes last.
gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  // Entries are removed during the loop, which changes the menu's own list; walking a copy keeps
  // i->next valid.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  GSimpleAction* action = g_simple_action_new("about", nullptr);
  // The swapped form passes the Shell as the first argument, which is the only one the lambda
  // takes.
  g_signal_connect_swapped(action, "activate", G_CALLBACK(+[](gpointer shell) {
                             static_cast<Shell*>(shell)->showAbout();
                           }),
                           data);
  // The separator is added only when some entry is left above it; otherwise the menu would open
  // with a line.
  if (webkit_context_menu_get_n_items(menu) > 0)
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), kAboutTitle, nullptr));
  g_object_unref(action);
  return FALSE;
}

void windowDestroyed(GtkWidget*, gpointer data) { static_cast<Shell*>(data)->windowGone(); }

// TRUE stops GTK from destroying the window, so closeRequested's true means "not yet".
gboolean deleteRequested(GtkWidget*, GdkEvent*, gpointer data) {
  return static_cast<Shell*>(data)->closeRequested() ? TRUE : FALSE;
}

gboolean configured(GtkWidget* widget, GdkEvent*, gpointer data) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // A configure event does not carry the maximised flag, so it is read from the GDK window, which
  // does not exist until the widget is realised.
  bool maximized = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  static_cast<Shell*>(data)->sizeChanged(width, height, maximized);
  return FALSE;
}

gboolean stateChanged(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  // The flag comes from the event itself, which holds the state just entered.
  static_cast<Shell*>(data)->sizeChanged(width, height, (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

// The page's answer to "may the window close?". A page that cannot answer (not
// loaded, its script failed) does not keep the window open.
constexpr const char* kAskBeforeClose =
    "return typeof window.__corvaneBeforeClose === 'function' ? (await window.__corvaneBeforeClose()) === true : true;";

void closeQuestionAnswered(GObject* source, GAsyncResult* res, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
  // A cancelled question means the Shell's destructor has run, so data must not be touched on this
  // path.
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the shell is gone
  }
  // Only a boolean false keeps the window open. A hook that returns undefined counts as false
  // through the "=== true" in the script; one that throws yields an error and no value, so close
  // stays true.
  bool close = true;
  if (value != nullptr) {
    if (jsc_value_is_boolean(value)) close = jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  g_clear_error(&error);
  static_cast<Shell*>(data)->closeAnswered(close);
}

std::string windowStatePath(const std::string& dataDir) { return dataDir + "/window.ini"; }

}  // namespace

// Without a readable file the defaults of WindowState are returned, which is the normal case at a
// first start.
WindowState loadWindowState(const std::string& dataDir) {
  WindowState state;
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, windowStatePath(dataDir).c_str(), G_KEY_FILE_NONE, nullptr)) {
    // Each read gets its own error, since GLib wants the pointer to be null on entry. Width and
    // height are taken together or not at all: a height of 20000 also discards a good width.
    GError* e1 = nullptr;
    GError* e2 = nullptr;
    int width = g_key_file_get_integer(file, "window", "width", &e1);
    int height = g_key_file_get_integer(file, "window", "height", &e2);
    // A size that is off limits is a broken file, not a wish.
    if (e1 == nullptr && e2 == nullptr && width >= kMinWidth && height >= kMinHeight && width <= 16384 &&
        height <= 16384) {
      state.width = width;
      state.height = height;
    }
    g_clear_error(&e1);
    g_clear_error(&e2);
    // Read apart from the size, so a bad size does not lose it; a missing key reads as false.
    state.maximized = g_key_file_get_boolean(file, "window", "maximized", nullptr);
  }
  g_key_file_free(file);
  return state;
}

// The errors of both the folder and the file are passed over: a failed save costs the remembered
// size and does not hold up closing.
void saveWindowState(const std::string& dataDir, const WindowState& state) {
  GKeyFile* file = g_key_file_new();
  g_key_file_set_integer(file, "window", "width", state.width);
  g_key_file_set_integer(file, "window", "height", state.height);
  g_key_file_set_boolean(file, "window", "maximized", state.maximized);
  g_mkdir_with_parents(dataDir.c_str(), 0755);
  g_key_file_save_to_file(file, windowStatePath(dataDir).c_str(), nullptr);
  g_key_file_free(file);
}

Shell::Shell(App& app, const OperationTable& operations, ShellOptions options)
    : app_(app), operations_(operations), options_(std::move(options)), dispatcher_(app, operations, *this) {}

// closed_ comes first so that dialogs asked for from now on return empty. Cancelling the question
// makes closeQuestionAnswered return before it uses this object.
Shell::~Shell() {
  closed_ = true;
  if (closeQuestion_ != nullptr) {
    g_cancellable_cancel(closeQuestion_);
    g_object_unref(closeQuestion_);
  }
  dispatcher_.close();
  if (window_ != nullptr) {
    // The handlers go before the window is destroyed; otherwise "destroy" would call windowGone on
    // a Shell that is being torn down. The window state is therefore not saved on this path.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

// A maximised report changes only the flag. With 1200x800 stored, maximising to 1920x1080 keeps
// 1200x800, and windowGone saves that size together with maximized = true.
void Shell::sizeChanged(int width, int height, bool maximized) {
  windowState_.maximized = maximized;
  // The size to come back to is the one before maximising.
  if (!maximized && width >= kMinWidth && height >= kMinHeight) {
    windowState_.width = width;
    windowState_.height = height;
  }
}

// Returns true to hold the window open. The first request asks the page and returns at once, and
// further ones while the answer is pending ask nothing new. A yes comes back through
// closeAnswered, which closes again; that second request finds closeConfirmed_ set, returns false,
// and GTK destroys the window.
bool Shell::closeRequested() {
  if (closeConfirmed_ || view_ == nullptr) return false;
  if (askingClose_) return true;
  askingClose_ = true;
  // One cancellable serves all questions, as it is cancelled only in the destructor.
  if (closeQuestion_ == nullptr) closeQuestion_ = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(view_, kAskBeforeClose, -1, nullptr, nullptr, nullptr,
                                                 closeQuestion_, closeQuestionAnswered, this);
  return true;
}

void Shell::closeAnswered(bool close) {
  // Cleared for a no as well, so that the next attempt to close asks the page again.
  askingClose_ = false;
  if (!close || window_ == nullptr) return;
  // Must be set before gtk_window_close, whose delete-event comes back to closeRequested and would
  // otherwise put the question a second time.
  closeConfirmed_ = true;
  gtk_window_close(GTK_WINDOW(window_));
}

// GTK is destroying the widgets, so both pointers are dropped here; deliver, close and
// closeAnswered test them before use. The state is saved first, and only if open() has set
// dataDir_.
void Shell::windowGone() {
  if (!dataDir_.empty()) saveWindowState(dataDir_, windowState_);
  window_ = nullptr;
  view_ = nullptr;
  // gtk_main_quit is valid only while a main loop runs, which running_ records.
  if (running_) {
    running_ = false;
    gtk_main_quit();
  }
}

// Builds in the order of need: the context with its scheme, then the scripts, the view, the
// window, and the address last, when the handlers for messages, navigation and loading are in
// place.
void Shell::open() {
  std::string dataDir = dataDirFor(options_);
  std::string cacheDir = cacheDirFor(options_);
  g_mkdir_with_parents(dataDir.c_str(), 0755);
  dataDir_ = dataDir;
  windowState_ = loadWindowState(dataDir);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(),
                                                                   "base-cache-directory", cacheDir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web, kScheme, serveScheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // These marks let the page count as a secure origin and let its CORS requests use the scheme at
  // all.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string runtime = assets::webkitRuntime();
  // Injected at document start so that the runtime exists before the page's own scripts run, and
  // only in the top frame, so inner frames do not get it.
  WebKitUserScript* script = webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  g_signal_connect(content, "script-message-received::corvane", G_CALLBACK(scriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, "corvane");

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  // The view holds its own references to both, so the local ones are given up.
  g_object_unref(web);
  g_object_unref(content);

  // The same grey as in the window's CSS below, so the area looks alike before the page has
  // painted.
  GdkRGBA background{240 / 255.0, 240 / 255.0, 240 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
  // The namespace is needed: inside a member function the plain name would find
  // Shell::dragDataReceived instead of the callback.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(gtkshell::dragDataReceived), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(gtkshell::dragDrop), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(contextMenu), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Corvane");
  // Set even when the window is maximised next, since this is the size it returns to afterwards.
  gtk_window_set_default_size(window, windowState_.width, windowState_.height);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  if (windowState_.maximized) gtk_window_maximize(window);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgba(240, 240, 240, 1); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(windowDestroyed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(deleteRequested), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(configured), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(stateChanged), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(keyPressed), this);

  webkit_web_view_load_uri(view_, kStartUri);
  gtk_widget_show_all(window_);
}

void Shell::showAbout() {
  if (window_ == nullptr) return;
  // There is at most one about dialog; asking again brings the open one to the front.
  if (about_ != nullptr) {
    gtk_window_present(GTK_WINDOW(about_));
    return;
  }
  // A plain dialog rather than GtkAboutDialog, whose button follows the locale: every
  // text of the program is Chinese, whatever the locale.
  about_ = gtk_dialog_new_with_buttons(kAboutTitle, GTK_WINDOW(window_),
                                       static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                       "关闭(_C)", GTK_RESPONSE_CLOSE, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(about_), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  // Installed, the icon theme has the program's icon; a build tree has none.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "corvane")) {
    GtkWidget* logo = gtk_image_new_from_icon_name("corvane", GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(logo), 64);
    gtk_box_pack_start(GTK_BOX(box), logo, FALSE, FALSE, 0);
  }
  GtkWidget* name = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(name), "<span size=\"x-large\" weight=\"bold\">Corvane</span>");
  GtkWidget* version = gtk_label_new("版本 " CORVANE_VERSION);
  gtk_label_set_selectable(GTK_LABEL(version), TRUE);
  GtkWidget* text = gtk_label_new(kAboutText);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 40);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  for (GtkWidget* label : {name, version, text}) gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(about_))), box, TRUE, TRUE, 0);
  // Any response, by button or by Escape, destroys the dialog; the extra signal arguments are
  // ignored.
  g_signal_connect(about_, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // gtk_widget_destroyed sets about_ back to null, also when the dialog goes down with its parent.
  // Without it the next showAbout would present a dead widget.
  g_signal_connect(about_, "destroy", G_CALLBACK(gtk_widget_destroyed), &about_);
  gtk_widget_show_all(about_);
}

// Returns once windowGone has quit the loop. Calls may still be running on other threads then, so
// closed_ turns away their dialogs and the dispatcher is closed.
void Shell::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  closed_ = true;
  dispatcher_.close();
}

// Goes through the same delete-event as the user's close button, so the page is asked here too.
void Shell::close() {
  if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

void Shell::pageLoaded() {
  if (options_.onLoaded) options_.onLoaded(view_);
}

void Shell::handleMessage(const std::string& text) { dispatcher_.receive(text); }

void Shell::deliver(const std::vector<std::string>& messages) {
  if (view_ == nullptr || messages.empty()) return;
  // One evaluation per batch keeps the order; a page without the runtime (still
  // loading, or a foreign document) simply drops the messages.
  std::string script = "(function (host) {\nif (!host) return;\n";
  // Each message is pasted in as a JavaScript expression, so it must already be valid source such
  // as JSON. Each has its own try: if the second of three throws, the third is still received.
  for (const std::string& one : messages) script += "try { host.receive(" + one + "); } catch (e) { console.error(e); }\n";
  script += "})(window.__corvaneHost);";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Queues even when called on the main thread, so fn never runs inside the caller. Equal priority
// keeps the order of the calls, and the heap copy of fn is deleted once it has run.
void Shell::runOnUiThread(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::dropped(const std::vector<std::string>& paths) {
  // At most one event per drop: a file followed by two folders reports the first folder, and a
  // drop of files alone reports nothing.
  if (auto folder = firstFolder(paths)) app_.emit("folder-dropped", *folder);
}

// WebKit asks for the drag's data while the pointer moves over the page, and may not
// ask again at the drop; so the URI list is kept per drag and used once, at the drop.
void Shell::dragDataReceived(void* context, const std::vector<std::string>& uris) {
  // The context serves only to tell one drag from another; it is compared and never dereferenced.
  dragContext_ = context;
  dragUris_ = uris;
  haveDragUris_ = true;
  // The drop came before its data. It is finished now, and both marks are cleared so that the list
  // is not used a second time.
  if (dropWaiting_ == context) {
    dropWaiting_ = nullptr;
    haveDragUris_ = false;
    dropped(pathsFromUris(uris));
  }
}

void Shell::dragDrop(void* context) {
  if (haveDragUris_ && dragContext_ == context) {
    // Cleared before use, so a later drop cannot pick up this drag's list.
    haveDragUris_ = false;
    dropped(pathsFromUris(dragUris_));
    return;
  }
  // No data for this drag yet; dragDataReceived completes the drop when the list arrives with the
  // same context.
  dropWaiting_ = context;
}

// Climbs from near to the closest folder that exists: for "/media/disk/film/a.mkv" with only
// "/media" present it returns "/media". An empty or relative path gives the home folder, and so
// does a climb that reaches "/", where the loop stops.
std::string dialogStartFolder(const std::string& near) {
  if (!near.empty() && g_path_is_absolute(near.c_str())) {
    gchar* path = g_canonicalize_filename(near.c_str(), nullptr);
    std::string at(path);
    g_free(path);
    while (at.size() > 1) {
      if (g_file_test(at.c_str(), G_FILE_TEST_IS_DIR)) return at;
      gchar* parent = g_path_get_dirname(at.c_str());
      std::string up(parent);
      g_free(parent);
      if (up == at) break;
      at = up;
    }
  }
  return g_get_home_dir();
}

// Must run on the main thread. An empty result means that the user cancelled or that the choice
// has no local path.
std::string Shell::runDialog(int action, const std::string& title, const DialogFilter* filter,
                             const std::string& proposedName, const std::string& startIn) {
  auto chooserAction = static_cast<GtkFileChooserAction>(action);
  const char* accept = chooserAction == GTK_FILE_CHOOSER_ACTION_SAVE            ? "保存(_S)"
                       : chooserAction == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "选择(_S)"
                                                                                : "打开(_O)";
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), window_ != nullptr ? GTK_WINDOW(window_) : nullptr, chooserAction,
                                  "取消(_C)", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A real folder, never the "Recent" view, where a folder cannot be chosen.
  gtk_file_chooser_set_current_folder(chooser, dialogStartFolder(startIn).c_str());
  if (filter != nullptr) {
    GtkFileFilter* one = gtk_file_filter_new();
    gtk_file_filter_set_name(one, filter->name.c_str());
    for (const std::string& pattern : anyCasePatterns(filter->patterns))
      gtk_file_filter_add_pattern(one, pattern.c_str());
    // The chooser takes ownership of the filter, so it is not released here.
    gtk_file_chooser_add_filter(chooser, one);
    gtk_file_chooser_set_filter(chooser, one);
  }
  if (chooserAction == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // GTK accepts a proposed name only in a dialog that saves, hence the test on the action.
    gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
  }
  std::string chosen;
  // gtk_dialog_run turns a nested main loop, so page messages and queued tasks go on while the
  // dialog is open.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (path != nullptr) chosen = path;
    g_free(path);
  }
  // Only after the file name has been read, since the chooser goes with the dialog.
  gtk_widget_destroy(dialog);
  return chosen;
}

std::string Shell::dialogOnMain(int action, const std::string& title, const DialogFilter* filter,
                                const std::string& proposedName, const std::string& startIn) {
  // Once the loop has ended there is nobody to show a dialog, so a late call gets the same empty
  // string as a cancelled one.
  if (closed_) return {};
  // Capturing by reference holds because onMainThread does not return before the dialog is done.
  return onMainThread<std::string>([&] { return runDialog(action, title, filter, proposedName, startIn); });
}

std::string Shell::openFileDialog(const std::string& title, const DialogFilter& filter, const std::string& startIn) {
  return dialogOnMain(GTK_FILE_CHOOSER_ACTION_OPEN, title, &filter, "", startIn);
}

std::string Shell::openDirectoryDialog(const std::string& title, const std::string& startIn) {
  return dialogOnMain(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, nullptr, "", startIn);
}

std::string Shell::saveFileDialog(const std::string& title, const DialogFilter& filter,
                                  const std::string& proposedName, const std::string& startIn) {
  return dialogOnMain(GTK_FILE_CHOOSER_ACTION_SAVE, title, &filter, proposedName, startIn);
}

void Shell::openFolder(const std::string& path) { platform::openInFileManager(path); }

void Shell::openURL(const std::string& url) {
  // An address that isBrowserAddress does not accept is dropped silently; links clicked in the
  // page come through here too.
  if (assets::isBrowserAddress(url)) platform::openInBrowser(url);
}

void Shell::notify(const std::string& summary) { platform::showNotification(summary); }

int runDesktop(App& app, const OperationTable& operations, ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "Error: cannot open display %s\n", display != nullptr ? display : "(none)");
    return 0;
  }
  // GTK must be initialised before open() makes widgets, and open() must precede run(), because
  // only the end of that window quits the loop. The Shell keeps a reference to app, so app has to
  // outlive it.
  Shell shell(app, operations, std::move(options));
  shell.open();
  shell.run();
  return 0;
}

}  // namespace corvane::gtkshell

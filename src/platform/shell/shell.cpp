/*
 * Sets up GTK and WebKit, creates the main window and runs the main loop until an exit is asked
 * for. Builder collects the hooks, build moves them into an App::Impl and prepares the web
 * context, and App::run creates the window, calls the hooks and returns the exit status. Callbacks
 * get the Impl as a raw pointer; it lives on the heap, so moving an App leaves its address alone.
 * Window close, signals and restart meet in App::exit, which posts its work to the main loop,
 * where the first request wins.
 */
#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/shell_internal.hpp"

namespace kal::platform::shell {
namespace {

// The length is tested first, since a view need not end in a NUL and the comparison must not read
// past it: "tel" against "tel:" is false at once. The comparison ignores ASCII case whatever the
// locale.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && g_ascii_strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool is_ours(std::string_view uri) {
  const std::string origin = std::string(app_origin);
  return uri == origin || uri.starts_with(origin + "/");
}

// Addresses that the desktop's opener may receive.
bool is_openable(std::string_view uri) {
  // URI schemes have no case, so "HTTPS:" passes too. Other schemes, file: among them, give false
  // and are not handed to the desktop.
  return starts_with_ci(uri, "http:") || starts_with_ci(uri, "https:") || starts_with_ci(uri, "mailto:") ||
         starts_with_ci(uri, "tel:");
}

void open_externally(const std::string& uri) {
  // The log text stops before the first ? or #, which keeps queries and fragments out of the log.
  // Without either, find_first_of gives npos and the whole address is kept.
  log::info("opening {} with the desktop's handler", uri.substr(0, uri.find_first_of("?#")));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          log::warn("the desktop's handler could not open the address: {}", error ? error->message : "?");
          g_clear_error(&error);
        }
      },
      nullptr);
}

// "fr_FR.UTF-8" → "fr-FR"; nothing for "C" and "POSIX".
std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  // GLib lists the names by preference and ends the list with a null. For fr_FR.UTF-8 it gives
  // fr_FR.UTF-8, fr_FR, fr.UTF-8, fr and C, which become fr-FR and fr: cutting the suffix makes
  // names equal, so the duplicates are dropped below while the order stays.
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    std::string lang(*name);
    lang = lang.substr(0, lang.find_first_of(".@"));
    if (lang.empty() || lang == "C" || lang == "POSIX") continue;
    for (char& c : lang) {
      if (c == '_') c = '-';
    }
    if (std::find(out.begin(), out.end(), lang) == out.end()) out.push_back(lang);
  }
  return out;
}

// FALSE leaves the decision to WebKit, TRUE says that it was made here. Navigation inside our
// origin goes on; other navigation and requests for a new window are ignored, and an address of an
// openable scheme may go to the desktop instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav_decision);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_ours(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Outside a new-window request, only a clicked link may start an external program. A redirect or
  // a script that changes the location is refused and logged.
  const bool link =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (link && is_openable(uri)) {
    open_externally(uri);
  } else {
    log::debug("navigation refused: {}", uri.substr(0, uri.find_first_of("?#")));
  }
  return TRUE;
}

// Null means that no new view is made for the page.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// TRUE stops GTK's default, which would destroy the window at once; it stays until the loop has
// ended and the exit steps have run.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  request_close(*static_cast<App::Impl*>(data));
  return TRUE;
}

// Automation gets the existing main view, and gets it once. A request before the window exists, or
// a second one, is answered with null.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!impl->view || impl->automation_view_taken) return nullptr;
  impl->automation_view_taken = true;
  return impl->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const auto& id = impl->context.config.identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, id.product_name.c_str());
  const auto& v = impl->context.package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  log::info("automation session started");
}

void create_main_window(App::Impl& impl) {
  const WindowConfig* config = nullptr;
  for (const auto& w : impl.context.config.windows) {
    if (w.create) {
      config = &w;
      break;
    }
  }
  if (!config) return;

  // These properties can be set only at construction, so build must have made the context and the
  // content manager by now.
  impl.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context, "user-content-manager", impl.content_manager,
      "is-controlled-by-automation", impl.options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(impl.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  const char* devtools = std::getenv("KALVESTRA_DEVTOOLS");
  webkit_settings_set_enable_developer_extras(settings, devtools && std::strcmp(devtools, "1") == 0);

  const Rgba bg = config->background;
  // GDK wants channels from 0 to 1: 51 becomes 0.2.
  const GdkRGBA color{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, bg.alpha / 255.0};
  webkit_web_view_set_background_color(impl.view, &color);
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(impl.view, "create", G_CALLBACK(on_create), &impl);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl.window = window;
  gtk_widget_set_name(window, "kalvestra-main");
  gtk_window_set_title(GTK_WINDOW(window), config->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config->width, config->height);
  gtk_window_set_resizable(GTK_WINDOW(window), config->resizable);
  impl.resizable = config->resizable;
  gtk_window_set_deletable(GTK_WINDOW(window), config->closable);
  gtk_window_set_keep_above(GTK_WINDOW(window), config->always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config->skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), config->focusable);
  // Moved only when both coordinates are configured; one alone has no effect.
  if (config->x && config->y) gtk_window_move(GTK_WINDOW(window), *config->x, *config->y);
  if (config->center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (impl.icon) gtk_window_set_icon(GTK_WINDOW(window), impl.icon);
  if (!config->decorations) {
    // Client-side decorations with an empty, hidden title bar: no title bar,
    // but the shadow and the resize edges stay.
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The bar stays hidden because it is never shown. The view and the window are shown one by one
    // below; gtk_widget_show_all on the window would bring the bar up. GTK also wants the title
    // bar set before the window is realised.
    gtk_window_set_titlebar(GTK_WINDOW(window), bar);
  }
  GtkCssProvider* css = gtk_css_provider_new();
  // The selector matches the widget name set above. CSS takes alpha from 0 to 1, so 128 is written
  // as 0.502; the doubled braces are fmt's escape for single ones.
  const std::string rule = fmt::format("#kalvestra-main {{ background-color: rgba({},{},{},{:.3f}); }}",
                                       bg.red, bg.green, bg.blue, bg.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl.view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &impl);
  // Connected before the window is shown, so that its first events are not missed.
  plugins::install_window_signals(impl);
  if (config->drag_drop_enabled) plugins::install_drop_signals(impl);
  plugins::install_web_notifications(impl);
  gtk_widget_show(GTK_WIDGET(impl.view));
  if (config->maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config->fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  // Comes after the configured size, position and state, so whatever it sets takes effect over
  // them, and before the window is shown.
  apply_window_state(impl);
  if (config->visible) gtk_widget_show(window);

  // Loaded last, when the signals and settings above are in place.
  webkit_web_view_load_uri(impl.view, app_url(config->url).c_str());
}

// SIGTERM, SIGINT and SIGHUP end the loop as a close does, so the exit steps
// run. The handler only writes the signal number to a pipe that the loop
// watches, and resets itself: a second signal of the kind ends the process.
int signal_pipe[2] = {-1, -1};

void on_exit_signal(int signal) {
  // The signal may interrupt code that is about to read errno, and write can change it, so the
  // value is put back. write is among the few calls allowed in a signal handler; logging or GLib
  // calls are not.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// Read by the loop, which runs once App::run has set impl.app.
gboolean on_signal_pipe(gint fd, GIOCondition, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  unsigned char signal = 0;
  // Reads until the pipe is empty. This relies on O_NONBLOCK: on a blocking pipe the last read
  // would stop the main loop.
  while (::read(fd, &signal, 1) == 1) {
    log::info("signal {} received, the application ends", static_cast<int>(signal));
    // The shell convention for a death by signal: SIGTERM is 15, so the status is 143.
    if (impl->app) impl->app->exit(128 + signal);
  }
  return G_SOURCE_CONTINUE;
}

// Before any WebKit process is started.
void watch_exit_signals(App::Impl& impl) {
  // The pipe belongs to the process and is made once; a later call uses it again. O_CLOEXEC keeps
  // it from child programs, and O_NONBLOCK keeps the handler from waiting on a full pipe. On
  // failure no handler is installed, so the signals keep the action they had.
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    log::warn("no pipe for the exit signals: {}", std::strerror(errno));
    return;
  }
  impl.signal_watch = g_unix_fd_add(signal_pipe[0], G_IO_IN, on_signal_pipe, &impl);
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  // SA_RESTART lets system calls that can be resumed go on after the handler instead of failing
  // with EINTR.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The web process goes before the program does: one that is stuck in a page
// would otherwise outlive it (it only notices the closed connection between
// two tasks). WebKit kills it at once. The network process, which keeps the
// page's storage, ends by itself when the program's end closes its
// connection.
void end_web_process(App::Impl& impl) {
  if (!impl.view) return;
  // Disconnected first, so that this intended end is not reported to the on_web_process_end
  // handler. Clearing the id keeps a second call from disconnecting it again.
  if (impl.web_process_signal) g_signal_handler_disconnect(impl.view, impl.web_process_signal);
  impl.web_process_signal = 0;
  log::debug("ending the web process");
  webkit_web_view_terminate_web_process(impl.view);
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Each posted function runs once; removing the source then calls free_posted, which deletes it.
  // The deletion is tied to the source, so a function that never ran is freed too when its source
  // is destroyed.
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// May be called from any thread, as GLib locks its main context. The function runs later, in the
// loop, so whatever it captures must still be alive then. The default priority puts it ahead of
// ordinary idle work.
void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

// "", "/" and "index.html" all become the origin with a slash. Otherwise one leading slash is
// dropped before joining, so "/a.html" and "a.html" give the same address.
std::string app_url(std::string_view url) {
  std::string origin(app_origin);
  if (url.empty() || url == "index.html" || url == "/") return origin + "/";
  if (url.front() == '/') url.remove_prefix(1);
  return origin + "/" + std::string(url);
}

void request_close(App::Impl& impl) {
  // The handler hears of the close before the exit is posted. It returns nothing that is looked at
  // here, so it cannot hold the close back.
  tell_window_event(impl, WindowEvent::CloseRequested);
  if (impl.app) impl.app->exit(0);
}

void tell_window_event(App::Impl& impl, WindowEvent event) {
  // Until App::run has set impl.app there is no App to hand over, and the event is dropped.
  if (impl.on_window_event && impl.app) impl.on_window_event(*impl.app, event);
}

std::string_view web_process_end_name(WebProcessEnd reason) {
  switch (reason) {
    case WebProcessEnd::Crashed:
      return "crashed";
    case WebProcessEnd::ExceededMemoryLimit:
      return "exceeded memory limit";
    case WebProcessEnd::TerminatedByApi:
      return "terminated by API";
    case WebProcessEnd::Unknown:
      break;
  }
  return "unknown";
}

// Judges by the address that the view has now; no view or no address yet means false.
// handle_plugin_call takes its local flag from this.
bool App::Impl::page_is_ours() const {
  if (!view) return false;
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_ours(uri);
}

bool automation_requested() {
  const char* v = std::getenv("KALVESTRA_AUTOMATION");
  // Just "1" turns it on; "true" or "yes" does not.
  return v && std::strcmp(v, "1") == 0;
}

struct Builder::Parts {
  std::shared_ptr<void> state;
  InvokeHandler invoke;
  SetupHook setup;
  ShellOptions options;
  WindowEventHandler on_window_event;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here, where Parts is a complete type, as unique_ptr needs for deleting it. A
// moved-from Builder has no Parts, and its setters must not be called.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::manage(std::shared_ptr<void> state) {
  parts_->state = std::move(state);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
Builder& Builder::options(ShellOptions options) {
  parts_->options = std::move(options);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->on_window_event = std::move(handler);
  return *this;
}

// Callable on an rvalue only, because it moves the hooks out of the Builder. The failing checks
// come before the Impl is made, so a failed build leaves no signal handlers behind.
Result<App> Builder::build(Context context) && {
  // GTK must leave the numeric locale alone; dialogs still get translated.
  gtk_disable_setlocale();
  // LC_NUMERIC stays "C", so C functions such as strtod and printf keep the point as decimal sign.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (!context.assets) return fail("the shell context has no embedded files");

  auto impl = std::make_unique<App::Impl>();
  watch_exit_signals(*impl);
  impl->context = std::move(context);
  impl->options = std::move(parts_->options);
  impl->invoke = std::move(parts_->invoke);
  impl->setup = std::move(parts_->setup);
  impl->on_window_event = std::move(parts_->on_window_event);
  impl->state = std::move(parts_->state);
  impl->main_window = std::make_unique<Window>(*impl, "main");
  // The watch itself collects the exit status of each child, so none stays a zombie; hence the
  // empty callback.
  for (const int pid : impl->options.inherited_children)
    g_child_watch_add(pid, [](GPid, gint, gpointer) {}, nullptr);
  // Filled in before the web context takes its directories from data_dir, and before the asset
  // requests take their roots from both.
  if (impl->options.data_dir.empty()) impl->options.data_dir = paths::app_data_dir();
  if (impl->options.home_dir.empty()) impl->options.home_dir = paths::home_dir();

  const Icon& icon = impl->context.default_icon;
  // The buffer must hold exactly 4 bytes per pixel: 32 by 32 needs 4096. The pixbuf does not copy
  // them, so the icon in impl->context must stay unchanged while the pixbuf is in use.
  if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    impl->icon = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                          icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(impl->icon);
  }

  const std::string data = (impl->options.data_dir / "webview").string();
  const std::string cache = (impl->options.data_dir / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  const auto languages = preferred_languages();
  if (!languages.empty()) {
    // Holds pointers into languages, which must stay unchanged until the call below; the closing
    // null marks the end for WebKit.
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(impl->web_context, list.data());
  }
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
    log::info("automation allowed");
  }
  plugins::install_notification_permissions(*impl);
  register_schemes(*impl);
  impl->content_manager = webkit_user_content_manager_new();
  install_bridge(*impl);
  return App(std::move(impl));
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() {
  // Without this the main context could still call on_signal_pipe with a freed Impl. A moved-from
  // App has no Impl and nothing to remove.
  if (impl_ && impl_->signal_watch) g_source_remove(impl_->signal_watch);
}

int App::run(RunEventHandler on_event) {
  // Callbacks reach the App through this pointer, so it must not be moved from here on.
  impl_->app = this;
  impl_->on_event = std::move(on_event);
  // The window comes before setup, so the hook can already call watch_pointer and
  // on_web_process_terminated, which fail without it.
  create_main_window(*impl_);
  if (impl_->setup) impl_->setup(*this);
  if (impl_->on_event) impl_->on_event(*this, RunEvent::Ready);
  impl_->running = true;
  // An exit may already have been carried out if setup or Ready ran the main context. Later exits
  // return early, so nothing would end a loop entered now.
  if (!impl_->exiting.load()) gtk_main();
  impl_->running = false;
  end_web_process(*impl_);
  return impl_->exit_status;
}

void App::emit(std::string_view name, std::string_view payload_json) {
  // A detached App calls its sink directly, on the caller's thread. Otherwise both views are
  // copied into strings, since the posted function runs after the caller's buffers may be gone.
  if (impl_->sink) {
    impl_->sink(name, payload_json);
    return;
  }
  Impl* impl = impl_.get();
  post_to_main([impl, name = std::string(name), payload = std::string(payload_json)]() mutable {
    deliver_event(*impl, std::move(name), std::move(payload));
  });
}

void App::exit(int status) {
  Impl* impl = impl_.get();
  post_to_main([impl, status] {
    // The first request to run decides the status: an exit(0) that comes after a SIGTERM leaves
    // 143 in place. The exit steps therefore run once.
    if (impl->exiting.exchange(true)) return;
    impl->exit_status = status;
    // The plug-ins' exit steps come before the program's.
    write_window_state_at_exit(*impl);
    if (impl->on_event && impl->app) impl->on_event(*impl->app, RunEvent::ExitRequested);
    // With no loop running there is nothing to quit; App::run tests exiting before it enters one.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void App::restart() {
  // Set before the exit is posted, so the flag can be read as soon as run returns.
  impl_->restart.store(true);
  exit(0);
}

bool App::restart_requested() const {
  return impl_->restart.load();
}

const Context& App::context() const {
  return impl_->context;
}

const std::shared_ptr<void>& App::managed() const {
  return impl_->state;
}

App App::detached(std::shared_ptr<void> managed,
                  std::function<void(std::string_view, std::string_view)> sink) {
  auto impl = std::make_unique<Impl>();
  impl->state = std::move(managed);
  // An empty sink is replaced by one that does nothing, because emit takes a missing sink as the
  // sign to go through the main loop, which a detached App does not count on.
  impl->sink = sink ? std::move(sink) : [](std::string_view, std::string_view) {};
  return App(std::move(impl));
}

Window& App::main_window() {
  return *impl_->main_window;
}

namespace {

gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // An inferior crossing is a move between the window and a child inside it. The pointer has not
  // left, so it is not reported.
  if (event->detail == GDK_NOTIFY_INFERIOR || !impl->on_pointer || !impl->app) return FALSE;
  impl->on_pointer(*impl->app, event->type == GDK_ENTER_NOTIFY);
  return FALSE;
}

void on_web_process_terminated_signal(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!impl->on_web_process_end || !impl->app) return;
  WebProcessEnd end = WebProcessEnd::Unknown;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      end = WebProcessEnd::Crashed;
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      end = WebProcessEnd::ExceededMemoryLimit;
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      end = WebProcessEnd::TerminatedByApi;
      break;
    default:
      break;
  }
  impl->on_web_process_end(*impl->app, end);
}

}  // namespace

Result<void> App::watch_pointer(std::function<void(App&, bool)> handler) {
  if (!impl_->window) return fail("the window does not exist yet");
  // Read before the handler is stored. The signals are connected for the first handler only; a
  // later one just replaces it, as a second connection would report each crossing twice.
  const bool first = !impl_->on_pointer;
  impl_->on_pointer = std::move(handler);
  if (!first) return {};
  gtk_widget_add_events(impl_->window, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(impl_->window, "enter-notify-event", G_CALLBACK(on_crossing), impl_.get());
  g_signal_connect(impl_->window, "leave-notify-event", G_CALLBACK(on_crossing), impl_.get());
  return {};
}

Result<void> App::on_web_process_terminated(std::function<void(App&, WebProcessEnd)> handler) {
  if (!impl_->view) return fail("the window does not exist yet");
  impl_->on_web_process_end = std::move(handler);
  // The stored id prevents a second connection when the handler is replaced, and end_web_process
  // uses it to disconnect.
  if (!impl_->web_process_signal) {
    impl_->web_process_signal = g_signal_connect(impl_->view, "web-process-terminated",
                                                 G_CALLBACK(on_web_process_terminated_signal), impl_.get());
  }
  return {};
}

Result<void> App::save_window_state() {
  Impl* impl = impl_.get();
  // Without a writer or a file name there is nothing to save, and that counts as success.
  if (!impl->options.write_state_file || impl->options.window_state_file.empty()) return {};
  // Shared with the function given to ask, so the string exists whenever that function runs. The
  // file is written afterwards by the caller of save_window_state, outside that function.
  auto text = std::make_shared<std::string>();
  auto asked = impl->main_window->ask([impl, text](GtkWindow*) {
    *text = window_state_json(*impl);
    return true;
  });
  if (!asked) return fail(std::move(asked.error()));
  return impl->options.write_state_file(impl->options.window_state_file, *text);
}

}  // namespace kal::platform::shell

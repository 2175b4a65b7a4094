#pragma once
// The window shell: one GTK window with a WebKitGTK view that serves the
// embedded UI, carries named commands from the page to a handler and pushes
// events back. GTK and WebKit stay behind the pimpl.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/context.hpp"

namespace kal::platform::shell {

class App;
class Window;

// JSON text of a command's argument object, as the page sent it.
using Body = std::string;
// Answers one command: the JSON text of the result, or the error text the page
// receives. Call it once, from any thread; dropping it unanswered rejects the
// call with "no answer".
using Reply = std::function<void(Result<std::string>)>;
// Called on the GTK main thread for every command of our page. It must not
// block: long work goes to the runtime and answers through `reply` later.
// `count_only`: the page wants only the number of an array answer's elements,
// so the handler may answer that number alone.
using InvokeHandler = std::function<void(std::string name, Body body, Reply reply, bool count_only)>;
// Runs on the main thread once the loop has started and the main window exists.
using SetupHook = std::function<void(App&)>;

enum class RunEvent {
  Ready,          // the loop has started, the main window exists
  ExitRequested,  // App::exit was called; the loop ends after this event
};
using RunEventHandler = std::function<void(App&, RunEvent)>;

// What a window tells the program about itself (main thread).
enum class WindowEvent {
  Moved,           // its outer position changed
  Resized,         // its inner size changed
  CloseRequested,  // the desktop's close button or the page's close call; the exit follows
};
using WindowEventHandler = std::function<void(App&, WindowEvent)>;

// Why the web process of the main view ended.
enum class WebProcessEnd { Crashed, ExceededMemoryLimit, TerminatedByApi, Unknown };
// "crashed", "exceeded memory limit", "terminated by API", "unknown".
std::string_view web_process_end_name(WebProcessEnd reason);

// Writes the window-state file: the whole `bytes` in place of `file`.
using StateFileWriter =
    std::function<Result<void>(const std::filesystem::path& file, std::string_view bytes)>;

// The tray icon: a status-notifier item (libayatana-appindicator3, loaded at
// run time) with a menu.
struct TrayEntry {
  std::string id;  // handed to on_menu; empty for a separator
  std::string text;
};
struct TrayOptions {
  std::string title;  // "Kalvestra"
  std::vector<TrayEntry> menu;
  std::filesystem::path icon_dir;  // where the icon's PNG is written (made 0700)
  std::string library = "libayatana-appindicator3.so.1";
  std::function<void(App&, std::string_view id)> on_menu;  // main thread
};

// The updater plug-in's work, given by the program; both calls block and
// run off the main thread.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> body, date;  // release notes, publication date
};
struct UpdateStep {
  enum class Kind { started, progress, finished } kind = Kind::started;
  std::optional<std::uint64_t> length;  // started: announced size; progress: the chunk's
};
struct UpdaterHooks {
  // null: no update. Fails with the text the page shows.
  std::function<Result<std::optional<UpdateOffer>>(std::chrono::milliseconds timeout)> check;
  // Installs what the last check found, telling each step in order.
  std::function<Result<void>(const std::function<void(const UpdateStep&)>& step)> download_and_install;
};

struct ShellOptions {
  // Allows WebDriver automation of the main view. Off unless KALVESTRA_AUTOMATION=1.
  bool automation = false;
  // Where the webview keeps local storage and its caches. Default: the
  // application data directory.
  std::filesystem::path data_dir;
  std::filesystem::path home_dir;  // root of the "$HOME/**" asset scope
  // Children left in this process by the start that a restart replaced;
  // reaped by the loop when they end.
  std::vector<int> inherited_children;
  // The window-state plug-in: inner size, outer position, maximised and
  // fullscreen of every window, applied when a window is created and written
  // through `write_state_file` (at exit before the run-event handler, and on
  // App::save_window_state). No file: no state kept.
  std::filesystem::path window_state_file;
  StateFileWriter write_state_file;
  // "plugin:updater|…"; without them a check fails "updater_not_configured".
  UpdaterHooks updater;
};

// True when KALVESTRA_AUTOMATION is "1" in the environment.
bool automation_requested();

// Assembly of the shell before GTK starts. Every setter is optional.
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Keeps a value alive for the life of the shell (the application state).
  Builder& manage(std::shared_ptr<void> state);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& options(ShellOptions options);
  // Told of moves, resizes and close requests of every window.
  Builder& on_window_event(WindowEventHandler handler);

  // Starts GTK on the calling thread, which becomes the main thread, and
  // prepares the web context. Fails when no display can be opened.
  Result<App> build(Context context) &&;

 private:
  friend class App;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Creates the main window, runs the setup hook, then the loop until exit.
  // SIGTERM, SIGINT and SIGHUP end the loop as exit(128 + the signal) does;
  // a second one of the kind ends the process at once. The web process is
  // ended before run() returns. Main thread only; returns the exit status.
  int run(RunEventHandler on_event = {});

  // Pushes an event to the page: any thread, never blocks. `payload_json` must
  // be JSON text. Dropped when no page of ours is loaded.
  void emit(std::string_view name, std::string_view payload_json);

  // Ends the loop with this status. Any thread.
  void exit(int status);

  // Ends the loop as exit(0) does and asks for the program to be started
  // again: the caller of run() then executes it anew once its exit steps are
  // done (see restart_requested). Any thread.
  void restart();
  bool restart_requested() const;

  const Context& context() const;

  // The value kept by Builder::manage (null when none).
  const std::shared_ptr<void>& managed() const;

  // An application without GTK, window or loop, for code that only needs
  // its managed value and its events: emit() hands each event to `sink` on
  // the calling thread. run() and main_window() must not be called.
  static App detached(std::shared_ptr<void> managed,
                      std::function<void(std::string_view name, std::string_view payload_json)> sink);

  // The main window ("main"), any thread; see window.hpp. Its GTK window
  // exists once run() has created it.
  Window& main_window();

  // The window-state plug-in writes the state of every window now. Any
  // thread: the state is read on the main thread, the file written on the
  // caller's. Fails with the writer's error, or when there is no window.
  Result<void> save_window_state();

  // Main thread, once the main window exists (the setup hook). Each fails
  // only when there is no main window.
  // The pointer entered (true) or left (false) the main window; crossings
  // into or out of its child windows are not told.
  Result<void> watch_pointer(std::function<void(App&, bool entered)> handler);
  // The main view's web process ended. The connection is undone before the
  // program ends the web process itself, so an exit tells nothing.
  Result<void> on_web_process_terminated(std::function<void(App&, WebProcessEnd)> handler);
  // Builds the tray icon and keeps it for the life of the application.
  // Fails when the library cannot be loaded or the icon not written; the
  // program then runs without a tray.
  Result<void> create_tray(TrayOptions options);

  struct Impl;

 private:
  friend class Builder;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kal::platform::shell

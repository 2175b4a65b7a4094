#pragma once
// The window shell: one GTK window with a WebKitGTK view that serves the
// embedded UI, carries named commands from the page to a handler and pushes
// events back. GTK and WebKit stay behind the pimpl.
#include <filesystem>
#include <functional>
#include <memory>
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
using InvokeHandler = std::function<void(std::string name, Body body, Reply reply)>;
// Runs on the main thread once the loop has started and the main window exists.
using SetupHook = std::function<void(App&)>;

enum class RunEvent {
  Ready,          // the loop has started, the main window exists
  ExitRequested,  // App::exit was called; the loop ends after this event
};
using RunEventHandler = std::function<void(App&, RunEvent)>;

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

  struct Impl;

 private:
  friend class Builder;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kal::platform::shell

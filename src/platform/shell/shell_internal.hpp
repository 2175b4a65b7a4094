#pragma once
// Private to the shell's .cpp files: the state behind App, with GTK types.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/answers.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window.hpp"

namespace kal::platform::shell {

struct App::Impl {
  Context context;
  ShellOptions options;
  InvokeHandler invoke;
  SetupHook setup;
  RunEventHandler on_event;
  WindowEventHandler on_window_event;
  std::function<void(App&, bool)> on_pointer;
  std::function<void(App&, WebProcessEnd)> on_web_process_end;
  gulong web_process_signal = 0;  // "web-process-terminated" on the view
  std::shared_ptr<void> state;
  // Large command answers until the page fetches them (answers.hpp).
  std::shared_ptr<AnswerStore> answers = std::make_shared<AnswerStore>();
  // A detached application's event sink.
  std::function<void(std::string_view, std::string_view)> sink;

  App* app = nullptr;  // set by run()
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  std::unique_ptr<Window> main_window;  // handle on `window`
  GdkPixbuf* icon = nullptr;
  bool automation_view_taken = false;
  bool running = false;
  int exit_status = 0;
  std::atomic<bool> exiting{false};
  std::atomic<bool> restart{false};  // exec the program again once the loop has ended
  guint signal_watch = 0;             // the loop's watch on the exit signals

  // The last button press on the view, which a move drag starts from.
  struct Press {
    bool held = false;
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = 0;
  } press;
  // Last size and position told to the page (physical pixels).
  int told_width = -1, told_height = -1, told_x = INT_MIN, told_y = INT_MIN;
  // The last size and position while neither maximised nor fullscreen
  // (physical pixels), which the window state keeps; -1: not known yet.
  int normal_width = -1, normal_height = -1, normal_x = 0, normal_y = 0;
  int prev_x = 0, prev_y = 0;     // the normal position before the last move
  bool geometry_pending = false;  // an idle read of the geometry is queued
  // Size limits set by the page, logical pixels: a minimum (0: none), or a
  // fixed size while the user may not resize the window.
  bool resizable = true;
  int fixed_width = 0, fixed_height = 0;
  int min_width = 0, min_height = 0;

  // A drag of files from outside over the view.
  struct Drop {
    GdkDragContext* context = nullptr;  // the drag being followed
    bool entered = false;               // drag-enter told to the page
    bool dropping = false;              // drag-drop seen, waiting for the data
    bool data_requested = false;
    int x = 0, y = 0;                   // last position, physical
    guint time = 0;
  } drop;

  // True when the view shows a page of the application scheme.
  bool page_is_ours() const;
};

// Runs `fn` on the GTK main thread at the next turn of the loop. Any thread.
void post_to_main(std::function<void()> fn);

// The page URL for an application URL such as "index.html".
std::string app_url(std::string_view url);

// schemes.cpp: the application and asset schemes on the web context.
void register_schemes(App::Impl& impl);

// bridge.cpp: the page's command channel, the bridge script, the test hook.
void install_bridge(App::Impl& impl);
void deliver_event(App::Impl& impl, std::string name, std::string payload_json);

// plugins.cpp: a "plugin:<plugin>|<command>" call of the page: the grant
// check, then its handler. Main thread.
void handle_plugin_call(App::Impl& impl, std::string key, std::string body, Reply reply);

namespace plugins {
// window: the resize and move notifications and the button presses that a
// move drag starts from. drop: files dropped on the view. notification:
// WebKit's notification permission and "show-notification". Main thread,
// once the view and the window exist.
void install_window_signals(App::Impl& impl);
void install_drop_signals(App::Impl& impl);
void install_web_notifications(App::Impl& impl);
// On the web context, before any page: our origin may notify from the start.
void install_notification_permissions(App::Impl& impl);
}  // namespace plugins

// plugin_window.cpp: the window's inner size and outer position in physical
// pixels. Main thread.
struct PhysicalGeometry {
  int width = 0, height = 0, x = 0, y = 0;
};
PhysicalGeometry physical_geometry(GtkWindow* w);

// plugin_window_state.cpp: the saved state applied to the new main window
// before it is shown, and the state of every window as the file's JSON text.
// Main thread.
void apply_window_state(App::Impl& impl);
std::string window_state_json(App::Impl& impl);
// The state file written at exit, before the run-event handler.
void write_window_state_at_exit(App::Impl& impl);

// Tells the window-event handler; main thread.
void tell_window_event(App::Impl& impl, WindowEvent event);

// shell.cpp: what closing the main window does (the desktop's close button or
// the page's close call): the application exits with status 0.
void request_close(App::Impl& impl);

}  // namespace kal::platform::shell

#pragma once
// Private to the shell's .cpp files: the state behind App, with GTK types.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"
#include "platform/shell/window.hpp"

namespace kal::platform::shell {

struct App::Impl {
  Context context;
  ShellOptions options;
  InvokeHandler invoke;
  SetupHook setup;
  RunEventHandler on_event;
  std::shared_ptr<void> state;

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

}  // namespace kal::platform::shell

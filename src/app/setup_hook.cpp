/*
 * Wires the running shell to the system once the main window exists, and holds the handlers behind
 * the tray menu and the web process. A crash of the web process on the GPU leaves its trace in the
 * GPU marker and in the settings before the program restarts, and the render choice of the next
 * start reads both.
 */
#include "app/setup_hook.hpp"

#include <glib.h>

#include <cstdlib>
#include <memory>

#include "app/startup_tasks.hpp"
#include "core/audio_lyrics/unreachable_memo.hpp"
#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "core/sandbox/sandbox.hpp"
#include "core/system_sleep/linux.hpp"
#include "core/system_sleep/system_sleep.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/window.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/app_state.hpp"

namespace kal::app {
namespace {

namespace shell = platform::shell;

std::shared_ptr<state::AppState> managed_state(shell::App& app) {
  // The shell keeps the state without its type, and this cast checks nothing: the object handed to
  // the shell must be an AppState. A null pointer stays null, which is why callers test the
  // result.
  return std::static_pointer_cast<state::AppState>(app.managed());
}

void create_tray(shell::App& app) {
  shell::TrayOptions tray;
  tray.title = "Kalvestra";
  // The ids "show" and "quit" are the strings on_tray_menu compares with; a renamed id would leave
  // its entry doing nothing.
  tray.menu = {{"show", "Afficher Kalvestra"}, {"", ""}, {"quit", "Quitter"}};
  tray.icon_dir = tray_icon_dir();
  // Tests point it at another file.
  if (const char* library = std::getenv("KALVESTRA_TRAY_LIBRARY"); library && *library)
    tray.library = library;
  tray.on_menu = on_tray_menu;
  // Without a tray the program still runs; the page then minimises instead of hiding.
  if (auto made = app.create_tray(std::move(tray)); !made) {
    log::warn("Pas d'icône de zone de notification : {}", made.error());
  }
}

}  // namespace

std::filesystem::path tray_icon_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // With XDG_RUNTIME_DIR at /run/user/1000 and the id org.example.App, the folder is
  // /run/user/1000/app/org.example.App/tray-icon. If either is absent, the GLib path below is
  // used.
  if (auto id = core::sandbox::flatpak_id(); id && runtime) {
    return std::filesystem::path(runtime) / "app" / *id / "tray-icon";
  }
  return std::filesystem::path(g_get_user_runtime_dir()) / "kalvestra" / "tray-icon";
}

void on_tray_menu(shell::App& app, std::string_view id) {
  if (id == "show") {
    shell::Window& window = app.main_window();
    (void)window.show();
    (void)window.unminimize();
    (void)window.set_focus();
  } else if (id == "quit") {
    app.exit(0);
  }
}

void on_web_process_end(shell::App& app, shell::WebProcessEnd reason) {
  if (reason != shell::WebProcessEnd::Crashed) {
    log::error("🖥  WebKit web process terminated ({}) — not a crash, ignoring",
               shell::web_process_end_name(reason));
    return;
  }
  // This test prevents an endless loop: a crash in software mode would otherwise restart into the
  // same mode and could crash again.
  if (!core::gpu_sentinel::BOOTED_GPU.load()) {
    log::error("🖥  WebKit web process crashed while already in software mode — not restarting");
    return;
  }
  log::error(
      "🖥  WebKit web process crashed (GPU mode) → recording GPU failure, restarting in software mode");
  core::gpu_sentinel::WEB_PROCESS_CRASHED.store(true);
  // The marker goes up before the settings are written, so it does not depend on that write
  // succeeding.
  core::gpu_sentinel::arm();
  // The write may block, so it runs on a worker. The restart follows it in the same task, so that
  // it cannot overtake the saved failure, and it happens even when there is no state to write
  // through.
  platform::runtime::spawn_blocking([&app] {
    if (auto state = managed_state(app)) {
      (void)repository::settings::SettingsRepository::set(state->pool, "gpu_boot_failed", "1");
    }
    app.restart();
  });
}

void setup_hook(shell::App& app) {
  // Sleep inhibition: "veille" always, "veille-logind" outside a sandbox.
  core::system_sleep::start();
  core::system_sleep::linux::watch_sleep(
      [&app](std::string_view name, std::string payload) { app.emit(name, payload); });

  create_tray(app);
  // Lyrics lookups that found no connection are asked again once it is back.
  core::audio_lyrics::unreachable_memo::watch_network();

  (void)app.watch_pointer(
      [](shell::App& a, bool entered) { a.emit("window-pointer", entered ? "true" : "false"); });
  (void)app.on_web_process_terminated(on_web_process_end);

  // The tasks come last, when the tray and the handlers are in place, and are skipped if the shell
  // holds no state.
  if (auto state = managed_state(app)) start_startup_tasks(app, *state);
}

}  // namespace kal::app

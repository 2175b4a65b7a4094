#include "app/startup.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/audio_startup.hpp"
#include "app/moved_paths_relay.hpp"
#include "app/render_pipeline.hpp"
#include "app/setup_hook.hpp"
#include "app/shell_builder.hpp"
#include "app/single_instance.hpp"
#include "app/startup_tasks.hpp"
#include "app/temporaries_sweep.hpp"
#include "commands/app/platform_command.hpp"
#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "commands/network/dlna_command.hpp"
#include "commands/network/network_player_command.hpp"
#include "commands/online/podcast_command.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "commands/playlist/playlist_command.hpp"
#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_output/holding/pipewire_profile.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/dlna_server/ssdp/tasks.hpp"
#include "core/launch_args/launch_args.hpp"
#include "core/sender/engine.hpp"
#include "core/sandbox/sandbox.hpp"
#include "core/window_geometry/window_geometry.hpp"
#include "helper/fatal.hpp"
#include "platform/dbus/single_instance.hpp"
#include "platform/log/library_routes.hpp"
#include "platform/log/log.hpp"
#include "platform/log/logger.hpp"
#include "platform/paths/paths.hpp"
#include "platform/process/exit.hpp"
#include "platform/process/restart.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/window.hpp"
#include "service/library/library_roots.hpp"
#include "service/library/move_service.hpp"
#include "service/external_server/album_regroup.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/remote_client.hpp"
#include "service/external_server/server_port.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/playlist/smart_engine_port.hpp"
#include "service/scrobble/scrobble_service.hpp"
#include "state/app_state.hpp"
#include "state/database_url.hpp"

namespace kal::app {

void run(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Before anything is started: children now are those of the start that a
  // restart replaced.
  auto inherited_children = platform::process::own_children();

  // A second start must not touch the running instance's files (log rotation,
  // database backup, GPU sentinel, sound-server restore): claim the name first.
  // A second start hands its words to the first and ends with status 0.
  const auto claim = platform::dbus::claim_single_instance(platform::dbus::single_instance_name());
  if (claim == platform::dbus::Claim::Second) {
    hand_over_and_exit(args);
  }

  // Logging, with the panic report.
  log::init_logger();
  log::route_library_logs();

  // Launch words of the command line, held for the user interface.
  core::launch_args::remember_startup(args);

  // Database location, then the application state.
  const std::string database_url = state::get_database_url(platform::paths::app_id, "kalvestra.db");
  log::info("SQLite DB = {}", database_url);
  auto opened = state::AppState::open(database_url);
  if (!opened) helper::fatal(helper::startup_failure_title, helper::explain_migration(opened.error()));
  auto app_state = std::make_shared<state::AppState>(std::move(*opened));
  // The library folders that page-supplied paths may be read from.
  if (auto roots = service::library::refresh_library_roots(*app_state->pool); !roots) {
    log::warn("Dossiers de bibliothèque illisibles : {}", roots.error().text());
  }

  // Likes, ratings and plays of media-server tracks reach their server.
  commands::playback::set_feedback_sender(commands::playlist::send_feedback);
  // Feedback and playlists reach a media server through its stored account.
  service::external_server::ServerPort server_port;
  server_port.server = service::external_server::account_client;
  server_port.deliver = service::external_server::feedback_service::deliver;
  service::external_server::install_server_port(std::move(server_port));
  // The rescan of a mirrored library is its sync.
  service::external_server::sync_service::install();
  // The playlists run smart playlists through the rules engine.
  service::playlist::install_smart_port(service::playlist::engine_smart_port());

  // Render mode of the webview and its environment; then the machine report
  // the page reads at start, computed once in the background.
  configure_render_pipeline(app_state->pool);
  commands::app::start_light_effects_probe();

  // Sound-server cookie and the profile left switched by a crash.
  core::sandbox::ensure_pulse_cookie();
  core::audio_output::pipewire_profile::restore_pending();
  // Temporary files of writers a killed run left in the program's folders.
  platform::runtime::spawn_blocking([] { remove_left_over_temporaries(); });
  // Tag writes a killed run left half done are rolled back.
  platform::runtime::spawn_blocking(
      [] { core::audio_metadata::injector::atomic_write::finish_interrupted_writes(); });
  // File moves a killed rename or undo left half done are settled from the disk.
  platform::runtime::spawn_blocking(
      [pool = app_state->pool] { service::library::move_service::recover(pool); });

  // The scrobbling services' addresses, before any command can reach them.
  service::scrobble_service::load_hosts(*app_state->pool);
  // Audio player with the per-user volume and device, then the saved audio settings.
  install_audio_player(*app_state->pool);

  // The DLNA server announces itself over SSDP; start-up task 1 starts it
  // when it was left on.
  core::dlna_server::ssdp::install_ssdp_tasks();
  {
    StartupHooks hooks = *startup_hooks();
    hooks.dlna_auto_start = commands::network::auto_start_if_enabled;
    hooks.network_player_restore = [](state::AppState state) { commands::network::init(state); };
    use_amp_remote(hooks);
    core::sender::install();
    hooks.airplay_app = [](platform::shell::App& app) {
      core::sender::APP().set([&app](std::string_view name, std::string payload) { app.emit(name, payload); });
    };
    hooks.podcast_start = [](platform::shell::App& app, state::AppState state) {
      commands::online::podcast_command::init(app, state);
    };
    hooks.album_regroup = service::external_server::album_regroup::regroup_once;
    hooks.scrobble_flush = [](state::AppState state) { service::scrobble_service::flush_all(state.pool); };
    install_startup_hooks(std::move(hooks));
  }

  // Start-up tests stop here, before any window.
  if (const char* stop = std::getenv("KALVESTRA_EXIT_AFTER_STARTUP"); stop && std::string_view(stop) == "1") {
    platform::process::exit_process(0);
  }

  // Window shell: assembly, context, event loop.
  // Commands reach their handlers through the dispatcher; the application
  // handle joins the context once the shell has built it.
  auto dispatch_context = std::make_shared<commands::handler::CommandContext>();
  dispatch_context->state = app_state.get();
  ShellParts parts;
  parts.state = app_state;
  parts.inherited_children = std::move(inherited_children);
  parts.invoke = [dispatch_context](std::string name, std::string body, platform::shell::Reply reply,
                                     bool count_only) {
    commands::handler::handle(commands::handler::program_table(), *dispatch_context,
                              {std::move(name), std::move(body), std::move(reply), count_only});
  };
  parts.on_built = [dispatch_context](platform::shell::App& app) {
    dispatch_context->app = &app;
    dispatch_context->window = &app.main_window();
    // Files the program moves reach the page's queue and player.
    relay_moved_paths(app);
    // The shared output tells the page when its device was lost.
    core::audio_output::shared_engine::set_app(
        [&app](std::string_view name, std::string payload) { app.emit(name, payload); });
    // Forwarded starts are dispatched on the main context, which the loop runs.
    serve_launch_forwarding(app);
  };
  // Sleep inhibition, tray, window handlers and the start-up tasks, once the main window exists.
  parts.setup = setup_hook;
  // The window state: kept by the shell's plug-in, saved when window_geometry says.
  if (auto state_file = core::window_geometry::state_file_path()) {
    parts.window_state_file = *state_file;
    parts.write_state_file = core::window_geometry::write_state_file;
  }
  core::window_geometry::set_saver([](platform::shell::App& app) { return app.save_window_state(); });
  parts.on_window_event = core::window_geometry::on_window_event;
  // Every exit (restarts included) puts the normal window back over a compact
  // one, then gives back the sound cards still held and withdraws the DLNA
  // server from the network.
  parts.on_run_event = [app_state](platform::shell::App& app, platform::shell::RunEvent event) {
    if (event != platform::shell::RunEvent::ExitRequested) return;
    core::window_geometry::on_exit(app);
    core::audio_output::pipewire_profile::restore_all();
    commands::network::stop_at_exit(*app_state);
  };
  run_shell(std::move(parts));
}

}  // namespace kal::app

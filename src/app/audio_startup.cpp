/*
 * Builds the audio player, then joins the playback code to the program's other modules by filling
 * two tables of callbacks. One table, the services, goes to the play thread and covers outputs,
 * DSD playback, remote copies and running downloads. The other, the hooks, goes to the playback
 * commands and covers the renderer session and the preparation of media-server tracks. The player
 * is in its global slot before the play thread is made, and the saved audio settings are applied
 * last, once player, thread and hooks are in place.
 */
#include "app/audio_startup.hpp"

#include <algorithm>
#include <memory>

#include "commands/audio/audio_settings.hpp"
#include "commands/playback/playback.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_output/output_factory.hpp"
#include "core/audio_player/dop_road.hpp"
#include "core/audio_player/dsd_playback.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/dsd/dop_engine.hpp"
#include "core/network_player/session/session.hpp"
#include "core/podcast/download/growing_file.hpp"
#include "core/settings_manager/settings_manager.hpp"
#include "core/subsonic/stream.hpp"
#include "platform/log/log.hpp"
#include "service/external_server/offline_copies.hpp"
#include "service/external_server/offline_service.hpp"
#include "service/external_server/track_service.hpp"

namespace kal::app {

void install_audio_player(platform::db::Pool& pool) {
  auto player = std::make_shared<core::audio_player::AudioPlayer>();
  // An unreadable file leaves the player at volume 80 on the system's default device.
  if (auto config = core::settings_manager::SettingsManager::load_config()) {
    // The clamp keeps a hand-edited or damaged setting in range: 250 becomes 100, while 35 stays
    // 35.
    player->set_volume(std::min<unsigned>(config->volume_initial, 100));
    player->set_device(config->device_default);
  }
  // The move leaves the local pointer empty, so the volume and the device have to be set above
  // this line.
  core::audio_player::AUDIO_PLAYER.install(std::move(player));
  commands::playback::install_play_thread(core::audio_player::make_play_thread(program_playback_services()));
  // This is a copy of the installed table, not a reference to it. Fields that are not assigned
  // below keep their present value, and nothing changes for the commands until the copy is
  // installed again.
  commands::playback::PlaybackHooks hooks = *commands::playback::hooks();
  install_renderer_session(hooks);
  // Media-server tracks play from an offline copy, the stream cache or a download.
  hooks.prepare = [](const std::string& path, platform::db::Pool& db, commands::playback::WaitMode mode) {
    // The wait mode crosses to the service as a bare number, so the order of the enum's values
    // matters: moving one changes what the service receives, with no compile error.
    return service::external_server::track_service::prepare(db, path, static_cast<std::uint8_t>(mode));
  };
  // The whole table is handed over in one step and the local copy is spent, so any further hook
  // must be set before this call.
  commands::playback::install(std::move(hooks));
  service::external_server::track_service::set_server_lyrics(service::external_server::track_service::ask_server_lyrics);
  service::external_server::offline_service::install_kick(service::external_server::offline_service::start_loop);
  commands::audio::init_from_settings(pool);
}

// Only fills the table it is given; the caller has to install it afterwards. The lambdas capture
// nothing, so they stay valid however long the table lives. The cached lookup at the end is
// different: it goes straight to the session and takes effect at once.
void install_renderer_session(commands::playback::PlaybackHooks& hooks) {
  namespace session = core::network_player::session;
  hooks.session_is_active = [] { return session::is_active(); };
  hooks.session_play = [](helper::event::Emitter emit, const std::string& path) { return session::play(emit, path); };
  // The start announces the wanted next track itself.
  hooks.session_prepare_next = [] {};
  hooks.session_play_stream = [](helper::event::Emitter emit, const commands::playback::RadioStream& station) {
    // The station's fields are matched by position (address, title, codec, logo), so a change of
    // order in the session's type would mix them up silently.
    return session::play_stream(emit, {station.url, station.title, station.codec, station.logo});
  };
  hooks.session_stop = [] { return session::stop(); };
  hooks.session_toggle_pause = [] { return session::toggle_pause(); };
  hooks.session_seek = [](double seconds) { return session::seek(seconds); };
  hooks.session_progress = [] { return session::progress(); };
  hooks.session_set_next = [](std::optional<std::string> path) { session::set_next(std::move(path)); };
  hooks.session_volume = [] { return session::volume(); };
  hooks.session_set_volume = [](std::uint8_t percent) {
    // The hook gives nothing back to its caller, so a renderer that refuses the volume shows up
    // only in the log.
    if (auto set = session::set_volume(percent); !set) log::warn("📡 Volume réseau : {}", set.error());
  };
  // A remote track plays on a renderer from the local copy it was prepared into.
  session::set_cached_lookup([](const std::string& path) { return core::subsonic::stream::cached(path); });
}

// Each service is a function or an object the play thread calls without knowing the module behind
// it. Fields that are not assigned here keep the defaults of PlaybackServices.
std::shared_ptr<core::audio_player::PlaybackServices> program_playback_services() {
  auto services = std::make_shared<core::audio_player::PlaybackServices>();
  services->outputs = core::audio_output::make_output_port();
  services->teardown_engine = core::dsd::dop_engine::teardown_engine;
  services->play_dsd_file_thread = core::audio_player::play_dsd_file_thread;
  services->dop_road = core::audio_player::make_dop_road();
  // A remote track plays from the local file registered for it, growing or complete.
  services->remote_cached = [](const std::string& path) { return core::subsonic::stream::cached(path); };
  // Three outcomes stay distinct: a failure passes on its text alone, an empty result means there
  // is no copy to open, and otherwise the source and its hint are moved out to the caller.
  services->remote_open = [](const std::string& path) -> Result<std::optional<core::audio_player::RemoteCopy>> {
    auto opened = core::subsonic::stream::open(path);
    if (!opened) return fail(opened.error().text);
    if (!*opened) return std::nullopt;
    return core::audio_player::RemoteCopy{std::move((*opened)->source), std::move((*opened)->hint)};
  };
  // Only the duration is copied out, and no download under that path gives an empty result rather
  // than an error.
  services->download = [](const std::string& path) -> std::optional<core::audio_player::RunningDownload> {
    auto running = core::podcast::download::get(path);
    if (!running) return std::nullopt;
    return core::audio_player::RunningDownload{running->duration};
  };
  // The stop flag is shared and read-only here: the reader can see that a stop was asked for but
  // cannot ask for one itself. Sharing it keeps the flag alive as long as the reader holds it.
  services->download_reader = [](const std::string& path, std::shared_ptr<const std::atomic<bool>> stop)
      -> Result<std::shared_ptr<platform::ffmpeg::ByteSource>> {
    auto opened = core::podcast::download::reader(path, std::move(stop));
    if (!opened) return fail(opened.error().text);
    // Ownership moves into a pointer to the general byte source, so the play thread never depends
    // on the podcast reader's own type.
    return std::shared_ptr<platform::ffmpeg::ByteSource>(std::move(*opened));
  };
  return services;
}

}  // namespace kal::app

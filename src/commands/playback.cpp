/*
 * Binds the names the page calls to the playback functions: playing and transport, desktop media
 * controls, volume and devices, each profile's queue, and recently played files. The bindings form
 * one constant table, and the single function at the end hands it out as a span. A call travels
 * from its name to a row, which describes how the arguments are obtained, and then to the function
 * in the playback namespace. No playback logic or state lives here.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/playback/media_controls_command.hpp"
#include "commands/playback/playback.hpp"
#include "commands/playback/player_command.hpp"
#include "commands/playback/queue_command.hpp"
#include "commands/playback/recent_command.hpp"
#include "commands/playback/volume_command.hpp"
#include "entity/audio/audio_json.hpp"

namespace kal::commands {
namespace {

using namespace handler;
namespace pb = playback;
using entity::queue::QueueTrack;

// Each row gives the function, its parameters in the function's own order, and the public name.
// AppHandle and State stand for what the program supplies itself; Arg and Opt name a value sent by
// the page, Opt being one that may be absent. So update_queue_state_index receives the state, then
// "profilId", then "currentIndex". Renaming a key or a command breaks the page's calls without any
// compile error here, as both are plain strings. get_devices needs its cast because the name is
// overloaded and a template argument must point to one exact function.
constexpr Command rows[] = {
    // Playing, the transport and opening files.
    async<&pb::get_progress>("get_progress"),
    async<&pb::open_file, AppHandle, Arg<"path", std::string>>("open_file"),
    async<&pb::open_files, Arg<"directory", std::string>>("open_files"),
    async<&pb::pause_play>("pause_play"),
    async<&pb::play_file, AppHandle, Arg<"path", std::string>>("play_file"),
    sync<&pb::playback_speed>("playback_speed"),
    async<&pb::seek_to, Arg<"position", double>>("seek_to"),
    async<&pb::stop_play>("stop_play"),
    // Desktop media controls.
    sync<&pb::enable_media_controls, AppHandle>("enable_media_controls"),
    sync<&pb::disable_media_controls>("disable_media_controls"),
    sync<&pb::is_media_controls_active>("is_media_controls_active"),
    sync<&pb::update_media_metadata, Arg<"payload", pb::MediaMetadataPayload>>("update_media_metadata"),
    sync<&pb::update_media_playback, Arg<"payload", pb::MediaPlaybackPayload>>("update_media_playback"),
    // Volume and output device.
    async<static_cast<Result<std::vector<std::string>> (*)()>(&pb::get_devices)>("get_devices"),
    async<&pb::get_volume>("get_volume"),
    async<&pb::mute>("mute"),
    async<&pb::set_device, Opt<"deviceName", std::string>>("set_device"),
    async<&pb::set_volume, Arg<"volume", std::uint8_t>>("set_volume"),
    // The play queue of each profile.
    async<&pb::add_queue_track, State, Arg<"profilId", std::int64_t>, Arg<"payload", QueueTrack>>("add_queue_track"),
    async<&pb::clear_queue, State, Arg<"profilId", std::int64_t>>("clear_queue"),
    async<&pb::get_queue, State, Arg<"profilId", std::int64_t>>("get_queue"),
    async<&pb::remove_queue_track, State, Arg<"profilId", std::int64_t>, Arg<"queueId", std::string>>(
        "remove_queue_track"),
    async<&pb::replace_queue_tracks, State, Arg<"profilId", std::int64_t>, Arg<"payload", std::vector<QueueTrack>>>(
        "replace_queue_tracks"),
    async<&pb::update_queue_state_index, State, Arg<"profilId", std::int64_t>, Arg<"currentIndex", std::int32_t>>(
        "update_queue_state_index"),
    async<&pb::update_queue_state_repeat_mode, State, Arg<"profilId", std::int64_t>, Arg<"repeatMode", std::string>>(
        "update_queue_state_repeat_mode"),
    async<&pb::update_queue_state_shuffled, State, Arg<"profilId", std::int64_t>, Arg<"isShuffled", bool>>(
        "update_queue_state_shuffled"),
    // Recently played files.
    async<&pb::clear_recent_files, State, Arg<"profilId", std::int64_t>, Opt<"sourceId", std::int64_t>>(
        "clear_recent_files"),
    async<&pb::get_recent_files, State, Arg<"profilId", std::int64_t>, Opt<"sourceId", std::int64_t>>(
        "get_recent_files"),
    async<&pb::insert_recent_file, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>>(
        "insert_recent_file"),
    async<&pb::remove_recent_file, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>>(
        "remove_recent_file"),
    async<&pb::save_playback_position, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>,
          Arg<"position", double>, Opt<"duration", double>>("save_playback_position"),
};

}  // namespace

// The span only points at the table, which has static storage, so it stays valid for the life of
// the process. A row added above is included without a count to update.
std::span<const handler::Command> playback_commands() { return rows; }

}  // namespace kal::commands

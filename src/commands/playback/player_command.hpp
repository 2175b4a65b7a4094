#pragma once
// The page's playback commands: play a file, pause, seek, follow the
// progress, read the speed, and describe files before they play. Each runs
// on the renderer session when a network renderer is selected, otherwise on
// the local engine. The playback commands answer null and report failures
// through events and the log only.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "entity/audio/audio_file.hpp"
#include "platform/db/pool.hpp"
#include "platform/json/json.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::playback {

// Numbers the play_file calls; only the newest one plays.
extern std::atomic<std::uint64_t> PLAY_REQUEST;

// Prepares a podcast episode or a media-server track, sets the speed and the
// output preference, then starts the path, replacing any local playback.
// Blocking (up to the preparation waits).
void play_file(platform::shell::App& app, std::string path);

void pause_play();
void seek_to(double position);
// [position, duration] in seconds; a value that is not finite becomes null.
platform::json::Json get_progress();
float playback_speed();

// The record of one file: from the library rows for a "remote://" path,
// from the podcast library for a downloaded episode, by analysis otherwise
// (an empty record when that fails). Blocking.
entity::audio::AudioFile open_file(platform::shell::App& app, std::string path);
// Every audio file below `directory`, analysed, in folder, disc, track and
// path order; files that cannot be analysed are left out. Blocking; the
// files are analysed on the data-parallel pool.
std::vector<entity::audio::AudioFile> open_files(std::string directory);

namespace track_service {
// The record of a "remote://" path from its stored rows; none without a
// library_cache row (or on a database error) and for any other path.
std::optional<entity::audio::AudioFile> audio_file(platform::db::Pool& pool, const std::string& path);
}  // namespace track_service

}  // namespace kal::commands::playback

/*
 * Carries out the page's player commands: starting a file, pausing, seeking, reporting progress
 * and building file records. A start takes a request number, prepares the podcast episode or
 * remote track, then goes to play, giving up at several points if a newer start has taken a higher
 * number. Pause, seek and progress go to the renderer session when one is active, otherwise to the
 * local player under engine_mutex. Records come from the database for remote tracks and podcast
 * episodes, and from analysing the file for the rest.
 */
#include "commands/playback/player_command.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "commands/playback/playback.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_output/preference.hpp"
#include "core/audio_output/render/time_stretcher.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/live/live.hpp"
#include "core/podcast/download.hpp"
#include "core/sender/sender.hpp"
#include "core/subsonic/stream.hpp"
#include "entity/audio/audio_json.hpp"
#include "helper/files/page_path.hpp"
#include "helper/files/walk.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/podcast/podcast_service.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playback {

// Number of the latest start. Each play_file call raises it and remembers its own value: once call
// 8 has begun, call 7 finds 8 here and knows it is stale.
std::atomic<std::uint64_t> PLAY_REQUEST{0};

namespace {

namespace fs = std::filesystem;
namespace podcast = service::podcast;
using core::audio_player::AUDIO_PLAYER;
using entity::audio::AttachedImage;
using entity::audio::AudioFile;
using entity::audio::AudioFormat;

platform::db::Pool& pool_of(platform::shell::App& app) {
  // The cast is unchecked: the managed object must be an AppState whose pool is set.
  return *static_cast<state::AppState*>(app.managed().get())->pool;
}

std::shared_ptr<platform::db::Pool> shared_pool_of(platform::shell::App& app) {
  // Shares ownership, for feedback work that may go on after the command has returned.
  return static_cast<state::AppState*>(app.managed().get())->pool;
}

helper::event::Emitter emitter_of(platform::shell::App& app) {
  // Holds `app` by reference, so `app` must outlive the emitter and its copies, including the one
  // given to the player.
  return [&app](std::string_view name, std::string payload) { app.emit(name, payload); };
}

std::string json_string(const std::string& text) {
  // JSON text must be UTF-8, while paths and errors can contain other bytes, so these are replaced
  // before the dump.
  auto payload = platform::json::dump(platform::json::Json(platform::text::to_utf8_lossy(text)));
  return payload ? std::move(*payload) : std::string("\"\"");
}

void report(const helper::event::Emitter& emit, std::string_view event, const std::string& text) {
  // Ends the page's preparing state before the error arrives.
  helper::event::send_event(emit, "playback-preparing", "false");
  helper::event::send_event(emit, event, json_string(text));
}

std::optional<std::uint16_t> tag_number(const std::optional<std::int32_t>& n) {
  // Out-of-range numbers become none instead of wrapping in the cast: 65536 would otherwise turn
  // into 0. Zero itself is kept.
  if (!n || *n < 0 || *n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

// None, zero and negative values all give 0, so -1 does not become a huge unsigned number.
std::uint32_t positive(const std::optional<std::int32_t>& n) { return n && *n > 0 ? static_cast<std::uint32_t>(*n) : 0; }

Result<AudioFile> analyse(const fs::path& path) {
  return core::audio_analyser::AudioAnalyser::analyse_inner(path, false, true);
}

void add_cover(entity::audio::AudioTags& tags, const std::optional<std::string>& cover_path) {
  if (!cover_path) return;
  // A cover that yields no data URL leaves the tags as they are.
  if (auto url = helper::library::cover_data_url(*cover_path)) tags.attached_images.push_back(AttachedImage::cover(*url));
}

// The record of a downloaded podcast episode; none when the path is none.
std::optional<AudioFile> episode_file(platform::db::Pool& pool, const std::string& path) {
  const auto id = podcast::episode_by_path(pool, path);
  if (!id) return std::nullopt;
  // Two failures are folded into none here: the query failed, or it found no row.
  auto row = repository::podcast::PodcastRepository::playable(pool, *id);
  if (!row || !*row) return std::nullopt;
  const auto& episode = **row;
  AudioFile file;
  file.path = path;
  std::error_code ec;
  (void)fs::status(path, ec);
  // The error_code overloads keep a missing or unreadable file from throwing. In that case, or
  // when the analysis fails, the bare record stays and is completed from the database below.
  if (!ec && fs::exists(path, ec))
    if (auto analysed = analyse(path)) file = std::move(*analysed);
  if (file.audio_format == AudioFormat::Unknown) file.audio_format = podcast::format_of(path);
  // Written as a negated test so that NaN also falls back to the stored duration, as 0 does.
  if (!(file.duration > 0)) file.duration = episode.duration ? static_cast<float>(*episode.duration) : 0.0f;
  // Starts from empty tags: those read from the file are replaced entirely by the episode's own
  // data.
  entity::audio::AudioTags tags;
  tags.title = episode.title;
  tags.artist = episode.author ? *episode.author : episode.podcast_title;
  tags.album = episode.podcast_title;
  tags.genre = "Podcast";
  tags.media_type = "podcast";
  if (episode.duration) tags.duration = entity::audio::duration_tag(static_cast<double>(*episode.duration));
  add_cover(tags, episode.cover_path);
  file.tags = std::move(tags);
  return file;
}

// What a path handed to play_file is, found once for the whole start.
struct PlayTarget {
  enum class Kind { local_file, remote_track, podcast_episode };
  Kind kind = Kind::local_file;
  podcast::EpisodePath episode;  // podcast_episode only
};

PlayTarget classify(platform::db::Pool& pool, const std::string& path) {
  // Tested first, so a remote path needs no podcast lookup.
  if (path.starts_with("remote://")) return {PlayTarget::Kind::remote_track, {}};
  if (auto episode = podcast::classify_path(pool, path)) return {PlayTarget::Kind::podcast_episode, *episode};
  return {};
}

// The order of open_files: folder (component by component), disc, track, path.
bool album_order(const AudioFile& a, const AudioFile& b) {
  const fs::path fa = fs::path(a.path).parent_path(), fb = fs::path(b.path).parent_path();
  if (fa != fb) {
    if (fa.empty() != fb.empty()) return fa.empty();
    // Comparing whole components keeps a folder together with its subfolders: "A/x" sorts before
    // "A b" because "A" < "A b", while as plain strings the space would sort before the slash.
    return std::lexicographical_compare(fa.begin(), fa.end(), fb.begin(), fb.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
  }
  // A file without a disc number counts as disc 1, so it mixes with the tracks tagged disc 1.
  const auto disc_a = a.tags.disc_number.value_or(1), disc_b = b.tags.disc_number.value_or(1);
  if (disc_a != disc_b) return disc_a < disc_b;
  // Files without a track number go after the numbered ones of their disc; the path then decides
  // between them.
  const auto track_a = a.tags.track_number.value_or(65535), track_b = b.tags.track_number.value_or(65535);
  if (track_a != track_b) return track_a < track_b;
  return a.path < b.path;
}

}  // namespace

namespace track_service {

std::optional<AudioFile> audio_file(platform::db::Pool& pool, const std::string& path) {
  // None tells open_file to try the other kinds of path.
  if (!path.starts_with("remote://")) return std::nullopt;
  auto row = repository::library::LibraryCacheRepository::find_by_path(pool, path);
  if (!row || !*row) return std::nullopt;
  const auto& cache = **row;
  auto ext = repository::library::LibraryFilesRepository::find_extension_by_path(pool, path);
  std::optional<std::string> extension;
  // A failed or empty lookup is not fatal: the format is then chosen from an absent extension.
  if (ext && *ext) extension = **ext;
  AudioFile file;
  file.path = path;
  file.audio_format = service::external_server::sync_service::audio_format(extension);
  // A missing, zero or negative stored size is reported as 0.
  file.file_size = cache.file_size && *cache.file_size > 0 ? static_cast<std::uint64_t>(*cache.file_size) : 0;
  file.duration = cache.duration ? static_cast<float>(*cache.duration) : 0.0f;
  file.bitrate = positive(cache.bitrate);
  file.bits_per_sample = positive(cache.bits_per_sample);
  file.sample_rate = positive(cache.sample_rate);
  file.channels = positive(cache.channels);
  auto& tags = file.tags;
  tags.title = cache.title;
  tags.artist = cache.artist;
  tags.album = cache.album;
  tags.album_artist = cache.album_artist;
  tags.year = cache.year;
  tags.genre = cache.genre;
  if (cache.duration) tags.duration = entity::audio::duration_tag(*cache.duration);
  tags.track_number = tag_number(cache.track_number);
  tags.disc_number = tag_number(cache.disc_number);
  add_cover(tags, cache.thumbnail_path);
  return file;
}

}  // namespace track_service

void play_file(platform::shell::App& app, std::string path) {
  // The page names a file by the text it was sent (a name that is not UTF-8
  // shown with U+FFFD): back to the file's bytes.
  if (!path.starts_with("remote://")) path = helper::files::disk_path(path);
  log::debug("File selected {:?}", platform::text::to_utf8_lossy(path));
  // Taken before the blocking preparation, so that a start made during it makes this one stale.
  const std::uint64_t request = ++PLAY_REQUEST;
  auto& pool = pool_of(app);
  const auto emit = emitter_of(app);
  // Read once, so that the episode preparation and the wait mode below are chosen for the same
  // output.
  const bool renderer = session::is_active();
  const PlayTarget target = classify(pool, path);
  const bool episode = target.kind == PlayTarget::Kind::podcast_episode;

  if (episode)
    if (auto prepared = podcast::prepare(path, target.episode, pool, renderer); !prepared) {
      log::warn("🎙️  Épisode illisible : {}", prepared.error());
      report(emit, "podcast-error", prepared.error());
      return;
    }
  core::subsonic::stream::abandon_others(path);
  const auto newest = [request] { return PLAY_REQUEST.load() == request; };
  // The renderer case waits for the whole audio, the local engine only for its head.
  if (auto prepared = track_service::prepare(path, pool, renderer ? WaitMode::whole : WaitMode::head); !prepared) {
    // A stale failure stays silent, or the page would show an error for a track the user has
    // already left.
    if (!newest()) return;
    log::warn("☁️  Morceau distant illisible : {}", prepared.error());
    report(emit, "server-play-error", prepared.error());
    return;
  }
  // Checked again after success, since preparing may have taken long; a start given up here sends
  // no now-playing feedback.
  if (!newest()) return;
  if (target.kind == PlayTarget::Kind::remote_track)
    send_feedback(shared_pool_of(app), platform::text::to_utf8_lossy(path),
                  entity::server::Feedback::now_playing());

  namespace out = core::audio_output;
  // These defaults are stored too, so the speed of an earlier podcast does not carry over to a
  // music track.
  bool shared_only = false;
  float speed = 1.0f;
  if (!renderer && episode)
    if (const auto show_speed = podcast::speed_for(target.episode, pool)) {
      shared_only = true;
      // Limits the show's speed to 0.5–3.0: 4.0 becomes 3.0 and 0.2 becomes 0.5. Comparisons with
      // NaN are false, so clamp lets it through and the next line replaces it with 0.5.
      speed = std::clamp(*show_speed, 0.5f, 3.0f);
      if (std::isnan(*show_speed)) speed = 0.5f;
    }
  // Written by the start that goes ahead, under the engine lock, so a stale
  // call never leaves its speed on the newest playback.
  const auto go_ahead = [&] {
    // In a local start, play_local calls this with engine_mutex held; returning false abandons the
    // start before the current playback is stopped.
    if (!newest()) return false;
    out::preference::SHARED_ONLY.store(shared_only);
    out::time_stretch::SPEED.store(speed);
    return true;
  };
  // The renderer branch of play does not ask `wanted`, so the settings are stored here, as false
  // and 1.0.
  if (renderer) go_ahead();
  play(emit, path, Start::replace, go_ahead);
}

void pause_play() {
  log::debug("Demande de pause");
  if (session::is_active()) {
    if (auto toggled = session::toggle_pause(); !toggled) log::warn("📡 Pause réseau : {}", toggled.error());
    return;
  }
  const auto player = AUDIO_PLAYER.get();
  if (!player) return;
  std::lock_guard lock(engine_mutex());
  player->toggle_pause();
  // A live stream must also know when it was paused or resumed. The player is asked after the
  // toggle, under the same lock, so the answer reflects this toggle.
  if (const auto live = core::live::active::current()) {
    const auto now = core::live::Live::Clock::now();
    if (player->paused())
      live->note_paused(now);
    else
      live->note_resumed(now);
  }
}

void seek_to(double position) {
  if (session::is_active()) {
    // The caller gets no error; a refused renderer seek appears only in the log.
    if (auto sought = session::seek(position); !sought) log::warn("📡 Seek réseau : {}", sought.error());
    return;
  }
  const auto player = AUDIO_PLAYER.get();
  if (!player) return;
  std::lock_guard lock(engine_mutex());
  player->request_seek(position);
}

platform::json::Json get_progress() {
  auto answer = [](double position, double duration) {
    platform::json::Json out = platform::json::Json::array();
    // JSON has no NaN or infinity, so such a value becomes null and the array keeps its two
    // places: position 12.5 with an infinite duration gives [12.5, null].
    for (double v : {position, duration}) out.push_back(std::isfinite(v) ? platform::json::Json(v) : platform::json::Json());
    return out;
  };
  if (session::is_active()) {
    const auto [position, duration] = session::progress();
    return answer(position, duration);
  }
  const auto player = AUDIO_PLAYER.get();
  if (!player) return answer(0.0, 0.0);
  double position = 0, duration = 0;
  {
    // Both values are read under one lock, so they belong to the same playback.
    std::lock_guard lock(engine_mutex());
    position = player->position();
    duration = player->duration();
  }
  if (core::sender::is_active())
    position = std::max(position - static_cast<double>(core::sender::LAG_FRAMES.load()) / 44100.0, 0.0);
  return answer(position, duration);
}

// Reads the atomic that go_ahead stores, so no engine lock is needed.
float playback_speed() { return core::audio_output::time_stretch::SPEED.load(); }

AudioFile open_file(platform::shell::App& app, std::string path) {
  log::debug("Fichier sélectionné : {}", path);
  auto& pool = pool_of(app);
  if (auto remote = track_service::audio_file(pool, path)) return std::move(*remote);
  if (auto episode = episode_file(pool, path)) return std::move(*episode);
  auto analysed = analyse(path);
  if (!analysed) {
    log::error("❌ Erreur d'analyse : {}", analysed.error());
    // A failed analysis is answered with a default record, not an error, so the caller has to
    // recognise it.
    return AudioFile{};
  }
  log::debug("✅ Analyse réussie : {}", analysed->path);
  return std::move(*analysed);
}

std::vector<AudioFile> open_files(std::string directory) {
  std::vector<fs::path> files, unreadable;
  // Entries gathered in `unreadable` are not reported; only `files` is used.
  helper::files::read_dir_deep_with_progress(directory, files, unreadable, [](auto&&...) { return true; });
  // Analysed on the data-parallel pool, each record kept in its file's place:
  // the same list as one file after another. Isolated: this thread takes no
  // unrelated task while it waits.
  std::vector<std::optional<AudioFile>> analysed(files.size());
  tbb::this_task_arena::isolate([&] {
    // Each task writes only the slot of its own index, so the vector needs no lock; it must not be
    // resized while they run.
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      auto record = analyse(files[i]);
      if (!record) {
        log::error("❌ Erreur d'analyse : {}", record.error());
        return;
      }
      log::debug("✅ Analyse réussie : {}", record->path);
      analysed[i] = std::move(*record);
    });
  });
  std::vector<AudioFile> records;
  records.reserve(files.size());
  // Closes the gaps left by failed files: five files with one failure give four records.
  for (auto& record : analysed)
    if (record) records.push_back(std::move(*record));
  // Sorting has to wait until here because album_order reads disc and track numbers from the
  // analysed tags.
  std::stable_sort(records.begin(), records.end(), album_order);
  return records;
}

}  // namespace kal::commands::playback

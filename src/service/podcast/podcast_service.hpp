#pragma once
// The podcast library's side of playback: which episode a downloaded file
// is, and its listening position.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "entity/audio/audio_file.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// A path of the episodes folder as playback sees it: the episode whose file
// it is (none when no episode has it) and that episode's show's speed.
struct EpisodePath {
  std::optional<std::int64_t> id;
  std::optional<double> show_speed;  // podcasts.playback_speed
};

// What `path` is to the podcast library: none outside the episodes folder;
// inside it, one read of the episode tables (a failed read finds no
// episode). Blocking.
std::optional<EpisodePath> classify_path(platform::db::Pool& pool, const std::string& path);

// The episode whose downloaded file is `path`; none for a path outside the
// episodes folder, an unknown file or a failed read.
std::optional<std::int64_t> episode_by_path(platform::db::Pool& pool, const std::string& path);

// Stores `position` (seconds) as the episode's resume position and marks it
// played once within 30 s of its end (episodes over 60 s only). `duration`
// (seconds, when above 0) stands for the stored one. Failures are dropped.
void save_position(platform::db::Pool& pool, const std::string& path, double position,
                   std::optional<double> duration);

// An episode download as playback waits for it.
class EpisodeDownload {
 public:
  virtual ~EpisodeDownload() = default;
  // Blocks until `bytes` are on disk or the download completed (true), or
  // `limit` passed first (false); fails with the download's own error.
  virtual Result<bool> wait_for(std::uint64_t bytes, std::chrono::seconds limit) = 0;
};

// The test seam of playback: the switch and the download starter, the
// library's own unless a test replaces them.
struct PodcastHooks {
  std::function<bool()> enabled = default_enabled;
  // Joins the download running for `path` or starts one. Blocking.
  std::function<Result<std::shared_ptr<EpisodeDownload>>(platform::db::Pool&, const std::string& path,
                                                         std::int64_t episode_id)>
      start_download = default_start_download;

  // ENABLED.
  static bool default_enabled();
  // start_download of the downloads, its Download seen as an EpisodeDownload.
  static Result<std::shared_ptr<EpisodeDownload>> default_start_download(platform::db::Pool& pool,
                                                                         const std::string& path,
                                                                         std::int64_t episode_id);
};

// Replaces the hooks (start-up; tests). Any thread.
void install_hooks(PodcastHooks hooks);

// Fails with "podcasts désactivés dans les réglages" while podcasts are off.
Result<void> ensure_enabled();

// The format an episode file's extension names (mp3, m4a/aac/mp4, ogg/oga/
// opus, flac, wav, ASCII case ignored); Unknown otherwise.
entity::audio::AudioFormat format_of(const std::string& path);

// Makes the episode path `path` (classified as `episode`) playable: nothing
// for a file already there; otherwise starts (or joins) its download
// and waits for its first 384 KiB (30 s), or for all of it (an hour) when
// `renderer` is true or the setting "podcast_play_mode" is "download".
// Fails with "épisode inconnu", the switch's text, "téléchargement trop
// lent" or the download's error. Blocking.
Result<void> prepare(const std::string& path, const EpisodePath& episode, platform::db::Pool& pool,
                     bool renderer);

// The playback speed of a known episode: its show's, else the setting
// "podcast_speed", else 1.0; none when no episode has the path. Blocking
// (the setting is read from the database).
std::optional<float> speed_for(const EpisodePath& episode, platform::db::Pool& pool);

}  // namespace kal::service::podcast

/*
 * Ties playback to episodes: it recognises an episode's path, makes its audio available, picks its
 * speed and saves its progress. classify_path comes first, as its EpisodePath is what prepare and
 * speed_for work from, while save_position resolves the path itself. The switch and the start of a
 * download are reached through a replaceable set of hooks, shared by all threads behind one mutex.
 * The default hooks lead to the download service.
 */
#include "service/podcast/podcast_service.hpp"

#include <charconv>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "core/podcast/download.hpp"
#include "platform/db/query.hpp"
#include "platform/text/utf8.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/podcast/download_service.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;
using repository::settings::SettingsRepository;

namespace {

// Guards the pointer only. The hooks behind it are const and are called without the lock.
std::mutex hooks_mutex;
std::shared_ptr<const PodcastHooks> installed = std::make_shared<const PodcastHooks>();

// The returned copy keeps the hooks alive for the caller even if install_hooks replaces them
// during the call.
std::shared_ptr<const PodcastHooks> current_hooks() {
  std::lock_guard lock(hooks_mutex);
  return installed;
}

std::optional<std::string> setting(platform::db::Pool& pool, std::string_view key) {
  auto value = SettingsRepository::get(pool, key);
  // A failed read gives none, which callers treat as no choice made: prepare then waits for the
  // opening bytes only and speed_for uses 1.0.
  if (!value) return std::nullopt;
  return *value;
}

// A library download as playback waits for it: the bytes there (true), or
// the limit passed (false), or the transfer's error.
class LibraryDownload final : public EpisodeDownload {
 public:
  explicit LibraryDownload(std::shared_ptr<core::podcast::download::Download> download)
      : download_(std::move(download)) {}
  Result<bool> wait_for(std::uint64_t bytes, std::chrono::seconds limit) override {
    auto reached = download_->wait_for(bytes, limit);
    if (reached) return true;
    // An unmet wait alone does not say why. An error in the snapshot means that the transfer
    // failed; without one, only the limit ran out.
    if (download_->snapshot().error) return fail(std::move(reached.error()));
    return false;
  }

 private:
  std::shared_ptr<core::podcast::download::Download> download_;
};

}  // namespace

bool PodcastHooks::default_enabled() { return ENABLED.load(); }

Result<std::shared_ptr<EpisodeDownload>> PodcastHooks::default_start_download(platform::db::Pool& pool,
                                                                              const std::string& path,
                                                                              std::int64_t episode_id) {
  auto download = podcast::start_download(pool, path, episode_id);
  if (!download) return fail(std::move(download.error()));
  return std::make_shared<LibraryDownload>(std::move(*download));
}

void install_hooks(PodcastHooks hooks) {
  auto fresh = std::make_shared<const PodcastHooks>(std::move(hooks));
  std::lock_guard lock(hooks_mutex);
  // `fresh` now holds the old hooks. It was declared before the lock, so it is destroyed after the
  // unlock, and the old hooks' destructors never run under the mutex.
  installed.swap(fresh);
}

Result<void> ensure_enabled() {
  if (!current_hooks()->enabled()) return fail("podcasts désactivés dans les réglages");
  return {};
}

entity::audio::AudioFormat format_of(const std::string& path) {
  using entity::audio::AudioFormat;
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") return AudioFormat::Unknown;
  const auto dot = name.rfind('.');
  // Only the last dot counts, and not a leading one: "show.v2.flac" is FLAC, while ".mp3" and
  // "episode" are Unknown.
  if (dot == std::string::npos || dot == 0) return AudioFormat::Unknown;
  std::string ext = name.substr(dot + 1);
  if (!platform::text::is_valid_utf8(ext)) return AudioFormat::Unknown;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "mp3") return AudioFormat::MP3;
  if (ext == "m4a" || ext == "aac" || ext == "mp4") return AudioFormat::AAC;
  if (ext == "ogg" || ext == "oga" || ext == "opus") return AudioFormat::OGG;
  if (ext == "flac") return AudioFormat::FLAC;
  if (ext == "wav") return AudioFormat::WAV;
  return AudioFormat::Unknown;
}

Result<void> prepare(const std::string& path, const EpisodePath& episode, platform::db::Pool& pool,
                     bool renderer) {
  std::error_code ec;
  // A file already there plays without a known episode and with podcasts switched off, so this
  // test must stay ahead of the others.
  if (std::filesystem::exists(path, ec)) return {};
  const auto& id = episode.id;
  if (!id) return fail("épisode inconnu");
  if (auto enabled = ensure_enabled(); !enabled) return enabled;
  // A renderer waits for the whole file whatever the setting says; otherwise only the "download"
  // mode does.
  const bool whole = renderer || setting(pool, "podcast_play_mode") == "download";
  auto download = current_hooks()->start_download(pool, path, *id);
  if (!download) return fail(std::move(download.error()));
  // The largest value stands for the whole file, with an hour to arrive. Otherwise playback may
  // begin after 393216 bytes (384 KiB), with 30 seconds to get them.
  const std::uint64_t bytes = whole ? std::numeric_limits<std::uint64_t>::max() : 393'216;
  const std::chrono::seconds limit(whole ? 3600 : 30);
  Result<bool> reached;
  try {
    reached = (*download)->wait_for(bytes, limit);
  } catch (const std::exception& e) {
    // An exception from the wait becomes an ordinary error, so callers have one kind of failure to
    // handle.
    return fail(e.what());
  }
  if (!reached) return fail(std::move(reached.error()));
  // The limit passed without a transfer error. Nothing here stops the download, so a later attempt
  // can join it.
  if (!*reached) return fail("téléchargement trop lent");
  return {};
}

std::optional<float> speed_for(const EpisodePath& episode, platform::db::Pool& pool) {
  if (!episode.id) return std::nullopt;
  // The show's own speed comes before the general setting, and 1.0 is the last resort.
  if (episode.show_speed) return static_cast<float>(*episode.show_speed);
  const auto text = setting(pool, "podcast_speed");
  float value = 1.0f;
  if (text) {
    float parsed = 0;
    const char* end = text->data() + text->size();
    auto [ptr, err] = std::from_chars(text->data(), end, parsed);
    // The whole text must be a number: "1.5" gives 1.5, but "1.5x" stops before the end and leaves
    // 1.0.
    if (err == std::errc() && ptr == end) value = parsed;
  }
  return value;
}

std::optional<EpisodePath> classify_path(platform::db::Pool& pool, const std::string& path) {
  // None means the path is no episode's at all. An episode path that no row matches, or whose
  // query fails, gives an EpisodePath without an id, which prepare refuses when the file is
  // missing.
  if (!core::podcast::download::is_episode_path(path)) return std::nullopt;
  using Found = std::pair<std::int64_t, std::optional<double>>;
  // The one bound path is compared with both columns, so an episode is found by its assigned path
  // or by its recorded file. The left join keeps an episode whose show row is missing, with no
  // speed.
  auto found =
      platform::db::Query(
          "SELECT e.id, p.playback_speed FROM podcast_episodes e LEFT JOIN podcasts p ON p.id = e.podcast_id "
          "WHERE e.local_path = ?1 OR e.file_path = ?1 LIMIT 1")
          .bind(platform::text::to_utf8_lossy(path))
          .fetch_optional<Found>(pool, [](const platform::db::Row& row) -> platform::db::DbResult<Found> {
            auto id = row.get<std::int64_t>(0);
            if (!id) return fail(std::move(id.error()));
            auto speed = row.get<std::optional<double>>(1);
            if (!speed) return fail(std::move(speed.error()));
            return Found(*id, *speed);
          });
  EpisodePath episode;
  if (found && *found) {
    episode.id = (*found)->first;
    episode.show_speed = (*found)->second;
  }
  return episode;
}

std::optional<std::int64_t> episode_by_path(platform::db::Pool& pool, const std::string& path) {
  const auto episode = classify_path(pool, path);
  if (!episode) return std::nullopt;
  // Merges "not an episode path" and "unknown episode" into none, for callers that only need the
  // id.
  return episode->id;
}

void save_position(platform::db::Pool& pool, const std::string& path, double position,
                   std::optional<double> duration) {
  const auto id = episode_by_path(pool, path);
  if (!id) return;
  (void)PodcastRepository::set_position(pool, *id, position);
  // Read after the position is stored. An episode already played stops here, so it is not marked
  // again.
  auto episode = PodcastRepository::playable(pool, *id);
  if (!episode || !*episode || (*episode)->played) return;
  // The player's duration is preferred when positive, then the stored one; with neither, 0 fails
  // the test below.
  double length = 0;
  if (duration && *duration > 0)
    length = *duration;
  else if ((*episode)->duration)
    length = static_cast<double>(*(*episode)->duration);
  // Reaching the last 30 seconds marks the episode played: at 1800 seconds long, that is from
  // 1770. Lengths of 60 seconds or less never count, and the negated comparisons also reject NaN.
  if (!(length > 60) || !(position >= length - 30)) return;
  (void)PodcastRepository::set_played(pool, *id, true);
}

}  // namespace kal::service::podcast

/*
 * Runs the podcast upkeep loop: each tick it deletes played downloads, then refreshes the feeds
 * when due. Both settings are read again on each enabled tick, so a change takes effect without a
 * restart.
 */
#include "service/podcast/background.hpp"

#include "platform/log/log.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/refresh.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;
using repository::settings::SettingsRepository;

namespace {

std::optional<std::string> setting(platform::db::Pool& pool, std::string_view key) {
  auto value = SettingsRepository::get(pool, key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

// An empty optional equals none of the literals and falls through to 24. 0 means no waiting,
// unlike none, which turns the cleanup off.
std::optional<std::int64_t> cleanup_age(const std::optional<std::string>& value) {
  if (value == "never") return std::nullopt;
  if (value == "now") return 0;
  if (value == "7d") return 168;
  if (value == "30d") return 720;
  return 24;
}

std::optional<std::int64_t> refresh_period(const std::optional<std::string>& value) {
  if (value == "never") return std::nullopt;
  if (value == "1h") return 3'600;
  if (value == "24h") return 86'400;
  return 21'600;
}

std::uint64_t cleanup_played(platform::db::Pool& pool, std::int64_t hours) {
  auto ids = PodcastRepository::played_downloads(pool, hours);
  if (!ids) return 0;
  std::uint64_t bytes = 0;
  for (const std::int64_t id : *ids) {
    auto freed = delete_download(pool, id);
    // Two tests: the deletion succeeded, and it reported a size. Otherwise the episode adds
    // nothing and the loop goes on.
    if (freed && *freed) bytes += **freed;
  }
  return bytes;
}

void start_background(std::shared_ptr<platform::db::Pool> pool, BackgroundTimings timings) {
  std::optional<std::chrono::steady_clock::time_point> last_refresh;
  while (!timings.stop->load()) {
    timings.sleep(timings.tick);
    // Checked again because the flag may rise during the sleep.
    if (timings.stop->load()) return;
    if (!ENABLED.load()) continue;

    if (const auto age = cleanup_age(setting(*pool, "podcast_cleanup"))) {
      const std::uint64_t bytes = cleanup_played(*pool, *age);
      if (bytes > 0) {
        log::info("🎙️  Ménage des épisodes écoutés : {} Mo libérés", bytes / 1'000'000);
        notify("podcast-downloaded", 0);
      }
    }

    const auto period = refresh_period(setting(*pool, "podcast_refresh"));
    // Skips only the refresh; the cleanup has to stay above this line to run when the refresh is
    // "never".
    if (!period) continue;
    const auto now = timings.now();
    // `last_refresh` starts empty, so the first enabled tick with a period refreshes at once.
    if (last_refresh && now - *last_refresh < std::chrono::seconds(*period)) continue;
    // Set before the refresh, so a failed one also waits a full period.
    last_refresh = now;
    const auto found = refresh_all(*pool);
    const std::uint64_t total = found ? *found : 0;
    if (total > 0) {
      log::info("🎙️  {} nouvel(s) épisode(s)", total);
      notify("podcasts-updated", static_cast<std::int64_t>(total));
    }
  }
}

}  // namespace kal::service::podcast

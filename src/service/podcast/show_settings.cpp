/*
 * Changes a show's speed, and removes a show together with its files. set_speed goes from path to
 * episode to show; a path that leads to no show still ends in success, with the speed applied to
 * playback alone. unsubscribe collects the file paths, deletes the rows, and only then touches the
 * disk.
 */
#include "service/podcast/show_settings.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/audio_output/render/time_stretcher.hpp"
#include "core/podcast/download/registry.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/podcast_service.hpp"

namespace kal::service::podcast {

namespace fs = std::filesystem;
using core::audio_output::time_stretch::SPEED;
using repository::podcast::PodcastRepository;

Result<void> set_speed(platform::db::Pool& pool, const std::string& path, float speed) {
  // NaN fails both comparisons: std::max keeps the lower bound.
  SPEED.store(std::min(std::max(speed, 0.5f), 3.0f));
  const auto episode = episode_by_path(pool, path);
  if (!episode) return {};
  auto show = PodcastRepository::show_of(pool, *episode);
  if (!show) return fail(show.error().text());
  if (!*show) return {};
  // Stores the clamped value held by SPEED, not the argument: a request for 5.0 is saved as 3.0.
  auto stored = PodcastRepository::set_speed(pool, **show, static_cast<double>(SPEED.load()));
  if (!stored) return fail(stored.error().text());
  return {};
}

std::vector<std::string> files_of(platform::db::Pool& pool, std::int64_t podcast_id) {
  auto files = PodcastRepository::files_of(pool, podcast_id);
  if (!files) return {};
  return std::move(*files);
}

Result<void> unsubscribe(platform::db::Pool& pool, std::int64_t podcast_id) {
  // Read before the rows go, since the paths could not be looked up through them afterwards.
  const auto files = files_of(pool, podcast_id);
  if (auto removed = PodcastRepository::remove(pool, podcast_id); !removed) return fail(removed.error().text());
  const std::string cover = std::to_string(podcast_id) + ".jpg";
  std::error_code ec;
  // The error-code form does not throw on a failed removal, so the other sizes and the episode
  // files still get their turn.
  for (const char* size : {"full", "1x", "2x"}) fs::remove(covers_dir() / size / cover, ec);
  for (const auto& path : files) {
    if (auto running = core::podcast::download::get(path)) running->cancelled.store(true);
    // The guard removes the file and then its emptied show folder.
    (void)remove_episode_file(path);
  }
  return {};
}

}  // namespace kal::service::podcast

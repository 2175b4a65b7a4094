/*
 * Finds where playback of an episode file should start, by resolving the path to an episode id and
 * then reading its playback state; a failure at either step gives none.
 */
#include "service/podcast/listening.hpp"

#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/podcast_service.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;

std::optional<double> resume_position(platform::db::Pool& pool, const std::string& path) {
  const auto id = episode_by_path(pool, path);
  if (!id) return std::nullopt;
  auto episode = PodcastRepository::playable(pool, *id);
  if (!episode || !*episode) return std::nullopt;
  // A finished episode starts over, whatever position is still stored.
  return (*episode)->played ? 0.0 : (*episode)->position;
}

}  // namespace kal::service::podcast

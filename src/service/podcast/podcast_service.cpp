#include "service/podcast/podcast_service.hpp"

#include "core/podcast/download.hpp"
#include "helper/string/utf8.hpp"
#include "platform/db/query.hpp"
#include "repository/podcast/podcast_repository.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;

std::optional<std::int64_t> episode_by_path(platform::db::Pool& pool, const std::string& path) {
  if (!core::podcast::download::is_episode_path(path)) return std::nullopt;
  auto id = platform::db::Query("SELECT id FROM podcast_episodes WHERE local_path = ?1 OR file_path = ?1 LIMIT 1")
                .bind(helper::string::to_utf8_lossy(path))
                .fetch_optional<std::int64_t>(pool);
  if (!id) return std::nullopt;
  return *id;
}

void save_position(platform::db::Pool& pool, const std::string& path, double position,
                   std::optional<double> duration) {
  const auto id = episode_by_path(pool, path);
  if (!id) return;
  (void)PodcastRepository::set_position(pool, *id, position);
  auto episode = PodcastRepository::playable(pool, *id);
  if (!episode || !*episode || (*episode)->played) return;
  double length = 0;
  if (duration && *duration > 0)
    length = *duration;
  else if ((*episode)->duration)
    length = static_cast<double>(*(*episode)->duration);
  if (!(length > 60) || !(position >= length - 30)) return;
  (void)PodcastRepository::set_played(pool, *id, true);
}

}  // namespace kal::service::podcast

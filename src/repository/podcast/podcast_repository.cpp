#include "repository/podcast/podcast_repository.hpp"

#include <cmath>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::podcast {

namespace db = platform::db;

namespace {

db::DbResult<Playable> playable_from_row(const db::Row& row) {
  Playable p;
  db::RowReader r(row);
  r("title", p.title)("audio_url", p.audio_url)("duration", p.duration)("position", p.position)(
      "played", p.played)("podcast_title", p.podcast_title)("author", p.author)("cover_path", p.cover_path);
  if (!r) return db::fail(r.error());
  return p;
}

}  // namespace

db::DbResult<std::optional<Playable>> PodcastRepository::playable(db::Executor ex, std::int64_t episode_id) {
  return db::Query(
             "SELECT e.title, e.audio_url, e.duration, e.position, e.played, p.title AS podcast_title, p.author, "
             "p.cover_path FROM podcast_episodes e JOIN podcasts p ON p.id = e.podcast_id WHERE e.id = ?")
      .bind(episode_id)
      .fetch_optional<Playable>(ex, playable_from_row);
}

db::DbResult<void> PodcastRepository::set_position(db::Executor ex, std::int64_t episode_id, double position) {
  if (!(position >= 0)) position = 0;
  if (auto r = db::Query("UPDATE podcast_episodes SET position = ?, is_new = 0 WHERE id = ?")
                   .bind(position)
                   .bind(episode_id)
                   .run(ex);
      !r)
    return r;
  return db::Query(
             "UPDATE podcasts SET listen_hidden_at = NULL WHERE id = (SELECT podcast_id FROM podcast_episodes "
             "WHERE id = ?) AND listen_hidden_at IS NOT NULL")
      .bind(episode_id)
      .run(ex);
}

db::DbResult<void> PodcastRepository::set_played(db::Executor ex, std::int64_t episode_id, bool played) {
  return db::Query(
             "UPDATE podcast_episodes SET played = ?, is_new = 0, position = 0, "
             "played_at = CASE WHEN ? THEN CURRENT_TIMESTAMP ELSE NULL END WHERE id = ?")
      .bind(played)
      .bind(played)
      .bind(episode_id)
      .run(ex);
}

}  // namespace kal::repository::podcast

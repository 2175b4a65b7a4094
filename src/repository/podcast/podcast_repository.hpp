#pragma once
// The podcast episodes as playback reads and marks them. Stateless; blocking;
// errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::podcast {

// One episode ready to play.
struct Playable {
  std::string title;
  std::string audio_url;
  std::optional<std::int64_t> duration;  // whole seconds
  double position = 0;                   // seconds
  bool played = false;
  std::string podcast_title;
  std::optional<std::string> author;
  std::optional<std::string> cover_path;
};

struct PodcastRepository {
  // The episode with its show's title, author and cover; none when there is
  // no such episode.
  static platform::db::DbResult<std::optional<Playable>> playable(platform::db::Executor ex,
                                                                 std::int64_t episode_id);
  // Stores the resume position (negative or not a number: 0), clears the
  // episode's new mark and the show's hidden-from-listening mark.
  static platform::db::DbResult<void> set_position(platform::db::Executor ex, std::int64_t episode_id,
                                                   double position);
  // Played or not, no longer new, position 0; played_at now or cleared.
  static platform::db::DbResult<void> set_played(platform::db::Executor ex, std::int64_t episode_id, bool played);
};

}  // namespace kal::repository::podcast

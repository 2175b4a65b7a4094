#pragma once
// The statements over the lyrics table. Stateless; blocking; one statement
// each; errors are the database layer's.
#include <optional>
#include <string>

#include "entity/audio_lyrics/lyrics.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::audio_lyrics {

struct LyricsRepository {
  // A row whose source is not one of the five texts fails to decode.
  static platform::db::DbResult<std::optional<entity::audio_lyrics::Lyrics>> find_by_track_id(
      platform::db::Executor ex, const std::string& track_id);
  // Writes the row at the current time; the row as stored.
  static platform::db::DbResult<entity::audio_lyrics::Lyrics> upsert(
      platform::db::Executor ex, const entity::audio_lyrics::LyricsUpsert& row);
  // A "none" row; an existing row keeps its texts and LRCLIB id.
  static platform::db::DbResult<void> mark_not_found(platform::db::Executor ex, const std::string& track_id);
  static platform::db::DbResult<void> delete_by_track_id(platform::db::Executor ex,
                                                         const std::string& track_id);
};

}  // namespace kal::repository::audio_lyrics

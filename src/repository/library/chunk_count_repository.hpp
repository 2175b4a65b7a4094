#pragma once
// The track counters of an import chunk, kept once per chunk instead of by
// the insert trigger for each row (library_counting_chunks): paused when the
// chunk's transaction opens, the chunk's new tracks added once before it
// commits. Stateless; runs inside the caller's write transaction.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::library {

// A track row the chunk inserted, as its insert wrote it.
struct CountedTrack {
  std::optional<std::string> artist_id;
  std::optional<std::string> library_album_id;
};

struct ChunkCountRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // From here on the insert trigger leaves the counters of `library_id`'s
  // new tracks to add_tracks. Error: the database's (the trigger then counts).
  static DbResult<void> pause(platform::db::Executor ex, std::int64_t library_id);
  // Adds `tracks` to the counters the trigger would have moved (the
  // library's, each artist's in the library, each album's) and lets the
  // trigger count again. Error: the database's.
  static DbResult<void> add_tracks(platform::db::Executor ex, std::int64_t library_id,
                                   std::span<const CountedTrack> tracks);
};

}  // namespace kal::repository::library

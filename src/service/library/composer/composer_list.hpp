#pragma once
// The composers of one library and the tracks of one composer, from the
// composer tags of its tracks. Two names are one composer when their
// normalize_name keys are equal.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/library/track_list_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::service::library::composer {

struct ComposerView {
  std::string name;  // the spelling most tracks carry (the smallest in byte order on a tie)
  std::uint64_t total_albums = 0;
  std::uint64_t total_tracks = 0;
  double total_duration = 0;  // seconds
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> artist_id;  // an artist of the same library with the same key
};

// Keys in field order.
void to_json(nlohmann::ordered_json& json, const ComposerView& view);

// One view per composer key met in the library's composer tags (split with
// the current rule snapshot), in no defined order; a track counts once per
// composer. A fixed number of reads whatever the number of composers; a
// failed read of the pictures only leaves them out. Fails with the database
// error of the composer rows or of the library's artists. Blocking.
platform::db::DbResult<std::vector<ComposerView>> list(platform::db::Executor ex, std::int64_t library_id);

// The library's tracks whose composer tag names a composer with the key of
// `name`, by album title (none first, then byte order), disc and track
// number (none first); stable otherwise. Fails with the database error.
// Blocking.
platform::db::DbResult<std::vector<mapper::library::TrackListView>> tracks(platform::db::Executor ex,
                                                                           std::int64_t library_id,
                                                                           std::string_view name);

}  // namespace kal::service::library::composer

/*
 * Reads one credited artist from a result row and writes it as a JSON object.
 */
#include "mapper/library/track_artist_view.hpp"

#include "platform/db/row.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

db::DbResult<TrackArtistView> track_artist_view_from_row(const db::Row& row) {
  TrackArtistView a;
  db::RowReader r(row);
  r("artist_id", a.artist_id);
  r("library_artist_id", a.library_artist_id);
  r("name", a.name);
  // Tested after all three reads and before the return, so the caller gets either a completely
  // read artist or the reader's error.
  if (!r) return db::fail(r.error());
  return a;
}

void to_json(nlohmann::ordered_json& json, const TrackArtistView& a) {
  json = nlohmann::ordered_json::object();
  json["artist_id"] = a.artist_id;
  json["library_artist_id"] = a.library_artist_id;
  json["name"] = a.name;
}

}  // namespace kal::mapper::library

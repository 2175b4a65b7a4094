/*
 * Reads an artist from a result row into a plain record and writes that record as a JSON object,
 * using the same names for columns and keys.
 */
#include "mapper/library/artist_list_view.hpp"

#include "platform/db/row.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

db::DbResult<ArtistListView> artist_list_view_from_row(const db::Row& row) {
  ArtistListView a;
  db::RowReader r(row);
  r("id", a.id);
  r("name", a.name);
  r("total_albums", a.total_albums);
  r("total_tracks", a.total_tracks);
  r("total_duration", a.total_duration);
  r("thumbnail_path", a.thumbnail_path);
  // One test covers the six reads above, so a partly filled record never leaves as a success.
  if (!r) return db::fail(r.error());
  return a;
}

void to_json(nlohmann::ordered_json& json, const ArtistListView& a) {
  json = nlohmann::ordered_json::object();
  json["id"] = a.id;
  json["name"] = a.name;
  json["total_albums"] = a.total_albums;
  json["total_tracks"] = a.total_tracks;
  json["total_duration"] = a.total_duration;
  json["thumbnail_path"] = a.thumbnail_path;
}

}  // namespace kal::mapper::library

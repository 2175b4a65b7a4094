/*
 * Turns rows into album records, and records into JSON for one album or a whole list. Both JSON
 * paths build an object with the fixed keys first, then write the values into its slots by
 * position. The key array and the function that fills the slots therefore have to agree in order
 * and count. The list path reuses one object for all albums and appends each to a single string.
 */
#include "mapper/library/album_list_view.hpp"

#include <array>
#include <exception>
#include <string_view>

#include "mapper/library/json_slots.hpp"
#include "platform/db/row.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

namespace {

// The JSON keys, in the record's order.
constexpr std::array<std::string_view, 19> album_keys = {"id",
                                                         "library_id",
                                                         "title",
                                                         "title_normalized",
                                                         "album_type",
                                                         "musicbrainz_id",
                                                         "artist_id",
                                                         "artist",
                                                         "year",
                                                         "genre",
                                                         "cover_url",
                                                         "total_tracks",
                                                         "total_duration",
                                                         "notes",
                                                         "participation",
                                                         "max_bits",
                                                         "max_sample_rate",
                                                         "created_at",
                                                         "updated_at"};

// `j` has the shape of album_keys: its slots are filled in key order.
void fill(platform::json::Json& j, const AlbumListView& a) {
  using slots::put;
  // Position alone links value and key: the ninth put lands on `year`. A field added in only one
  // of the two places would put later values under wrong keys or step past the end.
  auto it = j.begin();
  const auto next = [&]() -> platform::json::Json& { return *it++; };
  put(next(), a.id);
  put(next(), a.library_id);
  put(next(), a.title);
  put(next(), a.title_normalized);
  put(next(), a.album_type);
  put(next(), a.musicbrainz_id);
  put(next(), a.artist_id);
  put(next(), a.artist);
  put(next(), a.year);
  put(next(), a.genre);
  put(next(), a.cover_url);
  put(next(), a.total_tracks);
  put(next(), a.total_duration);
  put(next(), a.notes);
  put(next(), a.participation);
  put(next(), a.max_bits);
  put(next(), a.max_sample_rate);
  put(next(), a.created_at);
  put(next(), a.updated_at);
}

}  // namespace

db::DbResult<AlbumListView> album_list_view_from_row(const db::Row& row) {
  AlbumListView a;
  db::RowReader r(row);
  r("id", a.id);
  r("library_id", a.library_id);
  r("title", a.title);
  r("title_normalized", a.title_normalized);
  r("album_type", a.album_type);
  r("musicbrainz_id", a.musicbrainz_id);
  r("artist_id", a.artist_id);
  r("artist", a.artist);
  r("year", a.year);
  r("genre", a.genre);
  r("cover_url", a.cover_url);
  r("total_tracks", a.total_tracks);
  r("total_duration", a.total_duration);
  r("notes", a.notes);
  // These three are read as columns a row may lack, unlike the ones around them.
  r.if_present("participation", a.participation);
  r.if_present("max_bits", a.max_bits);
  r.if_present("max_sample_rate", a.max_sample_rate);
  r("created_at", a.created_at);
  r("updated_at", a.updated_at);
  if (!r) return db::fail(r.error());
  return a;
}

void to_json(nlohmann::ordered_json& json, const AlbumListView& a) {
  json = slots::make_shape(album_keys);
  fill(json, a);
}

Result<std::string> album_list_json(std::span<const AlbumListView> albums) {
  std::string out = "[";
  try {
    // One object serves the whole list, since fill() writes all 19 slots again for each album.
    platform::json::Json row = slots::make_shape(album_keys);
    nlohmann::detail::serializer<platform::json::Json> serializer{
        nlohmann::detail::output_adapter<char, std::string>(out), ' '};
    for (const AlbumListView& a : albums) {
      fill(row, a);
      // Before the first album `out` holds just "[", so its size tells whether a comma is due; an
      // empty list gives `[]`.
      if (out.size() > 1) out += ',';
      // Compact output, with non-ASCII characters left as they are. Text that is not valid UTF-8
      // makes the dump throw; the catch then returns a failure and the partial string is dropped.
      serializer.dump(row, false, false, 0);
      // The first album's size serves as the estimate for the rest, with a quarter more: 400 bytes
      // and 100 albums reserve 400 * 100 * 5 / 4 + 64 = 50064 bytes.
      if (&a == albums.data()) out.reserve(out.size() * albums.size() * 5 / 4 + 64);
    }
  } catch (const std::exception& e) {
    return fail(platform::json::exception_text(e));
  }
  out += ']';
  return out;
}

}  // namespace kal::mapper::library

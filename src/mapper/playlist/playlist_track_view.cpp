/*
 * Reads playlist tracks and liked tracks from database rows by column name and turns them into
 * JSON. Both have a to_json that builds an ordered object; playlist tracks also have
 * append_view(), which writes the same record straight into a string. playlist_tracks_json() uses
 * the direct form for each row and builds the object only when a text is not UTF-8, to get the
 * serialiser's message. The keys and their order therefore stand twice, in append_view() and in
 * to_json, and must be changed together.
 */
#include "mapper/playlist/playlist_track_view.hpp"

#include <cmath>

#include "platform/db/row.hpp"
#include "platform/json/append.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace kal::mapper::playlist {

namespace db = platform::db;

namespace {

// A duration that is not finite has no JSON number: null.
nlohmann::ordered_json seconds(const std::optional<double>& value) {
  // An absent duration, NaN and infinity all end as null, so the reader of the JSON cannot tell
  // them apart.
  if (value && std::isfinite(*value)) return *value;
  return nullptr;
}

namespace json = platform::json;

// The result speaks of encoding alone: an absent text is written as null and counts as success.
bool append_text(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    json::append_null(out);
    return true;
  }
  return json::append_string(out, *text);
}

void append_number(std::string& out, const std::optional<std::int64_t>& value) {
  if (value)
    json::append_integer(out, *value);
  else
    json::append_null(out);
}

// One record, as to_json and a compact dump write it; false on a text that
// is not UTF-8.
bool append_view(std::string& out, const PlaylistTrackView& v) {
  // Braces, commas and keys are literal text here, so a new field needs its own leading comma and
  // the same place in to_json.
  out += "{\"playlist_item_id\":";
  json::append_integer(out, v.playlist_item_id);
  out += ",\"playlist_id\":";
  json::append_integer(out, v.playlist_id);
  out += ",\"sort_index\":";
  json::append_integer(out, v.sort_index);
  out += ",\"library_track_id\":";
  bool ok = json::append_string(out, v.library_track_id);
  out += ",\"title\":";
  // The call stands left of && so that it runs even after an earlier failure; `ok` just remembers
  // that one occurred.
  ok = append_text(out, v.title) && ok;
  out += ",\"duration\":";
  if (v.duration)
    json::append_double(out, *v.duration);
  else
    json::append_null(out);
  out += ",\"play_count\":";
  json::append_integer(out, v.play_count);
  out += ",\"track_number\":";
  append_number(out, v.track_number);
  out += ",\"disc_number\":";
  append_number(out, v.disc_number);
  out += ",\"album_id\":";
  ok = append_text(out, v.album_id) && ok;
  out += ",\"album_title\":";
  ok = append_text(out, v.album_title) && ok;
  out += ",\"artist_id\":";
  ok = append_text(out, v.artist_id) && ok;
  out += ",\"artist_name\":";
  ok = append_text(out, v.artist_name) && ok;
  out += ",\"path\":";
  ok = append_text(out, v.path) && ok;
  out += ",\"thumbnail_path\":";
  ok = append_text(out, v.thumbnail_path) && ok;
  out += '}';
  return ok;
}

}  // namespace

Result<std::string> playlist_tracks_json(std::span<const PlaylistTrackView> rows) {
  std::string out;
  out += '[';
  for (const PlaylistTrackView& row : rows) {
    // A size of 1 means that only the bracket has been written, which marks the first row: it gets
    // no comma and, once written, serves as the sample for the reserve below.
    const std::size_t mark = out.size();
    if (mark > 1) out += ',';
    if (!append_view(out, row)) {
      // A text that is not UTF-8: the serialiser's own dump says where.
      const json::Json value = row;
      // The direct writer reports only that it failed, so the row is dumped again through to_json
      // for the description. Should that dump succeed, the call still fails, because `out` already
      // holds a partial record.
      auto dumped = json::dump(value);
      if (!dumped) return fail(std::move(dumped.error()));
      return fail("the playlist track writer has failed");
    }
    // For 10 rows and 301 bytes after the first, this reserves 301 * 10 * 5 / 4 + 64 = 3826, the
    // division rounding down.
    if (mark == 1) out.reserve(out.size() * rows.size() * 5 / 4 + 64);
  }
  out += ']';
  return out;
}

// The reader is tested once, after the last column; on an error the partly filled view is dropped
// and the error passed on.
db::DbResult<PlaylistTrackView> playlist_track_view_from_row(const db::Row& row) {
  PlaylistTrackView v;
  db::RowReader r(row);
  r("playlist_item_id", v.playlist_item_id)("playlist_id", v.playlist_id)("sort_index", v.sort_index)(
      "library_track_id", v.library_track_id)("title", v.title)("duration", v.duration)(
      "play_count", v.play_count)("track_number", v.track_number)("disc_number", v.disc_number)(
      "album_id", v.album_id)("album_title", v.album_title)("artist_id", v.artist_id)(
      "artist_name", v.artist_name)("path", v.path)("thumbnail_path", v.thumbnail_path);
  if (!r) return db::fail(r.error());
  return v;
}

// ordered_json keeps keys in the order of insertion, so the order of these assignments is the
// order in the output. The empty object assigned first drops whatever `json` held before.
void to_json(nlohmann::ordered_json& json, const PlaylistTrackView& v) {
  json = nlohmann::ordered_json::object();
  json["playlist_item_id"] = v.playlist_item_id;
  json["playlist_id"] = v.playlist_id;
  json["sort_index"] = v.sort_index;
  json["library_track_id"] = v.library_track_id;
  json["title"] = v.title;
  json["duration"] = seconds(v.duration);
  json["play_count"] = v.play_count;
  json["track_number"] = v.track_number;
  json["disc_number"] = v.disc_number;
  json["album_id"] = v.album_id;
  json["album_title"] = v.album_title;
  json["artist_id"] = v.artist_id;
  json["artist_name"] = v.artist_name;
  json["path"] = v.path;
  json["thumbnail_path"] = v.thumbnail_path;
}

// Works as playlist_track_view_from_row() does, with one check of the reader for all columns.
db::DbResult<TrackLikedView> track_liked_view_from_row(const db::Row& row) {
  TrackLikedView v;
  db::RowReader r(row);
  r("id", v.id)("liked_at", v.liked_at)("path", v.path)("library_cache_id", v.library_cache_id)(
      "title", v.title)("artist", v.artist)("album", v.album)("duration", v.duration)(
      "thumbnail_path", v.thumbnail_path)("bits_per_sample", v.bits_per_sample)(
      "audio_format", v.audio_format)("mime_type", v.mime_type);
  if (!r) return db::fail(r.error());
  return v;
}

void to_json(nlohmann::ordered_json& json, const TrackLikedView& v) {
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  // The timestamp goes out as text, since JSON has no date type.
  json["liked_at"] = platform::json::format_datetime(v.liked_at);
  json["path"] = v.path;
  json["library_cache_id"] = v.library_cache_id;
  json["title"] = v.title;
  json["artist"] = v.artist;
  json["album"] = v.album;
  // Passes through seconds() so that a duration without a JSON number is null in the object
  // itself, before any dump.
  json["duration"] = seconds(v.duration);
  json["thumbnail_path"] = v.thumbnail_path;
  json["bits_per_sample"] = v.bits_per_sample;
  json["audio_format"] = v.audio_format;
  json["mime_type"] = v.mime_type;
}

}  // namespace kal::mapper::playlist

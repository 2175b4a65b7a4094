/*
 * Maps one listening-history entry in both directions it travels: from a database row into a
 * RecentFileListView, and from that record into JSON. The two functions share no state and meet
 * only in the struct, so a field has to be named in both to get from the query to the page.
 * Reading can fail and reports it through the result, while writing turns values that JSON has no
 * number for into null.
 */
#include "mapper/recent/recent_file_list_view.hpp"

#include <cmath>

#include "platform/db/row.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::recent {

namespace db = platform::db;

db::DbResult<RecentFileListView> recent_file_list_view_from_row(const db::Row& row) {
  RecentFileListView v;
  db::RowReader r(row);
  // Each call binds one column name to one member, and the chain is tested for failure only once,
  // after the last column. The member's type carries the rule: an optional member such as title
  // may be null, a plain one such as play_count may not.
  r("id", v.id)("library_cache_id", v.library_cache_id)("path", v.path)("last_played_at", v.last_played_at)(
      "last_position", v.last_position)("play_count", v.play_count)("cache_id", v.cache_id)("cache_path",
                                                                                            v.cache_path)(
      "title", v.title)("artist", v.artist)("album", v.album)("album_artist", v.album_artist)("year", v.year)(
      "genre", v.genre)("track_number", v.track_number)("disc_number", v.disc_number)("duration", v.duration)(
      "bitrate", v.bitrate)("bits_per_sample", v.bits_per_sample)("sample_rate", v.sample_rate)(
      "channels", v.channels)("audio_format", v.audio_format)("mime_type", v.mime_type)("file_size", v.file_size)(
      "extra_tags", v.extra_tags)("thumbnail_path", v.thumbnail_path)("last_scanned_at", v.last_scanned_at)(
      "liked", v.liked);
  // A failed read drops the partly filled record, so callers get either a full view or the error.
  if (!r) return db::fail(r.error());
  return v;
}

void to_json(nlohmann::ordered_json& json, const RecentFileListView& v) {
  namespace pj = platform::json;
  // Keys keep the order in which they are first assigned, because ordered_json remembers insertion
  // order; moving a line below moves the key in the output.
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  json["library_cache_id"] = v.library_cache_id;
  json["path"] = v.path;
  json["last_played_at"] = pj::format_datetime(v.last_played_at);
  // JSON has no NaN or infinity, so such a position is stored as null here, while 0 stays the
  // number 0.
  if (std::isfinite(v.last_position))
    json["last_position"] = v.last_position;
  else
    json["last_position"] = nullptr;
  json["play_count"] = v.play_count;
  json["cache_id"] = v.cache_id;
  json["cache_path"] = v.cache_path;
  json["title"] = v.title;
  json["artist"] = v.artist;
  json["album"] = v.album;
  json["album_artist"] = v.album_artist;
  json["year"] = v.year;
  json["genre"] = v.genre;
  json["track_number"] = v.track_number;
  json["disc_number"] = v.disc_number;
  // Null covers two cases, no duration at all and one that is not finite; the first test must come
  // first, as it guards the dereference.
  if (v.duration && std::isfinite(*v.duration))
    json["duration"] = *v.duration;
  else
    json["duration"] = nullptr;
  json["bitrate"] = v.bitrate;
  json["bits_per_sample"] = v.bits_per_sample;
  json["sample_rate"] = v.sample_rate;
  json["channels"] = v.channels;
  json["audio_format"] = v.audio_format;
  json["mime_type"] = v.mime_type;
  json["file_size"] = v.file_size;
  json["extra_tags"] = v.extra_tags;
  json["thumbnail_path"] = v.thumbnail_path;
  // format_datetime is given a plain timestamp, so the optional is tested and unwrapped first.
  if (v.last_scanned_at)
    json["last_scanned_at"] = pj::format_datetime(*v.last_scanned_at);
  else
    json["last_scanned_at"] = nullptr;
  json["liked"] = v.liked;
}

}  // namespace kal::mapper::recent

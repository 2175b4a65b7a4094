/*
 * Reads playlists and their track references back from an export file. A playlist's tracks are
 * only checked to be an array and kept as raw JSON; each element can then be read on its own
 * through the ExportTrackRef overload, so one malformed reference does not fail the playlist's own
 * read.
 */
#include "entity/playlist/playlist_export.hpp"

#include "platform/json/record.hpp"

namespace kal::entity::playlist {
namespace {

// The "tracks" member: any array, kept as it is.
struct TrackRefs {
  platform::json::Json value;
};

// Only the outer type is tested: [] and [1, "x"] both pass, while an object or null is refused.
Result<TrackRefs> read_json(const platform::json::Json& value, std::type_identity<TrackRefs>) {
  if (!value.is_array()) return fail(platform::json::invalid_type(value, "a sequence"));
  return TrackRefs{value};
}

}  // namespace

Result<ExportPlaylist> read_json(const platform::json::Json& value, std::type_identity<ExportPlaylist>) {
  ExportPlaylist p;
  TrackRefs tracks;
  // These are read as optionals so that a missing or null key can be told from an explicit false;
  // the defaults are applied after the read.
  std::optional<bool> is_mix, pinned;
  platform::json::RecordReader r(value, "struct ExportPlaylist");
  r.field("name", p.name)
      .field("description", p.description)
      .field("color", p.color)
      .field("icon", p.icon)
      .field("position", p.position)
      .field("rules", p.rules)
      .field("is_mix", is_mix)
      .field("pinned", pinned)
      .field("tracks", tracks);
  // This finish takes no record, because p is still incomplete: the tracks and both flags are
  // moved in only once the read has succeeded.
  if (auto done = r.finish(); !done) return fail(std::move(done.error()));
  p.tracks = std::move(tracks.value);
  p.is_mix = is_mix.value_or(false);
  // An explicit false stays false; only an absent or null key becomes true.
  p.pinned = pinned.value_or(true);
  return p;
}

Result<ExportTrackRef> read_json(const platform::json::Json& value, std::type_identity<ExportTrackRef>) {
  ExportTrackRef t;
  platform::json::RecordReader r(value, "struct ExportTrackRef");
  r.field("path", t.path)
      .field("title", t.title)
      .field("artist", t.artist)
      .field("album", t.album)
      .field("duration", t.duration);
  return r.finish(std::move(t));
}

}  // namespace kal::entity::playlist

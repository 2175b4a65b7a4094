#include "entity/playlist/playlist_export.hpp"

#include "platform/json/record.hpp"

namespace kal::entity::playlist {
namespace {

// The "tracks" member: any array, kept as it is.
struct TrackRefs {
  platform::json::Json value;
};

Result<TrackRefs> read_json(const platform::json::Json& value, std::type_identity<TrackRefs>) {
  if (!value.is_array()) return fail(platform::json::invalid_type(value, "a sequence"));
  return TrackRefs{value};
}

}  // namespace

Result<ExportPlaylist> read_json(const platform::json::Json& value, std::type_identity<ExportPlaylist>) {
  ExportPlaylist p;
  TrackRefs tracks;
  platform::json::RecordReader r(value, "struct ExportPlaylist");
  r.field("name", p.name)
      .field("description", p.description)
      .field("color", p.color)
      .field("icon", p.icon)
      .field("position", p.position)
      .field("rules", p.rules)
      .field_or_default("is_mix", p.is_mix)
      .field_or_default("pinned", p.pinned)
      .field("tracks", tracks);
  if (auto done = r.finish(); !done) return fail(std::move(done.error()));
  p.tracks = std::move(tracks.value);
  return p;
}

}  // namespace kal::entity::playlist

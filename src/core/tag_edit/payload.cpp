/*
 * Reads the page's JSON edit into payload structs, field by field through a RecordReader whose
 * finish gives the value or an error. Checks on meaning, such as images and cover both being
 * present, are left to to_tag_edit.
 */
#include "core/tag_edit/payload.hpp"

#include "platform/json/record.hpp"

namespace kal::core::tag_edit {

// Overloads can't differ by return type alone, so the type_identity argument selects the record to
// read.
Result<ImageSlotPayload> read_json(const platform::json::Json& value, std::type_identity<ImageSlotPayload>) {
  ImageSlotPayload p;
  platform::json::RecordReader r(value, "struct ImageSlotPayload");
  r.field("id", p.id)
      .field("path", p.path)
      .field("picture_type", p.picture_type)
      .field("description", p.description);
  return r.finish(std::move(p));
}

Result<TagEditPayload> read_json(const platform::json::Json& value, std::type_identity<TagEditPayload>) {
  TagEditPayload p;
  platform::json::RecordReader r(value, "struct TagEditPayload");
  // Track and disc numbers stay text here; numeric_field parses them later, so that blank can mean
  // clear.
  r.field("title", p.title)
      .field("artist", p.artist)
      .field("album", p.album)
      .field("album_artist", p.album_artist)
      .field("year", p.year)
      .field("genre", p.genre)
      .field("comment", p.comment)
      .field("composer", p.composer)
      .field("track_number", p.track_number)
      .field("total_tracks", p.total_tracks)
      .field("disc_number", p.disc_number)
      .field("total_discs", p.total_discs)
      .field("images", p.images)
      .field("cover", p.cover);
  return r.finish(std::move(p));
}

Result<TagEditItem> read_json(const platform::json::Json& value, std::type_identity<TagEditItem>) {
  TagEditItem item;
  platform::json::RecordReader r(value, "struct TagEditItem");
  r.field("path", item.path).field("edit", item.edit);
  return r.finish(std::move(item));
}

}  // namespace kal::core::tag_edit

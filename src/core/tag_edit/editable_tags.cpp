/*
 * Narrows a full tag record to the fields the editor shows.
 */
#include "core/tag_edit/editable_tags.hpp"

#include <utility>

namespace kal::core::tag_edit {

mapper::tags::EditableTags to_editable(entity::audio::AudioTags tags) {
  // The record is taken by value, so its strings can be moved out. Designated initializers must
  // follow the declaration order of EditableTags.
  return mapper::tags::EditableTags{
      .title = std::move(tags.title),
      .artist = std::move(tags.artist),
      .album = std::move(tags.album),
      .album_artist = std::move(tags.album_artist),
      .year = std::move(tags.year),
      .genre = std::move(tags.genre),
      .comment = std::move(tags.comment),
      .composer = std::move(tags.composer),
      .track_number = tags.track_number,
      .total_tracks = tags.total_tracks,
      .disc_number = tags.disc_number,
      .total_discs = tags.total_discs,
  };
}

}  // namespace kal::core::tag_edit

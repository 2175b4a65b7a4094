/*
 * Builds the picture records shown by the tag editor, one for listed pictures and one for previews
 * of prepared ones.
 */
#include "core/tag_edit/image_views.hpp"

#include <string>
#include <utility>

#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/injector/tag_edit.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::tag_edit {
using entity::audio::ImageType;

mapper::tags::EmbeddedImage embedded_image(const entity::audio::AttachedImage& image, std::uint64_t index,
                                           bool embedded) {
  // Kind, number and cover flag below all derive from this one value, so they can't disagree.
  const ImageType type = image.image_type.value_or(ImageType::Other);
  mapper::tags::EmbeddedImage out;
  // The id depends on the bytes alone: the same picture attached twice gets the same id, and the
  // index tells the entries apart.
  out.id = audio_metadata::injector::picture_id(image.bytes);
  out.index = index;
  out.kind = std::string(entity::audio::image_type_name(type));
  out.picture_type = static_cast<std::uint8_t>(type);
  out.is_cover = type == ImageType::CoverFront;
  out.mime_type = image.mime_type;
  if (image.description && !platform::text::trim(*image.description).empty())
    out.description = image.description;
  out.bytes = image.bytes.size();
  out.src = image.image_src;
  out.embedded = embedded;
  return out;
}

mapper::tags::PreparedImageView prepared_image_view(audio_metadata::injector::PreparedImage prepared) {
  mapper::tags::PreparedImageView view;
  // The URL must be built before the next line moves the MIME type away.
  view.src = "data:" + prepared.mime_type + ";base64," + audio_metadata::base64_encode(prepared.bytes);
  view.mime_type = std::move(prepared.mime_type);
  view.width = prepared.width;
  view.height = prepared.height;
  // Size of the decoded picture, not of the longer base64 text in src.
  view.bytes = prepared.bytes.size();
  view.original_bytes = prepared.original_bytes;
  view.recompressed = prepared.recompressed;
  return view;
}

}  // namespace kal::core::tag_edit

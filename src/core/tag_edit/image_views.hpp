#pragma once
// Pictures as the tag editor lists and previews them. Pure; any thread.
#include <cstdint>

#include "core/audio_metadata/injector/prepared_image.hpp"
#include "entity/audio/audio_file.hpp"
#include "mapper/tags/tag_views.hpp"

namespace kal::core::tag_edit {

// The listing entry of the picture at `index`: its id is the FNV-1a of its
// bytes, a picture without a type is type 0, a blank description is none.
// `embedded` is false for a folder's cover file.
mapper::tags::EmbeddedImage embedded_image(const entity::audio::AttachedImage& image, std::uint64_t index,
                                           bool embedded);

// The prepared bytes as a data URL with their type, size and dimensions.
mapper::tags::PreparedImageView prepared_image_view(audio_metadata::injector::PreparedImage prepared);

}  // namespace kal::core::tag_edit

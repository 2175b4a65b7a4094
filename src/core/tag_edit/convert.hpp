#pragma once
// A page's tag change made into the writer's TagEdit. New pictures are read
// and prepared here, so the conversion is blocking file work.
#include <cstdint>
#include <optional>
#include <string>

#include "core/audio_metadata/injector/tag_edit.hpp"
#include "core/tag_edit/payload.hpp"
#include "platform/result.hpp"

namespace kal::core::tag_edit {

// The most bytes read from a picture file to embed.
inline constexpr std::uint64_t max_picture_file = 256ull << 20;

// Missing: keep; blank: clear; a decimal u16 (optional "+", white space
// around ignored): set; anything else: keep, silently.
audio_metadata::injector::NumberEdit numeric_field(const std::optional<std::string>& text);

// Errors: "Image sans origine : ni identifiant, ni chemin", "Lecture de
// l'image {path} : {error}", the preparation's text.
Result<audio_metadata::injector::ImageSlot> to_image_slot(ImageSlotPayload payload);

// Errors: the inconsistency text when both `images` and `cover` are given,
// then those of to_image_slot.
Result<audio_metadata::injector::TagEdit> to_tag_edit(TagEditPayload payload);

}  // namespace kal::core::tag_edit

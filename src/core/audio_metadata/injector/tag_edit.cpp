/*
 * Works out what a requested tag change means for the pictures already in a file. The writer names
 * each picture with picture_id() and passes the list to resolve(), whose slots refer back to kept
 * pictures by that id.
 */
#include "core/audio_metadata/injector/tag_edit.hpp"

#include <fmt/core.h>

namespace kal::core::audio_metadata::injector {

std::optional<std::vector<ImageSlot>> ImagePlan::resolve(const std::vector<ExistingImage>& existing) const {
  if (const auto* replace = std::get_if<Replace>(&plan)) return replace->slots;
  const auto* cover = std::get_if<Cover>(&plan);
  if (cover == nullptr) return std::nullopt;
  std::vector<ImageSlot> slots;
  slots.push_back(cover->slot);
  // The slot may carry another type, so it is forced to front cover.
  slots.front().picture_type = 3;
  // With existing types 3, 0 and 4, the result is the new cover, then 0 and 4.
  for (const ExistingImage& image : existing) {
    if (image.picture_type == 3) continue;
    slots.push_back(ImageSlot{image.description, ExistingSource{image.id}, image.picture_type});
  }
  return slots;
}

bool TagEdit::is_empty() const {
  return is_keep(title) && is_keep(artist) && is_keep(album) && is_keep(album_artist) && is_keep(year) &&
         is_keep(genre) && is_keep(comment) && is_keep(composer) && images.is_keep() &&
         is_keep(track_number) && is_keep(total_tracks) && is_keep(disc_number) && is_keep(total_discs);
}

std::string picture_id(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}", hash);
}

}  // namespace kal::core::audio_metadata::injector

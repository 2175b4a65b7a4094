/*
 * Enumerators serve as indexes into the name tables, and numbers outside a table are caught before
 * the lookup.
 */
#include "entity/audio/audio_file.hpp"

#include <array>

namespace kal::entity::audio {
namespace {

// Same order as AudioFormat. "Unknown" stays last because audio_format_name falls back to the last
// entry.
constexpr std::array<std::string_view, 10> format_names = {
    "MP3", "FLAC", "OGG", "ALAC", "AAC", "DFF", "DSF", "WAV", "AIFF", "Unknown",
};

// Entry n names picture type n, so "CoverFront" is at index 3. A list that is too short still
// compiles and leaves empty names at its end.
constexpr std::array<std::string_view, image_type_count> image_type_names = {
    "Other",
    "Icon32x32PNG",
    "IconOther",
    "CoverFront",
    "CoverBack",
    "LeafletPage",
    "MediaLabel",
    "LeadArtist",
    "Artist",
    "Conductor",
    "BandOrchestra",
    "Composer",
    "LyricistTextWriter",
    "RecordingLocation",
    "DuringRecording",
    "DuringPerformance",
    "MovieVideoScreenCapture",
    "ABrightColouredFish",
    "Illustration",
    "BandArtistLogo",
    "PublisherStudioLogo",
};

}  // namespace

std::string_view audio_format_name(AudioFormat format) noexcept {
  const auto index = static_cast<std::size_t>(format);
  return index < format_names.size() ? format_names[index] : format_names.back();
}

std::string_view image_type_name(ImageType type) noexcept {
  const auto index = static_cast<std::size_t>(type);
  return index < image_type_names.size() ? image_type_names[index] : image_type_names.front();
}

std::optional<ImageType> image_type_from_byte(std::uint8_t byte) noexcept {
  // Tested before the cast: 20 gives PublisherStudioLogo, 21 gives nothing.
  if (byte >= image_type_count) return std::nullopt;
  return static_cast<ImageType>(byte);
}

AttachedImage AttachedImage::cover(std::string image_src) {
  AttachedImage image;
  image.image_type = ImageType::CoverFront;
  image.mime_type = "image/jpeg";
  image.image_src = std::move(image_src);
  return image;
}

}  // namespace kal::entity::audio

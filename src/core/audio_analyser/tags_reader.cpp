// The generic half of tag reading: standard meanings onto AudioTags fields,
// everything else into custom_tags. The per-format tables live with the
// block readers.
#include <cmath>
#include <string>
#include <string_view>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/data_url.hpp"
#include "helper/string/normalize.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_analyser {
using entity::audio::AttachedImage;
using entity::audio::AudioTags;
using entity::audio::ImageType;

namespace {

char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The suffix test catches freeform MP4 names such as "----:mean:ARTISTS"; letter case does not
// matter.
bool is_artists_key(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = ascii_lower(c);
  return lower == "artists" || lower.ends_with(":artists");
}

// One value of a multi-valued artists tag: pieces between NULs and line
// feeds, trimmed, empty ones dropped.
void append_artists(AudioTags& tags, std::string_view value) {
  // The end position is included on purpose: it allows one last, possibly empty piece, and the
  // next start then lies past the end and stops the loop. For "A\nB" the pieces start at 0 and 2,
  // and the loop ends with start at 4.
  std::size_t start = 0;
  while (start <= value.size()) {
    // The explicit length 2 is needed because a plain literal would end at its leading NUL and
    // search for nothing.
    std::size_t end = value.find_first_of(std::string_view("\0\n", 2), start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view piece = platform::text::trim(value.substr(start, end - start));
    if (!piece.empty()) tags.custom_tags.emplace_back("ARTISTS", std::string(piece));
    start = end + 1;
  }
}

// "A" followed by "B" gives "A; B". Repeated values are not filtered out, and a value the field
// already held counts as the first.
void join(std::optional<std::string>& field, const std::string& value) {
  if (field) {
    *field += "; ";
    *field += value;
  } else {
    field = value;
  }
}

// Numbers above 65535 give none instead of being cut to their low bits.
std::optional<std::uint16_t> sixteen_bits(std::uint64_t number) {
  if (number < 65536) return static_cast<std::uint16_t>(number);
  return std::nullopt;
}

// min(round(value ÷ 1 000 000 × 10), 10) × 0.5: half stars from 0 to 5.
double stars(std::uint64_t value) {
  // 750 000 is 7.5 steps, rounded to 8, hence 4.0 stars. The cap holds numbers above full scale at
  // 5.
  const double steps = std::round(static_cast<double>(value) / 1'000'000.0 * 10.0);
  return std::min(steps, 10.0) * 0.5;
}

// Takes ID3v2 picture type numbers. The result always holds a type: a missing role gives Other, as
// do the numbers without a case.
std::optional<ImageType> image_type_of(const std::optional<std::uint8_t>& picture_type) {
  if (!picture_type) return ImageType::Other;
  switch (*picture_type) {
    case 3:
      return ImageType::CoverFront;
    case 4:
      return ImageType::CoverBack;
    case 5:
      return ImageType::LeafletPage;
    case 6:
      return ImageType::MediaLabel;
    case 7:
      return ImageType::Artist;  // lead artist
    case 8:
      return ImageType::Artist;
    case 9:
      return ImageType::Conductor;
    case 10:
      return ImageType::Artist;  // band or orchestra
    case 11:
      return ImageType::Composer;
    case 12:
      return ImageType::LyricistTextWriter;
    case 13:
      return ImageType::RecordingLocation;
    case 14:
      return ImageType::DuringRecording;
    case 15:
      return ImageType::DuringPerformance;
    case 16:
      return ImageType::MovieVideoScreenCapture;
    case 18:
      return ImageType::Illustration;
    case 19:
      return ImageType::PublisherStudioLogo;  // band or artist logo
    case 20:
      return ImageType::PublisherStudioLogo;
    default:
      return ImageType::Other;  // icons, the fish, unknown roles
  }
}

}  // namespace

// Starts from the tags passed in and applies the revision in order, so order decides conflicts:
// for most single fields the last value wins, artists are joined, and the year keeps the first
// value found.
AudioTags AudioAnalyser::tags_reader(AudioTags tags, const MetadataRevision& revision, bool mp4_family) {
  for (const MetaTag& tag : revision.tags) {
    if (!tag.standard) {
      // Artists lists are split into single names under one common key, whatever spelling the
      // block used; other unknown tags keep their raw key.
      if (is_artists_key(tag.key))
        append_artists(tags, tag.value);
      else
        tags.custom_tags.emplace_back(tag.key, tag.value);
      continue;
    }
    switch (*tag.standard) {
      case StandardKey::TrackTitle:
        tags.title = tag.value;
        break;
      case StandardKey::Artist:
        join(tags.artist, tag.value);
        break;
      case StandardKey::Album:
        tags.album = tag.value;
        break;
      case StandardKey::AlbumArtist:
        join(tags.album_artist, tag.value);
        break;
      case StandardKey::Composer:
        tags.composer = tag.value;
        break;
      case StandardKey::Writer:
        // The first writer fills an empty composer; a second one, or a writer outside the MP4
        // family, is kept as a custom tag. A Composer tag that comes later still overwrites the
        // field.
        if (mp4_family && !tags.composer)
          tags.composer = tag.value;
        else
          tags.custom_tags.emplace_back(tag.key, tag.value);
        break;
      case StandardKey::Genre:
        tags.genre = tag.value;
        break;
      case StandardKey::Comment:
        tags.comment = tag.value;
        break;
      case StandardKey::Copyright:
        tags.copyright = tag.value;
        break;
      // Both meanings share one field, so the later of the two in the block wins.
      case StandardKey::EncodedBy:
      case StandardKey::Encoder:
        tags.encoded_by = tag.value;
        break;
      case StandardKey::Date:
        // Dates are tried only while no year is set, so a year passed in with the tags is never
        // replaced here.
        if (!tags.year) tags.year = helper::string::normalize_year(tag.value);
        break;
      case StandardKey::Year:
        // Goes through text so that a numeric year gets the same normalisation as a date.
        if (!tags.year) tags.year = helper::string::normalize_year(std::to_string(tag.number));
        break;
      case StandardKey::Rating:
        tags.rating = stars(tag.number);
        break;
      case StandardKey::Bpm:
        tags.bpm = std::to_string(tag.number);
        break;
      case StandardKey::TrackNumber:
        // This assigns even when the number does not fit: 70000 clears a track number set earlier.
        // The three cases below work the same way.
        tags.track_number = sixteen_bits(tag.number);
        break;
      case StandardKey::TrackTotal:
        tags.total_tracks = sixteen_bits(tag.number);
        break;
      case StandardKey::DiscNumber:
        tags.disc_number = sixteen_bits(tag.number);
        break;
      case StandardKey::DiscTotal:
        tags.total_discs = sixteen_bits(tag.number);
        break;
    }
  }
  return tags;
}

// Takes the picture by value so that its strings and bytes can be moved into the image rather than
// copied.
AttachedImage AudioAnalyser::attached_image(MetaPicture picture, bool light) {
  AttachedImage image;
  image.image_type = image_type_of(picture.picture_type);
  // A missing and an empty MIME type are treated alike, so the image always has a type to put into
  // its data URL.
  image.mime_type =
      picture.mime_type && !picture.mime_type->empty() ? std::move(*picture.mime_type) : "image/unknown";
  if (picture.description && !picture.description->empty())
    image.description = std::move(picture.description);
  image.bytes = std::move(picture.bytes);
  // Must follow the two assignments it reads from, the MIME type and the bytes. A light image
  // skips this step and so has no second, encoded form of the picture.
  if (!light) image.image_src = audio_metadata::image_data_url(image.mime_type, image.bytes);
  return image;
}

}  // namespace kal::core::audio_analyser

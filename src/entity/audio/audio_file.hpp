#pragma once
// What the program knows about one audio file: its audio properties, its tags
// and its pictures. Plain values; copying a record copies everything, picture
// bytes included. The JSON form is in audio_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kal::entity::audio {

enum class AudioFormat : std::uint8_t { MP3, FLAC, OGG, ALAC, AAC, DFF, DSF, WAV, AIFF, Unknown };

// "MP3", "FLAC", …, "Unknown": the JSON string and the debug form.
std::string_view audio_format_name(AudioFormat format) noexcept;

// ID3v2 picture types: a variant's value is its picture type byte.
enum class ImageType : std::uint8_t {
  Other = 0,
  Icon32x32PNG = 1,
  IconOther = 2,
  CoverFront = 3,
  CoverBack = 4,
  LeafletPage = 5,
  MediaLabel = 6,
  LeadArtist = 7,
  Artist = 8,
  Conductor = 9,
  BandOrchestra = 10,
  Composer = 11,
  LyricistTextWriter = 12,
  RecordingLocation = 13,
  DuringRecording = 14,
  DuringPerformance = 15,
  MovieVideoScreenCapture = 16,
  ABrightColouredFish = 17,
  Illustration = 18,
  BandArtistLogo = 19,
  PublisherStudioLogo = 20,
};

inline constexpr std::uint8_t image_type_count = 21;

// "Other", "CoverFront", …: the JSON string and the debug form.
std::string_view image_type_name(ImageType type) noexcept;

// The type whose picture type byte is `byte`, none above 20.
std::optional<ImageType> image_type_from_byte(std::uint8_t byte) noexcept;

struct AttachedImage {
  std::optional<ImageType> image_type;
  std::string mime_type;                 // as the source states it
  std::optional<std::string> description;  // absent when none or empty
  std::vector<std::uint8_t> bytes;       // never written to JSON
  std::string image_src;                 // a data URL for the UI, or empty

  // A front cover known only by its source (a data URL of a cached image):
  // "image/jpeg", no description, no bytes.
  static AttachedImage cover(std::string image_src);

  bool operator==(const AttachedImage&) const = default;
};

struct AudioTags {
  std::optional<std::string> id3_version;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> comment;
  std::optional<std::uint16_t> track_number;
  std::optional<std::string> genre;
  std::optional<double> rating;
  std::optional<std::string> album_artist;
  std::optional<std::string> composer;
  std::optional<std::string> original_artist;
  std::optional<std::string> part_of_set;
  std::optional<std::string> publisher;
  std::optional<std::string> encoded_by;
  std::optional<std::string> encoding_settings;
  std::optional<std::string> bpm;
  std::optional<std::uint32_t> duration;
  std::optional<std::string> language;
  std::optional<std::string> media_type;
  std::optional<std::string> file_type;
  std::optional<std::string> copyright;
  std::optional<std::string> internet_radio_station_name;
  std::optional<std::string> internet_radio_station_owner;
  std::optional<std::string> conductor;
  std::optional<std::string> lyricist;
  std::optional<std::string> remix_artist;
  std::optional<std::string> arranged_by;
  std::optional<std::string> interpreted_by;
  std::optional<std::string> mood;
  std::optional<std::string> isrc;
  std::optional<std::uint16_t> disc_number;
  std::optional<std::uint16_t> total_discs;
  std::optional<bool> compilation;
  std::optional<std::string> subtitle;
  std::optional<std::string> key;
  std::optional<std::uint16_t> total_tracks;
  std::optional<std::string> lyrics;
  std::optional<std::string> unsynchronised_lyrics;
  std::optional<std::string> official_audio_source_url;
  std::optional<std::string> official_audio_file_url;
  std::optional<std::string> official_artist_url;
  std::optional<std::string> payment_url;
  std::optional<std::string> publisher_url;
  // (name, value) in reading order; names may repeat.
  std::vector<std::pair<std::string, std::string>> custom_tags;
  std::vector<AttachedImage> attached_images;

  bool operator==(const AudioTags&) const = default;
};

// Seconds as the duration tag holds them: toward zero, within 0 …
// 4294967295; not-a-number and negative values give 0.
inline std::uint32_t duration_tag(double seconds) noexcept {
  if (!(seconds > 0)) return 0;
  if (seconds >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(seconds);
}

struct AudioFile {
  std::string path;
  AudioFormat audio_format = AudioFormat::Unknown;
  std::uint64_t file_size = 0;
  float duration = 0.0f;  // seconds
  std::uint32_t bits_per_sample = 0;  // 0 when unknown
  std::uint32_t bitrate = 0;          // kbit/s
  std::uint32_t sample_rate = 0;      // Hz
  std::uint64_t channels = 0;
  std::optional<std::uint32_t> track_id;  // absent when the container was not decoded
  AudioTags tags;

  bool operator==(const AudioFile&) const = default;
};

}  // namespace kal::entity::audio

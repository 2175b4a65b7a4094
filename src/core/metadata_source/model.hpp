#pragma once
// The records the online catalogues give the tag editor: the choice of
// catalogue, search hits, one album with its tracks and one track's tag
// values. Each is written as an object with its fields in the order below;
// an absent optional is written as null.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::metadata_source {

using Json = nlohmann::ordered_json;

// Read only: "deezer" or "musicbrainz" (exact case), or an object with that
// single key and a null value.
enum class Source { deezer, musicbrainz };

struct AlbumHit {
  std::string id;
  std::string title;
  std::string artist;
  std::optional<std::string> cover;
  std::uint32_t track_count = 0;
  std::optional<std::string> detail;  // MusicBrainz only
};

struct TrackHit {
  std::string id;  // MusicBrainz: "{recording}@{release}"
  std::string title;
  std::string artist;
  std::string album;
  std::optional<std::string> cover;
  std::uint32_t duration = 0;  // seconds
};

struct AlbumTrack {
  std::uint16_t key = 0;  // unique within one album detail
  std::uint16_t position = 0;
  std::uint16_t disc = 1;
  std::string title;
  std::string artist;
  std::uint32_t duration = 0;  // seconds
  std::optional<std::string> composer;
  std::string id;
};

struct AlbumDetail {
  std::string id;
  std::string title;
  std::string artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::string> cover;
  std::vector<AlbumTrack> tracks;
};

struct TrackValues {
  std::string title;
  std::string artist;
  std::string album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::uint16_t> track_number;
  std::optional<std::uint32_t> total_tracks;
  std::optional<std::uint16_t> disc_number;
  std::optional<std::string> composer;
  std::optional<std::string> cover;
};

Result<Source> read_json(const Json& value, std::type_identity<Source>);
void to_json(Json& json, const AlbumHit& hit);
void to_json(Json& json, const TrackHit& hit);
void to_json(Json& json, const AlbumTrack& track);
void to_json(Json& json, const AlbumDetail& album);
void to_json(Json& json, const TrackValues& values);

// The first four bytes of a release date when it has at least four and, when
// longer, its fifth byte begins a character; else none.
std::optional<std::string> release_year(std::string_view date);

// Milliseconds to the nearest whole second, halves up, kept to 32 bits.
std::uint32_t rounded_seconds(std::uint64_t milliseconds) noexcept;

}  // namespace kal::core::metadata_source

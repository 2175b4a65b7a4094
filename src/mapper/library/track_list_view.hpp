#pragma once
// The track row of every track list sent to the user interface, the page of
// the paginated list and the letter index entries.
#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/artist.hpp"
#include "entity/library/library_album.hpp"
#include "entity/library/library_artist.hpp"
#include "entity/library/library_cache.hpp"
#include "entity/library/library_file.hpp"
#include "entity/library/library_track.hpp"
#include "platform/result.hpp"

namespace kal::mapper::library {

using Timestamp = entity::library::Timestamp;

// Field names are the column aliases of the track view select and the JSON
// keys, in this order.
struct TrackListView {
  std::string id;  // library_tracks id
  std::string path;
  std::string filename;
  std::string extension;
  std::int64_t size = 0;
  std::string status;
  bool is_available = false;
  std::optional<std::string> error_message;
  std::string title;
  std::string title_normalized;
  std::optional<std::string> artist_id;          // catalogue artist of the main artist
  std::optional<std::string> library_artist_id;  // its library_artists row in the track's library
  std::optional<std::string> album_id;
  std::optional<std::string> artist;  // artists.name
  std::optional<std::string> album;   // library_albums.title
  std::optional<std::string> album_artist;
  std::optional<std::string> year;  // as found in the file
  std::optional<std::string> genre;
  std::optional<std::int32_t> track_number;
  std::int32_t disc_number = 0;
  std::optional<double> duration;  // seconds
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> bits_per_sample;
  std::optional<std::int32_t> sample_rate;  // Hz
  std::optional<std::int32_t> channels;
  std::optional<std::string> audio_format;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> extra_tags;  // text, sent as a JSON string
  std::optional<std::string> tags;        // AudioTags JSON text, sent as a JSON string
  std::optional<std::string> thumbnail_path;
  std::optional<Timestamp> last_scanned_at;
  std::int64_t play_count = 0;
  std::optional<Timestamp> last_played_at;
  std::optional<double> rating;  // 0.5 to 5.0
  bool favorite = false;
  Timestamp created_at{};
  Timestamp updated_at{};
};

// The TrackListView field names, in field order.
inline constexpr std::array<std::string_view, 38> track_list_view_fields = {
    "id",           "path",           "filename",       "extension",         "size",
    "status",       "is_available",   "error_message",  "title",             "title_normalized",
    "artist_id",    "library_artist_id", "album_id",    "artist",            "album",
    "album_artist", "year",           "genre",          "track_number",      "disc_number",
    "duration",     "bitrate",        "bits_per_sample", "sample_rate",      "channels",
    "audio_format", "mime_type",      "file_size",      "extra_tags",        "tags",
    "thumbnail_path", "last_scanned_at", "play_count",  "last_played_at",    "rating",
    "favorite",     "created_at",     "updated_at"};

// The view of a track from the rows the import has just written, without
// reading the database again. Copies; cannot fail. The track's own track and
// disc numbers are taken as they are (no fallback to the cache); duration,
// bitrate and sample rate fall back to the cache's. `library_artist` and
// `album` may be null (none).
TrackListView to_track_list_view(const entity::library::LibraryTrack& track,
                                 const entity::library::LibraryFile& file,
                                 const entity::library::LibraryCache& cache,
                                 const entity::library::Artist& artist,
                                 const entity::library::LibraryArtist* library_artist,
                                 const entity::library::LibraryAlbum* album);

// The 38 keys in field order, all present; absent values and non-finite
// numbers are null; date-times in RFC 3339 UTC with "Z". A text that is not
// UTF-8 makes the serialiser throw (nlohmann's type_error).
void to_json(nlohmann::ordered_json& json, const TrackListView& view);

// Writes a JSON array of track rows into one text, row after row, without a
// value for the whole array. Rows are written straight into the text in the
// bytes nlohmann's dump of to_json's object gives them (4.0 stays 4.0); a row
// holding a text that is not UTF-8 goes through that dump, which names the
// fault. Not thread-safe; never throws.
class TrackListWriter {
 public:
  TrackListWriter();
  ~TrackListWriter();
  TrackListWriter(TrackListWriter&&) noexcept;
  TrackListWriter& operator=(TrackListWriter&&) noexcept;

  void reserve(std::size_t bytes);
  // Fails with the serialiser's description (a text that is not UTF-8); the
  // writer is then unusable.
  Result<void> push(const TrackListView& view);
  std::size_t rows() const noexcept;
  // Bytes written so far.
  std::size_t size() const noexcept;
  // The array text; the writer is empty afterwards.
  std::string finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The array of `rows` as JSON text.
Result<std::string> track_list_json(std::span<const TrackListView> rows);

// The answer of the paginated lists.
struct PaginatedTracks {
  std::vector<TrackListView> tracks;
  std::int64_t total = 0;
};

// {"tracks":[…],"total":N}, the rows written as by TrackListWriter.
Result<std::string> paginated_tracks_json(const PaginatedTracks& page);

// One entry of the letter index.
struct LetterOffset {
  std::string letter;  // "A" to "Z" or "#"
  std::int64_t offset = 0;
};

void to_json(nlohmann::ordered_json& json, const LetterOffset& entry);

}  // namespace kal::mapper::library

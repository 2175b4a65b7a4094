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

// A TrackListView by reference: the same fields, texts as views into storage
// the caller keeps alive while the row is pushed. TrackListWriter writes it in
// the bytes of the view it stands for.
struct TrackListRowRef {
  std::string_view id;
  std::string_view path;
  std::string_view filename;
  std::string_view extension;
  std::int64_t size = 0;
  std::string_view status;
  bool is_available = false;
  std::optional<std::string_view> error_message;
  std::string_view title;
  std::string_view title_normalized;
  std::optional<std::string_view> artist_id;
  std::optional<std::string_view> library_artist_id;
  std::optional<std::string_view> album_id;
  std::optional<std::string_view> artist;
  std::optional<std::string_view> album;
  std::optional<std::string_view> album_artist;
  std::optional<std::string_view> year;
  std::optional<std::string_view> genre;
  std::optional<std::int32_t> track_number;
  std::int32_t disc_number = 0;
  std::optional<double> duration;
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> bits_per_sample;
  std::optional<std::int32_t> sample_rate;
  std::optional<std::int32_t> channels;
  std::optional<std::string_view> audio_format;
  std::optional<std::string_view> mime_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::string_view> extra_tags;
  std::optional<std::string_view> tags;
  std::optional<std::string_view> thumbnail_path;
  std::optional<Timestamp> last_scanned_at;
  std::int64_t play_count = 0;
  std::optional<Timestamp> last_played_at;
  std::optional<double> rating;
  bool favorite = false;
  Timestamp created_at{};
  Timestamp updated_at{};
};

// Copies `row` into `view`, reusing the view's text storage.
void assign(TrackListView& view, const TrackListRowRef& row);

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
  Result<void> push(const TrackListRowRef& row);
  std::size_t rows() const noexcept;
  // Bytes written so far.
  std::size_t size() const noexcept;
  // The array text; the writer is empty afterwards.
  std::string finish();

 private:
  template <class Row>
  Result<void> push_row(const Row& row);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Track rows kept as their JSON values (no keys) in blocks that never move,
// then written as one JSON array in any order, each row in TrackListWriter's
// bytes: a long list read in one order and answered in another without
// holding its text twice. Not thread-safe.
class TrackListRows {
 public:
  TrackListRows();
  ~TrackListRows();
  TrackListRows(TrackListRows&&) noexcept;
  TrackListRows& operator=(TrackListRows&&) noexcept;

  // Keeps the row as the next one (the first is 0). Fails with the
  // serialiser's description of a text that is not UTF-8; nothing is kept.
  Result<void> keep(const TrackListRowRef& row);
  std::size_t rows() const noexcept;
  // The array of the kept rows at these positions, in this order; a
  // position past the kept rows fails.
  Result<std::string> write(std::span<const std::uint32_t> order) const;

 private:
  struct Kept {
    const char* values;  // each after its length
    std::size_t bytes;   // of the row's text
  };
  // The value at `at`, which moves past it.
  static std::string_view next_value(const char*& at);

  static constexpr std::size_t block = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<Kept> rows_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
  std::string row_;  // the row being kept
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

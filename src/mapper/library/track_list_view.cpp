#include "mapper/library/track_list_view.hpp"

#include <array>
#include <cmath>
#include <exception>
#include <string_view>

#include "mapper/library/json_slots.hpp"
#include "platform/json/append.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace kal::mapper::library {
namespace {

using platform::json::Json;
using slots::put;

Json make_shape() {
  return slots::make_shape(track_list_view_fields);
}

// `j` has the shape of make_shape(): its slots are filled in key order.
void fill(Json& j, const TrackListView& v) {
  auto it = j.begin();
  auto next = [&]() -> Json& { return *it++; };
  put(next(), v.id);
  put(next(), v.path);
  put(next(), v.filename);
  put(next(), v.extension);
  put(next(), v.size);
  put(next(), v.status);
  put(next(), v.is_available);
  put(next(), v.error_message);
  put(next(), v.title);
  put(next(), v.title_normalized);
  put(next(), v.artist_id);
  put(next(), v.library_artist_id);
  put(next(), v.album_id);
  put(next(), v.artist);
  put(next(), v.album);
  put(next(), v.album_artist);
  put(next(), v.year);
  put(next(), v.genre);
  put(next(), v.track_number);
  put(next(), v.disc_number);
  put(next(), v.duration);
  put(next(), v.bitrate);
  put(next(), v.bits_per_sample);
  put(next(), v.sample_rate);
  put(next(), v.channels);
  put(next(), v.audio_format);
  put(next(), v.mime_type);
  put(next(), v.file_size);
  put(next(), v.extra_tags);
  put(next(), v.tags);
  put(next(), v.thumbnail_path);
  put(next(), v.last_scanned_at);
  put(next(), v.play_count);
  put(next(), v.last_played_at);
  put(next(), v.rating);
  put(next(), v.favorite);
  put(next(), v.created_at);
  put(next(), v.updated_at);
}

// The text before each value of a row: the brace or comma and the quoted key.
const std::array<std::string, track_list_view_fields.size()> key_prefixes = [] {
  std::array<std::string, track_list_view_fields.size()> prefixes;
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    prefixes[i] = std::string(i == 0 ? "{\"" : ",\"") + std::string(track_list_view_fields[i]) + "\":";
  return prefixes;
}();

// Appends the values of a row in the bytes the slot row's dump gives them.
class RowText {
 public:
  explicit RowText(std::string& out) : out_(out) {}

  // False once a text was not UTF-8.
  bool ok() const { return ok_; }

  RowText& operator()(const std::string& text) {
    key();
    ok_ = ok_ && platform::json::append_string(out_, text);
    return *this;
  }
  RowText& operator()(const std::optional<std::string>& text) {
    if (!text) return null();
    return (*this)(*text);
  }
  RowText& operator()(std::int64_t n) {
    key();
    platform::json::append_integer(out_, n);
    return *this;
  }
  RowText& operator()(std::int32_t n) { return (*this)(static_cast<std::int64_t>(n)); }
  RowText& operator()(bool b) {
    key();
    platform::json::append_bool(out_, b);
    return *this;
  }
  RowText& operator()(double d) {
    key();
    platform::json::append_double(out_, d);
    return *this;
  }
  template <class T>
  RowText& operator()(const std::optional<T>& value) {
    if (!value) return null();
    return (*this)(*value);
  }
  // RFC 3339 text: digits, signs, colons and letters, nothing to escape.
  RowText& operator()(const Timestamp& t) {
    key();
    out_ += '"';
    out_ += platform::json::format_datetime(t);
    out_ += '"';
    return *this;
  }
  RowText& operator()(const std::optional<Timestamp>& t) {
    if (!t) return null();
    return (*this)(*t);
  }

 private:
  void key() { out_ += key_prefixes[next_++]; }
  RowText& null() {
    key();
    platform::json::append_null(out_);
    return *this;
  }

  std::string& out_;
  std::size_t next_ = 0;
  bool ok_ = true;
};

// The row as the slot row's compact dump writes it; false when a text is not
// UTF-8 (`out` then holds a partial row).
bool write_row(std::string& out, const TrackListView& v) {
  RowText row(out);
  row(v.id)(v.path)(v.filename)(v.extension)(v.size)(v.status)(v.is_available)(v.error_message)(v.title)(
      v.title_normalized)(v.artist_id)(v.library_artist_id)(v.album_id)(v.artist)(v.album)(v.album_artist)(v.year)(
      v.genre)(v.track_number)(v.disc_number)(v.duration)(v.bitrate)(v.bits_per_sample)(v.sample_rate)(v.channels)(
      v.audio_format)(v.mime_type)(v.file_size)(v.extra_tags)(v.tags)(v.thumbnail_path)(v.last_scanned_at)(
      v.play_count)(v.last_played_at)(v.rating)(v.favorite)(v.created_at)(v.updated_at);
  out += '}';
  return row.ok();
}

}  // namespace

TrackListView to_track_list_view(const entity::library::LibraryTrack& track,
                                 const entity::library::LibraryFile& file,
                                 const entity::library::LibraryCache& cache,
                                 const entity::library::Artist& artist,
                                 const entity::library::LibraryArtist* library_artist,
                                 const entity::library::LibraryAlbum* album) {
  TrackListView v;
  v.id = track.id;
  v.title = track.title;
  v.title_normalized = track.title_normalized;
  v.track_number = track.track_number;
  v.disc_number = track.disc_number;
  v.tags = track.tags;
  v.play_count = track.play_count;
  v.last_played_at = track.last_played_at;
  v.rating = track.rating;
  v.favorite = track.favorite;
  v.created_at = track.created_at;
  v.updated_at = track.updated_at;
  v.duration = track.duration ? track.duration : cache.duration;
  v.bitrate = track.bitrate ? track.bitrate : cache.bitrate;
  v.sample_rate = track.sample_rate ? track.sample_rate : cache.sample_rate;

  v.path = file.path;
  v.filename = file.filename;
  v.extension = file.extension;
  v.size = file.size;
  v.status = file.status;
  v.is_available = file.is_available;
  v.error_message = file.error_message;

  v.album_artist = cache.album_artist;
  v.year = cache.year;
  v.genre = cache.genre;
  v.bits_per_sample = cache.bits_per_sample;
  v.channels = cache.channels;
  v.audio_format = cache.audio_format;
  v.mime_type = cache.mime_type;
  v.file_size = cache.file_size;
  v.extra_tags = cache.extra_tags;
  v.thumbnail_path = cache.thumbnail_path;
  v.last_scanned_at = cache.last_scanned_at;

  v.artist_id = artist.id;
  v.artist = artist.name;
  if (library_artist) v.library_artist_id = library_artist->id;
  if (album) {
    v.album_id = album->id;
    v.album = album->title;
  }
  return v;
}

void to_json(nlohmann::ordered_json& json, const TrackListView& view) {
  json = make_shape();
  fill(json, view);
}

void to_json(nlohmann::ordered_json& json, const LetterOffset& entry) {
  json = nlohmann::ordered_json::object();
  json["letter"] = entry.letter;
  json["offset"] = entry.offset;
}

struct TrackListWriter::Impl {
  std::string out = "[";
  Json row = make_shape();
  nlohmann::detail::serializer<Json> serializer{nlohmann::detail::output_adapter<char, std::string>(out), ' '};
  std::size_t rows = 0;
  bool failed = false;
};

TrackListWriter::TrackListWriter() : impl_(std::make_unique<Impl>()) {}
TrackListWriter::~TrackListWriter() = default;
TrackListWriter::TrackListWriter(TrackListWriter&&) noexcept = default;
TrackListWriter& TrackListWriter::operator=(TrackListWriter&&) noexcept = default;

void TrackListWriter::reserve(std::size_t bytes) { impl_->out.reserve(bytes); }

Result<void> TrackListWriter::push(const TrackListView& view) {
  Impl& w = *impl_;
  if (w.failed) return fail("the track list writer has failed already");
  const std::size_t mark = w.out.size();
  if (w.rows > 0) w.out += ',';
  if (write_row(w.out, view)) {
    ++w.rows;
    return {};
  }
  // A text that is not UTF-8: the serialiser's own dump says where.
  w.out.resize(mark);
  try {
    fill(w.row, view);
    if (w.rows > 0) w.out += ',';
    w.serializer.dump(w.row, false, false, 0);
    ++w.rows;
  } catch (const std::exception& e) {
    w.failed = true;
    return fail(platform::json::exception_text(e));
  }
  return {};
}

std::size_t TrackListWriter::rows() const noexcept { return impl_->rows; }
std::size_t TrackListWriter::size() const noexcept { return impl_->out.size(); }

std::string TrackListWriter::finish() {
  impl_->out += ']';
  std::string text = std::move(impl_->out);
  impl_->out.clear();
  impl_->out.push_back('[');
  impl_->rows = 0;
  return text;
}

Result<std::string> track_list_json(std::span<const TrackListView> rows) {
  TrackListWriter writer;
  for (const TrackListView& row : rows) {
    if (auto r = writer.push(row); !r) return fail(std::move(r.error()));
    if (writer.rows() == 1) writer.reserve(writer.size() * rows.size() * 5 / 4 + 64);
  }
  return writer.finish();
}

Result<std::string> paginated_tracks_json(const PaginatedTracks& page) {
  auto tracks = track_list_json(page.tracks);
  if (!tracks) return fail(std::move(tracks.error()));
  std::string text;
  text.reserve(tracks->size() + 40);
  text += "{\"tracks\":";
  text += *tracks;
  text += ",\"total\":";
  text += std::to_string(page.total);
  text += '}';
  return text;
}

}  // namespace kal::mapper::library

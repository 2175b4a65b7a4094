/*
 * Renders track rows as JSON along two routes that must give the same bytes: an ordered object
 * whose slots fill() sets by position, and text appended straight to a string by RowText.
 * TrackListWriter takes the direct route and falls back to the object when a text is not UTF-8,
 * because that dump yields the error message. TrackListRows stores the values with lengths in
 * place of keys and puts the keys back when it writes the array. The order of
 * track_list_view_fields ties it together: fill(), write_values() and key_prefixes pair keys with
 * values by position alone.
 */
#include "mapper/library/track_list_view.hpp"

#include <array>
#include <cmath>
#include <cstring>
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
template <class Row>
void fill(Json& j, const Row& v) {
  // Slots are matched by position, never by name, so a field added or moved here needs the same
  // change in track_list_view_fields and write_values(). Two swapped lines would still compile and
  // put each value under the other's key.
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
  // Index 0 gives {"id": and index 1 gives ,"path": so the opening brace and the commas come with
  // the keys, and a row's text lacks just its closing brace.
  std::array<std::string, track_list_view_fields.size()> prefixes;
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    prefixes[i] = std::string(i == 0 ? "{\"" : ",\"") + std::string(track_list_view_fields[i]) + "\":";
  return prefixes;
}();

// Appends the values of a row in the bytes the slot row's dump gives them,
// each after its key, or without keys each after its length: one byte below
// 255, else 255 and four bytes (little-endian); end() closes the last one.
class RowText {
 public:
  // With `written` the output is JSON text; with `left_out` it is the record that TrackListRows
  // keeps and next_value() reads back.
  enum class Keys { written, left_out };
  explicit RowText(std::string& out, Keys keys = Keys::written) : out_(out), keys_(keys) {}

  // False once a text was not UTF-8.
  bool ok() const { return ok_; }

  // Writes the open value's length.
  void end() {
    // Nothing is open before the first value or while keys are written. Otherwise the length is
    // what follows the placeholder byte: for `true` with its placeholder at 10, the text ends at
    // 15 and n is 15 - 10 - 1 = 4.
    if (length_at_ == std::string::npos) return;
    const std::size_t n = out_.size() - length_at_ - 1;
    if (n < 255) {
      out_[length_at_] = static_cast<char>(n);
    } else {
      // 255 marks the long form, so a value of exactly 255 bytes takes it too. A value of 300
      // bytes gets 255, 44, 1, 0, 0, as 300 = 1 * 256 + 44. The insert shifts just this value,
      // since the open value is the last one in the text.
      out_[length_at_] = static_cast<char>(255);
      const auto wide = static_cast<std::uint32_t>(n);
      const char bytes[] = {static_cast<char>(wide), static_cast<char>(wide >> 8), static_cast<char>(wide >> 16),
                            static_cast<char>(wide >> 24)};
      out_.insert(length_at_ + 1, bytes, sizeof bytes);
    }
    length_at_ = std::string::npos;
  }

  RowText& operator()(std::string_view text) {
    key();
    // After the first bad text later texts are skipped, while keys and other values still go out.
    // The result is then of no use and the caller has to discard it.
    ok_ = ok_ && platform::json::append_string(out_, text);
    return *this;
  }
  RowText& operator()(std::int64_t n) {
    key();
    platform::json::append_integer(out_, n);
    return *this;
  }
  // Without this overload a 32-bit argument would be ambiguous: the conversions to std::int64_t,
  // bool and double rank equally.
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
    platform::json::append_datetime(out_, t);
    return *this;
  }
  RowText& operator()(const std::optional<Timestamp>& t) {
    if (!t) return null();
    return (*this)(*t);
  }

 private:
  // Runs once before each value. With keys left out it closes the previous value and opens the
  // next with a placeholder byte, which is why the last value needs a separate end(). next_ never
  // goes back to 0, so a RowText serves one row.
  void key() {
    if (keys_ == Keys::written) {
      out_ += key_prefixes[next_];
    } else {
      end();
      length_at_ = out_.size();
      out_ += '\0';
    }
    ++next_;
  }
  RowText& null() {
    key();
    platform::json::append_null(out_);
    return *this;
  }

  std::string& out_;
  Keys keys_;
  std::size_t next_ = 0;
  // An index and not a pointer, because out_ may reallocate while the value is being appended.
  std::size_t length_at_ = std::string::npos;  // of the open value
  bool ok_ = true;
};

// The row as the slot row's compact dump writes it; false when a text is not
// UTF-8 (`out` then holds a partial row).
template <class Row>
bool write_values(RowText& row, const Row& v) {
  // Must name the fields in the order of track_list_view_fields, as key() counts calls and knows
  // nothing of names. The member's type picks the overload, so the same chain serves TrackListView
  // and TrackListRowRef.
  row(v.id)(v.path)(v.filename)(v.extension)(v.size)(v.status)(v.is_available)(v.error_message)(v.title)(
      v.title_normalized)(v.artist_id)(v.library_artist_id)(v.album_id)(v.artist)(v.album)(v.album_artist)(v.year)(
      v.genre)(v.track_number)(v.disc_number)(v.duration)(v.bitrate)(v.bits_per_sample)(v.sample_rate)(v.channels)(
      v.audio_format)(v.mime_type)(v.file_size)(v.extra_tags)(v.tags)(v.thumbnail_path)(v.last_scanned_at)(
      v.play_count)(v.last_played_at)(v.rating)(v.favorite)(v.created_at)(v.updated_at);
  return row.ok();
}

// The closing brace is added on failure as well; push_row() cuts the whole attempt away.
template <class Row>
bool write_row(std::string& out, const Row& v) {
  RowText row(out);
  const bool ok = write_values(row, v);
  out += '}';
  return ok;
}

// The bytes every row spends on its keys, braces included.
const std::size_t key_bytes = [] {
  // Starts at 1 for the closing brace, which no prefix holds. Reads key_prefixes during
  // initialisation, so it must stay below it in this file.
  std::size_t n = 1;
  for (const std::string& prefix : key_prefixes) n += prefix.size();
  return n;
}();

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
  // Each of these three falls back on its own, so one view may mix the track's duration with the
  // cache's bitrate.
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
  // A null pointer leaves the fields empty, which the JSON shows as null; without an album both
  // album_id and album are null.
  if (library_artist) v.library_artist_id = library_artist->id;
  if (album) {
    v.album_id = album->id;
    v.album = album->title;
  }
  return v;
}

void assign(TrackListView& view, const TrackListRowRef& row) {
  // An existing string is assigned to and keeps its buffer, while an absent value destroys it. A
  // genre going "Rock", none, "Jazz" over three rows takes assign, reset, emplace. Every field of
  // the view is overwritten, so nothing of the previous row remains.
  auto copy = [](std::optional<std::string>& out, std::optional<std::string_view> in) {
    if (!in)
      out.reset();
    else if (out)
      out->assign(*in);
    else
      out.emplace(*in);
  };
  view.id.assign(row.id);
  view.path.assign(row.path);
  view.filename.assign(row.filename);
  view.extension.assign(row.extension);
  view.size = row.size;
  view.status.assign(row.status);
  view.is_available = row.is_available;
  copy(view.error_message, row.error_message);
  view.title.assign(row.title);
  view.title_normalized.assign(row.title_normalized);
  copy(view.artist_id, row.artist_id);
  copy(view.library_artist_id, row.library_artist_id);
  copy(view.album_id, row.album_id);
  copy(view.artist, row.artist);
  copy(view.album, row.album);
  copy(view.album_artist, row.album_artist);
  copy(view.year, row.year);
  copy(view.genre, row.genre);
  view.track_number = row.track_number;
  view.disc_number = row.disc_number;
  view.duration = row.duration;
  view.bitrate = row.bitrate;
  view.bits_per_sample = row.bits_per_sample;
  view.sample_rate = row.sample_rate;
  view.channels = row.channels;
  copy(view.audio_format, row.audio_format);
  copy(view.mime_type, row.mime_type);
  view.file_size = row.file_size;
  copy(view.extra_tags, row.extra_tags);
  copy(view.tags, row.tags);
  copy(view.thumbnail_path, row.thumbnail_path);
  view.last_scanned_at = row.last_scanned_at;
  view.play_count = row.play_count;
  view.last_played_at = row.last_played_at;
  view.rating = row.rating;
  view.favorite = row.favorite;
  view.created_at = row.created_at;
  view.updated_at = row.updated_at;
}

// Starts from a fresh shape, so whatever `json` held before is dropped.
void to_json(nlohmann::ordered_json& json, const TrackListView& view) {
  json = make_shape();
  fill(json, view);
}

void to_json(nlohmann::ordered_json& json, const LetterOffset& entry) {
  json = nlohmann::ordered_json::object();
  json["letter"] = entry.letter;
  json["offset"] = entry.offset;
}

// The serialiser keeps a reference to `out`, so `out` must be declared before it and must not
// change address. Holding Impl behind a pointer lets the writer move without breaking that
// reference.
struct TrackListWriter::Impl {
  std::string out = "[";
  Json row = make_shape();
  nlohmann::detail::serializer<Json> serializer{nlohmann::detail::output_adapter<char, std::string>(out), ' '};
  std::size_t rows = 0;
  bool failed = false;
};

TrackListWriter::TrackListWriter() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header, as destroying the pointer needs the complete Impl.
TrackListWriter::~TrackListWriter() = default;
// The source is left without an Impl: it may be destroyed or assigned to, but its other methods
// would dereference null.
TrackListWriter::TrackListWriter(TrackListWriter&&) noexcept = default;
TrackListWriter& TrackListWriter::operator=(TrackListWriter&&) noexcept = default;

void TrackListWriter::reserve(std::size_t bytes) { impl_->out.reserve(bytes); }

template <class Row>
Result<void> TrackListWriter::push_row(const Row& row) {
  Impl& w = *impl_;
  // finish() does not clear this flag, so a failed writer stays failed.
  if (w.failed) return fail("the track list writer has failed already");
  // Taken before the comma, so that cutting back to it removes the comma too; the second attempt
  // below adds it again.
  const std::size_t mark = w.out.size();
  if (w.rows > 0) w.out += ',';
  if (write_row(w.out, row)) {
    ++w.rows;
    return {};
  }
  // A text that is not UTF-8: the serialiser's own dump says where.
  w.out.resize(mark);
  try {
    // The same object serves each fallback; fill() sets all its slots, so no value of an earlier
    // row survives.
    fill(w.row, row);
    if (w.rows > 0) w.out += ',';
    // Compact, with non-ASCII characters left as they are. The serialiser's default handling of
    // invalid UTF-8 is to throw, which the catch turns into the error result. Should the dump
    // succeed after all, the row counts as written.
    w.serializer.dump(w.row, false, false, 0);
    ++w.rows;
  } catch (const std::exception& e) {
    w.failed = true;
    return fail(platform::json::exception_text(e));
  }
  return {};
}

Result<void> TrackListWriter::push(const TrackListView& view) { return push_row(view); }
Result<void> TrackListWriter::push(const TrackListRowRef& row) { return push_row(row); }

std::size_t TrackListWriter::rows() const noexcept { return impl_->rows; }
std::size_t TrackListWriter::size() const noexcept { return impl_->out.size(); }

// With no rows this gives []. A moved-from string has unspecified content, hence the clear()
// before the new opening bracket. The string object itself stays in place, so the serialiser's
// reference still holds and another array can be started.
std::string TrackListWriter::finish() {
  impl_->out += ']';
  std::string text = std::move(impl_->out);
  impl_->out.clear();
  impl_->out.push_back('[');
  impl_->rows = 0;
  return text;
}

TrackListRows::TrackListRows() = default;
TrackListRows::~TrackListRows() = default;
TrackListRows::TrackListRows(TrackListRows&&) noexcept = default;
TrackListRows& TrackListRows::operator=(TrackListRows&&) noexcept = default;

// The record is built in row_ first, since its length is unknown until all values are written. A
// failing row returns before any block or rows_ is touched.
Result<void> TrackListRows::keep(const TrackListRowRef& row) {
  row_.clear();
  RowText values(row_, RowText::Keys::left_out);
  if (!write_values(values, row)) {
    // The writer's dump of the row names the fault.
    TrackListWriter writer;
    auto pushed = writer.push(row);
    return fail(pushed ? std::string("a text is not UTF-8") : std::move(pushed.error()));
  }
  values.end();
  // A row is never split across blocks: if it does not fit, the rest of the current block stays
  // unused. With 500 bytes left, a row of 900 opens a block of 1048576 and leaves 1047676. A row
  // longer than a block gets one of its own size.
  if (row_.size() > left_) {
    const std::size_t size = std::max(block, row_.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    at_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(at_, row_.data(), row_.size());
  rows_.push_back({at_, 0});
  at_ += row_.size();
  left_ -= row_.size();
  // The row's text: its values and keys, without the lengths.
  const char* v = rows_.back().values;
  // row_.size() would not do, as it counts one or five length bytes per value and no keys. write()
  // sizes its buffer from this sum, so it has to be exact.
  std::size_t bytes = key_bytes;
  for (std::size_t k = 0; k < track_list_view_fields.size(); ++k) {
    const std::string_view value = next_value(v);
    bytes += value.size();
  }
  rows_.back().bytes = bytes;
  return {};
}

std::size_t TrackListRows::rows() const noexcept { return rows_.size(); }

// `at` must stand on a length byte. The view returned points into the stored record, without a
// copy.
std::string_view TrackListRows::next_value(const char*& at) {
  // The cast matters where char is signed: the marker 255 would otherwise read as -1.
  std::size_t n = static_cast<unsigned char>(*at++);
  if (n == 255) {
    std::uint32_t wide = 0;
    // Goes from the highest byte down: 0, 0, 1, 44 build up to 1 * 256 + 44 = 300.
    for (int i = 3; i >= 0; --i) wide = (wide << 8) | static_cast<unsigned char>(at[i]);
    n = wide;
    at += 4;
  }
  const std::string_view value(at, n);
  at += n;
  return value;
}

Result<std::string> TrackListRows::write(std::span<const std::uint32_t> order) const {
  // Two brackets and a comma between rows: 4 for three rows, 2 for none. The test for empty keeps
  // 0 - 1 from wrapping around.
  std::size_t size = 2 + (order.empty() ? 0 : order.size() - 1);
  for (const std::uint32_t at : order) {
    // Every position is checked in this first pass, so the copying below indexes without checks. A
    // position may occur more than once; its row is then repeated.
    if (at >= rows_.size()) return fail("no kept track row at " + std::to_string(at));
    size += rows_[at].bytes;
  }
  std::string out;
  // Spares filling the string with zeros first. The callback returns `size` as the final length,
  // so it must write exactly that many bytes.
  out.resize_and_overwrite(size, [&](char* d, std::size_t) {
    *d++ = '[';
    bool first = true;
    for (const std::uint32_t at : order) {
      if (!first) *d++ = ',';
      first = false;
      const char* v = rows_[at].values;
      for (const std::string& prefix : key_prefixes) {
        std::memcpy(d, prefix.data(), prefix.size());
        d += prefix.size();
        const std::string_view value = next_value(v);
        std::memcpy(d, value.data(), value.size());
        d += value.size();
      }
      *d++ = '}';
    }
    *d++ = ']';
    return size;
  });
  return out;
}

Result<std::string> track_list_json(std::span<const TrackListView> rows) {
  TrackListWriter writer;
  for (const TrackListView& row : rows) {
    if (auto r = writer.push(row); !r) return fail(std::move(r.error()));
    // Estimates the total from the first row, with a quarter to spare: 801 bytes after it and 100
    // rows reserve 801 * 100 * 5 / 4 + 64 = 100189. A low estimate costs only further growth.
    if (writer.rows() == 1) writer.reserve(writer.size() * rows.size() * 5 / 4 + 64);
  }
  return writer.finish();
}

Result<std::string> paginated_tracks_json(const PaginatedTracks& page) {
  auto tracks = track_list_json(page.tracks);
  if (!tracks) return fail(std::move(tracks.error()));
  std::string text;
  // The fixed text takes 10 + 9 + 1 = 20 bytes and a 64-bit integer at most 20, so 40 covers both.
  text.reserve(tracks->size() + 40);
  text += "{\"tracks\":";
  text += *tracks;
  text += ",\"total\":";
  text += std::to_string(page.total);
  text += '}';
  return text;
}

}  // namespace kal::mapper::library

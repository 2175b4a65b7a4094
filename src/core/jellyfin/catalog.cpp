/*
 * Reads Jellyfin JSON leniently: a field that is missing or of the wrong type leaves its part of
 * the result empty, and only an item without a usable id is refused. Songs come out one at a time
 * through ItemSongs, which songs_of drains into a vector. The page rule needs only counts, and the
 * lyrics reader picks plain or timed text for the whole document. Nothing here does any I/O or
 * keeps state, apart from the reading position in ItemSongs.
 */
#include "core/jellyfin/catalog.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/remote/whole_number.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::jellyfin::catalog {
namespace {

using Json = nlohmann::ordered_json;

using platform::json::member;

// The member's string trimmed; none when missing, not a string or blank.
std::optional<std::string> text_of(const Json* object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view text = platform::text::trim(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Zero and negative numbers read as missing. The test is written as a negation so that NaN fails
// it too.
std::optional<double> positive(const Json* object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!(number > 0)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> positive_int64(const Json* object, const char* name) {
  return remote::whole_positive<std::int64_t>(positive(object, name));
}

// Drops the fraction and holds the value to T's maximum, since casting a double beyond T's range
// is undefined. Expects a number that is not negative, as `positive` gives; one below 1 becomes 0.
// T's maximum must be exact as a double, which holds for 32 bits.
template <class T>
std::optional<T> capped(std::optional<double> number) {
  if (!number) return std::nullopt;
  constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::trunc(std::min(*number, top)));
}

// The first stream of type "Audio", since a source may list others, such as embedded images,
// before it. The pointer refers into the item's JSON and lives no longer than it.
const Json* audio_stream(const Json* source) {
  const Json* streams = member(source, "MediaStreams");
  if (streams == nullptr || !streams->is_array()) return nullptr;
  for (const Json& stream : *streams) {
    const Json* type = member(&stream, "Type");
    if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "Audio") return &stream;
  }
  return nullptr;
}

// ["A", 3, "B"] gives "A; B": elements that are not strings are passed over without leaving a
// separator. None when nothing but an empty text would result.
std::optional<std::string> joined_strings(const Json* array) {
  if (array == nullptr || !array->is_array()) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const Json& element : *array) {
    if (!element.is_string()) continue;
    if (any) joined += "; ";
    joined += element.get_ref<const std::string&>();
    any = true;
  }
  if (!any || joined.empty()) return std::nullopt;
  return joined;
}

// Gives the id of the item whose picture to use. An album picture tag that is not null decides
// alone: if "AlbumId" is then missing, the result is none and the song's own picture is not tried.
// Reads song.id, so it must run after the id is set.
std::optional<std::string> cover_of(const Json& item, const RemoteSong& song) {
  if (const Json* tag = member(&item, "AlbumPrimaryImageTag"); tag != nullptr && !tag->is_null())
    return text_of(&item, "AlbumId");
  if (member(member(&item, "ImageTags"), "Primary") != nullptr) return song.id;
  return std::nullopt;
}

}  // namespace

std::optional<RemoteSong> parse_song(const Json& item) {
  auto id = text_of(&item, "Id");
  if (!id) return std::nullopt;
  RemoteSong song;
  song.id = std::move(*id);
  auto title = text_of(&item, "Name");
  // Falls back to the id, so a song's title is never empty.
  song.title = title ? std::move(*title) : song.id;
  song.album_id = text_of(&item, "AlbumId");
  song.artist = joined_strings(member(&item, "Artists"));
  song.album = text_of(&item, "Album");
  song.album_artist = text_of(&item, "AlbumArtist");
  song.year = positive_int64(&item, "ProductionYear");
  // Only the first genre is kept, and unlike the texts above it is not trimmed.
  if (const Json* genres = member(&item, "Genres"); genres != nullptr && genres->is_array() && !genres->empty() &&
                                                     genres->front().is_string())
    song.genre = genres->front().get<std::string>();
  song.track = remote::whole_positive<std::uint16_t>(positive(&item, "IndexNumber"));
  song.disc = remote::whole_positive<std::uint16_t>(positive(&item, "ParentIndexNumber"));
  // A tick is 100 ns: 2150000000 ticks give 215 s. Fractions of a second are kept.
  if (const auto ticks = positive(&item, "RunTimeTicks")) song.duration = *ticks / 10'000'000.0;
  const Json* sources = member(&item, "MediaSources");
  // Only the first source counts: the bit rate, the size and the audio stream all come from it, so
  // they describe the same file.
  const Json* source = sources != nullptr && sources->is_array() && !sources->empty() ? &sources->front() : nullptr;
  // Bits per second become kilobits: 1411200 gives 1411.
  if (const auto bits = positive(source, "Bitrate")) song.bit_rate = capped<std::uint32_t>(*bits / 1000.0);
  const Json* stream = audio_stream(source);
  song.bit_depth = capped<std::uint32_t>(positive(stream, "BitDepth"));
  song.sampling_rate = capped<std::uint32_t>(positive(stream, "SampleRate"));
  song.channels = capped<std::uint32_t>(positive(stream, "Channels"));
  const Json* container = member(source, "Container");
  // The source's own container comes first; the item's stands in when that one is missing or not a
  // string.
  if (container == nullptr || !container->is_string()) container = member(&item, "Container");
  if (container != nullptr && container->is_string()) {
    std::string suffix = container->get<std::string>();
    // Lowers ASCII letters only, whatever the locale: "FLAC" becomes "flac".
    for (char& c : suffix)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    song.suffix = std::move(suffix);
  }
  song.size = positive_int64(source, "Size");
  song.cover_art = cover_of(item, song);
  const Json* favourite = member(member(&item, "UserData"), "IsFavorite");
  song.starred = favourite != nullptr && favourite->is_boolean() && favourite->get<bool>();
  song.server_path = text_of(&item, "Path");
  return song;
}

// `items` is borrowed, not copied: the array must outlive this reader and stay unchanged while it
// is read.
ItemSongs::ItemSongs(const Json* items) noexcept : items_(items != nullptr && items->is_array() ? items : nullptr) {}

std::optional<RemoteSong> ItemSongs::next() {
  if (items_ == nullptr) return std::nullopt;
  // The position moves on before the item is judged, so a refused item is skipped for good and a
  // returned one does not come twice. Once the end is reached, further calls keep giving none.
  while (at_ < items_->size())
    if (auto song = parse_song((*items_)[at_++])) return song;
  return std::nullopt;
}

std::vector<RemoteSong> songs_of(const Json* items) {
  std::vector<RemoteSong> songs;
  // An upper bound, as refused items add no song.
  if (items != nullptr && items->is_array()) songs.reserve(items->size());
  ItemSongs reader(items);
  while (auto song = reader.next()) songs.push_back(std::move(*song));
  return songs;
}

bool more_pages(std::size_t items, std::size_t next_start, const std::optional<std::uint64_t>& total) noexcept {
  constexpr std::size_t page_size = 500;
  // A short page is the last one, whatever the total says. With a total of 1200, the page ending
  // at 500 asks for another, and the one ending at 1200 with 200 items does not. Without a total,
  // a full page always asks again, even if the next one turns out empty.
  if (items < page_size) return false;
  return !total || *total > next_start;
}

std::optional<subsonic::lyrics::Lyrics> parse_lyrics(const Json& document) {
  const Json* entries = member(&document, "Lyrics");
  if (entries == nullptr || !entries->is_array() || entries->empty()) return std::nullopt;
  // Points into the document instead of copying; null when the entry has no text.
  const auto text = [](const Json& entry) -> const std::string* {
    const Json* value = member(&entry, "Text");
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
  };
  std::vector<std::string> texts;
  bool any = false;
  for (const Json& entry : *entries) {
    if (const std::string* t = text(entry)) {
      // Blank lines are kept, as they may separate verses, but they alone do not make lyrics.
      any = any || !platform::text::trim(*t).empty();
      texts.push_back(*t);
    }
  }
  if (!any) return std::nullopt;
  const Json* synced = member(member(&document, "Metadata"), "IsSynced");
  // The result fills one of its two fields: the first for plain text, the second for timed lines.
  if (synced == nullptr || !synced->is_boolean() || !synced->get<bool>())
    return subsonic::lyrics::Lyrics{subsonic::lyrics::join_lines(texts), std::nullopt};
  std::vector<std::string> tagged;
  tagged.reserve(entries->size());
  // Goes over the entries again instead of using `texts`, because each time must stay with its own
  // entry. An entry without text, left out of the plain form, here becomes an empty line at its
  // time.
  for (const Json& entry : *entries) {
    const std::int64_t ticks = subsonic::lyrics::integer_of(member(&entry, "Start"));
    const std::string* t = text(entry);
    // 10000 ticks make a millisecond: a start of 123400000 gives 12340 ms.
    tagged.push_back(subsonic::lyrics::lrc_line(ticks / 10000, t != nullptr ? std::string_view(*t) : ""));
  }
  return subsonic::lyrics::Lyrics{std::nullopt, subsonic::lyrics::join_lines(tagged)};
}

}  // namespace kal::core::jellyfin::catalog

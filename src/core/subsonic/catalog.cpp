/*
 * Converts song entries of a Subsonic server's JSON into RemoteSong values. songs_of runs
 * parse_song over an array and keeps the entries it accepts; parse_song reads each member through
 * small helpers that return none for a missing or unusable value. Only the id is required, so one
 * odd member costs that field and not the song. No state is kept between calls.
 */
#include "core/subsonic/catalog.hpp"

#include <cmath>
#include <limits>

#include "core/remote/whole_number.hpp"
#include "core/subsonic/client_text.hpp"
#include "platform/json/json.hpp"

namespace kal::core::subsonic::catalog {
namespace {

using Json = nlohmann::ordered_json;

using platform::json::member;

// Plain comparisons, independent of the locale, so bytes of multi-byte UTF-8 letters are never
// taken for spaces.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the argument and must not outlive it; text_of copies it for that
// reason.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The member's string trimmed; none when missing, not a string or blank.
std::optional<std::string> text_of(const Json& entry, const char* name) {
  const Json* value = member(entry, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view text = trimmed(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> id_text(const Json& entry, const char* name) {
  const Json* value = member(entry, name);
  return value == nullptr ? std::nullopt : client::id_of(*value);
}

std::optional<double> positive(const Json& entry, const char* name) {
  const Json* value = member(entry, name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  // Zero counts as unknown, so a year of 0 gives none. Written as a negation so that NaN is
  // refused too.
  if (!(number > 0)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> positive_int64(const Json& entry, const char* name) {
  return remote::whole_positive<std::int64_t>(positive(entry, name));
}

template <class T>
std::optional<T> positive_capped(const Json& entry, const char* name) {
  return remote::whole_positive<T>(positive(entry, name));
}

// Only a JSON true counts; the text "true" or the number 1 does not.
bool is_true(const Json& entry, const char* name) {
  const Json* value = member(entry, name);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

// Elements without a usable name are skipped: names "A", " " and "B" give "A; B". A kept name is
// not trimmed, and the result is none rather than an empty text.
std::optional<std::string> names(const Json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const Json& element : *value) {
    if (!element.is_object()) continue;
    const Json* name = member(element, "name");
    if (name == nullptr || !name->is_string()) continue;
    const std::string& text = name->get_ref<const std::string&>();
    if (trimmed(text).empty()) continue;
    if (any) joined += "; ";
    joined += text;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

std::optional<RemoteSong> parse_song(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (is_true(entry, "isVideo") || is_true(entry, "isDir")) return std::nullopt;
  RemoteSong song;
  auto id = id_text(entry, "id");
  if (!id) return std::nullopt;
  song.id = std::move(*id);
  // A semicolon normally means that at least two names were joined, and only then does the list
  // win. With a single listed name the `artist` text is preferred, so "A feat. B" is not reduced
  // to "A".
  if (auto several = names(member(entry, "artists")); several && several->find(';') != std::string::npos)
    song.artist = std::move(several);
  else if (auto artist = text_of(entry, "artist"))
    song.artist = std::move(artist);
  else
    song.artist = text_of(entry, "displayArtist");
  // The opposite preference to the artist: the display text first, then the joined list.
  song.album_artist = text_of(entry, "displayAlbumArtist");
  if (!song.album_artist) song.album_artist = names(member(entry, "albumArtists"));
  auto title = text_of(entry, "title");
  // The id stands in for a missing or blank title. It is copied, since song.id is still needed.
  song.title = title ? std::move(*title) : song.id;
  song.album_id = id_text(entry, "albumId");
  if (!song.album_id) song.album_id = id_text(entry, "parent");
  song.album = text_of(entry, "album");
  song.year = positive_int64(entry, "year");
  song.genre = text_of(entry, "genre");
  song.user_rating = positive(entry, "userRating");
  song.track = positive_capped<std::uint16_t>(entry, "track");
  const Json* starred = member(entry, "starred");
  // Presence is the signal: any value other than null marks the song as starred.
  song.starred = starred != nullptr && !starred->is_null();
  song.server_path = text_of(entry, "path");
  song.disc = positive_capped<std::uint16_t>(entry, "discNumber");
  song.duration = positive(entry, "duration");
  song.bit_rate = positive_capped<std::uint32_t>(entry, "bitRate");
  song.bit_depth = positive_capped<std::uint32_t>(entry, "bitDepth");
  song.sampling_rate = positive_capped<std::uint32_t>(entry, "samplingRate");
  song.channels = positive_capped<std::uint32_t>(entry, "channelCount");
  // Lowered for ASCII letters only, so "FLAC" and "flac" compare equal.
  song.suffix = text_of(entry, "suffix");
  if (song.suffix)
    for (char& c : *song.suffix)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  song.size = positive_int64(entry, "size");
  song.cover_art = id_text(entry, "coverArt");
  return song;
}

// A missing or non-array value gives an empty list. Refused entries are dropped, so positions in
// the result need not match those in the array.
std::vector<RemoteSong> songs_of(const Json* value) {
  std::vector<RemoteSong> songs;
  if (value == nullptr || !value->is_array()) return songs;
  songs.reserve(value->size());
  for (const Json& entry : *value)
    if (auto song = parse_song(entry)) songs.push_back(std::move(*song));
  return songs;
}

}  // namespace kal::core::subsonic::catalog

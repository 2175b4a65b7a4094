/*
 * Queries the Deezer web API and maps its JSON onto search hits, album details and track values.
 * Requests go through get_json, which spaces them, fetches, parses and turns the service's own
 * error object into a failure. The mappers are tolerant: a missing optional field becomes a
 * default, and an entry without its essential fields is dropped. Reading a track's values may cost
 * two requests, because the album is read too for what the track answer lacks.
 */
#include "core/metadata_source/deezer.hpp"

#include <fmt/core.h>

#include <charconv>

#include "core/metadata_source/lenient.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/percent.hpp"

namespace kal::core::metadata_source::deezer {

namespace {

using lenient::member;
using lenient::text;
using lenient::whole_count;
using lenient::whole_integer;

// Nested lookups need no checks between them: a missing artist or name ends as an empty string.
std::string artist_name(const Json& object) {
  return text(member(member(object, "artist"), "name")).value_or("");
}

// The first of the listed members that is a text.
std::optional<std::string> first_text(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (auto value = text(member(object, key))) return value;
  return std::nullopt;
}

std::optional<std::uint16_t> count16(const Json& value) {
  if (auto n = whole_count(value)) return static_cast<std::uint16_t>(*n);
  return std::nullopt;
}

std::optional<std::uint32_t> count32(const Json& value) {
  if (auto n = whole_count(value)) return static_cast<std::uint32_t>(*n);
  return std::nullopt;
}

template <class Hit>
Result<std::vector<Hit>> search(std::string_view base, std::string_view kind, std::string_view query,
                                std::uint32_t limit, const RequestOptions& options,
                                std::optional<Hit> (*hit)(const Json&)) {
  // The query is percent-encoded so that a "&" or "#" in it stays part of the search text instead
  // of ending the parameter.
  auto answer = get_json(
      fmt::format("{}/search/{}?q={}&limit={}", base, kind, platform::text::percent_encode(query), limit),
      options);
  if (!answer) return fail(std::move(answer.error()));
  std::vector<Hit> hits;
  // An answer without a "data" list gives an empty result, not an error. Items the mapper refuses
  // are skipped, so fewer hits than the service sent may come back.
  if (const Json* items = lenient::list(member(*answer, "data")))
    for (const Json& item : *items)
      if (auto made = hit(item)) hits.push_back(std::move(*made));
  return hits;
}

}  // namespace

// The function-local static is built on first use, safely across threads, and shared by callers
// that bring no throttle of their own. That makes the spacing apply to their requests taken
// together.
helper::task::Throttle& last_call() {
  static helper::task::Throttle throttle(spacing);
  return throttle;
}

Result<platform::curl::Client> client(std::chrono::milliseconds timeout) {
  platform::curl::ClientOptions options;
  options.total_timeout = timeout;
  options.body_cap = body_cap;
  auto made = platform::curl::Client::make(std::move(options));
  if (!made) return fail("Client HTTP : " + made.error());
  return made;
}

// The throttle is passed before the client is made, so a call that fails later has still used its
// turn. Transport, parse and service failures are tagged with their kind and the service name; a
// failure to make the client is returned as it is.
Result<Json> get_json(const std::string& url, const RequestOptions& options) {
  using platform::curl::Failure;
  const auto failed = [](std::string text, Failure kind) {
    return fail(platform::curl::tagged(std::move(text), kind, service_name));
  };
  (options.throttle != nullptr ? *options.throttle : last_call()).pass();
  auto http = client(options.timeout);
  if (!http) return fail(std::move(http.error()));
  auto response = http->get(url);
  if (!response) {
    // A failure before the response head means the service was not reached; one after it means an
    // answer had begun but could not be read in full.
    if (response.error().stage == platform::curl::Stage::before_head)
      return failed("Deezer injoignable : " + response.error().text, response.error().kind);
    return failed("Réponse Deezer illisible : " + response.error().text, response.error().kind);
  }
  // The body is parsed before the status is looked at, so a JSON error sent with an error status
  // still yields the service's own message. An HTML page under 503 counts as a status failure, the
  // same page under 200 as a bad answer.
  auto parsed = platform::json::parse(response->body, {});
  if (!parsed) {
    // Unreadable under an error status: the service's refusal.
    const bool ok = response->status >= 200 && response->status <= 299;
    return failed("Réponse Deezer illisible : " + parsed.error(),
                  ok ? Failure::bad_answer : platform::curl::status_failure);
  }
  // This test does not depend on the status: an error object sent with 200 is a failure too.
  const Json& error = member(*parsed, "error");
  if (!error.is_null())
    return failed("Deezer : " + text(member(error, "message")).value_or("erreur inconnue"), Failure::refused);
  return std::move(*parsed);
}

// The whole text must be one number that fits 64 bits: "12a" stops before the end and an overlong
// number is out of range, so both are refused. Callers build URLs from the parsed number, so no
// other text from the id can enter the path.
Result<std::int64_t> read_id(std::string_view id) {
  std::string_view digits = id;
  // from_chars does not accept a leading "+", so it is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const char* end = digits.data() + digits.size();
  // The size differs only if a "+" was removed. This refuses "+-5", which would otherwise be read
  // as -5.
  const bool sign_ok = !(digits.size() < id.size() && digits.starts_with('-'));
  if (auto [ptr, ec] = std::from_chars(digits.data(), end, value);
      !sign_ok || digits.empty() || ec != std::errc() || ptr != end)
    return fail(fmt::format("Identifiant Deezer invalide : {}", id));
  return value;
}

std::optional<AlbumHit> album_hit(const Json& item) {
  auto id = whole_integer(member(item, "id"));
  auto title = text(member(item, "title"));
  // A hit needs an id and a title; the other fields fall back to empty, zero or none.
  if (!id || !title) return std::nullopt;
  return AlbumHit{std::to_string(*id),
                  std::move(*title),
                  artist_name(item),
                  text(member(item, "cover_medium")),
                  count32(member(item, "nb_tracks")).value_or(0),
                  std::nullopt};
}

std::optional<TrackHit> track_hit(const Json& item) {
  auto id = whole_integer(member(item, "id"));
  auto title = text(member(item, "title"));
  if (!id || !title) return std::nullopt;
  // When the album is missing, the two lookups in it find nothing, giving an empty album title and
  // no cover.
  const Json& album = member(item, "album");
  return TrackHit{std::to_string(*id),
                  std::move(*title),
                  artist_name(item),
                  text(member(album, "title")).value_or(""),
                  text(member(album, "cover_medium")),
                  count32(member(item, "duration")).value_or(0)};
}

// `place` is the zero-based index in the received list. At place 3, an entry without
// "track_position" gets 4 for both numbers, and without "disk_number" it goes on disc 1. Unlike a
// search hit, a track without an id is kept, with an empty id.
std::optional<AlbumTrack> album_track(const Json& item, std::size_t place) {
  auto title = text(member(item, "title"));
  if (!title) return std::nullopt;
  const auto id = whole_integer(member(item, "id"));
  return AlbumTrack{static_cast<std::uint16_t>(place + 1),
                    count16(member(item, "track_position")).value_or(static_cast<std::uint16_t>(place + 1)),
                    count16(member(item, "disk_number")).value_or(1),
                    std::move(*title),
                    artist_name(item),
                    count32(member(item, "duration")).value_or(0),
                    std::nullopt,
                    id ? std::to_string(*id) : std::string()};
}

Result<AlbumDetail> album_detail(std::string_view base, std::string_view id, const RequestOptions& options) {
  auto number = read_id(id);
  if (!number) return fail(std::move(number.error()));
  auto album = get_json(fmt::format("{}/album/{}", base, *number), options);
  if (!album) return fail(std::move(album.error()));
  AlbumDetail detail;
  // The id is rebuilt from the number, so "+007" is reported as "7".
  detail.id = std::to_string(*number);
  detail.title = text(member(*album, "title")).value_or("");
  detail.artist = artist_name(*album);
  if (auto date = text(member(*album, "release_date"))) detail.year = release_year(*date);
  // Only the first genre is used; the emptiness test must come before front(), which is undefined
  // on an empty list.
  if (const Json* genres = lenient::list(member(member(*album, "genres"), "data"));
      genres && !genres->empty())
    detail.genre = text(member(genres->front(), "name"));
  // Sizes are listed from largest to smallest, so the largest one present wins.
  detail.cover = first_text(*album, {"cover_xl", "cover_big", "cover_medium"});
  // The index counts skipped entries too: if the first has no title, the second still gets place 1
  // and so number 2.
  if (const Json* tracks = lenient::list(member(member(*album, "tracks"), "data")))
    for (std::size_t i = 0; i < tracks->size(); ++i)
      if (auto track = album_track((*tracks)[i], i)) detail.tracks.push_back(std::move(*track));
  return detail;
}

Result<TrackValues> track_values(std::string_view base, std::string_view id, const RequestOptions& options) {
  auto number = read_id(id);
  if (!number) return fail(std::move(number.error()));
  auto track = get_json(fmt::format("{}/track/{}", base, *number), options);
  if (!track) return fail(std::move(track.error()));
  const Json& album = member(*track, "album");
  std::optional<AlbumDetail> detail;
  // The album is read only when the track carries an album object with a whole-number id. That
  // second request passes the same throttle and has its own timeout, so the call can last about
  // twice as long.
  if (auto album_id = album.is_object() ? whole_integer(member(album, "id")) : std::nullopt) {
    // A failed album read only leaves its values out.
    if (auto read = album_detail(base, std::to_string(*album_id), options)) detail = std::move(*read);
  }
  TrackValues values;
  values.title = text(member(*track, "title")).value_or("");
  values.artist = artist_name(*track);
  values.album = text(member(album, "title")).value_or("");
  if (auto date = text(member(*track, "release_date"))) values.year = release_year(*date);
  values.track_number = count16(member(*track, "track_position"));
  values.disc_number = count16(member(*track, "disk_number"));
  values.cover = first_text(album, {"cover_xl", "cover_big", "cover_medium"});
  // The track's own year and cover take precedence, and the album fills them only when absent.
  // Album artist, genre and track total come from the album alone and stay unset if it could not
  // be read. The total counts the entries album_detail kept, so 12 titled tracks give 12.
  if (detail) {
    values.album_artist = detail->artist;
    if (!values.year) values.year = detail->year;
    values.genre = detail->genre;
    values.total_tracks = static_cast<std::uint32_t>(detail->tracks.size());
    if (!values.cover) values.cover = detail->cover;
  }
  return values;
}

Result<std::vector<AlbumHit>> search_albums(std::string_view base, std::string_view query,
                                            std::uint32_t limit, const RequestOptions& options) {
  // The hit type is spelled out because it selects the mapper's signature; `kind` becomes the last
  // part of the search path and must match that mapper.
  return search<AlbumHit>(base, "album", query, limit, options, &album_hit);
}

Result<std::vector<TrackHit>> search_tracks(std::string_view base, std::string_view query,
                                            std::uint32_t limit, const RequestOptions& options) {
  return search<TrackHit>(base, "track", query, limit, options, &track_hit);
}

}  // namespace kal::core::metadata_source::deezer

/*
 * Answers the tag editor's searches, album matching and track lookups from Deezer or MusicBrainz.
 * Each command takes a snapshot of service addresses and throttles through clients(), then
 * branches on the source; blank searches end before that. The throttles come from process-wide
 * options guarded by a mutex, while the addresses are read through the database pool on each call.
 * Both sources yield the same metadata types, so callers need not care which one replied.
 */
#include "commands/tags/metadata_command.hpp"

#include <algorithm>
#include <mutex>

#include "core/metadata_source/deezer.hpp"
#include "core/metadata_source/musicbrainz_album.hpp"
#include "platform/json/record.hpp"
#include "platform/text/utf8.hpp"
#include "service/online/service_roots.hpp"

namespace kal::commands::tags {

namespace deezer = metadata::deezer;
namespace musicbrainz = metadata::musicbrainz;
namespace matching = metadata::matching;
using metadata::Source;

namespace {

// Used when the caller sends no limit; a given limit is passed on unchanged.
constexpr std::uint32_t default_limit = 8;

// Guards options, which set_metadata_options may replace while commands are running.
std::mutex options_mutex;
MetadataOptions options;

// What one command needs to reach either source, gathered once so that its requests all use the
// same settings.
struct Clients {
  service::online::ServiceRoots roots;
  deezer::RequestOptions deezer;
  musicbrainz::RequestOptions musicbrainz;

  musicbrainz::Roots musicbrainz_roots() const { return {roots.musicbrainz, roots.coverartarchive}; }
};

Clients clients(const state::AppState& state) {
  // The addresses are read before the lock is taken, so the mutex is not held during database
  // work.
  Clients c{service::online::read_service_roots(*state.pool), {}, {}};
  std::lock_guard lock(options_mutex);
  c.deezer.throttle = options.deezer_throttle;
  c.musicbrainz.throttle = options.musicbrainz_throttle;
  return c;
}

Result<metadata::AlbumDetail> album_of(const Clients& c, Source source, const std::string& id) {
  if (source == Source::deezer) return deezer::album_detail(c.roots.deezer, id, c.deezer);
  return musicbrainz::album_detail(c.musicbrainz_roots(), id, c.musicbrainz);
}

// A track id here is a recording and a release joined by '@': "abc@def" means recording abc on
// release def. The whole release is fetched because album title, album artist, year, genre, cover
// and track total come from it, not from the recording.
Result<metadata::TrackValues> musicbrainz_values(const Clients& c, const std::string& track_id) {
  const std::size_t at = track_id.find('@');
  if (at == std::string::npos) return fail("Identifiant MusicBrainz invalide : " + track_id);
  // These views point into track_id, which the caller keeps alive for the whole call.
  const std::string_view recording = std::string_view(track_id).substr(0, at);
  auto release = musicbrainz::album_detail(c.musicbrainz_roots(), std::string_view(track_id).substr(at + 1),
                                           c.musicbrainz);
  if (!release) return fail(std::move(release.error()));
  const auto& tracks = release->tracks;
  // If the release lists the same recording twice, the first entry gives the position and the
  // disc.
  auto track = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == recording; });
  if (track == tracks.end()) return fail("Piste introuvable dans cette édition");
  metadata::TrackValues values;
  values.title = track->title;
  values.artist = track->artist;
  values.album = release->title;
  values.album_artist = release->artist;
  values.year = release->year;
  values.genre = release->genre;
  values.track_number = track->position;
  // Counts the tracks of this disc, not of the release: with 10 tracks on disc 1 and 8 on disc 2,
  // a track of disc 2 gets 8.
  values.total_tracks = static_cast<std::uint32_t>(
      std::count_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.disc == track->disc; }));
  values.disc_number = track->disc;
  values.composer = track->composer;
  values.cover = release->cover;
  return values;
}

// A blank query answers an empty list at once, whatever the source.
template <class Hit>
Result<std::vector<Hit>> search(
    const state::AppState& state, Source source, const std::string& query, std::optional<std::uint32_t> limit,
    Result<std::vector<Hit>> (*on_deezer)(std::string_view, std::string_view, std::uint32_t,
                                          const deezer::RequestOptions&),
    Result<std::vector<Hit>> (*on_musicbrainz)(const musicbrainz::Roots&, std::string_view, std::uint32_t,
                                               const musicbrainz::RequestOptions&)) {
  const std::string_view trimmed = platform::text::trim(query);
  // Returns before clients(), so a blank query costs neither a settings read nor a request.
  if (trimmed.empty()) return std::vector<Hit>();
  const Clients c = clients(state);
  if (source == Source::deezer)
    return on_deezer(c.roots.deezer, trimmed, limit.value_or(default_limit), c.deezer);
  return on_musicbrainz(c.musicbrainz_roots(), trimmed, limit.value_or(default_limit), c.musicbrainz);
}

}  // namespace

// The type_identity argument carries no data; it lets overload resolution pick the reader by type.
// Field names here use underscores, as in track_number, unlike command arguments such as albumId.
Result<LocalTrackPayload> read_json(const platform::json::Json& value,
                                    std::type_identity<LocalTrackPayload>) {
  LocalTrackPayload payload;
  platform::json::RecordReader reader(value, "struct LocalTrackPayload");
  reader.field("index", payload.index)
      .field("title", payload.title)
      .field("track_number", payload.track_number)
      .field("duration", payload.duration);
  return reader.finish(std::move(payload));
}

void to_json(platform::json::Json& json, const MatchProposal& proposal) {
  json = platform::json::Json::object();
  json["album"] = proposal.album;
  json["matches"] = proposal.matches;
}

// Replaces both throttles together. A command already under way keeps the copies it took; the next
// call to clients() sees the new ones.
void set_metadata_options(MetadataOptions given) {
  std::lock_guard lock(options_mutex);
  options = given;
}

Result<std::vector<metadata::AlbumHit>> metadata_search_albums(const state::AppState& state, Source source,
                                                               const std::string& query,
                                                               std::optional<std::uint32_t> limit) {
  // The two function pointers fix Hit as AlbumHit, so both sources must offer a search with the
  // same result type.
  return search(state, source, query, limit, &deezer::search_albums, &musicbrainz::search_albums);
}

Result<std::vector<metadata::TrackHit>> metadata_search_tracks(const state::AppState& state, Source source,
                                                               const std::string& query,
                                                               std::optional<std::uint32_t> limit) {
  return search(state, source, query, limit, &deezer::search_tracks, &musicbrainz::search_tracks);
}

// Fetches the album and pairs its tracks with the caller's files. A failed fetch returns its own
// error and no matching is tried.
Result<MatchProposal> metadata_match_album(const state::AppState& state, Source source,
                                           const std::string& album_id,
                                           const std::vector<LocalTrackPayload>& tracks) {
  auto album = album_of(clients(state), source, album_id);
  if (!album) return fail(std::move(album.error()));
  std::vector<matching::RemoteTrack> remote;
  remote.reserve(album->tracks.size());
  // Both sides are reduced to title, duration, an identifier (key here, the caller's index for
  // local files) and a track number. The order in the braces matters, since the fields are filled
  // by position.
  for (const auto& t : album->tracks) remote.push_back({t.title, t.duration, t.key, t.position});
  std::vector<matching::LocalTrack> local;
  local.reserve(tracks.size());
  for (const auto& t : tracks) local.push_back({t.title, t.duration, t.index, t.track_number});
  auto matches = matching::match_tracks(local, remote);
  // The album is moved only now, once matching is done, because the remote list was built from its
  // tracks.
  return MatchProposal{std::move(*album), std::move(matches)};
}

Result<metadata::TrackValues> metadata_track_values(const state::AppState& state, Source source,
                                                    const std::string& track_id) {
  const Clients c = clients(state);
  // Deezer takes the id as it is; only MusicBrainz ids are split at '@'.
  if (source == Source::deezer) return deezer::track_values(c.roots.deezer, track_id, c.deezer);
  return musicbrainz_values(c, track_id);
}

}  // namespace kal::commands::tags

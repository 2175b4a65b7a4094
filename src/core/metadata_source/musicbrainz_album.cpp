/*
 * Reads albums and search hits from MusicBrainz and shapes them into the shared catalogue records.
 * Each search sends one Lucene query and maps the items of the answer through release_hit or
 * recording_hit, dropping those refused. album_detail reads one release with its tracks and makes
 * a second request, for the release group, only when the release yields no genre. Cover addresses
 * are put together from ids, without asking the cover service.
 */
#include "core/metadata_source/musicbrainz_album.hpp"

#include <fmt/core.h>

#include <array>
#include <utility>

#include "core/metadata_source/lenient.hpp"
#include "platform/json/json.hpp"
#include "platform/text/percent.hpp"

namespace kal::core::metadata_source::musicbrainz {

namespace {

using lenient::count;
using lenient::list;
using lenient::member;
using lenient::text;

// What one release request must bring along for the code below: recordings and credits for the
// tracks, genres, the release group for its id and first date, and the chain of relations from
// recording to work to artist that composers() follows. Dropping an entry causes no error; the
// values read from it simply become absent.
constexpr std::string_view includes =
    "recordings+artist-credits+genres+release-groups+recording-level-rels+work-rels+work-level-rels+artist-"
    "rels";

// The id is inserted as it is, and nothing here checks that the image exists.
std::string release_cover(std::string_view coverartarchive, std::string_view id, std::string_view size) {
  return fmt::format("{}/release/{}/front-{}", coverartarchive, id, size);
}

std::optional<std::string> year_of(const Json& date) {
  auto value = text(date);
  return value ? release_year(*value) : std::nullopt;
}

std::uint32_t seconds_of(const Json& length) {
  // An absent or negative length and one under 500 ms all give 0, which the callers treat as
  // unknown or pass on as 0.
  auto ms = count(length);
  return ms ? rounded_seconds(*ms) : 0;
}

// The names credited as "composer" or "writer" of the works of a recording,
// first occurrence kept, joined by ", ".
std::optional<std::string> composers(const Json& recording) {
  std::vector<std::string> names;
  if (const Json* relations = list(member(recording, "relations")))
    for (const Json& relation : *relations) {
      // An absent type compares unequal to "work", so such a relation is skipped as well.
      if (text(member(relation, "target-type")) != "work") continue;
      const Json* work_relations = list(member(member(relation, "work"), "relations"));
      if (work_relations == nullptr) continue;
      for (const Json& credit : *work_relations) {
        const auto type = text(member(credit, "type"));
        if (type != "composer" && type != "writer") continue;
        auto name = text(member(member(credit, "artist"), "name"));
        // A person credited as both composer and writer appears once, at the first place found.
        if (name && std::find(names.begin(), names.end(), *name) == names.end())
          names.push_back(std::move(*name));
      }
    }
  if (names.empty()) return std::nullopt;
  std::string joined = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) joined += ", " + names[i];
  return joined;
}

std::vector<AlbumTrack> tracks_of(const Json& release, const std::string& album_artist) {
  std::vector<AlbumTrack> tracks;
  // Runs on across the discs, while `place` restarts on each one. If disc 1 has 10 tracks, the
  // first track of disc 2 gets key 11 and place 1, which keeps keys distinct where positions
  // repeat.
  std::uint16_t key = 0;
  const Json* media = list(member(release, "media"));
  if (media == nullptr) return tracks;
  for (const Json& medium : *media) {
    const auto disc = static_cast<std::uint16_t>(count(member(medium, "position")).value_or(1));
    const Json* elements = list(member(medium, "tracks"));
    // A medium without a track list adds nothing and uses up no key.
    if (elements == nullptr) continue;
    std::uint16_t place = 0;
    for (const Json& element : *elements) {
      ++key;
      ++place;
      const Json& recording = member(element, "recording");
      AlbumTrack track;
      track.key = key;
      // The position given by the catalogue wins; the running place stands in only when it is
      // absent.
      track.position = count(member(element, "position"))
                           .transform([](auto n) { return static_cast<std::uint16_t>(n); })
                           .value_or(place);
      track.disc = disc;
      // The recording's title is used only when the track has no text title; a title that is
      // present but empty is kept.
      track.title = text(member(element, "title"))
                        .or_else([&] { return text(member(recording, "title")); })
                        .value_or("");
      track.artist = credit(member(element, "artist-credit"));
      // A track without a credit of its own takes the album's, so the caller must have read that
      // credit first.
      if (track.artist.empty()) track.artist = album_artist;
      track.duration = seconds_of(member(element, "length"));
      // The recording's length fills in for a track length that is absent or rounds to 0.
      if (track.duration == 0) track.duration = seconds_of(member(recording, "length"));
      track.composer = composers(recording);
      track.id = text(member(recording, "id")).value_or("");
      tracks.push_back(std::move(track));
    }
  }
  return tracks;
}

// Year, country and media, joined by " · "; none when all three are absent.
std::optional<std::string> detail_line(const Json& release) {
  std::vector<std::string> parts;
  if (auto year = year_of(member(release, "date"))) parts.push_back(std::move(*year));
  if (auto country = text(member(release, "country"))) parts.push_back(std::move(*country));
  // An empty list adds no part, and the check also guarantees that `formats[0]` exists below.
  if (const Json* media = list(member(release, "media")); media && !media->empty()) {
    std::vector<std::string> formats;
    for (const Json& medium : *media) formats.push_back(text(member(medium, "format")).value_or("?"));
    // One CD gives "CD", two CDs give "2×CD", and a CD with a DVD gives "2 supports". A missing
    // format counts as "?", so it differs from a named one.
    const bool same =
        std::all_of(formats.begin(), formats.end(), [&](const auto& f) { return f == formats[0]; });
    if (!same)
      parts.push_back(fmt::format("{} supports", formats.size()));
    else if (formats.size() == 1)
      parts.push_back(formats[0]);
    else
      parts.push_back(fmt::format("{}\u00d7{}", formats.size(), formats[0]));
  }
  if (parts.empty()) return std::nullopt;
  std::string line = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) line += " \u00b7 " + parts[i];
  return line;
}

// The first official album among the releases, else the first release.
const Json* chosen_release(const Json& releases) {
  // Both texts must match exactly, case included. The list must not be empty, because the fallback
  // takes its front; recording_hit checks this before calling.
  for (const Json& release : releases)
    if (text(member(release, "status")) == "Official" &&
        text(member(member(release, "release-group"), "primary-type")) == "Album")
      return &release;
  return &releases.front();
}

// GET {entity}?query={Lucene over entity and artist}&limit={limit}; the hits
// of the answer's list, in order.
template <class Hit>
Result<std::vector<Hit>> search(const Roots& roots, std::string_view entity, std::string_view query,
                                std::uint32_t limit, const RequestOptions& options, std::string_view list_key,
                                std::optional<Hit> (*hit)(const Json&, std::string_view)) {
  // Each word of the query may match either the title field, named like the entity, or the artist.
  const std::array<std::string_view, 2> fields{entity, "artist"};
  // The Lucene text is percent-encoded as a whole; otherwise an "&" typed by the user would end
  // the `query` parameter.
  auto answer = get_json(roots.musicbrainz,
                         fmt::format("{}?query={}&limit={}", entity,
                                     platform::text::percent_encode(lucene(query, fields)), limit),
                         options);
  if (!answer) return fail(std::move(answer.error()));
  std::vector<Hit> hits;
  // An answer without the list gives an empty result, not an error. Refused items are skipped, so
  // there may be fewer hits than the answer had items.
  if (const Json* items = list(member(*answer, list_key)))
    for (const Json& item : *items)
      if (auto made = hit(item, roots.coverartarchive)) hits.push_back(std::move(*made));
  return hits;
}

}  // namespace

Result<AlbumDetail> album_detail(const Roots& roots, std::string_view id, const RequestOptions& options) {
  auto release =
      get_json(roots.musicbrainz,
               fmt::format("release/{}?inc={}", platform::text::percent_encode(id), includes), options);
  if (!release) return fail(std::move(release.error()));
  AlbumDetail detail;
  // The record keeps the id as the caller gave it; only the request path uses the encoded form.
  detail.id = std::string(id);
  detail.title = text(member(*release, "title")).value_or("");
  detail.artist = credit(member(*release, "artist-credit"));
  detail.year = year_of(member(*release, "date"));
  const Json& group = member(*release, "release-group");
  // The release's own date comes first. The group's first release date is used only when that one
  // yields no year.
  if (!detail.year) detail.year = year_of(member(group, "first-release-date"));
  detail.genre = top_genre(member(*release, "genres"));
  if (!detail.genre)
    if (auto group_id = text(member(group, "id"))) {
      // The group's id goes into the path as one encoded segment.
      auto answer = get_json(
          roots.musicbrainz,
          fmt::format("release-group/{}?inc=genres", platform::text::percent_encode(*group_id)), options);
      // This second request passes the throttle again, so it can add a wait. Its failure is
      // ignored: the album is returned without a genre.
      if (answer) detail.genre = top_genre(member(*answer, "genres"));
    }
  // Only a JSON true counts; a missing archive member reads as null and leaves the cover absent.
  if (member(member(*release, "cover-art-archive"), "front") == Json(true))
    detail.cover = release_cover(roots.coverartarchive, id, "1200");
  // Runs after `detail.artist` is set, since the tracks fall back on it.
  detail.tracks = tracks_of(*release, detail.artist);
  return detail;
}

std::optional<AlbumHit> release_hit(const Json& release, std::string_view coverartarchive) {
  auto id = text(member(release, "id"));
  auto title = text(member(release, "title"));
  if (!id || !title) return std::nullopt;
  AlbumHit hit;
  // Built before the next line moves the id away; swapping the two would format a moved-from
  // string.
  hit.cover = release_cover(coverartarchive, *id, "250");
  hit.id = std::move(*id);
  hit.title = std::move(*title);
  hit.artist = credit(member(release, "artist-credit"));
  hit.track_count = static_cast<std::uint32_t>(count(member(release, "track-count")).value_or(0));
  hit.detail = detail_line(release);
  return hit;
}

std::optional<TrackHit> recording_hit(const Json& recording, std::string_view coverartarchive) {
  const Json* releases = list(member(recording, "releases"));
  // A recording with no release is refused, as both the hit's id and its cover need a release id.
  if (releases == nullptr || releases->empty()) return std::nullopt;
  const Json& release = *chosen_release(*releases);
  auto recording_id = text(member(recording, "id"));
  auto release_id = text(member(release, "id"));
  auto title = text(member(recording, "title"));
  if (!recording_id || !release_id || !title) return std::nullopt;
  TrackHit hit;
  // Both ids are kept because the album title and cover below belong to the chosen release, not to
  // the recording alone.
  hit.id = *recording_id + "@" + *release_id;
  hit.title = std::move(*title);
  hit.artist = credit(member(recording, "artist-credit"));
  hit.album = text(member(release, "title")).value_or("");
  hit.cover = release_cover(coverartarchive, *release_id, "250");
  hit.duration = seconds_of(member(recording, "length"));
  return hit;
}

Result<std::vector<AlbumHit>> search_albums(const Roots& roots, std::string_view query, std::uint32_t limit,
                                            const RequestOptions& options) {
  // "release" serves as both the path and the title field of the query; "releases" is the member
  // holding the list.
  return search<AlbumHit>(roots, "release", query, limit, options, "releases", &release_hit);
}

Result<std::vector<TrackHit>> search_tracks(const Roots& roots, std::string_view query, std::uint32_t limit,
                                            const RequestOptions& options) {
  // Differs from the album search only in the entity, the list name and the mapper, which also
  // fixes the type of the hits.
  return search<TrackHit>(roots, "recording", query, limit, options, "recordings", &recording_hit);
}

}  // namespace kal::core::metadata_source::musicbrainz

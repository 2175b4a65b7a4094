/*
 * Finds the lyrics of a library track by trying sources from nearest to farthest: the stored row,
 * a sidecar file, the media server, then LRCLIB. track_of first turns the path into a track, and
 * resolve walks the sources and stops at the first answer. What is found is stored, and so is a
 * search without result, so later calls end at the database. Failed LRCLIB lookups are not stored;
 * those that could not reach the service are held in the unreachable memo instead. refresh_lyrics
 * clears both records before searching again.
 */
#include "commands/tags/lyrics_command.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "core/audio_lyrics/lrclib_client.hpp"
#include "core/audio_lyrics/sidecar.hpp"
#include "core/audio_lyrics/unreachable_memo.hpp"
#include "platform/curl/failure.hpp"
#include "platform/db/query.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/audio_lyrics/lyrics_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/external_server/track_service.hpp"
#include "service/online/service_roots.hpp"

namespace kal::commands::tags {

namespace db = platform::db;
namespace lrclib = core::audio_lyrics::lrclib_client;
namespace memo = core::audio_lyrics::unreachable_memo;
using entity::audio_lyrics::Lyrics;
using entity::audio_lyrics::LyricsSource;
using entity::audio_lyrics::LyricsUpsert;
using repository::audio_lyrics::LyricsRepository;

namespace {

using Answer = Result<std::optional<Lyrics>>;

// Gives back the row as the repository returns it after the write, so callers get the stored form
// and not the one they built.
Answer stored(db::Executor ex, LyricsUpsert row) {
  auto written = LyricsRepository::upsert(ex, row);
  if (!written) return fail("DB upsert error : " + written.error().text());
  return std::optional<Lyrics>(std::move(*written));
}

// Whole seconds, halves away from zero, within 0…2^32 − 1.
std::uint32_t lookup_seconds(std::optional<double> duration) {
  // An unknown, NaN or infinite duration becomes 0. For the rest, 215.5 gives 216 and -3 gives 0;
  // both bounds are tested before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (!duration || !std::isfinite(*duration)) return 0;
  const double rounded = std::round(*duration);
  if (rounded <= 0) return 0;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

// The setting `lrclib_base_url`, read per lookup; a value that is no http(s)
// address gives the public service.
lrclib::Service lrclib_service(db::Executor ex) {
  lrclib::Service service;
  const auto setting = repository::settings::SettingsRepository::get(ex, "lrclib_base_url");
  // A failed read, an absent setting and a blank one all give the default service without a word;
  // only a filled but unusable value is logged.
  if (!setting || !*setting || platform::text::trim(**setting).empty()) return service;
  if (auto root = service::online::checked_root(**setting))
    service.base_url = std::move(*root);
  else
    log::warn("lrclib_base_url {:?} is no http(s) address: {} in its place",
              platform::text::excerpt(**setting), lrclib::default_base_url);
  return service;
}

// Steps from the stored row on; `track` found already.
Answer resolve(db::Pool& pool, const std::string& path, const mapper::library::TrackListView& track) {
  // A row found here ends the search, which is why refresh_lyrics has to delete it first. A failed
  // read counts as no row, so the sources are still tried.
  if (auto row = LyricsRepository::find_by_track_id(pool, track.id); row && *row) return std::move(*row);

  // Sidecars lie beside local files only; a remote path names a server item.
  if (std::filesystem::path(track.path).is_absolute()) {
    if (auto text = core::audio_lyrics::sidecar::read_sidecar(track.path)) {
      // The text fills one field only: synced when it carries timestamps, plain otherwise.
      LyricsUpsert row{.track_id = track.id, .source = LyricsSource::sidecar};
      if (core::audio_lyrics::sidecar::has_synced_timestamps(*text))
        row.synced = std::move(*text);
      else
        row.plain = std::move(*text);
      return stored(pool, std::move(row));
    }
  }

  // An absent artist becomes empty text. The server is still asked, as it also gets the path; only
  // the LRCLIB search below needs both artist and title.
  const std::string artist = track.artist.value_or("");
  if (auto server = service::external_server::track_service::server_lyrics(pool, path, artist, track.title))
    return stored(pool, {.track_id = track.id,
                         .plain = std::move(server->plain),
                         .synced = std::move(server->synced),
                         .source = LyricsSource::server});

  if (artist.empty() || track.title.empty()) {
    (void)LyricsRepository::mark_not_found(pool, track.id);
    return std::optional<Lyrics>();
  }
  // A track the service could not be reached for waits for the connection.
  if (auto failure = memo::recalled(track.id)) return fail(std::move(*failure));
  auto found = lrclib::fetch_lyrics(lrclib_service(pool), artist, track.title, track.album,
                                    lookup_seconds(track.duration));
  // Three outcomes matter for the memo. An unreachable service is remembered for this track; a
  // success or any other tagged failure clears the memo for all tracks; an error without a tag
  // leaves it as it was.
  const auto tag = found ? std::nullopt : platform::curl::read_tag(found.error());
  if (tag && tag->kind == platform::curl::Failure::unreachable)
    memo::remember(track.id, found.error());
  else if (tag || found)
    memo::forget_all();  // the service answered: the connection is back
  // No row is written on failure, so a later call can still find lyrics.
  if (!found) {
    log::warn("LRCLIB fetch failed for {}: {}", path, found.error());
    return fail(std::move(found.error()));
  }
  // The service answered but has no lyrics. The result of the marking is ignored: if that write
  // fails, the answer is still null and the next call searches again.
  if (!*found) {
    (void)LyricsRepository::mark_not_found(pool, track.id);
    return std::optional<Lyrics>();
  }
  return stored(pool, {.track_id = track.id,
                       .plain = std::move((*found)->plain_lyrics),
                       .synced = std::move((*found)->synced_lyrics),
                       .source = LyricsSource::lrclib,
                       .lrclib_id = (*found)->id});
}

// Goes from path to file id to track view. Each step tells a database error from a missing row, so
// the caller's text shows which link of the chain broke.
Result<mapper::library::TrackListView> track_of(db::Pool& pool, const std::string& path) {
  auto file = find_file_id_by_path(pool, path);
  if (!file) return fail("DB error : " + file.error().text());
  if (!*file) return fail("Fichier introuvable en base : " + path);
  auto track = repository::library::LibraryTrackRepository::find_track_view_by_file_id(pool, **file);
  if (!track) return fail("DB error : " + track.error().text());
  if (!*track) return fail("Track introuvable pour ce fichier : " + path);
  return std::move(**track);
}

}  // namespace

db::DbResult<std::optional<std::string>> find_file_id_by_path(db::Executor ex, const std::string& path) {
  return db::Query("SELECT id FROM library_files WHERE path = ? LIMIT 1")
      .bind(path)
      .fetch_optional<std::string>(ex);
}

Answer get_lyrics(const state::AppState& state, const std::string& path) {
  auto track = track_of(*state.pool, path);
  if (!track) return fail(std::move(track.error()));
  return resolve(*state.pool, path, *track);
}

Answer refresh_lyrics(const state::AppState& state, const std::string& path) {
  auto track = track_of(*state.pool, path);
  if (!track) return fail(std::move(track.error()));
  // A failed delete stops here, before the memo is touched. After a successful one the old row is
  // gone, even if the new search then fails.
  if (auto deleted = LyricsRepository::delete_by_track_id(*state.pool, track->id); !deleted)
    return fail("DB delete error : " + deleted.error().text());
  // Without this, a remembered failure would be returned again instead of a new request.
  memo::forget(track->id);
  return get_lyrics(state, path);
}

}  // namespace kal::commands::tags

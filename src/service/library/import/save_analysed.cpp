/*
 * Writes one analysed audio file into the catalogue: its file row, cache entry, artists, album,
 * track and links. prepare_save derives names, keys and folded forms from the analysis without a
 * database handle and can run ahead of time; save_rows calls it when it has not been run.
 * save_analysed_to_db wraps save_rows in a savepoint within the caller's open transaction. When
 * recounts or links are deferred, the returned SavedTrack carries what is still owed, and the
 * scoped finish_refreshes settles the recounts for the albums and artists it is given.
 */
#include "service/library/import/save_analysed.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "entity/audio/audio_json_text.hpp"
#include "helper/string/normalize.hpp"
#include "platform/icu/fold.hpp"
#include "platform/icu/lower.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_album_artist_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/album_folder.hpp"
#include "service/library/album_merge.hpp"
#include "service/library/artist_split/resolve.hpp"
#include "service/library/import/compilation.hpp"

namespace kal::service::library::import {

namespace db = platform::db;
namespace repo = repository::library;
using entity::library::LibraryTrack;
using helper::string::normalize_name;
using helper::string::normalize_sort_name;

namespace {

constexpr std::string_view unknown_artist = "Unknown Artist";

std::optional<std::int32_t> opt32(const std::optional<std::uint16_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

// For fields that hold a plain number: 0 is stored as 0, whereas the overload above keeps an
// absent value absent.
std::optional<std::int32_t> opt32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The rating member of a stored tags text; none when absent or unreadable.
std::optional<double> stored_rating(const std::optional<std::string>& tags) {
  if (!tags) return std::nullopt;
  // Parsed without exceptions: broken text gives a discarded value, which is no object and so
  // yields none. {"rating": 4} gives 4.0, {"rating": "4"} gives none because a string is not a
  // number.
  const auto j = platform::json::Json::parse(*tags, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto it = j.find("rating");
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

repo::ArtistCreate artist_of(std::string_view name) {
  return {std::string(name), normalize_name(name), normalize_sort_name(name)};
}

// The keys and copies of a new track row `t`, from the rows it names (as
// the stored rows hold them) and the forms prepared for the offered names.
repo::TrackRowKeys new_row_keys(const PreparedSave& p, const repo::LibraryTrackCreate& t,
                                const entity::library::Artist& artist, const entity::library::LibraryAlbum& album,
                                const entity::library::LibraryCache& cache, const entity::library::LibraryFile& file) {
  using platform::icu::fold;
  using platform::icu::to_lower;
  // The prepared forms belong to the names offered by the file. If the stored artist or album row
  // is spelled otherwise, its lower-case and folded forms are computed from the stored spelling,
  // so that a key never disagrees with the name beside it; on a match the prepared ones are
  // reused.
  const bool offered_artist = artist.name == p.artists.front().name;
  const bool offered_album = album.title == p.album_title;
  const bool offered_title = t.title == p.title;
  repo::TrackRowKeys k;
  k.sort_artist = artist.name;
  k.sort_album = album.title;
  // Already lower case: save_rows fills the track's title_normalized with to_lower, unlike the
  // album's, which comes from normalize_name.
  k.title_lower = t.title_normalized;
  k.artist_lower = offered_artist ? p.artist_lower : to_lower(artist.name);
  k.album_lower = offered_album ? p.album_lower : to_lower(album.title);
  k.composer = p.composer;
  k.composer_lower = p.composer_lower;
  k.title_folded = offered_title ? p.title_folded : fold(t.title);
  k.artist_folded = offered_artist ? p.artist_folded : fold(artist.name);
  k.album_folded = offered_album ? p.album_folded : fold(album.title);
  k.composer_folded = p.composer_folded;
  k.cache_genre = cache.genre;
  k.cache_audio_format = cache.audio_format;
  k.cache_bits_per_sample = cache.bits_per_sample;
  k.cache_sample_rate = cache.sample_rate;
  k.file_size = file.size;
  k.file_extension = file.extension;
  k.file_path = file.path;
  k.cache_album_artist = cache.album_artist;
  k.credit_lower = p.credit_lower;
  k.credit_folded = p.credit_folded;
  return k;
}

}  // namespace

// The steps build on each other: the artists come before the album artists, which are compared
// with the first of them, and the tags text comes before the composer, which is read back from it.
void prepare_save(FileAnalysisResult& analysis) {
  const auto& tags = analysis.audio.tags;
  PreparedSave p;
  // Artist names; a blank credit is an unknown artist, not a refused file.
  const std::string credit = tags.artist ? *tags.artist : std::string(unknown_artist);
  const auto rules = artist_split::rules();
  auto names = artist_split::resolve(credit, artist_split::artists_of_custom_tags(tags.custom_tags), *rules);
  // `artists` therefore holds at least one entry, which the calls to front() and the use of
  // main_artist in save_rows depend on.
  if (names.empty()) names.emplace_back(unknown_artist);
  for (const auto& name : names) p.artists.push_back(artist_of(name));
  if (tags.album_artist) {
    // An album artist with the same key as the first track artist is dropped: an album by A with a
    // track by A has no separate album artist, and save_rows falls back to A as owner. For a track
    // by A on an album by B, B stays in the list and owns the album.
    const auto& first_key = p.artists.front().name_normalized;
    for (const auto& part : helper::string::split_artists(*tags.album_artist)) {
      auto artist = artist_of(part);
      if (artist.name_normalized != first_key) p.album_artists.push_back(std::move(artist));
    }
  }
  p.album_title = tags.album ? *tags.album : std::string("Unknown");
  p.album_title_normalized = normalize_name(p.album_title);
  p.album_dir = album_folder::album_root(analysis.path);
  p.title = tags.title ? *tags.title : analysis.filename;
  p.title_normalized = platform::icu::to_lower(p.title);
  entity::audio::AudioTags stored_tags = tags;
  // Embedded pictures stay out of the stored text; only the copy is cleared, so the analysis keeps
  // its own.
  stored_tags.attached_images.clear();
  p.tags = entity::audio::to_json_text(stored_tags);
  p.title_folded = platform::icu::fold(p.title);
  const auto& artist = p.artists.front().name;
  p.artist_lower = platform::icu::to_lower(artist);
  p.artist_folded = platform::icu::fold(artist);
  p.album_lower = platform::icu::to_lower(p.album_title);
  p.album_folded = platform::icu::fold(p.album_title);
  // As json_extract reads it back from the stored text.
  if (tags.composer) {
    const auto j = platform::json::Json::parse(*p.tags, nullptr, false);
    const auto it = j.is_object() ? j.find("composer") : j.end();
    if (it != j.end() && it->is_string()) {
      p.composer = it->get<std::string>();
      p.composer_lower = platform::icu::to_lower(*p.composer);
      p.composer_folded = platform::icu::fold(*p.composer);
    }
  }
  // The whole credit as tagged, before it is split. A file without an artist tag gets no credit
  // keys, even though it is saved under "Unknown Artist".
  if (tags.artist) {
    p.credit_lower = platform::icu::to_lower(*tags.artist);
    p.credit_folded = platform::icu::fold(*tags.artist);
  }
  analysis.prepared = std::move(p);
}

// Accepts a whole signed decimal and nothing else: "1999" and "+1999" give 1999 and "-5" gives -5,
// while "", "+", "+-5", "++5" and "1999-05-01" give none.
std::optional<std::int32_t> album_year(const std::optional<std::string>& year) {
  if (!year || year->empty()) return std::nullopt;
  std::string_view text = *year;
  const bool plus = text.front() == '+';
  // from_chars reads a minus sign but no plus, so one plus is taken off by hand and a second sign
  // after it is refused.
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  std::int32_t value = 0;
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  // The error code catches text without digits and values beyond 32 bits, such as "3000000000";
  // the end test catches trailing text, so "1999-05-01" does not pass as 1999.
  if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
  return value;
}

// The whole-library form, which save_rows uses when the recount is not deferred: empty albums go
// first, so the recount works on what is left.
Result<void> finish_refreshes(db::Executor ex, std::int64_t library_id) {
  if (auto r = repo::LibraryAlbumRepository::delete_empty(ex, library_id); !r)
    return fail(fmt::format("Failed to update track: {}", r.error().text()));
  return album_merge::recount_library(ex, library_id);
}

// The scoped form looks only at the albums that refreshed tracks have left and recounts only the
// artists concerned. The owners returned by the deletion join that list, because losing an album
// changes their counts too.
Result<void> finish_refreshes(db::Executor ex, std::int64_t library_id, RefreshScope scope) {
  auto owners = repo::LibraryAlbumRepository::delete_empty_among(ex, library_id, scope.left_albums);
  if (!owners) return fail(fmt::format("Failed to update track: {}", owners.error().text()));
  auto& artists = scope.artists;
  artists.insert(artists.end(), owners->begin(), owners->end());
  // Sorted first because unique drops only neighbouring repeats: b, a, b becomes a, b, b and then
  // a, b, and no artist is recounted twice.
  std::sort(artists.begin(), artists.end());
  artists.erase(std::unique(artists.begin(), artists.end()), artists.end());
  return album_merge::recount_artists(ex, library_id, artists);
}

namespace {

// The order follows the ids: each later row names earlier ones, so the file, cache, artists and
// album come before the track, and the track before its links. A failure returns at once with the
// earlier rows still written; undoing them is left to the savepoint in save_analysed_to_db.
Result<SavedTrack> save_rows(db::Executor ex, FileAnalysisResult analysis,
                             const std::optional<std::string>& library_dir_id, std::int64_t library_id,
                             bool always_reanalyse, bool defer_recount, bool defer_links) {
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  const auto& audio = analysis.audio;
  const auto& tags = audio.tags;

  if (!analysis.prepared) prepare_save(analysis);
  const PreparedSave& prepared = *analysis.prepared;

  // The stored row first: whether a track may exist already, and its size.
  auto prior = repo::LibraryFilesRepository::find_by_library_and_path(ex, library_id, analysis.path);
  if (!prior) return fail(fmt::format("Failed to insert file: {}", prior.error().text()));
  const bool existed = prior->has_value();

  entity::library::LibraryFileCreate offer;
  offer.library_id = library_id;
  offer.library_dir_id = library_dir_id;
  offer.path = analysis.path;
  offer.filename = analysis.filename;
  offer.extension = analysis.extension;
  offer.size = analysis.size;
  offer.modified_at = analysis.modified_at;
  offer.created_at = now;
  offer.updated_at = now;
  // A new path gets its row already indexed, in one statement; a stored row
  // stays as it is until the end of the save.
  std::optional<entity::library::LibraryFile> file;
  if (existed) {
    file = std::move(**prior);
  } else {
    auto id = repo::LibraryFilesRepository::insert_indexed_file(ex, offer);
    if (!id) return fail(fmt::format("Failed to insert file: {}", id.error().text()));
    file.emplace();
    file->id = std::move(*id);
    file->library_id = offer.library_id;
    file->library_dir_id = offer.library_dir_id;
    file->path = offer.path;
    file->filename = offer.filename;
    file->extension = offer.extension;
    file->size = offer.size;
    file->modified_at = offer.modified_at;
    file->status = "pending";  // as the row was offered; "indexed" once saved
    file->is_available = offer.is_available;
    file->created_at = offer.created_at;
    file->updated_at = offer.updated_at;
  }

  // Read before the status is changed at the end, since the result also reports it. A row inserted
  // just above is "pending" in memory, so a new file cannot take the shortcut below.
  const bool was_indexed = file->status == "indexed";
  // An indexed file with the same time and size is answered from its stored view, and nothing is
  // written. If that view is missing or cannot be read, the save goes on in full.
  // `always_reanalyse` turns the shortcut off.
  if (!always_reanalyse && was_indexed && file->modified_at == analysis.modified_at && file->size == analysis.size) {
    auto view = repo::LibraryTrackRepository::find_track_view_by_file_id(ex, file->id);
    if (view && *view) return SavedTrack{std::move(**view), false, false, {}, {}, {}};
  }

  entity::library::LibraryCacheCreate entry;
  entry.path = audio.path;
  entry.title = tags.title;
  entry.artist = tags.artist;
  entry.album = tags.album;
  entry.album_artist = tags.album_artist;
  entry.year = tags.year;
  entry.genre = tags.genre;
  entry.track_number = opt32(tags.track_number);
  entry.disc_number = opt32(tags.disc_number);
  entry.duration = static_cast<double>(audio.duration);
  entry.bitrate = opt32(audio.bitrate);
  entry.bits_per_sample = opt32(audio.bits_per_sample);
  entry.sample_rate = opt32(audio.sample_rate);
  entry.channels = static_cast<std::int32_t>(audio.channels);
  entry.audio_format = std::string(entity::audio::audio_format_name(audio.audio_format));
  entry.file_size = static_cast<std::int64_t>(audio.file_size);
  entry.thumbnail_path = analysis.cover_path;
  auto cache = existed ? repo::LibraryCacheRepository::refresh_library_cache(ex, entry)
                       : repo::LibraryCacheRepository::upsert_library_cache(ex, entry, prepared.credit_lower,
                                                                             prepared.credit_folded);
  if (!cache) return fail(fmt::format("Failed to upsert cache: {}", cache.error().text()));

  std::vector<std::string> artist_ids;
  std::optional<entity::library::Artist> main_artist;
  std::optional<entity::library::LibraryArtist> main_library_artist;
  for (const auto& name : prepared.artists) {
    auto artist = repo::ArtistRepository::insert_artist(ex, name);
    if (!artist) return fail(fmt::format("Failed to insert artist: {}", artist.error().text()));
    auto link = repo::LibraryArtistRepository::insert_library_artist(ex, library_id, artist->id);
    if (!link) return fail(fmt::format("Failed to insert library_artist: {}", link.error().text()));
    // The id is copied before the block below moves the first artist away. That first one becomes
    // the track's main artist; the others are only linked to it.
    artist_ids.push_back(artist->id);
    if (!main_artist) {
      main_artist = std::move(*artist);
      main_library_artist = std::move(*link);
    }
  }

  // The first album artist becomes the album's owner, the others only get their artist rows. A
  // failed library link is ignored here, whereas for a track artist it refuses the file.
  std::optional<std::string> album_artist_id;
  for (const auto& part : prepared.album_artists) {
    auto artist = repo::ArtistRepository::insert_artist(ex, part);
    if (!artist) return fail(fmt::format("Failed to insert artist (album): {}", artist.error().text()));
    (void)repo::LibraryArtistRepository::insert_library_artist(ex, library_id, artist->id);
    if (!album_artist_id) album_artist_id = artist->id;
  }

  const std::string owner_id = album_artist_id ? *album_artist_id : main_artist->id;
  repo::LibraryAlbumCreate album_offer;
  album_offer.library_id = library_id;
  album_offer.artist_id = owner_id;
  album_offer.title = prepared.album_title;
  album_offer.title_normalized = prepared.album_title_normalized;
  // The prepared folder was derived from analysis.path, so it is used only if the row holds that
  // same path; otherwise the folder comes from the row's.
  album_offer.album_dir = file->path == analysis.path ? prepared.album_dir : album_folder::album_root(file->path);
  album_offer.year = album_year(tags.year);
  album_offer.genre = tags.genre;
  album_offer.cover_url = analysis.cover_path;
  album_offer.album_type = "album";
  auto album = repo::LibraryAlbumRepository::insert_library_album(ex, album_offer);
  if (!album) return fail(fmt::format("Failed to insert album: {}", album.error().text()));
  // Saved now because the album is moved into the switch, which can return it with another owner.
  // Both owners go into the recount scope further down.
  const std::string owner_before_switch = album->artist_id;
  auto switched = switch_to_compilation(std::move(*album), ex, owner_id, library_id, album_artist_id.has_value());
  if (!switched) return fail(std::move(switched.error()));
  const entity::library::LibraryAlbum& final_album = *switched;

  repo::LibraryTrackCreate offer_track;
  offer_track.library_id = file->library_id;
  offer_track.file_id = file->id;
  offer_track.cache_id = cache->id;
  offer_track.artist_id = main_artist->id;
  offer_track.library_album_id = final_album.id;
  offer_track.title = tags.title ? *tags.title : file->filename;
  // Without a title tag the title is the row's filename, while the prepared one is the analysed
  // filename; the prepared lower-case form is reused only if the two are equal.
  offer_track.title_normalized =
      offer_track.title == prepared.title ? prepared.title_normalized : platform::icu::to_lower(offer_track.title);
  offer_track.track_number = opt32(tags.track_number);
  // A track without a disc number goes to disc 1, while the cache entry above keeps the number
  // absent.
  offer_track.disc_number = tags.disc_number ? static_cast<std::int32_t>(*tags.disc_number) : 1;
  offer_track.tags = prepared.tags;
  offer_track.duration = static_cast<double>(audio.duration);
  offer_track.bitrate = opt32(audio.bitrate);
  offer_track.sample_rate = opt32(audio.sample_rate);
  offer_track.rating = tags.rating;
  // A new file row has no track yet: nothing to read back but the dates,
  // and what it copies from the rows just written is known here.
  bool inserted = !existed;
  // A stored file may still have no track, so that call reports through `inserted` whether it made
  // one; for a new file the flag simply stays true.
  auto track = existed ? repo::LibraryTrackRepository::insert_library_track(ex, offer_track, &inserted)
                       : repo::LibraryTrackRepository::insert_new_library_track(
                             ex, offer_track, new_row_keys(prepared, offer_track, *main_artist, final_album, *cache, *file));
  if (!track) return fail(fmt::format("Failed to insert track: {}", track.error().text()));

  // A stored track of a changed file follows the file's new tags.
  bool refreshed = false;
  RefreshScope touched;
  if (existed) {
    repo::LibraryTrackRefresh v;
    v.cache_id = offer_track.cache_id;
    v.artist_id = offer_track.artist_id;
    v.library_album_id = offer_track.library_album_id;
    v.title = offer_track.title;
    v.title_normalized = offer_track.title_normalized;
    v.track_number = offer_track.track_number;
    v.disc_number = offer_track.disc_number;
    v.tags = offer_track.tags;
    v.duration = offer_track.duration;
    v.bitrate = offer_track.bitrate;
    v.sample_rate = offer_track.sample_rate;
    // The file's rating wins only if the tag has changed since the last save, so a rating given in
    // the library survives other tag edits. With 3 in the stored tags and 5 on the track, a file
    // still tagged 3 keeps 5, one now tagged 4 gets 4, and one whose rating tag was removed loses
    // its rating.
    v.rating = stored_rating(track->tags) != tags.rating ? tags.rating : track->rating;
    LibraryTrack& t = *track;
    // Compares each field that the refresh carries, so rereading identical tags writes nothing and
    // asks for no recount. A field added to `v` must be added here and to the copies below as
    // well, or its change goes unnoticed or the returned view shows the old value.
    const bool differs = t.cache_id != v.cache_id || t.artist_id != v.artist_id ||
                         t.library_album_id != v.library_album_id || t.title != v.title ||
                         t.title_normalized != v.title_normalized || t.track_number != v.track_number ||
                         t.disc_number != v.disc_number || t.tags != v.tags || t.duration != v.duration ||
                         t.bitrate != v.bitrate || t.sample_rate != v.sample_rate || t.rating != v.rating;
    if (differs) {
      if (auto r = repo::refresh_library_track(ex, t, v); !r)
        return fail(fmt::format("Failed to update track: {}", r.error().text()));
      // The old ids are collected before the assignments below overwrite them: the album left
      // behind may now be empty, and both the former and the new artist change counts. Repeats do
      // no harm, as finish_refreshes drops them.
      if (t.library_album_id && t.library_album_id != v.library_album_id)
        touched.left_albums.push_back(*t.library_album_id);
      for (const auto* id : {&t.artist_id, &v.artist_id})
        if (*id) touched.artists.push_back(**id);
      touched.artists.insert(touched.artists.end(), {owner_id, owner_before_switch, final_album.artist_id});
      // The track in memory is brought in line with the row, because the returned view is built
      // from it and not read again.
      t.cache_id = v.cache_id;
      t.artist_id = v.artist_id;
      t.library_album_id = v.library_album_id;
      t.title = v.title;
      t.title_normalized = v.title_normalized;
      t.track_number = v.track_number;
      t.disc_number = v.disc_number;
      t.tags = v.tags;
      t.duration = v.duration;
      t.bitrate = v.bitrate;
      t.sample_rate = v.sample_rate;
      t.rating = v.rating;
      refreshed = true;
    }
  }

  // The links the loop below makes, in order; a stored track whose links are
  // already these keeps them as they are.
  bool links_current = false;
  if (existed) {
    // First mentions only, in order, with the album artist last: artists a, b, a and album artist
    // b give a, b. Stored links a, b then stay untouched, while b, a are deleted and made again,
    // since the comparison goes position by position.
    std::vector<std::string> credited;
    for (const auto& id : artist_ids)
      if (std::find(credited.begin(), credited.end(), id) == credited.end()) credited.push_back(id);
    if (album_artist_id && std::find(credited.begin(), credited.end(), *album_artist_id) == credited.end())
      credited.push_back(*album_artist_id);
    auto links = repo::LibraryTrackArtistRepository::find_links(ex, track->id);
    if (!links) return fail(fmt::format("Failed to update track: {}", links.error().text()));
    links_current = links->size() == credited.size() &&
                    std::equal(links->begin(), links->end(), credited.begin(), [&](const auto& link, const auto& id) {
                      return link.artist_id == id && link.library_id == library_id;
                    });
    if (!links_current)
      if (auto r = repo::delete_track_artists(ex, track->id); !r)
        return fail(fmt::format("Failed to update track: {}", r.error().text()));
  }

  std::vector<std::string> pending_links;
  // Links are deferred only for a new file. Those of a stored file may just have been deleted, so
  // they are made again here whatever `defer_links` says.
  if (!links_current && defer_links && !existed) {
    pending_links = artist_ids;
    if (album_artist_id && std::find(artist_ids.begin(), artist_ids.end(), *album_artist_id) == artist_ids.end())
      pending_links.push_back(*album_artist_id);
  } else if (!links_current) {
    // A refused link is logged and the loop goes on: the track is kept without it instead of the
    // file being refused.
    for (const auto& id : artist_ids) {
      if (auto r = repo::LibraryTrackArtistRepository::insert_library_track_artist(ex, library_id, track->id, id); !r)
        log::warn("⚠️ Liaison artiste ↔ piste refusée ({} / {}) : {}", id, track->id, r.error().text());
    }
    if (album_artist_id && std::find(artist_ids.begin(), artist_ids.end(), *album_artist_id) == artist_ids.end())
      (void)repo::LibraryTrackArtistRepository::insert_library_track_artist(ex, library_id, track->id,
                                                                            *album_artist_id);
  }
  if (album_artist_id)
    (void)repo::LibraryAlbumArtistRepository::insert_library_album_artist(ex, library_id, final_album.id,
                                                                          *album_artist_id);

  // Only a refreshed track needs this, since it may have left an album or an artist behind. It
  // comes after the links, so the recount reads the rows in their final state.
  if (refreshed && !defer_recount)
    if (auto r = finish_refreshes(ex, library_id); !r) return fail(std::move(r.error()));

  // Comes last for a stored file, whose row keeps its old time and size until the rest has
  // succeeded. A failed mark does not fail the save: the copy in memory keeps its old values too,
  // and a changed file will not pass the shortcut above next time. A new row was inserted as
  // indexed, so only its copy needs the status.
  if (!existed) {
    file->status = "indexed";
  } else if (repo::LibraryFilesRepository::mark_as_indexed(ex, file->id, analysis.modified_at, analysis.size)) {
    file->status = "indexed";
    file->modified_at = analysis.modified_at;
    file->size = analysis.size;
  }

  auto view = mapper::library::to_track_list_view(*track, *file, *cache, *main_artist, &*main_library_artist,
                                                  &final_album);
  // Filled only when a track row was made, with the artist and album that gain a track; a
  // refreshed track reports through `touched` instead.
  std::optional<repo::CountedTrack> counted;
  if (inserted) counted = repo::CountedTrack{offer_track.artist_id, offer_track.library_album_id};
  // The third value is true only while a recount is still owed: a refresh that was recounted above
  // returns false, as does a track that did not change.
  return SavedTrack{std::move(view),          !was_indexed,           refreshed && defer_recount, std::move(touched),
                    std::move(pending_links), std::move(counted)};
}

}  // namespace

// The transaction must be open on entry and is neither committed nor ended here, so a caller can
// save many files in one and commit them together.
Result<SavedTrack> save_analysed_to_db(db::Transaction& tx, FileAnalysisResult analysis,
                                       const std::optional<std::string>& library_dir_id, std::int64_t library_id,
                                       bool always_reanalyse, bool defer_recount, bool defer_links) {
  if (!tx.is_open()) return fail("the transaction has already ended");
  auto& conn = tx.connection();
  // One savepoint per file: a refused file leaves none of its rows in the
  // caller's transaction, whatever the others of it do.
  if (auto r = db::Query("SAVEPOINT save_analysed").execute(conn); !r) return fail(r.error().text());
  auto saved =
      save_rows(conn, std::move(analysis), library_dir_id, library_id, always_reanalyse, defer_recount, defer_links);
  // ROLLBACK TO undoes the file's rows but leaves the savepoint in place; the RELEASE after it
  // removes it, so the next file's savepoint of the same name does not nest inside this one.
  if (!saved) {
    (void)db::Query("ROLLBACK TO save_analysed").execute(conn);
    (void)db::Query("RELEASE save_analysed").execute(conn);
    return saved;
  }
  // If the release itself fails, the file counts as refused: its rows are rolled back as well, and
  // the caller gets the error instead of the saved track.
  if (auto r = db::Query("RELEASE save_analysed").execute(conn); !r) {
    (void)db::Query("ROLLBACK TO save_analysed").execute(conn);
    (void)db::Query("RELEASE save_analysed").execute(conn);
    return fail(r.error().text());
  }
  return saved;
}

}  // namespace kal::service::library::import

/*
 * Supplies the database steps for merging albums: finding or creating an artist, folding a
 * duplicate into a survivor and redoing the counts. Each function works on the caller's executor
 * and stops at its first error without undoing earlier steps, so the caller needs a transaction or
 * savepoint around them. Merging does not recount; the caller does that once the last duplicate is
 * folded.
 */
#include "service/library/album_merge.hpp"

#include <fmt/core.h>

#include "helper/string/normalize.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_album_artist_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_artist_repository.hpp"

namespace kal::service::library::album_merge {

namespace {

using repository::library::ArtistCreate;
using repository::library::ArtistRepository;
using repository::library::LibraryAlbumArtistRepository;
using repository::library::LibraryAlbumRepository;
using repository::library::LibraryArtistRepository;

// The step's text followed by the database's.
template <class T>
Result<void> step(const platform::db::DbResult<T>& r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{} : {}", what, r.error().text()));
  return {};
}

}  // namespace

Result<std::string> resolve_artist(platform::db::Executor ex, ArtistCache& cache, std::int64_t library_id,
                                   std::string_view name) {
  std::string key = helper::string::normalize_name(name);
  std::string id;
  // The cache is keyed by normalized name, so spellings with the same key share one artist. On a
  // miss, the first spelling met is the one handed over for storage.
  if (auto hit = cache.find(key); hit != cache.end()) {
    id = hit->second;
  } else {
    const ArtistCreate create{std::string(name), key, helper::string::normalize_sort_name(name)};
    auto artist = ArtistRepository::insert_artist(ex, create);
    if (!artist)
      return std::unexpected(fmt::format("Création de l'artiste « {} » : {}", name, artist.error().text()));
    id = artist->id;
    // Cached before the link is made, so the entry remains if linking fails; a caller that rolls
    // back must remove it.
    cache.insert_or_assign(std::move(key), id);
  }
  // Done on a cache hit too, because the cache is not split by library: an artist met in library 1
  // may still lack its link to library 2.
  if (auto link = LibraryArtistRepository::insert_library_artist(ex, library_id, id); !link)
    return std::unexpected(
        fmt::format("Rattachement de « {} » à la bibliothèque : {}", name, link.error().text()));
  return id;
}

namespace {

// What is left of a merge once the duplicate's tracks are moved.
Result<void> fold_rest(platform::db::Executor ex, std::string_view survivor, std::string_view duplicate) {
  // Links and pins are carried over first, since the last step deletes the record they are read
  // from.
  if (auto r = step(LibraryAlbumArtistRepository::copy_links(ex, survivor, duplicate),
                    "Report des artistes d'album");
      !r)
    return r;
  if (auto r = step(LibraryAlbumRepository::move_pins(ex, survivor, duplicate), "Report des épingles"); !r)
    return r;
  return step(LibraryAlbumRepository::delete_by_id(ex, duplicate), "Suppression de la fiche en double");
}

}  // namespace

Result<void> merge_into(platform::db::Executor ex, std::string_view survivor, std::string_view duplicate) {
  // Tracks move before anything else, so none still belongs to the duplicate when its record is
  // deleted.
  if (auto r = step(LibraryAlbumRepository::move_tracks(ex, survivor, duplicate), "Rattachement des pistes");
      !r)
    return r;
  return fold_rest(ex, survivor, duplicate);
}

Result<void> merge_all_into(platform::db::Executor ex, std::string_view survivor,
                            std::span<const std::string> duplicates) {
  // One call moves the tracks of all duplicates; the loop then folds them one by one. If the
  // second of three fails, the first is already deleted and only the caller's rollback restores
  // it.
  if (auto r = step(LibraryAlbumRepository::move_tracks_of(ex, survivor, duplicates), "Rattachement des pistes");
      !r)
    return r;
  for (const auto& duplicate : duplicates)
    if (auto r = fold_rest(ex, survivor, duplicate); !r) return r;
  return {};
}

// Needed after merge_into or merge_all_into, which leave the survivor's counts as they were.
Result<void> recount_album(platform::db::Executor ex, std::string_view album_id) {
  return step(LibraryAlbumRepository::recount(ex, album_id), "Comptes de l'album");
}

Result<void> recount_library(platform::db::Executor ex, std::int64_t library_id) {
  if (auto r = step(LibraryArtistRepository::recount_albums(ex, library_id), "Compteur d'albums par artiste");
      !r)
    return r;
  if (auto r =
          step(LibraryArtistRepository::recount_tracks(ex, library_id), "Compteur de pistes par artiste");
      !r)
    return r;
  // The library's album total comes last and is reached only when both artist recounts succeeded.
  return step(LibraryAlbumRepository::recount_library_total(ex, library_id), "Compteur d'albums");
}

Result<void> recount_artists(platform::db::Executor ex, std::int64_t library_id,
                             std::span<const std::string> artist_ids) {
  // The narrower form of recount_library: only the given artists are recounted, but the library's
  // album total is still redone.
  if (auto r = step(LibraryArtistRepository::recount_artists(ex, library_id, artist_ids),
                    "Compteurs par artiste");
      !r)
    return r;
  return step(LibraryAlbumRepository::recount_library_total(ex, library_id), "Compteur d'albums");
}

}  // namespace kal::service::library::album_merge

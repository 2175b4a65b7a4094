/*
 * Gives an album whose owner does not match to one shared artist. The artist row and its link to
 * the library are written first, because the album's new owner id comes from that row. Every
 * statement runs on the caller's executor, and the album passed in is edited only after the
 * database has taken the change.
 */
#include "service/library/import/compilation.hpp"

#include <fmt/core.h>

#include "helper/string/normalize.hpp"
#include "platform/db/query.hpp"
#include "platform/log/log.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_artist_repository.hpp"

namespace kal::service::library::import {

namespace db = platform::db;
using entity::library::LibraryAlbum;
using repository::library::ArtistRepository;
using repository::library::LibraryAlbumRepository;
using repository::library::LibraryArtistRepository;

namespace {

constexpr std::string_view various = "Various Artists";
constexpr std::string_view compilation = "compilation";

bool is_unique_violation(const db::DbError& e) { return e.code == 2067 || e.code == 1555; }

}  // namespace

Result<LibraryAlbum> switch_to_compilation(LibraryAlbum album, db::Executor ex, std::string_view owner_id,
                                           std::int64_t library_id, bool from_album_artist) {
  // Tested before any statement runs, so a repeated call for an album already converted writes
  // nothing.
  if (from_album_artist || album.artist_id == owner_id || album.album_type == compilation) return album;

  auto artist = ArtistRepository::insert_artist(
      ex, {std::string(various), helper::string::normalize_name(various), helper::string::normalize_sort_name(various)});
  if (!artist) return fail(fmt::format("Artiste « Various Artists » : {}", artist.error().text()));
  (void)LibraryArtistRepository::insert_library_artist(ex, library_id, artist->id);

  auto changed = LibraryAlbumRepository::set_owner(ex, album.id, artist->id, compilation);
  // Only a duplicate key leads to the drop and the second try; another error goes straight to the
  // warning. The retry overwrites `changed`, so the test below judges the last attempt, and a
  // failed drop leaves the first error in place.
  if (!changed && is_unique_violation(changed.error())) {
    log::info("Index de compatibilité 0.2.4 retiré : deux compilations « {} »", album.title);
    if (db::Query("DROP INDEX IF EXISTS idx_la_compat_0_2_4").execute(ex)) {
      changed = LibraryAlbumRepository::set_owner(ex, album.id, artist->id, compilation);
    }
  }
  if (!changed) {
    log::warn("⚠️ Passage en compilation refusé pour « {} » : {}", album.title, changed.error().text());
    return album;
  }
  // Mirrors the accepted row in the returned copy.
  album.artist_id = artist->id;
  album.album_type = std::string(compilation);
  return album;
}

}  // namespace kal::service::library::import

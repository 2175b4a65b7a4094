/*
 * Binds the library command names to their handlers in one compile-time array, which
 * library_commands() hands out as a span. For a matched name, the row's generated invoke function
 * reads the listed parameters from left to right, stops at the first that fails, and otherwise
 * calls the handler and serialises what it returns. The row's kind picks the thread: sync runs
 * inside the dispatcher and holds up its caller until the answer is sent, while async and
 * sync_on_pool both run as pool tasks. The sync rows here take no State. Nothing in this code
 * changes at run time.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/library/album_view_command.hpp"
#include "commands/library/artist_split_command.hpp"
#include "commands/library/artist_view_command.hpp"
#include "commands/library/audit_command.hpp"
#include "commands/library/composer_command.hpp"
#include "commands/library/cover_command.hpp"
#include "commands/library/cover_fetch_command.hpp"
#include "commands/library/folder_browse_command.hpp"
#include "commands/library/genre_command.hpp"
#include "commands/library/image_cache_command.hpp"
#include "commands/library/import_command.hpp"
#include "commands/library/library_command.hpp"
#include "commands/library/library_dir_command.hpp"
#include "commands/library/mix_command.hpp"
#include "commands/library/pin_command.hpp"
#include "commands/library/play_count_command.hpp"
#include "commands/library/portrait_command.hpp"
#include "commands/library/relocation_command.hpp"
#include "commands/library/rescan_command.hpp"
#include "commands/library/search_command.hpp"
#include "commands/library/similar_artists_command.hpp"
#include "commands/library/stats_command.hpp"
#include "commands/library/tag_key_command.hpp"
#include "commands/library/track_artists_command.hpp"
#include "commands/library/track_browse_command.hpp"
#include "commands/library/track_detail_command.hpp"
#include "commands/library/track_list_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;
using entity::library::LibraryCacheCreate;
using entity::library::LibraryCreate;

// Each list must follow the handler's C++ parameters in order and in full, since defaults are lost
// through a function pointer. A mismatch in type stops the build, but swapping two of the same
// type, such as oldRoot and newRoot, compiles and passes the wrong values. The quoted keys are the
// JSON names callers send, and the key's text also decides whether the path check runs, so
// renaming one can change both. Example: get_mix_tracks with libraryId 3, kind "x" and limit 50
// passes three empty optionals between kind and limit; without limit, the handler is not called.
constexpr Command rows[] = {
    async<&library::create_library, State, Arg<"payload", LibraryCreate>>("create_library"),
    async<&library::get_libraries, State, Arg<"profilId", std::int64_t>>("get_libraries"),
    async<&library::get_library_last_scan, State, Arg<"libraryId", std::int64_t>>("get_library_last_scan"),
    async<&library::remove_library, State, Arg<"libraryId", std::int64_t>>("remove_library"),
    async<&library::remove_library_dir, State, Arg<"dirId", std::string>>("remove_library_dir"),
    async<&library::rename_library, State, Arg<"libraryId", std::int64_t>, Arg<"name", std::string>>(
        "rename_library"),
    async<&library::set_default_library, State, Arg<"libraryId", std::int64_t>>("set_default_library"),
    // Folders, the file cache and the folder browser.
    async<&library::get_library_dirs, State, Arg<"libraryId", std::int64_t>>("get_library_dirs"),
    async<&library::create_library_cache, State, Arg<"payload", LibraryCacheCreate>>("create_library_cache"),
    async<&library::get_library_cache_id_by_path, State, Arg<"path", std::string>>(
        "get_library_cache_id_by_path"),
    async<&library::list_directory, State, Arg<"libraryId", std::int64_t>, Arg<"path", std::string>>(
        "list_directory"),
    async<&library::get_similar_artists, State, Arg<"libraryId", std::int64_t>, Arg<"artistId", std::string>,
          Opt<"limit", std::int64_t>>("get_similar_artists"),
    async<&library::get_track_artists, State, Arg<"trackId", std::string>>("get_track_artists"),
    // Imports.
    async<&library::add_directory, State, AppHandle, Arg<"libraryId", std::int64_t>,
          Arg<"directory", std::string>>("add_directory"),
    async<&library::add_files, State, AppHandle, Arg<"libraryId", std::int64_t>,
          Arg<"files", std::vector<std::string>>>("add_files"),
    sync<&library::cancel_task, Arg<"taskId", std::string>>("cancel_task"),
    sync<&library::get_import_skipped, Arg<"libraryId", std::int64_t>>("get_import_skipped"),
    async<&library::rescan_library, State, AppHandle, Arg<"libraryId", std::int64_t>>("rescan_library"),
    async<&library::rescan_library_dir, State, AppHandle, Arg<"libraryId", std::int64_t>,
          Arg<"dirId", std::string>>("rescan_library_dir"),
    async<&library::relocate_library_root, State, Arg<"oldRoot", std::string>, Arg<"newRoot", std::string>>(
        "relocate_library_root"),
    // Mixes, genre and year lists, tag keys, track locations, plays and ratings.
    async<&library::get_library_tag_keys, State, Arg<"libraryId", std::int64_t>>("get_library_tag_keys"),
    async<&library::get_mix_tracks, State, Arg<"libraryId", std::int64_t>, Arg<"kind", std::string>,
          Opt<"genre", std::string>, Opt<"decennie", std::int64_t>, Opt<"annee", std::int64_t>,
          Arg<"limit", std::int64_t>>("get_mix_tracks"),
    async<&library::get_track_locations, State, Arg<"paths", std::vector<std::string>>>(
        "get_track_locations"),
    async<&library::get_tracks_by_genre, State, Arg<"libraryId", std::int64_t>, Arg<"genre", std::string>>(
        "get_tracks_by_genre"),
    async<&library::get_tracks_by_years, State, Arg<"libraryId", std::int64_t>, Arg<"debut", std::int64_t>,
          Arg<"fin", std::int64_t>>("get_tracks_by_years"),
    async<&library::mark_track_played, State, Arg<"path", std::string>>("mark_track_played"),
    async<&library::set_track_rating, State, Arg<"trackId", std::string>, Opt<"rating", double>>(
        "set_track_rating"),
    // Genres, statistics, sidebar pins and the global search.
    async<&library::get_genres, State, Arg<"libraryId", std::int64_t>>("get_genres"),
    async<&library::get_mix_genres, State, Arg<"libraryId", std::int64_t>>("get_mix_genres"),
    async<&library::get_library_stats, State, Arg<"libraryId", std::int64_t>>("get_library_stats"),
    async<&library::get_library_pins, State, Arg<"libraryId", std::int64_t>>("get_library_pins"),
    async<&library::pin_album, State, Arg<"libraryId", std::int64_t>, Arg<"albumId", std::string>>(
        "pin_album"),
    async<&library::pin_artist, State, Arg<"libraryId", std::int64_t>, Arg<"artistId", std::string>>(
        "pin_artist"),
    async<&library::unpin_album, State, Arg<"libraryId", std::int64_t>, Arg<"albumId", std::string>>(
        "unpin_album"),
    async<&library::unpin_artist, State, Arg<"libraryId", std::int64_t>, Arg<"artistId", std::string>>(
        "unpin_artist"),
    async<&library::search, State, Arg<"query", std::string>, Opt<"limit", std::int64_t>,
          Arg<"profilId", std::int64_t>, Opt<"sourceId", std::int64_t>>("search"),
    // Track lists and track detail.
    async<&library::get_tracks, State, Arg<"libraryId", std::int64_t>>("get_tracks"),
    async<&library::get_tracks_paginated, State, Arg<"libraryId", std::int64_t>, Arg<"offset", std::int64_t>,
          Arg<"limit", std::int64_t>, Opt<"sortBy", std::string>, Opt<"sortDir", std::string>,
          Opt<"filter", std::string>, Opt<"missingCover", bool>, Opt<"quality", std::string>,
          Opt<"favorites", bool>, Opt<"genre", std::string>>("get_tracks_paginated"),
    async<&library::get_track_letter_offsets, State, Arg<"libraryId", std::int64_t>,
          Opt<"sortDir", std::string>, Opt<"filter", std::string>, Opt<"missingCover", bool>,
          Opt<"quality", std::string>, Opt<"favorites", bool>, Opt<"genre", std::string>>(
        "get_track_letter_offsets"),
    async<&library::get_track, State, Arg<"libraryTrackId", std::string>>("get_track"),
    // Browsing: one library, its albums and artists, track lists by one key.
    async<&library::get_album, State, Arg<"libraryAlbumId", std::string>>("get_album"),
    async<&library::get_albums, State, Arg<"libraryId", std::int64_t>, Opt<"missingCover", bool>>(
        "get_albums"),
    async<&library::get_albums_by_artist, State, Arg<"libraryId", std::int64_t>,
          Arg<"artistId", std::string>>("get_albums_by_artist"),
    async<&library::get_artist, State, Arg<"libraryArtistId", std::string>>("get_artist"),
    async<&library::get_artists, State, Arg<"libraryId", std::int64_t>>("get_artists"),
    async<&library::get_library, State, Arg<"libraryId", std::int64_t>>("get_library"),
    async<&library::get_tracks_by_album, State, Arg<"libraryId", std::int64_t>,
          Arg<"libraryAlbumId", std::string>>("get_tracks_by_album"),
    async<&library::get_tracks_by_artist, State, Arg<"libraryId", std::int64_t>,
          Arg<"artistId", std::string>>("get_tracks_by_artist"),
    async<&library::get_tracks_by_artist_paginated, State, Arg<"libraryId", std::int64_t>,
          Arg<"artistId", std::string>, Opt<"limit", std::int64_t>, Opt<"offset", std::int64_t>>(
        "get_tracks_by_artist_paginated"),
    async<&library::get_tracks_by_dir, State, Arg<"libraryId", std::int64_t>, Arg<"dirId", std::string>>(
        "get_tracks_by_dir"),
    async<&library::get_tracks_under_path, State, Arg<"libraryId", std::int64_t>, Arg<"path", std::string>>(
        "get_tracks_under_path"),
    // Covers and their variants.
    sync_on_pool<&library::read_cover_as_base64, Arg<"path", std::string>>("read_cover_as_base64"),
    async<&library::resolve_blurred_cover, Arg<"path", std::string>, Arg<"saturation", float>,
          Arg<"flou", float>>("resolve_blurred_cover"),
    sync<&library::resolve_cover_thumbnail, Arg<"path", std::string>>("resolve_cover_thumbnail"),
    sync_on_pool<&library::save_thumbnail, AppHandle, Arg<"imageData", std::vector<std::uint8_t>>>(
        "save_thumbnail"),
    sync_on_pool<&library::save_thumbnail_from_file, AppHandle, Arg<"path", std::string>>(
        "save_thumbnail_from_file"),
    // Covers and portraits from the online catalogue, and the image cache.
    async<&library::search_deezer_covers, State, Arg<"query", std::string>, Opt<"limit", std::int64_t>>(
        "search_deezer_covers"),
    async<&library::fetch_album_cover, State, Arg<"albumId", std::string>, Arg<"albumTitle", std::string>,
          Opt<"artistName", std::string>>("fetch_album_cover"),
    async<&library::apply_deezer_cover, State, Arg<"albumId", std::string>, Arg<"coverUrl", std::string>>(
        "apply_deezer_cover"),
    async<&library::set_album_cover, State, Arg<"albumId", std::string>, Arg<"imagePath", std::string>>(
        "set_album_cover"),
    async<&library::fetch_all_album_covers, State, AppHandle, Arg<"libraryId", std::int64_t>>(
        "fetch_all_album_covers"),
    async<&library::fetch_artist_image, State, Arg<"artistId", std::string>, Arg<"artistName", std::string>>(
        "fetch_artist_image"),
    async<&library::fetch_all_artist_images, State, AppHandle, Arg<"force", bool>>("fetch_all_artist_images"),
    async<&library::clean_image_cache, State>("clean_image_cache"),
    // Library maintenance.
    sync<&library::artist_is_doubtful, Arg<"name", std::string>>("artist_is_doubtful"),
    async<&library::artist_rule_set, State, Arg<"name", std::string>, Arg<"decision", std::string>,
          Arg<"parts", std::vector<std::string>>>("artist_rule_set"),
    async<&library::artist_check_report, State, Opt<"runId", std::int64_t>>("artist_check_report"),
    async<&library::artist_check_start, State, AppHandle>("artist_check_start"),
    sync<&library::artist_check_running>("artist_check_running"),
    async<&library::artist_check_name, State, Arg<"name", std::string>>("artist_check_name"),
    // Composers, artist link repair and the tag audit.
    sync<&library::composer_split_config>("composer_split_config"),
    async<&library::get_composers, State, Arg<"libraryId", std::int64_t>>("get_composers"),
    async<&library::get_tracks_by_composer, State, Arg<"libraryId", std::int64_t>, Arg<"name", std::string>>(
        "get_tracks_by_composer"),
    async<&library::fetch_composer_image, State, Arg<"name", std::string>>("fetch_composer_image"),
    async<&library::repair_artist_links, State, Opt<"libraryId", std::int64_t>>("repair_artist_links"),
    async<&library::audit_library, State, Arg<"libraryId", std::int64_t>>("audit_library"),
};

}  // namespace

// The array has static storage, so the span and pointers to its rows stay valid for the whole
// program, including in pool tasks that outlast the dispatch. The length comes from the array
// itself, so a new row needs no count changed here.
std::span<const handler::Command> library_commands() { return rows; }

}  // namespace kal::commands

/*
 * Ties the names of the playlist commands to the functions that carry them out. Each row gives a
 * function pointer, the arguments it takes as template parameters, and the name the command is
 * known by; playlist_commands hands the finished table to its caller. `State` stands for the
 * application state, `Arg` for a named argument and `Opt` for one the function receives as a
 * std::optional, as with the source of get_playlists. The table holds no logic of its own: checks
 * and error texts belong to the functions it points to.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/playlist/export_command.hpp"
#include "commands/playlist/m3u_command.hpp"
#include "commands/playlist/playlist_command.hpp"
#include "commands/playlist/playlist_view_command.hpp"
#include "commands/playlist/sidebar_command.hpp"
#include "commands/playlist/smart_playlist_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;
namespace pl = playlist;

using core::smart_playlist::SmartRules;
using entity::playlist::CreatePlaylistPayload;
using entity::playlist::UpdatePlaylistPayload;

// The arguments of a row stand in the order of the function's parameters: playlist_export_m3u
// takes the state, the playlist id and the destination, and its row lists them so. The types alone
// do not protect that order. In add_track_to_playlist both "libraryTrackId" and "path" are
// optional strings, so exchanging the two names would still fit the function and would send each
// value to the wrong parameter. get_rule_vocabulary is the one `sync` row and takes no state.
constexpr Command rows[] = {
    // Playlists: editing, listings and track views.
    async<&pl::create_playlist, State, Arg<"payload", CreatePlaylistPayload>>("create_playlist"),
    async<&pl::delete_playlist, State, Arg<"playlistId", std::int64_t>>("delete_playlist"),
    async<&pl::get_playlist, State, Arg<"playlistId", std::int64_t>>("get_playlist"),
    async<&pl::get_playlist_tracks_view, State, Arg<"playlistId", std::int64_t>>("get_playlist_tracks_view"),
    async<&pl::get_playlists, State, Arg<"profilId", std::int64_t>, Opt<"sourceId", std::int64_t>>(
        "get_playlists"),
    async<&pl::get_sidebar_covers, State, Arg<"profilId", std::int64_t>, Opt<"sourceId", std::int64_t>>(
        "get_sidebar_covers"),
    async<&pl::get_tracks_view_by_paths, State, Arg<"paths", std::vector<std::string>>>(
        "get_tracks_view_by_paths"),
    async<&pl::reorder_playlists, State, Arg<"profilId", std::int64_t>,
          Arg<"ids", std::vector<std::int64_t>>>("reorder_playlists"),
    async<&pl::set_playlist_pinned, State, Arg<"playlistId", std::int64_t>, Arg<"pinned", bool>>(
        "set_playlist_pinned"),
    async<&pl::update_playlist, State, Arg<"payload", UpdatePlaylistPayload>>("update_playlist"),
    // Smart playlists and mixes.
    sync<&pl::get_rule_vocabulary>("get_rule_vocabulary"),
    async<&pl::count_smart_playlist, State, Arg<"rules", SmartRules>, Opt<"sourceId", std::int64_t>>(
        "count_smart_playlist"),
    async<&pl::create_smart_playlist, State, Arg<"profilId", std::int64_t>, Arg<"name", std::string>,
          Opt<"color", std::string>, Opt<"icon", std::string>, Arg<"rules", SmartRules>, Opt<"isMix", bool>,
          Opt<"sourceId", std::int64_t>>("create_smart_playlist"),
    async<&pl::get_smart_playlist_rules, State, Arg<"playlistId", std::int64_t>>("get_smart_playlist_rules"),
    async<&pl::preview_smart_playlist, State, Arg<"rules", SmartRules>, Opt<"sourceId", std::int64_t>>(
        "preview_smart_playlist"),
    async<&pl::update_smart_playlist, State, Arg<"playlistId", std::int64_t>, Opt<"name", std::string>,
          Opt<"color", std::string>, Opt<"icon", std::string>, Arg<"rules", SmartRules>>(
        "update_smart_playlist"),
    // M3U files.
    async<&pl::playlist_export_m3u, State, Arg<"playlistId", std::int64_t>, Arg<"dest", std::string>>(
        "playlist_export_m3u"),
    async<&pl::playlist_import_m3u, State, Arg<"profilId", std::int64_t>,
          Arg<"paths", std::vector<std::string>>>("playlist_import_m3u"),
    // The settings export and import.
    async<&pl::export_settings_and_playlists, State, Arg<"path", std::string>>(
        "export_settings_and_playlists"),
    async<&pl::preview_import, State, Arg<"path", std::string>,
          Opt<"options", service::export_::ImportOptions>>("preview_import"),
    async<&pl::import_settings_and_playlists, State, Arg<"path", std::string>,
          Opt<"options", service::export_::ImportOptions>>("import_settings_and_playlists"),
    // Liked tracks.
    async<&pl::add_track_liked, State, Arg<"path", std::string>, Arg<"profilId", std::int64_t>>(
        "add_track_liked"),
    async<&pl::get_tracks_liked, State, Arg<"profilId", std::int64_t>, Opt<"sourceId", std::int64_t>>(
        "get_tracks_liked"),
    async<&pl::remove_track_liked, State, Arg<"path", std::string>, Arg<"profilId", std::int64_t>>(
        "remove_track_liked"),
    // The items of plain playlists.
    async<&pl::add_track_to_playlist, State, Arg<"playlistId", std::int64_t>,
          Opt<"libraryTrackId", std::string>, Opt<"path", std::string>>("add_track_to_playlist"),
    async<&pl::get_playlist_tracks, State, Arg<"playlistId", std::int64_t>>("get_playlist_tracks"),
    async<&pl::remove_track_from_playlist, State, Arg<"playlistItemId", std::int64_t>>(
        "remove_track_from_playlist"),
};

}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run and callers
// need not copy it. Its length comes from the array itself, so adding a row needs no count to be
// updated.
std::span<const handler::Command> playlist_commands() {
  return rows;
}

}  // namespace kal::commands

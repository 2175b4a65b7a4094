#include <cstdint>
#include <optional>
#include <string>

#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/playlist/playlist_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;
namespace pl = playlist;

constexpr Command rows[] = {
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

std::span<const handler::Command> playlist_commands() {
  return rows;
}

}  // namespace kal::commands

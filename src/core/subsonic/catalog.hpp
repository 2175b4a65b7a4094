#pragma once
// Song entries of Subsonic answers read into `RemoteSong` records (pure), and
// the listing of a whole music folder (catalog_listing.cpp).
#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subsonic/remote_song.hpp"
#include "platform/result.hpp"

namespace kal::core::subsonic::client {
class Server;
}

namespace kal::core::subsonic::catalog {

// One song entry; none for a folder, a video, a non-object or an entry
// without an id.
std::optional<RemoteSong> parse_song(const nlohmann::ordered_json& entry);

// The non-blank "name" of each object of an array, as written, joined with
// "; "; none when the value is no array or gives no name.
std::optional<std::string> names(const nlohmann::ordered_json* value);

// `parse_song` of each element of an array, entries it refuses left out;
// empty for anything but an array (a missing value: null).
std::vector<RemoteSong> songs_of(const nlohmann::ordered_json* value);

// Called after every page or album with the number of songs found so far.
using Progress = std::function<void(std::size_t found)>;

// Every song of music folder `folder`: "search3" pages of 500 with an empty
// query, or, when that finds none, `songs_by_album`. A page is full when its
// array holds 500 entries, whatever the reader kept of them, and the next
// offset counts entries, so a skipped entry never ends the listing. The
// first failed request fails the whole listing. Blocking, one request after
// the other, on the caller's thread.
Result<std::vector<RemoteSong>> all_songs(const client::Server& server, std::string_view folder,
                                          const Progress& progress);

// The folder's albums ("getAlbumList2" pages of 500 by name), then the
// songs of each ("getAlbum"), with a progress call after each album.
Result<std::vector<RemoteSong>> songs_by_album(const client::Server& server, std::string_view folder,
                                               const Progress& progress);

}  // namespace kal::core::subsonic::catalog

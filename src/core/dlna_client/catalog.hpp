#pragma once
// DIDL-Lite read into songs and folders: one "item" into a `RemoteSong`,
// the resource to play, album ids, the containers of a listing (pure), and
// the walk over a whole folder (catalog_listing.cpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/subsonic/remote_song.hpp"
#include "platform/result.hpp"

namespace kal::core::dlna_client::client {
struct Server;
}

namespace kal::core::dlna_client::catalog {

using subsonic::catalog::RemoteSong;

// One container of a server.
struct Folder {
  std::string id;
  std::string title;                         // "" when it has none
  std::optional<std::uint32_t> child_count;  // none when absent or not a number

  friend bool operator==(const Folder&, const Folder&) = default;
};

// The resource chosen for an item: its "res" start tag and its URL.
struct Res {
  std::string start_tag;
  std::string url;

  friend bool operator==(const Res&, const Res&) = default;
};

// The song of one "item" found under `folder_path` while listing container
// `container_id`; none for an item that is no audio item, has no id or no
// playable resource.
std::optional<RemoteSong> parse_item(std::string_view start_tag, std::string_view content, std::string_view folder_path,
                                     std::string_view container_id);

// The first playable "res" (non-empty URL; audio, "*:*" or no protocolInfo)
// that is not converted content ("DLNA.ORG_CI=1"), else the first playable.
std::optional<Res> pick_res(std::string_view content);

// The first 16 lower-case hex digits of the text's MD5.
std::string short_hash(std::string_view text);

// The containers that have an "id", in document order.
std::vector<Folder> parse_folders(std::string_view didl);

// An object id as the last component of a remote track path: "%" as "%25",
// then "/" as "%2F"; and back.
std::string escape_id(std::string_view id);
std::string unescape_id(std::string_view stored);

// The file type of a resource: the URL's extension (1 to 5 ASCII letters
// or digits), else the MIME type of its protocolInfo; lower case.
std::optional<std::string> suffix_of(std::string_view url, std::string_view start_tag);

// Called after every container with the number of songs found so far.
using Progress = std::function<void(std::size_t found)>;

// A listing stops with "liste du serveur trop longue" past these.
inline constexpr std::size_t max_songs = 1'000'000;
inline constexpr std::size_t max_containers = 100'000;
// Containers deeper than this below the folder are not browsed.
inline constexpr std::uint32_t max_depth = 32;

// Every song under container `folder`, depth first, each container browsed
// once and each song returned once (known by its refID, else its rebased
// resource URL, else its id; it keeps the id and path of the first place
// met). The first failed page fails the listing; only the folder's own title
// may fail. Blocking, one request after the other.
Result<std::vector<RemoteSong>> all_songs(const client::Server& server, std::string_view folder,
                                          const Progress& progress);

}  // namespace kal::core::dlna_client::catalog

#pragma once
// The server's one way to the library: an interface whose records are the
// flat view the DIDL-Lite builder needs. Every operation blocks (database,
// files) and runs on the blocking pool; a provider is shared by requests
// running at once and keeps no state of its own.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dlna_server/error.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/db/query.hpp"

namespace kal::core::dlna_server {

template <class T>
using DlnaResult = std::expected<T, DlnaError>;

enum class CoverKind { Album, Artist, Track };

// "Album", "Artist", "Track".
std::string_view debug_name(CoverKind kind);

struct DlnaLibrary {
  std::int64_t id = 0;
  std::string name;
  std::uint32_t track_count = 0;
  std::uint32_t album_count = 0;
  std::uint32_t artist_count = 0;
};

struct DlnaArtist {
  std::string id;
  std::string name;
  std::uint32_t album_count = 0;
};

struct DlnaAlbum {
  std::string id;
  std::string title;
  std::optional<std::string> artist{};
  std::optional<std::uint16_t> year{};
  std::uint32_t track_count = 0;
  bool has_cover = false;
};

struct DlnaTrack {
  std::string id;
  std::string title;
  std::optional<std::string> artist{};
  std::optional<std::string> album{};
  std::optional<std::uint16_t> track_number{};
  std::string mime;
  std::optional<std::uint64_t> size{};
  std::optional<std::uint32_t> duration_secs{};
  std::optional<std::uint32_t> bitrate_kbps{};
  std::optional<std::uint32_t> sample_rate{};
  std::optional<std::uint32_t> bits_per_sample{};
  std::optional<std::uint8_t> channels{};
  bool has_cover = false;
};

struct DlnaFolder {
  std::string path;  // bytes, not always UTF-8
  std::string name;  // UTF-8, ill-formed bytes of the disk's name as U+FFFD
};

struct FolderEntries {
  std::vector<DlnaFolder> folders;
  std::vector<DlnaTrack> tracks;
};

// What a Browse of the root shows: the libraries' names and the interface
// language.
struct DlnaRoot {
  std::vector<DlnaLibrary> libraries;
  std::string language;
};

// One page of a listing and the listing's length.
template <class T>
struct DlnaPage {
  std::vector<T> items;
  std::uint32_t total = 0;
};

class LibraryProvider {
 public:
  virtual ~LibraryProvider() = default;
  virtual DlnaResult<std::vector<DlnaLibrary>> list_libraries() = 0;
  // The same libraries in the same order with their ids and names; the
  // counts may be left 0. What Browse shows of a library.
  virtual DlnaResult<std::vector<DlnaLibrary>> list_library_names() { return list_libraries(); }
  // list_library_names() and language() together, as of one moment.
  virtual DlnaResult<DlnaRoot> list_root() {
    std::string language = this->language();
    auto libraries = list_library_names();
    if (!libraries) return std::unexpected(std::move(libraries.error()));
    return DlnaRoot{std::move(*libraries), std::move(language)};
  }
  // The entries from `start`, at most `count` of them (0: to the end).
  virtual DlnaResult<DlnaPage<DlnaArtist>> list_artists(std::int64_t library_id, std::uint32_t start,
                                                        std::uint32_t count) = 0;
  virtual DlnaResult<DlnaPage<DlnaAlbum>> list_albums(std::int64_t library_id, std::uint32_t start,
                                                      std::uint32_t count) = 0;
  virtual DlnaResult<std::vector<DlnaAlbum>> list_albums_by_artist(std::int64_t library_id,
                                                                   std::string_view artist_id) = 0;
  virtual DlnaResult<std::vector<DlnaTrack>> list_tracks_by_album(std::int64_t library_id,
                                                                  std::string_view album_id) = 0;
  // The same tracks in the same order, handed to `each` one at a time (the
  // record lives only for the call); answers their number.
  virtual DlnaResult<std::size_t> for_each_track_by_album(std::int64_t library_id, std::string_view album_id,
                                                          platform::db::FunctionRef<void(const DlnaTrack&)> each) {
    auto tracks = list_tracks_by_album(library_id, album_id);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    for (const DlnaTrack& t : *tracks) each(t);
    return tracks->size();
  }
  // The track's stored file path; none when no track has that id.
  virtual DlnaResult<std::optional<std::string>> track_path(std::string_view track_id) = 0;
  // A cover picture of the owner that may be served; the error also when there is none.
  virtual DlnaResult<std::string> cover_path(CoverKind kind, std::string_view id) = 0;
  virtual DlnaResult<std::vector<DlnaFolder>> list_root_folders(std::int64_t library_id) = 0;
  // The folder at `path` (its bytes as on disk), which must lie in one of the
  // library's imported folders: its sub-folders (their paths the same bytes
  // as the disk's, their names as text) and its library tracks. A path that
  // names no folder of the library fails with DlnaError::no_such_object.
  virtual DlnaResult<FolderEntries> list_folder_entries(std::int64_t library_id, std::string_view path) = 0;
  // Whether an id names something: a local library, an artist that the
  // library's artist list holds, an album of that library.
  virtual DlnaResult<bool> has_library(std::int64_t library_id) = 0;
  virtual DlnaResult<bool> has_artist(std::int64_t library_id, std::string_view artist_id) = 0;
  virtual DlnaResult<bool> has_album(std::int64_t library_id, std::string_view album_id) = 0;
  // The interface language; never fails.
  virtual std::string language() = 0;
  // A count that moves on every change of what the answers above read: two
  // equal values promise equal answers for anything read after the first.
  // None when the provider cannot tell (its answers are then never kept).
  virtual std::optional<std::uint64_t> generation() { return std::nullopt; }
};

// Whether a picture value names a file here: not empty, and not starting
// with "http://" or "https://" (case-sensitive).
bool is_local_picture(std::string_view value);

// A stored number in the range of a record's field, else none.
template <class T, class V>
std::optional<T> within(const std::optional<V>& v) {
  if (!v || *v < 0 || static_cast<std::uint64_t>(*v) > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*v);
}

// The record of a track view; an empty or absent MIME type falls back to the
// extension's.
DlnaTrack track_view_to_dlna(mapper::library::TrackListView view);

// The MIME type announced for an audio extension (without the dot, ASCII
// case ignored); "application/octet-stream" for any other.
std::string guess_mime_from_extension(std::string_view extension);

}  // namespace kal::core::dlna_server

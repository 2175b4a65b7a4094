#pragma once
// The program's library provider: the library database, and for folders the
// file system. Blocking; any thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/dlna_server/library/provider.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::core::dlna_server {

class SqliteLibraryProvider : public LibraryProvider {
 public:
  explicit SqliteLibraryProvider(std::shared_ptr<platform::db::Pool> pool) : pool_(std::move(pool)) {}

  DlnaResult<std::vector<DlnaLibrary>> list_libraries() override;
  // Ids and names only, from the library rows alone (no counting).
  DlnaResult<std::vector<DlnaLibrary>> list_library_names() override;
  // One statement: one connection lent, one read.
  DlnaResult<DlnaRoot> list_root() override;
  // One LIMIT/OFFSET page and the count, in one read transaction.
  DlnaResult<DlnaPage<DlnaArtist>> list_artists(std::int64_t library_id, std::uint32_t start,
                                                std::uint32_t count) override;
  DlnaResult<DlnaPage<DlnaAlbum>> list_albums(std::int64_t library_id, std::uint32_t start,
                                              std::uint32_t count) override;
  DlnaResult<std::vector<DlnaAlbum>> list_albums_by_artist(std::int64_t library_id,
                                                           std::string_view artist_id) override;
  DlnaResult<std::vector<DlnaTrack>> list_tracks_by_album(std::int64_t library_id,
                                                          std::string_view album_id) override;
  // Every row decoded into one record, its texts' room kept from row to row.
  DlnaResult<std::size_t> for_each_track_by_album(std::int64_t library_id, std::string_view album_id,
                                                  platform::db::FunctionRef<void(const DlnaTrack&)> each) override;
  // Errors: "track_path lookup: {}".
  DlnaResult<std::optional<std::string>> track_path(std::string_view track_id) override;
  // The first candidate that is local and that readable_picture accepts (a
  // picture inside the covers folder or a library folder), as its canonical
  // path. Artist: its picture (image_url, else a track thumbnail); album: its
  // cover_url, then its tracks' greatest thumbnail; track: its thumbnail.
  // Errors: "no cover for {Kind} {id}", "cover_path artist|album|track: {}".
  DlnaResult<std::string> cover_path(CoverKind kind, std::string_view id) override;
  DlnaResult<std::vector<DlnaFolder>> list_root_folders(std::int64_t library_id) override;
  // Errors: "list_folder_entries dirs: {}", "invalid path {}: {}" (a missing
  // path gives no_such_object), "path {} not inside any imported library_dir
  // of library {}" (no_such_object), "read_dir {}: {}"; paths in them shown
  // as text.
  DlnaResult<FolderEntries> list_folder_entries(std::int64_t library_id, std::string_view path) override;
  DlnaResult<bool> has_library(std::int64_t library_id) override;
  DlnaResult<bool> has_artist(std::int64_t library_id, std::string_view artist_id) override;
  DlnaResult<bool> has_album(std::int64_t library_id, std::string_view album_id) override;
  // The "language" setting as stored; "fr" when absent or unreadable.
  std::string language() override;
  // Moves when a connection of the pool sees the database changed since it
  // last looked (its data_version for others' commits, its total_changes for
  // its own), or is one not seen before.
  std::optional<std::uint64_t> generation() override;

 private:
  struct Seen {
    std::chrono::steady_clock::time_point created;
    std::int64_t data_version = 0;
    std::int64_t changes = 0;
  };
  std::shared_ptr<platform::db::Pool> pool_;
  std::mutex seen_mutex_;
  std::unordered_map<const void*, Seen> seen_;  // by connection
  std::uint64_t generation_ = 0;
};

}  // namespace kal::core::dlna_server

/*
 * Answers the library interface from the SQLite catalogue and, for folder listings, from the
 * directory on disk matched against the catalogue. Rows come from the repositories or from SQL
 * kept here, are converted by the helpers at the top, and database errors are turned into
 * DlnaError values, mostly with the operation's name in front. Folder browsing first proves that
 * the requested path lies in an imported folder, then reads it, then looks its files up. The only
 * state changed between calls is the change counter and the per-connection marks behind
 * generation(), guarded by a mutex.
 */
#include "core/dlna_server/library/sqlite_provider.hpp"

#include <dirent.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <filesystem>
#include <span>
#include <system_error>
#include <unordered_map>

#include "helper/files/walk.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "helper/library/cover_access.hpp"
#include "platform/db/pool.hpp"
#include "platform/icu/lower.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::core::dlna_server {
namespace {

using repository::library::LibraryAlbumRepository;
using repository::library::LibraryArtistRepository;
using repository::library::LibraryTrackRepository;

using repository::library::LibraryDirRepository;
using repository::library::LibraryRepository;
namespace fs = std::filesystem;

DlnaError failure(std::string_view operation, const platform::db::DbError& e) {
  return DlnaError::library(fmt::format("{}: {}", operation, e.text()));
}

// Counts saturate instead of wrapping: -5 gives 0 and 5000000000 gives 4294967295. Compare
// within(), which gives none for a value out of range.
std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
}

// A requested count of 0 asks for every remaining entry.
std::int64_t sql_limit(std::uint32_t count) {
  // SQLite takes a negative LIMIT as no limit, whereas LIMIT 0 would return no rows.
  return count == 0 ? -1 : std::int64_t{count};
}

// Takes the view by value so that its strings can be moved out. An empty artist becomes none, and
// so does a year outside 0 to 65535: 1997 is kept, 70000 is dropped rather than cut down to 4464.
DlnaAlbum album_of(mapper::library::AlbumListView v) {
  DlnaAlbum a;
  a.id = std::move(v.id);
  a.title = std::move(v.title);
  if (!v.artist.empty()) a.artist = std::move(v.artist);
  if (v.year && *v.year >= 0 && *v.year <= 65535) a.year = static_cast<std::uint16_t>(*v.year);
  a.track_count = clamp_u32(v.total_tracks);
  a.has_cover = v.cover_url && is_local_picture(*v.cover_url);
  return a;
}

// Takes the repository's whole result, error included, so that a caller can pass the query
// straight in; `operation` is used only for the error text.
DlnaResult<std::vector<DlnaAlbum>> albums_of(
    std::string_view operation, platform::db::DbResult<std::vector<mapper::library::AlbumListView>> rows) {
  if (!rows) return std::unexpected(failure(operation, rows.error()));
  std::vector<DlnaAlbum> out;
  out.reserve(rows->size());
  for (auto& v : *rows) out.push_back(album_of(std::move(v)));
  return out;
}

// The last component of a stored folder path when it is a plain name, as
// text (bytes that are not UTF-8 as U+FFFD).
std::optional<std::string> last_component(const std::string& path) {
  // filename() is empty for a path that ends in a slash: "/music/rock" gives "rock", but
  // "/music/rock/" and "/" give none, and the caller must then have another name ready.
  const fs::path name = fs::path(path).filename();
  const std::string& n = name.native();
  if (n.empty() || n == "." || n == "..") return std::nullopt;
  return platform::text::to_utf8_lossy(n);
}

// A path quoted in an error text or a log line.
std::string shown(std::string_view path) {
  return platform::text::to_utf8_lossy(path);
}

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

bool audio_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension: ".flac" is refused, while
  // "live.set.FLAC" is taken by its last part, "flac".
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = platform::text::ascii_lower(name.substr(dot + 1));
  return std::ranges::find(helper::files::audio_extensions, ext) != helper::files::audio_extensions.end();
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Lower-cased keys, compared as bytes; stable.
template <class T, class Key>
void sort_by_lower(std::vector<T>& list, Key key) {
  // Each key is lowered once and carries its element's index, so the comparisons neither lower
  // again nor touch the list. Elements are moved only after the sort is finished; moving them
  // earlier would empty the strings the keys are made from.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keys.emplace_back(platform::icu::to_lower(key(list[i])), i);
  std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const auto& [k, i] : keys) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// An album's tracks with only the columns a DIDL item shows, in the order
// of the catalogue's album list (disc, number, path). library_artists is
// left out: it is unique per library and artist, so it neither adds nor
// drops a row. The file's extension and path are the track row's copies
// (kept by triggers, the file row always there under the foreign key), the
// main artist's name is the row's sort_artist (written by every save of the
// artist, cleared with it), and the album's title is read once.
constexpr std::string_view album_tracks_sql =
    "SELECT lt.id, lt.title, COALESCE(lt.track_number, lc.track_number) AS track_number, "
    "COALESCE(lt.disc_number, lc.disc_number, 1) AS disc_number, COALESCE(lt.duration, lc.duration), "
    "COALESCE(lt.bitrate, lc.bitrate), COALESCE(lt.sample_rate, lc.sample_rate), lt.file_extension, "
    "lt.sort_artist, (SELECT la.title FROM library_albums la WHERE la.id = ?2), lc.bits_per_sample, "
    "lc.channels, lc.mime_type, lc.file_size, lc.thumbnail_path "
    "FROM library_tracks lt LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE +lt.library_id = ?1 AND lt.library_album_id = ?2 ORDER BY disc_number, track_number, lt.file_path";

// Decoded straight into the record, with the column types and the
// conversions of track_view_to_dlna; the texts only tested are read in place.
platform::db::DbResult<void> read_album_track(const platform::db::Row& row, DlnaTrack& t) {
  platform::db::DbResult<void> status;
  int i = 0;
  // Reads the next column, so the calls below must follow the SELECT list of album_tracks_sql one
  // for one: extension is column 7, artist 8, album 9. After a first failure nothing more is
  // decoded and that error is kept. A column added to the statement needs its call at the same
  // place.
  const auto field = [&](auto& out) {
    if (status) status = platform::db::decode(row, i, out);
    ++i;
  };
  std::optional<std::int32_t> track_number, disc, bitrate, sample_rate, bits_per_sample, channels;
  std::optional<double> duration;
  std::optional<std::int64_t> file_size;
  std::string_view extension, mime, thumbnail;
  field(t.id);
  field(t.title);
  field(track_number);
  // Not part of the record; it is read to check its type and to keep the later calls on their
  // columns. The statement itself uses it for ordering.
  field(disc);
  field(duration);
  field(bitrate);
  field(sample_rate);
  field(extension);
  field(t.artist);
  field(t.album);
  field(bits_per_sample);
  field(channels);
  field(mime);
  field(file_size);
  field(thumbnail);
  if (!status) return status;
  t.track_number = within<std::uint16_t>(track_number);
  // The views point into the row, so the type is copied into the record here; a view kept past
  // this row would dangle once the statement steps on.
  if (mime.empty())
    t.mime = guess_mime_from_extension(extension);
  else
    t.mime.assign(mime);
  t.size = within<std::uint64_t>(file_size);
  if (duration && !std::isnan(*duration)) {
    const double rounded = std::round(*duration);
    t.duration_secs = rounded <= 0              ? 0u
                      : rounded >= 4294967295.0 ? 4294967295u
                                                : static_cast<std::uint32_t>(rounded);
  }
  t.bitrate_kbps = within<std::uint32_t>(bitrate);
  t.sample_rate = within<std::uint32_t>(sample_rate);
  t.bits_per_sample = within<std::uint32_t>(bits_per_sample);
  t.channels = within<std::uint8_t>(channels);
  t.has_cover = is_local_picture(thumbnail);
  return {};
}

platform::db::DbResult<DlnaTrack> album_track(const platform::db::Row& row) {
  DlnaTrack t;
  if (auto r = read_album_track(row, t); !r) return std::unexpected(std::move(r.error()));
  return t;
}

}  // namespace

// Only libraries without a server_id are listed, with position first and id to settle ties. The
// three counts keep their default of 0, which spares counting tracks for a listing that shows
// names alone.
DlnaResult<std::vector<DlnaLibrary>> SqliteLibraryProvider::list_library_names() {
  auto rows = platform::db::Query("SELECT id, name FROM library WHERE server_id IS NULL ORDER BY position ASC, id ASC")
                  .fetch_all<DlnaLibrary>(*pool_, [](const platform::db::Row& row) -> platform::db::DbResult<DlnaLibrary> {
                    DlnaLibrary l;
                    if (auto r = platform::db::decode(row, 0, l.id); !r) return std::unexpected(std::move(r.error()));
                    if (auto r = platform::db::decode(row, 1, l.name); !r) return std::unexpected(std::move(r.error()));
                    return l;
                  });
  if (!rows) return std::unexpected(failure("list_libraries", rows.error()));
  return std::move(*rows);
}

// The libraries beside the language, one row of NULL ids when there is no
// library. The language is NULL when language() falls back: no such setting,
// or a value that is no text (a NULL value reads as "").
constexpr std::string_view root_sql =
    "SELECT l.id, l.name, s.language FROM (SELECT (SELECT CASE WHEN typeof(value) = 'text' THEN value "
    "WHEN value IS NULL THEN '' END FROM settings WHERE key = 'language' LIMIT 1) AS language) s "
    "LEFT JOIN library l ON l.server_id IS NULL ORDER BY l.position ASC, l.id ASC";

// Replaces the default's two separate reads by one statement, so names and language come from the
// same snapshot. The rows are gathered through the captures; the int returned for each row is only
// a placeholder.
DlnaResult<DlnaRoot> SqliteLibraryProvider::list_root() {
  DlnaRoot root;
  std::optional<std::string> language;
  auto rows = platform::db::Query(root_sql).fetch_all<int>(
      *pool_, [&](const platform::db::Row& row) -> platform::db::DbResult<int> {
        std::optional<std::int64_t> id;
        if (auto r = platform::db::decode(row, 0, id); !r) return std::unexpected(std::move(r.error()));
        if (auto r = platform::db::decode(row, 2, language); !r) return std::unexpected(std::move(r.error()));
        // The LEFT JOIN yields one row with a NULL id when there is no library. Its language has
        // already been decoded above, so the row must not be skipped any earlier, and no library
        // is added for it.
        if (!id) return 0;
        DlnaLibrary& l = root.libraries.emplace_back();
        l.id = *id;
        if (auto r = platform::db::decode(row, 1, l.name); !r) return std::unexpected(std::move(r.error()));
        return 0;
      });
  if (!rows) return std::unexpected(failure("list_libraries", rows.error()));
  // An empty text stays an empty language; only NULL falls back. A failed query never gets here,
  // unlike in language(), which answers "fr" for that too.
  root.language = language ? std::move(*language) : "fr";
  return root;
}

DlnaResult<std::vector<DlnaLibrary>> SqliteLibraryProvider::list_libraries() {
  auto rows = LibraryRepository::find_all(pool_);
  if (!rows) return std::unexpected(failure("list_libraries", rows.error()));
  std::vector<DlnaLibrary> out;
  out.reserve(rows->size());
  for (auto& l : *rows)
    out.push_back({l.id, std::move(l.name), clamp_u32(l.total_tracks), clamp_u32(l.total_albums),
                   clamp_u32(l.total_artists)});
  return out;
}

DlnaResult<DlnaPage<DlnaArtist>> SqliteLibraryProvider::list_artists(std::int64_t library_id,
                                                                     std::uint32_t start,
                                                                     std::uint32_t count) {
  auto page =
      LibraryArtistRepository::find_artist_page_by_library_id(pool_, library_id, start, sql_limit(count));
  if (!page) return std::unexpected(failure("list_artists", page.error()));
  DlnaPage<DlnaArtist> out;
  // The total is the length of the whole listing, not of this page: with 120 artists, start 100
  // and count 50, it stays 120 while 20 items come back.
  out.total = clamp_u32(page->total);
  out.items.reserve(page->rows.size());
  for (auto& a : page->rows)
    out.items.push_back({std::move(a.id), std::move(a.name), clamp_u32(a.total_albums)});
  return out;
}

DlnaResult<DlnaPage<DlnaAlbum>> SqliteLibraryProvider::list_albums(std::int64_t library_id,
                                                                   std::uint32_t start, std::uint32_t count) {
  auto page =
      LibraryAlbumRepository::find_album_page_by_library_id(pool_, library_id, start, sql_limit(count));
  if (!page) return std::unexpected(failure("list_albums", page.error()));
  DlnaPage<DlnaAlbum> out;
  out.total = clamp_u32(page->total);
  out.items.reserve(page->rows.size());
  for (auto& v : page->rows) out.items.push_back(album_of(std::move(v)));
  return out;
}

DlnaResult<std::vector<DlnaAlbum>> SqliteLibraryProvider::list_albums_by_artist(std::int64_t library_id,
                                                                                std::string_view artist_id) {
  return albums_of("list_albums_by_artist",
                   LibraryAlbumRepository::find_albums_by_artist_id(pool_, library_id, artist_id, false));
}

DlnaResult<std::vector<DlnaTrack>> SqliteLibraryProvider::list_tracks_by_album(std::int64_t library_id,
                                                                               std::string_view album_id) {
  // The library is bound first and the album second, matching ?1 and ?2; ?2 serves both the filter
  // and the title subquery. The unary plus on library_id keeps SQLite from using an index on that
  // column, leaving the album condition to drive the search. A missing disc number counts as 1,
  // and tracks without a number come first on their disc, as SQLite sorts NULL lowest.
  auto rows = platform::db::Query(album_tracks_sql).bind(library_id).bind(album_id).fetch_all<DlnaTrack>(*pool_, album_track);
  if (!rows) return std::unexpected(failure("list_tracks_by_album", rows.error()));
  return std::move(*rows);
}

// Streams the same statement as list_tracks_by_album without building the list. A row that fails
// to decode ends the walk with an error, but `each` has by then run for the rows before it: after
// 10 good rows and a bad one, the caller has seen 10 tracks and must discard what it built from
// them.
DlnaResult<std::size_t> SqliteLibraryProvider::for_each_track_by_album(
    std::int64_t library_id, std::string_view album_id, platform::db::FunctionRef<void(const DlnaTrack&)> each) {
  DlnaTrack t;
  std::size_t count = 0;
  auto rows = platform::db::Query(album_tracks_sql)
                  .bind(library_id)
                  .bind(album_id)
                  .for_each(*pool_, [&](const platform::db::Row& row) -> platform::db::DbResult<platform::db::Step> {
                    if (auto r = read_album_track(row, t); !r) return std::unexpected(std::move(r.error()));
                    each(t);
                    ++count;
                    return platform::db::Step::Next;
                  });
  if (!rows) return std::unexpected(failure("list_tracks_by_album", rows.error()));
  return count;
}

DlnaResult<std::vector<DlnaFolder>> SqliteLibraryProvider::list_root_folders(std::int64_t library_id) {
  auto rows = LibraryDirRepository::find_all_by_library_id(pool_, library_id);
  if (!rows) return std::unexpected(failure("list_root_folders", rows.error()));
  std::vector<DlnaFolder> out;
  out.reserve(rows->size());
  for (auto& d : *rows) {
    // Must come before the path is moved into the record on the next line. The stored name is used
    // only when the path has no plain last component.
    auto name = last_component(d.path);
    out.push_back({std::move(d.path), name ? std::move(*name) : std::move(d.name)});
  }
  return out;
}

// Works in four steps: resolve the path and check that it lies in an imported folder, read the
// directory, keep the files the catalogue knows, then sort. Files on disk without a library track
// are left out, as are catalogue tracks whose file is gone.
DlnaResult<FolderEntries> SqliteLibraryProvider::list_folder_entries(std::int64_t library_id,
                                                                     std::string_view path) {
  auto dirs = LibraryDirRepository::find_all_by_library_id(pool_, library_id);
  if (!dirs) return std::unexpected(failure("list_folder_entries dirs", dirs.error()));
  std::error_code ec;
  // Links and ".." are resolved before the containment check, which would otherwise compare mere
  // spelling: with "/music" imported, "/music/../etc" is checked as "/etc". The path must exist
  // for this to succeed.
  const fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) {
    std::string text = fmt::format("invalid path {}: {}", shown(path), ec.message());
    // A vanished path is told apart from a real failure such as denied access: the first names no
    // object, the second is a library error.
    const bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    return std::unexpected(missing ? DlnaError::no_such_object(std::move(text))
                                   : DlnaError::library(std::move(text)));
  }
  // The imported folders are resolved too, so that both sides are compared in the same form. One
  // that can't be resolved, such as a folder on an unplugged disk, is passed over and does not
  // fail the request.
  const bool inside = std::ranges::any_of(*dirs, [&](const entity::library::LibraryDir& d) {
    std::error_code dec;
    const fs::path root = fs::canonical(fs::path(d.path), dec);
    return !dec && platform::shell::is_within(canonical, root);
  });
  if (!inside)
    return std::unexpected(DlnaError::no_such_object(
        fmt::format("path {} not inside any imported library_dir of library {}", shown(path), library_id)));

  // The canonical folder is listed, never a link swapped in since the check;
  // the path as received only names the children.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A path to a regular file gets through the check above and ends here, because O_DIRECTORY makes
  // open fail with ENOTDIR. errno is copied at once, as building the text may change it.
  if (fd < 0) {
    const int err = errno;
    std::string text = fmt::format("read_dir {}: {}", shown(path), errno_text(err));
    // A folder that is no folder any more names nothing.
    return std::unexpected(err == ENOENT || err == ENOTDIR ? DlnaError::no_such_object(std::move(text))
                                                           : DlnaError::library(std::move(text)));
  }
  // On success the stream owns the descriptor and closedir closes it, so `fd` may be used below
  // only while `dir` lives, and must not be closed by hand. On failure ownership stays here, hence
  // the explicit close, made after errno has been saved.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(DlnaError::library(fmt::format("read_dir {}: {}", shown(path), errno_text(err))));
  }
  // "/music/rock" and "/music/rock/" both give "/music/rock/a.flac". If the received path goes
  // through a link, children named from the resolved path would not match the paths stored in the
  // catalogue.
  const std::string joint = !path.empty() && path.back() == '/' ? std::string(path) : std::string(path) + '/';
  // Paths keep the disk's bytes (they travel in ids and are looked up as
  // stored); only the names shown are made text.
  FolderEntries entries;
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view raw = e->d_name;
    // Drops "." and ".." along with every hidden file and folder.
    if (raw.starts_with('.')) continue;
    unsigned char type = e->d_type;
    // Some file systems don't report a type, so it is asked for. The link itself is examined, as
    // d_type would describe it, and whatever is neither folder nor regular file becomes DT_LNK,
    // which no branch below accepts. An entry that vanished in the meantime is skipped.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    // Links to folders or files are not listed, so a link can't lead a listing out of the imported
    // folder or round in a circle.
    if (type == DT_DIR) {
      entries.folders.push_back({joint + std::string(raw), platform::text::to_utf8_lossy(raw)});
    } else if (type == DT_REG && audio_file_name(raw)) {
      files.push_back(joint + std::string(raw));
    }
  }

  // The library's rows of these files, in two statements whatever their number.
  const auto known = LibraryTrackRepository::find_entries_by_paths(pool_, library_id, files);
  std::vector<std::string> track_ids;
  for (const auto& file : files) {
    const auto it = known.find(file);
    // A file may have an entry without a track; it is left out like a file with no entry at all.
    if (it != known.end() && it->second.track_id) track_ids.push_back(*it->second.track_id);
  }
  std::vector<mapper::library::TrackListView> views;
  constexpr std::size_t batch = 30000;
  // 70000 ids are read as spans of 30000, 30000 and 10000. Each span points into track_ids, which
  // must not change while this runs.
  for (std::size_t i = 0; i < track_ids.size(); i += batch) {
    const std::span<const std::string> ids(track_ids.data() + i, std::min(batch, track_ids.size() - i));
    auto got = LibraryTrackRepository::find_views_by_ids(pool_, ids);
    if (!got) continue;  // a failed read leaves its files out
    for (auto& v : *got) views.push_back(std::move(v));
  }
  // Listing order, as the directory gave the files.
  std::unordered_map<std::string_view, std::size_t> rank;
  // The keys are views into track_ids, which therefore has to stay untouched until the sort is
  // over. For a repeated id the first position counts.
  for (std::size_t i = 0; i < track_ids.size(); ++i) rank.try_emplace(track_ids[i], i);
  std::ranges::stable_sort(views, {}, [&](const mapper::library::TrackListView& v) {
    const auto it = rank.find(v.id);
    // A view whose id was not asked for would go last.
    return it == rank.end() ? track_ids.size() : it->second;
  });
  for (auto& v : views) entries.tracks.push_back(track_view_to_dlna(std::move(v)));

  sort_by_lower(entries.folders, [](const DlnaFolder& f) -> const std::string& { return f.name; });
  std::vector<DlnaTrack> numbered, titled;
  // Numbered tracks come first by number, the rest after them by lower-cased title: 2, "b", 1, "A"
  // becomes 1, 2, "A", "b". Both sorts are stable, so two tracks numbered 3 stay in the
  // directory's order set above. A stored number that doesn't fit the record's 16 bits is already
  // none here and sorts by title.
  for (auto& t : entries.tracks) (t.track_number ? numbered : titled).push_back(std::move(t));
  std::ranges::stable_sort(numbered, {}, [](const DlnaTrack& t) { return *t.track_number; });
  sort_by_lower(titled, [](const DlnaTrack& t) -> const std::string& { return t.title; });
  entries.tracks = std::move(numbered);
  for (auto& t : titled) entries.tracks.push_back(std::move(t));
  return entries;
}

DlnaResult<std::optional<std::string>> SqliteLibraryProvider::track_path(std::string_view track_id) {
  auto path = LibraryTrackRepository::find_path_by_id(pool_, track_id);
  if (!path)
    return std::unexpected(DlnaError::library(fmt::format("track_path lookup: {}", path.error().text())));
  // An unknown id is not an error: the empty optional is passed on as it is, and the caller tells
  // the two cases apart.
  return std::move(*path);
}

DlnaResult<std::string> SqliteLibraryProvider::cover_path(CoverKind kind, std::string_view id) {
  std::vector<std::optional<std::string>> candidates;
  // A missing owner gives the same text as an owner without a picture; other database errors name
  // the kind of lookup that failed.
  const auto failed = [&](std::string_view what, const platform::db::DbError& e) -> DlnaResult<std::string> {
    if (e.is_row_not_found())
      return std::unexpected(DlnaError::library(fmt::format("no cover for {} {}", debug_name(kind), id)));
    return std::unexpected(DlnaError::library(fmt::format("cover_path {}: {}", what, e.text())));
  };
  switch (kind) {
    case CoverKind::Artist: {
      auto artist = LibraryArtistRepository::find_artist_view_by_id(pool_, id);
      if (!artist) return failed("artist", artist.error());
      candidates.push_back(std::move(artist->thumbnail_path));
      break;
    }
    case CoverKind::Album: {
      auto album = LibraryAlbumRepository::find_album_by_id(pool_, id);
      if (!album) return failed("album", album.error());
      candidates.push_back(std::move(album->cover_url));
      candidates.push_back(std::move(album->thumbnail_path));
      break;
    }
    case CoverKind::Track: {
      auto track = LibraryTrackRepository::find_track_by_id(pool_, id);
      if (!track) return failed("track", track.error());
      candidates.push_back(std::move(track->thumbnail_path));
      break;
    }
  }
  for (const auto& c : candidates) {
    if (!c || !is_local_picture(*c)) continue;
    // A candidate that can't be read doesn't end the search; the error below comes only when none
    // is left. The path returned is the helper's, not the stored value.
    if (auto picture = helper::library::readable_picture(*c)) return picture->string();
  }
  return std::unexpected(DlnaError::library(fmt::format("no cover for {} {}", debug_name(kind), id)));
}

DlnaResult<bool> SqliteLibraryProvider::has_library(std::int64_t library_id) {
  auto found = LibraryRepository::is_local(pool_, library_id);
  if (!found) return std::unexpected(failure("has_library", found.error()));
  return *found;
}

DlnaResult<bool> SqliteLibraryProvider::has_artist(std::int64_t library_id, std::string_view artist_id) {
  auto found = LibraryArtistRepository::is_listed_in_library(pool_, library_id, artist_id);
  if (!found) return std::unexpected(failure("has_artist", found.error()));
  return *found;
}

DlnaResult<bool> SqliteLibraryProvider::has_album(std::int64_t library_id, std::string_view album_id) {
  auto album = LibraryAlbumRepository::find_album_by_id(pool_, album_id);
  if (!album) {
    // An unknown album is a plain "no"; only a real database failure is an error.
    if (album.error().is_row_not_found()) return false;
    return std::unexpected(failure("has_album", album.error()));
  }
  // The lookup is by album id alone, so this comparison is what refuses an album that belongs to
  // another library.
  return album->library_id == library_id;
}

std::optional<std::uint64_t> SqliteLibraryProvider::generation() {
  auto conn = pool_->acquire();
  // This and the failures below give none instead of an old count, which would promise that
  // nothing has changed.
  if (!conn) return std::nullopt;
  auto statement = (*conn)->prepare("PRAGMA data_version");
  if (!statement) return std::nullopt;
  sqlite3_stmt* stmt = statement->get();
  if (sqlite3_step(stmt) != SQLITE_ROW) return std::nullopt;
  // Two numbers are needed: data_version moves when another connection commits, but not for this
  // connection's own writes, which total_changes64 counts. The creation time tells apart a new
  // connection that got the address of a closed one.
  const Seen now{(*conn)->created_at(), sqlite3_column_int64(stmt, 0),
                 sqlite3_total_changes64((*conn)->handle())};
  // The database has been read before the lock is taken, so no thread waits on SQLite while
  // holding it. The connection stays borrowed to the end, which keeps its address from being
  // reused meanwhile.
  std::lock_guard lock(seen_mutex_);
  // Connections closed by the pool leave their entry behind: a bound on them.
  if (seen_.size() > 256) {
    // Forgetting the marks also forgets what they had seen, so the count moves here, and once more
    // when the current connection is added again below.
    seen_.clear();
    ++generation_;
  }
  const auto [it, added] = seen_.try_emplace(conn->get(), now);
  // A connection met for the first time has no earlier mark to compare with, so a change is
  // assumed. With the count at 7, a first call on a new connection gives 8 though nothing was
  // written, and a second one with no write in between gives 8 again. A needless step costs a kept
  // answer; a missed one would let a stale answer through.
  if (added) {
    ++generation_;
  } else if (it->second.created != now.created || it->second.data_version != now.data_version ||
             it->second.changes != now.changes) {
    it->second = now;
    ++generation_;
  }
  return generation_;
}

std::string SqliteLibraryProvider::language() {
  auto value = repository::settings::SettingsRepository::get(pool_, "language");
  // A failed read and a missing setting both fall back to "fr", which is how this call keeps its
  // promise never to fail.
  if (!value || !*value) return "fr";
  return std::move(**value);
}

}  // namespace kal::core::dlna_server

/*
 * Imports playlist files into the database and writes playlists back out as files. An import
 * decodes the text, parses its entries and looks them up in an index of the profile's local
 * tracks, first by whole path and then by path ending. It then picks an unused name and stores the
 * playlist with its items in one transaction. Export runs the other way, rendering the tracks that
 * can be written as entries and replacing the destination file.
 */
#include "service/playlist/m3u_service.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>
#include <vector>

#include "core/playlist_file/playlist_file.hpp"
#include "helper/files/atomic_write.hpp"
#include "helper/files/read_bounded.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "service/playlist/playlist_service.hpp"

namespace kal::service::playlist::m3u_service {

namespace db = platform::db;
namespace file = core::playlist_file;
using platform::icu::to_lower;
using repository::playlist::PlaylistCreate;
using repository::playlist::PlaylistItemRepository;
using repository::playlist::PlaylistRepository;

namespace {

// Playlist files are text; anything larger is not one.
constexpr std::uint64_t max_file_bytes = 32u << 20;

// Limited to one profile and to libraries without a server. The column order matters: the reader
// in local_index takes the path as 0 and the id as 1.
constexpr std::string_view local_tracks_sql =
    "SELECT lf.path, lt.id FROM library_files lf "
    "JOIN library_tracks lt ON lt.file_id = lf.id "
    "JOIN library l ON l.id = lf.library_id "
    "WHERE l.profil_id = ? AND l.server_id IS NULL";

// UTF-8 as it is, anything else read as ISO 8859-1; leading byte-order marks
// dropped.
std::string decode_text(std::string_view bytes) {
  std::string text = platform::text::utf8_or_latin1(bytes);
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  // Counts past every mark at the start, so two in a row remove six bytes in one erase.
  std::size_t start = 0;
  while (text.compare(start, bom.size(), bom) == 0) start += bom.size();
  text.erase(0, start);
  return text;
}

Result<std::string> read_text(const std::string& path) {
  // The bound, 32 MiB, applies to the raw bytes, before decoding can make the text longer.
  auto bytes = helper::files::read_regular_file_bounded(path, max_file_bytes);
  if (!bytes) return fail(fmt::format("{} : {}", path, bytes.error()));
  return decode_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The tracks the entries name, in file order, each once; and how many entries
// named none.
struct Matches {
  std::vector<std::string> ids;
  std::uint64_t missing = 0;
};

// An entry repeated in the file is dropped without counting as missing: for A, A, X with X
// unknown, the result is one id and one missing.
Matches match(const std::vector<std::string>& entries, const LocalIndex& index) {
  Matches out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& entry : entries) {
    const std::string* id = nullptr;
    // The whole path wins over the ending. Both sides are lowered the same way, so letter case
    // does not matter.
    if (auto exact = index.by_path.find(to_lower(entry)); exact != index.by_path.end()) {
      id = &exact->second;
    } else if (auto tail = index.by_tail.find(file::tail_key(entry));
               tail != index.by_tail.end() && tail->second) {
      // Reached only when the ending belongs to a single track; an ambiguous one is stored empty
      // and counts as missing.
      id = &*tail->second;
    }
    if (id == nullptr) {
      ++out.missing;
      continue;
    }
    // The views point into the index, which outlives the walk.
    if (seen.insert(*id).second) out.ids.push_back(*id);
  }
  return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const M3uImport& r) {
  json = nlohmann::ordered_json::object();
  json["name"] = r.name;
  json["playlist_id"] = r.playlist_id;
  json["added"] = r.added;
  json["missing"] = r.missing;
}

// Builds both lookups in one pass. by_path maps the lowered path to its track id; by_tail maps a
// path ending to an id, or to an empty value when several tracks share it.
Result<LocalIndex> local_index(db::Pool& pool, std::int64_t profil_id) {
  LocalIndex index;
  auto read = db::Query(local_tracks_sql)
                  .bind(profil_id)
                  .for_each(pool, [&](const db::Row& row) -> db::DbResult<db::Step> {
                    // This view belongs to the current row and is used only within this callback;
                    // the maps keep keys of their own.
                    auto path = row.get<std::string_view>(0);
                    if (!path) return db::fail(std::move(path.error()));
                    auto id = row.get<std::string>(1);
                    if (!id) return db::fail(std::move(id.error()));
                    // The id is copied here because it is moved into by_path below.
                    auto [tail, fresh] = index.by_tail.try_emplace(file::tail_key(*path), *id);
                    // A second track with the same ending empties the entry. It stays in the map,
                    // so a third track finds it taken and cannot fill it again.
                    if (!fresh) tail->second.reset();
                    // Paths that differ only in letter case share a key, and the last row read
                    // wins.
                    index.by_path.insert_or_assign(to_lower(*path), std::move(*id));
                    return db::Step::Next;
                  });
  if (!read) return fail(read.error().text());
  return index;
}

// Compares without regard to case and numbers from 2: for "Rock.m3u" with "rock" and "Rock (2)"
// taken, the answer is "Rock (3)".
Result<std::string> free_name(db::Pool& pool, std::int64_t profil_id, const std::string& path) {
  const auto stem = file::file_stem(path);
  std::string base(platform::text::trim(stem.value_or("")));
  // Covers a path without a usable stem, or one made of blanks only.
  if (base.empty()) base = "Playlist";
  auto names = db::Query("SELECT name FROM playlists WHERE profil_id = ?")
                   .bind(profil_id)
                   .fetch_all<std::string>(pool);
  if (!names) return fail(names.error().text());
  std::unordered_set<std::string> taken;
  for (const std::string& name : *names) taken.insert(to_lower(name));
  std::string candidate = base;
  for (std::uint64_t n = 2; taken.contains(to_lower(candidate)); ++n)
    candidate = fmt::format("{} ({})", base, n);
  return candidate;
}

// Reading, parsing and matching all finish before the write transaction opens, so the write lock
// is held only for the inserts. A file in which nothing matches still creates a playlist, with
// zero added and every entry missing.
Result<M3uImport> import(db::Pool& pool, std::int64_t profil_id, const std::string& path) {
  auto text = read_text(path);
  if (!text) return fail(std::move(text.error()));
  const auto entries = file::parse(*text, std::filesystem::path(path).parent_path().string());
  auto index = local_index(pool, profil_id);
  if (!index) return fail(std::move(index.error()));
  const Matches found = match(entries, *index);
  auto name = free_name(pool, profil_id, path);
  if (!name) return fail(std::move(name.error()));

  // The row and its items together: a file that fails half-way leaves no
  // empty playlist behind.
  auto created = db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<std::int64_t> {
    PlaylistCreate row;
    row.profil_id = profil_id;
    row.name = *name;
    row.color = "#8b5cf6";
    row.icon = "mynaui:music";
    auto playlist = PlaylistRepository::insert_playlist(tx, row);
    if (!playlist) return db::fail(std::move(playlist.error()));
    for (std::size_t i = 0; i < found.ids.size(); ++i) {
      // Positions run from 0 without gaps, since match has already removed the unknown and
      // repeated entries.
      auto item = PlaylistItemRepository::insert_playlist_item(tx, playlist->id, found.ids[i],
                                                               static_cast<std::int64_t>(i));
      if (!item) return db::fail(std::move(item.error()));
    }
    // Has to follow the inserts and share their transaction, so that the totals include the new
    // items.
    if (auto stats = PlaylistRepository::recalculate_stats(tx, playlist->id); !stats)
      return db::fail(std::move(stats.error()));
    return playlist->id;
  });
  if (!created) return fail(created.error().text());
  return M3uImport{std::move(*name), *created, found.ids.size(), found.missing};
}

Result<Exported> export_playlist(db::Pool& pool, std::int64_t playlist_id,
                                 const std::filesystem::path& dest) {
  auto tracks = tracks_of(pool, playlist_id);
  if (!tracks) return fail(std::move(tracks.error()));
  std::vector<file::M3uEntry> entries;
  entries.reserve(tracks->size());
  for (const auto& track : *tracks) {
    // A track that yields no entry is left out of the file and counted in the result instead of
    // failing the export.
    if (auto entry = file::M3uEntry::from_track(track)) entries.push_back(std::move(*entry));
  }
  const std::string text = file::render(entries);
  // Only a view of `text`, which must stay alive until the write is done.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = helper::files::write_file_atomic(dest, bytes, helper::files::Existing::replace);
      !written)
    return fail(fmt::format("{} : {}", dest.string(), written.error().message));
  // Written first, then left out: ten tracks of which eight gave an entry answer 8 and 2.
  return Exported{entries.size(), tracks->size() - entries.size()};
}

}  // namespace kal::service::playlist::m3u_service

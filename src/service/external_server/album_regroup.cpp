/*
 * Reads one library's remote album rows, gathers them into one piece per album, and lets the plan
 * choose which pieces belong together. Each chosen group is then folded into its best piece, which
 * gets an owner and a recount, and the library's counters follow. All writes of one library share
 * a single transaction committed at the end, so an error on the way keeps none of them. The
 * start-up pass runs this library by library and remembers its completion in a settings key.
 */
#include "service/external_server/album_regroup.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "helper/string/normalize.hpp"
#include "platform/db/transaction.hpp"
#include "platform/log/log.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::service::external_server::album_regroup {

namespace db = platform::db;
namespace merge = library::album_merge;
using repository::library::ArtistRepository;
using repository::library::LibraryAlbumRepository;
using repository::library::RemoteAlbumRow;

namespace {

// Bounds both the rows read for the plan and the empty records deleted afterwards, so other albums
// are left out of both.
constexpr std::string_view remote_prefix = "remote://";
constexpr std::string_view done_key = "remote_albums_regrouped";
// Serves two limits in mergeable: the fewest pieces and the most tracks per piece when a position
// repeats.
constexpr std::size_t small_piece = 4;

using Position = std::pair<std::int64_t, std::int64_t>;

// Keeps the database's error text behind a label, so the caller can return it as a plain service
// error.
template <class T>
Result<void> step(const db::DbResult<T>& r, std::string_view what) {
  if (!r) return fail(fmt::format("{} : {}", what, r.error().text()));
  return {};
}

bool mergeable(const std::vector<Piece>& list) {
  if (list.size() < 2) return false;
  // A single track without a number refuses the whole list, and the loops below can then
  // dereference each position.
  for (const auto& piece : list)
    for (const auto& p : piece.positions)
      if (!p) return false;
  // Collects positions across the whole list. Pieces holding (1,1),(1,2) and (1,3) repeat nothing
  // and merge; two pieces that both hold (1,1) repeat it and fail the piece count below.
  std::set<Position> seen;
  bool repeated = false;
  for (const auto& piece : list)
    for (const auto& p : piece.positions)
      if (!seen.insert(*p).second) repeated = true;
  if (!repeated) return true;
  if (list.size() < small_piece) return false;
  for (const auto& piece : list) {
    if (piece.positions.size() > small_piece) return false;
    // A pair repeated between pieces is accepted here, one repeated inside a piece is not. Four
    // pieces of one track, each at (1,1), pass; if one of them held (1,1) twice, the list would be
    // refused.
    std::set<Position> own;
    for (const auto& p : piece.positions)
      if (!own.insert(*p).second) return false;
  }
  return true;
}

// Cover first, then more tracks, then the smaller id.
bool survives_before(const Piece& a, const Piece& b) {
  if (a.has_cover != b.has_cover) return a.has_cover;
  if (a.positions.size() != b.positions.size()) return a.positions.size() > b.positions.size();
  return a.album_id < b.album_id;
}

std::vector<Piece> pieces_of(std::vector<RemoteAlbumRow> rows) {
  std::vector<Piece> pieces;
  std::unordered_map<std::string, std::size_t> by_id;
  for (auto& row : rows) {
    // The stored index is the place the new piece is about to take. An index stays valid when the
    // vector grows, which a pointer to a piece would not.
    auto [it, fresh] = by_id.try_emplace(row.album_id, pieces.size());
    if (fresh) {
      Piece piece;
      piece.year = row.year;
      piece.album_id = row.album_id;
      piece.title_normalized = std::move(row.title_normalized);
      piece.has_cover = row.cover_url.has_value();
      pieces.push_back(std::move(piece));
    }
    Piece& piece = pieces[it->second];
    // A row without a track number still adds an entry, so the size of positions remains the track
    // count that the sort and the majority rely on.
    if (row.track)
      piece.positions.emplace_back(Position{row.disc.value_or(1), *row.track});
    else
      piece.positions.emplace_back(std::nullopt);
    if (row.tag_album) {
      auto names = helper::string::split_artists(*row.tag_album);
      if (!names.empty()) piece.album_artists.push_back(std::move(names.front()));
    }
  }
  return pieces;
}

Result<void> merge_group(db::Executor ex, std::int64_t library_id, std::vector<Piece>& group,
                         merge::ArtistCache& artists) {
  std::sort(group.begin(), group.end(), survives_before);
  // After the sort the front piece is the survivor. This reference points into the group, so the
  // group must not be reordered or resized from here on.
  const std::string& kept = group.front().album_id;
  std::vector<std::string> others;
  for (std::size_t i = 1; i < group.size(); ++i) others.push_back(group[i].album_id);
  if (auto m = merge::merge_all_into(ex, kept, others); !m) return m;
  // The owner comes from the pieces in memory, so the merge just done does not affect it.
  const auto name = owner(group);
  const std::string artist = name ? *name : std::string("Various Artists");
  const std::string_view type = name ? "album" : "compilation";
  auto artist_id = merge::resolve_artist(ex, artists, library_id, artist);
  if (!artist_id) return fail(std::move(artist_id.error()));
  if (auto s = step(LibraryAlbumRepository::set_owner(ex, kept, *artist_id, type), "Propriétaire de l'album"); !s)
    return s;
  return merge::recount_album(ex, kept);
}

}  // namespace

std::vector<std::vector<Piece>> plan(std::vector<Piece> pieces) {
  std::unordered_set<std::string> placeholders;
  for (std::string_view t : {"", "unknown", "unknown album"}) placeholders.insert(helper::string::normalize_name(t));
  std::map<std::pair<std::string, std::int64_t>, std::vector<Piece>> lists;
  std::vector<std::pair<std::string, std::int64_t>> order;
  for (auto& piece : pieces) {
    // A piece skipped here joins no group, so its record is not merged.
    if (!piece.year || *piece.year <= 0 || placeholders.contains(piece.title_normalized)) continue;
    auto key = std::make_pair(piece.title_normalized, *piece.year);
    auto [it, fresh] = lists.try_emplace(key);
    // Groups come out in the order their first piece was met, not in the map's sorted order. The
    // key may be moved because try_emplace took a copy.
    if (fresh) order.push_back(std::move(key));
    it->second.push_back(std::move(piece));
  }
  std::vector<std::vector<Piece>> groups;
  for (const auto& key : order)
    if (auto& list = lists[key]; mergeable(list)) groups.push_back(std::move(list));
  return groups;
}

std::optional<std::string> owner(const std::vector<Piece>& group) {
  std::size_t total = 0;
  std::unordered_map<std::string, std::size_t> counts;
  for (const auto& piece : group) {
    total += piece.positions.size();
    for (const auto& name : piece.album_artists) ++counts[name];
  }
  // With at most one name per track, as pieces_of fills them, only one name can pass, so the map's
  // iteration order does not matter. Of 10 tracks, 5 are not enough (10 > 10 fails) and 6 are (12
  // > 10).
  for (const auto& [name, count] : counts)
    if (2 * count > total) return name;
  return std::nullopt;
}

db::DbResult<merge::ArtistCache> known_by_norm(db::Executor ex) {
  auto pairs = ArtistRepository::find_ids_by_normalized_name(ex);
  if (!pairs) return db::fail(std::move(pairs.error()));
  merge::ArtistCache map;
  map.reserve(pairs->size());
  for (auto& [key, id] : *pairs) map.emplace(std::move(key), std::move(id));
  return map;
}

Result<std::uint64_t> regroup(db::Pool& pool, std::int64_t library_id) {
  auto rows = LibraryAlbumRepository::find_remote_with_tracks(pool, library_id, remote_prefix);
  if (!rows) return fail(fmt::format("Lecture des albums distants : {}", rows.error().text()));
  auto groups = plan(pieces_of(std::move(*rows)));

  // Opened even without groups, because the deletion of empty records and the library recount
  // below run in either case.
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return fail(fmt::format("Ouverture de la transaction : {}", tx.error().text()));
  // The artists are read only when there is something to merge.
  auto artists = groups.empty() ? db::DbResult<merge::ArtistCache>{} : known_by_norm(*tx);
  if (!artists) return fail(fmt::format("Lecture des artistes : {}", artists.error().text()));
  for (auto& group : groups)
    if (auto m = merge_group(*tx, library_id, group, *artists); !m) return fail(std::move(m.error()));
  if (auto s = step(LibraryAlbumRepository::delete_empty_under(*tx, library_id, remote_prefix), "Fiches vides"); !s)
    return fail(std::move(s.error()));
  if (auto r = merge::recount_library(*tx, library_id); !r) return fail(std::move(r.error()));
  if (auto c = tx->commit(); !c) return fail(fmt::format("Validation : {}", c.error().text()));
  if (!groups.empty())
    log::info("💿 {} album(s) distant(s) réuni(s) (bibliothèque {})", groups.size(), library_id);
  return groups.size();
}

void regroup_once(const std::shared_ptr<db::Pool>& pool) {
  using repository::settings::SettingsRepository;
  if (auto done = SettingsRepository::get(*pool, done_key); done && *done == "1") return;
  auto ids = repository::library::LibraryRepository::find_remote_ids(*pool);
  bool failed = false;
  for (const std::int64_t id : ids ? *ids : std::vector<std::int64_t>{}) {
    if (auto r = regroup(*pool, id); !r) {
      log::warn("💿 Albums distants non réunis (bibliothèque {}) : {}", id, r.error());
      // The remaining libraries still get their turn, but the key stays unwritten, so the next
      // call goes over all of them again.
      failed = true;
    }
  }
  if (!failed) (void)SettingsRepository::set(*pool, done_key, "1");
}

}  // namespace kal::service::external_server::album_regroup

#include "repository/library/library_artist_repository.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/id_list.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::ArtistListView;

namespace {

constexpr std::string_view insert_sql =
    "INSERT INTO library_artists (id, library_id, artist_id, created_at, updated_at) "
    "VALUES (?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(library_id, artist_id) DO UPDATE SET id = library_artists.id "
    "RETURNING *";

// The stored link read first: the upsert's no-op update rewrites the row.
constexpr std::string_view find_link_sql = "SELECT * FROM library_artists WHERE library_id = ? AND artist_id = ?";

// The counters of a library's artists (of those of the JSON array ?2 when
// `among`). A row whose count is already right is not rewritten: on a large
// library rewriting every row costs more than counting twice.
std::string recount_where_stale(std::string_view column, std::string_view count, bool among) {
  return fmt::format("UPDATE library_artists SET {0} = {1} WHERE library_id = ?1{2} AND {0} IS NOT {1}", column,
                     count, among ? " AND artist_id IN (SELECT value FROM json_each(?2))" : "");
}

// One count per artist through idx_lt_library_artist: a grouped derived
// table here was planned differently from run to run, up to a second slower.
// The artist_id of library_artists has INTEGER affinity: the CAST makes the
// comparison a text one, as ids are text.
constexpr std::string_view track_count =
    "(SELECT COUNT(*) FROM library_tracks t WHERE t.library_id = library_artists.library_id "
    "AND t.artist_id = CAST(library_artists.artist_id AS TEXT))";

constexpr std::string_view album_count =
    "COALESCE((SELECT c.n FROM ("
    "SELECT artist_id, COUNT(*) AS n FROM library_albums WHERE library_id = ?1 GROUP BY artist_id"
    ") AS c WHERE c.artist_id = CAST(library_artists.artist_id AS TEXT)), 0)";

// Of a few artists: their own albums only.
constexpr std::string_view own_album_count =
    "(SELECT COUNT(*) FROM library_albums la WHERE la.library_id = ?1 "
    "AND la.artist_id = CAST(library_artists.artist_id AS TEXT))";

// ?1 the library, ?2 the reference artist, ?3 the limit. The unary plus
// keeps the planner on the artist index of library_track_artists rather than
// scanning the library's links once per artist.
constexpr std::string_view similar_sql =
    "SELECT a.id AS id, a.name AS name, "
    "COUNT(DISTINCT la_all.id) AS total_albums, "
    "(SELECT COUNT(DISTINCT lta.library_track_id) FROM library_track_artists lta "
    "WHERE lta.artist_id = a.id AND +lta.library_id = ?1) AS total_tracks, "
    "0.0 AS total_duration, "
    "COALESCE(NULLIF(a.image_url, ''), ("
    "SELECT lc.thumbnail_path FROM library_tracks lt "
    "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ?1 AND lt.artist_id = a.id AND lc.thumbnail_path IS NOT NULL "
    "LIMIT 1)) AS thumbnail_path "
    "FROM library_albums la "
    "INNER JOIN artists a ON a.id = la.artist_id "
    "INNER JOIN library_artists lart ON lart.artist_id = a.id AND lart.library_id = ?1 "
    "LEFT JOIN library_albums la_all ON la_all.artist_id = a.id AND la_all.library_id = ?1 "
    "WHERE la.library_id = ?1 "
    "AND kal_lower(la.genre) IN ("
    "SELECT DISTINCT kal_lower(la2.genre) FROM library_albums la2 "
    "WHERE la2.library_id = ?1 AND la2.artist_id = ?2 AND la2.genre IS NOT NULL) "
    "AND a.id != ?2 "
    "GROUP BY a.id "
    "ORDER BY RANDOM() "
    "LIMIT ?3";

// ?1 the library. The album count is grouped once over the library and
// joined to the artists; the track totals come from artist_tracks_sql. The
// picture is the first of the artist's tracks with a thumbnail in the order
// of idx_lt_mix, the one its grouping over the whole library kept, found
// without looking up the cache row of every track. Equal names keep the
// order of the artists' rows.
constexpr std::string_view artists_sql =
    "SELECT a.id AS id, a.name AS name, COALESCE(album_stats.cnt, 0) AS total_albums, "
    "0 AS total_tracks, 0.0 AS total_duration, "
    "COALESCE(NULLIF(a.image_url, ''), (SELECT lc.thumbnail_path "
    "FROM library_tracks lt INDEXED BY idx_lt_mix INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ?1 AND lt.artist_id = a.id AND lc.thumbnail_path IS NOT NULL "
    "ORDER BY lt.library_id, lt.artist_id, lt.cache_id, lt.library_album_id, lt.sample_rate, "
    "lt.last_played_at, lt.rowid LIMIT 1)) AS thumbnail_path "
    "FROM library_artists lart INNER JOIN artists a ON a.id = lart.artist_id "
    "LEFT JOIN (SELECT artist_id, COUNT(*) AS cnt FROM library_albums WHERE library_id = ?1 GROUP BY "
    "artist_id) "
    "album_stats ON album_stats.artist_id = a.id "
    "WHERE lart.library_id = ?1 ORDER BY a.name COLLATE NOCASE ASC, a.rowid ASC";

// ?1 the library: (artist, track, duration) of each track of the library by
// its main artist, and (artist, track) of each credit of the library, both in
// artist then track order, from the artist totals indexes alone (the typeof
// conditions are the indexes' own). A track credited to its main artist is in
// both; the reader counts it once.
constexpr std::string_view artist_tracks_sql =
    "SELECT artist_id, id, duration FROM library_tracks INDEXED BY idx_lt_artist_totals "
    "WHERE typeof(id) = 'text' AND library_id = ?1 AND artist_id IS NOT NULL ORDER BY artist_id, id";
constexpr std::string_view credited_tracks_sql =
    "SELECT artist_id, library_track_id FROM library_track_artists INDEXED BY idx_lta_artist_credits "
    "WHERE typeof(id) = 'text' AND library_id = ?1 ORDER BY artist_id, library_track_id";
// ?1 a JSON array of track ids: the duration of each that exists.
constexpr std::string_view track_durations_sql =
    "SELECT j.value, lt.duration FROM json_each(?1) j INNER JOIN library_tracks lt "
    "INDEXED BY idx_lt_track_duration ON typeof(lt.id) = 'text' AND lt.id = j.value";

// `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 0x0f];
    } else {
      out += c;
    }
  }
  out += '"';
}

// ?1 a library_artists id or an artists id; no library condition in the
// sub-queries. The artist's tracks (main or credited) are the union of two
// index lookups, by rowid: a scan of every track through an OR would find
// the same ones in the same order, the order in which the duration is
// summed and the first thumbnail found. The artists id is matched on the
// link's own column (equal to a.id through the join), so that both ids are
// index lookups.
const std::string& artist_detail_sql() {
  static const std::string sql = [] {
    const std::string rowids =
        "(SELECT rowid FROM library_tracks WHERE artist_id = a.id UNION SELECT t.rowid FROM library_track_artists lta "
        "INNER JOIN library_tracks t ON t.id = lta.library_track_id WHERE lta.artist_id = a.id)";
    return "SELECT a.id AS id, a.name AS name, "
           "(SELECT COUNT(*) FROM library_albums la2 WHERE la2.artist_id = a.id) AS total_albums, "
           "(SELECT COUNT(*) FROM library_tracks lt2 WHERE lt2.rowid IN " + rowids + ") AS total_tracks, "
           "(SELECT COALESCE(SUM(lt3.duration), 0.0) FROM library_tracks lt3 WHERE lt3.rowid IN " + rowids +
           ") AS total_duration, "
           "COALESCE(NULLIF(a.image_url, ''), (SELECT lc4.thumbnail_path FROM library_tracks lt4 "
           "INNER JOIN library_cache lc4 ON lc4.id = lt4.cache_id WHERE lt4.rowid IN " + rowids +
           " AND lc4.thumbnail_path IS NOT NULL LIMIT 1)) AS thumbnail_path "
           "FROM library_artists lart INNER JOIN artists a ON a.id = lart.artist_id "
           "WHERE lart.id = ?1 OR lart.artist_id = ?1 LIMIT 1";
  }();
  return sql;
}

}  // namespace

db::DbResult<LibraryArtist> library_artist_from_row(const db::Row& row) {
  LibraryArtist la;
  db::RowReader r(row);
  r("id", la.id);
  r("library_id", la.library_id);
  r("artist_id", la.artist_id);
  r("total_albums", la.total_albums);
  r("total_tracks", la.total_tracks);
  r("total_duration", la.total_duration);
  r("custom_image_url", la.custom_image_url);
  r("notes", la.notes);
  r("created_at", la.created_at);
  r("updated_at", la.updated_at);
  if (!r) return db::fail(r.error());
  return la;
}

db::DbResult<LibraryArtist> LibraryArtistRepository::insert_library_artist(db::Executor ex,
                                                                           std::int64_t library_id,
                                                                           std::string_view artist_id) {
  auto stored =
      db::Query(find_link_sql).bind(library_id).bind(db::text_ref(artist_id)).fetch_optional<LibraryArtist>(ex, library_artist_from_row);
  if (!stored) return db::fail(std::move(stored.error()));
  if (*stored) return std::move(**stored);
  return db::Query(insert_sql)
      .bind(platform::random::uuid_v4())
      .bind(library_id)
      .bind(artist_id)
      .fetch_one<LibraryArtist>(ex, library_artist_from_row);
}

db::DbResult<void> LibraryArtistRepository::recount_tracks(db::Executor ex, std::int64_t library_id) {
  static const std::string sql = recount_where_stale("total_tracks", track_count, false);
  return db::Query(sql).bind(library_id).run(ex);
}

db::DbResult<void> LibraryArtistRepository::recount_albums(db::Executor ex, std::int64_t library_id) {
  static const std::string sql = recount_where_stale("total_albums", album_count, false);
  return db::Query(sql).bind(library_id).run(ex);
}

db::DbResult<void> LibraryArtistRepository::recount_artists(db::Executor ex, std::int64_t library_id,
                                                           std::span<const std::string> artist_ids) {
  if (artist_ids.empty()) return {};
  static const std::string tracks = recount_where_stale("total_tracks", track_count, true);
  static const std::string albums = recount_where_stale("total_albums", own_album_count, true);
  const std::string ids = json_text_array(artist_ids);
  if (auto r = db::Query(tracks).bind(library_id).bind(ids).run(ex); !r) return r;
  return db::Query(albums).bind(library_id).bind(ids).run(ex);
}

db::DbResult<std::vector<ArtistListView>> LibraryArtistRepository::find_similar_artists(
    db::Executor ex, std::int64_t library_id, std::string_view artist_id, std::int64_t limit) {
  return db::Query(similar_sql)
      .bind(library_id)
      .bind(artist_id)
      .bind(limit)
      .fetch_all<ArtistListView>(ex, mapper::library::artist_list_view_from_row);
}

db::DbResult<std::vector<ArtistListView>> LibraryArtistRepository::find_all_artists_by_library_id(
    db::Executor ex, std::int64_t library_id) {
  return ex.run([&](db::Connection& conn) -> db::DbResult<std::vector<ArtistListView>> {
    auto tx = db::Transaction::begin_read(conn);
    if (!tx) return fail(std::move(tx.error()));
    auto artists = db::Query(artists_sql)
                       .bind(library_id)
                       .fetch_all<ArtistListView>(*tx, mapper::library::artist_list_view_from_row);
    if (!artists) return fail(std::move(artists.error()));
    std::unordered_map<std::string_view, std::size_t> slot;
    slot.reserve(artists->size());
    for (std::size_t i = 0; i < artists->size(); ++i) slot.emplace((*artists)[i].id, i);

    // Each listed artist's own tracks in track id order, and the credits that
    // are not among them (on other artists' tracks, or of another library).
    // Track ids are kept in `blocks`, which never move. No map over all the
    // tracks: on 100,000 of them its cache misses cost more than the reads.
    struct Track {
      std::string_view id;
      std::optional<double> duration;
    };
    std::vector<std::vector<Track>> own(artists->size()), featured(artists->size());
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t used = 0, size = 0;
    const auto keep = [&](std::string_view text) {
      if (blocks.empty() || size - used < text.size()) {
        size = std::max<std::size_t>(64 * 1024, text.size());
        blocks.push_back(std::make_unique<char[]>(size));
        used = 0;
      }
      char* at = blocks.back().get() + used;
      std::copy(text.begin(), text.end(), at);
      used += text.size();
      return std::string_view(at, text.size());
    };

    // Rows come grouped by artist: its slot is looked up once per group.
    struct Group {
      std::string artist;
      bool started = false;
      std::size_t slot = 0;
      bool listed = false;
      std::size_t at = 0;  // how far the artist's own tracks were passed
      void next(std::string_view id, const std::unordered_map<std::string_view, std::size_t>& slots) {
        if (started && id == artist) return;
        started = true;
        artist.assign(id);
        const auto found = slots.find(artist);
        listed = found != slots.end();
        slot = listed ? found->second : 0;
        at = 0;
      }
    };
    Group group;
    const auto main_rows = [&](const db::Row& row) -> db::DbResult<db::Step> {
      auto artist = row.get<std::string_view>(0);
      auto id = row.get<std::string_view>(1);
      auto duration = row.get<std::optional<double>>(2);
      if (!artist) return fail(std::move(artist.error()));
      if (!id) return fail(std::move(id.error()));
      if (!duration) return fail(std::move(duration.error()));
      group.next(*artist, slot);
      if (group.listed) own[group.slot].push_back({keep(*id), *duration});
      return db::Step::Next;
    };
    if (auto r = db::Query(artist_tracks_sql).bind(library_id).for_each(*tx, main_rows); !r)
      return fail(std::move(r.error()));
    group = Group{};
    std::size_t wanted = 0;  // featured credits
    const auto credit_rows = [&](const db::Row& row) -> db::DbResult<db::Step> {
      auto artist = row.get<std::string_view>(0);
      auto track = row.get<std::string_view>(1);
      if (!artist) return fail(std::move(artist.error()));
      if (!track) return fail(std::move(track.error()));
      group.next(*artist, slot);
      if (!group.listed) return db::Step::Next;
      const std::vector<Track>& mine = own[group.slot];
      while (group.at < mine.size() && mine[group.at].id < *track) ++group.at;
      if (group.at < mine.size() && mine[group.at].id == *track) return db::Step::Next;
      featured[group.slot].push_back({keep(*track), std::nullopt});
      ++wanted;
      return db::Step::Next;
    };
    if (auto r = db::Query(credited_tracks_sql).bind(library_id).for_each(*tx, credit_rows); !r)
      return fail(std::move(r.error()));

    // The durations of the featured credits' tracks: most are other
    // artists' own tracks, the rest are read in one statement. A credit
    // whose track is gone counts nothing.
    std::unordered_map<std::string_view, std::optional<std::optional<double>>> durations;
    durations.reserve(wanted);
    for (const auto& list : featured)
      for (const Track& t : list) durations.emplace(t.id, std::nullopt);
    std::size_t found = 0;
    for (const auto& list : own)
      for (const Track& t : list)
        if (found < durations.size())
          if (const auto d = durations.find(t.id); d != durations.end() && !d->second) {
            d->second = t.duration;
            ++found;
          }
    if (found < durations.size()) {
      std::string ids = "[";
      for (const auto& [id, duration] : durations) {
        if (duration) continue;
        if (ids.size() > 1) ids += ',';
        append_json_string(ids, id);
      }
      ids += ']';
      const auto duration_rows = [&](const db::Row& row) -> db::DbResult<db::Step> {
        auto id = row.get<std::string_view>(0);
        auto duration = row.get<std::optional<double>>(1);
        if (!id) return fail(std::move(id.error()));
        if (!duration) return fail(std::move(duration.error()));
        if (const auto d = durations.find(*id); d != durations.end()) d->second = *duration;
        return db::Step::Next;
      };
      if (auto r = db::Query(track_durations_sql).bind(ids).for_each(*tx, duration_rows); !r)
        return fail(std::move(r.error()));
    }
    if (auto c = tx->commit(); !c) return fail(std::move(c.error()));

    // Each artist's tracks once, by track id (bytewise), the order in which
    // a grouped union of both lists sums them.
    std::vector<ArtistListView> shown;
    shown.reserve(artists->size());
    for (std::size_t i = 0; i < artists->size(); ++i) {
      ArtistListView& artist = (*artists)[i];
      const std::vector<Track>& a = own[i];
      std::vector<Track> b;
      b.reserve(featured[i].size());
      for (const Track& t : featured[i])
        if (const auto& d = durations.at(t.id)) b.push_back({t.id, *d});
      std::size_t x = 0, y = 0;
      while (x < a.size() || y < b.size()) {
        const Track& t = y == b.size() || (x < a.size() && a[x].id < b[y].id) ? a[x++] : b[y++];
        ++artist.total_tracks;
        if (t.duration) artist.total_duration += *t.duration;
      }
      if (artist.total_albums > 0 || artist.total_tracks > 0) shown.push_back(std::move(artist));
    }
    return shown;
  });
}

namespace {

// ?1 the library: its linked artists that own an album there, are the main
// artist of a track there or are credited there on an existing track.
constexpr std::string_view artist_page_where =
    "FROM library_artists lart INNER JOIN artists a ON a.id = lart.artist_id "
    "WHERE lart.library_id = ?1 AND ("
    "EXISTS (SELECT 1 FROM library_albums lb WHERE lb.library_id = ?1 AND lb.artist_id = a.id) "
    "OR EXISTS (SELECT 1 FROM library_tracks lt WHERE lt.library_id = ?1 AND lt.artist_id = a.id) "
    "OR EXISTS (SELECT 1 FROM library_track_artists lta INNER JOIN library_tracks lt ON lt.id = "
    "lta.library_track_id "
    "WHERE lta.library_id = ?1 AND lta.artist_id = a.id))";

const std::string artist_page_sql = std::string(
                                        "SELECT a.id AS id, a.name AS name, "
                                        "(SELECT COUNT(*) FROM library_albums lb WHERE lb.library_id = ?1 "
                                        "AND lb.artist_id = a.id) AS total_albums ") +
                                    std::string(artist_page_where) +
                                    " ORDER BY a.name COLLATE NOCASE ASC, a.rowid ASC LIMIT ?2 OFFSET ?3";
const std::string artist_count_sql = "SELECT COUNT(*) " + std::string(artist_page_where);

}  // namespace

db::DbResult<LibraryArtistRepository::ArtistPage> LibraryArtistRepository::find_artist_page_by_library_id(
    db::Executor ex, std::int64_t library_id, std::int64_t offset, std::int64_t limit) {
  return ex.run([&](db::Connection& conn) -> db::DbResult<ArtistPage> {
    auto tx = db::Transaction::begin_read(conn);
    if (!tx) return fail(std::move(tx.error()));
    ArtistPage page;
    auto rows = db::Query(artist_page_sql)
                    .bind(library_id)
                    .bind(limit)
                    .bind(offset)
                    .fetch_all<ArtistListView>(*tx, [](const db::Row& row) -> db::DbResult<ArtistListView> {
                      ArtistListView v;
                      db::RowReader r(row);
                      r("id", v.id)("name", v.name)("total_albums", v.total_albums);
                      if (!r) return fail(r.error());
                      return v;
                    });
    if (!rows) return fail(std::move(rows.error()));
    auto total = db::Query(artist_count_sql).bind(library_id).fetch_one<std::int64_t>(*tx);
    if (!total) return fail(std::move(total.error()));
    if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
    page.rows = std::move(*rows);
    page.total = *total;
    return page;
  });
}

db::DbResult<bool> LibraryArtistRepository::is_listed_in_library(db::Executor ex, std::int64_t library_id,
                                                                std::string_view artist_id) {
  static const std::string sql = "SELECT EXISTS (SELECT 1 " + std::string(artist_page_where) + " AND a.id = ?2)";
  auto found = db::Query(sql).bind(library_id).bind(artist_id).fetch_one<std::int64_t>(ex);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found != 0;
}

db::DbResult<mapper::library::ArtistDetailView> LibraryArtistRepository::find_artist_view_by_id(db::Executor ex,
                                                                                                std::string_view id) {
  return db::Query(artist_detail_sql()).bind(id).fetch_one<mapper::library::ArtistDetailView>(
      ex, mapper::library::artist_detail_view_from_row);
}

}  // namespace kal::repository::library

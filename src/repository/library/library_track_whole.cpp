// The whole-library list of LibraryTrackRepository. The rows of the joined
// track view, in its order, without joining per row: the library's files,
// the artists, the albums and the library's artist links are read once into
// maps; the sort keys of every track are read from the track rows and
// sorted here; then the track rows and their cache entries are read in that
// order by rowid, in one statement. All in one read transaction.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::TrackListRowRef;
using mapper::library::TrackListView;

namespace {

// Copies of texts that outlive their row, in blocks that never move.
class TextArena {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
      const std::size_t size = std::max<std::size_t>(block, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      at_ = blocks_.back().get();
      left_ = size;
    }
    std::memcpy(at_, text.data(), text.size());
    const std::string_view kept(at_, text.size());
    at_ += text.size();
    left_ -= text.size();
    return kept;
  }

 private:
  static constexpr std::size_t block = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
};

// A sort key as SQLite orders values: NULL, then numbers by value, then
// texts bytewise, then blobs bytewise.
struct SortValue {
  enum Kind : std::uint8_t { null, integer, real, text, blob };
  const char* bytes = nullptr;
  std::uint32_t size = 0;
  Kind kind = null;
  union {
    std::int64_t i;
    double d;
  };
  SortValue() : i(0) {}
  static SortValue of_text(std::string_view t) {
    SortValue v;
    v.kind = text;
    v.bytes = t.data();
    v.size = static_cast<std::uint32_t>(t.size());
    return v;
  }
};

int order_class(SortValue::Kind k) {
  return k == SortValue::real ? SortValue::integer : k;
}

int compare(const SortValue& a, const SortValue& b) {
  if (a.kind == SortValue::integer && b.kind == SortValue::integer) return a.i < b.i ? -1 : a.i > b.i;
  const int ca = order_class(a.kind), cb = order_class(b.kind);
  if (ca != cb) return ca < cb ? -1 : 1;
  switch (a.kind) {
    case SortValue::null:
      return 0;
    case SortValue::integer:
    case SortValue::real: {
      // long double holds every 64-bit integer exactly.
      const long double x = a.kind == SortValue::integer ? static_cast<long double>(a.i) : a.d;
      const long double y = b.kind == SortValue::integer ? static_cast<long double>(b.i) : b.d;
      return x < y ? -1 : x > y;
    }
    default: {
      const std::uint32_t common = std::min(a.size, b.size);
      if (const int c = common ? std::memcmp(a.bytes, b.bytes, common) : 0; c != 0) return c;
      return a.size < b.size ? -1 : a.size > b.size;
    }
  }
}

// Column `index` of the row as a sort key; texts and blobs kept in `arena`.
db::DbResult<SortValue> sort_value(const db::Row& row, int index, TextArena& arena) {
  SortValue v;
  switch (row.storage(index)) {
    case db::Row::Storage::null:
      return v;
    case db::Row::Storage::integer:
      v.kind = SortValue::integer;
      if (auto r = db::decode(row, index, v.i); !r) return db::fail(std::move(r.error()));
      return v;
    case db::Row::Storage::real:
      v.kind = SortValue::real;
      if (auto r = db::decode(row, index, v.d); !r) return db::fail(std::move(r.error()));
      return v;
    case db::Row::Storage::text: {
      std::string_view t;
      if (auto r = db::decode(row, index, t); !r) return db::fail(std::move(r.error()));
      return SortValue::of_text(arena.keep(t));
    }
    case db::Row::Storage::blob: {
      db::Blob b;
      if (auto r = db::decode(row, index, b); !r) return db::fail(std::move(r.error()));
      const auto kept = arena.keep(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      v.kind = SortValue::blob;
      v.bytes = kept.data();
      v.size = static_cast<std::uint32_t>(kept.size());
      return v;
    }
  }
  return v;
}

// Decodes the columns from `first` on into the fields it is given in turn,
// keeping the first failure.
class Columns {
 public:
  Columns(const db::Row& row, int first) : row_(row), next_(first) {}
  template <class T>
  Columns& operator()(T& field) {
    if (status_) status_ = db::decode(row_, next_, field);
    ++next_;
    return *this;
  }
  db::DbResult<void>& status() { return status_; }

 private:
  const db::Row& row_;
  int next_;
  db::DbResult<void> status_;
};

// The file columns of the view, their texts in the arena; `error` is the
// first decode failure, the call's once a listed track names the file.
struct FileFields {
  std::string_view path;
  std::string_view filename;
  std::string_view extension;
  std::string_view status;
  std::optional<std::string_view> error_message;
  std::int64_t size = 0;
  bool is_available = false;
  std::unique_ptr<db::DbError> error;
  std::size_t read_at = 0;  // its place in the order the files were read
};

// An artist or an album: its id, its name or title, its rank in the order of
// those names (equal names share one; a NULL one ranks 0, before all), and
// for an artist its link to the library.
struct Named {
  std::string_view id;
  std::optional<std::string_view> name;
  std::optional<std::string_view> library_artist_id;
  std::uint32_t rank = 0;
};

template <class T>
using ByText = std::unordered_map<std::string_view, T>;

#define KAL_FILE_COLUMNS                                                                                    \
  "SELECT id, path AS path, filename AS filename, extension AS extension, size AS size, status AS status, " \
  "is_available AS is_available, error_message AS error_message FROM library_files "
constexpr std::string_view library_files_sql = KAL_FILE_COLUMNS "WHERE library_id = ?";
constexpr std::string_view file_sql = KAL_FILE_COLUMNS "WHERE id = ?";
#undef KAL_FILE_COLUMNS

std::optional<std::string_view> kept(TextArena& arena, const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return arena.keep(*text);
}

// Ranks by name, bytewise as SQLite orders texts.
void rank(ByText<Named>& named) {
  std::vector<Named*> order;
  order.reserve(named.size());
  for (auto& [id, n] : named)
    if (n.name) order.push_back(&n);
  std::sort(order.begin(), order.end(), [](const Named* a, const Named* b) { return *a->name < *b->name; });
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || *order[i]->name != *order[i - 1]->name) ++r;
    order[i]->rank = r;
  }
}

// The side tables the view joins, as maps by id: the library's files (a file
// of another library is looked up when a track names it), every artist with
// its link to the library, every album.
class SideTables {
 public:
  db::DbResult<void> read(db::Executor ex, std::int64_t library_id, std::size_t tracks) {
    files_.reserve(tracks);
    read_order_.reserve(tracks);
    auto r = db::Query(library_files_sql).bind(library_id).for_each(ex, [&](const db::Row& row) { return add_file(row); });
    if (!r) return r;
    r = read_named("SELECT id, name FROM artists", ex, artists_);
    if (!r) return r;
    // library_artists.artist_id has INTEGER affinity: its text form is the id.
    r = db::Query("SELECT CAST(artist_id AS TEXT), id FROM library_artists WHERE library_id = ?")
            .bind(library_id)
            .for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
              std::string_view artist;
              std::optional<std::string_view> id;
              if (auto d = db::decode(row, 0, artist); !d) return db::fail(std::move(d.error()));
              if (auto d = db::decode(row, 1, id); !d) return db::fail(std::move(d.error()));
              if (auto it = artists_.find(artist); it != artists_.end())
                it->second.library_artist_id = kept(arena_, id);
              return db::Step::Next;
            });
    if (!r) return r;
    r = read_named("SELECT id, title FROM library_albums", ex, albums_);
    if (!r) return r;
    rank(artists_);
    rank(albums_);
    return {};
  }

  // The file of that id, read when another library holds it; null when
  // there is none (its track is not listed, as by the inner join). Tracks
  // read in their rows' order mostly name the files in theirs: the file
  // after the last one found is tried before the map.
  db::DbResult<const FileFields*> file(db::Executor ex, std::string_view id) {
    if (next_ < read_order_.size() && read_order_[next_]->first == id) return &read_order_[next_++]->second;
    if (auto it = files_.find(id); it != files_.end()) {
      next_ = it->second.read_at + 1;
      return &it->second;
    }
    auto r = db::Query(file_sql).bind(id).for_each(ex, [&](const db::Row& row) { return add_file(row); });
    if (!r) return db::fail(std::move(r.error()));
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
  }
  const Named* artist(std::string_view id) const { return find(artists_, id); }
  const Named* album(std::string_view id) const { return find(albums_, id); }

 private:
  static const Named* find(const ByText<Named>& named, std::string_view id) {
    auto it = named.find(id);
    return it == named.end() ? nullptr : &it->second;
  }

  db::DbResult<db::Step> add_file(const db::Row& row) {
    std::string_view id;
    if (auto r = db::decode(row, 0, id); !r) return db::fail(std::move(r.error()));
    FileFields f;
    Columns columns(row, 1);
    columns(f.path)(f.filename)(f.extension)(f.size)(f.status)(f.is_available)(f.error_message);
    if (auto& status = columns.status(); !status) f.error = std::make_unique<db::DbError>(std::move(status.error()));
    f.path = arena_.keep(f.path);
    f.filename = arena_.keep(f.filename);
    f.extension = arena_.keep(f.extension);
    f.status = arena_.keep(f.status);
    f.error_message = kept(arena_, f.error_message);
    auto [it, added] = files_.insert_or_assign(arena_.keep(id), std::move(f));
    if (added) {
      it->second.read_at = read_order_.size();
      read_order_.push_back(&*it);
    }
    return db::Step::Next;
  }

  db::DbResult<void> read_named(std::string_view sql, db::Executor ex, ByText<Named>& into) {
    return db::Query(sql).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
      std::string_view id;
      std::optional<std::string_view> name;
      if (auto d = db::decode(row, 0, id); !d) return db::fail(std::move(d.error()));
      if (auto d = db::decode(row, 1, name); !d) return db::fail(std::move(d.error()));
      Named n;
      n.id = arena_.keep(id);
      n.name = kept(arena_, name);
      into.insert_or_assign(n.id, n);
      return db::Step::Next;
    });
  }

  TextArena arena_;
  ByText<FileFields> files_;
  std::vector<const ByText<FileFields>::value_type*> read_order_;  // the files as read
  std::size_t next_ = 0;
  ByText<Named> artists_;
  ByText<Named> albums_;
};

// A track's place in the order: main artist name, album title, disc and
// track number (the cache's as fallbacks), then the ties by main artist id,
// cache entry, album id, sample rate, last play and row, as the list's
// index on those gave them.
struct Placed {
  std::int64_t rowid = 0;
  const FileFields* file = nullptr;
  const Named* artist = nullptr;
  const Named* album = nullptr;
  std::uint32_t artist_rank = 0, album_rank = 0;
  SortValue disc, track, artist_id, cache_id, album_id, sample_rate, last_played;
};

bool before(const Placed& a, const Placed& b) {
  if (a.artist_rank != b.artist_rank) return a.artist_rank < b.artist_rank;
  if (a.album_rank != b.album_rank) return a.album_rank < b.album_rank;
  int c = compare(a.disc, b.disc);
  if (c == 0) c = compare(a.track, b.track);
  if (c == 0) c = compare(a.artist_id, b.artist_id);
  if (c == 0) c = compare(a.cache_id, b.cache_id);
  if (c == 0) c = compare(a.album_id, b.album_id);
  if (c == 0) c = compare(a.sample_rate, b.sample_rate);
  if (c == 0) c = compare(a.last_played, b.last_played);
  if (c == 0) return a.rowid < b.rowid;
  return c < 0;
}

// Where a statement has a track's sort keys.
struct KeyColumns {
  int rowid, file_id, artist_id, album_id, cache_id, disc, track, sample_rate, last_played;
};

// The cache's numbers are read only when the track has none of its own.
constexpr std::string_view keys_sql =
    "SELECT lt.rowid, lt.file_id, lt.artist_id, lt.library_album_id, lt.cache_id, "
    "COALESCE(lt.disc_number, (SELECT lc.disc_number FROM library_cache lc WHERE lc.id = lt.cache_id), 1), "
    "COALESCE(lt.track_number, (SELECT lc.track_number FROM library_cache lc WHERE lc.id = lt.cache_id)), "
    "lt.sample_rate, lt.last_played_at FROM library_tracks lt WHERE lt.library_id = ?";
constexpr KeyColumns keys_columns{0, 1, 2, 3, 4, 5, 6, 7, 8};

// The track row's and cache entry's columns of the view, in read_row's order.
#define KAL_ROW_COLUMNS                                                                                           \
  "lt.id AS id, lt.title AS title, lt.title_normalized AS title_normalized, "                                    \
  "COALESCE(lt.track_number, lc.track_number) AS track_number, "                                                 \
  "COALESCE(lt.disc_number, lc.disc_number, 1) AS disc_number, COALESCE(lt.duration, lc.duration) AS duration, " \
  "COALESCE(lt.bitrate, lc.bitrate) AS bitrate, COALESCE(lt.sample_rate, lc.sample_rate) AS sample_rate, "       \
  "lt.play_count AS play_count, lt.last_played_at AS last_played_at, lt.rating AS rating, "                      \
  "lt.favorite AS favorite, lt.created_at AS created_at, lt.updated_at AS updated_at, "                          \
  "lc.album_artist AS album_artist, lc.year AS year, lc.genre AS genre, lc.bits_per_sample AS bits_per_sample, " \
  "lc.channels AS channels, lc.audio_format AS audio_format, lc.mime_type AS mime_type, "                        \
  "lc.file_size AS file_size, lc.extra_tags AS extra_tags, lc.thumbnail_path AS thumbnail_path, "                \
  "lc.last_scanned_at AS last_scanned_at "

// The left-hand list of rowids is the outer loop (CROSS JOIN): the rows come
// in its order, which the first column shows.
constexpr std::string_view rows_sql =
    "SELECT j.key, " KAL_ROW_COLUMNS
    "FROM json_each(?) j CROSS JOIN library_tracks lt ON lt.rowid = j.value "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id";
constexpr int rows_first = 1;

// The keys and the row together, in the track rows' order.
constexpr std::string_view keyed_rows_sql =
    "SELECT lt.rowid, lt.file_id, lt.artist_id, lt.library_album_id, lt.cache_id, lt.sample_rate, " KAL_ROW_COLUMNS
    "FROM library_tracks lt LEFT JOIN library_cache lc ON lc.id = lt.cache_id WHERE lt.library_id = ?";
constexpr int keyed_rows_first = 6;
// track_number, disc_number and last_played_at of the row are the keys.
constexpr KeyColumns keyed_rows_columns{0, 1, 2, 3, 4, keyed_rows_first + 4, keyed_rows_first + 3, 5,
                                        keyed_rows_first + 9};
#undef KAL_ROW_COLUMNS

// The tracks of the library whose file is known, placed by the keys at
// `columns` of `sql`; `on_placed(row, placed)` sees each one as it is read.
template <class OnPlaced>
db::DbResult<std::vector<Placed>> placed_tracks(db::Executor ex, std::string_view sql, const KeyColumns& columns,
                                                std::int64_t library_id, SideTables& side, TextArena& arena,
                                                std::size_t tracks, OnPlaced&& on_placed) {
  std::vector<Placed> placed;
  placed.reserve(tracks);
  std::optional<db::DbError> error;
  auto keep = [&](const db::Row& row, int index, SortValue& out) {
    if (error) return;
    auto v = sort_value(row, index, arena);
    if (v)
      out = *v;
    else
      error = std::move(v.error());
  };
  // An id found in its map is kept as the map's copy.
  auto id = [&](const db::Row& row, int index, SortValue& out, auto find) -> const Named* {
    if (!error && row.storage(index) == db::Row::Storage::text) {
      std::string_view text;
      if (auto d = db::decode(row, index, text); !d) {
        error = std::move(d.error());
        return nullptr;
      }
      if (const Named* n = find(text)) {
        out = SortValue::of_text(n->id);
        return n;
      }
    }
    keep(row, index, out);
    return nullptr;
  };
  auto r = db::Query(sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    Placed p;
    std::string_view file_id;
    if (auto d = db::decode(row, columns.rowid, p.rowid); !d) return db::fail(std::move(d.error()));
    if (auto d = db::decode(row, columns.file_id, file_id); !d) return db::fail(std::move(d.error()));
    auto file = side.file(ex, file_id);
    if (!file) return db::fail(std::move(file.error()));
    if (*file == nullptr) return db::Step::Next;
    p.file = *file;
    p.artist = id(row, columns.artist_id, p.artist_id, [&](std::string_view t) { return side.artist(t); });
    p.album = id(row, columns.album_id, p.album_id, [&](std::string_view t) { return side.album(t); });
    keep(row, columns.cache_id, p.cache_id);
    keep(row, columns.disc, p.disc);
    keep(row, columns.track, p.track);
    keep(row, columns.sample_rate, p.sample_rate);
    keep(row, columns.last_played, p.last_played);
    if (error) return db::fail(std::move(*error));
    if (p.artist) p.artist_rank = p.artist->rank;
    if (p.album) p.album_rank = p.album->rank;
    auto step = on_placed(row, p);
    if (!step || *step == db::Step::Stop) return step;
    placed.push_back(p);
    return db::Step::Next;
  });
  if (!r) return db::fail(std::move(r.error()));
  return placed;
}

// The positions of `placed` in the list's order.
std::vector<std::uint32_t> list_order(const std::vector<Placed>& placed) {
  std::vector<std::uint32_t> order(placed.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return before(placed[a], placed[b]); });
  return order;
}

// The view's columns of the row from `first` on, as views into the row and
// the side tables.
db::DbResult<void> read_row(const db::Row& row, int first, const Placed& p, TrackListRowRef& v) {
  Columns columns(row, first);
  if (auto& status = columns(v.id).status(); !status) return status;
  if (p.file->error) return db::fail(*p.file->error);
  columns(v.title)(v.title_normalized)(v.track_number)(v.disc_number)(v.duration)(v.bitrate)(v.sample_rate)(
      v.play_count)(v.last_played_at)(v.rating)(v.favorite)(v.created_at)(v.updated_at)(v.album_artist)(v.year)(
      v.genre)(v.bits_per_sample)(v.channels)(v.audio_format)(v.mime_type)(v.file_size)(v.extra_tags)(
      v.thumbnail_path)(v.last_scanned_at);
  if (auto& status = columns.status(); !status) return status;

  const FileFields& f = *p.file;
  v.path = f.path;
  v.filename = f.filename;
  v.extension = f.extension;
  v.size = f.size;
  v.status = f.status;
  v.is_available = f.is_available;
  v.error_message = f.error_message;
  auto id = [](const Named* n) { return n ? std::optional<std::string_view>(n->id) : std::nullopt; };
  v.artist_id = id(p.artist);
  v.library_artist_id = p.artist ? p.artist->library_artist_id : std::nullopt;
  v.artist = p.artist ? p.artist->name : std::nullopt;
  v.album_id = id(p.album);
  v.album = p.album ? p.album->name : std::nullopt;
  v.tags.reset();
  return {};
}

// The library's track count, with its side tables read into `side`.
db::DbResult<std::size_t> read_side(db::Executor ex, std::int64_t library_id, SideTables& side) {
  auto tracks =
      db::Query("SELECT COUNT(*) FROM library_tracks WHERE library_id = ?").bind(library_id).fetch_one<std::int64_t>(ex);
  if (!tracks) return db::fail(std::move(tracks.error()));
  const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(*tracks, 0));
  if (auto r = side.read(ex, library_id, expected); !r) return db::fail(std::move(r.error()));
  return expected;
}

}  // namespace

db::DbResult<void> LibraryTrackRepository::for_each_track_row_of_library(
    db::Pool& pool, std::int64_t library_id, db::FunctionRef<bool(const TrackListRowRef&)> on_row) {
  auto tx = db::Transaction::begin_read(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  SideTables side;
  auto counted = read_side(*tx, library_id, side);
  if (!counted) return db::fail(std::move(counted.error()));
  const std::size_t expected = *counted;
  TextArena arena;
  auto placed = placed_tracks(*tx, keys_sql, keys_columns, library_id, side, arena, expected,
                              [](const db::Row&, const Placed&) -> db::DbResult<db::Step> { return db::Step::Next; });
  if (!placed) return db::fail(std::move(placed.error()));
  const std::vector<std::uint32_t> order = list_order(*placed);

  if (!order.empty()) {
    std::string rowids;
    rowids.reserve(order.size() * 8 + 2);
    rowids += '[';
    for (const std::uint32_t at : order) {
      if (rowids.size() > 1) rowids += ',';
      rowids += std::to_string((*placed)[at].rowid);
    }
    rowids += ']';
    TrackListRowRef view;
    std::int64_t next = 0;
    bool stopped = false;
    auto r = db::Query(rows_sql).bind(rowids).for_each(*tx, [&](const db::Row& row) -> db::DbResult<db::Step> {
      std::int64_t at = -1;
      if (auto d = db::decode(row, 0, at); !d) return db::fail(std::move(d.error()));
      if (at != next || at >= static_cast<std::int64_t>(order.size()))
        return db::fail(db::DbError::usage("the track rows came out of their order"));
      ++next;
      if (auto d = read_row(row, rows_first, (*placed)[order[static_cast<std::size_t>(at)]], view); !d)
        return db::fail(std::move(d.error()));
      if (on_row(view)) return db::Step::Next;
      stopped = true;
      return db::Step::Stop;
    });
    if (!r) return r;
    if (!stopped && next != static_cast<std::int64_t>(order.size()))
      return db::fail(db::DbError::usage("a track row went missing"));
  }
  return tx->commit();
}

db::DbResult<std::vector<std::uint32_t>> LibraryTrackRepository::read_tracks_of_library(
    db::Pool& pool, std::int64_t library_id, db::FunctionRef<bool(const TrackListRowRef&)> on_row) {
  auto tx = db::Transaction::begin_read(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  SideTables side;
  auto counted = read_side(*tx, library_id, side);
  if (!counted) return db::fail(std::move(counted.error()));
  const std::size_t expected = *counted;
  TextArena arena;
  TrackListRowRef view;
  bool stopped = false;
  auto placed = placed_tracks(*tx, keyed_rows_sql, keyed_rows_columns, library_id, side, arena, expected,
                              [&](const db::Row& row, const Placed& p) -> db::DbResult<db::Step> {
                                if (auto d = read_row(row, keyed_rows_first, p, view); !d)
                                  return db::fail(std::move(d.error()));
                                if (on_row(view)) return db::Step::Next;
                                stopped = true;
                                return db::Step::Stop;
                              });
  if (!placed) return db::fail(std::move(placed.error()));
  if (auto r = tx->commit(); !r) return db::fail(std::move(r.error()));
  if (stopped) return std::vector<std::uint32_t>();
  return list_order(*placed);
}

db::DbResult<void> LibraryTrackRepository::for_each_track_of_library(
    db::Pool& pool, std::int64_t library_id, db::FunctionRef<bool(const TrackListView&)> on_row) {
  TrackListView view;
  return for_each_track_row_of_library(pool, library_id, [&](const TrackListRowRef& row) {
    mapper::library::assign(view, row);
    return on_row(view);
  });
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_by_library(db::Pool& pool,
                                                                                        std::int64_t library_id) {
  std::vector<TrackListView> rows;
  auto r = for_each_track_of_library(pool, library_id, [&](const TrackListView& v) {
    rows.push_back(v);
    return true;
  });
  if (!r) return db::fail(std::move(r.error()));
  return rows;
}

}  // namespace kal::repository::library

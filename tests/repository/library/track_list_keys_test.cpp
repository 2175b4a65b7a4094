// The list keys kept on the track row: on a generated catalogue with NULL
// artists, albums and numbers, names equal but for letter case, accents and
// tied sort values, the track list, its count and letter index, the global
// search and the composer search answer what the statements that read the
// joined rows with kal_fold and kal_lower answer; every save keeps the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/icu/lower.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/composer_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/library/search_support.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace repo = kal::repository::library;
using kal::test::exec;
using Opt = std::optional<std::string>;

// The statements as they read before the keys were kept on the row.
constexpr std::string_view old_from =
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "LEFT JOIN library_albums la ON la.id = lt.library_album_id LEFT JOIN artists a ON a.id = lt.artist_id";
// The parenthesis stays open on purpose: old_search_of adds the lower-case half when there is one,
// then closes it. Each of the three marks takes the folded pattern, and a NULL artist or album
// simply fails its own LIKE while the title can still match.
constexpr std::string_view old_search =
    "AND (kal_fold(lt.title) LIKE ? OR kal_fold(a.name) LIKE ? OR kal_fold(la.title) LIKE ?";
// Goes inside the parenthesis opened by old_search and brings three more marks, so the text and
// the binding have to branch on the same lower_pattern.
constexpr std::string_view old_search_lower =
    " OR kal_lower(lt.title) LIKE ? OR kal_lower(a.name) LIKE ? OR kal_lower(la.title) LIKE ?";
// la.id keeps two albums of equal title apart, so their tracks do not interleave. SQLite's NOCASE
// evens out ASCII letters only: 'NIGHT ÉCHO' and 'night écho' remain two different artists here.
constexpr std::string_view old_default_order =
    "a.name COLLATE NOCASE, la.title COLLATE NOCASE, la.id, lt.disc_number, lt.track_number";
constexpr std::string_view old_in_album = "lt.disc_number, lt.track_number, lf.path";
// The parts of a repo::SortOrder that old_page replaces when the requested sort equals key; a sort
// with no entry keeps what repo::sort_order returned.
struct OldOrder {
  std::string_view key, expression;
  std::vector<std::string_view> groups;
  std::string_view within;
};
// Only sorts that read joined columns need an entry. In the quality value the bit depth outweighs
// the rate: 24 bits at 96000 give 24096000, 16 bits at 44100 give 16044100. The track's own rate
// goes before the cache entry's, and a missing value counts as 0. Its empty last field makes
// old_page fall back to row order.
const OldOrder old_order[] = {
    {"artist", "a.name COLLATE NOCASE", {"la.title COLLATE NOCASE", "la.id"}, old_in_album},
    {"album", "la.title COLLATE NOCASE", {"lc.album_artist COLLATE NOCASE", "la.id"}, old_in_album},
    {"quality", "(COALESCE(lc.bits_per_sample, 0) * 1000000 + COALESCE(lt.sample_rate, lc.sample_rate, 0))", {}, {}},
};
// ?1 is the folded pattern. ?2 to ?4 are left for the limit and the library filter that the test
// appends, which is why the lower-case pattern is ?5. The LEFT JOINs keep tracks without a cache
// entry, which can then match by title only.
constexpr std::string_view old_track_search =
    "SELECT lt.id AS id, 'track' AS result_type, lt.title AS title, lc.artist AS subtitle, "
    "lc.thumbnail_path AS thumbnail_path, lf.path AS path, lt.library_id AS library_id "
    "FROM library_tracks lt LEFT JOIN library_cache lc ON lt.cache_id = lc.id "
    "LEFT JOIN library_files lf ON lt.file_id = lf.id "
    "WHERE (kal_fold(lt.title) LIKE ?1 OR kal_fold(COALESCE(lc.artist, '')) LIKE ?1";
constexpr std::string_view old_track_search_lower =
    " OR kal_lower(lt.title) LIKE ?5 OR kal_lower(COALESCE(lc.artist, '')) LIKE ?5";
// A track without a composer tag gives NULL, which LIKE does not match, so it drops out. DISTINCT
// works on the trimmed name, so ' Bach' and 'Bach' in one library are one hit.
constexpr std::string_view old_composer_search =
    "SELECT DISTINCT lt.library_id, TRIM(json_extract(lt.tags, '$.composer')) FROM library_tracks lt "
    "WHERE (kal_fold(json_extract(lt.tags, '$.composer')) LIKE ?1";
// This statement takes no limit, so the lower-case pattern comes fourth here and not fifth as in
// the track search.
constexpr std::string_view old_composer_search_lower =
    " OR kal_lower(json_extract(lt.tags, '$.composer')) LIKE ?4";

// Rows whose keys differ from what their title, artist, album and tags give.
constexpr std::string_view stale_keys_sql =
    "SELECT COUNT(*) FROM library_tracks lt LEFT JOIN artists a ON a.id = lt.artist_id "
    "LEFT JOIN library_albums la ON la.id = lt.library_album_id "
    "WHERE lt.sort_artist IS NOT a.name OR lt.sort_album IS NOT la.title "
    "OR lt.title_lower IS NOT kal_lower(lt.title) OR lt.artist_lower IS NOT kal_lower(a.name) "
    "OR lt.album_lower IS NOT kal_lower(la.title) "
    "OR lt.composer IS NOT json_extract(lt.tags, '$.composer') "
    "OR lt.composer_lower IS NOT kal_lower(json_extract(lt.tags, '$.composer')) "
    "OR lt.title_folded IS NOT kal_fold(lt.title) OR lt.artist_folded IS NOT kal_fold(a.name) "
    "OR lt.album_folded IS NOT kal_fold(la.title) "
    "OR lt.composer_folded IS NOT kal_fold(json_extract(lt.tags, '$.composer')) "
    "OR lt.credit_lower IS NOT (SELECT kal_lower(lc.artist) FROM library_cache lc WHERE lc.id = lt.cache_id) "
    "OR lt.credit_folded IS NOT (SELECT kal_fold(lc.artist) FROM library_cache lc WHERE lc.id = lt.cache_id) "
    "OR lt.file_path IS NOT (SELECT lf.path FROM library_files lf WHERE lf.id = lt.file_id) "
    "OR lt.cache_album_artist IS NOT (SELECT lc.album_artist FROM library_cache lc WHERE lc.id = "
    "lt.cache_id)";
// The search keys of albums, artists and cache entries that differ from
// what their title, name and credit give.
constexpr std::string_view stale_search_keys_sql =
    "SELECT (SELECT COUNT(*) FROM library_albums WHERE title_folded IS NOT kal_fold(title)) + "
    "(SELECT COUNT(*) FROM artists WHERE name_folded IS NOT kal_fold(name)) + "
    "(SELECT COUNT(*) FROM library_cache "
    "WHERE artist_lower IS NOT kal_lower(artist) OR artist_folded IS NOT kal_fold(artist))";

// The answer expected for one page: the track ids in list order, and the number of matching rows
// regardless of limit and offset.
struct Old {
  std::vector<std::string> ids;
  std::int64_t total = 0;
};

// Runs the joined statements and the repository on the same database. The old_ helpers give the
// expected answer, and stale() counts the rows whose kept keys disagree with their sources.
class TrackListKeysTest : public ::testing::Test {
 protected:
  // The updates pick rows by remainders that overlap, and the later one wins. Row 136 is a
  // multiple of 17 and first loses its artist, but 136 % 19 is 3, so it ends with 'x-plain'.
  // Reordering these lines changes the data under test.
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 900;
    spec.albums_per_library = 60;
    spec.artists = 30;
    // The list tests ask for the first library only; the rows of the second would show up if a
    // statement lost its library condition.
    spec.libraries = 2;
    spec.seed = 5;
    cat_ = kal::test::generate_catalogue(*pool_, spec);
    library_ = cat_.libraries[0].id;
    // NULL artists, albums and numbers; names that differ by letter case or
    // accents only; tied numbers; one composer tag in capitals.
    exec(*pool_,
         "INSERT INTO artists (id, name, name_normalized, sort_name, name_folded) VALUES "
         "('x-upper', 'NIGHT ÉCHO', 'x1', 'x1', 'night echo'), ('x-lower', 'night écho', 'x2', 'x2', 'night "
         "echo'), "
         "('x-plain', 'Night Echo', 'x3', 'x3', 'night echo')");
    exec(*pool_, "UPDATE library_tracks SET artist_id = NULL WHERE rowid % 17 = 0");
    exec(*pool_, "UPDATE library_tracks SET library_album_id = NULL WHERE rowid % 23 = 0");
    exec(*pool_, "UPDATE library_tracks SET track_number = NULL WHERE rowid % 11 = 0");
    exec(*pool_, "UPDATE library_tracks SET disc_number = NULL WHERE rowid % 29 = 0");
    // Comes after the two updates that clear numbers, so row 143 (11 * 13) ends with track 1 and
    // not NULL. The many equal numbers leave the order to path or row order.
    exec(*pool_, "UPDATE library_tracks SET track_number = 1, disc_number = 1 WHERE rowid % 13 = 0");
    // The three x- artists all fold to 'night echo' but are spelled differently, so a search must
    // find them together while the sort may still separate them.
    exec(*pool_, "UPDATE library_tracks SET artist_id = 'x-upper' WHERE rowid % 19 = 1");
    exec(*pool_, "UPDATE library_tracks SET artist_id = 'x-lower' WHERE rowid % 19 = 2");
    exec(*pool_, "UPDATE library_tracks SET artist_id = 'x-plain' WHERE rowid % 19 = 3");
    // The statement sets title and not title_normalized: search reads the accented prefix, while
    // the title sort and the letter index go by the other column.
    exec(*pool_, "UPDATE library_tracks SET title = 'ÉTÉ ' || title WHERE rowid % 31 = 0");
    exec(*pool_, "UPDATE library_tracks SET rating = NULL WHERE rowid % 3 = 0");
    // Without a rate of its own a track takes the cache entry's in the quality sort, so both
    // branches of that COALESCE are used.
    exec(*pool_, "UPDATE library_tracks SET sample_rate = NULL WHERE rowid % 7 = 0");
    exec(*pool_, "UPDATE library_cache SET bits_per_sample = 24, sample_rate = 96000 WHERE id % 5 = 0");
    // Tracks of a deleted entry have no joined row left: their credit and album artist read as
    // NULL and their bit depth counts as 0.
    exec(*pool_, "DELETE FROM library_cache WHERE id % 41 = 0");
    // Album artists missing or in other capitals; paths that no longer
    // follow the track numbers.
    exec(*pool_, "UPDATE library_cache SET album_artist = NULL WHERE id % 7 = 3");
    // Under NOCASE an ASCII name in capitals ties with its first spelling, which leaves the album
    // sort to decide by la.id.
    exec(*pool_, "UPDATE library_cache SET album_artist = upper(album_artist) WHERE id % 7 = 4");
    exec(*pool_, "UPDATE library_files SET path = path || '.moved' WHERE rowid % 3 = 1");
    exec(*pool_,
         "UPDATE library_tracks SET tags = json_set(tags, '$.composer', 'ÉMILIE CHOPIN') WHERE rowid % 37 = 0");
    // Must follow all the direct updates above, since it brings the keys in line with the final
    // values. A failure here ends SetUp, and gtest then does not run the test body.
    for (const auto& lib : cat_.libraries)
      ASSERT_TRUE(repo::LibraryTrackRepository::refresh_list_keys_of_library(*pool_, lib.id));
    // Starting from zero means that a later count above zero points to the save made just before
    // it.
    EXPECT_EQ(stale(), 0);
  }
  void TearDown() override { pool_->close(); }

  // Both statements compare with IS NOT, which treats NULL as a value: a NULL artist with a NULL
  // key agrees, while a key left behind for a NULL artist is counted. With <> that row would
  // compare as NULL and go unnoticed. A track counts once however many of its keys differ.
  std::int64_t stale() {
    return db::Query(stale_keys_sql).fetch_one<std::int64_t>(*pool_).value() +
           db::Query(stale_search_keys_sql).fetch_one<std::int64_t>(*pool_).value();
  }

  // Without a pattern there is no condition at all, and bind_search then binds nothing; the two
  // must be changed together.
  static std::string old_search_of(const repo::FilterClauses& c) {
    if (!c.pattern) return {};
    return std::string(old_search) + (c.lower_pattern ? std::string(old_search_lower) : std::string()) + ")";
  }
  // The marks are positional, so the three folded values go first and the three lower-case ones
  // after them, as old_search_of writes them.
  static void bind_search(db::Query& q, const repo::FilterClauses& c) {
    if (c.pattern) q.bind(*c.pattern).bind(*c.pattern).bind(*c.pattern);
    if (c.lower_pattern) q.bind(*c.lower_pattern).bind(*c.lower_pattern).bind(*c.lower_pattern);
  }

  // Builds one WHERE text for both the count and the page, so the two cannot disagree about which
  // rows match. Sorts and search are spelled out over the joined rows; the remaining parts come
  // from the repository's own helpers.
  Old old_page(std::int64_t offset, std::int64_t limit, const Opt& sort_by, const Opt& sort_dir,
               const repo::TrackFilters& f) {
    // The patterns and the clauses for cover, quality, genre and favorites are the repository's,
    // so what is written independently here is the search condition and the sort terms.
    const repo::FilterClauses c = repo::filter_clauses(f.search, f.missing_cover, f.quality, f.genre, f.favorites);
    repo::SortOrder order = repo::sort_order(sort_by);
    // Without a sort key the order goes artist, album, disc, track and then path; path settles
    // equal or missing numbers.
    if (!sort_by) {
      order.expression = old_default_order;
      order.within = "lf.path";
    }
    for (const OldOrder& o : old_order)
      if (sort_by == o.key) {
        order.expression = o.expression;
        order.groups = o.groups;
        order.within = o.within;
      }
    // Ties in row order; the title order's backwards for "desc".
    const std::string rowid_tail =
        order.expression == "lt.title_normalized" ? "lt.rowid " + std::string(repo::sort_direction(sort_dir)) : "lt.rowid";
    // Applies to orders that name no inner order, such as quality. Without it rows of equal value
    // could come in any order, and the exact comparison of ids would not be stable.
    if (order.within.empty()) order.within = rowid_tail;
    std::string where =
        std::string(old_from) + " WHERE lt.library_id = ?\n" + old_search_of(c) + "\n" + c.other_clauses;
    // Follows the order of the marks in the text: library, search patterns, then the genre inside
    // other_clauses. Both statements use it before adding anything of their own.
    auto bind = [&](db::Query& q) {
      q.bind(library_);
      bind_search(q, c);
      if (f.genre) q.bind(*f.genre);
    };
    db::Query count("SELECT COUNT(*) " + where);
    bind(count);
    db::Query ids("SELECT lt.id " + where + "\nORDER BY " + repo::order_terms(order, repo::sort_direction(sort_dir)) +
                  "\nLIMIT ? OFFSET ?");
    bind(ids);
    // ORDER BY stands after WHERE and before LIMIT, so a sort's own parameter is bound between the
    // genre and the limit.
    if (order.parameter) ids.bind(*order.parameter);
    // The text has LIMIT before OFFSET, the reverse of this method's parameters. In SQLite a limit
    // of -1 means no limit.
    ids.bind(limit).bind(offset);
    return {ids.fetch_all<std::string>(*pool_).value(), count.fetch_one<std::int64_t>(*pool_).value()};
  }

  // Counts the titles by first character in list order and adds the counts up, which gives the
  // position where each letter starts.
  std::vector<kal::mapper::library::LetterOffset> old_letters(const Opt& sort_dir, const repo::TrackFilters& f) {
    const repo::FilterClauses c = repo::filter_clauses(f.search, f.missing_cover, f.quality, f.genre, f.favorites);
    db::Query q("SELECT SUBSTR(lt.title_normalized, 1, 1) AS c, COUNT(*) AS n " + std::string(old_from) +
                " WHERE lt.library_id = ?\n" + old_search_of(c) + "\n" + c.other_clauses +
                "\nGROUP BY c ORDER BY c " + std::string(repo::sort_direction(sort_dir)));
    q.bind(library_);
    bind_search(q, c);
    if (f.genre) q.bind(*f.genre);
    std::vector<kal::mapper::library::LetterOffset> out;
    std::int64_t at = 0;
    auto r = q.for_each(*pool_, [&](const db::Row& row) -> db::DbResult<db::Step> {
      // A NULL title key is passed to index_letter as an empty string.
      const std::string letter = repo::index_letter(row.get<std::optional<std::string>>(0).value().value_or(""));
      bool seen = false;
      for (const auto& e : out) seen = seen || e.letter == letter;
      // Several first characters may share one index letter; the first keeps the entry. If '1' has
      // 2 rows and '2' has 3, both under one letter, that letter starts at 0 and the next at 5.
      if (!seen) out.push_back({letter, at});
      // Advances for a repeated letter too, otherwise every later offset would be too small.
      at += row.get<std::int64_t>(1).value();
      return db::Step::Next;
    });
    EXPECT_TRUE(r);
    return out;
  }

  // Declared before the pool and therefore destroyed after it; TearDown has closed the pool by
  // then.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  kal::test::Catalogue cat_;
  std::int64_t library_ = 0;
};

TEST_F(TrackListKeysTest, PagesCountsAndLettersAnswerAsTheJoinedStatements) {
  // The empty entry asks for the default order. 'Title' differs from 'title' by its capital only;
  // neither has an entry in old_order, so repo::sort_order decides about both.
  const Opt sorts[] = {Opt(),        Opt("artist"),          Opt("album"), Opt("quality"),
                       Opt("title"), Opt("rating"),          Opt("path"),  Opt("duration"),
                       Opt("date"),  Opt("tag:custom:MOOD"), Opt("Title")};
  // 'a_b%' holds the two LIKE wildcards, 'zzqx' is meant to match nothing, and the empty string is
  // a search that was given, unlike the empty optional.
  const Opt searches[] = {Opt(), Opt("night"), Opt("ÉCHO"), Opt("été"), Opt("a_b%"), Opt(""), Opt("zzqx")};
  struct Filter {
    const char* name;
    repo::TrackFilters f;
  };
  std::vector<Filter> filters;
  filters.push_back({"none", {}});
  for (const Opt& s : searches) {
    repo::TrackFilters f;
    f.search = s;
    // The absent search is skipped because the "none" filter already covers it.
    if (s) filters.push_back({"search", f});
  }
  {
    repo::TrackFilters f;
    f.search = "night";
    f.genre = "rock";
    f.missing_cover = true;
    filters.push_back({"search, genre, no cover", f});
    repo::TrackFilters g;
    g.quality = "hires";
    g.favorites = true;
    filters.push_back({"hires, favorites", g});
  }
  // Has to run before the comparisons, so that the favorites filter has liked paths to find.
  exec(*pool_, "INSERT INTO track_liked (profil_id, path) SELECT 1, path FROM library_files WHERE rowid % 5 = 0");
  int compared = 0;
  // Each combination is read twice: a page of 50 from the middle of the 900 tracks, and the whole
  // list.
  for (const Opt& sort : sorts)
    for (const Opt& dir : {Opt(), Opt("desc")})
      for (const Filter& filter : filters)
        for (const auto& [offset, limit] : {std::pair<std::int64_t, std::int64_t>{400, 50}, {0, -1}}) {
          SCOPED_TRACE(sort.value_or("default") + " " + dir.value_or("asc") + " " + filter.name + " " +
                       filter.f.search.value_or("-") + " @" + std::to_string(offset));
          const Old want = old_page(offset, limit, sort, dir, filter.f);
          auto got = repo::LibraryTrackRepository::find_tracks_paginated(*pool_, library_, offset, limit, sort, dir,
                                                                        filter.f);
          ASSERT_TRUE(got) << got.error().text();
          EXPECT_EQ(got->total, want.total);
          std::vector<std::string> ids;
          for (const auto& t : got->tracks) ids.push_back(t.id);
          // Compares the vectors in order, so two tied rows that change places fail the test.
          ASSERT_EQ(ids, want.ids);
          ++compared;
        }
  // Guards against loops that compare little or nothing: 11 sorts, 2 directions, 9 filters and 2
  // pages make 396.
  EXPECT_GT(compared, 200);
  for (const Opt& dir : {Opt(), Opt("desc")})
    for (const Filter& filter : filters) {
      SCOPED_TRACE(std::string("letters ") + dir.value_or("asc") + " " + filter.name);
      auto got = repo::LibraryTrackRepository::find_title_letter_offsets(*pool_, library_, dir, filter.f);
      ASSERT_TRUE(got);
      const auto want = old_letters(dir, filter.f);
      // The sizes are asserted first because the loop indexes both lists.
      ASSERT_EQ(got->size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*got)[i].letter, want[i].letter);
        EXPECT_EQ((*got)[i].offset, want[i].offset);
      }
    }
}

TEST_F(TrackListKeysTest, GlobalAndComposerSearchesAnswerAsTheJoinedStatements) {
  // The numbers given here must fit the marks around them: ?2 is the track search's limit, while
  // in the composer search it belongs to the library filter.
  const std::string libraries = repo::library_filter("lt.library_id", "?4", "?3");
  const std::string composer_libraries = repo::library_filter("lt.library_id", "?2", "?3");
  for (const char* text :
       {"night", "été", "ete", "émilie", "EMILIE", "chopin", "zzqx", "", "ÉCHO", "n_g%t"}) {
    SCOPED_TRACE(text);
    const repo::SearchPatterns pattern = repo::search_patterns(text);
    // The statements fix no order: the limited list is a part of the whole one.
    auto want =
        repo::search_results(*pool_,
                             std::string(old_track_search) +
                                 (pattern.lower ? std::string(old_track_search_lower) : std::string()) +
                                 ") AND " + libraries + " LIMIT ?2",
                             pattern, -1, std::nullopt, 1);
    ASSERT_TRUE(want);
    std::set<std::string> every;
    for (const auto& r : *want) every.insert(r.id);
    for (const std::int64_t limit : {std::int64_t{20}, std::int64_t{-1}}) {
      auto got = repo::LibraryTrackRepository::search(*pool_, pattern, limit, std::nullopt, 1);
      ASSERT_TRUE(got);
      std::set<std::string> ids;
      for (const auto& r : *got) ids.insert(r.id);
      // With limit 20, 7 matches must give 7 ids and 300 must give 20. Because ids is a set, a row
      // returned twice would leave it too small.
      EXPECT_EQ(ids.size(), limit < 0 ? every.size() : std::min<std::size_t>(every.size(), 20));
      // std::includes needs both ranges sorted, which std::set provides.
      EXPECT_TRUE(std::includes(every.begin(), every.end(), ids.begin(), ids.end()));
    }
    db::Query composer_query(std::string(old_composer_search) +
                             (pattern.lower ? std::string(old_composer_search_lower) : std::string()) +
                             ") AND " + composer_libraries);
    // Bound in the order ?1 to ?3, with ?4 added only when the text contains it. The 1 and the
    // empty value match the last two arguments of search_raw below.
    composer_query.bind(pattern.folded).bind(std::int64_t{1}).bind(std::optional<std::int64_t>());
    if (pattern.lower) composer_query.bind(*pattern.lower);
    auto want_composers = composer_query.fetch_all<repo::ComposerHit>(
        *pool_, [](const db::Row& row) -> db::DbResult<repo::ComposerHit> {
          return repo::ComposerHit{row.get<std::int64_t>(0).value(), row.get<std::string>(1).value()};
        });
    auto got = repo::ComposerRepository::search_raw(*pool_, pattern, 1, std::nullopt);
    ASSERT_TRUE(want_composers && got);
    // Compared as sets, since the joined statement fixes no order.
    EXPECT_EQ(std::set<repo::ComposerHit>(got->begin(), got->end()),
              std::set<repo::ComposerHit>(want_composers->begin(), want_composers->end()));
  }
  auto rows = repo::ComposerRepository::rows(*pool_, library_);
  auto old_rows = db::Query(
                      "SELECT lt.id FROM library_tracks lt WHERE lt.library_id = ? "
                      "AND TRIM(COALESCE(json_extract(lt.tags, '$.composer'), '')) <> ''")
                      .bind(library_)
                      .fetch_all<std::string>(*pool_);
  ASSERT_TRUE(rows && old_rows);
  ASSERT_EQ(rows->size(), old_rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ((*rows)[i].track_id, (*old_rows)[i]);
}

// Takes one new track through a chain of writes, each building on the state left by the one
// before. stale() reads the whole tables, so a write that upsets some other row is caught as well.
TEST_F(TrackListKeysTest, EverySaveKeepsTheKeys) {
  using repo::LibraryTrackRepository;
  const auto& lib = cat_.libraries[0];
  // A new track, then its artist changed, its tags rewritten, its album merged away.
  repo::LibraryTrackCreate c;
  c.library_id = lib.id;
  c.file_id = lib.tracks[0].file_id;
  // The new track reuses this track's file, so the old row is removed before the insert.
  exec(*pool_, "DELETE FROM library_tracks WHERE id = '" + lib.tracks[0].id + "'");
  c.artist_id = "x-upper";
  c.library_album_id = lib.albums[1].id;
  c.title = "Ça Ira";
  c.title_normalized = "ca ira";
  c.tags = R"({"title":"Ça Ira","composer":"Ÿves Ïrma"})";
  auto inserted = LibraryTrackRepository::insert_library_track(*pool_, c);
  ASSERT_TRUE(inserted) << inserted.error().text();
  EXPECT_EQ(stale(), 0);
  // 'NIGHT ÉCHO' becomes 'night écho': the folded key stays 'night echo', but sort_artist has to
  // take the new spelling.
  ASSERT_TRUE(LibraryTrackRepository::set_artist(*pool_, inserted->id, "x-lower"));
  EXPECT_EQ(stale(), 0);
  repo::LibraryTrackRefresh v;
  v.artist_id = "x-plain";
  v.library_album_id = lib.albums[2].id;
  v.title = "ÉTÉ Indien";
  v.title_normalized = "ete indien";
  v.tags = R"({"composer":"Ölaf"})";
  ASSERT_TRUE(repo::refresh_library_track(*pool_, inserted->id, v));
  EXPECT_EQ(stale(), 0);
  // SQLite's json_extract raises an error on text that is not JSON, so stale() cannot be used on
  // this row. The composer keys are read directly and must be NULL.
  v.tags = "not json";
  ASSERT_TRUE(repo::refresh_library_track(*pool_, inserted->id, v));
  EXPECT_EQ(db::Query("SELECT composer IS NULL AND composer_lower IS NULL FROM library_tracks WHERE id = ?")
                .bind(inserted->id)
                .fetch_one<std::int64_t>(*pool_)
                .value(),
            1);
  // Removes the unreadable tags before stale() runs again; with NULL tags the composer keys are
  // expected to be NULL.
  v.tags = std::nullopt;
  ASSERT_TRUE(repo::refresh_library_track(*pool_, inserted->id, v));
  ASSERT_TRUE(repo::LibraryAlbumRepository::move_tracks(*pool_, lib.albums[3].id, lib.albums[2].id));
  EXPECT_EQ(stale(), 0);
  // Another file or cache entry, a path or an album artist changed.
  exec(*pool_, "UPDATE library_tracks SET cache_id = (SELECT MAX(id) FROM library_cache) WHERE id = '" +
                   inserted->id + "'");
  // The writes from here to the deletes are plain SQL with no refresh call after them, so the
  // database itself has to carry the keys along.
  EXPECT_EQ(stale(), 0);
  exec(*pool_, "UPDATE library_files SET path = '/elsewhere/' || path WHERE rowid % 4 = 0");
  exec(*pool_, "UPDATE library_cache SET album_artist = 'Autre' WHERE id % 4 = 1");
  EXPECT_EQ(stale(), 0);
  // A deleted album or artist clears the keys through its foreign key.
  exec(*pool_, "DELETE FROM library_albums WHERE id = '" + lib.albums[3].id + "'");
  // The new track still has this artist from the last refresh, so its artist keys must become
  // NULL.
  exec(*pool_, "DELETE FROM artists WHERE id = 'x-plain'");
  EXPECT_EQ(stale(), 0);
  // An artist, an album and a cache entry written by their repositories; the
  // entry's new credit reaches the copies on its tracks; a deleted entry
  // clears them.
  auto artist = repo::ArtistRepository::insert_artist(*pool_, {"Ådne Økland", "adne okland", "Ådne Økland"});
  ASSERT_TRUE(artist) << artist.error().text();
  repo::LibraryAlbumCreate album;
  album.library_id = lib.id;
  album.artist_id = artist->id;
  album.title = "Søndag Straße";
  album.title_normalized = "sondag strasse";
  album.album_dir = "/music/sondag";
  ASSERT_TRUE(repo::LibraryAlbumRepository::insert_library_album(*pool_, album));
  // A subquery and not a fixed id: it is evaluated anew in each statement that contains it.
  const std::string cache_of_track =
      "(SELECT cache_id FROM library_tracks WHERE id = '" + inserted->id + "')";
  auto entry = repo::LibraryCacheRepository::find_by_path(
      *pool_, db::Query("SELECT path FROM library_cache WHERE id = " + cache_of_track)
                  .fetch_one<std::string>(*pool_)
                  .value());
  // The first test is for a query that worked, the second for an entry that was found.
  ASSERT_TRUE(entry && *entry);
  kal::entity::library::LibraryCacheCreate changed;
  // Keeping the path makes the refresh hit the entry the track already uses; the new path set
  // further down is for the upsert.
  changed.path = (*entry)->path;
  changed.artist = "Łukasz Kovač";
  ASSERT_TRUE(repo::LibraryCacheRepository::refresh_library_cache(*pool_, changed));
  changed.path = "/music/new-entry.flac";
  changed.artist = "Bjørn Æsir";
  ASSERT_TRUE(repo::LibraryCacheRepository::upsert_library_cache(*pool_, changed));
  EXPECT_EQ(stale(), 0);
  // stale() compares with kal_fold itself, so it cannot tell whether the folding is right. The
  // literal fixes the result: 'Łukasz Kovač' must give 'lukasz kovac'.
  EXPECT_EQ(db::Query("SELECT credit_folded FROM library_tracks WHERE id = ?")
                .bind(inserted->id)
                .fetch_one<std::string>(*pool_)
                .value(),
            "lukasz kovac");
  exec(*pool_, "DELETE FROM library_cache WHERE id = " + cache_of_track);
  EXPECT_EQ(stale(), 0);
}

}  // namespace

// The smart-playlist engine and the playlists' port over it, on the program's
// migrated schema with a small hand-made catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/smart_playlist/engine.hpp"
#include "core/smart_playlist/rules.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "service/playlist/smart_engine_port.hpp"
#include "service/playlist/smart_port.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace sp = kal::core::smart_playlist;
namespace db = kal::platform::db;
using kal::mapper::playlist::PlaylistTrackView;

// Libraries: 1 local (no server id), 2 of media server 7, 3 with server id 0.
// Named tracks: te (Été indien: cache, album, artist), tb (bare: no cache,
// album nor artist), tr (library 2), tz (library 3), tm (its file row is
// missing). Bulk: 5100 tracks of library 1, the first 300 with play_count 1.
constexpr std::int64_t bulk = 5100;
// The five named tracks less tm, whose file_id 'gone' matches no library_files row: 5100 + 4 =
// 5104. The figure has to stay above 5000, the number of rows evaluate returns without a positive
// count, or the cases below could not tell capped rows from the full total.
constexpr std::int64_t visible = bulk + 4;

// Builds the database under dir, which must outlive the pool. Foreign keys are off for the named
// rows because tm points at a file that does not exist, and back on before the bulk rows. The
// named tracks are inserted first so that they precede the bulk ones in row order, which a later
// test relies on. The title_lower update has to follow both track inserts, or some tracks would
// miss their key.
std::shared_ptr<db::Pool> seeded(const kal::test::TempDir& dir) {
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  kal::test::exec(
      *pool,
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (7, 1, 'S', 'http://s', 'u');"
      "INSERT INTO library (id, profil_id, name, server_id) VALUES (1, 1, 'Local', NULL), (2, 1, 'Remote', "
      "7),"
      " (3, 1, 'Zero', 0);"
      "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar1', 'Alpha', 'alpha', 'Alpha');"
      "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized)"
      " VALUES ('al1', 1, 'ar1', 'Album One', 'album one');"
      "INSERT INTO library_cache (id, path, duration, thumbnail_path) VALUES (1, '/m/e.flac', 200.5, "
      "'/t/e.jpg');"
      "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES"
      " ('fe', 1, '/m/e.flac', 'e.flac', 'flac'), ('fb', 1, '/m/b.flac', 'b.flac', 'flac'),"
      " ('fr', 2, 'remote://7/r', 'r', 'flac'), ('fz', 3, '/z/z.flac', 'z.flac', 'flac');"
      "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title,"
      " title_normalized, track_number, disc_number, duration, play_count) VALUES"
      " ('te', 1, 'fe', 1, 'ar1', 'al1', 'Été indien', 'ete indien', 3, 1, NULL, 5),"
      " ('tb', 1, 'fb', NULL, NULL, NULL, 'Bare', 'bare', NULL, NULL, 99.0, 2),"
      " ('tr', 2, 'fr', NULL, NULL, NULL, 'Remote song', 'remote song', NULL, 1, NULL, 2),"
      " ('tz', 3, 'fz', NULL, NULL, NULL, 'Zero song', 'zero song', NULL, 1, NULL, 2),"
      " ('tm', 1, 'gone', NULL, NULL, NULL, 'Missing file', 'missing file', NULL, 1, NULL, 2);"
      "PRAGMA foreign_keys = ON;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5100)"
      " INSERT INTO library_files (id, library_id, path, filename, extension)"
      " SELECT printf('bf%04d', i), 1, printf('/bulk/%04d.flac', i), printf('%04d.flac', i), 'flac' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5100)"
      " INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized, play_count)"
      " SELECT printf('b%04d', i), 1, printf('bf%04d', i), printf('Bulk %04d', i), printf('bulk %04d', i),"
      " CASE WHEN i <= 300 THEN 1 ELSE 0 END FROM n;"
      // The title's list key, as every save of a title writes it.
      "UPDATE library_tracks SET title_lower = kal_lower(title);");
  return pool;
}

// Parses rules that a test expects to be valid. A function that returns a value cannot use ASSERT,
// so a parse error is recorded as a non-fatal failure and the caller goes on with default rules.
sp::SmartRules read(const std::string& text) {
  auto rules = sp::smart_rules::from_json(text);
  if (!rules) ADD_FAILURE() << text << " → " << rules.error();
  return rules ? *rules : sp::SmartRules{};
}

// Sorted ids, space-separated.
std::string ids_of(const std::vector<PlaylistTrackView>& rows) {
  // Sorting makes the text independent of the order of the rows. Duplicates are kept, so a track
  // returned twice shows up twice and fails the comparison.
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.library_track_id);
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : " ") + id;
  return out;
}

// Matches te with 5 plays and tb, tr and tz with 2. tm also has 2 plays but is left out for want
// of a file row, and bulk tracks stop at 1.
const std::string played_twice = R"({"match":"all","rules":[{"field":"play_count","op":"gte","value":2}]})";
// Matches b0001 to b0300, since no named track has exactly one play.
const std::string played_once = R"({"match":"all","rules":[{"field":"play_count","op":"eq","value":1}]})";

// The limit is spliced in as raw JSON, so callers pass a complete object. The empty rule list
// matches every visible track, which leaves the limit as the one thing under test.
std::string with_limit(const std::string& limit) {
  return R"({"match":"all","rules":[],"limit":)" + limit + "}";
}

TEST(SmartEngine, SelectsAndCounts) {
  kal::test::TempDir dir;
  auto pool = seeded(dir);
  struct Case {
    std::string rules;
    // No value means all libraries and 0 means this computer, which covers both a NULL server_id
    // and a server_id of 0. Another number selects that media server's libraries.
    std::optional<std::int64_t> source;
    std::optional<std::string> ids;  // checked when given
    // Rows after the cap, whereas count below is the number of matches before it: a limit of 25
    // gives 25 rows and a count of 5104.
    std::size_t rows;
    std::int64_t count;
  };
  // Server 8 does not exist and yields nothing rather than an error. A count of 10000 lifts the
  // usual cap of 5000, so all 5104 rows come back, while 0, -3 or a sort without a count leave the
  // cap in place. The title sort on source 0 picks Bare, Bulk 0001 and Bulk 0002 out of 5100 + 3
  // local tracks; the expected ids are listed sorted, so that case checks which rows are chosen
  // and not their order.
  const Case cases[] = {
      {played_twice, std::nullopt, "tb te tr tz", 4, 4},
      {played_twice, 0, "tb te tz", 3, 3},
      {played_twice, 7, "tr", 1, 1},
      {played_twice, 8, "", 0, 0},
      {R"({"match":"all","rules":[{"field":"title","op":"starts_with","value":"ÉTÉ"}]})", std::nullopt, "te",
       1, 1},
      {R"({"match":"all","rules":[{"field":"title","op":"is","value":"Missing file"}]})", std::nullopt, "", 0,
       0},
      {R"({"match":"all","rules":[]})", std::nullopt, std::nullopt, 5000, visible},
      {R"({"match":"all","rules":[]})", 7, "tr", 1, 1},
      {with_limit(R"({"count":25})"), std::nullopt, std::nullopt, 25, visible},
      {with_limit(R"({"count":10000})"), std::nullopt, std::nullopt, visible, visible},
      {with_limit(R"({"count":0})"), std::nullopt, std::nullopt, 5000, visible},
      {with_limit(R"({"count":-3})"), std::nullopt, std::nullopt, 5000, visible},
      {with_limit(R"({"sort":"random"})"), std::nullopt, std::nullopt, 5000, visible},
      {with_limit(R"({"count":3,"sort":"title","desc":false})"), 0, "b0001 b0002 tb", 3, bulk + 3},
      {played_once, std::nullopt, std::nullopt, 300, 300},
      {R"({"match":"all","rules":[{"field":"play_count","op":"eq","value":1}],"limit":{"count":25}})",
       std::nullopt, std::nullopt, 25, 300},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const sp::SmartRules rules = read(c.rules);
    auto rows = sp::engine::evaluate(*pool, rules, 42, c.source);
    ASSERT_TRUE(rows.has_value()) << "case " << i << ": " << rows.error();
    EXPECT_EQ(rows->size(), c.rows) << "case " << i;
    if (c.ids) {
      EXPECT_EQ(ids_of(*rows), *c.ids) << "case " << i;
    }
    // These rows are computed and not stored playlist entries, so the item id and position stay 0
    // while the playlist id is the 42 passed to evaluate.
    for (const auto& row : *rows) {
      EXPECT_EQ(row.playlist_item_id, 0) << "case " << i;
      EXPECT_EQ(row.sort_index, 0) << "case " << i;
      EXPECT_EQ(row.playlist_id, 42) << "case " << i;
    }
    // The count gets the same rules and source but ignores the limit, so it can exceed the number
    // of rows above.
    auto total = sp::engine::count(*pool, rules, c.source);
    ASSERT_TRUE(total.has_value()) << "case " << i << ": " << total.error();
    EXPECT_EQ(*total, c.count) << "case " << i;
  }
  pool->close();
}

// Without a sort the capped rows are the first tracks in the order they were
// added, whether the condition is read from the narrow index or not.
TEST(SmartEngine, WithoutASortTheFirstTracksInRowOrder) {
  kal::test::TempDir dir;
  auto pool = seeded(dir);
  // Keeps the ids as the engine returned them, unlike ids_of, because the order is what this test
  // checks.
  auto in_order = [](const std::vector<PlaylistTrackView>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.library_track_id);
    return ids;
  };
  // Both ends are included, so bulk_ids(5000, 5099) gives 100 ids.
  auto bulk_ids = [](int first, int last) {
    std::vector<std::string> ids;
    for (int i = first; i <= last; ++i) {
      // Room for 'b', four digits and the terminating zero, with two bytes to spare; the largest
      // id used is b5100.
      char id[8];
      std::snprintf(id, sizeof id, "b%04d", i);
      ids.emplace_back(id);
    }
    return ids;
  };
  // Four visible named tracks plus 4996 bulk ones make exactly the 5000 rows of the cap, so b4997
  // to b5100 are cut off. tm is skipped although its row lies between tz and b0001.
  std::vector<std::string> everything = {"te", "tb", "tr", "tz"};
  for (auto& id : bulk_ids(1, 4996)) everything.push_back(id);
  // The title prefix 'bulk 51' fits Bulk 5100 alone, as the numbers end there, and the path prefix
  // '/bulk/50' fits 5000 to 5099. Zero padding keeps smaller numbers such as 0050 from matching.
  const struct {
    std::string rules;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"match":"all","rules":[]})", everything},
      {R"({"match":"all","rules":[{"field":"play_count","op":"eq","value":1}],"limit":{"count":25}})",
       bulk_ids(1, 25)},
      {R"({"match":"all","rules":[{"field":"title","op":"starts_with","value":"bulk 51"}]})", bulk_ids(5100, 5100)},
      {R"({"match":"all","rules":[{"field":"path","op":"starts_with","value":"/bulk/50"}]})",
       bulk_ids(5000, 5099)},
  };
  for (const auto& c : cases) {
    auto rows = sp::engine::evaluate(*pool, read(c.rules), 0, std::nullopt);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(in_order(*rows), c.ids) << c.rules;
  }
}

TEST(SmartEngine, RowsCarryTheirColumnsAndErrorsPassThrough) {
  kal::test::TempDir dir;
  auto pool = seeded(dir);
  auto rows = sp::engine::evaluate(*pool, read(played_twice), 0, 0);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // The rules have no sort, so the rows are put in id order to give each a known index: tb, te,
  // tz.
  std::sort(rows->begin(), rows->end(),
            [](const auto& a, const auto& b) { return a.library_track_id < b.library_track_id; });
  // Fatal on a mismatch, because the two references below index into this list.
  ASSERT_EQ(ids_of(*rows), "tb te tz");
  const PlaylistTrackView& bare = (*rows)[0];
  const PlaylistTrackView& full = (*rows)[1];
  EXPECT_EQ(full.playlist_id, 0);
  EXPECT_EQ(full.title, "Été indien");
  EXPECT_EQ(full.duration, 200.5);  // from the cache row
  EXPECT_EQ(full.play_count, 5);
  EXPECT_EQ(full.track_number, 3);
  EXPECT_EQ(full.disc_number, 1);
  EXPECT_EQ(full.album_id, "al1");
  EXPECT_EQ(full.album_title, "Album One");
  EXPECT_EQ(full.artist_id, "ar1");
  EXPECT_EQ(full.artist_name, "Alpha");
  EXPECT_EQ(full.path, "/m/e.flac");
  EXPECT_EQ(full.thumbnail_path, "/t/e.jpg");
  EXPECT_EQ(bare.title, "Bare");
  // tb has no cache row, so this is the track's own duration. te is the opposite case, with a NULL
  // duration on the track and 200.5 in the cache.
  EXPECT_EQ(bare.duration, 99.0);
  // A NULL column must arrive as an absent value and not as 0 or an empty text.
  EXPECT_EQ(bare.track_number, std::nullopt);
  EXPECT_EQ(bare.disc_number, std::nullopt);
  EXPECT_EQ(bare.album_id, std::nullopt);
  EXPECT_EQ(bare.album_title, std::nullopt);
  EXPECT_EQ(bare.artist_id, std::nullopt);
  EXPECT_EQ(bare.artist_name, std::nullopt);
  EXPECT_EQ(bare.path, "/m/b.flac");
  EXPECT_EQ(bare.thumbnail_path, std::nullopt);

  // The answer's text is the compact dump of the records, byte for byte:
  // nulls, a duration that is not finite, text to escape; a text that is not
  // UTF-8 fails with the dump's message.
  std::vector<PlaylistTrackView> written = *rows;
  PlaylistTrackView odd = full;
  odd.duration = std::numeric_limits<double>::infinity();
  // Covers a quote, a backslash, a newline, a control byte and a two-byte UTF-8 letter. The space
  // after \x01 also ends that hexadecimal escape.
  odd.title = "say \"hi\"\\\n\x01 \xc3\xa9";
  odd.track_number = -7;
  written.push_back(odd);
  EXPECT_EQ(kal::mapper::playlist::playlist_tracks_json(written).value(), kal::platform::json::Json(written).dump());
  EXPECT_EQ(kal::mapper::playlist::playlist_tracks_json({}).value(), "[]");
  // The byte 0xFF cannot occur in valid UTF-8, so the whole list must fail because of this one
  // field.
  odd.artist_name = "bad \xff";
  const auto bad = kal::mapper::playlist::playlist_tracks_json(std::vector<PlaylistTrackView>{odd});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), kal::platform::json::dump(kal::platform::json::Json(std::vector<PlaylistTrackView>{odd})).error());

  // Compile errors come back without a prefix.
  const sp::SmartRules unknown_field =
      read(R"({"match":"all","rules":[{"field":"nope","op":"is","value":"a"}]})");
  // The expected text is taken from the rule compiler itself, so the test pins that the engine
  // passes it on unchanged and not its wording.
  const std::string where_error = sp::rules::build_where(unknown_field).error();
  EXPECT_EQ(sp::engine::evaluate(*pool, unknown_field, 0, std::nullopt).error(), where_error);
  EXPECT_EQ(sp::engine::count(*pool, unknown_field, std::nullopt).error(), where_error);
  const sp::SmartRules unknown_sort = read(with_limit(R"({"sort":"nope"})"));
  EXPECT_EQ(sp::engine::evaluate(*pool, unknown_sort, 0, std::nullopt).error(),
            sp::rules::build_order(unknown_sort).error());
  EXPECT_TRUE(sp::engine::count(*pool, unknown_sort, std::nullopt).has_value());  // the tail is not used

  // Database failures carry their prefixes.
  pool->close();
  const auto evaluated = sp::engine::evaluate(*pool, read(played_twice), 0, std::nullopt);
  ASSERT_FALSE(evaluated.has_value());
  // rfind with position 0 can match at the very start alone, so this tests for a prefix. The rest
  // of the message is left open.
  EXPECT_EQ(evaluated.error().rfind("Évaluation des règles : ", 0), 0u) << evaluated.error();
  const auto counted = sp::engine::count(*pool, read(played_twice), std::nullopt);
  ASSERT_FALSE(counted.has_value());
  EXPECT_EQ(counted.error().rfind("Comptage : ", 0), 0u) << counted.error();
}

TEST(SmartEnginePort, ChecksLimitsEvaluatesAndCounts) {
  namespace ps = kal::service::playlist;
  // The port takes rules as JSON text where the engine takes parsed rules, so parse errors can
  // come out of its calls too.
  const ps::SmartPort port = ps::engine_smart_port();

  // check: the reader's own message.
  struct CheckCase {
    std::string rules;
    std::optional<std::string> error;
  };
  // An absent error means the text must be accepted. The message for text that is not JSON is
  // asked of the reader, so it need not be spelled out here.
  const CheckCase checks[] = {
      {played_twice, std::nullopt},
      {R"({"rules":[]})", "missing field `match`"},
      {R"({"match":"all","rules":[],"match":"any"})", "duplicate field `match`"},
      {"not json", sp::smart_rules::from_json("not json").error()},
  };
  for (const CheckCase& c : checks) {
    const auto checked = port.check(c.rules);
    if (!c.error) {
      EXPECT_TRUE(checked.has_value()) << c.rules << " → " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.rules;
      EXPECT_EQ(checked.error(), *c.error) << c.rules;
    }
  }

  const auto limit = port.limit(with_limit(R"({"count":3,"sort":"title","desc":true})"));
  ASSERT_TRUE(limit.has_value());
  EXPECT_EQ(limit->count, 3);
  EXPECT_EQ(limit->sort, "title");
  EXPECT_TRUE(limit->desc);
  // Valid rules without a limit and rules that do not parse both give no value, so a caller cannot
  // tell the two apart through limit.
  EXPECT_FALSE(port.limit(played_twice).has_value());
  EXPECT_FALSE(port.limit(R"({"rules":[]})").has_value());

  kal::test::TempDir dir;
  auto pool = seeded(dir);
  // Here count is an input, the row limit handed to the port, and total is the expected number of
  // matches.
  struct EvalCase {
    std::string rules;
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> source;
    std::size_t rows;
    std::int64_t total;
  };
  // A given count wins over the one in the rules: 4 against a stored 2 returns 4 rows. Without it
  // the stored 2 applies. The total is untouched by either, as with 7 rows out of 300.
  const EvalCase evals[] = {
      {with_limit(R"({"count":2})"), std::nullopt, std::nullopt, 2, visible},
      {with_limit(R"({"count":2})"), 4, std::nullopt, 4, visible},
      {played_once, 7, std::nullopt, 7, 300},
      {played_twice, 2, 0, 2, 3},
      {played_twice, std::nullopt, 7, 1, 1},
  };
  for (std::size_t i = 0; i < std::size(evals); ++i) {
    const EvalCase& c = evals[i];
    auto rows = port.evaluate(*pool, c.rules, c.count, 9, c.source);
    ASSERT_TRUE(rows.has_value()) << "case " << i << ": " << rows.error();
    EXPECT_EQ(rows->size(), c.rows) << "case " << i;
    for (const auto& row : *rows) {
      EXPECT_EQ(row.playlist_id, 9) << "case " << i;
      EXPECT_EQ(row.playlist_item_id, 0) << "case " << i;
      EXPECT_EQ(row.sort_index, 0) << "case " << i;
    }
    auto total = port.count(*pool, c.rules, c.source);
    ASSERT_TRUE(total.has_value()) << "case " << i << ": " << total.error();
    EXPECT_EQ(*total, c.total) << "case " << i;
  }
  // The reader's message comes back without the prefix that database failures carry.
  EXPECT_EQ(port.evaluate(*pool, R"({"rules":[]})", std::nullopt, 9, std::nullopt).error(),
            "missing field `match`");
  EXPECT_EQ(port.count(*pool, R"({"rules":[]})", std::nullopt).error(), "missing field `match`");

  // Installed, the playlists reach the engine.
  ps::install_smart_port(ps::engine_smart_port());
  const auto installed = ps::smart_port()->count(*pool, played_twice, std::nullopt);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, 4);
  ps::install_smart_port(ps::inert_smart_port());
  pool->close();
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The page's three list reads against the plain grouped, windowed and
// joined forms they replace, on generated stores: ties of date and title,
// undated episodes, hidden shows, played, under-way and new mixes, several
// profiles. Same columns, same values of the same types, same order.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "repository/podcast/podcast_list_sql.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace db = platform::db;
namespace list_sql = repository::podcast::list_sql;

// The LEFT JOIN keeps a show without episodes: COUNT(e.id) skips its NULL id and gives 0, COALESCE
// turns the empty sums into 0, and latest_at stays NULL. SQLite sorts NULL lowest, so such a show
// comes last under DESC. NOCASE folds ASCII letters alone: Alpha and ALPHA tie, Éclair and éclair
// do not.
constexpr std::string_view grouped_find_by_profile =
    "SELECT p.id, p.feed_url, p.title, p.author, p.description, p.image_url, p.cover_path, p.link,"
    " p.checked_at, p.auto_download, p.pinned, COUNT(e.id) AS episode_count,"
    " COALESCE(SUM(e.played = 0), 0) AS unplayed_count,"
    " COALESCE(SUM(e.is_new = 1 AND e.played = 0), 0) AS new_count, MAX(e.published_at) AS latest_at,"
    " p.created_at FROM podcasts p LEFT JOIN podcast_episodes e ON e.podcast_id = p.id\n"
    "WHERE p.profil_id = ? GROUP BY p.id ORDER BY latest_at DESC, p.title COLLATE NOCASE";

// The inner WHERE runs before the window functions, so new_count adds up just the unplayed
// episodes that pass the hiding test. Row 1 of a show is its latest episode under way, or its
// latest one if none is, the higher id settling equal dates. In a hidden show an undated episode,
// or one dated exactly at listen_hidden_at, fails the comparison; a listen_hidden_at that
// datetime() cannot read gives NULL and drops the whole show.
constexpr std::string_view windowed_latest =
    "SELECT * FROM (\n"
    "SELECT e.id, e.podcast_id, e.title, e.summary, NULL AS description, e.published_at, e.duration,"
    " e.audio_url,\n"
    "e.audio_type, e.audio_size, e.image_url, e.season, e.episode, e.file_path, e.position, e.played,"
    " e.is_new,\n"
    "COALESCE(e.local_path, '') AS path, p.title AS podcast_title, p.cover_path,\n"
    "SUM(e.is_new) OVER (PARTITION BY e.podcast_id) AS new_count,\n"
    "ROW_NUMBER() OVER (\n"
    "PARTITION BY e.podcast_id\n"
    "ORDER BY e.position > 0 DESC, e.published_at DESC, e.id DESC\n"
    ") AS row_num\n"
    "FROM podcast_episodes e JOIN podcasts p ON p.id = e.podcast_id\n"
    "WHERE p.profil_id = ? AND e.played = 0\n"
    "AND (p.listen_hidden_at IS NULL OR datetime(e.published_at) > datetime(p.listen_hidden_at))\n"
    ")\n"
    "WHERE row_num = 1\n"
    "ORDER BY position > 0 DESC, published_at DESC, id DESC\n"
    "LIMIT ?";

// ?2 is numbered because it is used twice but bound once; NULL there lets every show of the
// profile through. Undated files sort last, and the id makes the order total, so rows can be
// compared place by place.
constexpr std::string_view joined_downloads =
    "SELECT e.id, e.podcast_id, p.title AS podcast_title, p.cover_path, e.title, e.published_at, e.duration,\n"
    "e.file_path, e.position, e.played\n"
    "FROM podcast_episodes e JOIN podcasts p ON p.id = e.podcast_id\n"
    "WHERE p.profil_id = ?1 AND e.file_path IS NOT NULL AND (?2 IS NULL OR e.podcast_id = ?2)\n"
    "ORDER BY e.published_at DESC, e.id DESC";

// Every row as its column names with each value's storage type and bytes;
// the column `skip` left out.
std::vector<std::string> rows_of(db::Executor ex, std::string_view sql,
                                 const std::vector<std::optional<std::int64_t>>& args,
                                 std::string_view skip = {}) {
  db::Query query(sql);
  for (const auto& a : args) query.bind(a);
  std::vector<std::string> rows;
  auto r = query.for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    sqlite3_stmt* st = row.statement();
    std::string out;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const std::string_view name = sqlite3_column_name(st, i);
      // SELECT * in the windowed form also returns its helper column row_num, which the caller
      // keeps out of the comparison.
      if (name == skip) continue;
      out += fmt::format("{}=", name);
      // The type tag separates values that would print alike: the integer 1 and the real 1.0 give
      // different strings. The hexadecimal format shows a double without rounding, so a difference
      // in the last bit is seen too.
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: out += "null"; break;
        case SQLITE_INTEGER: out += fmt::format("int:{}", sqlite3_column_int64(st, i)); break;
        case SQLITE_FLOAT: out += fmt::format("real:{:a}", sqlite3_column_double(st, i)); break;
        default: {
          // SQLite returns a null pointer for a zero-length blob, hence the empty string in its
          // place. The length comes from sqlite3_column_bytes, so a zero byte inside a value does
          // not cut it short.
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, i));
          out += fmt::format("text:{}", std::string_view(bytes ? bytes : "", sqlite3_column_bytes(st, i)));
        }
      }
      out += " | ";
    }
    rows.push_back(std::move(out));
    return db::Step::Next;
  });
  // Thrown, not returned as an empty list: two statements that both fail would otherwise compare
  // equal.
  if (!r) throw std::runtime_error(r.error().text() + " in: " + std::string(sql));
  return rows;
}

// EXPLAIN QUERY PLAN describes how SQLite would run the statement without running it. params must
// match the number of values the statement takes.
std::string plan_of(db::Executor ex, std::string_view sql, int params) {
  const std::string explain = "EXPLAIN QUERY PLAN " + std::string(sql);
  db::Query query(explain);
  for (int i = 0; i < params; ++i) query.bind(std::int64_t{2});
  std::string plan;
  auto r = query.for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    plan += row.get<std::string>("detail").value_or("") + "\n";
    return db::Step::Next;
  });
  if (!r) throw std::runtime_error(r.error().text());
  return plan;
}

class PodcastListReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    // generate() gives no show to profile 7, so both forms must return nothing for it.
    exec(*pool_, "INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user'), (3, 'P3', 'user'),"
                 " (5, 'P5', 'user'), (7, 'P7', 'user');");
  }
  void TearDown() override { pool_->close(); }

  // A store of `shows` shows drawn from small pools of titles, dates and
  // states so that ties and NULLs are common.
  void generate(unsigned seed, int shows) {
    // Seeded by the caller, so a failing seed gives the same store again in the same build.
    std::mt19937 rng(seed);
    // Repeats in a pool are weights: profile 2 stands twice among four entries and gets about half
    // the shows.
    auto pick = [&](const auto& pool) { return pool[rng() % std::size(pool)]; };
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    const char* titles[] = {"Alpha", "alpha", "ALPHA", "Beta", "beta", "Gamma", "Zeta", "Éclair", "éclair"};
    // The two spellings of January 10 are one instant to datetime(), and the unreadable text
    // covers the case where it returns NULL.
    const char* hidden[] = {"NULL", "NULL", "NULL", "NULL", "'2026-01-10 00:00:00'", "'2026-01-10T00:00:00'",
                            "'2026-01-20 00:00:00'", "'not a date'"};
    const char* dates[] = {"NULL", "NULL", "'2026-01-05 00:00:00'", "'2026-01-10 00:00:00'",
                           "'2026-01-20 00:00:00'", "'2026-01-20 00:00:00'", "'2025-12-31 23:59:59'",
                           "'2026-01-15'", "'2026-02-01 08:00:00'"};
    // -2 is not above 0, so it ranks with the episodes not yet begun.
    const char* positions[] = {"0", "0", "0", "0.0", "12.5", "30", "-2"};
    const int sizes[] = {0, 0, 1, 2, 3, 6, 12, 30};
    const std::int64_t profiles[] = {2, 2, 3, 5};
    // Each call replaces the previous store. Episodes go first because they refer to the shows.
    std::string script = "DELETE FROM podcast_episodes; DELETE FROM podcasts;";
    std::vector<std::string> episodes;
    for (int show = 1; show <= shows; ++show) {
      script += fmt::format(
          "INSERT INTO podcasts (id, profil_id, feed_url, title, cover_path, listen_hidden_at, created_at)"
          " VALUES ({0}, {1}, 'http://h/{0}', '{2}', {3}, {4}, '2026-01-01 00:00:00');",
          show, pick(profiles), pick(titles), chance(50) ? fmt::format("'/c/{}.jpg'", show) : "NULL",
          pick(hidden));
      // Shows 9, 18, 27 and 36 of 40 have no unplayed episode, so they must be absent from the
      // latest list.
      const bool all_played = show % 9 == 0;
      // Each entry holds the column values without the id, which is put in front below.
      // episodes.size() is read before the append, so the number in guid and title starts at 0 and
      // is unique in the store.
      for (int n = pick(sizes); n > 0; --n)
        episodes.push_back(fmt::format(
            "{0}, '{1}', 'E{1}', {2}, {3}, {4}, 'http://h/{1}.mp3', {5}, {6}, {7}, {8}, {9}", show,
            episodes.size(), chance(50) ? "'S'" : "NULL", pick(dates), chance(50) ? "1800" : "NULL",
            pick(positions), all_played || chance(35) ? 1 : 0, chance(40) ? 1 : 0,
            chance(35) ? fmt::format("'/f/{}.mp3'", episodes.size()) : "NULL",
            chance(70) ? fmt::format("'/p/{}.mp3'", episodes.size()) : "NULL"));
    }
    // Ids in a shuffled order, so that id and date ties do not follow each other.
    std::vector<int> ids(episodes.size());
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (std::size_t i = 0; i < episodes.size(); ++i)
      script += fmt::format(
          "INSERT INTO podcast_episodes (id, podcast_id, guid, title, summary, published_at, duration, audio_url,"
          " position, played, is_new, file_path, local_path) VALUES ({}, {});",
          ids[i], episodes[i]);
    exec(*pool_, script);
  }

  // Declared before pool_ and so destroyed after it: the directory outlasts the database opened in
  // it.
  TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(PodcastListReadsTest, SameRowsAsThePlainForms) {
  const std::int64_t profiles[] = {2, 3, 5, 7};
  int compared = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    // The first store is small; with 3 shows, the limits 3 and 20 do not cut the list.
    const int shows = seed == 1 ? 3 : 40;
    generate(seed, shows);
    for (std::int64_t profile : profiles) {
      SCOPED_TRACE(fmt::format("profile {}", profile));
      EXPECT_EQ(rows_of(*pool_, list_sql::find_by_profile, {profile}),
                rows_of(*pool_, grouped_find_by_profile, {profile}));
      // In SQLite a limit of 0 gives no rows and a negative one gives them all.
      for (std::int64_t limit : {0, 1, 3, 20, -1}) {
        SCOPED_TRACE(fmt::format("limit {}", limit));
        const auto plain = rows_of(*pool_, windowed_latest, {profile, limit}, "row_num");
        EXPECT_EQ(rows_of(*pool_, list_sql::latest, {profile, limit}), plain);
        compared += static_cast<int>(plain.size());
      }
      // No show id asks for all downloads, and 999 is a show that does not exist. The loop below
      // adds the shows of other profiles too, whose files must not appear.
      std::vector<std::optional<std::int64_t>> show_args = {std::nullopt, 999};
      for (int show = 1; show <= shows; ++show) show_args.push_back(show);
      for (const auto& show : show_args) {
        const auto plain = rows_of(*pool_, joined_downloads, {profile, show});
        EXPECT_EQ(rows_of(*pool_, list_sql::downloads, {profile, show}), plain);
        compared += static_cast<int>(plain.size());
      }
    }
  }
  // The stores are not empty of what is compared.
  EXPECT_GT(compared, 1000);
}

TEST_F(PodcastListReadsTest, ReadThroughTheirIndexes) {
  // The plans are taken on a database without shows or episodes. The checks match SQLite's own
  // wording, SEARCH for an index lookup and SCAN for a full pass.
  const std::string shows = plan_of(*pool_, list_sql::find_by_profile, 1);
  EXPECT_EQ(shows.find("SCAN"), std::string::npos) << shows;
  EXPECT_NE(shows.find("COVERING INDEX idx_podcast_episodes_listen"), std::string::npos) << shows;

  // Each show's pick and the kept shows' new counts: index searches.
  const std::string latest = plan_of(*pool_, list_sql::latest, 2);
  EXPECT_NE(latest.find("SEARCH c USING COVERING INDEX idx_podcast_episodes_listen"), std::string::npos) << latest;
  // Just the scans of p and e are refused; a pass over an intermediate result would not fail here.
  EXPECT_EQ(latest.find("SCAN p"), std::string::npos) << latest;
  EXPECT_EQ(latest.find("SCAN e"), std::string::npos) << latest;

  const std::string downloads = plan_of(*pool_, list_sql::downloads, 2);
  // A scan is wanted here: walking this index yields the rows already in the requested order, so
  // no temporary B-tree is needed to sort them.
  EXPECT_NE(downloads.find("SCAN e USING COVERING INDEX idx_podcast_episodes_downloaded"), std::string::npos)
      << downloads;
  EXPECT_EQ(downloads.find("TEMP B-TREE"), std::string::npos) << downloads;
}

}  // namespace
}  // namespace kal::test

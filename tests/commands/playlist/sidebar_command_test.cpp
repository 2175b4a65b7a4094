// The sidebar's cover choice, its record, and the command on a migrated
// database.
#include "commands/playlist/sidebar_command.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/playlist/playlist_fixture.hpp"
#include "platform/json/json.hpp"
#include "support/log_lines.hpp"

namespace {

using kal::commands::playlist::CollectionCovers;
using kal::commands::playlist::distinct;
using V = std::vector<std::string>;

// The comparison is exact and stops at the fourth different cover. In the first row a, b, c and d
// are kept where they first appear, the repeats are skipped, and e is dropped as a fifth.
TEST(SidebarCovers, DistinctKeepsTheFirstFourDifferentCoversInOrder) {
  const struct {
    V input, expected;
  } cases[] = {
      {{"a", "a", "b", "a", "c", "d", "e"}, {"a", "b", "c", "d"}},
      {{"a", "b"}, {"a", "b"}},
      {{}, {}},
      {{"a", "A"}, {"a", "A"}},  // exact comparison
      {V(10, "/covers/x.jpg"), {"/covers/x.jpg"}},
      {{"", "a", "", "b"}, {"", "a", "b"}},      // the empty text is one cover like any other
      {{"a ", "a", " a"}, {"a ", "a", " a"}},    // no trimming
      {{"é", "e\xcc\x81"}, {"é", "e\xcc\x81"}},  // bytes, not canonical equivalence
      {{"1", "2", "3", "4", "5", "1"}, {"1", "2", "3", "4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(distinct(c.input), c.expected);
}

// The dumped text is compared, not a parsed value, so the order of the keys counts: alphabetical
// order would put covers before key and fail. An entry with no cover still carries an empty array.
TEST(SidebarCovers, CollectionCoversSerialiseKeyThenCovers) {
  const kal::platform::json::Json none = CollectionCovers{"liked", {}};
  EXPECT_EQ(none.dump(), R"({"key":"liked","covers":[]})");
  const kal::platform::json::Json some = CollectionCovers{"playlist:12", {"/c/a.jpg", "https://x/b.png"}};
  EXPECT_EQ(some.dump(), R"({"key":"playlist:12","covers":["/c/a.jpg","https://x/b.png"]})");
}

}  // namespace

// get_sidebar_covers on a migrated database, the smart engine a fake in the
// smart port.
namespace {

namespace pl = kal::commands::playlist;
namespace sp = kal::service::playlist;
namespace db = kal::platform::db;
using kal::Result;

// What one track offers: its album's cover_url (no album row when `album`
// is false) and its cache row's thumbnail (no cache row when `cache` is false).
struct Cover {
  std::optional<std::string> url;
  std::optional<std::string> thumb;
  bool album = true;
  bool cache = true;
};
Cover url(std::string u) {
  return {std::move(u), std::nullopt};
}
// Both rows exist but hold no picture, so such a track takes a place in a playlist without giving
// a cover. That makes it the filler for testing the 200-item limit.
Cover none() {
  return {std::nullopt, std::nullopt};
}
std::vector<Cover> repeat(const Cover& c, std::size_t n) {
  return std::vector<Cover>(n, c);
}
std::vector<Cover> operator+(std::vector<Cover> a, const std::vector<Cover>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::string> after(std::vector<std::string> a, std::string b) {
  a.push_back(std::move(b));
  return a;
}

// The tests seed rows, run the command and compare its answer. track() creates a track with its
// own cover, items() puts track ids in a playlist, played() records a path as liked or recently
// played, and summary() flattens the answer into one line.
class SidebarCoversTest : public kal::test::PlaylistFixture {
 protected:
  void SetUp() override {
    PlaylistFixture::SetUp();
    sql("INSERT INTO profil (id, name) VALUES (2, 'Second');"
        "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) "
        "VALUES (2, 1, 'Two', 'http://s2', 'u', 1);");
    library_ = seed_->library("Music");
    owner_ = seed_->artist("Owner");
  }

  struct Track {
    std::string id, path;
  };
  Track track(const Cover& c) {
    // The serial number gives distinct paths, /m/t1.flac then /m/t2.flac, and also names the
    // album, so two seeded tracks do not share an album and its cover.
    const std::string path = "/m/t" + std::to_string(++serial_) + ".flac";
    kal::test::TrackSeed s;
    s.path = path;
    s.cache = c.cache;
    s.thumbnail_path = c.thumb;
    if (c.album) s.album_id = seed_->album(library_, owner_, "Album " + std::to_string(serial_), c.url);
    return {seed_->track(library_, s).id, path};
  }
  std::vector<std::string> tracks(const std::vector<Cover>& covers) {
    std::vector<std::string> ids;
    for (const auto& c : covers) ids.push_back(track(c).id);
    return ids;
  }
  // Items at sort indexes 0, 1, …, inserted last first so that ids run
  // against the order.
  void items(std::int64_t playlist_id, const std::vector<std::string>& ids) {
    // Test and decrement are one step: three ids give i = 2, 1, 0, and an empty list ends at once.
    // A condition of i >= 0 would hold forever, as the index is unsigned.
    for (std::size_t i = ids.size(); i-- > 0;)
      must(
          db::Query("INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (?, ?, ?)")
              .bind(playlist_id)
              .bind(ids[i])
              .bind(static_cast<std::int64_t>(i))
              .run(*state_.pool));
  }
  std::int64_t smart(std::optional<std::string> rules, bool mix = false, std::int64_t source = 0,
                     std::int64_t profil = 1) {
    return must(db::Query("INSERT INTO playlists (profil_id, name, is_smart, rules, is_mix, source_id) "
                          "VALUES (?, 'Smart', 1, ?, ?, ?) RETURNING id")
                    .bind(profil)
                    .bind(rules)
                    .bind(mix)
                    .bind(source)
                    .fetch_one<std::int64_t>(*state_.pool));
  }
  void played(const char* table, const char* column, std::int64_t profil, const std::string& path,
              std::int64_t source, const std::string& at) {
    // A table or column name cannot be a bound parameter, so both are joined into the text; the
    // tests pass literals for them. The values are bound.
    must(db::Query(std::string("INSERT INTO ") + table + " (profil_id, path, source_id, " + column +
                   ") VALUES (?, ?, ?, ?)")
             .bind(profil)
             .bind(path)
             .bind(source)
             .bind(at)
             .run(*state_.pool));
  }

  // "key=cover,cover key=…" of the answer, or "error: <text>".
  std::string summary(std::int64_t profil = 1, std::optional<std::int64_t> source = std::nullopt) {
    auto answer = pl::get_sidebar_covers(state_, profil, source);
    if (!answer) return "error: " + answer.error();
    std::string out;
    for (const auto& c : *answer) {
      // A collection without covers still shows, as in "playlist:3=a,b liked= recent=", so an
      // empty entry and a missing one read differently.
      out += (out.empty() ? "" : " ") + c.key + "=";
      for (std::size_t i = 0; i < c.covers.size(); ++i) out += (i ? "," : "") + c.covers[i];
    }
    return out;
  }
  static std::string key(std::int64_t id) { return "playlist:" + std::to_string(id); }

  template <class T>
  static T must(db::DbResult<T> r) {
    // Throwing ends the test from inside a helper that returns a value, where gtest's ASSERT
    // macros cannot be used because they return void.
    if (!r) throw std::runtime_error(r.error().text());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
  }

  std::int64_t library_ = 0;
  std::string owner_;
  int serial_ = 0;
};

TEST_F(SidebarCoversTest, EveryPlaylistButMixesGetsOneEntryThenLikedAndRecent) {
  const kal::platform::json::Json empty = pl::get_sidebar_covers(state_, 1, std::nullopt).value();
  EXPECT_EQ(empty.dump(), R"([{"key":"liked","covers":[]},{"key":"recent","covers":[]}])");

  const auto plain = playlist("Plain");
  const auto engine_none = smart(R"({"rules":[]})");
  smart(R"({"rules":[]})", true);             // a mix
  // Its one item proves the reading: n.jpg can only come from playlist_items, as there are no
  // rules to evaluate.
  const auto no_rules = smart(std::nullopt);  // read as a plain playlist
  items(no_rules, tracks({url("n.jpg")}));
  const auto other = smart(R"({"rules":[]})", false, 0, 2);
  EXPECT_EQ(summary(), key(plain) + "= " + key(engine_none) + "= " + key(no_rules) + "=n.jpg liked= recent=");
  EXPECT_EQ(summary(2), key(other) + "= liked= recent=");
}

// The limit counts items, not covers found. With 200 bare tracks in front, the first cover sits at
// sort index 200 and nothing is shown; with 199 in front, c200 sits at index 199, the last one
// read.
TEST_F(SidebarCoversTest, PlainPlaylistsShowTheirFirstFourCoversAmongTheFirst200Items) {
  const struct {
    const char* name;
    // The rows fill Cover by position: url, thumb, album, cache. So {std::nullopt, "t2.jpg",
    // false} is a track without an album row, and a fourth value of false leaves out the cache
    // row.
    std::vector<Cover> items;
    std::vector<std::string> expected;
  } cases[] = {
      {"repeats count once; a fifth is not shown",
       {url("X"), url("X"), url("Y"), url("Z"), url("Y"), url("W"), url("V")},
       {"X", "Y", "Z", "W"}},
      {"an empty cover_url falls back to the thumbnail", {{"", "t.jpg"}}, {"t.jpg"}},
      {"the album's cover comes first", {{"a.jpg", "t.jpg"}}, {"a.jpg"}},
      {"no album row: the thumbnail", {{std::nullopt, "t2.jpg", false}}, {"t2.jpg"}},
      {"no cover adds nothing",
       {none(), {"", std::nullopt}, {std::nullopt, std::nullopt, true, false}, url("Y")},
       {"Y"}},
      {"covers only on items 201 to 300", repeat(none(), 200) + repeat(url("late"), 100), {}},
      {"item 200 is still read",
       repeat(none(), 199) + std::vector{url("c200")} + repeat(url("late"), 100),
       {"c200"}},
      {"no items", {}, {}},
  };
  // Holds the ids at the same index as cases. The playlists come back in the order they were
  // created, which lets the loop below pair answer[i] with cases[i].
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) {
    ids.push_back(playlist(c.name));
    items(ids.back(), tracks(c.items));
  }
  const auto answer = pl::get_sidebar_covers(state_, 1, std::nullopt).value();
  // The two extra entries are liked and recent. It is an ASSERT because the loop indexes the
  // answer by case number.
  ASSERT_EQ(answer.size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answer[i].key, key(ids[i])) << cases[i].name;
    EXPECT_EQ(answer[i].covers, cases[i].expected) << cases[i].name;
  }
}

// The fake engine hands back prepared track ids for a playlist, or a prepared error. A failing
// engine or unreadable rules must cost that one playlist its covers and leave the rest of the
// answer intact.
TEST_F(SidebarCoversTest, SmartPlaylistsShowTheEngineTracksInItsOrderAndNothingOnAnyFailure) {
  const auto c1 = track(url("c1")).id, c2 = track(url("c2")).id, c3 = track(url("c3")).id;
  const auto bare = track(none()).id;
  struct Asked {
    std::int64_t playlist;
    std::optional<std::int64_t> count, source;
  };
  // Keyed by playlist id and filled after the port is installed. The lambda holds it by reference,
  // so it sees the later entries.
  std::map<std::int64_t, Result<std::vector<std::string>>> answers;
  std::vector<Asked> asked;
  sp::SmartPort port;
  port.evaluate = [&](db::Pool&, std::string_view, std::optional<std::int64_t> count, std::int64_t id,
                      std::optional<std::int64_t> source)
      -> Result<std::vector<kal::mapper::playlist::PlaylistTrackView>> {
    asked.push_back({id, count, source});
    const auto& answer = answers.at(id);
    if (!answer) return kal::fail(answer.error());
    std::vector<kal::mapper::playlist::PlaylistTrackView> rows;
    for (const auto& track : *answer) {
      rows.emplace_back();
      // The track id is the one field filled in, so the command has to find the covers in the
      // database from that id.
      rows.back().library_track_id = track;
    }
    return rows;
  };
  sp::install_smart_port(std::move(port));  // TearDown puts the stand-ins back

  const struct {
    const char* name;
    std::string rules;
    Result<std::vector<std::string>> found;
    // In the first row c1 is returned twice and shown once: c3, c1, c2, c1 gives c3, c1, c2. In
    // the third row c1 stands at position 201, behind 200 bare tracks, and is not reached.
    std::vector<std::string> expected;
    std::int64_t source = 0;
  } cases[] = {
      {"the engine's order", "{}", std::vector{c3, c1, c2, c1}, {"c3", "c1", "c2"}},
      {"unknown tracks and tracks without a cover", "{}", std::vector<std::string>{"nope", bare, c2}, {"c2"}},
      {"the first 200 tracks only", "{}", after(std::vector<std::string>(200, bare), c1), {}},
      {"the engine fails", "{}", kal::fail("moteur en panne"), {}},
      {"no track", "{}", std::vector<std::string>{}, {}},
      {"rules that do not parse", "{not json", std::vector{c1}, {}},
      {"of the playlist's source", "{}", std::vector{c2}, {"c2"}, 9},
  };
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) {
    ids.push_back(smart(c.rules, false, c.source));
    // Had the items been read, the rows that expect no covers would show c3.
    items(ids.back(), {c3});  // a smart playlist's items are not read
    answers.emplace(ids.back(), c.found);
  }
  kal::test::LogLines log;
  const auto answer = pl::get_sidebar_covers(state_, 1, std::nullopt);
  EXPECT_TRUE(log.lines().empty());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*answer)[i].key, key(ids[i])) << cases[i].name;
    EXPECT_EQ((*answer)[i].covers, cases[i].expected) << cases[i].name;
  }
  // Every readable rules text asked once, with its own limit and the playlist's source.
  ASSERT_EQ(asked.size(), std::size(cases) - 1);
  // The seven cases give six calls, as the rules that do not parse are stopped before the engine.
  for (const auto& a : asked) {
    const auto i = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), a.playlist) - ids.begin());
    // An id that is not found gives the index ids.size(), which is past the end of cases.
    ASSERT_LT(i, std::size(cases));
    EXPECT_EQ(a.count, std::nullopt) << cases[i].name;
    // The source is passed on even when it is 0: nullopt would not compare equal to 0.
    EXPECT_EQ(a.source, cases[i].source) << cases[i].name;
  }
}

TEST_F(SidebarCoversTest, EachCollectionKeepsToTheSourceAsked) {
  // Sources 0 and 2 and 9 are shown without a source, 8 (disabled) is not.
  std::map<std::int64_t, std::int64_t> playlists;
  for (const std::int64_t source : {0, 2, 8, 9}) {
    const auto suffix = std::to_string(source);
    playlists[source] = playlist("P" + suffix, source);
    items(playlists[source], tracks({url("p" + suffix)}));
    // Adding 10 keeps the day at two digits, so the times also sort as text: source 9 gets the
    // 19th, 2 the 12th and 0 the 10th, hence the expected order l9, l2, l0.
    played("track_liked", "created_at", 1, track(url("l" + suffix)).path, source,
           "2026-01-" + std::to_string(source + 10) + " 10:00:00");
    played("recent_files", "last_played_at", 1, track(url("r" + suffix)).path, source,
           "2026-02-" + std::to_string(source + 10) + " 10:00:00");
  }
  // Newest first; a path in no library and another profile's rows give nothing.
  played("track_liked", "created_at", 1, "/elsewhere/x.flac", 0, "2026-03-01 10:00:00");
  // Inserted after profile 1's other likes but with the earliest time, so it must come last; going
  // by insertion, newest first, would put it in front.
  played("track_liked", "created_at", 1, track(url("l0 late")).path, 0, "2026-01-01 09:00:00");
  played("track_liked", "created_at", 2, track(url("q")).path, 0, "2026-03-01 10:00:00");
  played("recent_files", "last_played_at", 2, track(url("rq")).path, 2, "2026-03-01 10:00:00");

  const struct {
    std::int64_t profil;
    std::optional<std::int64_t> source;
    std::string expected;
  } cases[] = {
      {1, std::nullopt,
       key(playlists[0]) + "=p0 " + key(playlists[2]) + "=p2 " + key(playlists[9]) +
           "=p9 liked=l9,l2,l0,l0 late recent=r9,r2,r0"},
      {1, 2, key(playlists[2]) + "=p2 liked=l2 recent=r2"},
      {1, 8, key(playlists[8]) + "=p8 liked=l8 recent=r8"},  // asked for, a disabled account is shown
      {1, 4, "liked= recent="},
      {2, std::nullopt, "liked=q recent=rq"},
      {2, 0, "liked=q recent="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary(c.profil, c.source), c.expected) << c.profil << " " << c.source.value_or(-1);
}

// Unlike a failing engine, a failed read of the collections themselves turns the whole answer into
// an error.
TEST_F(SidebarCoversTest, AFailedReadFailsTheCommand) {
  const auto plain = playlist("Plain");
  items(plain, tracks({url("a")}));
  played("track_liked", "created_at", 1, track(url("l")).path, 0, "2026-01-01 10:00:00");
  const std::string fine = key(plain) + "=a liked=l recent=";
  ASSERT_EQ(summary(), fine);
  const struct {
    const char* table;
    const char* expected;
  } cases[] = {
      {"playlists", "error: Playlists : error returned from database: (code: 1) no such table: playlists"},
      {"media_servers",
       "error: Playlists : error returned from database: (code: 1) no such table: media_servers"},
      {"playlist_items",
       "error: Pochettes : error returned from database: (code: 1) no such table: playlist_items"},
      {"track_liked",
       "error: Pochettes : error returned from database: (code: 1) no such table: track_liked"},
      {"recent_files",
       "error: Pochettes : error returned from database: (code: 1) no such table: recent_files"},
  };
  for (const auto& c : cases) {
    const std::string table = c.table;
    // Renaming hides the table yet keeps its rows, so renaming it back gives the next case the
    // same starting point.
    sql("ALTER TABLE " + table + " RENAME TO " + table + "_away;");
    // The prefix tells which read failed: Playlists for playlists and media_servers, Pochettes for
    // the items, likes and recent files that lead to covers.
    EXPECT_EQ(summary(), c.expected) << table;
    sql("ALTER TABLE " + table + "_away RENAME TO " + table + ";");
    EXPECT_EQ(summary(), fine) << table;
  }
}

}  // namespace

// The track lists by album, artist, folder and path, called through the
// dispatcher and the program's command table, on a generated catalogue and
// rows added with SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/json/text.hpp"
#include "repository/library/track_seed.hpp"

namespace {

using kal::platform::json::Json;
using kal::test::TrackSeed;
using namespace std::chrono_literals;

// Two libraries share one database here: gen_ is the first generated one, large enough for
// sweeping checks, and lib_ takes the rows a test seeds by hand. Having both lets a test ask for
// an id of one library under the other and expect an empty list.
class TrackBrowseTest : public kal::test::CatalogueCommandTest {
 protected:
  TrackBrowseTest() : CatalogueCommandTest(60s) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    // 120 tracks over 8 albums make 15 per album, the size the album test asserts for the
    // compilation it picks.
    spec.tracks_per_library = 120;
    spec.albums_per_library = 8;
    spec.artists = 10;
    spec.featured_every = 3;
    // The album test takes albums[3], the fourth album, as its compilation, so changing this
    // interval moves its target.
    spec.compilation_every = 4;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    gen_ = cat_.libraries[0].id;
    seed_.emplace(*state_.pool);
    lib_ = seed_->library("Seeded");
  }
  // Collects one column in row order, so a single comparison checks both content and order. A null
  // turns into the text "null" instead of throwing in get; a number would still throw, so this
  // suits text columns.
  static std::vector<std::string> field(const Json& rows, const char* name) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r[name].is_null() ? "null" : r[name].get<std::string>());
    return out;
  }
  // The value goes through the JSON dump, which escapes it; the Windows paths with backslashes
  // need that. The library id stays a number, as the commands expect.
  std::string args(std::int64_t library, const char* key, const std::string& value) {
    return Json{{"libraryId", library}, {key, value}}.dump();
  }

  kal::test::Catalogue cat_;
  std::int64_t gen_ = 0, lib_ = 0;
  std::optional<kal::test::TrackSeeder> seed_;
};

TEST_F(TrackBrowseTest, AlbumTracksComeInDiscAndTrackOrderWithTheCacheFallbacks) {
  const auto alpha = seed_->artist("Alpha"), beta = seed_->artist("Beta");
  const auto album = seed_->album(lib_, alpha, "Mix");
  // An empty optional leaves that value out of the track row or its cache entry, so each row picks
  // which of the two sources supplies its disc and track number.
  struct Row {
    const char* title;
    std::optional<std::string> artist;
    std::optional<std::int32_t> disc;  // none: NULL in the track row
    std::optional<std::int32_t> track;
    std::optional<std::int32_t> cache_disc;
    std::optional<std::int32_t> cache_track;
    const char* path;
  };
  const Row rows[] = {
      {"Alpha 1-5", alpha, 1, 5, {}, {}, "/m/01.flac"},
      {"Beta 1-1", beta, 1, 1, {}, {}, "/m/02.flac"},
      {"Nobody 1-3", {}, 1, 3, {}, {}, "/m/03.flac"},
      {"Alpha 2-1", alpha, 2, 1, {}, {}, "/m/04.flac"},
      {"Cache disc 2", beta, {}, 2, 2, {}, "/m/05.flac"},
      {"No disc", alpha, {}, 2, {}, {}, "/m/06.flac"},
      {"Cache track 4", beta, 1, {}, {}, 4, "/m/07.flac"},
      {"Same b", alpha, 1, 6, {}, {}, "/m/09.flac"},
      {"Same a", beta, 1, 6, {}, {}, "/m/08.flac"},
  };
  // Seeding order differs from the expected order throughout, so a list returned in insertion
  // order fails.
  for (const Row& r : rows) {
    const auto t = seed_->track(lib_, {.title = r.title, .artist_id = r.artist, .album_id = album,
                                       .track_number = r.track, .disc_number = r.disc.value_or(1), .path = r.path,
                                       .cache_track_number = r.cache_track, .cache_disc_number = r.cache_disc});
    // The seeder was given disc 1 for these rows, so the NULL has to be written afterwards;
    // without it the cache disc would not be consulted.
    if (!r.disc) sql("UPDATE library_tracks SET disc_number = NULL WHERE id = " + q(t.id));
  }
  // "No disc" has no disc anywhere and counts as disc 1, so with track 2 it lands between 1-1 and
  // 1-3. "Cache track 4" takes its 4 from the cache and comes before 1-5. "Same a" and "Same b"
  // are both 1-6: "Same a" wins although it was seeded later and its artist, Beta, sorts after
  // Alpha.
  const Json list = ok("get_tracks_by_album", args(lib_, "libraryAlbumId", album));
  EXPECT_EQ(field(list, "title"),
            (std::vector<std::string>{"Beta 1-1", "No disc", "Nobody 1-3", "Cache track 4", "Alpha 1-5", "Same a",
                                      "Same b", "Alpha 2-1", "Cache disc 2"}));
  // The fallbacks must show in the answered values too, not just in the order: disc 1 by default,
  // then track 4 and disc 2 from the cache.
  EXPECT_EQ(list[1]["disc_number"], 1);
  EXPECT_EQ(list[3]["track_number"], 4);
  EXPECT_EQ(list[8]["disc_number"], 2);

  // A generated compilation: its performers interleave, the numbers rise.
  const auto& compilation = cat_.libraries[0].albums[3];
  // Stops the test if the generator's layout changes, since the checks below mean little on an
  // album by one performer.
  ASSERT_EQ(value("SELECT album_type FROM library_albums WHERE id = " + q(compilation.id)), "compilation");
  const Json tracks = ok("get_tracks_by_album", args(gen_, "libraryAlbumId", compilation.id));
  ASSERT_EQ(tracks.size(), 15u);
  std::set<std::string> performers;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    performers.insert(tracks[i]["artist_id"].get<std::string>());
    if (i == 0) continue;
    // Pairs compare the disc first and the track second, so 1-15 comes before 2-1. The strict
    // comparison also rejects two rows with the same numbers.
    const auto before = std::pair(tracks[i - 1]["disc_number"].get<int>(), tracks[i - 1]["track_number"].get<int>());
    const auto now = std::pair(tracks[i]["disc_number"].get<int>(), tracks[i]["track_number"].get<int>());
    EXPECT_LT(before, now) << i;
  }
  // With a single performer, a list grouped by artist would pass the order check as well.
  EXPECT_GT(performers.size(), 1u);
  // An unknown album is an empty list, not an error.
  EXPECT_EQ(ok("get_tracks_by_album", args(gen_, "libraryAlbumId", "none")).dump(), "[]");
  EXPECT_EQ(ok("get_tracks_by_album", args(lib_, "libraryAlbumId", compilation.id)).dump(), "[]")
      << "the album of another library";
}

TEST_F(TrackBrowseTest, ArtistTracksListMainAndCreditedTracksOnceWithoutAlbumFirst) {
  const auto solo = seed_->artist("Solo"), other = seed_->artist("Other");
  seed_->link_artist(lib_, solo);
  const auto zeta = seed_->album(lib_, solo, "Zeta"), alpha = seed_->album(lib_, other, "Alpha");
  // The library of the credit row is a separate argument from the track's own library, which lets
  // the "Elsewhere" case below make the two disagree.
  auto credit = [&](const std::string& track, const std::string& artist, std::int64_t library) {
    sql("INSERT INTO library_track_artists (library_id, library_track_id, artist_id) VALUES (" +
        std::to_string(library) + ", " + q(track) + ", " + q(artist) + ")");
  };
  // Track 2 is seeded before track 1 so that the expected "Zeta 1", "Zeta 2" cannot come from
  // insertion order.
  const auto z2 = seed_->track(lib_, {.title = "Zeta 2", .artist_id = solo, .album_id = zeta, .track_number = 2});
  const auto z1 = seed_->track(lib_, {.title = "Zeta 1", .artist_id = solo, .album_id = zeta, .track_number = 1});
  // Solo is now both main artist and credited on this track; a plain join on the credits could
  // list it twice.
  credit(z1.id, solo, lib_);
  const auto feat = seed_->track(lib_, {.title = "Credited", .artist_id = other, .album_id = alpha, .track_number = 1});
  credit(feat.id, solo, lib_);
  seed_->track(lib_, {.title = "Single", .artist_id = solo});
  // Credited through a row filed under another library: only the page sees it.
  const auto elsewhere = seed_->track(lib_, {.title = "Elsewhere", .artist_id = other, .album_id = alpha, .track_number = 2});
  credit(elsewhere.id, solo, gen_);
  seed_->track(lib_, {.title = "Not his", .artist_id = other, .album_id = alpha});

  // The order is no album first, then album title, then track number: "Single", then Alpha's
  // "Credited", then the two of Zeta. "Credited" belongs to another artist's album and is listed
  // through its credit row alone.
  const Json all = ok("get_tracks_by_artist", args(lib_, "artistId", solo));
  EXPECT_EQ(field(all, "title"), (std::vector<std::string>{"Single", "Credited", "Zeta 1", "Zeta 2"}));
  const Json page = ok("get_tracks_by_artist_paginated", args(lib_, "artistId", solo));
  EXPECT_EQ(keys(page), (std::vector<std::string>{"tracks", "total"}));
  EXPECT_EQ(field(page["tracks"], "title"), (std::vector<std::string>{"Single", "Credited", "Elsewhere", "Zeta 1", "Zeta 2"}));
  EXPECT_EQ(page["total"], 5);

  // Every generated artist: each of its tracks once, as many as the library holds.
  for (std::size_t i = 0; i < cat_.artist_ids.size(); ++i) {
    const std::string& id = cat_.artist_ids[i];
    // The OR tests each track row once, so a track with the artist as both main and credited
    // counts as one. That makes this a count of distinct tracks to hold both commands against.
    const std::string expected = value(
        "SELECT COUNT(*) FROM library_tracks WHERE library_id = " + std::to_string(gen_) + " AND (artist_id = " +
        q(id) + " OR id IN (SELECT library_track_id FROM library_track_artists WHERE artist_id = " + q(id) + "))");
    const Json listed = ok("get_tracks_by_artist", args(gen_, "artistId", id));
    const auto ids = field(listed, "id");
    // A set drops repeats, so equal sizes mean that no track id is listed twice.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << i;
    EXPECT_EQ(std::to_string(ids.size()), expected) << i;
    // A limit of -1 lifts the page size, so the number of rows can be compared with the total.
    const Json counted = ok("get_tracks_by_artist_paginated",
                            Json{{"libraryId", gen_}, {"artistId", id}, {"limit", -1}}.dump());
    EXPECT_EQ(counted["total"].dump(), expected) << i;
    EXPECT_EQ(counted["tracks"].size(), ids.size()) << i;
  }
}

TEST_F(TrackBrowseTest, ArtistPagesCutByLimitAndOffsetWithTheTotal) {
  const auto many = seed_->artist("Many");
  for (int i = 0; i < 25; ++i)
    seed_->track(lib_, {.title = "T" + std::to_string(100 + i), .artist_id = many, .track_number = i + 1});
  // A track whose file row is gone: counted, never shown.
  const auto lost = seed_->track(lib_, {.title = "Lost", .artist_id = many});
  sql("PRAGMA foreign_keys = OFF; DELETE FROM library_files WHERE id = " + q(lost.file_id) +
      "; PRAGMA foreign_keys = ON");
  // Left without its closing brace: each case's extra text adds its own keys and closes the
  // object.
  const std::string head = R"({"libraryId":)" + std::to_string(lib_) + R"(,"artistId":")" + many + "\"";
  struct Case {
    const char* extra;
    std::size_t rows;
    const char* first;  // title of the first row, or ""
  };
  // The 25 visible tracks run from T100 to T124. No limit, or null, means 20 rows; offset 22
  // leaves T122 to T124, so a limit of 5 gives 3; limit -1 from offset 2 gives 23; a negative
  // offset counts as 0.
  const Case cases[] = {
      {"}", 20, "T100"},
      {R"(,"limit":null,"offset":null})", 20, "T100"},
      {R"(,"limit":5})", 5, "T100"},
      {R"(,"limit":5,"offset":22})", 3, "T122"},
      {R"(,"offset":30})", 0, ""},
      {R"(,"limit":-1,"offset":2})", 23, "T102"},
      {R"(,"limit":3,"offset":-4})", 3, "T100"},
  };
  for (const Case& c : cases) {
    const Json page = ok("get_tracks_by_artist_paginated", head + c.extra);
    // 25 visible tracks plus "Lost" make 26, whatever the page, even one past the end.
    EXPECT_EQ(page["total"], 26) << c.extra;
    EXPECT_EQ(page["tracks"].size(), c.rows) << c.extra;
    if (c.rows) {
      EXPECT_EQ(page["tracks"][0]["title"], c.first) << c.extra;
    }
  }
  // 20.0 and 1e1 are whole in value but written as floats, and 9223372036854775808 is one more
  // than a signed 64-bit integer holds. Finding the text at position 0 makes this a prefix check.
  for (const char* bad : {R"(,"limit":20.0})", R"(,"offset":1e1})", R"(,"limit":"20"})",
                          R"(,"limit":9223372036854775808})"})
    EXPECT_EQ(error("get_tracks_by_artist_paginated", head + bad).rfind("invalid args `", 0), 0u) << bad;
  const Json none = ok("get_tracks_by_artist_paginated", R"({"libraryId":)" + std::to_string(lib_) +
                                                              R"(,"artistId":"nobody"})");
  EXPECT_EQ(none.dump(), R"({"tracks":[],"total":0})");
}

TEST_F(TrackBrowseTest, FolderListsTheFilesRecordedUnderItByPath) {
  const auto& lib = cat_.libraries[0];
  std::vector<std::string> paths;
  for (const auto& t : lib.tracks) paths.push_back(t.path);
  // Sorted by bytes, the order the command is expected to give.
  std::sort(paths.begin(), paths.end());
  const Json listed = ok("get_tracks_by_dir", args(gen_, "dirId", lib.dir_id));
  EXPECT_EQ(field(listed, "path"), paths);
  EXPECT_EQ(ok("get_tracks_by_dir", args(lib_, "dirId", lib.dir_id)).dump(), "[]");
  // Matched by the folder id of the file, not by its path.
  sql("UPDATE library_files SET library_dir_id = NULL WHERE path = " + q(paths[0]));
  EXPECT_EQ(ok("get_tracks_by_dir", args(gen_, "dirId", lib.dir_id)).size(), paths.size() - 1);
}

TEST_F(TrackBrowseTest, UnderAPathListsFilesBelowTheFolderWithEitherSeparator) {
  // Near misses for a prefix match: a sibling folder sharing the first letters, a file named
  // exactly like the folder, another case, mixed separators, and names with % and _ beside ones
  // those characters would match as LIKE wildcards.
  const char* stored[] = {"/music/a.flac",       "/music/sub/b.flac", "/music2/c.flac",    "/music",
                          "/Music/d.flac",       "D:\\Music\\e.flac", "D:\\Music/f.flac",  "/music/100%/g.flac",
                          "/music/100x/h.flac",  "/music/a_b/i.flac", "/music/axb/j.flac", "\\\\nas\\k.flac",
                          "/musique/é/l.flac"};
  for (const char* p : stored) seed_->track(lib_, {.title = p, .path = std::string(p)});
  // "/music2/c.flac" and the file "/music" itself are left out: a separator must follow the
  // folder's name. In byte order % comes before x, and the dot before the underscore.
  const std::vector<std::string> music = {"/music/100%/g.flac", "/music/100x/h.flac", "/music/a.flac",
                                          "/music/a_b/i.flac", "/music/axb/j.flac", "/music/sub/b.flac"};
  // Expected for an empty folder: every stored path that begins with a separator of either kind.
  // The two D: paths drop out, leaving 11 of the 13.
  std::vector<std::string> rooted;
  for (const char* p : stored)
    if (p[0] == '/' || p[0] == '\\') rooted.emplace_back(p);
  std::sort(rooted.begin(), rooted.end());
  struct Case {
    std::string path;
    std::vector<std::string> listed;
  };
  // Trailing separators are dropped in any number and mix, so "/music//\" is "/music" and "/" or
  // "\" becomes empty, the root. Case matters: "/MUSIC" finds nothing. "/music/100%" must not
  // reach 100x, nor "/music/a_b" reach axb.
  const Case cases[] = {
      {"/music/", music},
      {"/music", music},
      {"/music//\\", music},
      {"/music2", {"/music2/c.flac"}},
      {"/music/sub", {"/music/sub/b.flac"}},
      {"/Music", {"/Music/d.flac"}},
      {"/MUSIC", {}},
      {"D:\\Music", {"D:\\Music/f.flac", "D:\\Music\\e.flac"}},
      {"D:\\Music\\", {"D:\\Music/f.flac", "D:\\Music\\e.flac"}},
      {"/music/100%", {"/music/100%/g.flac"}},
      {"/music/a_b", {"/music/a_b/i.flac"}},
      {"/musique/é", {"/musique/é/l.flac"}},
      {"/", rooted},
      {"", rooted},
      {"\\", rooted},
      {"/nothing", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(field(ok("get_tracks_under_path", args(lib_, "path", c.path)), "path"), c.listed) << c.path;
  EXPECT_EQ(ok("get_tracks_under_path", args(gen_, "path", "/music")).size(), cat_.libraries[0].tracks.size());
}

TEST_F(TrackBrowseTest, FailuresCarryEachCommandsText) {
  const std::string lib = R"({"libraryId":1,)";
  // Closing the pool makes each command fail at the database, which brings out its own prefix in
  // front of the shared closed text.
  state_.pool->close();
  const std::pair<const char*, std::string> cases[] = {
      {"get_tracks_by_album", "Failed to get album tracks: "},
      {"get_tracks_by_artist", "Failed to get artist tracks: "},
      {"get_tracks_by_artist_paginated", "Failed to get artist tracks: "},
      {"get_tracks_by_dir", "Failed to get tracks by dir: "},
      {"get_tracks_under_path", "Failed to get tracks under path: "},
  };
  // One object carries the keys of all five commands; each reads its own, and the extra ones cause
  // no refusal.
  const std::string all = lib + R"("libraryAlbumId":"a","artistId":"a","dirId":"a","path":"/a"})";
  for (const auto& [command, text] : cases) EXPECT_EQ(error(command, all), text + closed) << command;
  // The missing key is reported even though the pool is closed, so arguments are checked before
  // the database is used.
  EXPECT_EQ(error("get_tracks_by_dir", R"({"libraryId":1})").rfind("invalid args `dirId`", 0), 0u);
}

}  // namespace

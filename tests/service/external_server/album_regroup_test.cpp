// The regroup of remote albums over records written by the real save under
// remote paths, on a real database file.
#include "service/external_server/album_regroup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "core/remote/remote.hpp"
#include "service/external_server/sync_service.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/statement_log.hpp"

namespace {

namespace db = kal::platform::db;
namespace regroup = kal::service::external_server::album_regroup;
namespace sync = kal::service::external_server::sync_service;
using kal::core::subsonic::catalog::RemoteSong;
using kal::test::exec;
using kal::test::text_of;

// One album record as the server reports it.
struct Record {
  std::string album_id;
  std::vector<std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>>> tracks;  // (disc, track)
  // May be empty, which is a case of its own: records without a year are not joined.
  std::optional<std::int64_t> year = 2001;
  std::string title = "Le Disque";
  std::vector<std::string> album_artists = {};  // by track, "" for none
  // When set, the record's songs get a cover path made from the album id. A covered record
  // survives a merge ahead of one without a cover.
  bool cover = false;
};

// Both ends are included, so numbered(6, 10) gives five tracks. The disc is left empty, as a
// server may omit it.
std::vector<std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>>> numbered(int from, int to) {
  std::vector<std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>>> out;
  for (int t = from; t <= to; ++t) out.emplace_back(std::nullopt, static_cast<std::uint16_t>(t));
  return out;
}

// Each test saves records through the same functions as the real sync, runs the regroup, then
// compares the short texts from albums() and owner(). Rows are thus shaped by the save itself and
// not by hand-written inserts.
class AlbumRegroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // Three libraries on one server, so that a test can make one fail and watch the other two.
    exec(*pool_,
         "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (4, 1, 'Nuage', 'http://s', 'u');"
         "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, 'A', 4, 'f'), "
         "(8, 1, 'B', 4, 'g'), (9, 1, 'C', 4, 'h')");
  }
  void TearDown() override { pool_->close(); }

  void write(std::int64_t library, const std::vector<Record>& records) {
    std::vector<kal::service::library::import::FileAnalysisResult> rows;
    // Runs on across the records, so the song ids s7-0, s7-1 and so on stay distinct within a
    // call. The library number in them separates the libraries.
    int n = 0;
    for (const auto& r : records) {
      for (std::size_t i = 0; i < r.tracks.size(); ++i) {
        RemoteSong s;
        s.id = "s" + std::to_string(library) + "-" + std::to_string(n++);
        s.album_id = r.album_id;
        s.title = "Piste " + s.id;
        s.album = r.title;
        // Each record its own owner, as a server that splits an album gives it.
        s.artist = "Artiste " + r.album_id;
        s.year = r.year;
        s.disc = r.tracks[i].first;
        s.track = r.tracks[i].second;
        s.duration = 100;
        // A list shorter than the tracks, or an empty name, leaves the tag unset, so "" in a test
        // means a track without an album artist.
        if (i < r.album_artists.size() && !r.album_artists[i].empty()) s.album_artist = r.album_artists[i];
        auto record = sync::as_analysis(kal::core::remote::track_path(4, s), s,
                                        r.cover ? std::optional<std::string>("/covers/" + r.album_id + ".jpg")
                                                : std::nullopt);
        rows.push_back(std::move(record));
      }
    }
    // All records go in as one chunk, as several albums still apart. Joining them is left to the
    // regroup.
    auto written = sync::write_chunk(*pool_, library, std::move(rows));
    ASSERT_TRUE(written) << written.error();
  }
  std::string albums(std::int64_t library) {
    return text_of(*pool_, "SELECT group_concat(album_dir || ':' || total_tracks, ' ') FROM (SELECT album_dir, "
                           "total_tracks FROM library_albums WHERE library_id = " +
                               std::to_string(library) + " ORDER BY album_dir)");
  }
  // Gives artist name and album type, such as "A/album". The callers' one-line comparisons fit it
  // best once a library is down to a single album.
  std::string owner(std::int64_t library) {
    return text_of(*pool_, "SELECT group_concat(ar.name || '/' || b.album_type) FROM library_albums b "
                           "JOIN artists ar ON ar.id = b.artist_id WHERE b.library_id = " +
                               std::to_string(library));
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// Each case saves its records into library 7, regroups once, and checks the number of groups
// joined, the albums left and the library's own album total.
TEST_F(AlbumRegroupTest, GroupsAsTheRulesSay) {
  using Tracks = std::vector<std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>>>;
  // Four tracks from the given number: small(1) is 1 to 4 and small(3) is 3 to 6, so the pieces
  // overlap.
  const auto small = [](int from) { return numbered(from, from + 3); };
  struct Case {
    const char* name;
    std::vector<Record> records;
    // Counts groups joined, not records removed: four pieces that become one album give 1.
    std::uint64_t groups;
    // An empty text means that the survivor depends on ids made at the save, so the expectation is
    // worked out after writing.
    const char* albums_after;
  };
  // Two records join when no disc and track pair occurs in both: 1 to 5 with 6 to 10 does, 1 to 5
  // with 5 to 9 does not because of track 5. Four pieces of four tracks join despite repeats, but
  // not once one of them has five. A track without a number, a missing year, a placeholder title
  // or differing years each keep the records apart.
  const std::vector<Case> cases = {
      {"two halves, the covered one survives",
       {{"b", numbered(1, 5)}, {"a", numbered(6, 10), 2001, "Le Disque", {}, true}}, 1, "remote://4/a:10"},
      {"no cover: more tracks", {{"a", numbered(1, 4)}, {"b", numbered(5, 10)}}, 1, "remote://4/b:10"},
      // The record ids are UUIDs: the smaller one is known once written.
      {"equal: the smaller record id", {{"b", numbered(1, 5)}, {"a", numbered(6, 10)}}, 1, ""},
      {"a shared pair among two", {{"a", numbered(1, 5)}, {"b", numbered(5, 9)}}, 0,
       "remote://4/a:5 remote://4/b:5"},
      {"no disc is disc 1", {{"a", Tracks{{1, 3}}}, {"b", Tracks{{std::nullopt, 3}}}}, 0,
       "remote://4/a:1 remote://4/b:1"},
      {"four small pieces repeating", {{"a", small(1)}, {"b", small(1)}, {"c", small(2)}, {"d", small(3)}}, 1, ""},
      {"one of five tracks", {{"a", small(1)}, {"b", small(1)}, {"c", small(2)}, {"d", numbered(1, 5)}}, 0,
       "remote://4/a:4 remote://4/b:4 remote://4/c:4 remote://4/d:5"},
      {"a track without number", {{"a", numbered(1, 5)}, {"b", Tracks{{1, 6}, {1, std::nullopt}}}}, 0,
       "remote://4/a:5 remote://4/b:2"},
      {"no year", {{"a", numbered(1, 2), std::nullopt}, {"b", numbered(3, 4), std::nullopt}}, 0,
       "remote://4/a:2 remote://4/b:2"},
      {"placeholder title", {{"a", numbered(1, 2), 2001, "Unknown Album"}, {"b", numbered(3, 4), 2001, "Unknown Album"}},
       0, "remote://4/a:2 remote://4/b:2"},
      {"other years apart", {{"a", numbered(1, 2), 2001}, {"b", numbered(3, 4), 2002}}, 0,
       "remote://4/a:2 remote://4/b:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows left from the previous case have the same title and year and could join with the new
    // ones.
    exec(*pool_, "DELETE FROM library_files; DELETE FROM library_albums");
    write(7, c.records);
    std::string expected = c.albums_after;
    // The survivor is the album with the smallest id, and it must hold all the tracks. For the
    // four small pieces that is 16, the repeated numbers included.
    if (expected.empty())
      expected = text_of(*pool_, "SELECT album_dir FROM library_albums WHERE library_id = 7 ORDER BY id LIMIT 1") +
                 ":" + text_of(*pool_, "SELECT count(*) FROM library_tracks WHERE library_id = 7");
    auto merged = regroup::regroup(*pool_, 7);
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(*merged, c.groups);
    EXPECT_EQ(albums(7), expected);
    // Entries are separated by single spaces, so one more than the number of spaces is the number
    // of albums: one space in the text means two.
    EXPECT_EQ(text_of(*pool_, "SELECT total_albums FROM library WHERE id = 7"),
              std::to_string(std::count(expected.begin(), expected.end(), ' ') + 1));
  }
}

// A merged album keeps an artist only when more than half of its ten tracks name that artist. 5
// and 1 make 6 of 10, so A owns it; 5 of 10 with the rest untagged is not enough and gives Various
// Artists. In the last case "A feat. B" counts for A: 4 and 2 make 6.
TEST_F(AlbumRegroupTest, OwnerByStrictMajority) {
  // Spells out counts as one name per track: {"", 4}, {"A", 1} becomes four empty names followed
  // by "A".
  const auto tags = [](std::initializer_list<std::pair<const char*, int>> parts) {
    std::vector<std::string> out;
    for (const auto& [name, n] : parts) out.insert(out.end(), n, name);
    return out;
  };
  struct Case {
    std::vector<std::string> first, second;  // five tracks each
    const char* owner;
  };
  // A record's first track names its owner at the save: two records of one
  // owner would be one album already.
  const Case cases[] = {
      {tags({{"A", 5}}), tags({{"", 4}, {"A", 1}}), "A/album"},
      {tags({{"A", 5}}), tags({{"", 5}}), "Various Artists/compilation"},
      {tags({{"B", 2}, {"A feat. B", 3}}), tags({{"", 1}, {"a", 4}}), "Various Artists/compilation"},
      {tags({{"", 1}, {"A feat. B", 4}}), tags({{"", 3}, {"A", 2}}), "A/album"},
  };
  for (const auto& c : cases) {
    exec(*pool_, "DELETE FROM library_files; DELETE FROM library_albums");
    // Tracks 1 to 5 and 6 to 10 share no number, so the two records do join and the tags alone
    // decide the owner.
    write(7, {{"a", numbered(1, 5), 2001, "Le Disque", c.first}, {"b", numbered(6, 10), 2001, "Le Disque", c.second}});
    ASSERT_EQ(regroup::regroup(*pool_, 7).value(), 1u);
    EXPECT_EQ(owner(7), c.owner);
  }
  // The link between library and artist is not cleared between the cases, and A is the owner more
  // than once. It must still be there a single time.
  EXPECT_EQ(text_of(*pool_, "SELECT count(*) FROM library_artists la JOIN artists ar ON ar.id = la.artist_id "
                            "WHERE la.library_id = 7 AND ar.name = 'A'"),
            "1");
}

// The regroup of a library is all or nothing: tracks already moved to the survivor must return
// when a later step fails.
TEST_F(AlbumRegroupTest, AFailureLeavesTheLibraryAsItWas) {
  write(7, {{"a", numbered(1, 5)}, {"b", numbered(6, 10)}});
  const std::string before = albums(7) + "|" + owner(7);
  // Lets the merge begin and then stops it where the emptied album record is deleted.
  exec(*pool_,
       "CREATE TRIGGER keep_albums BEFORE DELETE ON library_albums BEGIN SELECT RAISE(ABORT, 'gardé'); END");
  auto merged = regroup::regroup(*pool_, 7);
  ASSERT_FALSE(merged);
  // The text raised by the trigger must reach the caller inside the error.
  EXPECT_NE(merged.error().find("gardé"), std::string::npos) << merged.error();
  EXPECT_EQ(albums(7) + "|" + owner(7), before);
  EXPECT_EQ(text_of(*pool_, "SELECT count(*) FROM library_tracks WHERE library_id = 7"), "10");
}

TEST_F(AlbumRegroupTest, OnceAtStartUp) {
  // Record a has six tracks and b four, without covers, so a survives with all 10.
  for (std::int64_t lib : {7, 8, 9}) write(lib, {{"a", numbered(1, 6)}, {"b", numbered(7, 10)}});
  // Only library 8 fails. It comes between the other two, so library 9 shows that the run goes on
  // after a failure.
  exec(*pool_,
       "CREATE TRIGGER keep_b BEFORE DELETE ON library_albums WHEN OLD.library_id = 8 "
       "BEGIN SELECT RAISE(ABORT, 'gardé'); END");
  {
    kal::test::LogLines log;
    regroup::regroup_once(pool_);
    EXPECT_TRUE(log.contains("💿 Albums distants non réunis (bibliothèque 8) : ")) << testing::PrintToString(log.lines());
  }
  EXPECT_EQ(albums(7), "remote://4/a:10");
  EXPECT_EQ(albums(8), "remote://4/a:6 remote://4/b:4");
  EXPECT_EQ(albums(9), "remote://4/a:10");
  // After a run with a failure the key stays unset, so that the next start tries again.
  EXPECT_EQ(text_of(*pool_, "SELECT value FROM settings WHERE key = 'remote_albums_regrouped'"), "NULL");

  exec(*pool_, "DROP TRIGGER keep_b");
  // Libraries 7 and 9 are already joined and have nothing left to do. Library 8 now succeeds, and
  // with no failure left the key is written.
  regroup::regroup_once(pool_);
  EXPECT_EQ(albums(8), "remote://4/a:10");
  EXPECT_EQ(text_of(*pool_, "SELECT value FROM settings WHERE key = 'remote_albums_regrouped'"), "1");

  // With the key at "1" nothing but the key is read.
  kal::test::StatementLog log(pool_->connect_options());
  // Uses a pool opened with the same connect options, whose statements are recorded. The single
  // one expected must mention the settings table.
  regroup::regroup_once(log.pool());
  auto statements = log.take();
  ASSERT_EQ(statements.size(), 1u) << testing::PrintToString(statements);
  EXPECT_NE(statements[0].find("settings"), std::string::npos);
  // Only the exact value "1" means done. Other texts, even "true", start the full work again, seen
  // here as more than one statement.
  for (const char* other : {"true", "0"}) {
    exec(*pool_, std::string("UPDATE settings SET value = '") + other + "' WHERE key = 'remote_albums_regrouped'");
    regroup::regroup_once(log.pool());
    EXPECT_GT(log.take().size(), 1u) << other;
  }
}

}  // namespace

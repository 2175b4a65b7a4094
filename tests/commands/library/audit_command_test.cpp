// audit_library through the dispatcher and the program's command table, on a
// generated catalogue whose cached tags the test sets with SQL: what reaches
// the audit from the rows, which files are read, and the report's form.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"

namespace {

using kal::platform::json::Json;

// Starts from a catalogue in which the audit finds nothing, spoils chosen rows with SQL and checks
// which tracks land in which group. Because the baseline is empty, a group in the report can be
// traced to a change made by the test. cache() and file() edit the two rows behind a track,
// audit() runs the command and groups() reduces the report to paths by kind. The last test closes
// the pool after its other calls, since they need the database.
class AuditCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    // With 12 tracks in each library, a scanned count of 12 shows that the audit stays within the
    // library asked for.
    spec.libraries = 2;
    spec.tracks_per_library = 12;
    spec.albums_per_library = 2;
    spec.artists = 4;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    // Complete tags, one album per file: nothing to report.
    sql("UPDATE library_cache SET title = 'Title ' || id, artist = 'Artist', album = 'Album ' || id, "
        "album_artist = 'Artist', year = '2001', track_number = 1, disc_number = 1, duration = 100, "
        "thumbnail_path = '/thumbs/' || id || '.jpg'; "
        "UPDATE library_files SET extension = 'flac', is_available = 1");
  }
  const kal::test::CatalogueTrack& track(int i) const { return cat_.libraries[0].tracks.at(i); }
  // The assignments go into the statement as raw SQL, so text values must bring their own quotes.
  void cache(int i, const std::string& assignments) {
    sql("UPDATE library_cache SET " + assignments + " WHERE id = " + std::to_string(track(i).cache_id));
  }
  void file(int i, const std::string& assignments) {
    sql("UPDATE library_files SET " + assignments + " WHERE id = " + q(track(i).file_id));
  }
  Json audit(std::int64_t library) {
    return ok("audit_library", R"({"libraryId":)" + std::to_string(library) + "}");
  }
  // kind → paths of the report.
  static std::map<std::string, std::vector<std::string>> groups(const Json& report) {
    std::map<std::string, std::vector<std::string>> out;
    for (const Json& g : report["groups"]) out[g["kind"].get<std::string>()] = g["paths"];
    return out;
  }

  kal::test::Catalogue cat_;
};

TEST_F(AuditCommandTest, RowsReachTheAuditAsTheCacheHoldsThem) {
  const Json clean = audit(cat_.libraries[0].id);
  EXPECT_EQ(clean.dump(), R"({"scanned":12,"groups":[]})");

  // The limits are those of an unsigned 32-bit number: -1 and 4294967296 fall outside and count as
  // missing, while 0 and 4294967295 fit and are not reported.
  cache(0, "track_number = -1");
  cache(1, "track_number = 4294967296");
  cache(2, "track_number = 0");
  cache(3, "track_number = 4294967295");
  // A cover path of spaces is reported just like NULL.
  cache(4, "thumbnail_path = '   '");
  cache(5, "thumbnail_path = NULL");
  cache(6, "title = NULL");
  file(7, "extension = NULL");
  // Must not be reported: the extension is compared without regard to case, whereas the NULL one
  // above makes its file not writable.
  file(8, "extension = 'FLAC'");
  file(9, "is_available = 0");                                                     // left out
  sql("UPDATE library_tracks SET cache_id = NULL WHERE id = " + q(track(10).id));  // no cache row: left out
  // A file's own cache link comes before its track's.
  sql("INSERT INTO library_cache (path, title, artist, album, album_artist, year, track_number, disc_number, "
      "thumbnail_path) VALUES ('/elsewhere/11.flac', NULL, 'Artist', 'Album 11', 'Artist', '2001', 1, 1, "
      "'/t.jpg')");
  // Track 11's own cache row has a title and this one has none, so its place under missing_title
  // shows which link was followed. The path reported is still the track's, not the one in this
  // row.
  file(11, "cache_id = (SELECT id FROM library_cache WHERE path = '/elsewhere/11.flac')");
  // Would add a second fault to track 9, which must stay out of the report because its file is
  // unavailable.
  cache(9, "title = NULL");
  const Json report = audit(cat_.libraries[0].id);
  // Twelve tracks less the unavailable file 9 and track 10 without a cache row.
  EXPECT_EQ(report["scanned"], 10);
  const auto found = groups(report);
  using Paths = std::vector<std::string>;
  EXPECT_EQ(found.at("missing_track_number"), (Paths{track(0).path, track(1).path}));
  EXPECT_EQ(found.at("missing_cover"), (Paths{track(4).path, track(5).path}));
  EXPECT_EQ(found.at("missing_title"), (Paths{track(6).path, track(11).path}));
  EXPECT_EQ(found.at("not_writable"), (Paths{track(7).path}));
  // No fifth kind: the boundary numbers and the upper-case extension raised nothing.
  EXPECT_EQ(found.size(), 4u);

  // The sample of a title-less track is its file name.
  for (const Json& g : report["groups"]) {
    EXPECT_EQ(g["count"], g["paths"].size());
    if (g["kind"] == "missing_title") {
      EXPECT_EQ(g["severity"], "essential");
      auto name = [&](int i) { return track(i).path.substr(track(i).path.rfind('/') + 1); };
      EXPECT_EQ(g["samples"], Json::array({name(6), name(11)}));
    }
  }
}

TEST_F(AuditCommandTest, EveryPathIsSentAndTheKeysComeInOrder) {
  // Spoils all rows in the same way, to get one group larger than its sample list: 12 paths are
  // sent in full, but 3 samples.
  sql("UPDATE library_cache SET year = NULL");
  const Json report = audit(cat_.libraries[0].id);
  EXPECT_EQ(keys(report), (std::vector<std::string>{"scanned", "groups"}));
  ASSERT_EQ(report["groups"].size(), 1u);
  const Json& g = report["groups"][0];
  EXPECT_EQ(keys(g), (std::vector<std::string>{"kind", "severity", "count", "paths", "samples"}));
  EXPECT_EQ(g["kind"], "missing_year");
  EXPECT_EQ(g["severity"], "incomplete");
  EXPECT_EQ(g["count"], 12);
  EXPECT_EQ(g["paths"].size(), 12u);
  EXPECT_EQ(g["samples"].size(), 3u);

  EXPECT_EQ(audit(999).dump(), R"({"scanned":0,"groups":[]})") << "no such library";
  EXPECT_NE(error("audit_library", "{}").find("libraryId"), std::string::npos);
  EXPECT_NE(error("audit_library", R"({"libraryId":"1"})").find("libraryId"), std::string::npos);
  // Comes last: the arguments are now valid, so the error is the one from reading the library.
  state_.pool->close();
  EXPECT_EQ(error("audit_library", R"({"libraryId":1})"),
            std::string("Lecture de la bibliothèque : ") + closed);
}

}  // namespace

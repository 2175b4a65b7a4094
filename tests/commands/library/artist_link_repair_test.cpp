// repair_artist_links through the dispatcher and the program's command table,
// on a generated catalogue whose links and credits the tests set with SQL;
// the links are read back with the sqlite3 tool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "support/log_lines.hpp"

namespace {

using kal::platform::json::Json;
using namespace std::chrono_literals;
namespace artist_split = kal::service::library::artist_split;

class ArtistLinkRepairTest : public kal::test::CatalogueCommandTest {
 protected:
  ArtistLinkRepairTest() : CatalogueCommandTest(60s) {}
  void generate(int tracks) {
    kal::test::CatalogueSpec spec;
    spec.libraries = 2;
    spec.tracks_per_library = tracks;
    spec.albums_per_library = 2;
    spec.artists = 4;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    // No credit and no link: each test says what the tracks hold.
    sql("DELETE FROM library_track_artists; UPDATE library_cache SET artist = NULL;"
        "DELETE FROM artist_split_rules");
    artist_split::reload_rules(*state_.pool);
  }
  const kal::test::CatalogueTrack& track(int library, int i) const {
    return cat_.libraries.at(library).tracks.at(i);
  }
  void credit(int library, int i, const std::string& text) {
    sql("UPDATE library_cache SET artist = " + q(text) +
        " WHERE id = " + std::to_string(track(library, i).cache_id));
  }
  std::string report(const std::string& args) {
    auto r = call("repair_artist_links", args);
    return r ? *r : "error: " + r.error();
  }
  static std::string counts(int seen, int multi, int links, int artists, int fixed) {
    return Json{{"tracks_seen", seen},
                {"tracks_multi", multi},
                {"links_created", links},
                {"artists_created", artists},
                {"main_artist_fixed", fixed}}
        .dump();
  }
  // What the sqlite3 tool reads from the database file.
  std::string tool(const std::string& query) {
    const auto r = kal::test::run_process(
        {"/usr/bin/sqlite3", "-readonly", (dir_.path() / "kalvestra.db").string(), query}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The track's links by artist name, and its main artist, as the tool reads them.
  std::string links(int library, int i) {
    const std::string id = q(track(library, i).id);
    return tool(
        "SELECT COALESCE((SELECT group_concat(name, '|') FROM (SELECT a.name FROM library_track_artists l "
        "JOIN "
        "artists a ON a.id = l.artist_id WHERE l.library_track_id = " +
        id +
        " ORDER BY a.name)), '') || ' > ' || COALESCE((SELECT a.name FROM library_tracks t JOIN artists a ON "
        "a.id = t.artist_id WHERE t.id = " +
        id + "), '-')");
  }
  std::string snapshot() {
    return value(
        "SELECT group_concat(x, ';') FROM (SELECT library_track_id || '>' || artist_id || '@' || library_id "
        "AS x "
        "FROM library_track_artists UNION ALL SELECT id || '=' || COALESCE(artist_id, '-') FROM "
        "library_tracks "
        "UNION ALL SELECT library_id || ':' || artist_id || '#' || total_tracks FROM library_artists "
        "UNION ALL SELECT id || '~' || name_normalized FROM artists ORDER BY 1)");
  }

  kal::test::Catalogue cat_;
};

TEST_F(ArtistLinkRepairTest, AddsWhatIsMissingAndASecondRunFindsNothing) {
  generate(10);
  const std::string lib = std::to_string(cat_.libraries[0].id);
  sql("INSERT INTO artist_split_rules (name_key, name, decision, parts, source) "
      "VALUES ('alpha & beta', 'Alpha & Beta', 'split', '[\"Alpha\",\"Beta\"]', 'user')");
  artist_split::reload_rules(*state_.pool);
  credit(0, 0, "Alpha & Beta");        // two names by the rule
  credit(0, 1, "Gamma");               // a new artist
  credit(0, 2, cat_.artist_names[0]);  // a known artist, already the main one
  sql("UPDATE library_tracks SET artist_id = " + q(cat_.artist_ids[0]) + " WHERE id = " + q(track(0, 2).id));
  credit(0, 3, "Élan; Elan");                                                        // two names, one key
  credit(0, 4, " \t ");                                                              // blank
  sql("UPDATE library_tracks SET cache_id = NULL WHERE id = " + q(track(0, 5).id));  // no cache row
  credit(0, 8, "Gamma");  // found in the index, no main artist yet
  sql("UPDATE library_tracks SET artist_id = NULL WHERE id = " + q(track(0, 8).id));
  credit(1, 0, "Gamma");  // in the other library

  kal::test::LogLines log;
  EXPECT_EQ(report(R"({"libraryId":)" + lib + "}"), counts(10, 2, 6, 4, 4));
  EXPECT_TRUE(
      log.contains("🔗 Liaisons d'artistes reprises : 10 pistes, dont 2 multi-artistes — 6 liaison(s), "
                   "4 fiche(s) d'artiste, 4 artiste(s) principal(aux) corrigé(s)"));
  EXPECT_EQ(links(0, 0), "Alpha|Beta > Alpha\n");
  EXPECT_EQ(links(0, 1), "Gamma > Gamma\n");
  EXPECT_EQ(links(0, 2), cat_.artist_names[0] + " > " + cat_.artist_names[0] + "\n");
  EXPECT_EQ(links(0, 3), "Élan > Élan\n");
  EXPECT_EQ(links(0, 4).substr(0, 3), " > ") << "no link for a blank credit";
  EXPECT_EQ(links(0, 8), "Gamma > Gamma\n");
  EXPECT_EQ(links(1, 0).substr(0, 3), " > ") << "the other library was not walked";
  EXPECT_EQ(
      tool("SELECT count(*) FROM library_artists la JOIN artists a ON a.id = la.artist_id WHERE a.name IN "
           "('Alpha', 'Beta', 'Gamma', 'Élan') AND la.library_id = " +
           lib),
      "4\n");

  // Again: the same tracks, nothing new; totals are not recounted.
  const std::string before = snapshot();
  EXPECT_EQ(report(R"({"libraryId":)" + lib + "}"), counts(10, 2, 0, 0, 0));
  EXPECT_EQ(snapshot(), before);
  // A link recorded under another library is given the track's library again.
  const std::string other = std::to_string(cat_.libraries[1].id);
  sql("UPDATE library_track_artists SET library_id = " + other +
      " WHERE library_track_id = " + q(track(0, 1).id));
  EXPECT_EQ(report(R"({"libraryId":)" + lib + "}"), counts(10, 2, 0, 0, 0));
  EXPECT_EQ(snapshot(), before);

  // Every library, absent or null: the other library's track gets its link,
  // its library artist and its main artist.
  EXPECT_EQ(report(R"({"libraryId":null})"), counts(20, 2, 1, 0, 1));
  EXPECT_EQ(links(1, 0), "Gamma > Gamma\n");
  EXPECT_EQ(tool("SELECT count(*) FROM library_artists la JOIN artists a ON a.id = la.artist_id "
                 "WHERE a.name = 'Gamma'"),
            "2\n");
  EXPECT_EQ(report("{}"), counts(20, 2, 0, 0, 0));

  log.clear();
  EXPECT_EQ(report(R"({"libraryId":999})"), counts(0, 0, 0, 0, 0)) << "no such library";
  EXPECT_TRUE(
      log.contains("🔗 Liaisons d'artistes reprises : 0 pistes, dont 0 multi-artistes — 0 liaison(s), "
                   "0 fiche(s) d'artiste, 0 artiste(s) principal(aux) corrigé(s)"));
  EXPECT_NE(error("repair_artist_links", R"({"libraryId":"one"})").find("libraryId"), std::string::npos);
}

TEST_F(ArtistLinkRepairTest, AFailureOnTheHundredthTrackLeavesTheDatabaseAsItWas) {
  generate(120);
  for (int i = 0; i < 120; ++i) credit(0, i, "Artist number " + std::to_string(i));
  sql("CREATE TRIGGER fail_hundredth BEFORE INSERT ON library_track_artists "
      "WHEN (SELECT count(*) FROM library_track_artists) >= 99 BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string before = snapshot();
  kal::test::LogLines log;
  const std::string answer = report(R"({"libraryId":)" + std::to_string(cat_.libraries[0].id) + "}");
  EXPECT_EQ(answer.rfind("error: Liaison piste ↔ artiste : ", 0), 0u) << answer;
  EXPECT_NE(answer.find("refused"), std::string::npos) << answer;
  EXPECT_EQ(snapshot(), before) << "the 99 earlier tracks' artists and links were rolled back";
  EXPECT_EQ(tool("SELECT count(*) FROM artists WHERE name LIKE 'Artist number %'"), "0\n");
  EXPECT_FALSE(log.contains("🔗")) << "no summary line after a failure";

  sql("DROP TRIGGER fail_hundredth");
  state_.pool->close();
  EXPECT_EQ(report("{}"), std::string("error: Lecture des pistes : ") + closed);
}

}  // namespace

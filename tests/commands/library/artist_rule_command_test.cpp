// artist_rule_set and artist_check_report through the dispatcher and the
// program's command table, on a database seeded by the catalogue generator
// and a few SQL rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "service/library/artist_split/relink.hpp"
#include "service/library/artist_split/rule_cache.hpp"

namespace {

using kal::platform::json::Json;
using namespace std::chrono_literals;

// Prepares credits, tags and rules with SQL, sends artist_rule_set or artist_check_report, and
// reads the result back from the tables. Setting a rule stores it and then relinks the tracks
// whose credit mentions the name; the two steps are checked apart, because a failed relink undoes
// its links while the rule stays. snapshot() turns links, main artists, totals and artist names
// into one string, so a test can show that nothing moved with a single comparison. The rules also
// live in a cache shared by the whole process, which SetUp reloads after generating the catalogue.
class ArtistRuleCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  ArtistRuleCommandTest() : CatalogueCommandTest(60s) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 60;
    spec.albums_per_library = 6;
    spec.artists = 8;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    // No rule left over from another test in the process-wide cache.
    kal::service::library::artist_split::reload_rules(*state_.pool);
  }
  const kal::test::CatalogueTrack& track(int i) const { return cat_.libraries[0].tracks.at(i); }
  // Changes the cached credit alone; the track keeps its generated links until a rule that
  // mentions the credit is set.
  void credit(int i, const std::string& text) {
    sql("UPDATE library_cache SET artist = " + q(text) + " WHERE id = " + std::to_string(track(i).cache_id));
  }
  // The track's linked artists by name, and its main artist.
  std::string links(int i) {
    return value(
        "SELECT group_concat(name, '|') FROM (SELECT a.name FROM library_track_artists l "
        "JOIN artists a ON a.id = l.artist_id WHERE l.library_track_id = " +
        q(track(i).id) + " ORDER BY a.name)");
  }
  std::string main_artist(int i) {
    return value("SELECT a.name FROM library_tracks t JOIN artists a ON a.id = t.artist_id WHERE t.id = " +
                 q(track(i).id));
  }
  // Every link, main artist and total, to tell whether anything moved.
  std::string snapshot() {
    // COALESCE keeps tracks without a main artist in the text: joining a string to NULL gives
    // NULL, which group_concat skips. The sort makes the text independent of the order in which
    // rows were written.
    return value(
        "SELECT group_concat(x, ';') FROM (SELECT library_track_id || '>' || artist_id AS x "
        "FROM library_track_artists UNION ALL SELECT id || '=' || COALESCE(artist_id, '-') "
        "FROM library_tracks UNION ALL SELECT artist_id || '#' || total_tracks FROM library_artists "
        "UNION ALL SELECT name_normalized FROM artists ORDER BY 1)");
  }
  std::string rule(const std::string& key) {
    // NULL parts read as the word NULL and a missing run as "-", so a rule the user made whole
    // reads "whole NULL user -".
    return value(
        "SELECT decision || ' ' || COALESCE(parts, 'NULL') || ' ' || source || ' ' || "
        "COALESCE(run_id, '-') FROM artist_split_rules WHERE name_key = " +
        q(key));
  }
  // A successful call answers the JSON text null; a refusal is returned with the prefix "error: ",
  // so both fit one string comparison.
  std::string set(const std::string& args) {
    auto r = call("artist_rule_set", args);
    return r ? *r : "error: " + r.error();
  }

  kal::test::Catalogue cat_;
};

TEST_F(ArtistRuleCommandTest, DecisionsAreCheckedBeforeAnythingIsWritten) {
  // Gives the refused calls a track they could wrongly relink; without a matching credit the
  // snapshot could not show it.
  credit(0, "Alpha & Beta");
  sql("INSERT INTO artist_check_runs (id) VALUES (7);"
      "INSERT INTO artist_split_rules (name_key, name, decision, parts, source, run_id) "
      "VALUES ('gamma & delta', 'Gamma & Delta', 'unknown', '[\"Gamma\",\"Delta\"]', 'musicbrainz', 7)");
  const std::string before = snapshot();
  // {arguments, answer}: nothing written
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name":"Alpha & Beta","decision":"Split","parts":["Alpha","Beta"]})",
       "error: décision inconnue : Split"},
      {R"({"name":"Alpha & Beta","decision":"unknown","parts":[]})", "error: décision inconnue : unknown"},
      {R"({"name":"Alpha & Beta","decision":"split","parts":["Alpha","  "]})",
       "error: Au moins deux artistes pour séparer"},
      {R"({"name":"  ","decision":"whole","parts":[]})", "error: Nom d'artiste vide"},
      {R"({"name":"","decision":"split","parts":["Alpha","Beta"]})", "error: Nom d'artiste vide"},
  };
  for (const auto& [args, answer] : refused) EXPECT_EQ(set(args), answer) << args;
  // Parts left out, parts that are not a list, and a missing name are refused while the arguments
  // are read, so the prefix is enough to tell them from the refusals above.
  for (const char* args : {R"({"name":"Alpha & Beta","decision":"whole"})",
                           R"({"name":"Alpha & Beta","decision":"whole","parts":"Alpha"})",
                           R"({"decision":"whole","parts":[]})"})
    EXPECT_EQ(set(args).rfind("error: invalid args ", 0), 0u) << args;
  // The one row is the gamma & delta rule inserted above.
  EXPECT_EQ(value("SELECT COUNT(*) FROM artist_split_rules"), "1");
  EXPECT_EQ(snapshot(), before);
  // A check run's blank name finds no track either.
  EXPECT_TRUE(kal::service::library::artist_split::relink(*state_.pool, {" ", ""}));
  EXPECT_EQ(snapshot(), before);

  // {arguments, stored rule under the key}
  const std::pair<const char*, const char*> stored[] = {
      {R"({"name":"Alpha & Beta","decision":"whole","parts":[]})", "whole NULL user -"},
      {R"({"name":"Alpha & Beta","decision":"whole","parts":[" Alpha "]})", R"(whole ["Alpha"] user -)"},
      {R"({"name":" Alpha & Beta ","decision":"split","parts":[" Alpha ","","Beta"]})",
       R"(split ["Alpha","Beta"] user -)"},
  };
  // The calls run in order on one key, each replacing the row before it. Names and parts are
  // trimmed and empty parts dropped: " Alpha ", "" and "Beta" leave two parts, enough for a split,
  // whereas "Alpha" and "  " were refused above with one left.
  for (const auto& [args, row] : stored) {
    EXPECT_EQ(set(args), "null") << args;
    EXPECT_EQ(rule("alpha & beta"), row) << args;
  }
  EXPECT_EQ(value("SELECT name FROM artist_split_rules WHERE name_key = 'alpha & beta'"), "Alpha & Beta");
  // A rule a run decided keeps its run; its source becomes the user's.
  EXPECT_EQ(set(R"({"name":"GAMMA & DELTA","decision":"whole","parts":[]})"), "null");
  // The upper-case name folds to the seeded key, so the row is updated and not doubled: the empty
  // list turns its parts into NULL and run 7 stays.
  EXPECT_EQ(rule("gamma & delta"), "whole NULL user 7");
}

TEST_F(ArtistRuleCommandTest, SplitThenWholeRelinksEveryMentioningTrack) {
  credit(0, "Alpha & Beta");
  credit(1, "Alpha & Beta feat. Gamma");
  credit(2, "alpha & beta");
  credit(3, "Alpha & Beta");
  // Same credit as track 0, but with a jellyfin path: relinking must pass over it, whichever way
  // the rule is decided.
  sql("UPDATE library_cache SET path = 'jellyfin://server/item/3' WHERE id = " +
      std::to_string(track(3).cache_id));
  // Read before the first decision, as the generated links are the reference for the tracks that
  // must not change.
  const std::string remote_links = links(3), remote_main = main_artist(3);
  const std::string other_links = links(10);

  ASSERT_EQ(set(R"({"name":"Alpha & Beta","decision":"split","parts":["Alpha","Beta"]})"), "null");
  EXPECT_EQ(links(0), "Alpha|Beta");
  EXPECT_EQ(main_artist(0), "Alpha");
  // The rule covers the name inside a longer credit, and "feat." separates Gamma on its own. The
  // main artist is the first name found, here Alpha.
  EXPECT_EQ(links(1), "Alpha|Beta|Gamma");
  EXPECT_EQ(main_artist(1), "Alpha");
  // The credit is in lower case, yet the track gets the artists named by the rule's parts.
  EXPECT_EQ(links(2), "Alpha|Beta");
  EXPECT_EQ(links(3), remote_links);
  EXPECT_EQ(main_artist(3), remote_main);
  EXPECT_EQ(links(10), other_links);
  // Three tracks were relinked, yet each name has one artist: later tracks reuse what the first
  // one created.
  EXPECT_EQ(value("SELECT COUNT(*) FROM artists WHERE name_normalized IN ('alpha', 'beta', 'gamma')"), "3");
  EXPECT_EQ(value("SELECT COUNT(*) FROM artists WHERE name_normalized = 'alpha beta'"), "0");

  ASSERT_EQ(set(R"({"name":"Alpha & Beta","decision":"whole","parts":[]})"), "null");
  EXPECT_EQ(links(0), "Alpha & Beta");
  EXPECT_EQ(main_artist(0), "Alpha & Beta");
  // The new decision joins Alpha & Beta again but says nothing of Gamma, which stays a separate
  // link.
  EXPECT_EQ(links(1), "Alpha & Beta|Gamma");
  EXPECT_EQ(links(2), "Alpha & Beta");
  EXPECT_EQ(links(3), remote_links);
  // Former artists stay, with their totals recounted.
  const std::string lib = std::to_string(cat_.libraries[0].id);
  // Totals count a track under its main artist, not under its links. Tracks 0, 1 and 2 give Alpha
  // & Beta 3; Gamma is linked to track 1 but is main artist of none, so it has 0.
  EXPECT_EQ(value("SELECT group_concat(x, '|') FROM (SELECT a.name || '=' || la.total_tracks AS x "
                  "FROM library_artists la JOIN artists a ON a.id = la.artist_id WHERE la.library_id = " +
                  lib + " AND a.name IN ('Alpha', 'Beta', 'Gamma', 'Alpha & Beta') ORDER BY a.name)"),
            "Alpha=0|Alpha & Beta=3|Beta=0|Gamma=0");

  // The totals are the sqlite3 tool's own count of the same file.
  sql("PRAGMA wal_checkpoint(TRUNCATE)");
  // The checkpoint above moves the write-ahead log into the database file before a second process
  // counts the tracks there.
  const auto tool = kal::test::run_process(
      {"/usr/bin/sqlite3", (dir_.path() / "kalvestra.db").string(),
       "SELECT artist_id || '#' || COUNT(*) FROM library_tracks WHERE library_id = " + lib +
           " AND artist_id IS NOT NULL GROUP BY artist_id ORDER BY artist_id"},
      {"PATH=/usr/bin:/bin", "HOME=" + dir_.path().string()});
  ASSERT_EQ(tool.status, 0) << tool.err;
  // GROUP BY gives the tool no line for an artist without tracks, so rows with a total of 0 are
  // left out here too. Rows are joined by char(10) to match the tool's lines, and the comparison
  // adds the newline that ends its output.
  std::string ours = value(
      "SELECT group_concat(x, char(10)) FROM (SELECT artist_id || '#' || total_tracks AS x "
      "FROM library_artists WHERE library_id = " +
      lib + " AND total_tracks > 0 ORDER BY artist_id)");
  EXPECT_EQ(ours + "\n", tool.out);
}

TEST_F(ArtistRuleCommandTest, TagArtistsWinAndCaseIsFoldedOnBothSides) {
  credit(0, "ÉLAN & BO");
  credit(1, "Élan & Bo");
  // Tag values take the place of the credit "Élan & Bo". "Delta" and "delta " are one artist once
  // trimmed and folded, under the first spelling, so two links are expected from three values.
  sql("UPDATE library_tracks SET tags = '{\"custom_tags\":[[\"ARTISTS\",\"Delta\"],[\"ARTISTS\",\"delta \"],"
      "[\"ARTISTS\",\"Epsilon\"]]}' WHERE id = " +
      q(track(1).id));
  sql("INSERT INTO artist_check_runs (id) VALUES (3);"
      "INSERT INTO artist_split_rules (name_key, name, decision, source, run_id) "
      "VALUES ('élan & bo', 'ÉLAN & BO', 'unknown', 'musicbrainz', 3)");
  ASSERT_EQ(set(R"({"name":"élan & bo","decision":"split","parts":["Élan","Bo"]})"), "null");
  // The order is by bytes, which puts É after B; the main artist is still Élan, the first part of
  // the rule.
  EXPECT_EQ(links(0), "Bo|Élan");
  EXPECT_EQ(main_artist(0), "Élan");
  EXPECT_EQ(links(1), "Delta|Epsilon");
  EXPECT_EQ(main_artist(1), "Delta");
  EXPECT_EQ(rule("élan & bo"), R"(split ["Élan","Bo"] user 3)");
}

TEST_F(ArtistRuleCommandTest, BlankTagValuesMakeNoArtist) {
  credit(0, "Zeta & Eta");
  credit(1, "Zeta & Eta");
  // One usable value is enough for the tags to win: track 0 gets Zeta alone, although the rule
  // splits its credit into Zeta and Eta.
  sql("UPDATE library_tracks SET tags = '{\"custom_tags\":[[\"ARTISTS\",\"Zeta\"],[\"ARTISTS\",\"  \"]]}' "
      "WHERE id = " +
      q(track(0).id));
  // With nothing but blank values, track 1 is left as it was: the credit is not used in place of
  // the tags.
  sql("UPDATE library_tracks SET tags = '{\"custom_tags\":[[\"ARTISTS\",\" \"],[\"ARTISTS\",\"  \"]]}' "
      "WHERE id = " +
      q(track(1).id));
  const std::string kept = links(1), kept_main = main_artist(1);
  ASSERT_EQ(set(R"({"name":"Zeta & Eta","decision":"split","parts":["Zeta","Eta"]})"), "null");
  EXPECT_EQ(links(0), "Zeta");
  EXPECT_EQ(links(1), kept);
  EXPECT_EQ(main_artist(1), kept_main);
  EXPECT_EQ(value("SELECT COUNT(*) FROM artists WHERE TRIM(name) = '' OR name_normalized = ''"), "0");
}

TEST_F(ArtistRuleCommandTest, AFailedLinkLeavesLinksAndTotalsAsTheyWere) {
  // Twelve tracks, so nine are relinked before the refusal on the tenth, and those nine have to be
  // undone.
  for (int i = 0; i < 12; ++i) credit(i, "Kappa & Lambda");
  // The first link of the tenth track relinked is refused.
  sql("CREATE TABLE seen_tracks (id TEXT PRIMARY KEY);"
      "CREATE TRIGGER refuse_tenth BEFORE INSERT ON library_track_artists BEGIN "
      "INSERT OR IGNORE INTO seen_tracks VALUES (NEW.library_track_id);"
      "SELECT RAISE(ABORT, 'lien refusé') WHERE (SELECT COUNT(*) FROM seen_tracks) >= 10; END");
  const std::string before = snapshot();
  const std::string answer =
      set(R"({"name":"Kappa & Lambda","decision":"split","parts":["Kappa","Lambda"]})");
  // The trigger's own message must reach the caller at the end of the error text.
  EXPECT_TRUE(answer.starts_with("error: ") && answer.ends_with(" lien refusé")) << answer;
  EXPECT_EQ(snapshot(), before);
  // The trigger wrote to this table inside the same transaction, so an empty table shows that the
  // work on the earlier tracks was rolled back as well.
  EXPECT_EQ(value("SELECT COUNT(*) FROM seen_tracks"), "0");
  // The rule stays, and the cache holds it.
  EXPECT_EQ(rule("kappa & lambda"), R"(split ["Kappa","Lambda"] user -)");
  EXPECT_EQ(kal::service::library::artist_split::rules()->count("kappa & lambda"), 1u);
}

TEST_F(ArtistRuleCommandTest, ReportWithoutRunListsTheUndecidedRules) {
  // Inserted out of order on purpose: the report sorts by name, turns NULL parts into an empty
  // list and leaves out the Zed & Co rule, which is decided.
  sql("INSERT INTO artist_split_rules (name_key, name, decision, parts, source) VALUES "
      "('beta & gamma', 'beta & Gamma', 'unknown', '[\"beta\",\"Gamma\"]', 'tag'),"
      "('alpha + x', 'Alpha + X', 'unknown', NULL, 'musicbrainz'),"
      "('zed & co', 'Zed & Co', 'split', '[\"Zed\",\"Co\"]', 'user')");
  const Json report = ok("artist_check_report", "{}");
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"run", "split", "whole", "unknown", "run_unknown", "images"}));
  EXPECT_EQ(
      report.dump(),
      R"({"run":null,"split":[],"whole":[],"unknown":[{"name":"Alpha + X","parts":[],"source":"musicbrainz"},)"
      R"({"name":"beta & Gamma","parts":["beta","Gamma"],"source":"tag"}],"run_unknown":0,"images":{}})");
  // A null runId means the same as an absent one.
  EXPECT_EQ(ok("artist_check_report", R"({"runId":null})"), report);
  EXPECT_EQ(error("artist_check_report", R"({"runId":"1"})").rfind("invalid args ", 0), 0u);
}

TEST_F(ArtistRuleCommandTest, ReportOfARun) {
  // Run 2 has no end and an error, run 1 is complete. The rules belong to run 1, run 2 or no run,
  // and the artists have an image, an empty one or NULL, so that each list and the image map have
  // something to leave out.
  sql("INSERT INTO artist_check_runs (id, started_at, finished_at, checked, error) VALUES "
      "(1, '2026-01-01 10:00:00', '2026-01-01 10:05:00', 3, NULL),"
      "(2, '2026-01-02 10:00:00', NULL, 1, 'MusicBrainz injoignable : délai');"
      "INSERT INTO artist_split_rules (name_key, name, decision, parts, source, run_id) VALUES "
      "('alpha & beta', 'Alpha & Beta', 'split', '[\"Alpha\",\" BETA \"]', 'musicbrainz', 1),"
      "('gamma & delta', 'Gamma & Delta', 'whole', NULL, 'musicbrainz', 1),"
      "('eta, theta', 'Eta, Theta', 'unknown', '[\"Eta\",\"Theta\"]', 'musicbrainz', 1),"
      "('iota & kappa', 'Iota & Kappa', 'split', '[\"Iota\",\"Kappa\"]', 'tag', 2),"
      "('mu & nu', 'Mu & Nu', 'unknown', NULL, 'tag', NULL);"
      "INSERT INTO artists (id, name, name_normalized, sort_name, image_url) VALUES "
      "('p1', 'Alpha', 'alpha', 'Alpha', '/img/alpha.jpg'),"
      "('p2', 'Beta', 'beta', 'Beta', '/img/beta.jpg'),"
      "('p3', 'Gamma & Delta', 'gamma delta', 'Gamma & Delta', ''),"
      "('p4', 'Eta', 'eta', 'Eta', NULL),"
      "('p5', 'Mu & Nu', 'mu nu', 'Mu & Nu', '/img/munu.jpg'),"
      "('p6', 'Iota', 'iota', 'Iota', '/img/iota.jpg')");

  // The latest run, unfinished.
  const Json latest = ok("artist_check_report", "{}");
  EXPECT_EQ(latest["run"].dump(),
            R"({"id":2,"started_at":"2026-01-02 10:00:00","finished_at":null,"checked":1,)"
            R"("error":"MusicBrainz injoignable : délai"})");
  EXPECT_EQ(latest["split"].dump(), R"([{"name":"Iota & Kappa","parts":["Iota","Kappa"],"source":"tag"}])");
  // Eta, Theta was left undecided by run 1 and Mu & Nu belongs to no run, so run 2 counts neither.
  EXPECT_EQ(latest["run_unknown"], 0);

  const Json first = ok("artist_check_report", R"({"runId":1})");
  EXPECT_EQ(first["run"].dump(),
            R"({"id":1,"started_at":"2026-01-01 10:00:00","finished_at":"2026-01-01 10:05:00",)"
            R"("checked":3,"error":null})");
  // Parts come back as stored, spaces and case included; " BETA " still finds its image under the
  // key "beta" below.
  EXPECT_EQ(first["split"].dump(),
            R"([{"name":"Alpha & Beta","parts":["Alpha"," BETA "],"source":"musicbrainz"}])");
  EXPECT_EQ(first["whole"].dump(), R"([{"name":"Gamma & Delta","parts":[],"source":"musicbrainz"}])");
  // Undecided rules are listed whatever their run, so Mu & Nu appears here too.
  EXPECT_EQ(first["unknown"].dump(),
            R"([{"name":"Eta, Theta","parts":["Eta","Theta"],"source":"musicbrainz"},)"
            R"({"name":"Mu & Nu","parts":[],"source":"tag"}])");
  // Unlike the list above, this counts the run's own undecided rules: Eta, Theta but not Mu & Nu,
  // hence 1.
  EXPECT_EQ(first["run_unknown"], 1);
  // Keys are the names in lower case with the ampersand kept. Eta (NULL) and Gamma & Delta (empty)
  // have no image to give, and Iota has one but is listed under run 2.
  EXPECT_EQ(first["images"].dump(),
            R"({"alpha":"/img/alpha.jpg","beta":"/img/beta.jpg","mu & nu":"/img/munu.jpg"})");

  // An unknown id: no run, the undecided rules still listed.
  const Json none = ok("artist_check_report", R"({"runId":99})");
  EXPECT_TRUE(none["run"].is_null());
  EXPECT_TRUE(none["split"].empty() && none["whole"].empty());
  EXPECT_EQ(none["run_unknown"], 0);
  EXPECT_EQ(none["unknown"], first["unknown"]);
  // The images follow the rules listed: without run 1's split, Alpha and Beta are gone from the
  // map.
  EXPECT_EQ(none["images"].dump(), R"({"mu & nu":"/img/munu.jpg"})");

  // Decided again by run 2: listed only there.
  sql("UPDATE artist_split_rules SET run_id = 2 WHERE name_key = 'alpha & beta'");
  EXPECT_TRUE(ok("artist_check_report", R"({"runId":1})")["split"].empty());
  // Iota & Kappa, which run 2 already had, and Alpha & Beta. A rule holds a single run id, so it
  // moves from one report to the other.
  EXPECT_EQ(ok("artist_check_report", R"({"runId":2})")["split"].size(), 2u);
}

}  // namespace

// artist_check_start, artist_check_running and artist_check_name through the
// dispatcher and the program's command table, against the fake catalogue on
// loopback, unpaced, with the retry waits recorded instead of slept.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/library/artist_split_command.hpp"
#include "commands/library/event_command_fixture.hpp"
#include "helper/task/throttle.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/library/artist_split/check.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "support/fake_catalogue.hpp"
#include "support/log_lines.hpp"
#include "support/service.hpp"

namespace {

using kal::helper::task::Throttle;
using kal::platform::json::Json;
namespace split = kal::service::library::artist_split;
namespace cmd = kal::commands::library;
using namespace std::chrono_literals;

// Fixture for the background check and the single-name check. The inherited database helpers put
// credits and rules in place, the fake catalogue answers the lookups, and the emitter installed in
// SetUp gathers what the run sends. A background run calls that emitter from outside the test
// body, so events_ and running_ are read and written under mutex_.
class ArtistCheckCommandTest : public kal::test::EventCommandTest {
 protected:
  ArtistCheckCommandTest() : fake_(dir_.path()) {}
  void SetUp() override {
    EventCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 40;
    spec.albums_per_library = 4;
    spec.artists = 6;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    // "Solo" is not a doubtful credit, so a test's candidates are just the credits it sets itself.
    // Without this the generated artist names could change the totals the tests compare.
    sql("UPDATE library_cache SET artist = 'Solo'");
    // The rules are also held in memory, reached through split::rules() without a database, so
    // they are reloaded here to match this test's own database.
    split::reload_rules(*state_.pool);
    root(fake_.base() + "/ws/2");
    catalogue({});
    options({});
    // Each event with the busy flag as it was when it was sent.
    cmd::set_import_emitter_factory([this](kal::platform::shell::App&) -> kal::helper::event::Emitter {
      return [this](std::string_view name, std::string payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(name), std::move(payload));
        // The flag is read while mutex_ is held, right after the event is stored, so running_[n]
        // belongs to events_[n].
        running_.push_back(cmd::artist_check_running());
      };
    });
  }
  void TearDown() override {
    // The options hold a pointer to unpaced_ and perhaps a callback that captured locals of the
    // test body, so they are replaced before the fixture goes away.
    cmd::set_artist_check_options({});
    EventCommandTest::TearDown();
  }

  // Stores the base address in the settings. It includes the /ws/2 prefix, which has to agree with
  // the route set up in catalogue(). The helper returns void because ASSERT_TRUE needs that.
  void root(const std::string& base) {
    ASSERT_TRUE(
        kal::repository::settings::SettingsRepository::set(*state_.pool, "musicbrainz_api_base", base));
  }
  // Replaces the whole fixture rather than adding to it, so each call must list every artist the
  // catalogue should know. An empty list leaves it knowing none.
  void catalogue(const std::vector<std::string>& names) {
    Json artists = Json::array();
    for (const std::string& name : names) artists.push_back({{"name", name}});
    fake_.set_fixture({{"routes", {{"/ws/2/artist", {{"artist_search", true}}}}}, {"artists", artists}});
  }
  // The callback that receives the waits has an empty body, so waiting costs no time. The on_name
  // hook gets control during the run, which lets a test block it or throw from it; {} means no
  // hook.
  void options(std::function<void(const std::string&)> on_name) {
    cmd::set_artist_check_options(
        {{&unpaced_, 3000ms, [](std::chrono::milliseconds) {}, {}}, std::move(on_name)});
  }
  // The index counts tracks of the first library from 0. The cache row has a numeric id, while
  // library_tracks and its links use a quoted text id, hence the different fields here and in
  // links().
  void credit(int i, const std::string& text) {
    sql("UPDATE library_cache SET artist = " + q(text) +
        " WHERE id = " + std::to_string(cat_.libraries[0].tracks.at(i).cache_id));
  }
  // The text goes into a quoted SQL literal as it is, so it must be valid JSON without single
  // quotes. It is a list of [key, value] pairs, and several artists repeat the key. Earlier tags
  // of the track are overwritten.
  void artists_tag(int i, const std::string& custom_tags) {
    sql("UPDATE library_tracks SET tags = '{\"custom_tags\":" + custom_tags +
        "}' WHERE id = " + q(cat_.libraries[0].tracks.at(i).id));
  }
  // The inner query sorts by name before joining, so the expected text is alphabetical whatever
  // the order of the links: Gamma and Delta read "Delta|Gamma".
  std::string links(int i) {
    return value(
        "SELECT group_concat(name, '|') FROM (SELECT a.name FROM library_track_artists l "
        "JOIN artists a ON a.id = l.artist_id WHERE l.library_track_id = " +
        q(cat_.libraries[0].tracks.at(i).id) + " ORDER BY a.name)");
  }
  // Gives name, decision, parts, source and run id in one string. In SQL, joining with NULL makes
  // the whole result NULL, so the two nullable columns are replaced by visible marks.
  std::string rule(const std::string& key) {
    return value(
        "SELECT name || ' ' || decision || ' ' || COALESCE(parts, 'NULL') || ' ' || source || ' ' || "
        "COALESCE(run_id, '-') FROM artist_split_rules WHERE name_key = " +
        q(key));
  }
  // Reads as finished flag, checked count and error: "1 2 NULL" is a finished run with two names
  // checked and no error.
  std::string run_row(const std::string& id) {
    return value(
        "SELECT (finished_at IS NOT NULL) || ' ' || checked || ' ' || COALESCE(error, 'NULL') "
        "FROM artist_check_runs WHERE id = " +
        id);
  }
  // Starts a background check and waits for its end event.
  Json run_check() {
    // The command answers null at once while the run goes on, so its result has to come from the
    // end event.
    EXPECT_EQ(*call("artist_check_start", "{}"), "null");
    EXPECT_TRUE(kal::test::wait_until([&] { return done_event() != nullptr; }, 60s));
    return *done_event();
  }
  // A null pointer means the end event has not come yet. The first match wins, so a test that runs
  // twice must empty events_ in between.
  std::unique_ptr<Json> done_event() {
    std::lock_guard lock(mutex_);
    for (const auto& [name, payload] : events_)
      if (name == "artist-check-done") return std::make_unique<Json>(Json::parse(payload));
    return nullptr;
  }
  std::vector<Json> progress() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [name, payload] : events_)
      if (name == "artist-check-progress") out.push_back(Json::parse(payload));
    return out;
  }

  kal::test::FakeCatalogue fake_;
  Throttle unpaced_{Throttle::Clock::duration::zero()};
  kal::test::Catalogue cat_;
  std::vector<bool> running_;
};

// Two credits take two ways to a decision: the catalogue knows "Alpha & Beta" as one artist, and
// the track's own tags split "Gamma & Delta".
TEST_F(ArtistCheckCommandTest, BackgroundRunSendsItsEventsAndStoresItsRules) {
  kal::test::LogLines log;
  credit(0, "Alpha & Beta");
  credit(1, "Gamma & Delta");
  artists_tag(1, R"([["ARTISTS","Gamma"],["ARTISTS","Delta"]])");
  catalogue({"Alpha & Beta"});
  // Only Gamma has a picture beforehand, so the images of the last progress event hold gamma and
  // leave out Delta.
  sql("INSERT INTO artists (id, name, name_normalized, sort_name, image_url) VALUES "
      "('p1', 'Gamma', 'gamma', 'Gamma', '/img/gamma.jpg')");
  // The run waits on its first name until the test has asked.
  std::mutex gate;
  std::condition_variable opened;
  bool release = false, reached = false;
  // The hook reports that the run has arrived, then blocks until release is set. It is called for
  // the second name too, but release is true by then and it passes straight through.
  options([&](const std::string&) {
    std::unique_lock lock(gate);
    reached = true;
    opened.notify_all();
    opened.wait(lock, [&] { return release; });
  });
  EXPECT_EQ(*call("artist_check_start", "{}"), "null");
  {
    std::unique_lock lock(gate);
    ASSERT_TRUE(opened.wait_for(lock, 60s, [&] { return reached; }));
  }
  EXPECT_EQ(error("artist_check_start", "{}"), "busy");
  EXPECT_EQ(*call("artist_check_running", "{}"), "true");
  {
    // release changes under the gate lock, so the change cannot fall between the hook's test of
    // the predicate and its sleep, where the wake-up would be lost.
    std::lock_guard lock(gate);
    release = true;
  }
  opened.notify_all();
  ASSERT_TRUE(kal::test::wait_until([&] { return done_event() != nullptr; }, 60s));
  EXPECT_EQ(*call("artist_check_running", "{}"), "false");

  const std::string run = value("SELECT MAX(id) FROM artist_check_runs");
  EXPECT_EQ(done_event()->dump(), R"({"run_id":)" + run + R"(,"error":null})");
  const std::vector<Json> events = progress();
  // One opening event with the total, then two per name, one before and one after its decision: 1
  // + 2 * 2 = 5.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].dump(), R"({"done":0,"total":2,"name":"","decision":"","parts":[]})");
  EXPECT_EQ(events[1].dump(),
            R"({"done":0,"total":2,"name":"Alpha & Beta","decision":"","parts":[],"images":{}})");
  EXPECT_EQ(events[2].dump(),
            R"({"done":1,"total":2,"name":"Alpha & Beta","decision":"whole","parts":[],"images":{}})");
  EXPECT_EQ(events[3]["done"], 1);
  EXPECT_EQ(events[4].dump(), R"({"done":2,"total":2,"name":"Gamma & Delta","decision":"split",)"
                              R"("parts":["Gamma","Delta"],"images":{"gamma":"/img/gamma.jpg"}})");
  {
    std::lock_guard lock(mutex_);
    // The flag is already down when the end event goes out, so a listener that reacts to it finds
    // no run in progress.
    EXPECT_EQ(running_, (std::vector<bool>{true, true, true, true, true, false}));
  }
  EXPECT_EQ(rule("alpha & beta"), "Alpha & Beta whole NULL musicbrainz " + run);
  EXPECT_EQ(rule("gamma & delta"), R"(Gamma & Delta split ["Gamma","Delta"] tag )" + run);
  EXPECT_EQ(run_row(run), "1 2 NULL");
  EXPECT_EQ(links(1), "Delta|Gamma");
  EXPECT_EQ(split::rules()->count("gamma & delta"), 1u);
  EXPECT_TRUE(log.contains("🎤 Artistes vérifiés : 2/2 (1 séparés)"));
}

TEST_F(ArtistCheckCommandTest, ALibraryWithoutDoubtfulCreditsStillHasARun) {
  kal::test::LogLines log;
  const Json done = run_check();
  const std::string run = value("SELECT MAX(id) FROM artist_check_runs");
  EXPECT_EQ(done.dump(), R"({"run_id":)" + run + R"(,"error":null})");
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(progress()[0]["total"], 0);
  EXPECT_EQ(run_row(run), "1 0 NULL");
  EXPECT_TRUE(log.contains("🎤 Artistes vérifiés : 0/0 (0 séparés)"));
}

TEST_F(ArtistCheckCommandTest, CandidatesAreTheUnsettledDoubtfulPieces) {
  const std::pair<int, const char*> credits[] = {
      {0, "Zeta & Eta"},     {1, "zeta & eta "},   {2, "Main feat. Bee & Cee"},
      {3, "Whole & One"},    {4, "Split & Two"},   {5, "User & Three"},
      {6, "Unknown & Four"}, {7, "Remote & Five"}, {8, "Ärger, Öl"},
  };
  for (const auto& [i, text] : credits) credit(i, text);
  // A track with a jellyfin path is left out, so "Remote & Five" is missing from the result
  // although no rule settles it.
  sql("UPDATE library_cache SET path = 'jellyfin://server/item/7' WHERE id = " +
      std::to_string(cat_.libraries[0].tracks.at(7).cache_id));
  sql("INSERT INTO artist_split_rules (name_key, name, decision, parts, source) VALUES "
      "('whole & one', 'Whole & One', 'whole', NULL, 'musicbrainz'),"
      "('split & two', 'Split & Two', 'split', '[\"Split\",\"Two\"]', 'tag'),"
      "('user & three', 'User & Three', 'whole', NULL, 'user'),"
      "('unknown & four', 'Unknown & Four', 'unknown', '[\"Unknown\",\"Four\"]', 'musicbrainz')");
  auto names = split::candidates(*state_.pool);
  ASSERT_TRUE(names) << names.error();
  // Nine credits give four names. "zeta & eta " shares a key with "Zeta & Eta", three names have a
  // whole or split rule, and one is remote. An unknown rule does not settle a name, so it is
  // offered again, and of "Main feat. Bee & Cee" only the doubtful piece counts.
  EXPECT_EQ(*names, (std::vector<std::string>{"Bee & Cee", "Unknown & Four", "Zeta & Eta", "Ärger, Öl"}));
}

// A settled name resets the count of failures: A1 and B1 make two, C1 is settled by its tags, then
// D1, E1 and F1 make three and the run stops before G1.
TEST_F(ArtistCheckCommandTest, ThreeFailuresInARowStopTheRun) {
  kal::test::LogLines log;
  root("http://127.0.0.1:9/ws/2");
  // In order: two failures, one settled by its tags, three failures, one
  // settled by its length but never reached.
  const std::string names[] = {
      "A1 & X", "B1 & X", "C1 & X", "D1 & X", "E1 & X", "F1 & X", "G1 & X" + std::string(24, 'x')};
  for (int i = 0; i < 7; ++i) credit(i, names[i]);
  artists_tag(2, R"([["ARTISTS","C1"],["ARTISTS","X"]])");
  const Json done = run_check();
  const std::string run = value("SELECT MAX(id) FROM artist_check_runs");
  EXPECT_EQ(done["run_id"].dump(), run);
  // An unreachable catalogue is recorded in the run's row and the end event still carries no
  // error, unlike a failure to store.
  EXPECT_TRUE(done["error"].is_null());
  const std::string row = run_row(run);
  EXPECT_TRUE(row.starts_with("1 1 MusicBrainz injoignable : ")) << row;
  EXPECT_EQ(value("SELECT group_concat(name_key, '|') FROM artist_split_rules"), "c1 & x");
  // The opening event, one each for A1 and B1, two for C1, one each for D1, E1 and F1: a failed
  // name gets no second event.
  EXPECT_EQ(progress().size(), 1u + 2 + 2 + 3);
  for (const char* name : {"A1", "B1", "D1", "E1", "F1"})
    EXPECT_TRUE(log.contains(std::string("🎤 « ") + name + " & X » non vérifié : MusicBrainz injoignable : "))
        << name;
  EXPECT_FALSE(log.contains("« G1"));
  EXPECT_TRUE(log.contains("🎤 Artistes vérifiés : 1/7 (1 séparés)"));
}

TEST_F(ArtistCheckCommandTest, AStoreFailureEndsTheRunUnfinished) {
  credit(0, "Alpha & Beta");
  catalogue({"Alpha & Beta"});
  // The trigger makes every insert of a rule fail while the run's own row can still be written,
  // which leaves that row unfinished with nothing checked.
  sql("CREATE TRIGGER refuse_rule BEFORE INSERT ON artist_split_rules BEGIN "
      "SELECT RAISE(ABORT, 'règle refusée'); END");
  const Json done = run_check();
  EXPECT_TRUE(done["run_id"].is_null());
  EXPECT_TRUE(done["error"].get<std::string>().ends_with("règle refusée")) << done.dump();
  EXPECT_EQ(run_row(value("SELECT MAX(id) FROM artist_check_runs")), "0 0 NULL");
}

// The exception's text becomes the error of the end event and the flag is cleared, so a later run
// can start.
TEST_F(ArtistCheckCommandTest, AnExceptionInTheRunStillEndsIt) {
  credit(0, "Alpha & Beta");
  options([](const std::string&) { throw std::runtime_error("panne"); });
  const Json done = run_check();
  EXPECT_EQ(done.dump(), R"({"run_id":null,"error":"panne"})");
  EXPECT_EQ(*call("artist_check_running", "{}"), "false");
  options({});
  {
    std::lock_guard lock(mutex_);
    // Without this, run_check() would find the end event of the failed run and return at once.
    events_.clear();
  }
  EXPECT_EQ(run_check()["error"], nullptr);
}

TEST_F(ArtistCheckCommandTest, SingleCheckSettlesOneName) {
  kal::test::LogLines log;
  credit(0, "Alpha & Beta");
  credit(1, "Gamma & Delta");
  credit(2, "Gamma & Delta feat. Eps");
  catalogue({"Alpha & Beta", "Gamma", "Delta"});
  for (const char* name : {R"({"name":""})", R"({"name":"Solo"})"})
    EXPECT_EQ(error("artist_check_name", name), "not_doubtful") << name;
  // Names that are not doubtful are refused before a run is recorded.
  EXPECT_EQ(value("SELECT COUNT(*) FROM artist_check_runs"), "0");
  EXPECT_TRUE(error("artist_check_name", "{}").starts_with("invalid args "))
      << error("artist_check_name", "{}");

  // A user's rule is replaced; the name is taken unchanged, stored trimmed.
  sql("INSERT INTO artist_split_rules (name_key, name, decision, parts, source) VALUES "
      "('alpha & beta', 'Alpha & Beta', 'split', '[\"Alpha\",\"Beta\"]', 'user')");
  // The command answers with the run's id, which is compared below with the id in the stored rule.
  const std::string whole = *call("artist_check_name", R"({"name":"  Alpha & Beta "})");
  EXPECT_EQ(rule("alpha & beta"), "Alpha & Beta whole NULL musicbrainz " + whole);
  EXPECT_EQ(run_row(whole), "1 1 NULL");
  EXPECT_EQ(ok("artist_check_report", "{}")["run"]["id"].dump(), whole);
  EXPECT_TRUE(log.contains("🎤 Artistes vérifiés : 1/1 (0 séparés)"));

  const std::string split_run = *call("artist_check_name", R"({"name":"Gamma & Delta"})");
  EXPECT_EQ(rule("gamma & delta"), R"(Gamma & Delta split ["Gamma","Delta"] musicbrainz )" + split_run);
  EXPECT_EQ(links(1), "Delta|Gamma");
  // Settling one piece relinks every track whose credit contains it, here also the one with a
  // featured artist.
  EXPECT_EQ(links(2), "Delta|Eps|Gamma");
  EXPECT_TRUE(log.contains("🎤 Artistes vérifiés : 1/1 (1 séparés)"));
  EXPECT_EQ(ok("artist_check_report", "{}")["split"].size(), 1u);

  root("http://127.0.0.1:9/ws/2");
  // A failed lookup still answers with a run id. The row is finished with 0 checked and carries
  // the error, and no rule is stored for the name.
  const std::string failed = *call("artist_check_name", R"({"name":"Zeta & Eta"})");
  const std::string row = run_row(failed);
  EXPECT_TRUE(row.starts_with("1 0 MusicBrainz injoignable : ")) << row;
  EXPECT_EQ(value("SELECT COUNT(*) FROM artist_split_rules WHERE name_key = 'zeta & eta'"), "0");
  {
    std::lock_guard lock(mutex_);
    // The single check sends no events, whether it succeeds, is refused or fails.
    EXPECT_TRUE(events_.empty());
  }
}

}  // namespace

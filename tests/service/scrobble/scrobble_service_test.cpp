// Scrobbling storage and delivery on a real database against the stand-in
// of both services: the listen of a file, the account summary and removal,
// the batches, rejections, put-off deliveries and concurrent flushes.
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "platform/paths/paths.hpp"
#include "scrobble_fixture.hpp"
#include "support/log_lines.hpp"

namespace {

namespace scrobble_service = kal::service::scrobble_service;
using kal::entity::library::LibraryCacheCreate;
using kal::repository::scrobble::ScrobbleRepository;
using kal::test::LogLines;
using Fixture = kal::test::ScrobbleFixture;

TEST_F(Fixture, TrackReadsTheCacheRow) {
  struct Case {
    std::optional<std::string> artist, album_artist, title, album;
    std::optional<double> duration;
    std::optional<std::string> want_artist;
    std::optional<std::string> want_album;
    std::optional<std::int64_t> want_ms;
  } cases[] = {
      {" A ", "AA", "T", "B", 0.25, "A", "B", 250},
      {"  \u3000", "Album Artist", "T", "  ", 1.0009, "Album Artist", std::nullopt, 1000},
      {std::nullopt, "AA", "T", std::nullopt, 0.0, "AA", std::nullopt, std::nullopt},
      {"A", std::nullopt, "T", "B", -3.0, "A", "B", std::nullopt},
      {"A", std::nullopt, "T", "B", std::nullopt, "A", "B", std::nullopt},
      {"A", std::nullopt, "T", "B", 1e300, "A", "B", std::numeric_limits<std::int64_t>::max()},
      {" ", "", "T", "B", 1.0, std::nullopt, std::nullopt, std::nullopt},
      {"A", "AA", " \t", "B", 1.0, std::nullopt, std::nullopt, std::nullopt},
  };
  // Numbers the paths so that each case reads its own row and not one left by the case before.
  int i = 0;
  for (const auto& c : cases) {
    LibraryCacheCreate row;
    row.path = "/music/" + std::to_string(i++) + ".flac";
    row.artist = c.artist;
    row.album_artist = c.album_artist;
    row.title = c.title;
    row.album = c.album;
    row.duration = c.duration;
    cache(row);
    auto listen = scrobble_service::track(*pool, row.path, 42);
    // want_artist does double duty: when it is empty, no listen is expected at all.
    ASSERT_EQ(listen.has_value(), c.want_artist.has_value()) << row.path;
    if (!listen) continue;
    EXPECT_EQ(listen->artist, *c.want_artist);
    EXPECT_EQ(listen->title, "T");
    EXPECT_EQ(listen->album, c.want_album);
    EXPECT_EQ(listen->duration_ms, c.want_ms) << row.path;
    EXPECT_EQ(listen->listened_at, 42);
  }
  // A path without a cache row gives no listen, the same answer as a row with missing tags.
  EXPECT_FALSE(scrobble_service::track(*pool, "/music/missing.flac", 1).has_value());
}

TEST_F(Fixture, StatusDisconnectAndTheQueueOrder) {
  // Two layers: value() unwraps the result of the database call, and the optional inside it is
  // empty when the profile has no such account.
  EXPECT_EQ(scrobble_service::status(*pool, 2, "listenbrainz").value(), std::nullopt);
  connect(2, "listenbrainz", "tok2");
  connect(2, "lastfm", "sk2", std::pair<std::string, std::string>{"ownkey", "ownsecret"});
  queue(2, "listenbrainz", 3);
  queue(2, "lastfm", 1);
  auto lb = scrobble_service::status(*pool, 2, "listenbrainz").value();
  ASSERT_TRUE(lb);
  kal::platform::json::Json json = *lb;
  // Compares the whole text, so a renamed field, another order or an added field such as a token
  // fails here.
  EXPECT_EQ(json.dump(), R"({"user_name":"user","now_playing":true,"pending":3,"own_key":false})");
  EXPECT_TRUE(scrobble_service::status(*pool, 2, "lastfm").value()->own_key);

  // A second connect keeps now_playing and the queue.
  sql("UPDATE scrobble_accounts SET now_playing = 0 WHERE service = 'listenbrainz'");
  connect(2, "listenbrainz", "tok2b");
  // The flag was set to 0 directly in the table; had the second connect replaced the row with
  // defaults, it would be true again.
  EXPECT_FALSE(scrobble_service::status(*pool, 2, "listenbrainz").value()->now_playing);
  EXPECT_EQ(queued(2, "listenbrainz"), 3);

  // Removes the account together with its queue, for this service alone: the Last.fm listen of the
  // same profile is still there below.
  ASSERT_TRUE(scrobble_service::disconnect(*pool, 2, "listenbrainz"));
  EXPECT_EQ(scrobble_service::status(*pool, 2, "listenbrainz").value(), std::nullopt);
  EXPECT_EQ(queued(2, "listenbrainz"), 0);
  EXPECT_EQ(queued(2, "lastfm"), 1);
  // Deletes the profile behind the service's back, so it is the database itself that must clear
  // the accounts and queue rows depending on it.
  sql("DELETE FROM profil WHERE id = 2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_accounts") + count("SELECT COUNT(*) FROM scrobble_queue"), 0);

  // The oldest first, whatever the order of insertion.
  queue(3, "listenbrainz", 750, 2'000'000'000);
  // The later block went in first, so insertion order and time order disagree. Of the 1000 rows
  // asked for, 750 come from this older block and 250 from the newer one, whose last has index 249
  // and therefore time 2'000'000'000 + 60 * 249.
  queue(3, "listenbrainz", 750, 1'000'000'000);
  auto pending = ScrobbleRepository::find_pending(*pool, 3, "listenbrainz", 1000).value();
  ASSERT_EQ(pending.size(), 1000u);
  EXPECT_EQ(pending.front().second.listened_at, 1'000'000'000);
  EXPECT_EQ(pending[750].second.listened_at, 2'000'000'000);
  EXPECT_EQ(pending.back().second.listened_at, 2'000'000'000 + 60 * 249);
}

// A batch holds at most 1000 listens for ListenBrainz and 50 for Last.fm. So 2500 split into 1000,
// 1000 and 500, and 120 into 50, 50 and 20. Profiles are not mixed in one request: the single
// listen of profile 3 travels alone.
TEST_F(Fixture, BatchesOfEachService) {
  connect(2, "listenbrainz", "tok2");
  connect(2, "lastfm", "sk2");
  connect(3, "listenbrainz", "tok3");
  queue(2, "listenbrainz", 2500);
  queue(2, "lastfm", 120);
  queue(3, "listenbrainz", 1);
  scrobble_service::flush_all(pool);
  EXPECT_EQ(batches("listenbrainz"), (std::vector<int>{1000, 1000, 500, 1}));
  EXPECT_EQ(batches("lastfm"), (std::vector<int>{50, 50, 20}));
  auto s = fake.state();
  EXPECT_EQ(s["accepted"]["listenbrainz"]["ana"].size(), 2500u);
  // A batch of one is sent as "single", a larger one as "import".
  EXPECT_EQ(s["accepted"]["listenbrainz"]["bo"][0]["kind"], "single");
  EXPECT_EQ(s["accepted"]["listenbrainz"]["ana"][0]["kind"], "import");
  EXPECT_EQ(s["accepted"]["lastfm"]["ana"].size(), 120u);
  // The last title shows that the order is kept across the three batches.
  EXPECT_EQ(s["accepted"]["lastfm"]["ana"][119]["title"], "t119");
  // The queue holds 200'000 milliseconds; Last.fm is sent seconds, as text.
  EXPECT_EQ(s["accepted"]["lastfm"]["ana"][0]["duration"], "200");
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue"), 0);
}

// The queue is exactly one full batch, so the refusal hits a request carrying many good listens.
// The service has to find the bad one, drop it and still deliver the others. Last.fm is tried with
// two different error codes, which must lead to the same result.
TEST_F(Fixture, OneRefusedListenIsTheOnlyOneDropped) {
  struct Case {
    std::string service;
    int code;
    int queued;
  } cases[] = {{"listenbrainz", 0, 1000}, {"lastfm", 6, 50}, {"lastfm", 7, 50}};
  for (const auto& c : cases) {
    // The cases share one database; without this, accounts of an earlier case would be flushed as
    // well.
    sql("DELETE FROM scrobble_queue");
    sql("DELETE FROM scrobble_accounts");
    connect(2, c.service, c.service == "lastfm" ? "sk2" : "tok2");
    fake.configure({{"reject_artists", {"Refused"}}, {"reject_code", c.code}});
    queue(2, c.service, c.queued / 2, 1'000'000'000);
    // Places the refused listen in the middle. With 50 queued, 25 good ones run from 0 to 1440
    // seconds after the start, this one comes at 1500, and 24 more begin at 3000: 25 + 1 + 24 =
    // 50, of which 49 are accepted.
    queue(2, c.service, 1, 1'000'000'000 + 30 * c.queued, "Refused");
    queue(2, c.service, c.queued / 2 - 1, 1'000'000'000 + 60 * c.queued);
    LogLines log;
    std::size_t before = fake.accepted(c.service, "ana");
    scrobble_service::flush(pool, 2);
    EXPECT_EQ(fake.accepted(c.service, "ana") - before, static_cast<std::size_t>(c.queued - 1)) << c.service;
    EXPECT_EQ(queued(2, c.service), 0);
    EXPECT_TRUE(log.contains(fmt::format("🎧 {} a refusé 1 écoute(s), écartées : ", c.service))) << c.service;
  }
}

// Both services fail in the same flush, and each must report its own reason and keep its whole
// queue. An error that concerns the account or the service, unlike a refused listen, drops
// nothing.
TEST_F(Fixture, PutOffDeliveriesKeepTheirListens) {
  connect(2, "listenbrainz", "tok2");
  connect(2, "lastfm", "sk2");
  queue(2, "listenbrainz", 5);
  queue(2, "lastfm", 120);
  struct Case {
    kal::platform::json::Json config;
    std::string line;
  } cases[] = {
      {{{"lastfm_error", {{"code", 9}, {"message", "Invalid session key"}}}, {"lb_status", 503}},
       "🎧 lastfm : envoi remis à plus tard (Last.fm 9 : Invalid session key)"},
      {{{"lastfm_error", {{"code", 11}, {"message", "Service Offline"}}}},
       "🎧 lastfm : envoi remis à plus tard (Last.fm 11 : Service Offline)"},
  };
  for (const auto& c : cases) {
    // The second case does not name lb_status, yet the 503 is still expected: a setting stays in
    // force until it is configured again, which is why both are set to null afterwards.
    fake.configure(c.config);
    LogLines log;
    scrobble_service::flush(pool, 2);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_TRUE(log.contains("🎧 listenbrainz : envoi remis à plus tard (HTTP 503 service trouble)"));
    // Still the full 120, more than two batches' worth: after a failed batch nothing is marked as
    // done.
    EXPECT_EQ(queued(2, "lastfm"), 120);
    EXPECT_EQ(queued(2, "listenbrainz"), 5);
  }
  // ListenBrainz unreachable, Last.fm still tried.
  fake.configure({{"lastfm_error", nullptr}, {"lb_status", nullptr}});
  // Only the ListenBrainz address is changed, to a local port where no server is expected. A
  // refused connection for one service must not stop the flush from going on to the other.
  kal::core::scrobble::set_hosts({fake.base(), fake.base(), "http://127.0.0.1:1"});
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(queued(2, "listenbrainz"), 5);
  EXPECT_EQ(queued(2, "lastfm"), 0);
}

// Three accounts, one of them stuck: profile 2 has no pair of its own and the built-in one is
// empty. Its Last.fm listens wait, while its ListenBrainz account and the Last.fm account of
// profile 3 are delivered in the same flush.
TEST_F(Fixture, LastfmWithoutAnyKeyWaits) {
  kal::core::scrobble::lastfm::set_builtin_values("", "");
  connect(2, "lastfm", "sk2");
  connect(2, "listenbrainz", "tok2");
  connect(3, "lastfm", "skown", std::pair<std::string, std::string>{"ownkey", "ownsecret"});
  queue(2, "lastfm", 3);
  queue(2, "listenbrainz", 3);
  queue(3, "lastfm", 2);
  LogLines log;
  scrobble_service::flush_all(pool);
  EXPECT_TRUE(log.contains("🎧 Last.fm : aucune clé d'API, les écoutes attendent"));
  EXPECT_EQ(queued(2, "lastfm"), 3);
  EXPECT_EQ(queued(2, "listenbrainz"), 0);
  EXPECT_EQ(queued(3, "lastfm"), 0);  // its own pair
}

// Guards against lost work when two flushes overlap. The second caller returns without delivering,
// so the first must look again for listens queued meanwhile, even those of another profile.
TEST_F(Fixture, AFlushSkippedWhileAnotherRunsIsServedByIt) {
  connect(2, "listenbrainz", "tok2");
  connect(3, "listenbrainz", "tok3");
  queue(2, "listenbrainz", 3000);
  // With 3000 listens there are three batches to send, and slow answers keep the first flush busy
  // long enough for the second one to meet it.
  fake.configure({{"delay", {0.3, 0.3}}});
  std::thread first([&] { scrobble_service::flush(pool, 2); });
  // Waits for the flag instead of sleeping: profile 3 must be queued only once the first flush is
  // known to be running.
  ASSERT_TRUE(kal::test::wait_until([] { return scrobble_service::FLUSHING_LISTENBRAINZ.load(); }));
  queue(3, "listenbrainz", 2);
  scrobble_service::flush(pool, 3);  // skips ListenBrainz while the first delivers
  // The queue can be judged only after this, since the first thread is the one that delivers for
  // both profiles.
  first.join();
  EXPECT_EQ(queued(2, "listenbrainz") + queued(3, "listenbrainz"), 0);
  EXPECT_EQ(fake.accepted("listenbrainz", "bo"), 2u);
}

// Delivery and deletion are separate steps, and here the second one fails. The service must
// remember which rows were accepted even though they are still in the table, or each later flush
// would send them again.
TEST_F(Fixture, DeliveredRowsThatCannotBeDeletedAreNeverResent) {
  connect(2, "listenbrainz", "tok2");
  queue(2, "listenbrainz", 10);
  sql("CREATE TRIGGER keep BEFORE DELETE ON scrobble_queue BEGIN SELECT RAISE(ABORT, 'kept'); END");
  LogLines log;
  scrobble_service::flush(pool, 2);
  // The second flush finds the same 10 rows and must send nothing; the single batch of 10 below
  // proves it.
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(queued(2, "listenbrainz"), 10);
  EXPECT_EQ(batches("listenbrainz"), std::vector<int>{10});
  EXPECT_TRUE(log.contains("🎧 listenbrainz : 10 écoute(s) traitée(s) mais non effacée(s)"));
  sql("DROP TRIGGER keep");
  queue(2, "listenbrainz", 1, 1'800'000'000);
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(queued(2, "listenbrainz"), 0);
  // With deletion possible again, just the new listen is sent, and the 10 remembered rows leave
  // the table with it: 10 + 1 = 11 accepted in total.
  EXPECT_EQ(batches("listenbrainz"), (std::vector<int>{10, 1}));
  EXPECT_EQ(fake.accepted("listenbrainz", "ana"), 11u);
}

// Five failed flushes, each after new listens, pile up a backlog that one flush must then clear in
// order of time and without repeats.
TEST_F(Fixture, AfterAnOutageOldestFirstEachOnce) {
  connect(2, "listenbrainz", "tok2");
  connect(2, "lastfm", "sk2");
  const std::int64_t day_ago = std::time(nullptr) - 86'400;
  fake.configure({{"down", true}});
  for (int trigger = 0; trigger < 5; ++trigger) {
    // Each block covers 29 minutes and starts an hour after the last, so the blocks never overlap.
    // Five of 30 make 150 for each service, 300 together.
    queue(2, "listenbrainz", 30, day_ago + trigger * 3600);
    queue(2, "lastfm", 30, day_ago + trigger * 3600);
    scrobble_service::flush(pool, 2);
  }
  EXPECT_EQ(queued(2, "listenbrainz") + queued(2, "lastfm"), 300);
  fake.configure({{"down", false}});
  scrobble_service::flush(pool, 2);
  auto s = fake.state();
  for (std::string service : {"listenbrainz", "lastfm"}) {
    const auto& got = s["accepted"][service]["ana"];
    ASSERT_EQ(got.size(), 150u) << service;
    for (std::size_t i = 1; i < got.size(); ++i) {
      // Compares neighbours over the full list, so the order must also hold from one batch to the
      // next.
      EXPECT_LE(got[i - 1]["listened_at"].get<std::int64_t>(), got[i]["listened_at"].get<std::int64_t>());
    }
    for (const auto& [key, n] : s["counts"][service].items()) EXPECT_EQ(n, 1) << key;
  }
}

TEST_F(Fixture, ScrobbleListenQueuesOncePerAccount) {
  LibraryCacheCreate row;
  row.path = "/music/a.flac";
  row.album_artist = "Album Artist";
  row.title = "Song";
  row.duration = 180.5;
  cache(row);
  // Retried deliveries keep the rows where the test reads them.
  kal::core::scrobble::set_hosts({"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
  // A file in the podcasts folder of the app's data directory, which is never scrobbled. It does
  // not need to exist.
  const std::string episode = (kal::platform::paths::app_data_dir() / "podcasts" / "x" / "e.mp3").string();

  // The counter keeps growing and other tests may have raised it, so the checks compare with this
  // starting value.
  auto spawned = scrobble_service::flushes_spawned();
  scrobble_service::listen(pool, 2, row.path, 100);  // no account
  // With no account there is nothing to queue, so no background flush is started either.
  EXPECT_EQ(scrobble_service::flushes_spawned(), spawned);

  connect(2, "listenbrainz", "tok2");
  connect(2, "lastfm", "sk2");
  LogLines log;
  scrobble_service::listen(pool, 2, episode, 100);
  scrobble_service::listen(pool, 2, "/music/missing.flac", 100);
  EXPECT_EQ(scrobble_service::flushes_spawned(), spawned);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue"), 0);
  EXPECT_TRUE(log.contains("🎧 Écoute non envoyée (artiste ou titre manquant) : /music/missing.flac"));
  // find gives -1 when no line matches: an episode is passed over silently, while a music file
  // without usable tags is reported.
  EXPECT_EQ(log.find(episode), -1);

  scrobble_service::listen(pool, 2, row.path, 100);
  // One flush serves both accounts, although two rows were written.
  EXPECT_EQ(scrobble_service::flushes_spawned(), spawned + 1);
  // The row shows the cache values after conversion: the album artist stands in for the missing
  // artist, 180.5 seconds become 180500 milliseconds, and the missing album is NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue WHERE artist = 'Album Artist' AND title = 'Song' AND "
                  "listened_at = 100 AND duration_ms = 180500 AND album IS NULL"),
            2);

  // A failed insert for one service leaves the other's row and the flush.
  sql("CREATE TRIGGER no_lastfm BEFORE INSERT ON scrobble_queue WHEN NEW.service = 'lastfm' "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  scrobble_service::listen(pool, 2, row.path, 200);
  EXPECT_EQ(scrobble_service::flushes_spawned(), spawned + 2);
  // The one row is ListenBrainz's; each account is inserted independently, so the refusal of the
  // other does not undo it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue WHERE listened_at = 200"), 1);
  // The background flushes end before the database goes.
  EXPECT_TRUE(kal::test::wait_until([] { return scrobble_service::flushes_running() == 0; }));
}

}  // namespace

namespace {

// Addresses are tidied before use: a trailing slash and surrounding blanks are removed. Plain http
// is accepted for a loopback address but not for the remote host in this example, and the refusal
// is logged under the name of the setting.
TEST_F(Fixture, HostsComeFromTheSettingsWhenSafe) {
  sql("INSERT INTO settings (key, value) VALUES ('listenbrainz_api_base', 'http://127.0.0.1:9/'), "
      "('lastfm_api_base', 'http://evil.example.org'), ('lastfm_auth_base', ' https://auth.example.org ')");
  LogLines log;
  scrobble_service::load_hosts(*pool);
  auto hosts = kal::core::scrobble::hosts();
  EXPECT_EQ(hosts.listenbrainz_api, "http://127.0.0.1:9");
  EXPECT_EQ(hosts.lastfm_api, "https://ws.audioscrobbler.com");
  EXPECT_EQ(hosts.lastfm_auth, "https://auth.example.org");
  EXPECT_TRUE(log.contains("🎧 lastfm_api_base : adresse refusée"));
}

}  // namespace

namespace {

// The row as the page calls it: camelCase arguments, null answered at once.
TEST_F(Fixture, TheCommandRowAnswersNullAndQueues) {
  LibraryCacheCreate row;
  row.path = "/music/b.flac";
  row.artist = "A";
  row.title = "T";
  cache(row);
  kal::core::scrobble::set_hosts({"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
  connect(2, "listenbrainz", "tok2");
  // Static, so the table outlives each call made through it in this test.
  static const kal::commands::handler::CommandTable table({kal::commands::online_commands()});
  // This command works from the state alone; the other two members can stay null.
  kal::commands::handler::CommandContext context{&state, nullptr, nullptr};
  struct Case {
    std::string args;
    std::string answer;
  } cases[] = {
      {R"({"profilId": 2, "path": "/music/b.flac", "listenedAt": 1700000000})", "null"},
      {R"({"profilId": 2, "path": "/music/b.flac"})", "error"},
  };
  for (const auto& c : cases) {
    auto r = kal::test::dispatch_call(table, context, "scrobble_listen", c.args);
    // Any failure is turned into the word "error", so the test depends on the call failing and not
    // on the wording.
    EXPECT_EQ(r ? *r : std::string("error"), c.answer) << c.args;
  }
  // The answer does not wait for delivery, so the queued row is the proof that the first call did
  // its work. The second call, without listenedAt, fails on its arguments.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue WHERE listened_at = 1700000000"), 1);
  // Background flushes use the pool, so they must be over before the fixture is torn down.
  EXPECT_TRUE(kal::test::wait_until([] { return scrobble_service::flushes_running() == 0; }));
}

}  // namespace

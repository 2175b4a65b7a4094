// The scrobbling account commands and now-playing announcements through the
// dispatcher, on a real database, against the stand-in of both services:
// the Last.fm web authorisation, the ListenBrainz token check, the switches
// and what each announcement sends.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "platform/paths/paths.hpp"
#include "service/scrobble/scrobble_fixture.hpp"
#include "service/scrobble/scrobble_secret.hpp"
#include "support/log_lines.hpp"

namespace {

namespace scrobble_service = kal::service::scrobble_service;
namespace scrobble_secret = kal::service::scrobble_secret;
namespace lastfm = kal::core::scrobble::lastfm;
using kal::entity::library::LibraryCacheCreate;
using kal::platform::json::Json;
using kal::repository::scrobble::ScrobbleRepository;
using kal::test::LogLines;

// Adds to the shared fixture a way to call commands by name, a look into the pending
// authorisations and readers for the stored accounts. The tests judge a command by its answer, the
// row it leaves, the requests the fake server counted and the log.
class ScrobbleCommands : public kal::test::ScrobbleFixture {
 protected:
  kal::commands::handler::CommandContext context{&state, nullptr, nullptr};

  // Pending authorisations sit in a process-wide map, so both profiles used here are cancelled. A
  // flush runs in the background after a connection; waiting for it before the base teardown keeps
  // it from outliving the fixture it started from.
  void TearDown() override {
    for (std::int64_t p : {2, 3}) scrobble_service::lastfm_cancel(p);
    EXPECT_TRUE(kal::test::wait_until([] { return scrobble_service::flushes_running() == 0; }));
    ScrobbleFixture::TearDown();
  }
  // Folds both outcomes into one Json: a failed command becomes {"error": text}, a successful one
  // its parsed answer. One EXPECT_EQ can then tell "ana", null and an error apart.
  Json invoke(const std::string& name, const Json& args) {
    // Built on the first call and shared by the later ones. It holds the online family alone, so a
    // command of another family cannot be reached through invoke.
    static const kal::commands::handler::CommandTable table({kal::commands::online_commands()});
    auto r = kal::test::dispatch_call(table, context, name, args.dump());
    if (!r) return {{"error", r.error()}};
    return Json::parse(*r);
  }
  // The map itself may be unset, as after the Restart step, so it is tested before the lookup. The
  // lock is needed because a finish may run on another thread.
  bool pending(std::int64_t profile) {
    std::lock_guard lock(scrobble_service::PENDING_AUTH.mutex);
    return scrobble_service::PENDING_AUTH.map && scrobble_service::PENDING_AUTH.map->contains(profile);
  }
  // An empty optional means there is no row for this profile and service. A failed query is a
  // separate outcome of the repository call, unwrapped by value() and not reported as a missing
  // account.
  std::optional<kal::entity::scrobble::ScrobbleAccount> account(std::int64_t profile, const std::string& service) {
    return ScrobbleRepository::find_account(*pool, profile, service).value();
  }
  // Checks that the column holds protected text before revealing it with the profile, service and
  // column it belongs to. A value that cannot be revealed comes back as "(unreadable)", which then
  // fails the caller's comparison instead of stopping the test.
  std::string revealed(std::int64_t profile, const std::string& service, const std::string& column,
                       const std::string& stored) {
    EXPECT_TRUE(scrobble_secret::is_protected(stored)) << column;
    return scrobble_secret::reveal({profile, service, column}, stored).value_or("(unreadable)");
  }
};

// One connection attempt of profile 2 as a list of steps, then what is left.
enum class Do { Begin, Approve, Finish, Configure, Restart, Trigger };
// Each kind reads just the fields it needs: Restart and Trigger read neither, Approve and
// Configure ignore want. A Finish that wants null expects the answer given while the authorisation
// is still waiting.
struct Step {
  Do what;
  // For Approve this is an index from 0 into the addresses collected so far. A begin that answered
  // an error adds none, so it does not count.
  Json arg = Json::object();  // Begin: its arguments; Approve: which begin's address; Configure: the stand-in's
  Json want = nullptr;        // Begin: "address" or {"error"}; Finish: the answer
};
struct After {
  bool pending = false;
  // The two levels separate three results: nullopt means no row, an engaged outer value holding an
  // empty optional means a row with a null api_key (the built-in pair was used), and a string
  // means the user's own key. That is why the cases write std::optional<std::string>() in one
  // place and std::nullopt in another.
  std::optional<std::optional<std::string>> api_key;  // none: no account row; else its api_key
  // Compared with the growth of the fake's whole call list; -1 leaves the count unchecked.
  int lastfm_calls = -1;                              // Last.fm requests of the whole case, when given
  std::string warning = "";                           // a line the log holds, when given
  bool flushed = false;                               // a flush started
};
struct Case {
  std::string name;
  // Key and secret handed to set_builtin_values before the steps run, in place of what the build
  // carries.
  std::pair<std::string, std::string> builtin;
  std::vector<Step> steps;
  After after;
};

// A marker compared with Step::want, not an expected answer: a real address is not known in
// advance, so a begin that wants it has to answer some string, which is kept for Approve.
const Json address = "address";
Json error(const char* text) { return {{"error", text}}; }
// Makes the configure body that replaces the answer to one method, for example {"lastfm_answers":
// {"auth.getSession": {"error": 15, "message": "Token expired"}}}. The double braces matter: Json
// reads a list of key and value pairs as an object.
Json answering(const char* method, Json answer) { return {{"lastfm_answers", {{method, std::move(answer)}}}}; }
Json lastfm_code(int code, const char* message) { return {{"error", code}, {"message", message}}; }

// The cases fix when a pending authorisation survives a finish. It stays after an unapproved
// token, an answer without a name, a transport failure and a failed store, so the user can finish
// again. It goes after a success and after codes 4, 11, 15 and 26.
TEST_F(ScrobbleCommands, LastfmConnects) {
  // The second pair is blank rather than unset: an empty key with a secret of one space has to
  // count as no pair, which gives no_key without a request.
  const std::pair<std::string, std::string> built_in{"appkey", "appsecret"}, none{"", " "};
  // The request counts follow from the steps. In the first case one getToken and two getSession
  // calls make 3; two begins and two finishes make 4. After code 15 the entry is gone, so the
  // second finish answers expired by itself and the count stays at 2. With the server down, the
  // finish adds nothing to the 1 of its begin.
  const Case cases[] = {
      {"built-in pair, finish before and after approval",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Finish, {}, nullptr},
        {Do::Approve, 0},
        {Do::Finish, {}, "ana"}},
       {.pending = false, .api_key = std::optional<std::string>(), .lastfm_calls = 3, .warning = "", .flushed = true}},
      {"own pair with spaces, trimmed and stored protected",
       built_in,
       {{Do::Begin, {{"profilId", 2}, {"apiKey", " ownkey "}, {"apiSecret", "\townsecret "}}, address},
        {Do::Approve, 0},
        {Do::Finish, {}, "ana"}},
       {.pending = false, .api_key = "ownkey", .lastfm_calls = 2, .warning = "", .flushed = true}},
      {"a key with a blank secret takes the built-in pair",
       built_in,
       {{Do::Begin, {{"profilId", 2}, {"apiKey", "ownkey"}, {"apiSecret", "  "}}, address},
        {Do::Approve, 0},
        {Do::Finish, {}, "ana"}},
       {.pending = false, .api_key = std::optional<std::string>(), .lastfm_calls = 2, .warning = "", .flushed = true}},
      {"no pair in a build without one",
       none,
       {{Do::Begin, {{"profilId", 2}}, error("no_key")}, {Do::Finish, {}, error("expired")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 0}},
      {"two begins: only the second token works",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Begin, {{"profilId", 2}}, address},
        {Do::Approve, 0},
        {Do::Finish, {}, nullptr},
        {Do::Approve, 1},
        {Do::Finish, {}, "ana"}},
       {.pending = false, .api_key = std::optional<std::string>(), .lastfm_calls = 4, .warning = "", .flushed = true}},
      {"a restart between begin and finish",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address}, {Do::Approve, 0}, {Do::Restart}, {Do::Finish, {}, error("expired")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 1}},
      {"code 15: expired, then expired without a request",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Configure, answering("auth.getSession", lastfm_code(15, "Token expired"))},
        {Do::Finish, {}, error("expired")},
        {Do::Finish, {}, error("expired")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 2}},
      {"code 4 expires too",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Configure, answering("auth.getSession", lastfm_code(4, "Invalid authentication token supplied"))},
        {Do::Finish, {}, error("expired")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 2}},
      {"getToken without a token",
       built_in,
       {{Do::Configure, answering("auth.getToken", {{"lfm", "ok"}})}, {Do::Begin, {{"profilId", 2}}, error("unreachable")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 1, .warning = "🎧 Last.fm injoignable : jeton absent"}},
      {"an unknown own key (10)",
       built_in,
       {{Do::Begin, {{"profilId", 2}, {"apiKey", "stranger"}, {"apiSecret", "s"}}, error("bad_key")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 1}},
      {"a wrong own secret (13)",
       built_in,
       {{Do::Begin, {{"profilId", 2}, {"apiKey", "ownkey"}, {"apiSecret", "wrong"}}, error("bad_key")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 1}},
      {"a suspended key on finish (26) drops the entry",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Configure, answering("auth.getSession", lastfm_code(26, "Suspended API key"))},
        {Do::Finish, {}, error("bad_key")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 2}},
      {"another code",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Configure, answering("auth.getSession", lastfm_code(11, "Service Offline"))},
        {Do::Finish, {}, error("Last.fm 11 : Service Offline")}},
       {.pending = false, .api_key = std::nullopt, .lastfm_calls = 2}},
      {"a session answer without a name keeps waiting",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address},
        {Do::Configure, answering("auth.getSession", {{"session", {{"key", "k"}}}})},
        {Do::Finish, {}, nullptr}},
       {.pending = true, .api_key = std::nullopt, .lastfm_calls = 2}},
      {"a transport failure on finish keeps the entry",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address}, {Do::Approve, 0}, {Do::Configure, {{"down", true}}}, {Do::Finish, {}, nullptr}},
       {.pending = true, .api_key = std::nullopt, .lastfm_calls = 1}},
      {"a store failure keeps the entry and starts no flush",
       built_in,
       {{Do::Begin, {{"profilId", 2}}, address}, {Do::Approve, 0}, {Do::Trigger}, {Do::Finish, {}, {{"error_has", "refused row"}}}},
       {.pending = true, .api_key = std::nullopt, .lastfm_calls = 2}},
  };
  // The cases share one database, one fake server and one process. Each pass therefore starts by
  // resetting the configuration, measures counters as differences and ends by removing what it
  // stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lastfm::set_builtin_values(c.builtin.first, c.builtin.second);
    // Configured answers last until replaced. Without this reset the code 15 answer of one case
    // would make the finishes of later cases expire too.
    fake.configure({{"lastfm_answers", Json::object()}, {"down", false}});
    // The call list and the flush counter grow through the whole test, so the checks below
    // subtract these starting values.
    const std::size_t calls_before = fake.state()["calls"].size();
    const std::size_t flushes_before = scrobble_service::flushes_spawned();
    std::vector<std::string> addresses;
    // Created before the steps so that a warning logged during any of them can be found
    // afterwards.
    LogLines log;
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Do::Begin: {
          Json got = invoke("lastfm_begin", step.arg);
          if (step.want == address) {
            // Fatal because the next line needs a string, and a later Approve would otherwise pick
            // the wrong address or none.
            ASSERT_TRUE(got.is_string()) << got.dump();
            addresses.push_back(got.get<std::string>());
          } else {
            EXPECT_EQ(got, step.want);
          }
          break;
        }
        // Plays the part of the user who opens the page and approves. at() throws if a case names
        // an address that no begin produced.
        case Do::Approve: EXPECT_EQ(fake.visit(addresses.at(step.arg.get<std::size_t>())), 200); break;
        case Do::Finish: {
          Json got = invoke("lastfm_finish", {{"profilId", 2}});
          // contains() is false for null and for a string, so the plain answers go to the exact
          // comparison. The store failure is matched by substring because the database layer may
          // put words around the trigger's message.
          if (step.want.contains("error_has")) {
            EXPECT_NE(got.value("error", "").find(step.want["error_has"].get<std::string>()), std::string::npos)
                << got.dump();
          } else {
            EXPECT_EQ(got, step.want);
          }
          break;
        }
        case Do::Configure: fake.configure(step.arg); break;
        case Do::Restart: {
          // The lock ends with this block, so the Finish that follows can take the mutex again.
          std::lock_guard lock(scrobble_service::PENDING_AUTH.mutex);
          scrobble_service::PENDING_AUTH.map.reset();  // what a new process starts with
          break;
        }
        case Do::Trigger:
          // Makes the account insert fail after Last.fm has already given a session, which is the
          // one way here to reach a store failure. The name refuse is what the cleanup drops.
          sql("CREATE TRIGGER refuse BEFORE INSERT ON scrobble_accounts BEGIN SELECT RAISE(ABORT, 'refused row'); END");
          break;
      }
    }
    EXPECT_EQ(pending(2), c.after.pending);
    auto row = account(2, "lastfm");
    // Presence is compared first; the columns are read only when a row both exists and was
    // expected.
    EXPECT_EQ(row.has_value(), c.after.api_key.has_value());
    if (row && c.after.api_key) {
      EXPECT_EQ(row->user_name, "ana");
      // Dereferences the outer level only, so a null column is compared with an empty optional and
      // an own key with its text.
      EXPECT_EQ(row->api_key, *c.after.api_key);
      // Secret and key are stored together or not at all: with the built-in pair neither is copied
      // into the row.
      EXPECT_EQ(row->api_secret.has_value(), c.after.api_key->has_value());
      if (row->api_secret) {
        // The case sent "\townsecret ", so equality here also shows that the secret was trimmed
        // before it was protected.
        EXPECT_EQ(revealed(2, "lastfm", "api_secret", *row->api_secret), "ownsecret");
      }
      EXPECT_EQ(revealed(2, "lastfm", "token", row->token).size(), 32u);  // the stand-in's session key
    }
    if (c.after.lastfm_calls >= 0) {
      const Json calls = fake.state()["calls"];
      // Every recorded request counts, whatever its method. The flush after a connection finds an
      // empty queue in this test, so it is not expected to add any.
      EXPECT_EQ(calls.size() - calls_before, static_cast<std::size_t>(c.after.lastfm_calls));
    }
    if (!c.after.warning.empty()) {
      EXPECT_TRUE(log.contains(c.after.warning));
    }
    // A flush is started by a successful connection and by nothing else in these cases, and once
    // per connection.
    EXPECT_EQ(scrobble_service::flushes_spawned() - flushes_before, c.after.flushed ? 1u : 0u);
    for (const std::string& a : addresses) {
      EXPECT_TRUE(a.starts_with(fake.base() + "/api/auth/?api_key=")) << a;
      // Both secrets that lead to an address, appsecret and ownsecret, contain the word "secret",
      // so one search shows that neither got into the page's address.
      EXPECT_EQ(a.find("secret"), std::string::npos) << a;
    }
    // IF EXISTS because only one case creates the trigger; left in place it would refuse the
    // account of any case added after it.
    sql("DROP TRIGGER IF EXISTS refuse");
    sql("DELETE FROM scrobble_accounts");
    // Three cases end with the entry still pending, and the next one has to begin without it.
    scrobble_service::lastfm_cancel(2);
    // A flush left running could still touch the accounts or the call list while the next case is
    // being measured.
    ASSERT_TRUE(kal::test::wait_until([] { return scrobble_service::flushes_running() == 0; }));
  }
  lastfm::set_builtin_values("", "");
  EXPECT_EQ(invoke("lastfm_has_builtin_key", Json::object()), false);
  // Spaces around a value do not make it blank, so this pair counts as present.
  lastfm::set_builtin_values(" appkey ", "appsecret");
  EXPECT_EQ(invoke("lastfm_has_builtin_key", Json::object()), true);
}


// A finish drops only the authorisation it exchanged: a begin answered
// while its request was out stays pending.
TEST_F(ScrobbleCommands, AFinishKeepsABeginMadeDuringIt) {
  const std::string first = invoke("lastfm_begin", {{"profilId", 2}}).get<std::string>();
  ASSERT_EQ(fake.visit(first), 200);
  // Makes the fake withhold its getSession answer, which keeps the finish inside its request while
  // the second begin is made.
  fake.configure({{"hold", {"auth.getSession"}}});
  Json finished;
  // The finish blocks until the held answer comes, so it needs its own thread. The test reads
  // finished after join() and not before.
  std::thread finish([&] { finished = invoke("lastfm_finish", {{"profilId", 2}}); });
  // Once the request is recorded, the finish has already chosen the first token. The result is
  // kept and asserted later: returning here with the thread still joinable would terminate the
  // process.
  const bool held = kal::test::wait_until([&] { return fake.calls("auth.getSession") == 1; });
  const Json second = invoke("lastfm_begin", {{"profilId", 2}});
  // Has to come before join(), since the finish cannot return while its answer is withheld.
  fake.configure({{"hold", Json::array()}});
  finish.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(finished, "ana");
  // The entry is the second begin's. Had the finish removed whatever was stored for the profile,
  // the approval and finish below would have nothing to exchange.
  EXPECT_TRUE(pending(2));
  ASSERT_EQ(fake.visit(second.get<std::string>()), 200);
  EXPECT_EQ(invoke("lastfm_finish", {{"profilId", 2}}), "ana");
  EXPECT_FALSE(pending(2));
}

// Listens queued before an account existed leave right after it connects.
TEST_F(ScrobbleCommands, AConnectDeliversWhatWasQueued) {
  queue(2, "lastfm", 3);
  queue(2, "listenbrainz", 2);
  const std::string page = invoke("lastfm_begin", {{"profilId", 2}}).get<std::string>();
  ASSERT_EQ(fake.visit(page), 200);
  ASSERT_EQ(invoke("lastfm_finish", {{"profilId", 2}}), "ana");
  // The finish answers before the flush has delivered, so the count is polled rather than read
  // once.
  EXPECT_TRUE(kal::test::wait_until([&] { return fake.accepted("lastfm", "ana") == 3; }));
  EXPECT_EQ(invoke("listenbrainz_connect", {{"profilId", 2}, {"token", "tok2"}}), "ana");
  EXPECT_TRUE(kal::test::wait_until([&] { return fake.accepted("listenbrainz", "ana") == 2; }));
  // A service can have accepted a listen while its row is still in the queue, so the empty queue
  // is awaited separately.
  EXPECT_TRUE(kal::test::wait_until([&] { return queued(2, "lastfm") + queued(2, "listenbrainz") == 0; }));
}

// Starts from an existing account, so that a refused token can be shown to leave it alone. Then
// come the switch and status across a reconnect, and a Last.fm disconnect made between begin and
// finish.
TEST_F(ScrobbleCommands, ListenbrainzConnects) {
  connect(3, "listenbrainz", "tok3");
  // Three kinds of token: known with a name, known with null for a name (answered no_account), and
  // absent from the map (answered token_refused).
  fake.configure({{"lb_tokens", {{"tok2", "ana"}, {"tok3", "bo"}, {"nameless", nullptr}}}});
  struct Case {
    std::string token;
    Json want;
    std::string sent;  // the token the service read
    // Replaces the ListenBrainz host for one case. An empty text keeps the fake server; the value
    // given points to a local port where nothing is expected to answer.
    std::string hosts = "";
  } cases[] = {
      {"   ", error("token_refused"), ""},
      {"stranger", error("token_refused"), "stranger"},
      {"nameless", error("no_account"), "nameless"},
      {"tok2", error("unreachable"), "", "http://127.0.0.1:1"},
      {" tok2 ", "ana", "tok2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    kal::core::scrobble::set_hosts({fake.base(), fake.base(), c.hosts.empty() ? fake.base() : c.hosts});
    const std::size_t before = fake.calls("validate-token");
    EXPECT_EQ(invoke("listenbrainz_connect", {{"profilId", 3}, {"token", c.token}}), c.want);
    const Json calls = fake.state()["calls"];
    if (c.hosts.empty()) {
      // The blank token is also sent: trimmed to an empty text, it reaches the service, which
      // refuses it. The assertion is fatal so that calls.back() below is this very request.
      ASSERT_EQ(fake.calls("validate-token"), before + 1);
      EXPECT_EQ(calls.back()["token"], c.sent);
    }
    // A refusal leaves the earlier account as it was; the last case replaces it.
    auto row = account(3, "listenbrainz");
    ASSERT_TRUE(row);
    // Errors are objects and a success is the user's name, so the type of the wanted answer says
    // whether the account was replaced.
    const bool took = c.want.is_string();
    EXPECT_EQ(row->user_name, took ? "ana" : "user");
    EXPECT_EQ(revealed(3, "listenbrainz", "token", row->token), took ? "tok2" : "tok3");
  }
  kal::core::scrobble::set_hosts({fake.base(), fake.base(), fake.base()});

  // The switch survives a reconnect; the status says nothing of the token.
  EXPECT_EQ(invoke("listenbrainz_set_now_playing", {{"profilId", 3}, {"on", false}}), nullptr);
  EXPECT_EQ(invoke("listenbrainz_connect", {{"profilId", 3}, {"token", "tok3"}}), "bo");
  // The whole object is compared, so a token field added to the status would fail here. The switch
  // turned off before the reconnect is still off under the new name.
  EXPECT_EQ(invoke("listenbrainz_status", {{"profilId", 3}}),
            Json::parse(R"({"user_name":"bo","now_playing":false,"pending":0,"own_key":false})"));
  EXPECT_EQ(invoke("listenbrainz_disconnect", {{"profilId", 3}}), nullptr);
  EXPECT_EQ(invoke("listenbrainz_status", {{"profilId", 3}}), nullptr);

  // A Last.fm disconnect keeps the authorisation under way: its finish connects again.
  connect(2, "lastfm", "sk2");
  // Gives the disconnect two rows to drop; the queue count below has to fall from 2 to 0.
  queue(2, "lastfm", 2);
  const std::string page = invoke("lastfm_begin", {{"profilId", 2}}).get<std::string>();
  EXPECT_EQ(invoke("lastfm_disconnect", {{"profilId", 2}}), nullptr);
  EXPECT_EQ(invoke("lastfm_status", {{"profilId", 2}}), nullptr);
  EXPECT_EQ(queued(2, "lastfm"), 0);
  ASSERT_EQ(fake.visit(page), 200);
  EXPECT_EQ(invoke("lastfm_finish", {{"profilId", 2}}), "ana");
  EXPECT_EQ(invoke("lastfm_set_now_playing", {{"profilId", 2}, {"on", false}}), nullptr);
  EXPECT_EQ(invoke("lastfm_status", {{"profilId", 2}}),
            Json::parse(R"({"user_name":"ana","now_playing":false,"pending":0,"own_key":false})"));
  // The finish already used the authorisation, so this cancel finds nothing, and that is not an
  // error.
  EXPECT_EQ(invoke("lastfm_cancel", {{"profilId", 2}}), nullptr);
  // Without an account the switch changes nothing; a broken argument is the dispatcher's error.
  EXPECT_EQ(invoke("listenbrainz_set_now_playing", {{"profilId", 2}, {"on", false}}), nullptr);
  // Turning a switch must not create a row for an account that was never connected.
  EXPECT_FALSE(account(2, "listenbrainz"));
  EXPECT_TRUE(invoke("lastfm_set_now_playing", {{"profilId", 2}, {"on", "no"}}).contains("error"));
}

// Each case builds its accounts from nothing, announces once and compares what each service took.
// The failing cases also show that trouble with Last.fm does not keep ListenBrainz from being
// told.
TEST_F(ScrobbleCommands, NowPlayingTellsEachSwitchedOnAccount) {
  LibraryCacheCreate row;
  row.path = "/music/np.flac";
  row.artist = "Ana Ó";
  row.title = "Song";
  row.album = "Disc";
  // The fraction shows how each service gets the length: Last.fm the whole seconds, "200",
  // ListenBrainz the milliseconds, 200900.
  row.duration = 200.9;
  cache(row);
  // Has neither album nor duration, to check that missing values are left out of what is sent.
  LibraryCacheCreate bare;
  bare.path = "/music/bare.flac";
  bare.artist = "Bo";
  bare.title = "Air";
  cache(bare);
  // A path below the application's podcasts folder. No file or cache row is made for it, and the
  // case expects silence from both services.
  const std::string episode = (kal::platform::paths::app_data_dir() / "podcasts" / "x" / "e.mp3").string();
  const std::string line = "🎧 « En cours » non envoyé à ";

  struct Case {
    std::string name;
    // Runs after the accounts are deleted and the built-in pair is set again, so a case may change
    // either without affecting the next.
    std::function<void()> arrange;
    std::string path = "/music/np.flac";
    std::int64_t profile = 2;
    int lastfm = 0, listenbrainz = 0;  // announcements the stand-in took
    std::string log = "";              // the debug line, or none at all
  } cases[] = {
      {"both told", [&] { connect(2, "lastfm", "sk2"), connect(2, "listenbrainz", "tok2"); }, "/music/np.flac", 2, 1, 1},
      {"an episode", [&] { connect(2, "lastfm", "sk2"), connect(2, "listenbrainz", "tok2"); }, episode},
      {"Last.fm switched off",
       [&] {
         connect(2, "lastfm", "sk2"), connect(2, "listenbrainz", "tok2");
         scrobble_service::set_now_playing(*pool, 2, "lastfm", false).value();
       },
       "/music/np.flac", 2, 0, 1},
      {"no account", [] {}, "/music/np.flac", 3},
      {"every switch off",
       [&] {
         connect(2, "listenbrainz", "tok2");
         sql("UPDATE scrobble_accounts SET now_playing = 0");
       }},
      {"a file outside the cache", [&] { connect(2, "listenbrainz", "tok2"); }, "/music/elsewhere.flac"},
      {"no key pair in a build without one",
       [&] {
         // The account has no key of its own, so without the built-in pair there is nothing to
         // sign its request with.
         lastfm::set_builtin_values("", "");
         connect(2, "lastfm", "sk2"), connect(2, "listenbrainz", "tok2");
       },
       "/music/np.flac", 2, 0, 1, "lastfm : Retry(\"pas de clé d'API\")"},
      {"code 9",
       [&] { connect(2, "lastfm", "stale"); },
       "/music/np.flac", 2, 0, 0,
       "lastfm : Retry(\"Last.fm 9 : Invalid session key - Please re-authenticate\")"},
      {"an unreadable token",
       [&] {
         connect(2, "lastfm", "sk2"), connect(2, "listenbrainz", "tok2");
         // Only the Last.fm row is damaged. Its token can no longer be revealed, while the
         // ListenBrainz one stays usable.
         sql("UPDATE scrobble_accounts SET token = 'enc:v1:AAAA' WHERE service = 'lastfm'");
       },
       "/music/np.flac", 2, 0, 1, "lastfm : Retry(\"identifiant protégé illisible\")"},
      {"no duration", [&] { connect(2, "lastfm", "sk2"), connect(2, "listenbrainz", "tok2"); }, "/music/bare.flac", 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM scrobble_accounts");
    lastfm::set_builtin_values("appkey", "appsecret");
    c.arrange();
    // Taken after arrange, because the fake's lists grow from case to case.
    const Json before = fake.state();
    LogLines log;
    // The answer is null even when a service refuses: the failure goes to the log and does not
    // reach the caller.
    EXPECT_EQ(invoke("scrobble_now_playing", {{"profilId", c.profile}, {"path", c.path}}), nullptr);
    // Read without waiting, which relies on the announcements having been made by the time the
    // command answers.
    const Json after = fake.state();
    EXPECT_EQ(after["now_playing"]["lastfm"].size() - before["now_playing"]["lastfm"].size(), c.lastfm);
    EXPECT_EQ(after["now_playing"]["listenbrainz"].size() - before["now_playing"]["listenbrainz"].size(),
              c.listenbrainz);
    if (c.log.empty()) {
      EXPECT_EQ(log.find("🎧"), -1);
    } else {
      EXPECT_TRUE(log.contains(line + c.log)) << c.log;
    }
    // Nothing is queued by an announcement.
    EXPECT_EQ(count("SELECT COUNT(*) FROM scrobble_queue"), 0);
  }

  // What the two services were told, by the first case and the last.
  const Json seen = fake.state();
  const Json& lf = seen["now_playing"]["lastfm"];
  // Two of the ten cases reach Last.fm successfully: the first and the last. A refusal such as
  // code 9 is not recorded as an announcement.
  ASSERT_EQ(lf.size(), 2u);
  EXPECT_EQ(lf[0], Json::parse(R"({"user":"ana","artist":"Ana Ó","title":"Song","album":"Disc","duration":"200",)"
                               R"("timestamp":null})"));
  EXPECT_EQ(lf[1]["duration"], nullptr);
  EXPECT_EQ(lf[1]["album"], nullptr);
  const Json& lb = seen["now_playing"]["listenbrainz"];
  ASSERT_GE(lb.size(), 2u);
  EXPECT_EQ(lb.front()["artist"], "Ana Ó");
  EXPECT_EQ(lb.front()["duration"], 200900);
  EXPECT_EQ(lb.back()["duration"], nullptr);
  // Goes through each body sent in this test. A playing_now listen describes the present, so it
  // must carry no listened_at.
  for (const auto& body : seen["bodies"]["listenbrainz"]) {
    const Json doc = Json::parse(body.get<std::string>());
    EXPECT_EQ(doc["listen_type"], "playing_now");
    EXPECT_FALSE(doc["payload"][0].contains("listened_at")) << body;
  }
  // Searches the raw text, so a duration_ms key holding null would be caught as well as a number.
  EXPECT_EQ(seen["bodies"]["listenbrainz"].back().get<std::string>().find("duration_ms"), std::string::npos);
}

}  // namespace

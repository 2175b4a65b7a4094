// The Last.fm and ListenBrainz clients: their pure pieces as tables, then
// the requests against the stand-in of both services.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "core/scrobble/hosts.hpp"
#include "core/scrobble/lastfm.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "platform/curl/client.hpp"
#include "support/fake_scrobble.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {

namespace scrobble = kal::core::scrobble;
namespace lastfm = kal::core::scrobble::lastfm;
namespace listenbrainz = kal::core::scrobble::listenbrainz;
using kal::entity::scrobble::Listen;
using Kind = listenbrainz::SendError::Kind;

// Pairs are sorted by name, written as name then value with nothing between, followed by the
// secret, and hashed with MD5. The first row hashes "api_keyKmethodauth.getTokenS". In the second,
// format and callback are skipped, which leaves "b2S".
TEST(LastfmSign, FollowsTheServiceRule) {
  struct Case {
    lastfm::Params params;
    const char* expected;
  } cases[] = {
      {{{"method", "auth.getToken"}, {"api_key", "K"}}, "68f4251fca8f9cc96d34757e385fbbef"},
      {{{"format", "json"}, {"callback", "x"}, {"b", "2"}}, "d125fdb2075871ea886f930d63ee892f"},  // left out
      {{{"a", "2"}, {"a", "1"}}, "2eafb50c29fe4644bef3547713319153"},   // equal names keep their order
      {{{"ab", "1"}, {"a", "2"}}, "959dfe0c35f879de86f817c6cd1286c7"},  // a prefix first
      {{}, "5d281735494be56c24c1dae032dc937c"},                          // the secret alone
      {{{"artist", "Sigur Rós"}}, "9f4f1c4035dfb9b4917b2c55180ca506"},  // raw UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(lastfm::sign(c.params, "S"), c.expected);
}

// An index adds "[n]" to each name and brings in the timestamp; without one there is no timestamp,
// even though the listen has it. An absent album or duration leaves its pair out, but an empty
// album is still sent as an empty value.
TEST(LastfmTrackParams, NamesValuesAndIndexes) {
  // The duration is in milliseconds and is sent in whole seconds, rounded down: 999 gives "0".
  Listen full{"Sigur Rós", "Glósóli", "Takk", 999, 1700000000};
  Listen bare{"A", "T", std::nullopt, std::nullopt, 5};
  // 245'999 ms gives "245" and not "246".
  Listen long_one{"A", "T", "", 245'999, 5};
  using P = lastfm::Params;
  struct Case {
    Listen listen;
    std::optional<std::size_t> index;
    P expected;
  } cases[] = {
      {full, std::nullopt, P{{"artist", "Sigur Rós"}, {"track", "Glósóli"}, {"album", "Takk"}, {"duration", "0"}}},
      {full, 0, P{{"artist[0]", "Sigur Rós"}, {"track[0]", "Glósóli"}, {"album[0]", "Takk"}, {"duration[0]", "0"},
                  {"timestamp[0]", "1700000000"}}},
      {bare, 49, P{{"artist[49]", "A"}, {"track[49]", "T"}, {"timestamp[49]", "5"}}},
      {bare, std::nullopt, P{{"artist", "A"}, {"track", "T"}}},
      {long_one, std::nullopt, P{{"artist", "A"}, {"track", "T"}, {"album", ""}, {"duration", "245"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(lastfm::track_params(c.listen, c.index), c.expected);
  // Names are escaped like values, byte by byte in UTF-8: a space is %20 and not "+", "ó" is
  // %C3%B3 and "*" is %2A, while "~", "_", "." and "-" stay as they are.
  EXPECT_EQ(lastfm::form_body({{"artist", "Sigur Rós"}, {"a+b", "x~y_z.-*"}}),
            "artist=Sigur%20R%C3%B3s&a%2Bb=x~y_z.-%2A");
}

// The no-break space before "s" must be trimmed like ordinary blanks. A half that is empty once
// trimmed makes the whole pair absent.
TEST(LastfmCredentials, BuiltInPairTrimmedAndBothHalvesNeeded) {
  struct Case {
    const char* key;
    const char* secret;
    bool present;
  } cases[] = {{"  k \t", "\u00a0s ", true}, {"   ", "s", false}, {"k", "", false}, {"", "", false}};
  for (const auto& c : cases) {
    // The values are kept outside the test, so each row replaces those of the row before, and the
    // last row leaves both halves empty.
    lastfm::set_builtin_values(c.key, c.secret);
    auto pair = lastfm::builtin();
    // Stops at the first row whose presence is wrong, before the pair is read.
    ASSERT_EQ(pair.has_value(), c.present) << c.key;
    if (pair) {
      EXPECT_EQ(pair->key, "k");
      EXPECT_EQ(pair->secret, "s");
    }
  }
}

// Codes 6 and 7 reject the listen and pass the service's message on unchanged. Any other code in
// the table means a retry, with "Last.fm", the code and a colon in front, even when the message is
// empty. A transport error is retried with its own text, without that prefix.
TEST(LastfmOutcome, SixAndSevenDropEverythingElseKeeps) {
  using E = lastfm::CallError;
  struct Case {
    E error;
    Kind kind;
    const char* text;
  } cases[] = {
      {{E::Kind::Transport, 0, "Connection refused"}, Kind::Retry, "Connection refused"},
      {{E::Kind::Api, 6, "Invalid parameters"}, Kind::Rejected, "Invalid parameters"},
      {{E::Kind::Api, 7, "Invalid resource"}, Kind::Rejected, "Invalid resource"},
      {{E::Kind::Api, 9, "Invalid session key"}, Kind::Retry, "Last.fm 9 : Invalid session key"},
      {{E::Kind::Api, 11, ""}, Kind::Retry, "Last.fm 11 : "},
  };
  for (const auto& c : cases) {
    auto o = lastfm::outcome(c.error);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.message, c.text);
  }
}

// The texts are compared whole, so key order, spacing and the client version all count; a change
// of version has to be made here too. An absent album or duration leaves out release_name or
// duration_ms.
TEST(ListenbrainzPayload, KeysInByteOrderWrittenCompactly) {
  Listen bare{"A", "T", std::nullopt, std::nullopt, 17};
  // The duration stays in milliseconds here, 305000, whereas Last.fm is given whole seconds.
  Listen full{"Björk", "Jóga", "Homogenic", 305'000, 18};
  std::vector<Listen> two{bare, full};
  EXPECT_EQ(listenbrainz::payload("single", std::span(two).first(1)).dump(),
            R"({"listen_type":"single","payload":[{"listened_at":17,"track_metadata":{"additional_info":)"
            R"({"media_player":"Kalvestra","submission_client":"Kalvestra","submission_client_version":"0.4.3"},)"
            R"("artist_name":"A","track_name":"T"}}]})");
  EXPECT_EQ(listenbrainz::payload("import", two).dump(),
            R"({"listen_type":"import","payload":[{"listened_at":17,"track_metadata":{"additional_info":)"
            R"({"media_player":"Kalvestra","submission_client":"Kalvestra","submission_client_version":"0.4.3"},)"
            R"("artist_name":"A","track_name":"T"}},{"listened_at":18,"track_metadata":{"additional_info":)"
            R"({"duration_ms":305000,"media_player":"Kalvestra","submission_client":"Kalvestra",)"
            R"("submission_client_version":"0.4.3"},"artist_name":"Björk","release_name":"Homogenic",)"
            R"("track_name":"Jóga"}}]})");
  // The listen does have a time, 17, but a track still playing is sent without it.
  EXPECT_FALSE(listenbrainz::payload("playing_now", std::span(two).first(1))["payload"][0].contains("listened_at"));
  // No listens gives an empty array, not null.
  EXPECT_EQ(listenbrainz::payload("import", {}).dump(), R"({"listen_type":"import","payload":[]})");
}

// With https any host, port and path will do, but a user name, a query or an empty host is
// refused. Plain http is accepted only for a loopback host, compared as a whole:
// "127.0.0.1.evil.org" merely begins like one.
TEST(ScrobbleHosts, CredentialsGoOnlyToHttpsOrLoopback) {
  struct Case {
    const char* base;
    bool allowed;
  } cases[] = {
      {"https://ws.audioscrobbler.com", true}, {"https://example.org:8443/x", true},
      {"http://127.0.0.1:8080", true},         {"http://[::1]:9", true},
      {"http://example.org", false},           {"http://127.0.0.1.evil.org", false},
      {"ftp://127.0.0.1", false},              {"https://user@example.org", false},
      {"https://example.org/?q", false},       {"https://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scrobble::allowed_base(c.base), c.allowed) << c.base;
}

class ScrobbleClients : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  // Members are built in the order they are declared and destroyed in reverse, so dir has to stay
  // above fake, which is given its path.
  kal::test::FakeScrobble fake{dir.path()};
  // Must match the pair in lastfm_keys below, or the fake refuses each call made with it.
  lastfm::Credentials app{"appkey", "appsecret"};

  void SetUp() override {
    // The clients take no address as an argument, so all three hosts are pointed at the fake
    // before a test calls them.
    scrobble::set_hosts({fake.base(), fake.base(), fake.base()});
    fake.configure({{"lastfm_keys", {{"appkey", "appsecret"}}},
                    {"lastfm_sessions", {{"sk1", {{"user", "ana"}, {"key", "appkey"}}}}},
                    {"lb_tokens", {{"tok", "ana"}}}});
  }
  // The hosts outlive the fixture; without this, later tests would still point at a fake that has
  // stopped.
  void TearDown() override { scrobble::set_hosts({}); }

  // Index 0 makes this a one-listen batch, with names such as "artist[0]" and a timestamp. The
  // key, the signature and the format are left for lastfm::call to add.
  lastfm::Params scrobble_of(const Listen& listen) {
    lastfm::Params params{lastfm::p("method", "track.scrobble"), lastfm::p("sk", "sk1")};
    for (auto& pair : lastfm::track_params(listen, 0)) params.push_back(pair);
    return params;
  }
};

TEST_F(ScrobbleClients, LastfmCallSignsSendsAndClassifiesAnswers) {
  Listen listen{"Sigur Rós", "Hoppípolla", std::nullopt, std::nullopt, 1700000000};
  auto accepted = lastfm::call(app, scrobble_of(listen));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
  EXPECT_EQ((*accepted)["scrobbles"]["@attr"]["accepted"], 1);
  std::string body = fake.state()["bodies"]["lastfm"][0];
  EXPECT_TRUE(body.starts_with("method=track.scrobble&sk=sk1&artist%5B0%5D=Sigur%20R%C3%B3s&"));
  // call adds the key and then the signature after the caller's own parameters, which keep their
  // order.
  EXPECT_NE(body.find("&api_key=appkey&api_sig="), std::string::npos);
  // The format comes after the signature, and sign leaves it out of what it hashes.
  EXPECT_TRUE(body.ends_with("&format=json"));

  using E = lastfm::CallError::Kind;
  struct Case {
    nlohmann::json config;
    lastfm::Credentials credentials;
    E kind;
    std::int64_t code;
    std::string message;
  } cases[] = {
      {{}, {"nokey", "x"}, E::Api, 10, "Invalid API key - You must be granted a valid key by last.fm"},
      {{}, {"appkey", "wrong"}, E::Api, 13, "Invalid method signature supplied"},
      {{{"lastfm_error", {{"code", 9}}}}, app, E::Api, 9, ""},
      {{{"lastfm_error", {{"code", -3}, {"message", "m"}}}, {"lastfm_status", 403}}, app, E::Api, -3, "m"},
      {{{"lastfm_error", {{"code", 11}, {"message", 5}}}}, app, E::Api, 11, ""},
      {{{"lastfm_error", nullptr}, {"lastfm_html", true}}, app, E::Transport, 0, ""},
  };
  // The fake keeps its settings from row to row, so order matters: the two bad-credential rows
  // come before any forced error, and the last row clears that error so that the HTML page is what
  // gets sent. A message that is missing or not a string becomes empty text, and a negative code
  // is kept as it is.
  for (const auto& c : cases) {
    // A row with an empty config leaves the fake as it was.
    if (!c.config.empty()) fake.configure(c.config);
    auto answer = lastfm::call(c.credentials, scrobble_of(listen));
    ASSERT_FALSE(answer.has_value()) << c.config.dump();
    EXPECT_EQ(answer.error().kind, c.kind) << c.config.dump();
    EXPECT_EQ(answer.error().code, c.code);
    if (c.kind == E::Api) {
      EXPECT_EQ(answer.error().message, c.message);
    } else {
      // The wording of a transport error is not fixed here; it only has to say something.
      EXPECT_FALSE(answer.error().message.empty());
    }
  }
  // An "error" that is not a signed 64-bit integer is a success.
  for (const char* error : {R"("9")", "9.0", "18446744073709551615"}) {
    // Removes the HTML page and the forced error left by the table before the next error is set.
    fake.configure({{"lastfm_html", false}, {"lastfm_error", nullptr}, {"lb_validate", nullptr}});
    // The value goes in as JSON text to keep its exact type: a string, a floating-point 9.0, and
    // 2^64 - 1, which is above the largest signed 64-bit number.
    fake.configure(nlohmann::json::parse(std::string(R"({"lastfm_error": {"code": )") + error + "}}"));
    EXPECT_TRUE(lastfm::call(app, scrobble_of(listen)).has_value()) << error;
  }
}

TEST_F(ScrobbleClients, LastfmStalledServerIsTransport) {
  // The stall lasts longer than the 500 ms deadline below, so it is the deadline that ends the
  // call.
  fake.configure({{"stall", 3}});
  // The 30 s of the call, cut short for the test by the thread's deadline.
  kal::platform::curl::DeadlineScope scope(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
  auto answer = lastfm::call(app, scrobble_of({"A", "T", std::nullopt, std::nullopt, 1}));
  ASSERT_FALSE(answer.has_value());
  // A time-out counts as a transport error, which lastfm::outcome turns into a retry.
  EXPECT_EQ(answer.error().kind, lastfm::CallError::Kind::Transport);
}

TEST_F(ScrobbleClients, ListenbrainzSubmitOutcomes) {
  Listen listen{"A", "T", std::nullopt, std::nullopt, 1};
  auto body = listenbrainz::payload("single", std::span(&listen, 1));
  // An accepted submission returns the empty alternative, std::monostate; a failure returns a
  // SendError.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(listenbrainz::submit("tok", body)));
  EXPECT_EQ(fake.accepted("listenbrainz", "ana"), 1u);
  // The text that arrives is the same as body.dump(), byte for byte.
  EXPECT_EQ(fake.state()["bodies"]["listenbrainz"][0], body.dump());

  struct Case {
    nlohmann::json config;
    std::string token;
    Kind kind;
    std::string message;
  } cases[] = {
      {{{"reject_artists", {"A"}}}, "tok", Kind::Rejected, R"({"code": 400, "error": "refused listen"})"},
      {{{"reject_artists", nlohmann::json::array()}}, "other",
       Kind::Retry, R"(HTTP 401 {"code": 401, "error": "You need to provide an Authorization header."})"},
      {{{"lb_status", 503}}, "tok", Kind::Retry, "HTTP 503 service trouble"},
  };
  // Settings pile up in the fake here too, which is why the second row empties reject_artists
  // before trying an unknown token. Only the 400 rejects the listen, with the answer's body as its
  // message. The 401 and the 503 are retried, with "HTTP" and the status in front.
  for (const auto& c : cases) {
    fake.configure(c.config);
    auto sent = listenbrainz::submit(c.token, body);
    ASSERT_TRUE(std::holds_alternative<listenbrainz::SendError>(sent)) << c.config.dump();
    EXPECT_EQ(std::get<listenbrainz::SendError>(sent).kind, c.kind);
    EXPECT_EQ(std::get<listenbrainz::SendError>(sent).message, c.message);
  }
  // The forced 503 is removed first, so the retry checked below comes from the lost connection and
  // not from a status.
  fake.configure({{"lb_status", nullptr}, {"down", true}});
  auto cut = listenbrainz::submit("tok", body);
  ASSERT_TRUE(std::holds_alternative<listenbrainz::SendError>(cut));
  EXPECT_EQ(std::get<listenbrainz::SendError>(cut).kind, Kind::Retry);
}

TEST_F(ScrobbleClients, ListenbrainzValidateAnswers) {
  // For a valid token, text holds the account name; otherwise it holds an error code.
  EXPECT_EQ(listenbrainz::validate("  tok \n").text, "ana");  // trimmed before it is sent
  EXPECT_TRUE(listenbrainz::validate("tok").valid);
  // Despite its name, code holds whatever text is expected, which in the last row is an account
  // name with its blanks kept. Only a boolean true makes a token valid, so the string "true" is
  // refused, and a user_name that is missing or not a string gives "no_account".
  struct Case {
    const char* answer;
    const char* code;
  } cases[] = {
      {R"({"valid": false})", "token_refused"},
      {R"({"valid": "true", "user_name": "ana"})", "token_refused"},
      {R"([true])", "token_refused"},
      {R"({"valid": true})", "no_account"},
      {R"({"valid": true, "user_name": 7})", "no_account"},
      {R"({"valid": true, "user_name": " bo "})", " bo "},
  };
  for (const auto& c : cases) {
    fake.configure({{"lb_validate", c.answer}});
    EXPECT_EQ(listenbrainz::validate("tok").text, c.code) << c.answer;
  }
  // The capture has to exist before the call whose log line it must catch.
  kal::test::LogLines log;
  fake.configure({{"lb_validate", "<html>maintenance</html>"}});
  auto html = listenbrainz::validate("tok");
  EXPECT_FALSE(html.valid);
  // An answer that is not JSON says nothing about the token, so it is reported as "unreachable"
  // and not as "token_refused".
  EXPECT_EQ(html.text, "unreachable");
  // Only the start of the line is checked, as the reason after the colon may vary.
  EXPECT_TRUE(log.contains("🎧 ListenBrainz injoignable : "));
}

}  // namespace

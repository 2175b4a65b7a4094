// The scrobbling credentials at rest: in gnome-keyring on a private session
// bus (read back by secret-tool), encrypted when no keyring takes them, and
// never in the database, its WAL, the log or the account summary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/paths/paths.hpp"
#include "scrobble_fixture.hpp"
#include "service/scrobble/scrobble_secret.hpp"
#include "support/dbus_daemon.hpp"
#include "support/keyring.hpp"
#include "support/log_lines.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace scrobble_service = kal::service::scrobble_service;
namespace scrobble_secret = kal::service::scrobble_secret;
using kal::repository::scrobble::ScrobbleRepository;
using kal::test::LogLines;
using kal::test::ScopedEnv;

// Distinctive values, so that finding one in a file or a log line can only mean that the secret
// itself was written there.
const std::string lb_token = "lb-7c1e9a4b2d60f3e8";
const std::string session_key = "sk-0d9f4e2a7b1c5e36";
const std::string own_secret = "own-91ab3c5d7e2f4a60";
const std::vector<std::string> secrets = {lb_token, session_key, own_secret};

// Shared base of the keyring and the encryption tests, which differ in the environment they set
// up. The base fixture is built first, so the database is already open when those variables
// change.
class Secrets : public kal::test::ScrobbleFixture {
 protected:
  // The base goes first because it configures the same three settings; run afterwards, it would
  // put its own keys and tokens over these.
  void SetUp() override {
    ScrobbleFixture::SetUp();
    fake.configure({{"lastfm_keys", {{"ownkey", own_secret}}},
                    {"lastfm_sessions", {{session_key, {{"user", "ana"}, {"key", "ownkey"}}}}},
                    {"lb_tokens", {{lb_token, "ana"}}}});
  }
  // The column name is formatted into the text because an SQL placeholder can stand for a value
  // but not for a name.
  std::string stored(std::int64_t profile, const std::string& service, const std::string& column = "token") {
    return kal::platform::db::Query(fmt::format("SELECT {} FROM scrobble_accounts WHERE profil_id = ? AND service = ?",
                                                column))
        .bind(profile)
        .bind(service)
        .fetch_one<std::string>(*pool)
        .value();
  }
  // Puts the three secrets to use: the ListenBrainz token, the Last.fm session, and the secret
  // half of the user's own API pair. "ownkey" is the public half and is not searched for.
  void connect_both(std::int64_t profile) {
    connect(profile, "listenbrainz", lb_token);
    connect(profile, "lastfm", session_key, std::pair<std::string, std::string>{"ownkey", own_secret});
  }
  // No secret in the database file, its WAL or the log lines.
  void expect_nowhere(const LogLines& log) {
    // Recent commits may still be in the WAL and not yet in the main file, so both are searched as
    // raw bytes.
    for (const char* suffix : {"", "-wal"}) {
      auto file = dir.path() / (std::string("kalvestra.db") + suffix);
      // SQLite may have no WAL file at this moment, in which case there is nothing to search.
      if (!std::filesystem::exists(file)) continue;
      std::string bytes = kal::test::read_file(file);
      for (const auto& s : secrets) EXPECT_EQ(bytes.find(s), std::string::npos) << s << " in " << file;
    }
    for (const auto& line : log.lines()) {
      for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
    }
  }
};

// The declaration order is needed: the keyring starts on the bus, and the address can be published
// only once the bus has one. Destruction runs the other way, so the variable is dealt with before
// the bus goes.
class KeyringSecrets : public Secrets {
 protected:
  kal::test::DbusDaemon bus;
  kal::test::Keyring keyring{bus};
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};

  // The database holds "secret:v1:" followed by a reference. The ten characters of the prefix are
  // cut off and the rest is used as the lookup attribute, so the answer comes from an outside tool
  // and not from the service under test.
  std::string looked_up(const std::string& stored_form) {
    auto r = keyring.secret_tool({"lookup", "xdg:schema", kal::platform::paths::app_id, "kind", "scrobble",
                                  "reference", stored_form.substr(std::string("secret:v1:").size())});
    return r.out;
  }
};

// Follows the secrets through a whole life: stored, used for a delivery, absent from the places
// that could leak them, and removed when the accounts go.
TEST_F(KeyringSecrets, TheKeyringHoldsTheTokensAndNothingElseDoes) {
  LogLines log;
  connect_both(2);
  for (auto [service, column, secret] : {std::tuple{"listenbrainz", "token", lb_token},
                                         std::tuple{"lastfm", "token", session_key},
                                         std::tuple{"lastfm", "api_secret", own_secret}}) {
    std::string form = stored(2, service, column);
    // An ASSERT, because looked_up cuts off the prefix without checking that it is there.
    ASSERT_TRUE(form.starts_with("secret:v1:")) << form;
    EXPECT_EQ(looked_up(form), secret);
  }
  queue(2, "listenbrainz", 3);
  queue(2, "lastfm", 3);
  // The deliveries show that the service can turn its references back into usable credentials,
  // which the lookups above do not prove.
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(fake.accepted("listenbrainz", "ana"), 3u);
  EXPECT_EQ(fake.accepted("lastfm", "ana"), 3u);
  kal::platform::json::Json status = *scrobble_service::status(*pool, 2, "lastfm").value();
  for (const auto& s : secrets) EXPECT_EQ(status.dump().find(s), std::string::npos);
  // Copies what it can from the WAL into the main file without waiting for other connections, so
  // the search covers pages that have reached the database file itself.
  sql("PRAGMA wal_checkpoint(PASSIVE)");
  expect_nowhere(log);

  ASSERT_TRUE(scrobble_service::disconnect(*pool, 2, "lastfm"));
  ASSERT_TRUE(scrobble_service::disconnect(*pool, 2, "listenbrainz"));
  // Disconnecting must empty the keyring too; deleting just the database rows would leave the
  // tokens behind.
  EXPECT_EQ(keyring.count_items({{"kind", "scrobble"}}), (std::pair<int, int>{0, 0}));
}

// The lock falls between the two connects on purpose. The ListenBrainz token is already in the
// keyring and can no longer be read, while the Last.fm session arrives too late for it and is
// encrypted. One flush then shows both results: two listens wait and two are delivered.
TEST_F(KeyringSecrets, ALockedKeyringKeepsTheListensAndNewTokensAreEncrypted) {
  connect(2, "listenbrainz", lb_token);
  keyring.lock();
  connect(2, "lastfm", session_key, std::pair<std::string, std::string>{"ownkey", own_secret});
  EXPECT_TRUE(stored(2, "lastfm").starts_with("enc:v1:"));
  queue(2, "listenbrainz", 2);
  queue(2, "lastfm", 2);
  LogLines log;
  scrobble_service::flush(pool, 2);
  EXPECT_TRUE(log.contains("🎧 listenbrainz : identifiants indisponibles, les écoutes attendent"));
  EXPECT_EQ(queued(2, "listenbrainz"), 2);
  EXPECT_EQ(queued(2, "lastfm"), 0);
  expect_nowhere(log);
}

// Both variables matter: without an address, a D-Bus client can still find the session bus through
// a socket in the runtime folder, and the test would then talk to the real desktop session.
class EncryptedSecrets : public Secrets {
 protected:
  ScopedEnv no_address{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};  // no "bus" socket in it
};

TEST_F(EncryptedSecrets, WithoutABusTheTokensAreEncryptedAndReadAfterARestart) {
  LogLines log;
  connect_both(2);
  for (const char* column : {"token", "api_secret"}) EXPECT_TRUE(stored(2, "lastfm", column).starts_with("enc:v1:"));
  struct stat st {};
  ASSERT_EQ(::stat(scrobble_secret::key_file().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(scrobble_secret::key_file()), 32u);

  queue(2, "listenbrainz", 2);
  queue(2, "lastfm", 2);
  pool->close();
  // Plays a restart on the same folder. The fixture's `pool` is a separate pointer to the closed
  // pool, so it has to be replaced along with `state`.
  state = kal::test::open_app_state(dir.path());
  pool = state.pool;
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(fake.accepted("listenbrainz", "ana"), 2u);
  EXPECT_EQ(fake.accepted("lastfm", "ana"), 2u);
  expect_nowhere(log);
}

TEST_F(EncryptedSecrets, ATamperedOrMovedValueIsUnavailableAndTheListensStay) {
  connect(2, "listenbrainz", lb_token);
  std::string form = stored(2, "listenbrainz");
  std::string tampered = form;
  // "enc:v1:" takes indexes 0 to 6, so index 12 falls inside the protected part and the prefix
  // stays valid. An 'A' becomes 'B' and anything else becomes 'A', so the value is sure to change.
  tampered[12] = tampered[12] == 'A' ? 'B' : 'A';
  struct Case {
    std::int64_t profile;
    std::string form;
  } cases[] = {{2, tampered}, {3, form}};  // one byte changed; another profile's value
  for (const auto& c : cases) {
    // Goes through the repository because the service's own upsert_account would protect the
    // string again. The second case shows that a value is tied to its account: the form made for
    // profile 2 must not open for profile 3.
    ASSERT_TRUE(ScrobbleRepository::upsert_account(*pool, c.profile, "listenbrainz", c.form, "u", std::nullopt));
    queue(c.profile, "listenbrainz", 1);
    // A new log for each case, so the line of the first cannot satisfy the check of the second.
    LogLines log;
    scrobble_service::flush(pool, c.profile);
    EXPECT_TRUE(log.contains("🎧 listenbrainz : identifiants indisponibles")) << c.profile;
    EXPECT_EQ(queued(c.profile, "listenbrainz"), 1);
  }
  // A malformed value gives no result, just like one that fails to decrypt.
  EXPECT_FALSE(scrobble_secret::reveal({2, "listenbrainz", "token"}, "enc:v1:%%%%").has_value());
  std::filesystem::remove(scrobble_secret::key_file());
  // This is the unaltered form, so what makes it unreadable here is the missing key file.
  EXPECT_FALSE(scrobble_secret::reveal({2, "listenbrainz", "token"}, form).has_value());
}

// Covers accounts whose values are stored in clear: the first flush must use them as they are and
// also rewrite both columns in protected form. The second flush proves that the rewritten values
// can be read back.
TEST_F(EncryptedSecrets, AClearValueIsDeliveredThenProtected) {
  ASSERT_TRUE(ScrobbleRepository::upsert_account(*pool, 2, "lastfm", session_key, "ana",
                                                 std::pair<std::string, std::string>{"ownkey", own_secret}));
  queue(2, "lastfm", 2);
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(fake.accepted("lastfm", "ana"), 2u);
  EXPECT_TRUE(stored(2, "lastfm").starts_with("enc:v1:"));
  EXPECT_TRUE(stored(2, "lastfm", "api_secret").starts_with("enc:v1:"));
  // The title is t0 again; the later time is what makes this a new listen.
  queue(2, "lastfm", 1, 1'800'000'000);
  scrobble_service::flush(pool, 2);
  EXPECT_EQ(fake.accepted("lastfm", "ana"), 3u);
}

}  // namespace

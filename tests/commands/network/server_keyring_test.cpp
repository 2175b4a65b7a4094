// The accounts' credentials against gnome-keyring on a private session bus,
// read back by secret-tool: stored there and nowhere else while it answers,
// in the columns when no Secret Service does; cleared by a removal that
// commits and kept by one that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "commands/network/server_command_fixture.hpp"
#include "core/remote/remote.hpp"
#include "platform/paths/paths.hpp"
#include "support/dbus_daemon.hpp"
#include "support/keyring.hpp"
#include "support/log_lines.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using commands::network::server_command::saved_server;
using core::remote::Stored;
using repository::server::ServerRepository;

constexpr const char* token = "26719a1196d2a940705a59634eb18eab";
constexpr const char* salt = "c19b2d";
constexpr const char* api_key = "jf-key-5d0c84be2a";


class ServerKeyringTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    sql("INSERT INTO media_servers (id, profil_id, name, url, username, kind) VALUES"
        "  (1, 1, 'Maison', 'http://1', 'u', 'subsonic'), (12, 1, 'Jelly', 'http://12', 'v', 'jellyfin'),"
        "  (13, 1, 'Salon', 'http://13', '', 'dlna')");
  }
  // "token:salt:api_key:user_id:credentials" of one account, "-" for NULL.
  std::string columns(int id) {
    return value(
        "SELECT coalesce(token, '-') || ':' || coalesce(salt, '-') || ':' || coalesce(api_key, '-') || ':' || "
        "coalesce(user_id, '-') || ':' || credentials FROM media_servers WHERE id = " +
        std::to_string(id));
  }
  // The bytes of the database file and its write-ahead log.
  std::string database_bytes() const {
    std::string bytes;
    for (const char* name : {"kalvestra.db", "kalvestra.db-wal"}) {
      std::ifstream in(dir_.path() / name, std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }
  static void expect_no_secret(const std::string& text, const std::string& where) {
    for (const char* secret : {token, api_key}) EXPECT_EQ(text.find(secret), std::string::npos) << where;
  }
};

// With a keyring on the session bus.
class WithKeyring : public ServerKeyringTest {
 protected:
  ProcessResult read_back(int id) const {
    return keyring.secret_tool({"lookup", "xdg:schema", platform::paths::app_id, "kind", "media-server",
                                "reference", std::to_string(id)});
  }
  std::pair<int, int> items(int id) const {
    return keyring.count_items({{"kind", "media-server"}, {"reference", std::to_string(id)}});
  }

  DbusDaemon bus;
  Keyring keyring{bus};
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
};

TEST_F(WithKeyring, CredentialsLiveInTheKeyringAndComeBackFromIt) {
  LogLines log;
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 1, Stored{token, salt, {}, {}}));
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 12, Stored{{}, {}, api_key, "uid-7"}));
  // Nothing secret to keep: the columns, without the keyring.
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 13, Stored{}));
  // No such account: nothing written, nothing left in the keyring.
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 99, Stored{token, salt, {}, {}}));

  EXPECT_EQ(columns(1), "-:-:-:-:keyring");
  EXPECT_EQ(columns(12), "-:-:-:uid-7:keyring");
  EXPECT_EQ(columns(13), "-:-:-:-:database");
  EXPECT_EQ(read_back(1).out, std::string(R"({"token":")") + token + R"(","salt":")" + salt +
                                  R"(","api_key":null})");
  EXPECT_EQ(read_back(12).out, std::string(R"({"token":null,"salt":null,"api_key":")") + api_key + "\"}");
  EXPECT_EQ(items(13), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(items(99), (std::pair<int, int>{0, 0}));
  const auto listed = keyring.secret_tool({"search", "--all", "kind", "media-server", "reference", "1"});
  EXPECT_NE(listed.out.find("label = Kalvestra media-server 1"), std::string::npos) << listed.out;

  // Restored from the keyring itself, nothing remembered.
  ServerRepository::forget_cached_credentials();
  namespace subsonic = core::subsonic::client;
  auto one = saved_server(*state_.pool, 1);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->kind(), core::remote::Kind::Subsonic);
  EXPECT_TRUE(std::get<subsonic::Server>(one->client()).auth == (subsonic::Auth{subsonic::Auth::Token{"u", token, salt}}));
  auto twelve = saved_server(*state_.pool, 12);
  ASSERT_TRUE(twelve) << twelve.error();
  ASSERT_EQ(twelve->kind(), core::remote::Kind::Jellyfin);
  const auto& jellyfin = std::get<core::jellyfin::client::Server>(twelve->client());
  EXPECT_EQ(jellyfin.token, api_key);
  EXPECT_EQ(jellyfin.user_id, "uid-7");
  EXPECT_TRUE(jellyfin.api_key);

  // A secret once read stays in memory: a locked keyring does not hold it back.
  keyring.lock();
  EXPECT_TRUE(saved_server(*state_.pool, 1));
  // A locked keyring is unavailable, not empty; nothing is stored while it is.
  ServerRepository::forget_cached_credentials();
  EXPECT_EQ(saved_server(*state_.pool, 1).error(), repository::server::keyring_unavailable);
  EXPECT_EQ(ServerRepository::store_credentials(*state_.pool, 12, Stored{"other", {}, {}, "uid-8"}).error(),
            repository::server::keyring_refused);
  EXPECT_EQ(columns(12), "-:-:-:uid-7:keyring");

  expect_no_secret(database_bytes(), "database file");
  for (const std::string& line : log.lines()) expect_no_secret(line, line);
}

TEST_F(WithKeyring, AnAccountWithoutItsSecretHasNoCredentials) {
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 1, Stored{token, salt, {}, {}}));
  ASSERT_EQ(keyring.secret_tool({"clear", "kind", "media-server", "reference", "1"}).status, 0);
  EXPECT_EQ(saved_server(*state_.pool, 1).error(), "identifiants du serveur manquants");
  // Stored again: read again, not answered from memory.
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 1, Stored{{}, {}, "k2", {}}));
  auto one = saved_server(*state_.pool, 1);
  ASSERT_TRUE(one) << one.error();
  EXPECT_TRUE(std::get<core::subsonic::client::Server>(one->client()).auth ==
              core::subsonic::client::Auth{core::subsonic::client::Auth::ApiKey{"k2"}});
}

TEST_F(WithKeyring, ARemovalClearsTheSecretOnlyOnceCommitted) {
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 1, Stored{token, salt, {}, {}}));
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 12, Stored{{}, {}, api_key, "uid-7"}));
  ASSERT_TRUE(saved_server(*state_.pool, 12));  // remembered from here on
  sql("CREATE TRIGGER keep_account BEFORE DELETE ON media_servers WHEN OLD.id = 12 "
      "BEGIN SELECT RAISE(ABORT, 'compte gardé'); END");

  EXPECT_EQ(answer("server_remove", R"({"serverId":12})"),
            "error: error returned from database: (code: 1811) compte gardé");
  EXPECT_EQ(items(12), (std::pair<int, int>{1, 0}));
  ServerRepository::forget_cached_credentials();
  EXPECT_TRUE(saved_server(*state_.pool, 12));

  EXPECT_EQ(answer("server_remove", R"({"serverId":1})"), "null");
  EXPECT_EQ(items(1), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(read_back(1).out, "");
  EXPECT_EQ(items(12), (std::pair<int, int>{1, 0}));

  // A keyring that refuses the clearing does not hold the removal back.
  sql("DROP TRIGGER keep_account");
  keyring.lock();
  LogLines log;
  EXPECT_EQ(answer("server_remove", R"({"serverId":12})"), "null");
  EXPECT_EQ(value("SELECT count(*) FROM media_servers WHERE id = 12"), "0");
  EXPECT_TRUE(log.contains("the keyring kept removed account 12's secret"));
  EXPECT_EQ(items(12), (std::pair<int, int>{0, 1}));
}

// A bus without a Secret Service: the columns, as before the keyring.
class WithoutKeyring : public ServerKeyringTest {
 protected:
  DbusDaemon bus;
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
};

TEST_F(WithoutKeyring, TheColumnsHoldTheCredentialsAndTheFallbackIsLoggedOnce) {
  LogLines log;
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 1, Stored{token, salt, {}, {}}));
  ASSERT_TRUE(ServerRepository::store_credentials(*state_.pool, 12, Stored{{}, {}, api_key, "uid-7"}));
  EXPECT_EQ(columns(1), std::string(token) + ":" + salt + ":-:-:database");
  EXPECT_EQ(columns(12), std::string("-:-:") + api_key + ":uid-7:database");
  auto one = saved_server(*state_.pool, 1);
  ASSERT_TRUE(one) << one.error();
  EXPECT_TRUE(std::get<core::subsonic::client::Server>(one->client()).auth ==
              (core::subsonic::client::Auth{core::subsonic::client::Auth::Token{"u", token, salt}}));

  // The only fallback of this test program.
  int told = 0;
  for (const std::string& line : log.lines()) {
    told += line.find("credentials are kept in the database") != std::string::npos;
    expect_no_secret(line, line);
  }
  EXPECT_EQ(told, 1);
  // A removal without a keyring to clear goes through.
  EXPECT_EQ(answer("server_remove", R"({"serverId":1})"), "null");
  EXPECT_EQ(value("SELECT count(*) FROM media_servers WHERE id = 1"), "0");
  EXPECT_FALSE(log.contains("the keyring kept"));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

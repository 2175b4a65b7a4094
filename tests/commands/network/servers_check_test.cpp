// The reachability check on loopback: a server that answers, one whose
// answer comes after the ping's limit, an account whose credentials are
// incomplete (never contacted), disabled accounts left out.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/network/server_add_fixture.hpp"

namespace kal::test {
namespace {

TEST_F(ServerAddTest, ServersCheck) {
  EXPECT_EQ(answer("servers_check", R"({"profilId": 1})"), "[]");
  sql("INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key, enabled) VALUES "
      "(2, 1, 'subsonic', 'Eteint', '" + peers().front->base() + "', 'u', 'k', 0)");
  EXPECT_EQ(answer("servers_check", R"({"profilId": 1})"), "[]") << "disabled accounts are not pinged";

  // The slow one answers its ping after 8 s: past the limit of 6 s.
  const SubsonicFront slow(dir_.path() / "slow", peers().supysonic->base(), user, password, api_key);
  slow.script(R"({"ping": {"delay": 8, "body": "{\"subsonic-response\": {\"status\": \"ok\", \"version\": \"1.16.1\"}}"}})");
  sql("INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key, token) VALUES "
      "(3, 1, 'subsonic', 'Vif', '" + peers().front->base() + "', '" + user + "', '" + api_key + "', NULL),"
      "(4, 1, 'subsonic', 'Lent', '" + slow.base() + "', '" + user + "', '" + api_key + "', NULL),"
      "(5, 1, 'subsonic', 'Incomplet', '" + peers().front->base() + "', 'autre', NULL, 'jeton-sans-sel')");
  peers().front->clear_log();
  const auto got = Json::parse(answer("servers_check", R"({"profilId": 1})"));
  ASSERT_TRUE(got.is_array()) << got;
  std::vector<std::pair<std::int64_t, bool>> pairs = got.get<std::vector<std::pair<std::int64_t, bool>>>();
  std::ranges::sort(pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::int64_t, bool>>{{3, true}, {4, false}, {5, false}}));
  // One request: the reachable account's ping; the incomplete one was never contacted.
  EXPECT_EQ(peers().front->log_lines().size(), 1u);
  EXPECT_EQ(value("SELECT count(*) FROM media_servers WHERE device_id IS NOT NULL"), "0");
}

}  // namespace
}  // namespace kal::test

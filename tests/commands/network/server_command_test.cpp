// The accounts of a profile with their libraries, the client rebuilt from a
// stored account, and the four settings commands.
#include <gtest/gtest.h>

#include <string>

#include "commands/network/server_command_fixture.hpp"
#include "core/remote/remote.hpp"
#include "service/external_server/remote_client.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

using commands::network::server_command::saved_server;

// Accounts of profile 2 whose expected listing (3, 5, 1) matches neither id, creation date nor
// insertion order, plus one account of profile 1 that must stay out of it.
class ServerStoreTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    // The first two accounts leave out the optional columns, so the listing shows the table's
    // defaults for them; account 3 fills them in. Library 21 has position 0 while 20 and 22 share
    // 1, and 23 belongs to no account.
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user'), (3, 'P3', 'user');"
        "INSERT INTO media_servers (id, profil_id, name, url, username, kind, created_at) VALUES"
        "  (1, 2, 'Beta', 'http://b', 'u', 'subsonic', '2026-01-01 10:00:00'),"
        "  (5, 2, 'alpha', 'http://c', 'u', 'jellyfin', '2026-01-03 10:00:00');"
        "INSERT INTO media_servers (id, profil_id, name, url, username, kind, enabled, server_type,"
        "  server_version, open_subsonic, extensions, transcode_format, transcode_bitrate, pin_playlists,"
        "  device_id, last_sync_at, created_at) VALUES"
        "  (3, 2, 'alpha', 'http://a', 'v', 'dlna', 0, 'navidrome', '0.53', 1, 'songLyrics,apiKey', 'opus', "
        "128,"
        "   1, 'uuid:x', '2026-02-01 08:00:00', '2026-01-02 10:00:00'),"
        "  (4, 1, 'Other', 'http://o', 'u', 'subsonic', 1, NULL, NULL, 0, '', NULL, NULL, 0, NULL, NULL,"
        "   '2026-01-04 10:00:00');"
        "INSERT INTO library (id, profil_id, name, position, total_tracks, server_id, remote_folder_id) "
        "VALUES"
        "  (20, 2, 'Beta Jazz', 1, 7, 1, 'f2'), (21, 2, 'Beta Rock', 0, 3, 1, NULL),"
        "  (22, 2, 'Beta Pop', 1, 0, 1, 'f3'), (23, 2, 'Local', 0, 0, NULL, NULL)");
  }
};

TEST_F(ServerStoreTest, ListsAProfilesAccountsWithTheirLibraries) {
  // Compared as text, so key order and the difference between null, false and an empty string
  // count too. Library 21 comes first for its position 0, then 20 and 22, both at position 1.
  const std::string beta =
      R"({"id":1,"kind":"subsonic","name":"Beta","url":"http://b","username":"u","enabled":true,)"
      R"("server_type":null,"server_version":null,"open_subsonic":false,"extensions":"",)"
      R"("transcode_format":null,"transcode_bitrate":null,"pin_playlists":false,"device_id":null,)"
      R"("last_sync_at":null,"created_at":"2026-01-01 10:00:00","libraries":[)"
      R"({"id":21,"name":"Beta Rock","remote_folder_id":null,"total_tracks":3},)"
      R"({"id":20,"name":"Beta Jazz","remote_folder_id":"f2","total_tracks":7},)"
      R"({"id":22,"name":"Beta Pop","remote_folder_id":"f3","total_tracks":0}]})";
  const std::string alpha3 =
      R"({"id":3,"kind":"dlna","name":"alpha","url":"http://a","username":"v","enabled":false,)"
      R"("server_type":"navidrome","server_version":"0.53","open_subsonic":true,"extensions":"songLyrics,apiKey",)"
      R"("transcode_format":"opus","transcode_bitrate":128,"pin_playlists":true,"device_id":"uuid:x",)"
      R"("last_sync_at":"2026-02-01 08:00:00","created_at":"2026-01-02 10:00:00","libraries":[]})";
  const std::string alpha5 =
      R"({"id":5,"kind":"jellyfin","name":"alpha","url":"http://c","username":"u","enabled":true,)"
      R"("server_type":null,"server_version":null,"open_subsonic":false,"extensions":"",)"
      R"("transcode_format":null,"transcode_bitrate":null,"pin_playlists":false,"device_id":null,)"
      R"("last_sync_at":null,"created_at":"2026-01-03 10:00:00","libraries":[]})";
  struct Case {
    const char* args;
    std::string expected;
  };
  // Byte order would put Beta first, since B is 66 and a is 97, so the names are compared without
  // regard to case. An unknown profile gets the same empty list as one without accounts, not an
  // error.
  const Case cases[] = {
      // alpha before Beta, equal names by id, the disabled one listed.
      {R"({"profilId":2})", "[" + alpha3 + "," + alpha5 + "," + beta + "]"},
      {R"({"profilId":3})", "[]"},
      {R"({"profilId":99})", "[]"},
      {R"({})", "error: missing required key"},
  };
  for (const Case& c : cases) {
    const std::string got = answer("get_servers", c.args);
    // For the failing case the expected text only selects this branch; what is checked is the
    // prefix and that the message names profilId.
    if (c.expected.starts_with("error: "))
      EXPECT_TRUE(got.starts_with("error: ") && got.find("profilId") != std::string::npos) << got;
    else
      EXPECT_EQ(got, c.expected) << c.args;
  }
}

TEST_F(ServerStoreTest, ADatabaseErrorAnswersItsOwnText) {
  sql("ALTER TABLE library RENAME COLUMN remote_folder_id TO folder");
  EXPECT_EQ(answer("get_servers", R"({"profilId":2})"),
            "error: error returned from database: (code: 1) no such column: remote_folder_id");
}

TEST_F(ServerStoreTest, RestoresTheClientOfAStoredAccount) {
  sql("INSERT INTO media_servers (id, profil_id, name, url, username, kind, token, salt, api_key, user_id) "
      "VALUES"
      "  (10, 1, 'a', 'http://10', 'u', 'subsonic', 't', 's', NULL, NULL),"
      "  (11, 1, 'a', 'http://11', 'u', 'subsonic', NULL, NULL, 'k', NULL),"
      "  (12, 1, 'a', 'http://12', 'u', 'subsonic', 't', NULL, NULL, NULL),"
      "  (13, 1, 'a', 'http://13', 'u', 'Jellyfin', 't', NULL, NULL, 'uid'),"
      "  (14, 1, 'a', 'http://14', 'u', 'JELLYFIN', 't', NULL, NULL, NULL),"
      "  (15, 1, 'a', 'http://15', 'u', 'jellyfin', NULL, NULL, 'k', 'uid'),"
      "  (16, 1, 'a', 'http://16', 'u', 'DLNA', NULL, NULL, NULL, NULL),"
      "  (17, 1, 'a', 'http://17', 'u', 'plex', NULL, NULL, 'k', NULL),"
      "  (18, 1, 'a', 'http://18', 'u', '', NULL, NULL, NULL, NULL)");
  using core::remote::Kind;
  struct Case {
    std::int64_t id;
    std::optional<Kind::Value> kind;  // none: fails with `error`
    const char* error;
  };
  // Subsonic takes a token with its salt or an API key: 10 and 11 pass, 12 has a token without
  // salt and fails. Jellyfin takes a token or a key but also needs a user id, which 14 lacks. Dlna
  // passes with nothing stored. An unlisted kind such as plex is taken as Subsonic, so 17 passes
  // on its key; 18, with an empty kind, fails for its missing credentials and not for the kind.
  // Case does not matter, as 13 and 16 show.
  const Case cases[] = {
      {10, Kind::Subsonic, ""},
      {11, Kind::Subsonic, ""},
      {12, std::nullopt, "identifiants du serveur manquants"},
      {13, Kind::Jellyfin, ""},
      {14, std::nullopt, "identifiants du serveur manquants"},
      {15, Kind::Jellyfin, ""},
      {16, Kind::Dlna, ""},
      {17, Kind::Subsonic, ""},
      {18, std::nullopt, "identifiants du serveur manquants"},
      {99, std::nullopt, "serveur inconnu"},
  };
  for (const Case& c : cases) {
    auto backend = saved_server(*state_.pool, c.id);
    // A failed result has an error and a good one a value, so each branch asserts which it has
    // before reading it.
    if (!c.kind) {
      ASSERT_FALSE(backend) << c.id;
      EXPECT_EQ(backend.error(), c.error) << c.id;
      continue;
    }
    ASSERT_TRUE(backend) << c.id << ": " << backend.error();
    EXPECT_EQ(backend->kind(), *c.kind) << c.id;
  }
  // The port's client is the same account's.
  auto client = service::external_server::account_client(*state_.pool, 15);
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ((*client)->kind(), service::external_server::ServerKind::jellyfin);
  EXPECT_EQ((*client)->user_id(), "uid");
  EXPECT_EQ(service::external_server::account_client(*state_.pool, 99).error(), "serveur inconnu");
}

// Two accounts, so that a change to account 1 can be seen to leave account 2 alone; only account 1
// starts with a transcoding format and bitrate.
class ServerSettingsTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    // Playlist 2 starts pinned and 1 does not, so one command has to bring both to the same value.
    // Playlist 3 belongs to account 2 and 4 to none; commands on account 1 must leave their 0.
    sql("INSERT INTO media_servers (id, profil_id, name, url, username, transcode_format, transcode_bitrate)"
        "  VALUES (1, 1, 'Maison', 'http://m', 'u', 'mp3', 256), (2, 1, 'Autre', 'http://a', 'u', NULL, "
        "NULL);"
        "INSERT INTO playlists (id, profil_id, name, server_id, source_id, pinned) VALUES"
        "  (1, 1, 'p1', 1, 1, 0), (2, 1, 'p2', 1, 1, 1), (3, 1, 'p3', 2, 2, 0), (4, 1, 'local', NULL, 0, 0)");
  }
  // "id,name,enabled,format,bitrate,pin" of one account, or of all joined by " | ".
  static constexpr const char* row_sql =
      "id || ',' || name || ',' || enabled || ',' || coalesce(transcode_format, 'null') || ',' ||"
      " coalesce(transcode_bitrate, 'null') || ',' || pin_playlists";
  // In SQLite, joining text with NULL gives NULL for the whole expression, so row_sql coalesces
  // format and bitrate; otherwise an account without them would read as NULL.
  std::string account(int id) {
    return value(std::string("SELECT ") + row_sql + " FROM media_servers WHERE id = " + std::to_string(id));
  }
  std::string accounts() {
    return value(std::string("SELECT group_concat(row, ' | ') FROM (SELECT ") + row_sql +
                 " AS row FROM media_servers ORDER BY id)");
  }
  std::string pinned() {
    return value(
        "SELECT group_concat(id || '=' || pinned, ' ') FROM (SELECT id, pinned FROM playlists ORDER BY id)");
  }
};

// The cases run in sequence on one account, and each expected row carries what the earlier ones
// left: pin stays 0 until server_set_pin_playlists, for example. Inserting or moving a case can
// change the rows expected after it.
TEST_F(ServerSettingsTest, StoresWhatEachCommandIsGiven) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
    const char* account_1;  // id,name,enabled,format,bitrate,pin afterwards
  };
  // Names lose surrounding white space, Unicode spaces included, but keep the inner double space;
  // two accounts may both be called Autre. Formats match by exact case. An absent or null bitrate
  // becomes 192 and others are held between 32 and 320: 500 gives 320, -5 gives 32, and the
  // largest 64-bit integer gives 320. A null or absent format clears the bitrate as well, even
  // when 256 is sent with it. The raw strings leave the escapes to the JSON parser.
  const Case cases[] = {
      {"server_set_enabled", R"({"serverId":1,"enabled":false})", "null", "1,Maison,0,mp3,256,0"},
      {"server_set_enabled", R"({"serverId":1,"enabled":true})", "null", "1,Maison,1,mp3,256,0"},
      {"server_rename", R"({"serverId":1,"name":"  Salon\u00a0 "})", "null", "1,Salon,1,mp3,256,0"},
      {"server_rename", R"({"serverId":1,"name":"Le  Salon"})", "null", "1,Le  Salon,1,mp3,256,0"},
      {"server_rename", R"({"serverId":1,"name":"Autre"})", "null", "1,Autre,1,mp3,256,0"},
      {"server_rename", R"({"serverId":1,"name":" \t\u00a0\u3000 "})", "error: nom vide",
       "1,Autre,1,mp3,256,0"},
      {"server_rename", R"({"serverId":1,"name":""})", "error: nom vide", "1,Autre,1,mp3,256,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"MP3","bitrate":128})",
       "error: format inconnu : MP3", "1,Autre,1,mp3,256,0"},
      {"server_set_transcode", R"({"serverId":1,"format":""})",
       "error: format inconnu : ", "1,Autre,1,mp3,256,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"opus"})", "null", "1,Autre,1,opus,192,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"mp3","bitrate":null})", "null",
       "1,Autre,1,mp3,192,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"mp3","bitrate":500})", "null",
       "1,Autre,1,mp3,320,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"opus","bitrate":0})", "null",
       "1,Autre,1,opus,32,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"opus","bitrate":-5})", "null",
       "1,Autre,1,opus,32,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"opus","bitrate":32})", "null",
       "1,Autre,1,opus,32,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"mp3","bitrate":320})", "null",
       "1,Autre,1,mp3,320,0"},
      {"server_set_transcode", R"({"serverId":1,"format":null,"bitrate":256})", "null",
       "1,Autre,1,null,null,0"},
      {"server_set_transcode", R"({"serverId":1,"format":"mp3","bitrate":9223372036854775807})", "null",
       "1,Autre,1,mp3,320,0"},
      {"server_set_transcode", R"({"serverId":1})", "null", "1,Autre,1,null,null,0"},
      {"server_set_pin_playlists", R"({"serverId":1,"pin":true})", "null", "1,Autre,1,null,null,1"},
      // An account without its row: nothing changes, no error.
      {"server_set_enabled", R"({"serverId":9,"enabled":false})", "null", "1,Autre,1,null,null,1"},
      {"server_rename", R"({"serverId":9,"name":"x"})", "null", "1,Autre,1,null,null,1"},
      {"server_set_transcode", R"({"serverId":9,"format":"opus"})", "null", "1,Autre,1,null,null,1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.command, c.args), c.answer) << c.command << " " << c.args;
    // The row is read after refused commands too, so an error that had stored part of its change
    // would show.
    EXPECT_EQ(account(1), c.account_1) << c.command << " " << c.args;
  }
  EXPECT_EQ(account(2), "2,Autre,1,null,null,0");
  // Id 9 matched no row, and the count shows that none was created for it.
  EXPECT_EQ(value("SELECT count(*) FROM media_servers"), "2");
}

TEST_F(ServerSettingsTest, PinsTheAccountsPlaylistsTogetherOrNotAtAll) {
  EXPECT_EQ(answer("server_set_pin_playlists", R"({"serverId":1,"pin":true})"), "null");
  // Both playlists of account 1 follow its setting, 2 included though it was pinned already; the
  // one of account 2 and the local one do not.
  EXPECT_EQ(pinned(), "1=1 2=1 3=0 4=0");
  EXPECT_EQ(answer("server_set_pin_playlists", R"({"serverId":1,"pin":false})"), "null");
  EXPECT_EQ(pinned(), "1=0 2=0 3=0 4=0");
  EXPECT_EQ(accounts(), "1,Maison,1,mp3,256,0 | 2,Autre,1,null,null,0");
  // No playlist: only the account row changes.
  sql("DELETE FROM playlists WHERE server_id = 2");
  EXPECT_EQ(answer("server_set_pin_playlists", R"({"serverId":2,"pin":true})"), "null");
  EXPECT_EQ(accounts(), "1,Maison,1,mp3,256,0 | 2,Autre,1,null,null,1");

  // A refused playlist update takes the account's change back with it.
  sql("CREATE TRIGGER refuse_pin BEFORE UPDATE OF pinned ON playlists BEGIN SELECT RAISE(ABORT, 'épinglage "
      "refusé'); END");
  // 1811 is SQLite's extended code for a constraint raised by a trigger, 19 + 7 × 256; the
  // trigger's own message follows it.
  EXPECT_EQ(answer("server_set_pin_playlists", R"({"serverId":1,"pin":true})"),
            "error: error returned from database: (code: 1811) épinglage refusé");
  // Account 1 still ends in 0 although the command asked for 1. Account 2 keeps the 1 stored
  // before the trigger existed.
  EXPECT_EQ(accounts(), "1,Maison,1,mp3,256,0 | 2,Autre,1,null,null,1");
  EXPECT_EQ(pinned(), "1=0 2=0 4=0");
}

TEST_F(ServerSettingsTest, RefusesMissingOrMistypedArguments) {
  // One argument is wrong in each case: missing, or of another type. The mp3 case has a valid
  // format, so its refusal shows that a mistyped bitrate is not replaced by the default 192.
  const std::pair<const char*, const char*> cases[] = {
      {"server_set_enabled", R"({"serverId":1})"},
      {"server_set_enabled", R"({"serverId":"1","enabled":true})"},
      {"server_rename", R"({"serverId":1,"name":3})"},
      {"server_set_transcode", R"({"serverId":1,"format":"mp3","bitrate":"high"})"},
      {"server_set_pin_playlists", R"({"pin":true})"},
  };
  for (const auto& [command, args] : cases) EXPECT_TRUE(answer(command, args).starts_with("error: ")) << args;
  // These are the rows SetUp inserted, so no refused call stored its valid arguments.
  EXPECT_EQ(accounts(), "1,Maison,1,mp3,256,0 | 2,Autre,1,null,null,0");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

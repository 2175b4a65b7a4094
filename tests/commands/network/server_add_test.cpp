// Probing and adding accounts through the dispatcher on a real database
// file, against supysonic behind the Subsonic front and the Jellyfin
// stand-in: the proposed names, the stored rows and credentials (never the
// password), the libraries of the chosen folders, and their background sync.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "commands/network/server_add_fixture.hpp"
#include "platform/paths/paths.hpp"
#include "support/dbus_daemon.hpp"
#include "support/keyring.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

using Json = nlohmann::json;

TEST_F(ServerAddTest, ProbeAnswersWhatTheServerSays) {
  // A server of type "abc" (lower case) at an address with a port.
  peers().front->script(
      R"({"_front": {"open_subsonic": true}, "ping": {"body": "{\"subsonic-response\": {\"status\": \"ok\",)"
      R"( \"version\": \"1.16.1\", \"type\": \"abc\", \"serverVersion\": \"2.1\", \"openSubsonic\": true}}"}})");
  struct Case {
    std::string args;
    std::string kind;
    std::size_t folders;
  };
  const Case cases[] = {
      // No kind, or any other than jellyfin and dlna: Subsonic.
      {subsonic_args(), "subsonic", 1},
      {subsonic_args(R"("kind": "navidrome", )"), "subsonic", 1},
      {jellyfin_args(R"("kind": "JELLYFIN", )"), "jellyfin", 2},
  };
  for (const auto& c : cases) {
    const auto probe = answer("server_probe", c.args);
    SCOPED_TRACE(c.args + " → " + probe);
    if (probe.starts_with("error")) {
      ADD_FAILURE();
      continue;
    }
    const Json got = Json::parse(probe);
    EXPECT_EQ(got["folders"].size(), c.folders);
    if (c.kind == "subsonic") {
      // The scripted ping speaks for the front: type "abc" at an address with a port.
      EXPECT_EQ(got["name"], "Abc \u00b7 127.0.0.1");
      EXPECT_EQ(got["info"], Json::parse(R"({"kind": "abc", "version": "2.1", "open_subsonic": true,)"
                                         R"( "extensions": ["apiKeyAuthentication", "songLyrics"]})"));
      EXPECT_EQ(got["url"], peers().front->base());
    } else {
      EXPECT_EQ(got["name"], "Jellyfin \u00b7 127.0.0.1");
      EXPECT_EQ(got["url"], peers().jellyfin->base());
      EXPECT_EQ(got["folders"][1], Json::parse(R"({"id": "m2", "name": "Concerts"})"));
    }
  }
  peers().front->script("{}");
  // Without the script, supysonic's own answer: no type, the host alone.
  const Json plain = Json::parse(answer("server_probe", subsonic_args()));
  EXPECT_EQ(plain["name"], "127.0.0.1");
  EXPECT_TRUE(plain["info"]["kind"].is_null());
  EXPECT_EQ(plain["folders"][0]["name"], "Musique");
  EXPECT_EQ(answer("server_probe", R"({"url": " ", "username": "u", "apiKey": "k"})"),
            "error: adresse du serveur vide");
  // A server without a music folder: probed with none, never added.
  peers().front->script(
      R"({"getMusicFolders": {"body": "{\"subsonic-response\": {\"status\": \"ok\", \"version\": \"1.10.2\",)"
      R"( \"musicFolders\": {}}}"}})");
  EXPECT_EQ(Json::parse(answer("server_probe", subsonic_args()))["folders"], Json::array());
  EXPECT_EQ(answer("server_add", add_folders(subsonic_args(), peers().subsonic_folder)),
            "error: aucune bibliothèque choisie");
  EXPECT_EQ(value("SELECT count(*) FROM media_servers"), "0");
}

TEST_F(ServerAddTest, DefaultNames) {
  using commands::network::server_command::default_name;
  using commands::network::server_command::ServerInfo;
  const auto info = [](std::optional<std::string> type, std::optional<std::string> own = std::nullopt) {
    ServerInfo i;
    i.server_type = std::move(type);
    i.display_name = std::move(own);
    return i;
  };
  struct Case {
    ServerInfo info;
    std::string base, expected;
  };
  const Case cases[] = {
      {info(std::nullopt), "http://u@h.lan:4533", "h.lan"},
      {info("abc"), "https://10.0.0.5:8096/base", "Abc \u00b7 10.0.0.5"},
      {info("\u00dfeta"), "http://h", "SSeta \u00b7 h"},
      {info("\u00e9cole"), "http://h", "\u00c9cole \u00b7 h"},
      {info(""), "http://h", " \u00b7 h"},
      {info("x"), "pas une adresse", "X \u00b7 pas une adresse"},
      {info("navidrome", "Salon"), "http://h", "Salon"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_name(c.info, c.base), c.expected) << c.base;
}

TEST_F(ServerAddTest, AddStoresTheAccountAndFillsItsLibraries) {
  LogLines log;
  // Refusals after a connection: nothing stored.
  for (const char* folders : {R"([])", R"(["nope"])"}) {
    EXPECT_EQ(answer("server_add", add_args(subsonic_args(), folders)), "error: aucune bibliothèque choisie");
  }
  EXPECT_EQ(value("SELECT count(*) FROM media_servers"), "0");

  // A blank name takes the default; " lecteur " is stored trimmed; a password keeps only token and salt.
  const std::string pw_args = R"({"url": ")" + peers().front->base() + R"(", "username": " )" + std::string(user) +
                              R"( ", "password": ")" + password + R"(", "name": "   ", )";
  const std::string added = answer("server_add", add_folders(pw_args, peers().subsonic_folder));
  ASSERT_FALSE(added.starts_with("error")) << added;
  const Json entry = Json::parse(added);
  const auto id = entry["id"].get<std::int64_t>();
  EXPECT_EQ(entry["name"], "127.0.0.1");
  EXPECT_EQ(entry["username"], user);
  EXPECT_EQ(entry["kind"], "subsonic");
  EXPECT_EQ(entry["libraries"].size(), 1u);
  EXPECT_EQ(entry["libraries"][0]["name"], "Musique");
  EXPECT_EQ(value("SELECT (token IS NOT NULL) || (salt IS NOT NULL) || (api_key IS NULL) || credentials "
                  "FROM media_servers"),
            "111database");
  const auto library = entry["libraries"][0]["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_for_complete(library)) << "the library is filled in the background";
  EXPECT_EQ(value("SELECT count(*) FROM library_files WHERE library_id = " + std::to_string(library)),
            std::to_string(track_count));

  // The same trimmed user again, now by key: one row, updated in place.
  const std::string again = answer("server_add", add_args(subsonic_args(), "[\"" + peers().subsonic_folder + "\"]"));
  ASSERT_FALSE(again.starts_with("error")) << again;
  EXPECT_EQ(Json::parse(again)["id"], id);
  EXPECT_EQ(value("SELECT count(*) FROM media_servers"), "1");
  EXPECT_EQ(value("SELECT count(*) FROM library"), "1");
  EXPECT_EQ(value("SELECT (token IS NULL) || (salt IS NULL) || api_key FROM media_servers"),
            std::string("11") + api_key);
  wait_for_background();

  // The password is in neither the database, the log nor an error.
  const std::string refused = answer("server_add", R"({"profilId": 1, "url": ")" + peers().front->base() +
                                                       R"(", "username": "lecteur", "password": "mauvais-)" +
                                                       password + R"(", "folderIds": []})");
  EXPECT_TRUE(refused.starts_with("error")) << refused;
  for (const auto& text : {database_bytes(), refused}) EXPECT_EQ(text.find(password), std::string::npos);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(ServerAddTest, ADisabledAccountAddedAgain) {
  const std::string first = answer("server_add", add_args(jellyfin_args(R"("kind": "jellyfin", )"), R"(["m1"])"));
  ASSERT_FALSE(first.starts_with("error")) << first;
  const Json entry = Json::parse(first);
  const auto id = entry["id"].get<std::int64_t>();
  EXPECT_EQ(entry["name"], "Jellyfin \u00b7 127.0.0.1");
  const auto old_library = entry["libraries"][0]["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_for_complete(old_library));
  // A login keeps the server's token and the user id.
  EXPECT_EQ(value("SELECT (token IS NOT NULL) || (api_key IS NULL) || user_id FROM media_servers"),
            std::string("11") + jellyfin_user_id);
  clear_events();

  sql("UPDATE media_servers SET enabled = 0, name = 'Ancien'");
  const std::string again = answer(
      "server_add", add_args(jellyfin_args(R"("kind": "jellyfin", "name": "Nouveau", )"), R"(["m2", "m1", "x"])"));
  ASSERT_FALSE(again.starts_with("error")) << again;
  const Json after = Json::parse(again);
  EXPECT_EQ(after["id"], id);
  EXPECT_EQ(after["enabled"], true);
  EXPECT_EQ(after["name"], "Ancien");
  ASSERT_EQ(after["libraries"].size(), 2u);
  EXPECT_EQ(after["libraries"][0]["id"], old_library);
  EXPECT_EQ(after["libraries"][1]["name"], "Concerts");
  EXPECT_EQ(after["libraries"][1]["remote_folder_id"], "m2");
  // Every library of the account is synced, the old one too.
  for (const auto& library : after["libraries"]) EXPECT_TRUE(wait_for_complete(library["id"].get<std::int64_t>()));
}

TEST_F(ServerAddTest, LibrariesForMoreFolders) {
  EXPECT_EQ(answer("server_add_libraries", R"({"serverId": 99, "folderIds": ["m1"]})"), "error: serveur inconnu");
  EXPECT_EQ(answer("server_folders", R"({"serverId": 99})"), "error: serveur inconnu");
  const Json entry = Json::parse(answer("server_add", add_args(jellyfin_args(R"("kind": "jellyfin", )"), R"(["m1"])")));
  const auto id = entry["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_for_complete(entry["libraries"][0]["id"].get<std::int64_t>()));
  EXPECT_EQ(answer("server_folders", "{\"serverId\": " + std::to_string(id) + "}"),
            R"([{"id":"m1","name":"Musique"},{"id":"m2","name":"Concerts"}])");
  clear_events();

  // Ids the server does not have: the entry unchanged, nothing synced.
  const std::string args = "{\"serverId\": " + std::to_string(id) + ", \"folderIds\": ";
  const std::string same = answer("server_add_libraries", args + R"(["zz"]})");
  ASSERT_EQ(Json::parse(same)["libraries"].size(), 1u);
  EXPECT_EQ(Json::parse(same)["libraries"][0]["id"], entry["libraries"][0]["id"]);
  wait_for_background();
  EXPECT_EQ(events_of("import-start").size(), 0u);

  const Json more = Json::parse(answer("server_add_libraries", args + R"(["m1", "m2"]})"));
  ASSERT_EQ(more["libraries"].size(), 2u);
  const auto added = more["libraries"][1]["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_for_complete(added));
  wait_for_background();
  const auto started = events_of("import-start");
  ASSERT_EQ(started.size(), 1u) << "only the new library";
  EXPECT_EQ(started[0]["library_id"], added);
}

TEST_F(ServerAddTest, LibraryNames) {
  using commands::network::server_command::create_libraries;
  using commands::network::server_command::MusicFolder;
  struct Case {
    const char* existing;  // library rows (profil_id, name, server_id, remote_folder_id), "$" the case's id
    std::vector<MusicFolder> folders;
    std::vector<std::string> expected;  // the profile's names afterwards, by id
  };
  const std::vector<Case> cases = {
      {"($, 'music', NULL, NULL)", {{"a", "Music"}}, {"music", "Music (Home)"}},
      {"($, 'music', NULL, NULL), ($, 'Music (home)', NULL, NULL)", {{"a", "Music"}},
       {"music", "Music (home)", "Music (Home) 3"}},
      {"", {{"a", "Jazz"}, {"b", "Jazz"}}, {"Jazz", "Jazz (Home)"}},
      // Already mirrored, renamed on the server since: no second library, its name kept.
      {"($, 'Vieux nom', $, 'a')", {{"a", "Nouveau nom"}}, {"Vieux nom"}},
      // The program's lower case, not ASCII's.
      {"($, '\u00c9cole', NULL, NULL)", {{"a", "\u00e9cole"}}, {"\u00c9cole", "\u00e9cole (Home)"}},
  };
  std::int64_t profile = 10;
  for (const auto& c : cases) {
    // A profile and an account of its own for each case.
    const std::string p = std::to_string(++profile);
    sql("INSERT INTO profil (id, name, role) VALUES (" + p + ", 'P" + p + "', 'user');"
        "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (" + p + ", " + p + ", 'Home', 'http://" +
        p + "', 'u')");
    if (*c.existing) {
      std::string rows = c.existing;
      for (std::size_t at; (at = rows.find('$')) != std::string::npos;) rows.replace(at, 1, p);
      sql("INSERT INTO library (profil_id, name, server_id, remote_folder_id) VALUES " + rows);
    }
    const auto made = create_libraries(*state_.pool, profile, profile, "Home", c.folders);
    ASSERT_TRUE(made) << made.error();
    std::string names;
    for (const auto& n : c.expected) names += (names.empty() ? "" : "|") + n;
    EXPECT_EQ(value("SELECT group_concat(name, '|') FROM (SELECT name FROM library WHERE profil_id = " + p +
                    " ORDER BY id)"),
              names);
    // Bound libraries: position 0, no description; a default made, also when none was.
    EXPECT_EQ(value("SELECT count(*) FROM library WHERE profil_id = " + p +
                    " AND server_id IS NOT NULL AND (position <> 0 OR description IS NOT NULL)"),
              "0");
    EXPECT_EQ(value("SELECT count(*) FROM library WHERE is_default = 1 AND profil_id = " + p), "1");
  }
}

// With a keyring on the session bus, what the connection earned goes there:
// the login's token, never the password; the columns stay empty.
TEST_F(ServerAddTest, CredentialsOfAnAddGoToTheKeyring) {
  const DbusDaemon bus;
  const Keyring keyring{bus};
  const ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
  const Json added = Json::parse(answer("server_add", add_args(jellyfin_args(R"("kind": "jellyfin", )"), R"(["m1"])")));
  ASSERT_TRUE(added.contains("id")) << added;
  const std::string id = std::to_string(added["id"].get<std::int64_t>());
  EXPECT_EQ(value("SELECT coalesce(token, '-') || coalesce(salt, '-') || coalesce(api_key, '-') || ':' || user_id || "
                  "':' || credentials FROM media_servers"),
            std::string("---:") + jellyfin_user_id + ":keyring");
  const auto secret = keyring.secret_tool(
      {"lookup", "xdg:schema", platform::paths::app_id, "kind", "media-server", "reference", id});
  const Json kept = Json::parse(secret.out, nullptr, false);
  EXPECT_TRUE(kept.is_object() && kept["token"].is_string() && kept["api_key"].is_null()) << secret.out;
  EXPECT_EQ(secret.out.find(jellyfin_password), std::string::npos);
  EXPECT_EQ(database_bytes().find(jellyfin_password), std::string::npos);
  // The account works from what the keyring holds.
  repository::server::ServerRepository::forget_cached_credentials();
  EXPECT_EQ(answer("server_folders", "{\"serverId\": " + id + "}"),
            R"([{"id":"m1","name":"Musique"},{"id":"m2","name":"Concerts"}])");
  wait_for_background();
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

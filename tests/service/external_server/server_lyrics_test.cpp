// The lyrics of a remote track asked of its server through the account
// store: the OpenSubsonic call first, a Jellyfin 404, a server out of reach,
// a UPnP or disabled account, against the stand-ins on 127.0.0.1.
#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "platform/db/pool.hpp"
#include "service/external_server/track_service.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"

namespace kal::service::external_server::track_service {
namespace {

using Json = nlohmann::json;
using core::subsonic::lyrics::Lyrics;

constexpr const char* api_key = "0123456789abcdef0123456789abcdef";
constexpr const char* user_id = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

TEST(ServerLyricsLookup, ExtensionsListSongLyrics) {
  EXPECT_TRUE(offers_song_lyrics("songLyrics"));
  // Blanks around an entry do not count, but case and full length do: " songLyrics " matches,
  // while songlyrics and songLyricsV2 do not.
  EXPECT_TRUE(offers_song_lyrics("apiKeyAuthentication, songLyrics ,x"));
  EXPECT_FALSE(offers_song_lyrics("songlyrics"));
  EXPECT_FALSE(offers_song_lyrics("songLyricsV2"));
  EXPECT_FALSE(offers_song_lyrics(""));
}

TEST(ServerLyricsLookup, ThroughTheAccountStore) {
  test::TempDir dir;
  const test::SubsonicFront front(dir.path() / "front", "http://127.0.0.1:9", "me", "pw", api_key);
  const test::FakeJellyfin jellyfin(
      dir.path() / "jellyfin", Json{{"users", {{{"Name", "Lecteur"}, {"Id", user_id}, {"Password", "pw"}}}},
                                    {"api_keys", {api_key}},
                                    {"folders", {{"music", {{"count", 1}}}}}});
  auto pool = test::open_program_database(dir.path() / "kalvestra.db");
  // Account 5 points at the live front, so an empty front log proves that its enabled = 0 stops
  // the request, not its address. Account 4 has a closed port instead.
  test::exec(*pool,
             "INSERT INTO media_servers (id, profil_id, name, kind, url, username, api_key, user_id, "
             "extensions, enabled) VALUES "
             "(1, 1, 'O', 'subsonic', '" +
                 front.base() + "', 'me', '" + api_key +
                 "', NULL, "
                 "'apiKeyAuthentication,songLyrics', 1),"
                 "(2, 1, 'J', 'jellyfin', '" +
                 jellyfin.base() + "', 'Lecteur', '" + api_key + "', '" + user_id +
                 "', '', 1),"
                 "(3, 1, 'D', 'dlna', 'http://127.0.0.1:9/desc.xml', '', NULL, NULL, '', 1),"
                 "(4, 1, 'G', 'subsonic', 'http://127.0.0.1:9', 'me', '" +
                 api_key +
                 "', NULL, '', 1),"
                 "(5, 1, 'Off', 'subsonic', '" +
                 front.base() + "', 'off', '" + api_key + "', NULL, '', 0)");
  // Each method answers with its own text, so the result tells which one was used: "s" for
  // getLyricsBySongId, "p" for getLyrics. The start of 62340 ms is 1 min, 2 s and 340 ms, written
  // [01:02.34].
  front.script(
      Json{{"getLyricsBySongId",
            {{"body", R"({"subsonic-response":{"status":"ok","version":"1.16.1","lyricsList":)"
                      R"({"structuredLyrics":[{"synced":true,"line":[{"start":62340,"value":"s"}]}]}}})"}}},
           {"getLyrics", {{"body", R"({"subsonic-response":{"status":"ok","lyrics":{"value":"p"}}})"}}}}
          .dump());
  test::LogLines log;
  EXPECT_EQ(ask_server_lyrics(*pool, "remote://1/_/s1", "A", "T"), (Lyrics{std::nullopt, "[01:02.34]s"}));
  // Exactly one line also shows that getLyrics was not asked as well.
  ASSERT_EQ(front.log_lines().size(), 1u);
  EXPECT_EQ(Json::parse(front.log_lines()[0])["method"], "getLyricsBySongId");
  // The Jellyfin item has no lyrics: the server's 404, nothing logged.
  EXPECT_EQ(ask_server_lyrics(*pool, "remote://2/_/none", "A", "T"), std::nullopt);
  EXPECT_FALSE(log.contains("Paroles du serveur indisponibles"));
  // Out of reach: a warning, no lyrics.
  EXPECT_EQ(ask_server_lyrics(*pool, "remote://4/_/s9", "A", "T"), std::nullopt);
  EXPECT_TRUE(log.contains("☁️  Paroles du serveur indisponibles (s9) : serveur injoignable"));
  // No request at all for a UPnP, disabled, missing or local track.
  front.clear_log();
  for (const char* path : {"remote://3/_/d1", "remote://5/_/s1", "remote://8/_/s1", "/music/a.flac"})
    EXPECT_EQ(ask_server_lyrics(*pool, path, "A", "T"), std::nullopt) << path;
  EXPECT_TRUE(front.log_lines().empty());
  std::size_t warnings = 0;
  for (const auto& line : log.lines())
    warnings += line.find("Paroles du serveur indisponibles") != std::string::npos;
  // The one warning is that of account 4; neither the 404 nor the four skipped paths add another.
  EXPECT_EQ(warnings, 1u);
  // What the lyrics command calls, once installed.
  set_server_lyrics(ask_server_lyrics);
  EXPECT_EQ(server_lyrics(*pool, "remote://1/_/s1", "A", "T"), (Lyrics{std::nullopt, "[01:02.34]s"}));
  // The installed function is held outside this test, so it is taken out again before the next one
  // runs.
  set_server_lyrics({});
  pool->close();
}

}  // namespace
}  // namespace kal::service::external_server::track_service

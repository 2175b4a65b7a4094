// The Subsonic client and the folder listing against supysonic 0.7.2 on
// 127.0.0.1, behind the test front (token and API-key logins, OpenSubsonic,
// scripted faults): 520 FLAC files made by sox and tagged by mutagen, built
// once for the whole program.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/remote/remote.hpp"
#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client.hpp"
#include "service/external_server/remote_client.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"

namespace kal::core::subsonic {
namespace {

namespace fs = std::filesystem;
using client::Auth;
using client::Server;

constexpr const char* user = "lecteur";
// The password mixes a space, an accented letter, & and =, which carry meaning or need encoding in
// a query string. The token is hashed from these exact bytes, so a change of encoding on either
// side makes the login fail.
constexpr const char* password = "mot de passe é&=";
constexpr const char* api_key = "clé-d-api-1";
// 520 is just over one search page of 500, so a full listing takes two requests, of 500 and 20
// songs. It must stay a multiple of 10, because the album test expects track_count / 10 = 52
// albums.
constexpr int track_count = 520;

// Members are destroyed in reverse order of declaration: the front goes first, then the supysonic
// server behind it, and the directory last. Both servers are given paths under dir, so dir has to
// stay the first member.
struct Peer {
  test::TempDir dir;
  std::vector<test::SubsonicTrack> tracks;
  std::unique_ptr<test::Supysonic> supysonic;
  std::unique_ptr<test::SubsonicFront> front;
};

// Owned by the fixture's suite set-up and tear-down; null outside of them. front() dereferences it
// unchecked, so it may be called only while the suite runs.
Peer* peer = nullptr;

class SubsonicServer : public testing::Test {
 protected:
  // The steps depend on one another: the tracks are written first, supysonic is then given their
  // folder, and the front needs the base address of the supysonic server it stands before.
  static void SetUpTestSuite() {
    if (peer != nullptr) return;
    peer = new Peer;
    peer->tracks = test::make_subsonic_tracks(peer->dir.path() / "music", track_count);
    peer->supysonic = std::make_unique<test::Supysonic>(peer->dir.path() / "supysonic", peer->dir.path() / "music",
                                                        user, password);
    peer->front = std::make_unique<test::SubsonicFront>(peer->dir.path() / "front", peer->supysonic->base(), user,
                                                        password, api_key);
  }
  // Resetting the pointer after the delete lets a later set-up, as under --gtest_repeat, build a
  // new peer instead of stopping at the null check with a dangling one.
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }
  // The front is shared by the whole suite, so a script or log left by one test would reach the
  // next. The exact request counts below rely on starting with an empty log and no scripted
  // answer.
  void SetUp() override {
    front().script("{}");
    front().clear_log();
  }

  static test::SubsonicFront& front() { return *peer->front; }
  static Server token_server(const std::string& pass = password) {
    return Server{front().base(), Auth::from_password(user, pass)};
  }
  // Gives an empty string when the call fails or lists no folder, without failing the test itself.
  // Its own request is a getMusicFolders, so it does not change the counts taken of search3 or
  // getAlbum.
  static std::string folder_id() {
    auto folders = token_server().music_folders();
    if (!folders || folders->empty()) return {};
    return folders->front().id;
  }
  // The query pairs of the logged requests to `method`.
  static std::vector<nlohmann::json> logged(const std::string& method) {
    std::vector<nlohmann::json> out;
    for (const auto& line : front().log_lines()) {
      // One log line is one JSON object with "method" and "query". A line that does not parse
      // throws, which GoogleTest reports as a failure of the running test.
      auto value = nlohmann::json::parse(line);
      if (value["method"] == method) out.push_back(value["query"]);
    }
    return out;
  }
};

// The query is an array of [name, value] pairs rather than an object, so the order sent and any
// repeated name survive. Comparing the whole list therefore also catches an extra parameter.
std::vector<std::string> names_of(const nlohmann::json& query) {
  std::vector<std::string> names;
  for (const auto& pair : query) names.push_back(pair[0]);
  return names;
}

std::string value_of(const nlohmann::json& query, const std::string& name) {
  for (const auto& pair : query)
    if (pair[0] == name) return pair[1];
  return "<none>";
}

TEST_F(SubsonicServer, ConnectsByTokenAndKeepsTheProtocolVersion) {
  // Kept in a variable because the token and salt found in the log are compared with the ones held
  // here.
  const Auth auth = Auth::from_password(user, password);
  auto connected = Server::connect(front().base(), auth);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->first.base, front().base());
  // This is the version the server answers with; the "v" parameter checked further down is the
  // client's own, 1.16.1. The two are independent, and the lower server version does not prevent
  // the connection.
  EXPECT_EQ(connected->second.server_version, "1.10.2");
  EXPECT_FALSE(connected->second.open_subsonic);
  EXPECT_TRUE(connected->second.extensions.empty());
  // A server that does not declare itself OpenSubsonic must not be asked for its extensions at
  // all, so the empty list above comes from no request rather than from a failed one.
  EXPECT_TRUE(logged("getOpenSubsonicExtensions").empty());

  const auto pings = logged("ping");
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(names_of(pings[0]), (std::vector<std::string>{"u", "t", "s", "v", "c", "f"}));
  const auto& token = std::get<Auth::Token>(auth.value);
  EXPECT_EQ(value_of(pings[0], "u"), user);
  EXPECT_EQ(value_of(pings[0], "t"), token.token);
  EXPECT_EQ(value_of(pings[0], "s"), token.salt);
  EXPECT_EQ(value_of(pings[0], "v"), "1.16.1");
  for (const auto& line : front().log_lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;

  auto wrong = Server::connect(front().base(), Auth::from_password(user, "faux"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "identifiant ou mot de passe incorrect");
  EXPECT_EQ(Server::connect("127.0.0.1:4040", auth).error(), "adresse du serveur invalide");
}

TEST_F(SubsonicServer, ConnectsByApiKeyToAnOpenSubsonicServer) {
  // The "_front" key switches the behaviour of the front itself; the other keys of a script are
  // method names whose answer is replaced.
  front().script(R"({"_front": {"open_subsonic": true}})");
  auto connected = Server::connect(front().base(), Auth{Auth::ApiKey{api_key}});
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_TRUE(connected->second.open_subsonic);
  EXPECT_EQ(connected->second.server_type, "subsonic-front");
  EXPECT_EQ(connected->second.server_version, "1.0");
  EXPECT_EQ(connected->second.extensions, (std::vector<std::string>{"apiKeyAuthentication", "songLyrics"}));
  const auto pings = logged("ping");
  ASSERT_EQ(pings.size(), 1u);
  // With a key, none of u, t and s is sent: the key alone identifies the account.
  EXPECT_EQ(names_of(pings[0]), (std::vector<std::string>{"apiKey", "v", "c", "f"}));

  // A failed extension call leaves the server accepted without extensions.
  front().script(R"({"_front": {"open_subsonic": true},
                     "getOpenSubsonicExtensions": {"status": 500, "body": "<html>oops</html>"}})");
  auto without = Server::connect(front().base(), Auth{Auth::ApiKey{api_key}});
  ASSERT_TRUE(without) << without.error();
  EXPECT_TRUE(without->second.extensions.empty());

  EXPECT_EQ(Server::connect(front().base(), Auth{Auth::ApiKey{"autre"}}).error(),
            "méthode de connexion refusée par le serveur");
  // Refusing the token login has a message of its own that sends the user to an API key, distinct
  // from the general refusal just above.
  front().script(R"({"_front": {"token_refused": true}})");
  EXPECT_EQ(Server::connect(front().base(), Auth::from_password(user, password)).error(),
            "ce serveur refuse la connexion par mot de passe : utilisez une clé d'API");
}

TEST_F(SubsonicServer, ListsTheMusicFolders) {
  auto folders = token_server().music_folders();
  ASSERT_TRUE(folders) << folders.error();
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ(folders->front().name, "Musique");
  // The id is the server's choice, so only its presence is checked; other tests obtain it through
  // folder_id().
  EXPECT_FALSE(folders->front().id.empty());
}

TEST_F(SubsonicServer, ListsEverySongWithItsTags) {
  const std::string folder = folder_id();
  std::vector<std::size_t> progress;
  auto songs = catalog::all_songs(token_server(), folder, [&](std::size_t n) { progress.push_back(n); });
  ASSERT_TRUE(songs) << songs.error();
  // Progress is a running total, reported once per page: 500 after the first, 500 + 20 = 520 after
  // the second.
  EXPECT_EQ(progress, (std::vector<std::size_t>{500, 520}));
  const auto searches = logged("search3");
  // The second page holds 20 entries, fewer than the 500 of a full one, so the listing ends there
  // without a third, empty request.
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(names_of(searches[0]), (std::vector<std::string>{"u", "t", "s", "v", "c", "f", "query", "artistCount",
                                                             "albumCount", "songCount", "songOffset",
                                                             "musicFolderId"}));
  EXPECT_EQ(value_of(searches[0], "query"), "");
  EXPECT_EQ(value_of(searches[0], "songOffset"), "0");
  EXPECT_EQ(value_of(searches[1], "songOffset"), "500");
  EXPECT_EQ(value_of(searches[1], "musicFolderId"), folder);

  ASSERT_EQ(songs->size(), static_cast<std::size_t>(track_count));
  std::map<std::string, const catalog::RemoteSong*> by_path;
  for (const auto& song : *songs) {
    // Fatal, because the next line dereferences the optional path.
    ASSERT_TRUE(song.server_path) << catalog::debug_text(song);
    by_path[*song.server_path] = &song;
  }
  // The map merges equal paths, so having as many keys as songs shows that no song was listed
  // twice across the two pages.
  ASSERT_EQ(by_path.size(), static_cast<std::size_t>(track_count));
  for (const auto& track : peer->tracks) {
    const auto it = by_path.find(track.path);
    ASSERT_NE(it, by_path.end()) << track.path;
    const catalog::RemoteSong& song = *it->second;
    EXPECT_EQ(song.title, track.title);
    EXPECT_EQ(song.artist, track.artist);
    EXPECT_EQ(song.album, track.album);
    EXPECT_EQ(song.track, track.track);
    EXPECT_EQ(song.disc, track.disc);
    EXPECT_EQ(song.year, track.year);
    EXPECT_EQ(song.genre, track.genre);
    EXPECT_EQ(song.suffix, "flac");
    EXPECT_EQ(song.size, track.size) << track.path;
    EXPECT_TRUE(song.album_id);
    EXPECT_FALSE(song.starred);
  }

  // The same songs give the same fingerprints at the next listing.
  auto again = catalog::all_songs(token_server(), folder, {});
  ASSERT_TRUE(again);
  // The loop below indexes both lists with one counter, so the sizes must agree first. It also
  // requires the two listings to come in the same order.
  ASSERT_EQ(again->size(), songs->size());
  for (std::size_t i = 0; i < songs->size(); ++i) EXPECT_EQ((*again)[i].fingerprint(), (*songs)[i].fingerprint());
}

TEST_F(SubsonicServer, ListsByAlbumWhenTheSearchFindsNothing) {
  const std::string folder = folder_id();
  // The reference listing is taken by search before the script empties search3; after that, only
  // the way through the albums can deliver songs.
  auto searched = catalog::all_songs(token_server(), folder, {});
  ASSERT_TRUE(searched) << searched.error();
  front().script(R"({"search3": {"transform": "empty_songs"}})");
  // Drops the requests of the reference listing, so that the counts below belong to the second one
  // alone.
  front().clear_log();
  std::vector<std::size_t> progress;
  auto songs = catalog::all_songs(token_server(), folder, [&](std::size_t n) { progress.push_back(n); });
  ASSERT_TRUE(songs) << songs.error();
  const auto lists = logged("getAlbumList2");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(value_of(lists[0], "type"), "alphabeticalByName");
  EXPECT_EQ(value_of(lists[0], "offset"), "0");
  const std::size_t albums = logged("getAlbum").size();
  EXPECT_EQ(albums, static_cast<std::size_t>(track_count / 10));
  // One report of 0 comes before any album is read, then one follows for each of the 52 albums: 53
  // calls, ending at the full total.
  ASSERT_EQ(progress.size(), 1 + albums);
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), songs->size());

  // Albums deliver the songs in another order than the search does, so order is ignored; a
  // multiset, unlike a set, still notices a song that is missing or listed twice.
  std::multiset<std::string> expected, got;
  for (const auto& s : *searched) expected.insert(s.fingerprint());
  for (const auto& s : *songs) got.insert(s.fingerprint());
  EXPECT_EQ(got, expected);
}

TEST_F(SubsonicServer, FaultsOfTheAnswer) {
  // One server serves all the cases, so the token searched for in the error texts is the one
  // really sent.
  const Server server = token_server();
  const std::string page = R"({"subsonic-response":{"status":"ok","version":"1.10.2","musicFolders":{"musicFolder":[{"id":1,"name":"M"}]}}})";
  struct Case {
    // The JSON value of a single scripted answer, spliced below under "getMusicFolders". The page
    // is passed through dump() so that it becomes a quoted, escaped string fit for "body".
    std::string script;
    std::string failure;  // the start of the text; empty: success
  };
  // An answer cut after 40 bytes counts as a transport failure, not as bad JSON. A 401 that
  // carries a Subsonic error gives the login message, while a 502 with HTML gives its HTTP status.
  // A declared length of 100000000 is refused although the body is one byte. The last two cases
  // are only slow and must succeed.
  const Case cases[] = {
      {R"({"status": 200, "body": )" + nlohmann::json(page).dump() + R"(, "cut": 40})", "serveur injoignable : "},
      {R"({"status": 502, "headers": {"Content-Type": "text/html"}, "body": "<html>Bad Gateway</html>"})",
       "serveur : HTTP 502"},
      {R"({"status": 200, "headers": {"Content-Type": "text/html"}, "body": "<html>Bienvenue</html>"})",
       "ce n'est pas un serveur Subsonic"},
      {R"({"status": 200, "body": ""})", "ce n'est pas un serveur Subsonic"},
      {R"({"status": 401, "body": "{\"subsonic-response\":{\"status\":\"failed\",\"error\":{\"code\":40}}}"})",
       "identifiant ou mot de passe incorrect"},
      {R"({"status": 200, "body": "x", "length": 100000000})", "réponse du serveur trop grande"},
      {R"({"status": 200, "body": )" + nlohmann::json(page).dump() + R"(, "delay": 1.5})", ""},
      {R"({"status": 200, "body": )" + nlohmann::json(page).dump() + R"(, "stall": 1, "no_length": true})", ""},
  };
  for (const auto& c : cases) {
    front().script(R"({"getMusicFolders": )" + c.script + "}");
    auto folders = server.music_folders();
    if (c.failure.empty()) {
      ASSERT_TRUE(folders) << c.script << ": " << folders.error();
      EXPECT_EQ(folders->size(), 1u);
    } else {
      ASSERT_FALSE(folders) << c.script;
      // Only the beginning is compared, since the unreachable message goes on with a transport
      // detail that the table leaves open.
      EXPECT_TRUE(folders.error().starts_with(c.failure)) << c.script << ": " << folders.error();
      // The request address carries the login in its query, so an error text that quoted it would
      // show the token to whoever reads the message or a log.
      EXPECT_EQ(folders.error().find("t="), std::string::npos);
      EXPECT_EQ(folders.error().find(std::get<Auth::Token>(server.auth.value).token), std::string::npos);
    }
  }
  // The function recognises the failure by its text, so the wording must stay in step with the
  // message expected for the cut answer.
  EXPECT_TRUE(client::is_unreachable("serveur injoignable : x"));
}

// The port's client over a restored account: its kind and its calls.
TEST_F(SubsonicServer, TheRestoredAccountAnswersThroughThePort) {
  const auto token = std::get<Auth::Token>(Auth::from_password(user, password).value);
  // A Subsonic account is rebuilt from the token and its salt; the password is not needed again.
  // The last two stored fields stay empty here, and the fourth is the one that carries the user id
  // for Jellyfin below.
  auto backend = remote::Backend::restore(remote::Kind::parse("subsonic"), front().base(), user,
                                          remote::Stored{token.token, token.salt, {}, {}});
  ASSERT_TRUE(backend) << backend.error();
  const auto port_client = service::external_server::client_of(std::move(*backend));
  EXPECT_EQ(port_client->kind(), service::external_server::ServerKind::subsonic);
  auto folders = port_client->call("getMusicFolders", {});
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_EQ(client::parse_folders(*folders).size(), 1u);

  // Nothing is expected to answer on port 9 of the loopback, so restore has to succeed from the
  // stored values alone, without a working server.
  auto jellyfin = remote::Backend::restore(remote::Kind::Jellyfin, "http://127.0.0.1:9", user,
                                           remote::Stored{"T", {}, {}, "U1"});
  ASSERT_TRUE(jellyfin);
  const auto other = service::external_server::client_of(std::move(*jellyfin));
  EXPECT_EQ(other->kind(), service::external_server::ServerKind::jellyfin);
  EXPECT_EQ(other->user_id(), "U1");
  EXPECT_FALSE(other->call("ping", {}));
}

// A full page with one entry the reader skips does not end the listing.
TEST_F(SubsonicServer, ASkippedEntryDoesNotEndTheListing) {
  const fs::path dir = peer->dir.path() / "pages";
  fs::create_directories(dir);
  // Writes count songs with ids from s<first> onwards and marks the one numbered video as a video;
  // -1 matches none.
  const auto write_page = [&](const std::string& name, int first, int count, int video) {
    nlohmann::json songs = nlohmann::json::array();
    for (int i = first; i < first + count; ++i) {
      nlohmann::json entry = {{"id", "s" + std::to_string(i)}, {"title", "T" + std::to_string(i)}, {"isDir", false}};
      if (i == video) entry["isVideo"] = true;
      songs.push_back(entry);
    }
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is returned to be served.
    std::ofstream(dir / name) << nlohmann::json{
        {"subsonic-response", {{"status", "ok"}, {"version", "1.10.2"}, {"searchResult3", {{"song", songs}}}}}}
                                     .dump();
    return (dir / name).string();
  };
  const std::string p0 = write_page("p0.json", 0, 500, 42);
  const std::string p1 = write_page("p1.json", 500, 20, -1);
  // The front picks the file by the value of songOffset, and only "0" and "500" have one.
  front().script(nlohmann::json{{"search3", {{"pages_by", "songOffset"}, {"pages", {{"0", p0}, {"500", p1}}}}}}.dump());
  std::vector<std::size_t> progress;
  auto songs = catalog::all_songs(token_server(), "1", [&](std::size_t n) { progress.push_back(n); });
  ASSERT_TRUE(songs) << songs.error();
  EXPECT_EQ(songs->size(), 519u);
  // The first page has 500 entries but keeps 499. A listing that judged a page by the songs kept
  // would take 499 for a short page and stop; the second report is 499 + 20 = 519.
  EXPECT_EQ(progress, (std::vector<std::size_t>{499, 519}));
  const auto searches = logged("search3");
  ASSERT_EQ(searches.size(), 2u);
  // The offset likewise counts the entries received, not the songs kept: 499 would ask for the
  // last entry of the first page again.
  EXPECT_EQ(value_of(searches[1], "songOffset"), "500");
}

}  // namespace
}  // namespace kal::core::subsonic

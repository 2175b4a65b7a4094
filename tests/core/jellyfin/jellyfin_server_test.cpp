// The Jellyfin client and the folder listing against the stand-in of
// tests/support/fake_jellyfin.py on 127.0.0.1: logins by password and API
// key, the listing's pages, the stream bytes, the playlist update and the
// port's client.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "core/jellyfin/catalog.hpp"
#include "core/jellyfin/client.hpp"
#include "core/remote/remote.hpp"
#include "platform/curl/program_client.hpp"
#include "service/external_server/remote_client.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"

namespace kal::core::jellyfin {
namespace {

using catalog::RemoteSong;
using client::Server;
using Json = nlohmann::json;

// The mixed case matters: PasswordLogin signs in as "lecteur" and KeyLoginAndViews as "LECTEUR",
// and both must still reach this account's id.
constexpr const char* user_name = "Lecteur";
constexpr const char* user_id = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
// The accent, the space, & and = and the quote are characters that JSON, URLs or headers treat
// specially, so a slip in encoding the password makes the login fail.
constexpr const char* password = "mot de passe é&=\"";
constexpr const char* api_key = "0123456789abcdef0123456789abcdef";

// The content must depend on nothing but the index: the suite's set-up writes it to stream.bin,
// and StreamBytes calls this again to get the expected body.
std::string stream_bytes() {
  std::string bytes;
  for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>((i * 7919) >> 3));
  return bytes;
}

// One temporary folder and one server process serve the whole suite, while the settings and the
// request log are renewed before each test. The tests then judge the client from two sides: the
// values it returns and, through logged() and query_value(), the requests the server received.
class JellyfinServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // dir_ has to exist first, because config() builds the stream's path from it. The unnamed
    // ofstream closes at the end of its statement, so the bytes are on disk before the server
    // starts.
    dir_ = new test::TempDir;
    std::ofstream(dir_->path() / "stream.bin", std::ios::binary) << stream_bytes();
    peer_ = new test::FakeJellyfin(dir_->path() / "jellyfin", config());
  }
  static void TearDownTestSuite() {
    // The reverse of the set-up: the server was given a path inside dir_, so it goes before the
    // folder does.
    delete peer_;
    delete dir_;
  }
  void SetUp() override {
    // The server outlives each test, so its settings are put back and its log emptied here.
    // Without that, exact counts such as two pages of Items would include the requests of earlier
    // tests.
    peer_->configure(config());
    peer_->clear_log();
  }

  // Folders: "thousand" (1,000 songs), "bare" (1,000 songs, no
  // TotalRecordCount), "holes" (1,000 items, three unreadable), "empty".
  static Json config() {
    const std::string stream = (dir_->path() / "stream.bin").string();
    // The entries hold the edge cases. Another user comes first, so taking the first account
    // instead of matching the name gives the wrong id. The "films" view is not music and must be
    // left out, and the "bare" view has no Name, which makes the client supply one.
    return Json{{"users", {{{"Name", "Zoé"}, {"Id", "0f0f"}, {"Password", "x"}},
                           {{"Name", user_name}, {"Id", user_id}, {"Password", password}}}},
                {"api_keys", {api_key}},
                {"views", {{{"Name", "Musique du salon"}, {"Id", "thousand"}, {"CollectionType", "music"}},
                           {{"Name", "Films"}, {"Id", "films"}, {"CollectionType", "movies"}},
                           {{"Id", "bare"}, {"CollectionType", "music"}}}},
                {"folders", {{"thousand", {{"count", 1000}, {"stream", stream}}},
                             {"bare", {{"count", 1000}, {"total", false}}},
                             {"holes", {{"count", 1000}, {"unreadable", {3, 499, 700}}}},
                             {"empty", {{"count", 0}}}}},
                {"playlists", {"pl1"}}};
  }
  // Built directly, without Server::login, so the log of a listing test begins with the listing's
  // own requests. KeyLoginAndViews checks that a real login by key gives an equal value.
  static Server key_server() { return Server{peer_->base(), api_key, user_id, true}; }
  // Keeps the order of arrival, which lets a test read the result as first page, second page. The
  // path is compared exactly as logged, still percent-encoded. No match gives an empty vector, so
  // callers check the size or use at(), which throws.
  static std::vector<Json> logged(const std::string& path) {
    std::vector<Json> out;
    for (auto& line : peer_->log())
      if (line["path"] == path) out.push_back(line);
    return out;
  }
  static std::string query_value(const Json& line, const std::string& name) {
    for (const auto& pair : line["query"])
      if (pair[0] == name) return pair[1];
    return "<none>";
  }

  // Static because the suite's set-up and tear-down are static and run outside any one test
  // object. These raw pointers own what they point to, from SetUpTestSuite to TearDownTestSuite.
  static test::TempDir* dir_;
  static test::FakeJellyfin* peer_;
};

test::TempDir* JellyfinServer::dir_ = nullptr;
test::FakeJellyfin* JellyfinServer::peer_ = nullptr;

TEST_F(JellyfinServer, PasswordLogin) {
  // Needs no account: the address alone gives the server's type and version.
  auto info = Server::connect(peer_->base());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->server_type, "jellyfin");
  EXPECT_EQ(info->server_version, "10.10.7");
  auto server = Server::login(peer_->base(), "lecteur", std::string(password), std::nullopt);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(server->user_id, user_id);
  EXPECT_FALSE(server->api_key);
  EXPECT_FALSE(server->token.empty());
  // The login carries no token; later requests carry the one it gave.
  const auto login = logged("/Users/AuthenticateByName");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(std::string(login[0]["authorization"]).find("Token="), std::string::npos);
  // The logged body holds Username and nothing else, although a password was given to login.
  EXPECT_EQ(login[0]["body"], (Json{{"Username", "lecteur"}}));
  auto ping = server->ping();
  ASSERT_TRUE(ping) << ping.error();
  EXPECT_EQ(ping->server_version, "10.10.7");
  // The token must appear quoted in the header, and be the very one that login returned.
  EXPECT_NE(std::string(logged("/System/Info").at(0)["authorization"]).find("Token=\"" + server->token + "\""),
            std::string::npos);
}

TEST_F(JellyfinServer, RefusedLogins) {
  const auto wrong = Server::login(peer_->base(), user_name, std::string("faux"), std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "identifiant, mot de passe ou jeton refusé");
  // A refusal must not pass for a network failure: the shared is_unreachable test has to tell the
  // two apart from the text alone.
  EXPECT_FALSE(subsonic::client::is_unreachable(wrong.error()));
  // The key is valid here and the name is not, so the error speaks of the user. The next case
  // swaps the two and gets the refusal text.
  const auto nobody = Server::login(peer_->base(), "personne", std::nullopt, std::string(api_key));
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "utilisateur introuvable sur ce serveur");
  const auto bad_key = Server::login(peer_->base(), user_name, std::nullopt, std::string("autre"));
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error(), "identifiant, mot de passe ou jeton refusé");
  // Without a scheme the address itself is rejected. The closed port further down has a
  // well-formed address, so its error is the unreachable one, matched by prefix because the rest
  // of the text varies.
  EXPECT_EQ(Server::connect("127.0.0.1:1").error(), "adresse du serveur invalide");
  const auto not_jellyfin = Server::connect(peer_->base() + "/Audio");
  ASSERT_FALSE(not_jellyfin);
  EXPECT_EQ(not_jellyfin.error(), "identifiant, mot de passe ou jeton refusé");
  const auto closed = Server::connect("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("serveur injoignable : ")) << closed.error();
  // A session built by hand with a dead token fails at its first request, with the same text as a
  // bad login. With a valid key but an unknown user id, the answer is "not found" instead.
  const auto expired = Server{peer_->base(), "périmé", user_id, false}.music_folders();
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), "identifiant, mot de passe ou jeton refusé");
  const auto unknown_user = Server{peer_->base(), api_key, "inconnu", true}.music_folders();
  ASSERT_FALSE(unknown_user);
  EXPECT_EQ(unknown_user.error(), "élément introuvable sur le serveur");
}

TEST_F(JellyfinServer, KeyLoginAndViews) {
  auto server = Server::login(peer_->base(), "LECTEUR", std::nullopt, std::string(api_key));
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(*server, key_server());
  auto folders = server->music_folders();
  ASSERT_TRUE(folders) << folders.error();
  // Three views give two folders in the server's order: "films" is dropped for its type, and the
  // nameless "bare" is called "Musique".
  const std::vector<client::MusicFolder> expected{{"thousand", "Musique du salon"}, {"bare", "Musique"}};
  EXPECT_EQ(*folders, expected);
}

TEST_F(JellyfinServer, ThousandSongsInTwoRequests) {
  std::vector<std::size_t> reports;
  auto songs = catalog::all_songs(key_server(), "thousand", [&](std::size_t n) { reports.push_back(n); });
  ASSERT_TRUE(songs) << songs.error();
  ASSERT_EQ(songs->size(), 1000u);
  // The callback gets the running total after a page, not the page's own size. The second page
  // reaches the announced total of 1,000, so no third request follows.
  EXPECT_EQ(reports, (std::vector<std::size_t>{500, 1000}));
  const auto pages = logged("/Users/" + std::string(user_id) + "/Items");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(query_value(pages[0], "StartIndex"), "0");
  EXPECT_EQ(query_value(pages[1], "StartIndex"), "500");
  const std::vector<std::string> names = {"ParentId", "IncludeItemTypes", "Recursive", "Fields",
                                          "StartIndex", "Limit", "SortBy"};
  std::vector<std::string> sent;
  for (const auto& pair : pages[0]["query"]) sent.push_back(pair[0]);
  // Compares the whole list in order, so a parameter added, removed or moved in the listing
  // request fails here.
  EXPECT_EQ(sent, names);
  EXPECT_EQ(query_value(pages[0], "Limit"), "500");
  // The stand-in's first item, as the reader gives it.
  const RemoteSong& first = songs->front();
  EXPECT_EQ(first.title, "Chanson n°0 — été");
  EXPECT_EQ(first.artist, "Zoé Martin; Paul Dubois");
  EXPECT_EQ(first.album, "Album 0");
  EXPECT_EQ(first.album_artist, "Zoé Martin");
  EXPECT_EQ(first.year, 1990);
  EXPECT_EQ(first.genre, "Jazz");
  EXPECT_EQ(first.track, 1);
  EXPECT_EQ(first.disc, 1);
  EXPECT_EQ(first.duration, 180.0);
  EXPECT_EQ(first.bit_rate, 900u);
  EXPECT_EQ(first.bit_depth, 16u);
  EXPECT_EQ(first.sampling_rate, 44100u);
  EXPECT_EQ(first.channels, 2u);
  EXPECT_EQ(first.suffix, "flac");
  EXPECT_EQ(first.size, 1'000'000);
  EXPECT_EQ(first.cover_art, first.album_id);
  EXPECT_TRUE(first.starred);
  EXPECT_EQ(first.server_path, "/musique/Album 0/01 Chanson 0.flac");
  EXPECT_EQ((*songs)[10].cover_art, (*songs)[10].id);  // an odd album: the item's own image
  // Distinct ids show that no item came twice: a page fetched again in place of the next would
  // still give 1,000 songs.
  std::set<std::string> ids;
  for (const auto& song : *songs) ids.insert(song.id);
  EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(JellyfinServer, PagesCountItemsNotSongs) {
  // Unreadable items move the start index as much as the others.
  auto holes = catalog::all_songs(key_server(), "holes", {});
  ASSERT_TRUE(holes) << holes.error();
  // 1,000 items less 3 unreadable. Items 3 and 499 fall in the first page, which leaves 498 songs;
  // moving on by songs would ask from 498 instead of 500 and fetch an item twice.
  EXPECT_EQ(holes->size(), 997u);
  std::set<std::string> ids;
  for (const auto& song : *holes) ids.insert(song.id);
  EXPECT_EQ(ids.size(), 997u);
  auto pages = logged("/Users/" + std::string(user_id) + "/Items");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(query_value(pages[1], "StartIndex"), "500");

  // Without TotalRecordCount, full pages go on until a short one.
  peer_->clear_log();
  auto bare = catalog::all_songs(key_server(), "bare", {});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->size(), 1000u);
  pages = logged("/Users/" + std::string(user_id) + "/Items");
  // The pages at 0 and 500 are full, so the client has to ask again at 1000, where an empty page
  // ends the listing.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(query_value(pages[2], "StartIndex"), "1000");

  // A folder with no songs is a success with an empty list, whereas an unknown folder is an error.
  auto empty = catalog::all_songs(key_server(), "empty", {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  auto missing = catalog::all_songs(key_server(), "absent", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "élément introuvable sur le serveur");
}

TEST_F(JellyfinServer, StreamBytes) {
  auto songs = catalog::all_songs(key_server(), "thousand", {});
  ASSERT_TRUE(songs && !songs->empty());
  // The last song comes from the second page, so its id also shows that later pages give usable
  // ids.
  auto url = key_server().stream_url(songs->back().id, std::nullopt);
  ASSERT_TRUE(url) << url.error();
  const auto answer = platform::curl::CLIENT().get(*url);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 200);
  // Compared inside EXPECT_TRUE so that a failure does not print 300,000 bytes.
  EXPECT_TRUE(answer->body == stream_bytes());
  const auto line = logged("/Audio/" + songs->back().id + "/stream").at(0);
  EXPECT_EQ(query_value(line, "static"), "true");
  // The key travels in the URL because a plain get of that URL, with no added header, must be
  // enough to play it.
  EXPECT_EQ(query_value(line, "api_key"), api_key);
  // Making the URL succeeds even for an unknown id; the 404 shows up when it is fetched, as a
  // status and not as a transport error.
  auto unknown = key_server().stream_url("inconnu", std::nullopt);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(platform::curl::CLIENT().get(*unknown)->status, 404);
}

TEST_F(JellyfinServer, PlaylistUpdateAndPort) {
  // An update sends just the fields it was given: a rename must not carry Ids, and a new order of
  // songs must not carry Name. The two bodies are checked below.
  ASSERT_TRUE(key_server().update_playlist("pl1", std::string("Soir"), std::nullopt));
  ASSERT_TRUE(key_server().update_playlist("pl1", std::nullopt, std::vector<std::string>{"b", "a"}));
  const auto missing = key_server().update_playlist("pl/2", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "élément introuvable sur le serveur");
  // A copy of the log taken now, so the POST sent through the port further down does not count
  // among these two.
  const auto updates = logged("/Playlists/pl1");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0]["body"], (Json{{"Name", "Soir"}}));
  EXPECT_EQ(updates[1]["body"], (Json{{"Ids", {"b", "a"}}}));
  EXPECT_EQ(logged("/Playlists/pl%2F2").size(), 1u);  // the id as one path segment

  auto backend = remote::Backend::restore(remote::Kind::Jellyfin, peer_->base(), user_name,
                                          remote::Stored{std::nullopt, std::nullopt, api_key, user_id});
  ASSERT_TRUE(backend);
  // The backend is moved into the port and must not be used after this line.
  auto port = service::external_server::client_of(std::move(*backend));
  EXPECT_EQ(port->user_id(), user_id);
  const nlohmann::ordered_json body{{"Name", "Nuit"}};
  auto sent = port->send("POST", "/Playlists/pl1", {}, &body);
  ASSERT_TRUE(sent) << sent.error();
  // A successful send may have nothing to return, which the port gives as a JSON null.
  EXPECT_TRUE(sent->is_null());
  // The port's call is refused for a Jellyfin backend, even for "ping", though Server has a ping
  // of its own.
  EXPECT_FALSE(port->call("ping", {}));
}

}  // namespace
}  // namespace kal::core::jellyfin

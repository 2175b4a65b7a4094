// One type over the three kinds of media server: the add form's checks made
// before any request, the candidate addresses, a schemeless address tried
// with https then http (but never http after a refused certificate), the
// probe within its limit, the folder and song dispatch, stream addresses and
// server lyrics, against the Jellyfin stand-in, the Subsonic front and nginx
// on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/remote/remote.hpp"
#include "core/subsonic/client_text.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"
#include "support/web_peers.hpp"

namespace kal::core::remote {
namespace {

using Json = nlohmann::json;

// The peer is configured with this id for its user, so a login must bring it back in
// Server::user_id, and the restored backends are given it directly.
constexpr const char* user_id = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
// The peer accepts it through its api_keys list. It stands in the Stored value of the restored
// backends and comes back in the query of the stream address.
constexpr const char* api_key = "0123456789abcdef0123456789abcdef";

// An address nothing listens on: a check that let a request through fails
// there with another text.
constexpr const char* nowhere = "http://127.0.0.1:9";

// Every row ends in an error, whether a check refuses it or the request finds nobody at the
// address, so the text alone tells the two apart. A refusal has to match its text exactly.
TEST(BackendForm, TheChecksComeBeforeAnyRequest) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    Kind kind;
    std::string url, user;
    std::optional<std::string> password, key;
    const char* refusal;  // null: the checks pass
  };
  // Blanks are judged differently by field. A key of three blanks counts as no key and a name of
  // blanks as no name, but a password of one blank is a password. An address is judged once
  // trimmed, so " / " and "/rest/" both come down to nothing. A Subsonic key does without a name,
  // while a Jellyfin key still needs one.
  const Case cases[] = {
      {"Subsonic key, no name or password", Kind::Subsonic, nowhere, "", none, "k", nullptr},
      {"Subsonic key of blanks, no password", Kind::Subsonic, nowhere, "u", none, "   ",
       "identifiant et mot de passe requis"},
      {"Subsonic password of one blank", Kind::Subsonic, nowhere, "u", " ", none, nullptr},
      {"Subsonic empty password", Kind::Subsonic, nowhere, "u", "", none, "identifiant et mot de passe requis"},
      {"Subsonic name of blanks", Kind::Subsonic, nowhere, "  ", "pw", none, "identifiant et mot de passe requis"},
      {"Subsonic empty address", Kind::Subsonic, " / ", "u", "pw", none, "adresse du serveur vide"},
      {"Subsonic address of /rest/ only", Kind::Subsonic, "/rest/", "u", "pw", none, "adresse du serveur vide"},
      {"Jellyfin key without a name", Kind::Jellyfin, nowhere, " ", none, "k", "nom d'utilisateur requis"},
      {"Jellyfin name, no password", Kind::Jellyfin, nowhere, "u", none, none, nullptr},
      {"Jellyfin empty address", Kind::Jellyfin, "  ", "u", "pw", none, "adresse du serveur vide"},
      {"DLNA empty address", Kind::Dlna, "   ", "", none, none, "adresse du serveur vide"},
  };
  for (const auto& c : cases) {
    const auto connected = Backend::connect(c.kind, c.url, c.user, c.password, c.key);
    // Rows whose checks pass fail here as well, because the request they let through finds no
    // listener.
    ASSERT_FALSE(connected) << c.name;
    if (c.refusal) {
      EXPECT_EQ(connected.error(), c.refusal) << c.name;
    } else {
      // The text of a failed connection is not fixed here, so the test only rules out the three
      // texts of the form's checks.
      EXPECT_NE(connected.error(), "identifiant et mot de passe requis") << c.name;
      EXPECT_NE(connected.error(), "nom d'utilisateur requis") << c.name;
      EXPECT_NE(connected.error(), "adresse du serveur vide") << c.name;
    }
  }
}

TEST(BackendForm, SchemelessAddressesAreTriedWithHttpsThenHttp) {
  struct Case {
    std::string typed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"10.0.0.5:4040/rest/", {"https://10.0.0.5:4040", "http://10.0.0.5:4040"}},
      {"music.example.org", {"https://music.example.org", "http://music.example.org"}},
      {"http://10.0.0.5:4040/app", {"http://10.0.0.5:4040"}},
      {"x/http://y", {"x/http://y"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scheme_candidates(subsonic::client::trim_base(c.typed)), c.want) << c.typed;
}

// Shares one Jellyfin peer between the tests of the suite, so whatever a test changes in it stays
// until the next SetUp. A test that counts requests has to clear the peer's log itself, since
// SetUp only sends the configuration.
class BackendPeers : public testing::Test {
 protected:
  // The directory comes first because the peer is given a path inside it.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    peer_ = new test::FakeJellyfin(dir_->path() / "jellyfin", config());
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the peer goes while the directory it was given still exists.
    delete peer_;
    delete dir_;
  }
  // Tests add delays and lyrics to the shared peer; sending the base configuration again keeps one
  // test's delay from slowing the next.
  void SetUp() override { peer_->configure(config()); }

  // Base state of the peer: one user, one key, a music view and a film view, and three songs in
  // the music one. The delay argument maps a request path to a waiting time, and an empty object
  // delays nothing.
  static Json config(Json delay = Json::object()) {
    // The name has a capital here while the login tests type "lecteur", so they also cover a name
    // that differs in case.
    return Json{{"users", {{{"Name", "Lecteur"}, {"Id", user_id}, {"Password", "pw"}}}},
                {"api_keys", {api_key}},
                {"views", {{{"Name", "Musique"}, {"Id", "music"}, {"CollectionType", "music"}},
                           {{"Name", "Films"}, {"Id", "films"}, {"CollectionType", "movies"}}}},
                {"folders", {{"music", {{"count", 3}}}}},
                {"delay", delay}};
  }
  static std::string schemeless() { return peer_->base().substr(std::string("http://").size()); }

  static test::TempDir* dir_;
  static test::FakeJellyfin* peer_;
};
// Static members need a definition outside the class; the objects themselves are made in
// SetUpTestSuite.
test::TempDir* BackendPeers::dir_ = nullptr;
test::FakeJellyfin* BackendPeers::peer_ = nullptr;

// Follows one connection from the typed address to the calls that reach the Jellyfin client
// through Backend, then compares the error of a failed fallback with that of a plain http address.
TEST_F(BackendPeers, ASchemelessJellyfinAddressFallsBackToHttpAndIsDispatched) {
  // The peer speaks plain http, so the https candidate fails and the http one has to answer. The
  // "/web/" ending must be gone by then, as the check on server.base shows.
  auto connected = Backend::connect(Kind::Jellyfin, schemeless() + "/web/", "lecteur", std::string("pw"), std::nullopt);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->second.server_type, "jellyfin");
  const Backend& backend = connected->first;
  EXPECT_EQ(backend.kind(), Kind::Jellyfin);
  // std::get throws if the variant holds another client, so this line also checks the dispatch by
  // kind.
  const auto& server = std::get<jellyfin::client::Server>(backend.client());
  // The address kept is the candidate that answered, with its scheme, and not the text that was
  // typed.
  EXPECT_EQ(server.base, peer_->base());
  EXPECT_EQ(server.user_id, user_id);

  auto folders = backend.music_folders();
  ASSERT_TRUE(folders) << folders.error();
  // The peer has two views, but only the one whose CollectionType is "music" counts as a music
  // folder.
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0].id, "music");
  // "films" exists but holds no music and "gone" does not exist. Both are left out without an
  // error, so a caller may get back fewer folders than it asked for.
  auto picked = backend.folders_by_id({"films", "music", "gone"});
  ASSERT_TRUE(picked) << picked.error();
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_EQ((*picked)[0].name, "Musique");
  // Asking for no id gives an empty list, not every folder.
  EXPECT_EQ(backend.folders_by_id({})->size(), 0u);
  std::vector<std::size_t> steps;
  // The callback receives the number of songs found so far. How many calls it gets is left open,
  // but the last one must carry the full total, here 3.
  auto songs = backend.all_songs("music", [&](std::size_t found) { steps.push_back(found); });
  ASSERT_TRUE(songs) << songs.error();
  EXPECT_EQ(songs->size(), 3u);
  EXPECT_EQ(steps.back(), 3u);
  auto pinged = backend.ping();
  ASSERT_TRUE(pinged) << pinged.error();

  // Every candidate failing: the last one's error is the answer.
  auto refused = Backend::connect(Kind::Jellyfin, schemeless(), "lecteur", std::string("wrong"), std::nullopt);
  ASSERT_FALSE(refused);
  // With its scheme typed, the address has a single candidate, so this error is surely the one
  // from http. Had the schemeless attempt kept its https error, the two texts would differ.
  auto http_only = Backend::connect(Kind::Jellyfin, peer_->base(), "lecteur", std::string("wrong"), std::nullopt);
  ASSERT_FALSE(http_only);
  EXPECT_EQ(refused.error(), http_only.error());
}

// Runs the same restored backend through a prompt answer, a late one and a direct ping, then
// probes an account that has no backend at all.
TEST_F(BackendPeers, AProbeEndsWithinItsLimit) {
  auto restored = Backend::restore(Kind::Jellyfin, peer_->base(), "Lecteur", Stored{std::nullopt, std::nullopt,
                                                                                  std::string(api_key), user_id});
  ASSERT_TRUE(restored) << restored.error();
  // The account number is handed back untouched, so a result can be matched to its account even
  // when the probe fails.
  auto probed = probe(7, restored);
  EXPECT_EQ(probed.account, 7);
  EXPECT_TRUE(probed.reachable);
  // A Jellyfin probe brings no unique id; the DLNA test below shows the case that does.
  EXPECT_FALSE(probed.unique_id);

  // An answer later than the limit (but well within the request's own
  // time-out) is no answer.
  peer_->configure(config(Json{{"/System/Info", 7.5}}));
  probed = probe(7, restored);
  EXPECT_FALSE(probed.reachable);
  // Its own time-out again once the probe is over.
  auto pinged = restored->ping();
  // The delay of 7.5 is still configured here, so a probe limit left behind in the backend would
  // make this ping fail.
  EXPECT_TRUE(pinged) << pinged.error();

  // An account that could not be rebuilt is not asked anything.
  peer_->configure(config());
  // probe takes a Result and not a Backend, so an account that failed to restore goes through the
  // same call and simply comes out unreachable.
  const Result<Backend> broken = fail("identifiants du serveur manquants");
  probed = probe(8, broken);
  EXPECT_EQ(probed.account, 8);
  EXPECT_FALSE(probed.reachable);
}

TEST(BackendDlna, AProbeOfAMediaServerGivesItsDeviceName) {
  test::TempDir dir;
  // The server is started without a port number and writes the one it uses to this file, which the
  // test needs to build the address.
  const auto port_file = dir.path() / "port";
  test::Service server({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_media_server.py",
                        "--port-file", port_file.string(), "--log", (dir.path() / "log").string()},
                       {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path() / "out");
  // The wait also ends when the server dies, so a failed start shows up at once, and the next
  // check prints what the server wrote.
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(port_file) || !server.running(); }));
  ASSERT_TRUE(std::filesystem::exists(port_file)) << test::read_file(dir.path() / "out");
  // No scheme is given, so connect has to find the http address by itself.
  const std::string address = "localhost:" + test::read_file(port_file) + "/desc.xml";
  // A DLNA connection asks for no login: the name is filled in and both secrets are absent, yet it
  // succeeds.
  auto connected = Backend::connect(Kind::Dlna, address, "ignored", std::nullopt, std::nullopt);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->first.kind(), Kind::Dlna);
  const std::string udn = "uuid:fa4e0000-0000-4000-8000-0000000000cd";
  EXPECT_EQ(connected->second.unique_id, udn);
  // The Result is built from a copy of the backend, so connected->first can still be used for the
  // folder calls below.
  const auto probed = probe(3, Result<Backend>(connected->first));
  EXPECT_TRUE(probed.reachable);
  // Connecting and probing must report the same identifier for the same device.
  EXPECT_EQ(probed.unique_id, udn);
  auto folders = connected->first.music_folders();
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_FALSE(folders->empty());
  // An id taken from the listing must find the same folder again.
  auto picked = connected->first.folders_by_id({(*folders)[0].id});
  ASSERT_TRUE(picked) << picked.error();
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_EQ((*picked)[0].id, (*folders)[0].id);
}

TEST(BackendTls, NoHttpAttemptFollowsARefusedCertificate) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "root");
  const test::TestCa ca(dir.path());
  // nginx is given a pointer to the authority, so ca is declared first and outlives it.
  test::Nginx nginx(dir.path(), dir.path() / "root", {}, &ca);
  const std::string schemeless = "127.0.0.1:" + std::to_string(nginx.tls_port());
  // The server's certificate comes from an authority nobody trusts: the
  // https attempt is the answer, and nothing is sent in the clear to that
  // port (nginx would log a plain request there as a 400).
  const auto connected = Backend::connect(Kind::Jellyfin, schemeless, "lecteur", std::string("pw"), std::nullopt);
  ASSERT_FALSE(connected);
  EXPECT_EQ(nginx.access_log(), "") << connected.error();
  const auto https = Backend::connect(Kind::Jellyfin, "https://" + schemeless, "lecteur", std::string("pw"),
                                      std::nullopt);
  // The typed https scheme leaves one candidate, which makes this error the reference. Equal texts
  // show that the schemeless attempt stopped at the certificate, unlike the fallback to http when
  // https merely gets no answer.
  ASSERT_FALSE(https);
  EXPECT_EQ(connected.error(), https.error());
}

TEST_F(BackendPeers, JellyfinLyricsAndStreams) {
  auto restored = Backend::restore(Kind::Jellyfin, peer_->base(), "Lecteur", Stored{std::nullopt, std::nullopt,
                                                                                  std::string(api_key), user_id});
  ASSERT_TRUE(restored) << restored.error();
  // A null progress callback is accepted.
  auto songs = restored->all_songs("music", nullptr);
  // The three ids below are read by position, so the count has to be certain first.
  ASSERT_TRUE(songs && songs->size() == 3u);
  const std::string synced_id = (*songs)[0].id, plain_id = (*songs)[1].id, none_id = (*songs)[2].id;
  Json cfg = config();
  // Start counts ticks of 100 ns: 623450000 is 62.345 s, written [01:02.34] with the third decimal
  // dropped. The second song has no IsSynced flag and no Start, so its lines are plain text.
  cfg["lyrics"] = {{synced_id, {{"Metadata", {{"IsSynced", true}}}, {"Lyrics", {{{"Start", 623450000}, {"Text", "a"}}}}}},
                   {plain_id, {{"Metadata", Json::object()}, {"Lyrics", {{{"Text", "b"}}, {{"Text", "c"}}}}}}};
  peer_->configure(cfg);
  // Listing the songs made requests too; clearing the log here leaves only the lyrics calls to be
  // counted.
  peer_->clear_log();
  // Jellyfin is asked by song id, so empty artist and title and a false last argument do not
  // prevent an answer.
  auto synced = restored->lyrics(synced_id, "", "", false);
  ASSERT_TRUE(synced) << synced.error();
  // The first member of Lyrics holds plain text and the second the timed text; the one the server
  // did not give stays empty.
  EXPECT_EQ(*synced, (subsonic::lyrics::Lyrics{std::nullopt, "[01:02.34]a"}));
  auto plain = restored->lyrics(plain_id, "A", "T", true);
  ASSERT_TRUE(plain) << plain.error();
  // Lines are joined by a newline, with none after the last.
  EXPECT_EQ(*plain, (subsonic::lyrics::Lyrics{"b\nc", std::nullopt}));
  // The server's 404: no lyrics, no error.
  auto none = restored->lyrics(none_id, "A", "T", true);
  ASSERT_TRUE(none) << none.error();
  // The outer result is a success and the optional inside it is empty.
  EXPECT_FALSE(*none);
  // The id is one path segment.
  auto odd = restored->lyrics("a/../b?c", "A", "T", true);
  ASSERT_TRUE(odd) << odd.error();
  const auto log = peer_->log();
  // One request for each of the four calls: synced, plain, none and odd. No second attempt follows
  // the 404.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["path"], "/Audio/" + synced_id + "/Lyrics");
  // The key is not in the address of a lyrics request, whereas the stream address below carries it
  // in its query.
  EXPECT_EQ(log[0]["query"], Json::array());
  // Slashes become %2F and the question mark %3F. Left as they are, they would split the id into
  // several segments and cut the path at "?c".
  EXPECT_EQ(log[3]["path"], "/Audio/a%2F..%2Fb%3Fc/Lyrics");

  auto stream = restored->stream_url(synced_id, std::nullopt);
  ASSERT_TRUE(stream) << stream.error();
  // Without a Transcode the address asks for static=true.
  EXPECT_EQ(*stream, peer_->base() + "/Audio/" + synced_id + "/stream?static=true&api_key=" + api_key);

  // Out of reach: the transport's text.
  auto gone = Backend::restore(Kind::Jellyfin, nowhere, "Lecteur", Stored{std::nullopt, std::nullopt,
                                                                         std::string(api_key), user_id});
  auto failed = gone->lyrics(synced_id, "A", "T", false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(subsonic::client::is_unreachable(failed.error())) << failed.error();
}

// The last argument of lyrics says whether the server can be asked by song id. Each step scripts
// the answers, makes one call, then checks both the lyrics and which methods were asked, in order.
TEST(BackendLyrics, SubsonicAsksSongLyricsFirstThenByName) {
  test::TempDir dir;
  const test::SubsonicFront front(dir.path(), nowhere, "me", "pw", "K");
  auto backend = Backend::restore(Kind::Subsonic, front.base(), "me", Stored{{}, {}, std::string("K"), {}});
  ASSERT_TRUE(backend);
  // Reading the log also empties it, so each check sees only the calls made since the one before.
  // Leaving one out would add its calls to the next.
  const auto methods = [&] {
    std::vector<std::string> out;
    for (const auto& line : front.log_lines()) out.push_back(Json::parse(line)["method"]);
    front.clear_log();
    return out;
  };
  // Here start is in milliseconds: 62340 is 62.34 s, hence [01:02.34].
  const std::string structured =
      R"({"subsonic-response":{"status":"ok","version":"1.16.1","lyricsList":{"structuredLyrics":[)"
      R"({"synced":true,"offset":0,"line":[{"start":62340,"value":"s"}]}]}}})";
  const std::string empty_list =
      R"({"subsonic-response":{"status":"ok","version":"1.16.1","lyricsList":{"structuredLyrics":[]}}})";
  const std::string plain =
      R"({"subsonic-response":{"status":"ok","version":"1.16.1","lyrics":{"artist":"A","title":"T","value":"p"}}})";
  const auto script = [&](const std::string& by_id, const std::string& by_name) {
    front.script(Json{{"getLyricsBySongId", {{"body", by_id}}}, {"getLyrics", {{"body", by_name}}}}.dump());
  };
  script(structured, plain);
  auto found = backend->lyrics("s1", "A", "T", true);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (subsonic::lyrics::Lyrics{std::nullopt, "[01:02.34]s"}));
  // The answer by name was ready as well, so this shows it is not asked for once the song id has
  // given lyrics.
  EXPECT_EQ(methods(), std::vector<std::string>{"getLyricsBySongId"});

  script(empty_list, plain);
  found = backend->lyrics("s1", "A", "T", true);
  ASSERT_TRUE(found) << found.error();
  // An empty list is a good answer with nothing in it, and that is what leads to the question by
  // name.
  EXPECT_EQ(*found, (subsonic::lyrics::Lyrics{"p", std::nullopt}));
  EXPECT_EQ(methods(), (std::vector<std::string>{"getLyricsBySongId", "getLyrics"}));

  // Without the extension: only by name, and only with an artist and a title.
  found = backend->lyrics("s1", "A", "T", false);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(methods(), std::vector<std::string>{"getLyrics"});
  found = backend->lyrics("s1", "", "T", false);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  // With an empty artist no request leaves at all, and the result is a success without lyrics.
  EXPECT_EQ(methods(), std::vector<std::string>{});

  // A failed call is its text, with no fallback.
  front.script(Json{{"getLyricsBySongId", {{"status", 500}, {"body", "x"}}}, {"getLyrics", {{"body", plain}}}}.dump());
  found = backend->lyrics("s1", "A", "T", true);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "serveur : HTTP 500");
  // getLyrics would have answered with good lyrics, so a fallback after the HTTP 500 would be seen
  // here.
  EXPECT_EQ(methods(), std::vector<std::string>{"getLyricsBySongId"});
}

TEST(BackendStreams, SubsonicStreamAddressesAndDlnaLyrics) {
  // No server is set up for this address: restoring a backend and writing a stream address need no
  // request.
  auto backend = Backend::restore(Kind::Subsonic, "http://h:4040", "me", Stored{{}, {}, std::string("K"), {}});
  ASSERT_TRUE(backend);
  auto raw = backend->stream_url("s 1&x", std::nullopt);
  ASSERT_TRUE(raw) << raw.error();
  // The space becomes "+" and the ampersand %26, since a bare "&" would end the id and start
  // another parameter. No Transcode gives format=raw.
  EXPECT_EQ(*raw, "http://h:4040/rest/stream?apiKey=K&v=1.16.1&c=Kalvestra&f=json&id=s+1%26x&format=raw");
  auto mp3 = backend->stream_url("s1", Transcode{"mp3", 320});
  ASSERT_TRUE(mp3) << mp3.error();
  // Transcode{"mp3", 320} replaces format=raw with its own format and adds maxBitRate.
  EXPECT_EQ(*mp3, "http://h:4040/rest/stream?apiKey=K&v=1.16.1&c=Kalvestra&f=json&id=s1&format=mp3&maxBitRate=320");
  // A UPnP server has no lyrics, and is not asked (nothing listens there).
  auto dlna = Backend::restore(Kind::Dlna, std::string(nowhere) + "/desc.xml", "", Stored{});
  ASSERT_TRUE(dlna);
  auto none = dlna->lyrics("s1", "A", "T", true);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace kal::core::remote

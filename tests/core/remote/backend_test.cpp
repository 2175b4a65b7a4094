// One type over the three kinds of media server: the add form's checks made
// before any request, the candidate addresses, a schemeless address tried
// with https then http (but never http after a refused certificate), the
// probe within its limit, and the folder and song dispatch, against the
// Jellyfin stand-in and nginx on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/remote/remote.hpp"
#include "core/subsonic/client_text.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/web_peers.hpp"

namespace kal::core::remote {
namespace {

using Json = nlohmann::json;

constexpr const char* user_id = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
constexpr const char* api_key = "0123456789abcdef0123456789abcdef";

// An address nothing listens on: a check that let a request through fails
// there with another text.
constexpr const char* nowhere = "http://127.0.0.1:9";

TEST(BackendForm, TheChecksComeBeforeAnyRequest) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    Kind kind;
    std::string url, user;
    std::optional<std::string> password, key;
    const char* refusal;  // null: the checks pass
  };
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
    ASSERT_FALSE(connected) << c.name;
    if (c.refusal) {
      EXPECT_EQ(connected.error(), c.refusal) << c.name;
    } else {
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

class BackendPeers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    peer_ = new test::FakeJellyfin(dir_->path() / "jellyfin", config());
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete dir_;
  }
  void SetUp() override { peer_->configure(config()); }

  static Json config(Json delay = Json::object()) {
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
test::TempDir* BackendPeers::dir_ = nullptr;
test::FakeJellyfin* BackendPeers::peer_ = nullptr;

TEST_F(BackendPeers, ASchemelessJellyfinAddressFallsBackToHttpAndIsDispatched) {
  auto connected = Backend::connect(Kind::Jellyfin, schemeless() + "/web/", "lecteur", std::string("pw"), std::nullopt);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->second.server_type, "jellyfin");
  const Backend& backend = connected->first;
  EXPECT_EQ(backend.kind(), Kind::Jellyfin);
  const auto& server = std::get<jellyfin::client::Server>(backend.client());
  EXPECT_EQ(server.base, peer_->base());
  EXPECT_EQ(server.user_id, user_id);

  auto folders = backend.music_folders();
  ASSERT_TRUE(folders) << folders.error();
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0].id, "music");
  auto picked = backend.folders_by_id({"films", "music", "gone"});
  ASSERT_TRUE(picked) << picked.error();
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_EQ((*picked)[0].name, "Musique");
  EXPECT_EQ(backend.folders_by_id({})->size(), 0u);
  std::vector<std::size_t> steps;
  auto songs = backend.all_songs("music", [&](std::size_t found) { steps.push_back(found); });
  ASSERT_TRUE(songs) << songs.error();
  EXPECT_EQ(songs->size(), 3u);
  EXPECT_EQ(steps.back(), 3u);
  auto pinged = backend.ping();
  ASSERT_TRUE(pinged) << pinged.error();

  // Every candidate failing: the last one's error is the answer.
  auto refused = Backend::connect(Kind::Jellyfin, schemeless(), "lecteur", std::string("wrong"), std::nullopt);
  ASSERT_FALSE(refused);
  auto http_only = Backend::connect(Kind::Jellyfin, peer_->base(), "lecteur", std::string("wrong"), std::nullopt);
  ASSERT_FALSE(http_only);
  EXPECT_EQ(refused.error(), http_only.error());
}

TEST_F(BackendPeers, AProbeEndsWithinItsLimit) {
  auto restored = Backend::restore(Kind::Jellyfin, peer_->base(), "Lecteur", Stored{std::nullopt, std::nullopt,
                                                                                  std::string(api_key), user_id});
  ASSERT_TRUE(restored) << restored.error();
  auto probed = probe(7, restored);
  EXPECT_EQ(probed.account, 7);
  EXPECT_TRUE(probed.reachable);
  EXPECT_FALSE(probed.unique_id);

  // An answer later than the limit (but well within the request's own
  // time-out) is no answer.
  peer_->configure(config(Json{{"/System/Info", 7.5}}));
  probed = probe(7, restored);
  EXPECT_FALSE(probed.reachable);
  // Its own time-out again once the probe is over.
  auto pinged = restored->ping();
  EXPECT_TRUE(pinged) << pinged.error();

  // An account that could not be rebuilt is not asked anything.
  peer_->configure(config());
  const Result<Backend> broken = fail("identifiants du serveur manquants");
  probed = probe(8, broken);
  EXPECT_EQ(probed.account, 8);
  EXPECT_FALSE(probed.reachable);
}

TEST(BackendDlna, AProbeOfAMediaServerGivesItsDeviceName) {
  test::TempDir dir;
  const auto port_file = dir.path() / "port";
  test::Service server({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_media_server.py",
                        "--port-file", port_file.string(), "--log", (dir.path() / "log").string()},
                       {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path() / "out");
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(port_file) || !server.running(); }));
  ASSERT_TRUE(std::filesystem::exists(port_file)) << test::read_file(dir.path() / "out");
  const std::string address = "localhost:" + test::read_file(port_file) + "/desc.xml";
  auto connected = Backend::connect(Kind::Dlna, address, "ignored", std::nullopt, std::nullopt);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->first.kind(), Kind::Dlna);
  const std::string udn = "uuid:fa4e0000-0000-4000-8000-0000000000cd";
  EXPECT_EQ(connected->second.unique_id, udn);
  const auto probed = probe(3, Result<Backend>(connected->first));
  EXPECT_TRUE(probed.reachable);
  EXPECT_EQ(probed.unique_id, udn);
  auto folders = connected->first.music_folders();
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_FALSE(folders->empty());
  auto picked = connected->first.folders_by_id({(*folders)[0].id});
  ASSERT_TRUE(picked) << picked.error();
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_EQ((*picked)[0].id, (*folders)[0].id);
}

TEST(BackendTls, NoHttpAttemptFollowsARefusedCertificate) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "root");
  const test::TestCa ca(dir.path());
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
  ASSERT_FALSE(https);
  EXPECT_EQ(connected.error(), https.error());
}

}  // namespace
}  // namespace kal::core::remote

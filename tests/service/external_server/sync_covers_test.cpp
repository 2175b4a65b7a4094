// Covers of listed songs from a Jellyfin stand-in and from the Subsonic
// front's scripted answers, counted in their logs, stored by the real store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/remote/remote.hpp"
#include "service/external_server/sync_service.hpp"
#include "support/images.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace sync = kal::service::external_server::sync_service;
using kal::core::remote::Backend;
using kal::core::subsonic::catalog::RemoteSong;
using Json = nlohmann::json;

// Feeds songs with chosen album ids and cover references to the sync and checks which picture file
// each one ends up with. Songs go through cover_of, which passes one RunRows along for the whole
// test, as a run does, and the requests are then counted in the server's own log. Songs sharing an
// album must share one request, whether it succeeded or failed. The Subsonic test also calls
// fetch_cover directly, to try content types without what the run remembers.
RemoteSong song(const std::string& id, const std::string& album, std::optional<std::string> cover) {
  RemoteSong s;
  s.id = id;
  s.album_id = album;
  s.title = "Titre " + id;
  s.cover_art = std::move(cover);
  return s;
}

class SyncCoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty string means the picture was made. A fatal failure here keeps the test body from
    // running without its source file.
    ASSERT_EQ(kal::test::magick({"-size", "64x48", "gradient:red-blue", (dir_.path() / "cover.jpg").string()}), "");
    // A .jpg name over plain text: the refusal has to come from the bytes, not from the file name.
    kal::test::write_bytes(dir_.path() / "bad.jpg", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  }
  // No record at all gives the text "unchanged?", so that it cannot pass for a record without a
  // cover, which gives nullopt.
  std::optional<std::string> cover_of(const Backend& backend, const RemoteSong& s, sync::RunRows& rows) {
    auto record = sync::prepare_song(&backend, covers(), 4, s, rows);
    return record ? record->cover_path : std::optional<std::string>("unchanged?");
  }
  fs::path covers() const { return dir_.path() / "covers"; }

  // The framework builds a new fixture for each test, so every test starts with no stored cover.
  kal::test::TempDir dir_;
};

TEST_F(SyncCoversTest, JellyfinOneRequestPerAlbumKey) {
  // The blank in "al 1" forces the id to be escaped in the request path. "al3", asked for below,
  // is left out so that the server has no picture for it.
  const Json config = {{"users", {{{"Name", "u"}, {"Id", "u1"}, {"Password", "x"}}}},
                       {"api_keys", {"cle"}},
                       {"images",
                        {{"al 1", (dir_.path() / "cover.jpg").string()}, {"al2", (dir_.path() / "bad.jpg").string()}}}};
  kal::test::FakeJellyfin jellyfin(dir_.path() / "jf", config);
  const Backend backend(kal::core::jellyfin::client::Server{jellyfin.base(), "cle", "u1", true});
  sync::RunRows rows;
  // The first song has no cover reference: its album stays open for the next.
  EXPECT_EQ(cover_of(backend, song("s0", "a1", std::nullopt), rows), std::nullopt);
  const auto first = cover_of(backend, song("s1", "a1", "al 1"), rows);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::is_regular_file(*first)) << *first;
  // rfind from position 0 is a prefix test: the stored file must lie under the covers folder.
  EXPECT_EQ(first->rfind(covers().string(), 0), 0u) << *first;
  EXPECT_EQ(cover_of(backend, song("s2", "a1", "al 1"), rows), first);
  // Bytes the picture gate refuses, and a missing image: none, each asked once.
  EXPECT_EQ(cover_of(backend, song("s3", "a2", "al2"), rows), std::nullopt);
  // A failed cover is remembered like a good one: s4 gets none again, and the log below shows al2
  // once.
  EXPECT_EQ(cover_of(backend, song("s4", "a2", "al2"), rows), std::nullopt);
  EXPECT_EQ(cover_of(backend, song("s5", "a3", "al3"), rows), std::nullopt);

  std::vector<std::string> paths;
  for (const auto& line : jellyfin.log()) {
    const std::string path = line["path"];
    // The log also holds other requests of the client; the picture ones are told by their path.
    if (path.starts_with("/Items/")) {
      paths.push_back(path);
      EXPECT_EQ(line["query"], Json::parse(R"([["maxWidth","600"],["quality","90"],["api_key","cle"]])"));
    }
  }
  // Six songs, three requests: s1 asks for "al 1", s3 for al2 and s5 for al3. s0 has nothing to
  // ask for, s2 and s4 reuse the answer of the song before.
  EXPECT_EQ(paths, (std::vector<std::string>{"/Items/al%201/Images/Primary", "/Items/al2/Images/Primary",
                                             "/Items/al3/Images/Primary"}));
}

TEST_F(SyncCoversTest, SubsonicWantsAnImageType) {
  // Scripted answers only: nothing reaches the upstream.
  kal::test::SubsonicFront front(dir_.path() / "front", "http://127.0.0.1:9", "u", "p", "cle");
  const Backend backend(kal::core::subsonic::client::Server{
      front.base(), kal::core::subsonic::client::Auth{kal::core::subsonic::client::Auth::ApiKey{"cle"}}});
  // The bytes are those of the good picture whatever the type, so a refusal can come from the
  // header alone.
  const auto script = [&](const std::string& type) {
    front.script(Json{{"getCoverArt", {{"file", (dir_.path() / "cover.jpg").string()},
                                       {"headers", {{"Content-Type", type}}}}}}
                     .dump());
  };
  script("image/jpeg");
  sync::RunRows rows;
  const auto first = cover_of(backend, song("s1", "a1", "c1"), rows);
  ASSERT_TRUE(first);
  EXPECT_EQ(cover_of(backend, song("s2", "a1", "c1"), rows), first);
  std::size_t asked = 0;
  for (const auto& text : front.log_lines()) {
    const Json line = Json::parse(text);
    // Stays false when the request carries no size at all, so both a wrong and an absent size
    // fail.
    bool sized = false;
    for (const auto& pair : line["query"])
      if (pair[0] == "size") sized = pair[1] == "600";
    if (text.find("getCoverArt") != std::string::npos) {
      ++asked;
      EXPECT_TRUE(sized) << text;
    }
  }
  EXPECT_EQ(asked, 1u);
  // "Image/jpeg" is refused too: the type is compared with its case. The id c2 is new, so the
  // picture obtained for c1 cannot answer for it.
  for (const char* refused : {"text/html", "Image/jpeg"}) {
    script(refused);
    EXPECT_EQ(sync::fetch_cover(backend, covers(), "c2"), std::nullopt) << refused;
  }
}

TEST_F(SyncCoversTest, DlnaAlbumArtRebasedOnTheAccountAddress) {
  const auto port_file = dir_.path() / "port";
  const auto log_file = dir_.path() / "dlna.log";
  kal::test::Service server({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_media_server.py",
                             "--port-file", port_file.string(), "--log", log_file.string(), "--art",
                             (dir_.path() / "cover.jpg").string()},
                            {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_.path() / "dlna.out");
  // Ends as soon as the server has died too, instead of waiting for the deadline; the next check
  // then shows its output.
  ASSERT_TRUE(kal::test::wait_until([&] { return fs::exists(port_file) || !server.running(); }));
  ASSERT_TRUE(fs::exists(port_file)) << kal::test::read_file(dir_.path() / "dlna.out");
  const std::string port = kal::test::read_file(port_file);
  const Backend backend(kal::core::dlna_client::client::Server{"http://127.0.0.1:" + port + "/desc.xml"});
  // The server names itself by an address this machine cannot reach.
  const std::string art = "http://192.0.2.7:" + port + "/art.jpg";
  sync::RunRows rows;
  // The picture can arrive only if the host is replaced by that of the account while the port and
  // the path /art.jpg are kept.
  const auto first = cover_of(backend, song("s1", "a1", art), rows);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::is_regular_file(*first));
  EXPECT_EQ(cover_of(backend, song("s2", "a1", art), rows), first);
  const std::string log = kal::test::read_file(log_file);
  std::size_t asked = 0;
  for (std::size_t at = log.find("get /art.jpg"); at != std::string::npos; at = log.find("get /art.jpg", at + 1))
    ++asked;
  EXPECT_EQ(asked, 1u) << log;
}

}  // namespace

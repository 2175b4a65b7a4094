// Scrobbling in the real window against the stand-in of Last.fm and
// ListenBrainz on loopback: both accounts connected through the page's
// bridge (the Last.fm approval given by a visit of the address it answered),
// a tagged 40 s tone played from the queue announced as now playing and
// then delivered as a listen to each, and both accounts disconnected.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/audio_fixtures.hpp"
#include "support/fake_scrobble.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_window.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UiScrobbleWindow : public SoundWindowTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_window(two_sinks())); }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
};

// The methods (Last.fm) or listen kinds (ListenBrainz) the stand-in took, in order.
std::vector<std::string> seen_lastfm(const Json& state) {
  std::vector<std::string> methods;
  for (const auto& c : state["calls"]) {
    if (c["service"] == "lastfm" && c["method"].is_string()) {
      const std::string m = c["method"];
      if (m.starts_with("track.")) methods.push_back(m);
    }
  }
  return methods;
}
std::vector<std::string> seen_listenbrainz(const Json& state) {
  std::vector<std::string> kinds;
  for (const auto& body : state["bodies"]["listenbrainz"]) kinds.push_back(Json::parse(body.get<std::string>())["listen_type"]);
  return kinds;
}

TEST_F(UiScrobbleWindow, ConnectsAnnouncesDeliversAndDisconnects) {
  FakeScrobble fake(harness_->environment().root());
  fake.configure({{"lastfm_keys", {{"ownkey", "ownsecret"}}}, {"lb_tokens", {{"tokA", "ana"}}}, {"lastfm_auth_user", "ana"}});
  for (const char* key : {"lastfm_api_base", "lastfm_auth_base", "listenbrainz_api_base"}) {
    ok("set_setting", {{"key", key}, {"value", fake.base()}});
  }
  // The addresses are read at start.
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));

  std::string error;
  AudioFixture fixture;
  fixture.sample_rate = 48000;
  fixture.seconds = 40;
  fixture.metadata = {{"artist", "Ana Sol"}, {"title", "Longue Note"}, {"album", "Essais"}};
  fixture.name = "tone.flac";
  const fs::path tone = make_audio_fixture(fixture, &error);
  ASSERT_FALSE(tone.empty()) << error;
  const fs::path folder = harness_->environment().root() / "tones";
  fs::create_directories(folder);
  const fs::path path = folder / "tone.flac";
  fs::copy_file(tone, path);
  ASSERT_GT(import_library(*harness_, "Tones", folder, &error), 0) << error;

  // Last.fm with the user's own pair: begin, approve in the "browser", finish.
  const Json page_address = ok("lastfm_begin", {{"profilId", 1}, {"apiKey", "ownkey"}, {"apiSecret", "ownsecret"}});
  ASSERT_TRUE(page_address.is_string());
  EXPECT_EQ(ok("lastfm_finish", {{"profilId", 1}}), nullptr);
  ASSERT_EQ(fake.visit(page_address.get<std::string>()), 200);
  EXPECT_EQ(ok("lastfm_finish", {{"profilId", 1}}), "ana");
  EXPECT_EQ(ok("listenbrainz_connect", {{"profilId", 1}, {"token", "tokA"}}), "ana");
  EXPECT_EQ(ok("lastfm_status", {{"profilId", 1}}),
            Json::parse(R"({"user_name":"ana","now_playing":true,"pending":0,"own_key":true})"));

  run("P.playback().playFromList(" + Json(path.string()).dump() + ", [{queueId: crypto.randomUUID(), profilId: 1,"
      " position: 0, path: " + Json(path.string()).dump() + ", title: 'Longue Note', artist: 'Ana Sol', duration: 40,"
      " cover: null}])");

  // Announced at the start, delivered at half the track.
  const bool delivered = wait_until([&] {
    return fake.accepted("lastfm", "ana") == 1 && fake.accepted("listenbrainz", "ana") == 1;
  }, 120s, 250ms);
  const Json seen = fake.state();
  ASSERT_TRUE(delivered) << seen.dump();
  EXPECT_EQ(seen_lastfm(seen), (std::vector<std::string>{"track.updateNowPlaying", "track.scrobble"}));
  EXPECT_EQ(seen_listenbrainz(seen), (std::vector<std::string>{"playing_now", "single"}));

  const Json& lf_now = seen["now_playing"]["lastfm"][0];
  const Json& lf_listen = seen["accepted"]["lastfm"]["ana"][0];
  const Json& lb_now = seen["now_playing"]["listenbrainz"][0];
  const Json& lb_listen = seen["accepted"]["listenbrainz"]["ana"][0];
  for (const Json* told : {&lf_now, &lf_listen, &lb_now, &lb_listen}) {
    EXPECT_EQ((*told)["artist"], "Ana Sol") << told->dump();
    EXPECT_EQ((*told)["title"], "Longue Note") << told->dump();
    EXPECT_EQ((*told)["album"], "Essais") << told->dump();
  }
  for (const Json* told : {&lf_now, &lf_listen}) EXPECT_EQ((*told)["duration"], "40") << told->dump();
  for (const Json* told : {&lb_now, &lb_listen}) {
    EXPECT_NEAR((*told)["duration"].get<double>(), 40000, 50) << told->dump();
  }
  EXPECT_EQ(lb_now["listened_at"], nullptr);
  EXPECT_GT(lb_listen["listened_at"].get<std::int64_t>(), 1'700'000'000);

  // Disconnecting removes each account and its queue.
  run("P.playerService.pauseFile()");
  EXPECT_EQ(ok("lastfm_disconnect", {{"profilId", 1}}), nullptr);
  EXPECT_EQ(ok("listenbrainz_disconnect", {{"profilId", 1}}), nullptr);
  EXPECT_EQ(ok("lastfm_status", {{"profilId", 1}}), nullptr);
  EXPECT_EQ(ok("listenbrainz_status", {{"profilId", 1}}), nullptr);
  EXPECT_EQ(database_number(database(), "SELECT COUNT(*) FROM scrobble_accounts"), 0);
  EXPECT_EQ(database_number(database(), "SELECT COUNT(*) FROM scrobble_queue"), 0);
  fake.stop();
}

}  // namespace
}  // namespace kal::test

// Radios in the real window. An icecast2 station on 127.0.0.1, fed by
// ffmpeg with a 440 Hz tone, is pasted on /radios and played: the null sink
// hears it, a title set through icecast's admin shows in the player bar and
// among the titles heard, a pause falls behind live and the bar brings it
// back, the star saves it (the sidebar counts it), stop silences the sink.
// Search and popular come from the directory's stand-in over TLS, its CA
// trusted through the system bundle in a private mount namespace; the first
// test's directory refuses connections, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/fake_catalogue.hpp"
#include "support/icecast.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/sound_window.hpp"
#include "support/spectrum.hpp"
#include "support/web_peers.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double sink_rate = 48000;
constexpr const char* system_bundle = "/etc/ssl/certs/ca-certificates.crt";

// This thread (and what it starts: the driver, the program) in a mount
// namespace of its own where the system's CA bundle also holds `ca`. Empty on
// success, else why not.
std::string trust_in_private_namespace(const fs::path& ca, const fs::path& dir) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  // Private first, so that the bind below never reaches the host's mounts.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  const fs::path bundle = dir / "bundle.crt";
  std::ofstream(bundle) << read_file(system_bundle) << "\n" << read_file(ca);
  if (::mount(bundle.c_str(), system_bundle, nullptr, MS_BIND, nullptr) != 0)
    return std::string("bind: ") + std::strerror(errno);
  return {};
}

class UiRadiosWindow : public SoundWindowTest {
 protected:
  // Radios on, the page in French, the directory at `host` (its mirrors too), read when the
  // program starts.
  void open(const std::string& host) {
    ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"radios", "true"}, {"language", "fr"}, {"radio_directory_host", host},
             {"radio_directory_mirrors", host + "," + host + "," + host}})
      ok("set_setting", {{"key", key}, {"value", value}});
    harness_->restart();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    ASSERT_TRUE(harness_->wait_for_script(playback_settled, 60s));
  }
  std::string radio_status() {
    return page().execute("return window.__kvAutomation.radios.radioPlayer.get().status").get<std::string>();
  }
  // The tone's signal-to-noise ratio over the last half second of a second heard on "alpha".
  double heard_snr() {
    auto recording = server_->record("alpha");
    const auto second = static_cast<std::uintmax_t>(sink_rate) * 2 * sizeof(float);
    EXPECT_TRUE(wait_until([&] { return recording->bytes() >= second; }));
    const std::vector<float> left = channel_of(recording->stop(), 2, 0);
    const auto half = static_cast<std::size_t>(sink_rate / 2);
    if (left.size() < half) return -1000;
    return measure_tone(std::span<const float>(left.data() + left.size() - half, half), sink_rate, 440).snr_db;
  }
  void screenshot(const std::string& name) {
    std::cout << "screenshot: " << window_screenshot(harness_->environment(), page(), "ui_radios", name).string()
              << "\n";
  }

  TempDir dir_;
};

TEST_F(UiRadiosWindow, APastedStationPlaysFallsBehindComesBackIsSavedAndStops) {
  std::string error;
  const fs::path tone = make_audio_fixture(mp3_tone(20), &error);
  ASSERT_FALSE(tone.empty()) << error;
  Icecast icecast(dir_.path(), {{"/tone.mp3"}});
  Service source;
  ASSERT_TRUE(icecast.feed(source, tone, "/tone.mp3", "audio/mpeg", "mp3", {"-ice_name", "Tone 440"}));
  // A directory that refuses connections: the address is described from the stream alone.
  ASSERT_NO_FATAL_FAILURE(open("127.0.0.1:" + std::to_string(free_loopback_port())));

  // The address resolves to one station, which plays: the sink hears the tone.
  go("/radios");
  ASSERT_TRUE(wait("!!document.querySelector('[data-radios-page] [data-search-input]')"));
  ASSERT_NO_FATAL_FAILURE(submit_search(icecast.base() + "/tone.mp3"));
  ASSERT_TRUE(wait("document.querySelector('[data-radio-results]')?.dataset.radioResults === '1'"));
  click("[data-radio-results] [data-card-play]");
  ASSERT_TRUE(wait("window.__kvAutomation.radios.radioPlayer.get().status === 'playing'")) << radio_status();
  ASSERT_TRUE(wait("!!document.querySelector('[data-radio-face] [data-live]')"));
  EXPECT_GT(heard_snr(), 20);
  EXPECT_EQ(text("[data-radio-strip] [data-stream-url]"), icecast.base() + "/tone.mp3");

  // A title on air: in the bar, then among the titles heard.
  icecast.set_title("/tone.mp3", "Artiste — Un été <b>440</b>");
  ASSERT_TRUE(wait("document.querySelector('[data-radio-line]')?.textContent === 'Artiste — Un été <b>440</b>'"))
      << text("[data-radio-line]");
  click("[data-results-clear]");
  ASSERT_TRUE(wait("[...document.querySelectorAll('[data-title-text]')].some((e) => e.textContent === "
                   "'Artiste — Un été <b>440</b>')"));
  EXPECT_EQ(count("[data-radio-titles] b"), 0);
  screenshot("playing");

  // Paused, it falls behind live; the bar brings it back.
  click("[data-radio-face] [data-play]");
  ASSERT_TRUE(wait("window.__kvAutomation.radios.radioPlayer.get().status === 'paused'")) << radio_status();
  ASSERT_TRUE(wait("!!document.querySelector('[data-radio-face] [data-delayed]')"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-go-live]')"));
  EXPECT_EQ(text("[data-delayed]").rfind("Différé", 0), 0u) << text("[data-delayed]");
  screenshot("behind");
  click("[data-go-live]");
  ASSERT_TRUE(wait("!!document.querySelector('[data-radio-face] [data-live]')"));
  ASSERT_TRUE(wait("window.__kvAutomation.radios.radioPlayer.get().status === 'playing'")) << radio_status();
  EXPECT_GT(heard_snr(), 20);

  // The star saves it: the sidebar counts one, the page shelves it.
  click("[data-radio-star]");
  ASSERT_TRUE(wait("document.querySelector('[data-radio-star]')?.dataset.radioStar === 'saved'"));
  ASSERT_TRUE(wait("[...document.querySelectorAll('[data-sidebar-row]')].some((r) => r.textContent.includes('1 radio favorite'))"));
  ASSERT_TRUE(wait("document.querySelectorAll('[data-carousel=\"my-radios\"] [data-station-card]').length === 1"));
  EXPECT_EQ(text("[data-carousel=\"my-radios\"] [data-card-title]"), "Tone 440");
  EXPECT_EQ(ok("get_radios", {{"profilId", 1}}).size(), 1u);
  screenshot("saved");

  // Stop: the bar shows no station and the sink goes quiet.
  click("[data-radio-face] [data-stop]");
  ASSERT_TRUE(wait("!document.querySelector('[data-radio-face]') && "
                   "window.__kvCallJournal.some((e) => e.name === 'radio_stop' && e.outcome === 'ok')"));
  EXPECT_EQ(text("[data-player-bar] [data-title]"), "Aucun titre");
  auto quiet = server_->record("alpha");
  const auto second = static_cast<std::uintmax_t>(sink_rate) * 2 * sizeof(float);
  ASSERT_TRUE(wait_until([&] { return quiet->bytes() >= second; }));
  const std::vector<float> after = channel_of(quiet->stop(), 2, 0);
  const auto half = static_cast<std::size_t>(sink_rate / 2);
  ASSERT_GE(after.size(), half);
  const float loudest = std::transform_reduce(after.end() - static_cast<std::ptrdiff_t>(half), after.end(), 0.0f,
                                              [](float a, float b) { return std::max(a, b); },
                                              [](float x) { return std::abs(x); });
  EXPECT_EQ(loudest, 0.0f);
  source.stop();
}

Json station_record(const std::string& uuid, const std::string& name, const std::string& url, const char* codec) {
  return {{"stationuuid", uuid}, {"name", name}, {"url", url}, {"url_resolved", url}, {"homepage", ""},
          {"favicon", ""}, {"countrycode", "FR"}, {"tags", "jazz,blues"}, {"codec", codec}, {"bitrate", 128}};
}

TEST_F(UiRadiosWindow, SearchAndPopularComeFromTheDirectory) {
  TestCa ca(dir_.path());
  if (const std::string why = trust_in_private_namespace(ca.ca_cert, dir_.path()); !why.empty())
    GTEST_SKIP() << "no private mount namespace: " << why;
  fs::create_directories(dir_.path() / "directory");
  FakeCatalogue directory(dir_.path() / "directory", ca.server_cert, ca.server_key);
  const std::string host = "127.0.0.1:" + std::to_string(directory.port());
  Json popular = Json::array();
  for (int i = 1; i <= 3; ++i)
    popular.push_back(station_record("p" + std::to_string(i), "Populaire " + std::to_string(i),
                                     "http://127.0.0.1:9/p" + std::to_string(i), i == 2 ? "AAC+" : "MP3"));
  const Json found = Json::array({station_record("s1", "Trouvée", "http://127.0.0.1:9/s1", "MP3")});
  directory.set_fixture(
      {{"routes",
        {{"/json/servers", {{"json", Json::array({{{"name", host}}})}}},
         {"/json/stations/search", {{"json", popular}}},
         {"/json/stations/search?name=tonalite&order=clickcount&reverse=true&hidebroken=true&limit=60", {{"json", found}}}}}});
  ASSERT_NO_FATAL_FAILURE(open(host));

  go("/radios");
  ASSERT_TRUE(wait("document.querySelector('[data-radio-popular]')?.dataset.radioPopular === 'ready' && "
                   "document.querySelectorAll('[data-popular-grid] [data-station-card]').length === 3"))
      << text("[data-radio-popular]");
  const Json shown = page().execute(
      "return [...document.querySelectorAll('[data-popular-grid] [data-station-card]')].map((c) =>"
      " [c.querySelector('[data-rank]').textContent, c.querySelector('[data-card-title]').textContent,"
      "  !!c.querySelector('[data-reduced]')])");
  EXPECT_EQ(shown, Json::parse(R"([["1", "Populaire 1", false], ["2", "Populaire 2", true], ["3", "Populaire 3", false]])"));
  screenshot("popular");

  ASSERT_NO_FATAL_FAILURE(submit_search("tonalite"));
  ASSERT_TRUE(wait("document.querySelector('[data-radio-results]')?.dataset.radioResults === '1'"));
  EXPECT_EQ(text("[data-radio-results] [data-card-title]"), "Trouvée");
  EXPECT_EQ(text("[data-radio-results] [data-card-subtitle]"), "Jazz · Blues");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

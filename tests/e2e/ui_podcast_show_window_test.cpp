// A show's page and the downloads page in the real window: a feed of 130
// tone episodes over four months, served by python's file server on
// 127.0.0.1, lists 60 rows in month groups, then 60 and 10 more; one episode
// is downloaded into the data folder's podcasts folder with the served bytes,
// listed on the downloads page with its size, played there and heard on the
// null sink, paused past 20 s and offered again by the resume card with the
// time left; "Tout supprimer" removes the file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>

#include "support/audio_fixtures.hpp"
#include "support/feed_server.hpp"
#include "support/screenshot.hpp"
#include "support/sound_window.hpp"
#include "support/spectrum.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double sink_rate = 48000;
constexpr int episode_count = 130;

class UiPodcastShowWindow : public SoundWindowTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_window(two_sinks())); }

  void screenshot(const std::string& name) {
    std::cout << "screenshot: " << window_screenshot(harness_->environment(), page(), "ui_podcast_show", name).string()
              << "\n";
  }
};

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Episode n (1 the oldest) is published on day n of a run of 130 days from
// 1 August 2026: four months and a bit, newest last in the file.
std::string feed_xml(const std::string& base) {
  static const char* months[] = {"Aug", "Sep", "Oct", "Nov", "Dec"};
  static const int lengths[] = {31, 30, 31, 30, 31};
  std::string items;
  for (int n = episode_count; n >= 1; --n) {
    int day = n, month = 0;
    while (day > lengths[month]) day -= lengths[month++];
    items += "<item><title>Note " + std::to_string(n) + "</title><guid>ep" + std::to_string(n) +
             "</guid><pubDate>" + (day < 10 ? "0" : "") + std::to_string(day) + " " + months[month] +
             " 2026 08:00:00 GMT</pubDate><itunes:duration>0:40</itunes:duration><enclosure url=\"" + base + "/ep" + std::to_string(n) +
             ".mp3\" type=\"audio/mpeg\" length=\"1\"/></item>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
         "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>Cent trente notes</title>"
         "<description>Une note par jour.</description>" + items + "</channel></rss>";
}

TEST_F(UiPodcastShowWindow, AShowListsByMonthDownloadsPlaysResumesAndTheDownloadsPageFreesIt) {
  const fs::path root = harness_->environment().root();
  const fs::path www = root / "www";
  fs::create_directories(www);
  std::string error;
  const fs::path made = make_audio_fixture(mp3_tone(40), &error);
  ASSERT_FALSE(made.empty()) << error;
  fs::copy_file(made, www / "tone.mp3");
  for (int n = 1; n <= episode_count; ++n) fs::create_hard_link(www / "tone.mp3", www / ("ep" + std::to_string(n) + ".mp3"));
  FeedServer feeds(www, root);
  std::ofstream(www / "feed.xml") << feed_xml(feeds.base());

  ok("set_setting", {{"key", "podcasts"}, {"value", "true"}});
  ok("set_podcasts_enabled", {{"enabled", true}});
  ASSERT_NO_FATAL_FAILURE(in_french());
  const Json show = ok("podcast_subscribe", {{"profilId", 1}, {"url", feeds.base() + "/feed.xml"}});
  ASSERT_TRUE(show.contains("id")) << show.dump();
  const std::string page_path = "/podcasts/" + std::to_string(show["id"].get<long long>());

  // 60 rows in month groups (December, November, October), then 60 and 10 more.
  go(page_path);
  ASSERT_TRUE(wait("document.querySelectorAll('[data-episode]').length === 60"));
  EXPECT_EQ(text("[data-episode-title]"), "Note 130");
  const Json months = page().execute("return [...document.querySelectorAll('[data-month]')].map((h) => h.textContent.trim())");
  EXPECT_EQ(months, Json::parse(R"(["Décembre 2026", "Novembre 2026", "Octobre 2026"])"));
  EXPECT_EQ(text("[data-show-more]"), "Afficher 60 épisodes de plus");
  screenshot("show");
  click("[data-show-more]");
  ASSERT_TRUE(wait("document.querySelectorAll('[data-episode]').length === 120"));
  EXPECT_EQ(text("[data-show-more]"), "Afficher 10 épisodes de plus");
  click("[data-show-more]");
  ASSERT_TRUE(wait("document.querySelectorAll('[data-episode]').length === 130"));
  EXPECT_EQ(count("[data-show-more]"), 0);
  EXPECT_EQ(count("[data-month]"), 5);

  // "Télécharger" on the newest: the file under the data folder's podcasts folder, the served bytes.
  const Json newest = ok("get_podcast_episodes", {{"podcastId", show["id"]}})[0];
  const std::string row = "[data-episode=\"" + std::to_string(newest["id"].get<long long>()) + "\"]";
  click(row + " [data-episode-download]");
  ASSERT_TRUE(wait("!!document.querySelector('" + row + " [data-episode-downloaded]')"));
  EXPECT_EQ(count(row + " [data-episode-downloading]"), 0);
  const Json stored = ok("get_podcast_episodes", {{"podcastId", show["id"]}})[0];
  ASSERT_TRUE(stored["file_path"].is_string()) << stored.dump();
  const fs::path file = stored["file_path"].get<std::string>();
  const fs::path podcasts = fs::weakly_canonical(harness_->environment().app_data_dir() / "podcasts");
  EXPECT_TRUE(fs::weakly_canonical(file).string().starts_with(podcasts.string() + "/")) << file;
  EXPECT_TRUE(bytes_of(file) == bytes_of(made)) << file;

  // The downloads page lists it with its size and plays it from the file; the sink hears it.
  go("/podcasts/downloads");
  const std::string entry = "[data-download=\"" + std::to_string(newest["id"].get<long long>()) + "\"]";
  ASSERT_TRUE(wait("!!document.querySelector('" + entry + "')"));
  EXPECT_EQ(text(entry + " [data-download-title]"), "Note 130");
  EXPECT_EQ(text(entry + " [data-download-size]"), std::to_string(std::llround(static_cast<double>(fs::file_size(file)) / 1024)) + " Ko");
  EXPECT_EQ(text("[data-figure=\"count\"]"), "1");
  auto recording = server_->record("alpha");
  click(entry + " [data-download-play]");
  ASSERT_TRUE(wait("window.__kvAutomation.player.player.get().status === 'playing'"));
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.player.get().pathFile"), Json(file.string()));
  ASSERT_TRUE(wait("window.__kvAutomation.player.player.get().shownPosition > 3"));
  const std::vector<float> left = channel_of(recording->stop(), 2, 0);
  ASSERT_GT(left.size(), static_cast<std::size_t>(sink_rate));
  EXPECT_GT(measure_tone(std::span<const float>(left.data() + left.size() - static_cast<std::size_t>(sink_rate / 2),
                                                static_cast<std::size_t>(sink_rate / 2)),
                         sink_rate, 440)
                .snr_db,
            20);
  screenshot("downloads-playing");

  // Paused past 20 s: the show's resume card offers "Reprendre" with the time left.
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvAutomation.player.player.get().shownPosition > 20", 90s));
  ASSERT_TRUE(wait("document.querySelector('" + entry + " [data-download-play]').dataset.downloadPlay === 'pause'"));
  click(entry + " [data-download-play]");
  ASSERT_TRUE(wait("window.__kvAutomation.player.player.get().status === 'paused'"));
  // The player side saves the position every few seconds: the show is opened once one is stored.
  Json listened;
  for (int i = 0; i < 240; ++i) {
    listened = ok("get_podcast_episodes", {{"podcastId", show["id"]}})[0];
    if (listened.value("position", 0.0) > 10) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_GT(listened.value("position", 0.0), 10) << listened.dump();
  go(page_path);
  ASSERT_TRUE(wait("!!document.querySelector('[data-resume-card] [data-resume-left]')"));
  EXPECT_EQ(text("[data-show-play]"), "Reprendre");
  const std::string left_text = text("[data-resume-left]");
  EXPECT_TRUE(left_text.starts_with("Il reste 0:")) << left_text;  // about 20 s of 40
  EXPECT_EQ(text("[data-resume-title]"), "Note 130");
  screenshot("resume");

  // "Tout supprimer" removes the file.
  ok("stop_play", Json::object());
  go("/podcasts/downloads");
  ASSERT_TRUE(wait("!!document.querySelector('[data-delete-all]')"));
  click("[data-delete-all]");
  ASSERT_TRUE(wait("!!document.querySelector('[data-downloads-confirm]')"));
  click("[data-downloads-confirm]");
  ASSERT_TRUE(wait("!!document.querySelector('[data-downloads-empty]')"));
  EXPECT_FALSE(fs::exists(file)) << file;
  screenshot("downloads-empty");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

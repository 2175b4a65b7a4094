// Podcasts in the real window: a feed served by python's file server on
// 127.0.0.1 (two mp3 tone episodes, a description holding a script, an
// image with an error handler and a javascript: link) is pasted and
// followed; the home page, the subscriptions page and the sidebar list it;
// its preview shows none of the hostile parts, loads nothing and breaks no
// policy; "À écouter" plays it and the null sink hears the tone. The search
// and the chart come from the stand-in directory, and a chart show is
// previewed without being followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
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

class UiPodcastsWindow : public SoundWindowTest {
 protected:
  // A fatal failure inside open_window returns only from open_window; the wrapper makes SetUp fail
  // too, and the test body is then skipped.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_window(two_sinks())); }

  void screenshot(const std::string& name) {
    std::cout << "screenshot: " << window_screenshot(harness_->environment(), page(), "ui_podcasts", name).string()
              << "\n";
  }
  // How many requests for `path` the server took.
  int feed_requests(const FeedServer& server, const std::string& path) {
    int found = 0;
    // Matches by prefix, so a request with a query string still counts: "/pixel.png?x=1" is found
    // by "/pixel.png".
    for (const auto& r : server.log())
      if (r["path"].get<std::string>().starts_with(path)) ++found;
    return found;
  }
};

// base comes without a trailing slash, since "/ep2.mp3" is appended to it. The title goes in
// unescaped and must hold no XML markup.
std::string feed_xml(const std::string& base, const std::string& title) {
  // Each way of running script sets its own number (1 the script element, 2 the error handler, 3
  // the link), so a failed check tells which one ran. No pixel.png is ever written to the served
  // folder: loading the image would leave a request in the log and also fire its error handler.
  const std::string hostile = "<p>Une émission <b>sûre</b>.</p><script>window.__kvHit = 1</script>"
                              "<img src=\"" + base + "/pixel.png\" onerror=\"window.__kvHit = 2\">"
                              "<p><a href=\"javascript:window.__kvHit = 3\">piège</a> "
                              "<a href=\"https://example.org/\">site</a></p>";
  // The channel's own link is a javascript: address too, which is why the preview must show no
  // website. The description sits in CDATA, so its tags reach the program as literal HTML. The
  // newer episode comes first, 22 December before 21 December.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>" + title +
         "</title><itunes:author xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">Tonalités</itunes:author>"
         "<link>javascript:alert(1)</link><description><![CDATA[" + hostile + "]]></description>"
         "<item><title>Deuxième note</title><guid>ep2</guid><pubDate>Tue, 22 Dec 2026 08:00:00 GMT</pubDate>"
         "<enclosure url=\"" + base + "/ep2.mp3\" type=\"audio/mpeg\" length=\"1\"/></item>"
         "<item><title>Première note</title><guid>ep1</guid><pubDate>Mon, 21 Dec 2026 08:00:00 GMT</pubDate>"
         "<enclosure url=\"" + base + "/ep1.mp3\" type=\"audio/mpeg\" length=\"1\"/></item>"
         "</channel></rss>";
}

TEST_F(UiPodcastsWindow, APastedFeedIsFollowedListedPreviewedAndPlayed) {
  const fs::path root = harness_->environment().root();
  const fs::path www = root / "www";
  fs::create_directories(www);
  std::string error;
  const fs::path made = make_audio_fixture(mp3_tone(30), &error);
  ASSERT_FALSE(made.empty()) << error;
  // Both episodes hold the same tone, so the sound check cannot tell them apart; the queue check
  // does that.
  for (const char* name : {"ep1.mp3", "ep2.mp3"}) fs::copy_file(made, www / name);
  // The server is started before the feeds are written because their enclosure addresses need its
  // base. Each temporary stream closes at the end of its statement, so the files are complete
  // before anything asks for them.
  FeedServer feeds(www, root);
  std::ofstream(www / "feed.xml") << feed_xml(feeds.base(), "Tonalités");
  std::ofstream(www / "chart.xml") << feed_xml(feeds.base(), "Classée");

  fs::create_directories(root / "directory");
  FakeCatalogue directory(root / "directory");
  // The chart route returns nothing but the id 7. The card's title and the feed address therefore
  // have to come from this entry, served by the lookup route under the same id and reused as the
  // search result.
  const Json chart_hit = {{"collectionName", "Classée"}, {"artistName", "Annuaire"}, {"collectionId", 7},
                          {"feedUrl", feeds.base() + "/chart.xml"}, {"primaryGenreName", "Musique"}};
  directory.set_fixture(
      {{"routes",
        {{"/fr/rss/toppodcasts/limit=40/json", {{"json", {{"feed", {{"entry", {{{"id", {{"attributes", {{"im:id", "7"}}}}}}}}}}}}}},
         {"/lookup", {{"json", {{"results", Json::array({chart_hit})}}}}},
         {"/search", {{"json", {{"results", Json::array({chart_hit})}}}}}}}});
  // The directory address is stored before podcasts are switched on and before the page opens, so
  // the chart is asked of the local server.
  ok("set_setting", {{"key", "podcast_directory_base"}, {"value", directory.base() + "/"}});
  ok("set_setting", {{"key", "podcasts"}, {"value", "true"}});
  ok("set_podcasts_enabled", {{"enabled", true}});
  ASSERT_NO_FATAL_FAILURE(in_french());

  // The chart of the stand-in directory, and a search of it.
  go("/podcasts");
  ASSERT_TRUE(wait("!!document.querySelector('[data-chart-grid] [data-directory-card]')"));
  EXPECT_EQ(text("[data-chart-grid] [data-card-title]"), "Classée");
  ASSERT_NO_FATAL_FAILURE(submit_search("classée"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-podcast-results] [data-directory-card]')"));
  EXPECT_EQ(text("[data-podcast-results] [data-card-title]"), "Classée");
  click("[data-results-clear]");
  ASSERT_TRUE(wait("!document.querySelector('[data-podcast-results]')"));

  // The feed pasted and followed: its show page's address, then the lists.
  ASSERT_NO_FATAL_FAILURE(submit_search(feeds.base() + "/feed.xml"));
  // The id in the address is given by the backend, so only its form is checked: /podcasts/
  // followed by digits.
  ASSERT_TRUE(wait("/^\\/podcasts\\/\\d+$/.test(location.pathname)")) << page().url();
  go("/podcasts");
  ASSERT_TRUE(wait("!!document.querySelector('[data-subscription-card] [data-card-title]')"));
  EXPECT_EQ(text("[data-subscription-card] [data-card-title]"), "Tonalités");
  ASSERT_TRUE(wait("[...document.querySelectorAll('[data-sidebar-row]')].some((r) => r.textContent.includes('1 abonnement'))"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-up-next-card]')"));
  EXPECT_EQ(text("[data-up-next-title]"), "Deuxième note");
  screenshot("home");
  go("/podcasts/subscriptions");
  ASSERT_TRUE(wait("!!document.querySelector('[data-subscriptions-grid] [data-subscription-card]')"));
  EXPECT_EQ(text("[data-subscriptions-count]"), "1 abonnement");

  // Its preview: the description without the hostile parts, nothing loaded, no policy broken.
  go("/podcasts");
  ASSERT_TRUE(wait("!!document.querySelector('[data-subscription-card] [data-card-menu]')"));
  click("[data-subscription-card] [data-card-menu]");
  ASSERT_TRUE(wait("!!document.querySelector('[data-menu-preview]')"));
  click("[data-menu-preview]");
  // The episodes must be ready before the description is read.
  ASSERT_TRUE(wait("!!document.querySelector('[data-preview-episodes=\"ready\"] [data-preview-episode]')"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-quick-preview] [data-description-body]')"));
  // One script reads everything, so all the values describe the same moment. The fallback to null
  // turns an unset global into a JSON value that can be compared.
  const Json description = page().execute(
      "const b = document.querySelector('[data-quick-preview] [data-description-body]');"
      "return {text: b.textContent, tags: [...b.querySelectorAll('*')].map((e) => e.localName).sort(),"
      " hrefs: [...b.querySelectorAll('a')].map((a) => a.getAttribute('href')),"
      " site: !!document.querySelector('[data-preview-website]'),"
      " hit: window.__kvHit ?? null, violations: window.__kvPolicyViolations ?? null}");
  // textContent joins the two paragraphs with nothing between them, hence "sûre.piège"; the space
  // before "site" is the one between the two links.
  EXPECT_EQ(description["text"], "Une émission sûre.piège site");
  // Sorted, so the order in the page does not matter: two links, one bold and two paragraphs
  // remain, with no script and no img.
  EXPECT_EQ(description["tags"], Json::array({"a", "a", "b", "p", "p"}));
  // The javascript: link keeps its element and text but loses its href, which reads as null; the
  // https link keeps its own.
  EXPECT_EQ(description["hrefs"], Json::array({nullptr, "https://example.org/"}));
  EXPECT_EQ(description["site"], false);
  EXPECT_EQ(description["hit"], nullptr);
  // An empty array is wanted, not null: null would mean that no list of violations existed in the
  // page.
  EXPECT_EQ(description["violations"], Json::array());
  screenshot("preview");
  click("[data-preview-close]");
  // The next preview uses the same selectors, so this one has to be gone first; otherwise its
  // ready episodes could satisfy the next wait.
  ASSERT_TRUE(wait("!document.querySelector('[data-quick-preview]')"));

  // The chart show previewed, not followed.
  click("[data-chart-grid] [data-card-menu]");
  ASSERT_TRUE(wait("!!document.querySelector('[data-menu-preview]')"));
  click("[data-menu-preview]");
  ASSERT_TRUE(wait("!!document.querySelector('[data-preview-episodes=\"ready\"] [data-preview-episode]')"));
  EXPECT_EQ(text("[data-preview-title]"), "Classée");
  EXPECT_EQ(text("[data-preview-follow]"), "S'abonner");
  click("[data-preview-close]");
  ASSERT_TRUE(wait("!document.querySelector('[data-quick-preview]')"));
  // Still one show: previewing the chart entry must not have added it.
  EXPECT_EQ(ok("get_podcasts", {{"profilId", 1}}).size(), 1u);
  EXPECT_EQ(feed_requests(feeds, "/pixel.png"), 0) << feeds.log().dump();

  // "À écouter" plays the newest episode; the sink hears it.
  auto recording = server_->record("alpha");
  click("[data-up-next-play]");
  ASSERT_TRUE(wait("window.__kvAutomation.player.player.get().status === 'playing'"));
  ASSERT_TRUE(wait("window.__kvAutomation.player.player.get().shownPosition > 2"));
  ASSERT_TRUE(wait("document.querySelector('[data-up-next-play]').dataset.upNextPlay === 'playing'"));
  const Json queue = page().execute(
      "return window.__kvAutomation.player.podcastQueue.get().tracks.map((t) => [t.title, t.artist])");
  EXPECT_EQ(queue, Json::parse(R"([["Deuxième note", "Tonalités"], ["Première note", "Tonalités"]])"));
  const std::vector<float> left = channel_of(recording->stop(), 2, 0);
  // More than one second of samples is required, which also keeps the subtraction below from going
  // under zero.
  ASSERT_GT(left.size(), static_cast<std::size_t>(sink_rate));
  // Only the last half second is measured, 24000 samples at 48000 Hz, which leaves out the silence
  // before playback began.
  EXPECT_GT(measure_tone(std::span<const float>(left.data() + left.size() - static_cast<std::size_t>(sink_rate / 2),
                                                static_cast<std::size_t>(sink_rate / 2)),
                         sink_rate, 440)
                .snr_db,
            20);
  screenshot("playing");
  EXPECT_EQ(feed_requests(feeds, "/pixel.png"), 0) << feeds.log().dump();
  EXPECT_EQ(page().execute("return window.__kvHit ?? null"), nullptr);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

// The batch cover fetch in the real window against the real backend and a
// loopback stand-in of the catalogue ("deezer_api_base"): the sample library
// with two more albums, three albums without a cover in all. The head's
// Manage menu starts the fetch; the task tray shows it while it runs, then
// the album cards show the covers and the database holds their paths. The
// portrait fetch of the same menu stops at the tray's cancel button.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "helper/library/image_fetch.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

// Runs the two batch fetches of the Manage menu against a local catalogue whose delayed answers
// keep a run visible long enough to observe or cancel it. Both tests need library() first, then
// fill their own FakeCatalogue and point the deezer_api_base setting at it before starting a
// fetch. They follow the run through the task tray and finish by checking the database. The window
// and its backend come from the shared harness, and id_list() limits the album queries to the
// library made here.
class UiCoverFetchWindow : public LibraryWindowTest<UiCoverFetchWindow> {
 protected:
  std::int64_t library() {
    if (library_id_ > 0) return library_id_;
    auto track = [](const char* artist, const char* album, const char* title) {
      MusicTrack t;
      t.file = std::string(artist) + " - " + album + "/01 " + title + ".flac";
      t.title = title;
      t.artist = artist;
      t.album = album;
      return t;
    };
    // The new albums carry no picture and join one album of the sample library that has none
    // either, Copper Lanterns, which makes three without a cover among four.
    sample_library(
        {track("Nora Vale", "Glass Orchard", "Pale Fruit"), track("Nora Vale", "Slow Rivers", "Delta")});
    refresh_libraries();
    return library_id_;
  }
  // A condition for a WHERE clause, meaningful only once library() has set the id.
  std::string id_list() { return "library_id = " + std::to_string(library_id_); }
};

TEST_F(UiCoverFetchWindow, ManageMenuFetchesTheMissingCovers) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  // NULL and the empty string both count as missing. The same query must give 3 before the run and
  // 0 after it.
  const std::string missing =
      "SELECT COUNT(*) FROM library_albums WHERE " + id_list() + " AND (cover_url IS NULL OR cover_url = '')";
  ASSERT_EQ(database_number(database(), missing), 3);

  TempDir dir;
  FakeCatalogue fake(dir.path());
  Json routes = Json::object();
  const std::vector<std::pair<std::string, std::string>> albums = {{"Teo Marlow Copper Lanterns", "orange"},
                                                                   {"Nora Vale Glass Orchard", "teal"},
                                                                   {"Nora Vale Slow Rivers", "navy"}};
  // Each album gets two routes: a search for artist and album whose single hit names a picture,
  // and the picture itself. The search key includes the encoded query and the limit.
  for (std::size_t i = 0; i < albums.size(); ++i) {
    const auto file = dir.path() / ("c" + std::to_string(i) + ".jpg");
    // A different colour for each album makes three different pictures, which the count of
    // distinct stored paths at the end relies on.
    ASSERT_EQ(magick({"-size", "300x300", "xc:" + albums[i].second, file.string()}), "");
    const std::string image = "/img/" + std::to_string(i) + ".jpg";
    Json route = {{"file", file.string()}};
    if (i == 0) route["delay_head"] = 2;  // the tray has time to show the run
    routes[image] = route;
    routes["/search/album?q=" + helper::library::percent_encode(albums[i].first) + "&limit=1"] =
        Json{{"json", {{"data", Json::array({Json{{"cover_xl", fake.base() + image}}})}}}};
  }
  fake.set_fixture(Json{{"routes", routes}});
  const Json set =
      page_invoke(*harness_, "set_setting", {{"key", "deezer_api_base"}, {"value", fake.base()}});
  ASSERT_TRUE(set.contains("ok")) << set.dump();

  navigate("/library/" + std::to_string(id) + "/albums");
  // Seeing the three placeholders first shows that their later absence is the work of the fetch.
  ASSERT_TRUE(
      harness_->wait_for_script("return document.querySelectorAll('[data-album-card] [data-missing-cover]')"
                                ".length === 3",
                                60s))
      << navigation_state();
  page().execute("document.querySelector('[data-head-manage]').click()");
  ASSERT_TRUE(
      harness_->wait_for_script("return !!document.querySelector('[data-manage-item=\"covers\"]')", 60s));
  page().execute("document.querySelector('[data-manage-item=\"covers\"]').click()");

  // The task has to be seen before its absence is awaited, otherwise a run that has not yet
  // appeared would look like one that has ended.
  ASSERT_TRUE(
      harness_->wait_for_script("return !!document.querySelector('[data-task=\"album-covers\"]')", 60s))
      << harness_->environment().logs();
  // The count of four cards matters: on an empty grid the test for no missing cover would hold
  // without a single cover being shown.
  ASSERT_TRUE(
      harness_->wait_for_script("return !document.querySelector('[data-task=\"album-covers\"]') &&"
                                " document.querySelectorAll('[data-album-card]').length === 4 &&"
                                " !document.querySelector('[data-album-card] [data-missing-cover]')",
                                120s))
      << harness_->environment().logs();

  EXPECT_EQ(database_number(database(), missing), 0);
  const auto covers = harness_->environment().app_data_dir() / "covers" / "albums" / "full";
  std::set<std::string> paths;
  for (const auto& [text, colour] : albums) {
    (void)colour;
    // Drops the two words of the artist's name to get the title: in "Nora Vale Glass Orchard" the
    // second space is at 9, so the title starts at 10. Every artist in the list must therefore
    // have a name of exactly two words.
    const std::string album = text.substr(text.find(' ', text.find(' ') + 1) + 1);
    const std::string path = database_text(database(), "SELECT cover_url FROM library_albums WHERE " +
                                                           id_list() + " AND title = '" + album + "'");
    // The stored value must be a local path in the full-size folder, not the address the catalogue
    // gave.
    EXPECT_TRUE(path.starts_with(covers.string() + "/")) << album << ": " << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 3u) << "three pictures, three files";
}

TEST_F(UiCoverFetchWindow, TheTrayStopsThePortraitFetch) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  // Only NULL counts as unsearched. The catalogue finds nobody below, yet the count must drop, so
  // a search without a result has to leave a value other than NULL.
  const std::string unsearched = "SELECT COUNT(*) FROM artists WHERE image_url IS NULL";
  ASSERT_EQ(database_number(database(), unsearched), 3);

  TempDir dir;
  FakeCatalogue fake(dir.path());
  Json routes = Json::object();
  for (const char* name : {"Ilse Varga", "Nora Vale", "Teo Marlow"})
    routes["/search/artist?q=" + helper::library::percent_encode(name) + "&limit=1"] =
        Json{{"json", {{"data", Json::array()}}}, {"delay_head", 3}};
  // Every search is held back by 3 and finds nothing, which leaves time to press cancel while the
  // first artist is still being searched.
  fake.set_fixture(Json{{"routes", routes}});
  const Json set =
      page_invoke(*harness_, "set_setting", {{"key", "deezer_api_base"}, {"value", fake.base()}});
  ASSERT_TRUE(set.contains("ok")) << set.dump();

  navigate("/library/" + std::to_string(id) + "/albums");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-head-manage]')", 60s))
      << navigation_state();
  // Toasts are gathered as they appear, once per id, so one that has already left the list is
  // still found by the wait below. The subscription must precede the start of the fetch.
  page().execute(
      "window.__kvToasts = [];"
      "window.__kvAutomation.toasts.subscribe((list) => { for (const t of list)"
      "  if (!window.__kvToasts.some((s) => s.id === t.id)) window.__kvToasts.push(t); });");
  // The menu may still be open from the cover fetch, which leaves it open.
  page().execute(
      "if (!document.querySelector('[data-manage-item=\"artist-images\"]'))"
      "  document.querySelector('[data-head-manage]').click()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return !!document.querySelector('[data-manage-item=\"artist-images\"]')", 60s));
  page().execute("document.querySelector('[data-manage-item=\"artist-images\"]').click()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return !!document.querySelector('[data-task=\"artist-images\"] [data-task-cancel]')", 60s))
      << harness_->environment().logs();
  page().execute("document.querySelector('[data-task=\"artist-images\"] [data-task-cancel]').click()");
  // The answer comes once the artist being searched is done.
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvToasts.length > 0", 60s))
      << harness_->environment().logs();

  // Each comparison adds 0 or 1. The search under way when cancel is pressed is allowed to finish,
  // hence one request and not zero.
  std::size_t searches = 0;
  for (const auto& request : fake.log()) searches += request["path"] == "/search/artist";
  EXPECT_EQ(searches, 1u) << "no artist after the stop";
  // Of three artists, the one already being searched is still recorded: 3 - 1 = 2.
  EXPECT_EQ(database_number(database(), unsearched), 2);
  // The command itself succeeds, and false says there was no running task of that id to cancel.
  const Json again = page_invoke(*harness_, "cancel_task", {{"taskId", "artist-images"}});
  EXPECT_EQ(again, Json({{"ok", false}})) << "the run has ended";
}

}  // namespace
}  // namespace kal::test

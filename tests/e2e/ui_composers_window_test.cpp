// The composers of a library in the real window against the real backend:
// the sample library with three more FLAC files tagged by mutagen with the
// composers "Alpha; Beta" and "alpha", out of disc and track order in their
// folder. The artists page's composers tab shows Alpha and Beta with
// get_composers' figures, and Alpha's page lists its three tracks in disc,
// then track order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

// Imports the sample library plus three tagged tracks, then checks the composers along two routes,
// the rendered page and the backend's answers, which must agree. Each test calls library() first,
// because the page addresses, the command arguments and track_id() depend on library_id_. The
// first test compares the tab's cards and get_composers with fixed figures. The second compares
// the row ids on Alpha's page with ids read from the database, then with get_tracks_by_composer.
class UiComposersWindow : public LibraryWindowTest<UiComposersWindow> {
 protected:
  std::int64_t library() {
    // A library that is already imported is reused, so calling this again adds no tracks.
    if (library_id_ > 0) return library_id_;
    auto chorale = [](const char* file, const char* title, int track, int disc, const char* composer) {
      MusicTrack t;
      t.file = std::string("Ilse Varga - Chorales/") + file;
      t.title = title;
      t.artist = "Ilse Varga";
      t.album = "Chorales";
      t.track = track;
      t.disc = disc;
      t.total_discs = 2;
      t.custom = {{"COMPOSER", composer}};
      return t;
    };
    // Sorted by file name the tracks run Trois, Deux, Un, the reverse of the expected order, and
    // sorted by track number alone Deux would come last. Only disc before track gives Un (1/1),
    // Deux (1/2), Trois (2/1). Alpha is credited on all three tracks once "alpha" is merged into
    // it, Beta on two.
    sample_library({chorale("a-trois.flac", "Chorale Trois", 1, 2, "Alpha; Beta"),
                    chorale("b-deux.flac", "Chorale Deux", 2, 1, "Alpha; Beta"),
                    chorale("c-un.flac", "Chorale Un", 1, 1, "alpha")});
    refresh_libraries();
    return library_id_;
  }
  std::string track_id(const std::string& title) {
    return database_text(database(), "SELECT id FROM library_tracks WHERE library_id = " +
                                         std::to_string(library_id_) + " AND title = '" + title + "'");
  }
  // The composer card whose link leads to that composer's page, as a script expression.
  static std::string card(const std::string& name) {
    // Dumping the name as JSON makes it a quoted script literal. The expression yields undefined
    // when no card matches, so callers test it with !! before reading from it.
    return "[...document.querySelectorAll('[data-person-card=\"composer\"]')].find((c) => "
           "c.querySelector('a').getAttribute('href').endsWith('/composers/' + encodeURIComponent(" +
           Json(name).dump() + ")))";
  }
};

TEST_F(UiComposersWindow, ComposersTabShowsEachComposerWithItsFigures) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const Json answer = page_invoke(*harness_, "get_composers", {{"libraryId", id}});
  ASSERT_TRUE(answer.contains("ok") && answer["ok"].is_array()) << answer.dump();
  // Without merging the case there would be three composers. An unsplit "Alpha; Beta" beside
  // "alpha" would also count two, which the lookups by name below rule out.
  ASSERT_EQ(answer["ok"].size(), 2u) << answer.dump();

  navigate("/library/" + std::to_string(id) + "/artists");
  ASSERT_TRUE(harness_->wait_for_script(
      "return !!document.querySelector('[data-artists-mode] [data-mode=\"composers\"]')", 60s))
      << navigation_state();
  page().execute("document.querySelector('[data-artists-mode] [data-mode=\"composers\"]').click()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelectorAll('[data-person-card=\"composer\"]').length === 2", 60s));
  // Figures in the order the card prints them, albums and then tracks: Alpha has 1 album and 3
  // tracks.
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> want = {{"Alpha", {1, 3}},
                                                                               {"Beta", {1, 2}}};
  for (const auto& [name, figures] : want) {
    ASSERT_EQ(page().execute("return !!(" + card(name) + ")"), true) << name;
    const std::string counts =
        page()
            .execute("return " + card(name) + ".querySelector('[data-person-counts]').textContent")
            .get<std::string>();
    EXPECT_EQ(numbers(counts), figures) << name << ": " << counts;
  }
  for (const Json& c : answer["ok"]) {
    const std::string name = c["name"].get<std::string>();
    EXPECT_EQ(c["total_tracks"], name == "Alpha" ? 3 : 2) << name;
    EXPECT_EQ(c["total_albums"], 1) << name;
  }
}

TEST_F(UiComposersWindow, ComposerPageListsTracksInDiscAndTrackOrder) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  navigate("/library/" + std::to_string(id) + "/composers/Alpha?vue=morceaux");
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelectorAll('[data-composer-view] [data-album-row]').length === 3", 60s))
      << navigation_state();
  EXPECT_EQ(page().execute("return document.querySelector('[data-composer-name]').textContent"), "Alpha");
  // Despite its name, data-album-row holds a track id here, so the rows compare directly with
  // track_id().
  std::vector<std::string> shown;
  for (const Json& row : page().execute("return [...document.querySelectorAll('[data-composer-view] "
                                        "[data-album-row]')].map((r) => r.dataset.albumRow)"))
    shown.push_back(row.get<std::string>());
  EXPECT_EQ(shown, (std::vector<std::string>{track_id("Chorale Un"), track_id("Chorale Deux"),
                                             track_id("Chorale Trois")}));

  // The backend's own order is the same.
  const Json tracks =
      page_invoke(*harness_, "get_tracks_by_composer", {{"libraryId", id}, {"name", "alpha"}});
  // The name is asked in lower case while the page's address says Alpha; the equality below needs
  // both spellings to reach the same tracks.
  ASSERT_TRUE(tracks.contains("ok")) << tracks.dump();
  std::vector<std::string> answered;
  for (const Json& t : tracks["ok"]) answered.push_back(t["id"].get<std::string>());
  EXPECT_EQ(answered, shown);
}

}  // namespace
}  // namespace kal::test

// The tracks list, the track page and the folder browser in the real window against the real
// backend: the imported sample library (with one 24-bit / 96 kHz file) sorted by title with its
// letters, the Hi-Res panel, the watched folder's figures from the database and a sub-folder's
// covers; then a generated catalogue of 100,000 tracks paged 3,000 rows down and back, where
// WebKit, without scroll anchoring of its own, keeps the first visible row in place only
// through the page's code.
#include <gtest/gtest.h>

#include <filesystem>

#include "migrations/migrations_support.hpp"
#include "support/catalogue_generator.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The title sorts first among the titles the sort test expects, and the Hi-Res test looks the
// track up by that title. The trailing 24 and 96000 come back on the track page as "24 bit / 96
// kHz".
const MusicTrack hires_track{"Mira Sol - Deep Current/01 Deep Current.flac", "Deep Current", "Mira Sol", "Deep Current",
                             1, 1, 1, false, {}, 24, 96000};

// The list is idle (no page loading at either end) and shows rows.
constexpr const char* list_idle =
    "const l = document.querySelector('[data-tracks-list]');"
    "return !!l && !!document.querySelector('[data-track-row]') &&"
    " !!document.querySelector('[data-loading-before=\"false\"]') && !!document.querySelector('[data-loading-after=\"false\"]')";

// The first row visible under the table header, its top against that edge, and the window.
constexpr const char* first_visible =
    "const area = document.querySelector('main[data-page-area]');"
    "const edge = area.getBoundingClientRect().top + document.querySelector('[data-track-header]').getBoundingClientRect().height;"
    "const rows = [...document.querySelectorAll('[data-track-row]')];"
    "const first = rows.find((r) => r.getBoundingClientRect().bottom > edge + 1);"
    "const l = document.querySelector('[data-tracks-list]');"
    "return {id: first.dataset.trackRow, top: first.getBoundingClientRect().top - edge, mounted: rows.length,"
    " offset: Number(l.dataset.offset), rows: Number(l.dataset.rows), total: Number(l.dataset.total)};";

// Each test of this fixture starts by calling library() and asserts a positive id, because the id
// goes into both the page address and the queries.
class UiTrackPagesWindow : public LibraryWindowTest<UiTrackPagesWindow> {
 protected:
  // The extra track makes the library one file larger than sample_tracks(), which the folder test
  // counts on.
  std::int64_t library() { return sample_library({hires_track}); }

};

TEST_F(UiTrackPagesWindow, TitleSortThenALetter) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  // A sort order left in local storage would change the row order expected below, so it is removed
  // before the page opens and reads it.
  page().execute("localStorage.removeItem('morceaux:tri');");
  navigate("/library/" + std::to_string(id) + "/tracks");
  // list_idle ends in an open return expression, so a further condition can be appended with &&.
  // The wait also covers the letter S, since the rail's letters may become enabled after the rows
  // appear.
  ASSERT_TRUE(harness_->wait_for_script(std::string(list_idle) + " && !!document.querySelector('[data-rail-letter=\"S\"]:not([disabled])')", 60s))
      << harness_->environment().logs();
  EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-track-row] [data-row-title]')].map((e) => e.textContent)"),
            Json::array({"Deep Current", "Ember Road", "Grey Harbour", "Lantern Coast", "Quiet Forge", "Salt Wind"}));
  // The enabled letters are exactly the initials of the six titles above; a letter without a track
  // stays disabled and is filtered out.
  EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-rail-letter]:not([disabled])')].map((e) => e.dataset.railLetter)"),
            Json::array({"D", "E", "G", "L", "Q", "S"}));
  // A letter inside the window scrolls to it without a new page request.
  const Json before = page().execute("return window.__kvCallJournal.filter((e) => e.name === 'get_tracks_paginated').length");
  page().execute("document.querySelector('[data-rail-letter=\"S\"]').click();");
  // The lit letter marks the end of the jump. Counting the calls before that point could miss a
  // request the click had caused.
  ASSERT_TRUE(harness_->wait_for_script("return document.querySelector('[data-rail-letter=\"S\"]').dataset.lit === 'true'", 60s));
  EXPECT_EQ(page().execute("return window.__kvCallJournal.filter((e) => e.name === 'get_tracks_paginated').length"), before);
  // Values read from a dataset are strings, hence "0" and not the number 0.
  EXPECT_EQ(page().execute("return document.querySelector('[data-tracks-list]').dataset.offset"), "0");
}

TEST_F(UiTrackPagesWindow, HiResFileShowsTheHiResPanel) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  // The page address needs the id the import assigned, so it is read from the database. An empty
  // result would leave the address without a track, so the test stops there.
  const std::string track = database_text(database(), "SELECT id FROM library_tracks WHERE title = 'Deep Current'");
  ASSERT_FALSE(track.empty());
  navigate("/library/" + std::to_string(id) + "/tracks/" + track);
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-quality-panel]')", 60s)) << harness_->environment().logs();
  EXPECT_EQ(page().execute("return document.querySelector('[data-quality-level]').textContent"), "HI-RES");
  EXPECT_EQ(page().execute("return document.querySelector('[data-quality-line]').textContent"), "FLAC sans perte 24 bit / 96 kHz");
  EXPECT_EQ(page().execute("return document.querySelector('[data-fact=\"sample_rate\"]').textContent"), "96 kHz");
}

TEST_F(UiTrackPagesWindow, FolderRootShowsTheDatabaseFigures) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  navigate("/library/" + std::to_string(id) + "/folders");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-folders-bar] [data-view=\"list\"]')", 60s));
  // The view is chosen explicitly so that the figures do not depend on which view the page opens
  // in.
  page().execute("document.querySelector('[data-folders-bar] [data-view=\"list\"]').click();");
  // The path is placed unescaped in a CSS attribute value inside a single-quoted script string, so
  // the folder name must hold no quotes or backslashes.
  const std::string root = "[data-root-folder=\"" + folder().string() + "\"]";
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('" + root + " [data-folder-size]')", 60s))
      << page().execute("return document.querySelector('main')?.innerText ?? null").dump();
  // Files are tied to a library only through their directory, so the join keeps other libraries
  // out of both figures. The leading space lets the text follow either SELECT directly.
  const std::string where = " FROM library_files f JOIN library_dirs d ON f.library_dir_id = d.id WHERE d.library_id = " + std::to_string(id);
  const std::int64_t files = database_number(database(), "SELECT COUNT(*)" + where);
  const std::int64_t size = database_number(database(), "SELECT SUM(f.size)" + where);
  // Checked before the page is compared: an incomplete import could otherwise give the same wrong
  // count in the database and on the page. The extra one is hires_track.
  ASSERT_EQ(files, static_cast<std::int64_t>(sample_tracks().size()) + 1);
  EXPECT_EQ(page().execute("return document.querySelector('" + root + " [data-folder-files]').textContent"),
            std::to_string(files) + " fichiers");
  // The size as the interface writes bytes: multiples of 1,024, one decimal below 10, French units.
  const Json want = page().execute(
      "const b = arguments[0]; const u = ['o', 'Ko', 'Mo', 'Go', 'To'];"
      "const i = Math.min(4, Math.floor(Math.log(b) / Math.log(1024))); const v = b / 1024 ** i; const d = v < 10 ? 1 : 0;"
      "return new Intl.NumberFormat('fr', {minimumFractionDigits: d, maximumFractionDigits: d}).format(v) + ' ' + u[i];",
      Json::array({size}));
  // For example, 1,536 bytes give index 1 and 1.5, so "1,5 Ko", while 20,480 bytes give "20 Ko"
  // with no decimal. Formatting in the page gives both sides the same separators.
  EXPECT_EQ(page().execute("return document.querySelector('" + root + " [data-folder-size]').textContent"), want);
}

TEST_F(UiTrackPagesWindow, SubFolderTileShowsItsCovers) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  navigate("/library/" + std::to_string(id) + "/folders");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-root-folder]')", 60s));
  page().execute("document.querySelector('[data-folders-bar] [data-view=\"grid\"]').click();");
  // The covers switch must be on before the folder is opened, as the mosaic checked below depends
  // on it.
  ASSERT_TRUE(harness_->wait_for_script("return document.querySelector('[data-folders-covers]').getAttribute('aria-pressed') === 'true'", 60s));
  page().execute("document.querySelector('[data-root-folder]').click();");
  // Entries are keyed by full path. The wait below tests naturalWidth as well as complete, because
  // a browser also reports a broken image as complete.
  const std::string tile = "[data-entry=\"" + (folder() / "Ilse Varga - Northern Tides").string() + "\"]";
  // The album with embedded covers shows them as its mosaic, decoded from the cover cache.
  ASSERT_TRUE(harness_->wait_for_script("const img = document.querySelector('" + tile +
                                            " [data-mosaic] img'); return !!img && img.complete && img.naturalWidth > 0",
                                        60s))
      << page().execute("return document.querySelector('" + tile + "')?.outerHTML ?? null").dump();
  // The album without covers shows the folder picture.
  const std::string plain = "[data-entry=\"" + (folder() / "Teo Marlow - Copper Lanterns").string() + "\"]";
  EXPECT_EQ(page().execute("return !!document.querySelector('" + plain + " [data-folder-picture]')"), true);
}

// A database holding 100,000 generated tracks before the program starts.
class UiTracksCatalogueWindow : public ::testing::Test {
 protected:
  // The callback fills the database while the harness is being built. If anything throws, FAIL
  // leaves SetUp with harness_ null, and the test body does not run.
  void SetUp() override {
    try {
      harness_ = std::make_unique<WindowHarness>([this](ShellEnvironment& env) {
        fs::create_directories(env.app_data_dir());
        auto pool = open_program_database(env.app_data_dir() / "kalvestra.db");
        CatalogueSpec spec;
        spec.tracks_per_library = 100'000;
        spec.albums_per_library = 8'000;
        spec.artists = 3'000;
        // A fixed seed keeps the generated catalogue the same from run to run.
        spec.seed = 5;
        library_ = generate_catalogue(*pool, spec).libraries.at(0).id;
        // This moves the write-ahead log into the main file and empties it, so the program finds
        // all the rows in the database file itself. The pool is then closed before the program
        // opens it.
        exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
        pool->close();
      });
    } catch (const std::exception& e) {
      FAIL() << "the window did not start: " << e.what();
    }
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << harness_->environment().logs();
  }
  void TearDown() override {
    // The logs are reached through the harness, so they are printed before it is reset; it is null
    // when the start failed.
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    harness_.reset();
  }
  std::unique_ptr<WindowHarness> harness_;
  std::int64_t library_ = 0;
};

TEST_F(UiTracksCatalogueWindow, PagesThreeThousandRowsDownAndBackWithTheFirstVisibleRowInPlace) {
  WebDriverSession& page = harness_->session();
  const std::int64_t id = library_;
  ASSERT_GT(id, 0);
  page.execute("window.__kvAutomation.navigate(arguments[0]);", Json::array({"/library/" + std::to_string(id) + "/tracks"}));
  ASSERT_TRUE(harness_->wait_for_script(list_idle, 60s)) << harness_->environment().logs();
  Json state = page.execute(first_visible);
  ASSERT_EQ(state["total"], 100'000);

  // Scrolls near one end; then, once the window changed and the list is idle, the row that was
  // first on screen right after the scroll is still where it was.
  const auto step = [&](bool down) {
    // Scrolling and measuring share one script, so the anchor is taken before the page's scroll
    // handlers can load or drop rows.
    const Json anchor = page.execute(
        std::string(down ? "{ const a = document.querySelector('main[data-page-area]'); a.scrollTop = a.scrollHeight - a.clientHeight - 100; }"
                         : "document.querySelector('main[data-page-area]').scrollTop = 100;") +
        first_visible);
    // Idle alone is not enough, since the list is still idle just after the scroll, before loading
    // starts. A changed offset or row count shows that the window has moved; the condition reuses
    // the l declared in list_idle.
    const std::string changed = std::string(list_idle) + " && (Number(l.dataset.offset) !== " + std::to_string(anchor["offset"].get<int>()) +
                                " || Number(l.dataset.rows) !== " + std::to_string(anchor["rows"].get<int>()) + ")";
    EXPECT_TRUE(harness_->wait_for_script(changed, 60s)) << anchor.dump();
    // The loops below read state to decide whether another step is needed.
    state = page.execute(first_visible);
    const Json top = page.execute(
        "const area = document.querySelector('main[data-page-area]');"
        "const edge = area.getBoundingClientRect().top + document.querySelector('[data-track-header]').getBoundingClientRect().height;"
        "const el = document.querySelector(`[data-track-row=\"${arguments[0]}\"]`); return el ? el.getBoundingClientRect().top - edge : null;",
        Json::array({anchor["id"]}));
    // The result is null when the anchor row is no longer in the document. ASSERT leaves only this
    // lambda; the loops stop through HasFailure().
    ASSERT_TRUE(top.is_number()) << anchor.dump();
    // One pixel of tolerance absorbs rounding: an anchor at -12.4 may end anywhere from -13.4 to
    // -11.4.
    EXPECT_NEAR(top.get<double>(), anchor["top"].get<double>(), 1.0) << anchor.dump() << " " << state.dump();
    // Bounds the row elements in the document, so paging cannot pile them up.
    EXPECT_LE(state["mounted"].get<int>(), 500);
  };
  // Offset plus rows is the end of the loaded window: 2,600 plus 400 reaches 3,000 and stops. The
  // limit of 60 steps ends the loop if the window stops advancing.
  for (int i = 0; i < 60 && state["offset"].get<int>() + state["rows"].get<int>() < 3'000 && !HasFailure(); ++i) step(true);
  // A list that kept every loaded row would still have offset 0, so this proves rows were dropped
  // at the top and the way back must load them again.
  EXPECT_GT(state["offset"].get<int>(), 2'000);
  for (int i = 0; i < 60 && state["offset"].get<int>() > 0 && !HasFailure(); ++i) step(false);
  EXPECT_EQ(state["offset"], 0);
  // Removing all non-digits also removes thousands separators and joins the two numbers: 400
  // loaded rows would read "400100000".
  EXPECT_EQ(page.execute("return document.querySelector('[data-tracks-footer]').textContent.replace(/\\D/g, '')"),
            std::to_string(state["rows"].get<int>()) + "100000");
}

}  // namespace
}  // namespace kal::test

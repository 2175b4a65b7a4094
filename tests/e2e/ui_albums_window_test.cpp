// Album pages in the real window against the real backend: a two-disc album
// with an embedded cover, DATE, RELEASEDATE and LABEL tags, imported through
// the page (the analyser keeps only the year of a Vorbis DATE, so the day
// comes from RELEASEDATE, a custom tag);
// the grid's 2x cover, the discs in order, the release and label lines, the
// folder revealed through a fake file manager on the private bus, and a pin
// stored in the database.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_dbus_service.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The folder test reads argument 0 of ShowItems as an array of strings, so this signature and that
// reading have to stay in step.
constexpr const char* file_manager_xml = R"XML(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)XML";

// The list is built on the first call and shared afterwards. It both writes the files and gives
// the expected URI of the folder test, which takes entry 0 as the album's first track. The first
// two numbers are track and disc: file 2-01 has 1, 2.
const std::vector<MusicTrack>& atlas_tracks() {
  static const std::vector<MusicTrack> tracks = [] {
    std::vector<MusicTrack> all = {
        {"Mara Quill - Tidal Atlas/1-01 First Light.flac", "First Light", "Mara Quill", "Tidal Atlas", 1, 1, 2, true},
        {"Mara Quill - Tidal Atlas/1-02 Low Water.flac", "Low Water", "Mara Quill", "Tidal Atlas", 2, 1, 2, true},
        {"Mara Quill - Tidal Atlas/2-01 Night Ferry.flac", "Night Ferry", "Mara Quill", "Tidal Atlas", 1, 2, 2, true},
    };
    for (MusicTrack& t : all) {
      t.custom = {{"LABEL", "Harbour Lights"}, {"RELEASEDATE", "2023-05-19"}};
      t.date = "2023-05-19";
    }
    return all;
  }();
  return tracks;
}

// One window, backend and database serve the whole suite, so what a test stores is still there for
// the next. The import is made by whichever test first calls library(), which lets each test run
// alone or in another order.
class UiAlbumsWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An exception is kept as text here and reported by SetUp, so that each test fails with the
    // reason for the missing window.
    try {
      harness_ = new WindowHarness();
      // The fake needs the address of the harness's private bus, so the harness is created first
      // and deleted last.
      file_manager_ = new FakeDbusService(harness_->environment().bus().address(), "org.freedesktop.FileManager1",
                                          "/org/freedesktop/FileManager1", file_manager_xml, nullptr);
    } catch (const std::exception& e) {
      start_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete file_manager_;
    delete harness_;
    file_manager_ = nullptr;
    harness_ = nullptr;
  }
  void SetUp() override {
    // This must stay ahead of every use of harness_: after a failed start either pointer can be
    // null.
    ASSERT_TRUE(harness_ && file_manager_) << "the window did not start: " << start_error_;
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << harness_->environment().logs();
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
  fs::path folder() { return harness_->environment().root() / "atlas"; }

  // The album imported once for the suite, with the page in French; the library's id.
  std::int64_t library() {
    // The id is kept only when it is above 0, so after a failed import the next test tries again.
    if (library_id_ > 0) return library_id_;
    // The tests compare French texts such as "3 titres" and "Sortie le 19 mai 2023". The page is
    // loaded again after the setting is stored, so that it starts up in that language.
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    EXPECT_TRUE(language.contains("ok")) << language.dump();
    page().refresh();
    EXPECT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    EXPECT_EQ(write_tracks(folder(), atlas_tracks()), "");
    std::string error;
    library_id_ = import_library(*harness_, "Atlas", folder(), &error);
    // Checks in this function are EXPECT because ASSERT needs a function returning void. Each test
    // therefore asserts by itself that the id is above 0 before going on.
    EXPECT_GT(library_id_, 0) << error << harness_->environment().logs();
    // The page's own store is told to load again after the import, so that the new library can
    // appear in it.
    page().execute("window.__kvAutomation.library.libraryStore.refresh();");
    return library_id_;
  }

  // Calls library(), so it can trigger the import as well. The tests assert that the text is not
  // empty before they paste it into selectors and SQL.
  std::string album_id() {
    return database_text(database(), "SELECT id FROM library_albums WHERE library_id = " + std::to_string(library()) +
                                         " AND title = 'Tidal Atlas'");
  }

  // Moves through the page's own hook and returns without waiting for the new page, so each caller
  // waits for something that page shows.
  void navigate(const std::string& path) {
    page().execute("window.__kvAutomation.navigate(arguments[0]);", Json::array({path}));
  }

  static inline WindowHarness* harness_ = nullptr;
  static inline FakeDbusService* file_manager_ = nullptr;
  static inline std::string start_error_;
  static inline std::int64_t library_id_ = 0;
};

TEST_F(UiAlbumsWindow, TheGridShowsTheTwoXCover) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string album = album_id();
  ASSERT_FALSE(album.empty());
  const std::string list = "/library/" + std::to_string(id) + "/albums";
  const std::string card_img = "document.querySelector('[data-album-card=\"" + album + "\"] img')";
  // The first ask for the 2x variant may answer the full file while the variant is made;
  // the page is opened again until the card loads the variant.
  const auto until = std::chrono::steady_clock::now() + 60s;
  bool shown = false;
  // Each round goes to the tracks page and back, because a card that is already shown would keep
  // the image it has. The wait for "/tracks" makes sure the list was really left before it is
  // opened again.
  while (!shown && std::chrono::steady_clock::now() < until) {
    navigate("/library/" + std::to_string(id) + "/tracks");
    ASSERT_TRUE(harness_->wait_for_script("return location.pathname.endsWith('/tracks')", 60s));
    navigate(list);
    // The wait ends when either variant has loaded. Only the address read afterwards tells which
    // one it was, and a full file means another round.
    ASSERT_TRUE(harness_->wait_for_script("const img = " + card_img +
                                              "; return !!img && img.complete && img.dataset.coverLoaded === 'true';",
                                          60s))
        << page().execute("return document.querySelector('main[data-page-area]')?.innerHTML.slice(0, 2000)").dump();
    shown = page().execute("return " + card_img + ".src.includes('/2x/')").get<bool>();
  }
  ASSERT_TRUE(shown) << page().execute("return " + card_img + ".src").dump();
  EXPECT_EQ(page().execute("return " + card_img + ".src.startsWith('asset://localhost/')"), true);
  // The selector goes through this album's card, so the count belongs to it: three files, in the
  // French wording set by library().
  EXPECT_EQ(page().execute("return document.querySelector('[data-album-card=\"" + album +
                           "\"] [data-album-tracks]').textContent"),
            "3 titres");
}

TEST_F(UiAlbumsWindow, ThePageListsTheDiscsAndTheReleaseFacts) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string album = album_id();
  ASSERT_FALSE(album.empty());
  navigate("/library/" + std::to_string(id) + "/albums/" + album);
  // Rows and label are awaited together, so the checks below do not read a page that is only half
  // filled.
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelectorAll('[data-album-tracks] [data-album-row]').length === 3 &&"
      " !!document.querySelector('[data-album-label]')",
      60s))
      << page().execute("return document.querySelector('main[data-page-area]')?.innerText").dump();
  // Disc 1 with its two tracks, then disc 2, in the page's order.
  const Json order = page().execute(
      "return [...document.querySelectorAll('[data-album-tracks] [data-disc-header], [data-album-tracks] [data-album-row]')]"
      ".map((e) => e.dataset.discHeader ? 'Disque ' + e.dataset.discHeader + '|' + e.textContent.trim()"
      " : (['First Light', 'Low Water', 'Night Ferry'].find((t) => e.textContent.includes(t)) ?? e.textContent))");
  // A disc header gives its attribute and its visible text joined by "|", so "Disque 1|Disque 1"
  // checks both. querySelectorAll returns matches in document order, which makes this the order on
  // the page and not that of the two selectors.
  EXPECT_EQ(order, Json::array({"Disque 1|Disque 1", "First Light", "Low Water", "Disque 2|Disque 2", "Night Ferry"}));
  // The rows serve only the message of the next check: if the release line is wrong, they show
  // what the backend stored, cut to 3000 characters.
  const Json rows = page_invoke(*harness_, "get_tracks_by_album", {{"libraryId", id}, {"libraryAlbumId", album}});
  EXPECT_EQ(page().execute("return document.querySelector('[data-album-released]').textContent"),
            "Sortie le 19 mai 2023")
      << rows.dump().substr(0, 3000);
  // French typography puts a no-break space before the colon; an ordinary space would not match.
  EXPECT_EQ(page().execute("return document.querySelector('[data-album-label]').textContent"),
            "Label\u00a0: Harbour Lights");
  // The folder shown is the album's own, one level below the folder that was imported.
  EXPECT_EQ(page().execute("return document.querySelector('[data-album-folder]').textContent"),
            (folder() / "Mara Quill - Tidal Atlas").string());

  // "Open folder" reveals the first track in the file manager.
  const std::size_t before = file_manager_->calls("ShowItems").size();
  page().execute("document.querySelector('[data-album-open-folder]').click();");
  // Waiting for one call more than before the click keeps an earlier call from passing for this
  // one.
  ASSERT_TRUE(file_manager_->wait_for("ShowItems", before + 1));
  // The parameters belong to the fake's record and are not released here. The child value is a new
  // reference and is released at the end.
  GVariant* params = file_manager_->calls("ShowItems").back().parameters;
  GVariant* uris = g_variant_get_child_value(params, 0);
  gsize n = 0;
  // GLib allocates only the array here; its strings still belong to uris. So g_free takes the
  // array alone, and the comparison has to come before uris is released.
  const gchar** list = g_variant_get_strv(uris, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(std::string(list[0]), file_uri(folder() / atlas_tracks()[0].file));
  g_free(list);
  g_variant_unref(uris);
}

TEST_F(UiAlbumsWindow, PinningStoresARow) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string album = album_id();
  ASSERT_FALSE(album.empty());
  const std::string of_album = "SELECT COUNT(*) FROM library_pins WHERE library_id = " + std::to_string(id) +
                               " AND library_album_id = '" + album + "'";
  // Starting from zero shows that the row found at the end comes from this test, in a database
  // shared by the suite.
  ASSERT_EQ(database_number(database(), of_album), 0);
  // The script returns before the promises settle, so the outcome is left in a global: null while
  // pending, true on success, otherwise the error's text. The pin is set only after the library's
  // pins were loaded.
  page().execute(
      "window.__kvPinned = null; const pins = window.__kvAutomation.pins.pinsStore;"
      "pins.load(arguments[0]).then(() => pins.setPinned('album', arguments[0], arguments[1], true))"
      ".then(() => { window.__kvPinned = true; }, (e) => { window.__kvPinned = String(e); });",
      Json::array({id, album}));
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvPinned !== null", 60s));
  // Comparing with true, and not just waiting for a value, makes a failed pin show its error text
  // in the test's output.
  ASSERT_EQ(page().execute("return window.__kvPinned"), true);
  // Counted in the database file and not asked of the page, so it proves the pin was stored;
  // exactly one row also rules out a double insert.
  EXPECT_EQ(database_number(database(), of_album), 1);
  // The store loaded that library again: the pin is there with the album's title.
  EXPECT_TRUE(harness_->wait_for_script(
      "let s; window.__kvAutomation.pins.pinsStore.subscribe((v) => (s = v))();"
      "return s.pins.some((p) => p.kind === 'album' && p.id === '" + album + "' && p.title === 'Tidal Atlas');",
      60s))
      << page().execute("let s; window.__kvAutomation.pins.pinsStore.subscribe((v) => (s = v))(); return s").dump();
}

}  // namespace
}  // namespace kal::test

// Imports in the real window against the real backend: a folder of FLAC files
// imported from the import page with the progress panel following the real
// events to 100 %, a larger import stopped from the panel with the partial
// figures beside the database's, and the folders dialog's counts, rescan and
// two-click removal.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Forty tracks: four albums of ten by two artists.
std::vector<MusicTrack> forty_tracks() {
  // Loops a = 0 to 3 over the albums, and the first two go to the first artist. Titles carry the
  // album name, so no two of the forty are alike.
  std::vector<MusicTrack> out;
  for (int a = 0; a < 4; ++a) {
    const std::string artist = a < 2 ? "Nora Vell" : "Aksel Brann";
    const std::string album = "Album " + std::to_string(a + 1);
    for (int n = 1; n <= 10; ++n) {
      MusicTrack t;
      // One directory per album, and the number is not padded: a = 2, n = 10 gives "Aksel Brann -
      // Album 3/10.flac".
      t.file = artist + " - " + album + "/" + std::to_string(n) + ".flac";
      t.title = album + " track " + std::to_string(n);
      t.artist = artist;
      t.album = album;
      t.track = n;
      out.push_back(t);
    }
  }
  return out;
}

// Tests that share one window and its data folder. What one test leaves there, such as the forty
// files, the French setting and the first library, is used by the later ones.
class UiImportWindow : public SharedWindowTest<UiImportWindow> {
 protected:
  void SetUp() override {
    SharedWindowTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // lines below would use a harness that did not start.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << harness_->environment().logs();
    // The expected texts are French. The setting is written through the backend and the page
    // reloaded once. The flag is set last, so a failure on the way leaves it false and the next
    // test tries again.
    if (!french_) {
      const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
      ASSERT_TRUE(language.contains("ok")) << language.dump();
      page().refresh();
      ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
      french_ = true;
    }
  }

  WebDriverSession& page() { return harness_->session(); }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }

  // The forty tracks, written once for the suite.
  fs::path forty() {
    // An existing folder is taken as complete and not written again. The check inside is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    const fs::path folder = harness_->environment().root() / "forty";
    if (!fs::exists(folder)) {
      EXPECT_EQ(write_tracks(folder, forty_tracks()), "");
    }
    return folder;
  }

  // A library made through the library store, selected, its id.
  std::int64_t create(const std::string& name) {
    // window.__kvMade is null while the call runs, then holds the new id, or the error as a
    // string. The wait therefore ends on failure too, and the type of the value tells the two
    // apart.
    page().execute(
        "window.__kvMade = null; const s = window.__kvAutomation.library.libraryStore;"
        "s.addLibrary(1, arguments[0], null).then((l) => { s.selectLibrary(l); window.__kvMade = l.id; },"
        "  (e) => { window.__kvMade = String(e); });",
        Json::array({name}));
    EXPECT_TRUE(harness_->wait_for_script("return window.__kvMade !== null", 60s));
    const Json id = page().execute("return window.__kvMade");
    EXPECT_TRUE(id.is_number_integer()) << id.dump();
    // On failure -1 is returned, which the callers catch with ASSERT_GT(id, 0).
    return id.is_number_integer() ? id.get<std::int64_t>() : -1;
  }

  void navigate(const std::string& path) {
    // Does not wait for the new page. A test that needs something on it waits for that element
    // itself.
    page().execute("window.__kvAutomation.navigate(arguments[0]);", Json::array({path}));
  }

  void record_toasts() {
    // Call it before the action whose toast is wanted. The store hands over its whole list at each
    // change, so the id check keeps a toast that stays up from being recorded twice.
    page().execute(
        "window.__kvToasts = [];"
        "window.__kvAutomation.toasts.subscribe((list) => { for (const t of list)"
        "  if (!window.__kvToasts.some((s) => s.id === t.id)) window.__kvToasts.push(t); });");
  }

  // Starts importFolder as the import page does; window.__kvImported is set when it resolves.
  void import_folder(std::int64_t id, const fs::path& folder) {
    // The script returns nothing, so execute does not wait for the import. The flag is set in
    // finally, which also runs after a rejection: it says the import ended, not that it succeeded,
    // so the tests check the database afterwards.
    page().execute(
        "window.__kvImported = false; window.__kvAutomation.imports.importFolder(arguments[0], true, arguments[1])"
        ".finally(() => { window.__kvImported = true; });",
        Json::array({id, folder.string()}));
  }

  std::int64_t tracks_of(std::int64_t id) {
    // Read from the database itself, so the figure does not depend on what the page shows.
    return database_number(database(), "SELECT COUNT(*) FROM library_tracks WHERE library_id = " + std::to_string(id));
  }

  // Static because googletest builds a new fixture object for each test, and a plain member would
  // be lost between them.
  static inline bool french_ = false;
  // Stays 0 until the first test has made its library. The folders test reads it and skips when it
  // is not set.
  static inline std::int64_t forty_id_ = 0;
};

TEST_F(UiImportWindow, ImportPanelFollowsTheRealEventsTo100Percent) {
  const fs::path folder = forty();
  navigate("/import");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-import-panel]')", 60s));
  const std::int64_t id = create("Quarante");
  ASSERT_GT(id, 0);
  // Kept before the import starts, so a later failed expectation here does not make the folders
  // test skip.
  forty_id_ = id;
  // What the store and the panel show, as they change.
  page().execute(
      "window.__kvPhases = []; window.__kvPercents = new Set();"
      "window.__kvAutomation.imports.importProgressStore.subscribe((s) => {"
      "  if (s.active && window.__kvPhases.at(-1) !== s.phase) window.__kvPhases.push(s.phase); });"
      "new MutationObserver(() => { const p = document.querySelector('[data-import-percent]');"
      "  if (p) window.__kvPercents.add(p.textContent.replace(/\\s+/g, ' ').trim()); })"
      ".observe(document.body, {subtree: true, childList: true, characterData: true});");
  // The subscription and the observer have to be in place first, or the early phases and
  // percentages would be missed. The observer turns each run of white space into one plain space,
  // because French puts a no-break space before the percent sign and '100 %' would not match
  // otherwise.
  import_folder(id, folder);
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvImported === true", 120s)) << harness_->environment().logs();
  EXPECT_EQ(tracks_of(id), 40);
  // A phase is recorded only when it differs from the last one, so listing, listing, importing,
  // importing gives these two entries. Going back to listing would add a third.
  EXPECT_EQ(page().execute("return window.__kvPhases"), Json::array({"listing", "importing"}));
  // The set keeps the percentages seen, so it does not matter whether the panel is still there
  // when this is read.
  EXPECT_EQ(page().execute("return window.__kvPercents.has('100 %')"), true)
      << page().execute("return [...window.__kvPercents]").dump();
}

TEST_F(UiImportWindow, StoppedImportReportsTheDatabaseFigures) {
  // Two thousand links to the forty files, so the import runs long enough to be stopped.
  const fs::path source = forty();
  const fs::path big = harness_->environment().root() / "big";
  if (!fs::exists(big)) {
    int n = 0;
    // The path below the source is kept under each copy, as in big/copy7/Nora Vell - Album
    // 1/3.flac, so equal names do not collide.
    for (int copy = 0; copy < 50; ++copy)
      for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        const fs::path target = big / ("copy" + std::to_string(copy)) / fs::relative(entry.path(), source);
        fs::create_directories(target.parent_path());
        // A hard link takes no room for the audio data but needs both paths on one file system,
        // which holds as both folders are under the environment's root.
        fs::create_hard_link(entry.path(), target);
        ++n;
      }
    // 50 copies of 40 files. The upper bound on the saved tracks further down relies on this
    // number.
    ASSERT_EQ(n, 2000);
  }
  const std::int64_t id = create("Grande");
  ASSERT_GT(id, 0);
  record_toasts();
  navigate("/library/" + std::to_string(id));
  // The panel's stop button is pressed as soon as files are being saved.
  page().execute(
      "window.__kvStopped = false; window.__kvSeen = [];"
      "window.__kvAutomation.imports.importProgressStore.subscribe((s) => {"
      "  window.__kvSeen.push([s.active, s.phase, s.current, s.total, location.pathname, !!document.querySelector('[data-import-stop]')]);"
      "  if (window.__kvStopped || !s.active || s.phase !== 'importing' || s.current === 0) return;"
      "  setTimeout(() => { const b = document.querySelector('[data-import-stop]');"
      "    if (b && !window.__kvStopped) { window.__kvStopped = true; b.click(); } }, 0); });");
  // The click is put off with setTimeout so that the page can draw the button after the store's
  // update. Several timers may be waiting by then, and the second look at __kvStopped lets only
  // one of them click.
  import_folder(id, big);
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvImported === true", 180s)) << harness_->environment().logs();
  // Without this, an import that ended before the button could be pressed would go on to fail at
  // the toast with less to explain it. The recorded states are printed for that case.
  ASSERT_EQ(page().execute("return window.__kvStopped"), true) << page().execute("return window.__kvSeen").dump();
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvToasts.some((t) => t.title === 'Importation partielle')", 60s));
  const Json toast = page().execute("return window.__kvToasts.find((t) => t.title === 'Importation partielle')");
  const std::int64_t tracks = tracks_of(id);
  ASSERT_GT(tracks, 0);
  // Strictly between 0 and 2000: something was saved before the stop, and the stop came before the
  // end.
  ASSERT_LT(tracks, 2000);
  const Json library = page_invoke(*harness_, "get_library", {{"libraryId", id}});
  ASSERT_TRUE(library.contains("ok")) << library.dump();
  EXPECT_EQ(library["ok"]["total_tracks"], tracks);
  // The albums and artists of the stopped run, as the backend counts them.
  std::string want = page()
                         .execute("return [[arguments[0], 'titre', 'titres'], [arguments[1], 'album', 'albums'],"
                                  " [arguments[2], 'artiste', 'artistes']].filter(([n]) => n > 0)"
                                  ".map(([n, one, many]) => new Intl.NumberFormat('fr').format(n) + ' ' + (n > 1 ? many : one))"
                                  ".join(' · ')",
                                  Json::array({tracks, library["ok"]["total_albums"], library["ok"]["total_artists"]}))
                         .get<std::string>();
  // Zero counts are left out and the plural starts at 2, so 120 tracks, 2 albums and 1 artist give
  // "120 titres · 2 albums · 1 artiste". The page's own Intl formats the numbers, so the thousands
  // separator need not be written here.
  EXPECT_EQ(toast["message"], want);
  EXPECT_EQ(toast["type"], "warning");
}

TEST_F(UiImportWindow, FoldersDialogCountsRescansAndRemovesOnTheSecondClick) {
  if (forty_id_ <= 0) GTEST_SKIP() << "needs the forty-track library of the first test";
  const std::int64_t id = forty_id_;
  const std::string lib = std::to_string(id);
  // The store calls a new subscriber at once with its present value, so the list is filled before
  // the returned unsubscribe function is called on the same line.
  page().execute(
      "const id = arguments[0]; const s = window.__kvAutomation.library.libraryStore; window.__kvSel = false;"
      "s.refresh().then(() => { let all = []; s.subscribe((v) => { all = v.libraries; })();"
      "  s.selectLibrary(all.find((l) => l.id === id) ?? null); window.__kvSel = true; });",
      Json::array({id}));
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvSel === true", 60s));
  navigate("/library/" + lib + "/albums");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-library-folders]')", 60s));
  page().execute("document.querySelector('[data-library-folders]').click();");
  // Waits for the figure inside the row and not just for the dialog, as the reads below would
  // otherwise meet a null element.
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-folder] [data-folder-files]')", 60s));

  const auto files = database_number(database(), "SELECT COUNT(*) FROM library_files f JOIN library_dirs d ON "
                                                 "f.library_dir_id = d.id WHERE d.library_id = " + lib);
  // SUM over no rows is NULL in SQL, and COALESCE makes it 0, which the check on kib then reports.
  const auto size = database_number(database(), "SELECT COALESCE(SUM(f.size), 0) FROM library_files f JOIN library_dirs d "
                                                "ON f.library_dir_id = d.id WHERE d.library_id = " + lib);
  ASSERT_EQ(files, 40);
  EXPECT_EQ(page().execute("return document.querySelector('[data-folder] [data-folder-files]').textContent.trim()"),
            "40 fichiers");
  // The size as formatBytes writes it for French, from the database's sum.
  const Json shown = page().execute("return document.querySelector('[data-folder] [data-folder-size]').textContent.trim()");
  // Only the unit is compared: 512000 bytes are 500 KiB and expect "Ko", 2097152 bytes are 2048
  // KiB and expect "Mo".
  const double kib = static_cast<double>(size) / 1024.0;
  ASSERT_GT(kib, 0.0);
  EXPECT_NE(shown.get<std::string>().find(kib < 1024 ? "Ko" : "Mo"), std::string::npos) << shown.dump();

  // Rescan: the status goes back to scanned, and the tracks stay.
  page().execute("document.querySelector('[data-folder] [data-folder-rescan]').click();");
  ASSERT_TRUE(harness_->wait_for_script(
      "const s = document.querySelector('[data-folder] [data-folder-status]');"
      "return !!s && s.dataset.folderStatus === 'scanned' && !document.querySelector('[data-folder] [data-folder-rescan]').disabled",
      60s));
  EXPECT_EQ(tracks_of(id), 40);

  // Removal: the first click only arms the button.
  page().execute("document.querySelector('[data-folder] [data-folder-remove]').click();");
  // The armed button is known by the value "confirm" of its attribute. The tracks are counted
  // between the two clicks to show that the first one removed nothing.
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-folder-remove=\"confirm\"]')", 60s));
  EXPECT_EQ(tracks_of(id), 40);
  page().execute("document.querySelector('[data-folder-remove=\"confirm\"]').click();");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-folders-empty]')", 60s));
  // The library itself remains but is now empty, so a test that needs the forty tracks has to come
  // before this one.
  EXPECT_EQ(tracks_of(id), 0);
}

}  // namespace
}  // namespace kal::test

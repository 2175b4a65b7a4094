// The storage settings page and the artist check in the real window against
// the real backend, over the sample library with one FLAC credited "North
// Choir & South Band" and one MP3 credited "Salt, Pepper", and a loopback
// stand-in of MusicBrainz that knows "North Choir", "South Band" and "Salt,
// Pepper". The check runs live from the page, splits the first name, keeps the
// second whole, and its split is undone from the report; the files are never
// written. Settings and playlists go out through the real save dialog and
// come back through the open dialog with a preview; the image cache clean-up
// and the link repair show the backend's numbers; the reset, in a window of
// its own, needs the exact word and starts the program again on a new
// database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string suite = "ui_storage";
// The WebDriver standard gives Enter this private-use code point, so press_keys can send it as a
// key rather than as text.
const std::string enter_key = "\uE007";

// The titles serve twice: as the data-settings-row value the selectors look for and as text on the
// page. They are the French wording, so the fixtures set the language to "fr" and reload the page
// before any of them is used.
constexpr const char* check_row = "Vérifier les artistes multiples";
constexpr const char* export_row = "Exporter réglages et playlists";
constexpr const char* import_row = "Importer un export";
constexpr const char* clean_row = "Nettoyer le cache des images";
constexpr const char* repair_row = "Liaisons d'artistes";
constexpr const char* reset_row = "Réinitialiser l'application";

// Both names contain a separator, "&" in one and a comma in the other, so the check has to look at
// both of them: that is the "2 noms vérifiés" expected below.
constexpr const char* split_name = "North Choir & South Band";
constexpr const char* whole_name = "Salt, Pepper";

// Makes an SQL string literal: a quote inside the text is doubled, so d'or becomes 'd''or'. File
// paths can then be pasted into the queries even when a folder name holds an apostrophe.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The title sits between double quotes in the selector, so the apostrophe of "Liaisons d'artistes"
// needs no escape; a title holding a double quote would end the value early.
std::string row_button(const std::string& title) {
  return "[data-settings-row=\"" + title + "\"] [data-settings-button]";
}

// Built once, on the first call, and kept until the program ends, so the returned reference stays
// valid. The file is relative to the music folder, and SetUp, flac_path() and the links query must
// agree on it.
const MusicTrack& duet_track() {
  static const MusicTrack track = [] {
    MusicTrack t;
    t.file = "North Choir & South Band - Harbour Songs/01 Tide Call.flac";
    t.title = "Tide Call";
    t.artist = split_name;
    t.album = "Harbour Songs";
    return t;
  }();
  return track;
}
// Relative to the music folder, like duet_track().file; its parent directory is created by SetUp
// before the copy.
const std::string mp3_file = "Salt, Pepper - Condiments/01 Poivre.mp3";

// The MP3 made by ffmpeg and tagged by mutagen.
AudioFixture mp3_fixture() {
  AudioFixture f;
  f.codec = "libmp3lame";
  f.extension = "mp3";
  f.codec_args = {"-b:a", "128k"};
  f.seconds = 1.0;
  f.tag_mode = "id3";
  // TPE1 carries "Salt, Pepper" as a single text value, so the comma belongs to one credit. Two
  // values here would be two artists from the start and leave the check nothing to judge.
  f.tag_spec = Json{{"version", 4},
                    {"frames", Json::array({{{"id", "TIT2"}, {"text", {"Poivre"}}},
                                            {{"id", "TPE1"}, {"text", {whole_name}}},
                                            {{"id", "TALB"}, {"text", {"Condiments"}}},
                                            {{"id", "TRCK"}, {"text", {"1"}}}})}}
                   .dump();
  f.name = "01 Poivre.mp3";
  return f;
}

// Counts matches that do not overlap, as the search resumes after the whole match: "aa" is found
// twice in "aaaa". The needle must not be empty, or the search would never advance.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// What the tests of both suites do in the page.
template <class Base>
class StoragePage : public Base {
 protected:
  // Supplied by each fixture, because one shares a harness between its tests and the other owns
  // one per test. The helpers below reach the page only through it.
  virtual WindowHarness& window() = 0;
  WebDriverSession& driver() { return window().session(); }

  bool wait(const std::string& script) { return window().wait_for_script(script); }
  // The elements of `args` arrive in the script as arguments[0] and onwards, which spares the
  // caller from quoting them into the source.
  Json js(const std::string& script, const Json& args = Json::array()) {
    return driver().execute(script, args);
  }
  // A missing element gives "(none)" while an empty one gives "", so a failed comparison tells the
  // two apart and no exception hides the rest of the test.
  std::string text(const std::string& selector) {
    const Json t =
        js("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
           Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "(none)";
  }
  void real_click(const std::string& selector) { driver().click(driver().find_css(selector)); }
  // Types `typed` into the focused element with real key events.
  void type(const std::string& typed) { driver().type_keys(typed); }

  // ASSERT_TRUE only returns from this helper, not from the test that called it, so callers wrap
  // it in ASSERT_NO_FATAL_FAILURE. Path and page element are both awaited, since the address can
  // change before the page is drawn.
  void open_storage_page() {
    js("window.__kvAutomation.navigate('/settings/storage')");
    ASSERT_TRUE(
        wait("return location.pathname === '/settings/storage' &&"
             " !!document.querySelector('[data-settings-storage]')"))
        << js("return location.pathname").dump();
  }

  // toast() takes the first toast with the wanted title, so one left from an earlier action could
  // be mistaken for the new one. Call this before the click, not after it.
  void clear_toasts() { js("document.querySelectorAll('[data-toast] button').forEach((b) => b.click())"); }
  // Feeds failure messages: the toasts on screen as "kind: text", joined by " | ".
  std::string toast_texts() {
    return js("return [...document.querySelectorAll('[data-toast]')].map((t) => t.dataset.toast + ': ' + "
              "t.textContent.trim()).join(' | ')")
        .template get<std::string>();
  }
  // The first toast titled `title` once shown: its kind and message (its first and second lines).
  std::optional<std::pair<std::string, std::string>> toast(const std::string& title) {
    // Cleared first so that an earlier call's result cannot be read again. The script that finds
    // the toast also stores its kind and message, so a toast that closes right afterwards is still
    // reported in full.
    js("window.__kvToast = null");
    // Dumping the title as JSON yields a quoted and escaped JavaScript string literal, ready to be
    // compared in the script.
    if (!wait("const t = [...document.querySelectorAll('[data-toast]')].find((e) => "
              "e.children[0]?.textContent.trim() === " +
              Json(title).dump() +
              ");"
              "if (t) window.__kvToast = [t.dataset.toast, t.children[1]?.textContent.trim() ?? ''];"
              "return !!t;"))
      return std::nullopt;
    const Json got = js("return window.__kvToast");
    return std::make_pair(got[0].get<std::string>(), got[1].get<std::string>());
  }
};

class UiStorageWindow : public StoragePage<LibraryWindowTest<UiStorageWindow>> {
 protected:
  static void SetUpTestSuite() {
    LibraryWindowTest<UiStorageWindow>::SetUpTestSuite();
    if (harness_ == nullptr) return;
    try {
      const fs::path dir = harness_->environment().root() / "musicbrainz";
      fs::create_directories(dir);
      catalogue_ = new FakeCatalogue(dir);
      catalogue_->set_fixture(
          {{"routes", {{"/ws/2/artist", {{"artist_search", true}}}}},
           {"artists",
            Json::array({{{"name", "North Choir"}}, {{"name", "South Band"}}, {{"name", whole_name}}})}});
    } catch (const std::exception& e) {
      // Dropping the harness leaves the suite in the same state as a window that did not start,
      // with the reason kept in start_error_.
      start_error_ = std::string("the catalogue stand-in did not start: ") + e.what();
      delete harness_;
      harness_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    LibraryWindowTest<UiStorageWindow>::TearDownTestSuite();
    delete catalogue_;
    catalogue_ = nullptr;
  }

  // Runs before each test, but the work after the guard is done only while no library has been
  // imported. The base's ASSERT would return from the base's SetUp alone, hence the
  // HasFatalFailure check here.
  void SetUp() override {
    LibraryWindowTest<UiStorageWindow>::SetUp();
    if (HasFatalFailure() || library_id_ > 0) return;
    const Json base = page_invoke(*harness_, "set_setting",
                                  {{"key", "musicbrainz_api_base"}, {"value", catalogue_->base() + "/ws/2"}});
    ASSERT_TRUE(base.contains("ok")) << base.dump();
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    ASSERT_TRUE(language.contains("ok")) << language.dump();
    // The reload makes the page start over with the stored language; the selectors and toast
    // titles of these tests exist only in French.
    page().refresh();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    // The writing helpers return an error text, and "" stands for success. The files have to be in
    // the folder before the import scans it.
    ASSERT_EQ(write_music_folder(folder()), "");
    ASSERT_EQ(write_tracks(folder(), {duet_track()}), "");
    std::string error;
    // An empty path means the fixture could not be made, with the cause in `error`. The copy below
    // puts it in the music folder under the name the tests look for.
    const fs::path mp3 = make_audio_fixture(mp3_fixture(), &error);
    ASSERT_FALSE(mp3.empty()) << error;
    fs::create_directories((folder() / mp3_file).parent_path());
    fs::copy_file(mp3, folder() / mp3_file, fs::copy_options::overwrite_existing);
    // Index 0 is the FLAC and index 1 the MP3, and the first test compares by these positions. The
    // readings come before the import, so a write by the import would show up as well.
    for (const fs::path& file : {flac_path(), mp3_path()}) {
      tags_before_.push_back(mutagen_read(file));
      md5_before_.push_back(audio_md5(file));
      ASSERT_FALSE(tags_before_.back().empty()) << file;
      ASSERT_FALSE(md5_before_.back().empty()) << file;
    }
    // Done last, so a positive id tells the next test's SetUp that the settings, the files and the
    // earlier readings are all in place.
    library_id_ = import_library(*harness_, "Collection", folder(), &error);
    ASSERT_GT(library_id_, 0) << error;
    refresh_libraries();
  }

  WindowHarness& window() override { return *harness_; }
  fs::path flac_path() { return folder() / duet_track().file; }
  fs::path mp3_path() { return folder() / mp3_file; }

  // Reads the database itself and not the page, so a test can hold what was stored against what is
  // shown.
  std::string db_text(const std::string& sql) { return database_text(database(), sql); }
  std::int64_t db_number(const std::string& sql) { return database_number(database(), sql); }
  // The artists linked to the track of `file`, by name, "|" between them.
  std::string links(const fs::path& file) {
    // The inner query sorts by name before the names are joined, so the result does not depend on
    // the order of the links: the split track gives "North Choir|South Band".
    return db_text(
        "SELECT group_concat(name, '|') FROM (SELECT a.name FROM library_track_artists l "
        "JOIN artists a ON a.id = l.artist_id JOIN library_tracks t ON t.id = l.library_track_id "
        "JOIN library_files f ON f.id = t.file_id WHERE f.path = " +
        quoted(file.string()) + " ORDER BY a.name)");
  }
  bool links_are(const fs::path& file, const std::string& wanted) {
    // Polls every 100 ms until the deadline, so the page may show its result before the links are
    // in the database.
    return wait_until([&] { return links(file) == wanted; }, event_deadline, 100ms);
  }

  // GoogleTest builds a new fixture object for each test; what has to outlive one test must
  // therefore be static.
  static inline FakeCatalogue* catalogue_ = nullptr;
  static inline std::vector<std::string> tags_before_;
  static inline std::vector<std::string> md5_before_;
};

TEST_F(UiStorageWindow, TheCheckRunsLiveSplitsOneNameKeepsTheOtherAndItsSplitIsUndone) {
  ASSERT_NO_FATAL_FAILURE(open_storage_page());
  // The starting point the test relies on: before the check, each credit is linked as one single
  // artist.
  EXPECT_EQ(links(flac_path()), split_name);
  EXPECT_EQ(links(mp3_path()), whole_name);

  // Every state the row, its button and the report show, as it is drawn.
  js("window.__kvSeen = [];"
     "const snap = () => {"
     "  const row = document.querySelector(arguments[0]);"
     "  const report = document.querySelector('[data-artist-check]');"
     "  const s = [row?.querySelector('[data-row-desc]')?.textContent.trim() ?? '',"
     "    row?.querySelector('[data-settings-button]')?.getAttribute('aria-busy') ?? '',"
     "    report?.dataset.running ?? '', report?.querySelector('[data-check-line]')?.textContent.trim() ?? "
     "''].join(' ¦ ');"
     "  if (window.__kvSeen[window.__kvSeen.length - 1] !== s) window.__kvSeen.push(s);"
     "};"
     "window.__kvSeenObserver?.disconnect();"
     "window.__kvSeenObserver = new MutationObserver(snap);"
     "window.__kvSeenObserver.observe(document.body, {subtree: true, childList: true, characterData: true,"
     "  attributes: true});"
     "snap();",
     Json::array({std::string("[data-settings-row=\"") + check_row + "\"]"}));
  // The observer has to be in place before this click, because the intermediate states may pass
  // between two polls. Each entry reads "row text ¦ button busy ¦ report running ¦ report line",
  // and a state equal to the one before it is not recorded again.
  real_click(row_button(check_row));
  ASSERT_TRUE(
      wait("const r = document.querySelector('[data-artist-check]');"
           "return !!r && r.dataset.running === 'false' &&"
           " r.querySelector('[data-check-title]')?.textContent.trim() === '2 noms vérifiés' &&"
           " !!r.querySelector('[data-split-row]')"))
      << text("[data-artist-check]") << "\n"
      << js("return window.__kvSeen").dump();
  // Stops the recording here, so the undo and the closing of the report add no entries to the list
  // read next.
  js("window.__kvSeenObserver.disconnect()");

  // Live: the row counted the names with the one under way, the button was busy, the report
  // counted them too.
  const Json seen = js("return window.__kvSeen");
  // The three states may come from different entries, so each has its own flag, and one matching
  // entry is enough.
  bool live_row = false, live_current = false, live_report = false;
  for (const Json& s : seen) {
    const std::string line = s.get<std::string>();
    if (line.find("Vérification\u00a0: 0 / 2 ¦ true") != std::string::npos) live_row = true;
    if (line.find(std::string("Vérification\u00a0: 0 / 2 · ") + split_name + " ¦ true") != std::string::npos)
      live_current = true;
    // "true" is the report's running state here, not the button's, because the report line follows
    // it directly: "… ¦ true ¦ true ¦ 1 sur 2 noms" matches on its last three parts.
    if (line.find("¦ true ¦ 1 sur 2 noms") != std::string::npos) live_report = true;
  }
  EXPECT_TRUE(live_row) << seen.dump();
  EXPECT_TRUE(live_current) << seen.dump();
  EXPECT_TRUE(live_report) << seen.dump();

  // The report: one split, one kept whole, nothing left to decide.
  const std::string split_row = std::string("[data-split-row=\"") + split_name + "\"]";
  EXPECT_EQ(text(split_row + " [data-split-parts]"), "North Choir + South Band");
  EXPECT_EQ(text(split_row + " [data-rule-source]"), "MusicBrainz");
  EXPECT_EQ(
      js("return [...document.querySelectorAll('[data-check-tile]')].map((t) => t.dataset.checkTile + '=' + "
         "t.dataset.count)"),
      Json::array({"split=1", "whole=1", "unknown=0"}));
  // A name kept whole counts in its tile but has no split row, so two checked names leave one row.
  EXPECT_EQ(js("return document.querySelectorAll('[data-split-row]').length"), 1);
  // A name kept whole has NULL parts. Without COALESCE the joined text for that row would be NULL
  // too, group_concat would skip it, and "Salt, Pepper" would be missing from the result.
  EXPECT_EQ(
      db_text("SELECT group_concat(name || ' ' || decision || ' ' || COALESCE(parts, '-') || ' ' || source, "
              "' | ') FROM (SELECT * FROM artist_split_rules ORDER BY name_key)"),
      R"(North Choir & South Band split ["North Choir","South Band"] musicbrainz | Salt, Pepper whole - musicbrainz)");
  EXPECT_TRUE(links_are(flac_path(), "North Choir|South Band")) << links(flac_path());
  EXPECT_EQ(links(mp3_path()), whole_name);
  const fs::path shot = window_screenshot(harness_->environment(), page(), suite, "report-dialog");
  const ElementShot dialog = check_element(page(), shot, "[data-artist-check]");
  EXPECT_TRUE(dialog.found && dialog.on_screen && !dialog.covered && dialog.spread > 2.0)
      << dialog.describe();

  // "Annuler" on the split: one artist again.
  real_click(split_row + " [data-undo]");
  ASSERT_TRUE(
      wait("return document.querySelector(" + Json(split_row).dump() + ")?.dataset.undone === 'true'"))
      << text("[data-artist-check]");
  EXPECT_EQ(text(split_row + " [data-split-parts]"), "Gardé en un seul artiste");
  EXPECT_TRUE(links_are(flac_path(), split_name)) << links(flac_path());
  // The undo does not delete the rule: the same key now says "whole", with "user" as its source in
  // place of "musicbrainz". The key is the name in lower case.
  EXPECT_EQ(
      db_text(
          "SELECT decision || ' ' || source FROM artist_split_rules WHERE name_key = 'north choir & south "
          "band'"),
      "whole user");
  real_click("[data-check-close]");
  ASSERT_TRUE(wait("return !document.querySelector('[data-artist-check]')"));

  // The check only ever changed the database.
  EXPECT_EQ(mutagen_read(flac_path()), tags_before_[0]);
  EXPECT_EQ(mutagen_read(mp3_path()), tags_before_[1]);
  EXPECT_EQ(audio_md5(flac_path()), md5_before_[0]);
  EXPECT_EQ(audio_md5(mp3_path()), md5_before_[1]);

  // The storage page, the check's button free again.
  EXPECT_TRUE(wait("return document.querySelector(" + Json(row_button(check_row)).dump() +
                   ")?.getAttribute('aria-busy') === 'false'"));
  const fs::path page_shot = window_screenshot(harness_->environment(), page(), suite, "storage-page");
  const ElementShot storage = check_element(page(), page_shot, "[data-settings-storage]");
  EXPECT_TRUE(storage.found && storage.on_screen && storage.spread > 2.0) << storage.describe();
}

// The rows are inserted directly in the database, exported, deleted and imported again. The
// dialog's figures are compared with the answer of the preview_import command for the same file,
// so the test fixes few totals itself.
TEST_F(UiStorageWindow, SettingsAndPlaylistsGoOutThroughTheSaveDialogAndComeBackWithAPreview) {
  ASSERT_NO_FATAL_FAILURE(open_storage_page());
  // A playlist of two tracks and one liked track of profile 1.
  ASSERT_EQ(database_exec(database(),
                          "INSERT INTO playlists (profil_id, name) VALUES (1, 'Soir de port');"
                          "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) "
                          "SELECT (SELECT id FROM playlists WHERE name = 'Soir de port'), id, rowid "
                          "FROM library_tracks WHERE title IN ('Salt Wind', 'Tide Call');"
                          "INSERT INTO track_liked (profil_id, library_cache_id, path) "
                          "SELECT 1, f.cache_id, f.path FROM library_files f WHERE f.path = " +
                              quoted(mp3_path().string())),
            "");

  const fs::path file = harness_->environment().home() / "sauvegarde-kalvestra.json";
  // Removing a file that does not exist is no error. With the old one gone, whatever is parsed
  // below was written by this export.
  fs::remove(file);
  clear_toasts();
  real_click(row_button(export_row));
  ASSERT_NO_FATAL_FAILURE(
      choose_in_file_dialog(*harness_, "Exporter les réglages et les playlists", file, FileDialog::save));
  const auto exported = toast("Export terminé");
  ASSERT_TRUE(exported) << toast_texts() << harness_->environment().logs();
  EXPECT_EQ(exported->first, "success");

  // The file's counts, as the toast gives them.
  const Json bundle = Json::parse(read_file(file));
  ASSERT_EQ(bundle["format"], "kalvestra-export");
  const std::size_t settings = bundle["settings"].size();
  // Summed over all profiles, because the toast gives totals for the whole file and not per
  // profile.
  std::size_t playlists = 0, tracks = 0, liked = 0;
  for (const Json& profil : bundle["profils"]) {
    playlists += profil["playlists"].size();
    for (const Json& p : profil["playlists"]) tracks += p["tracks"].size();
    liked += profil["liked"].size();
  }
  // At least two settings are certain, since SetUp stored musicbrainz_api_base and language.
  EXPECT_GT(settings, 1u);
  EXPECT_EQ(playlists, 1u);
  EXPECT_EQ(tracks, 2u);
  EXPECT_EQ(liked, 1u);
  EXPECT_EQ(bundle["settings"].value("musicbrainz_api_base", ""), catalogue_->base() + "/ws/2");
  // Singular and plural are written out because the counts checked above are fixed at 1, 2 and 1;
  // only the number of settings varies.
  EXPECT_EQ(exported->second, std::to_string(settings) + " réglages, 1 playlist (2 pistes), 1 titre aimé");

  // Gone from the database, then imported again from the file.
  ASSERT_EQ(database_exec(database(),
                          "DELETE FROM playlists WHERE name = 'Soir de port'; DELETE FROM track_liked;"),
            "");
  // Asked after the deletion, otherwise the playlist would still exist and would not count as one
  // to create. The call reads the same file the dialog is given below.
  const Json expected = page_invoke(
      *harness_, "preview_import",
      {{"path", file.string()},
       {"options", {{"settings", true}, {"playlists", true}, {"liked", true}, {"replace_existing", false}}}});
  ASSERT_TRUE(expected.contains("ok")) << expected.dump();
  const Json& want = expected["ok"];
  EXPECT_EQ(want["playlists_created"], 1);
  EXPECT_EQ(want["liked"], 1);
  // The deletion took only the playlist and the likes; the library still holds the tracks, so each
  // reference finds its match.
  EXPECT_EQ(want["tracks_missing"], 0);

  clear_toasts();
  real_click(row_button(import_row));
  ASSERT_NO_FATAL_FAILURE(choose_in_file_dialog(*harness_, "Importer un export Kalvestra", file));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-popin] [data-import-preview]')"))
      << toast_texts() << harness_->environment().logs();
  const Json shown =
      js("return Object.fromEntries([...document.querySelectorAll('[data-preview-line]')].map((l) => "
         "[l.dataset.previewLine, l.querySelector('[data-preview-count]').textContent.trim()]))");
  // The page gives text, so the backend's number is turned into text as well. A line that is
  // absent reads as "" and fails the comparison without throwing.
  EXPECT_EQ(shown.value("settings", ""), std::to_string(want["settings"].get<int>())) << shown.dump();
  EXPECT_EQ(shown.value("playlists_created", ""), "1") << shown.dump();
  EXPECT_EQ(shown.value("liked", ""), "1") << shown.dump();
  // The backend may match a track by its path or by its tags; only the sum matters here. With
  // nothing missing, found and total are equal, so a sum of 3 would show as "3 / 3".
  const int matched = want["tracks_matched_by_path"].get<int>() + want["tracks_matched_by_tags"].get<int>();
  EXPECT_GT(matched, 0);
  EXPECT_EQ(text("[data-matched-count]"), std::to_string(matched) + " / " + std::to_string(matched));
  EXPECT_FALSE(js("return !!document.querySelector('[data-preview-missing]')").get<bool>());

  real_click("[data-popin] [data-dialog-submit]");
  const auto imported = toast("Import terminé");
  ASSERT_TRUE(imported) << toast_texts();
  EXPECT_EQ(imported->first, "success");
  EXPECT_EQ(imported->second, "1 playlist, " + std::to_string(matched) + " morceaux retrouvés");
  EXPECT_TRUE(wait("return !document.querySelector('[data-import-preview]')"));
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id "
                      "WHERE p.name = 'Soir de port'"),
            2);
  // The like must be back on the same path and for the same profile as the row inserted at the
  // start.
  EXPECT_EQ(db_text("SELECT path FROM track_liked WHERE profil_id = 1"), mp3_path().string());
  // The page's playlist store shows it without a restart.
  const std::string names =
      "let names = []; window.__kvAutomation.playlists.playlistStore.subscribe((s) => (names = "
      "s.playlists.map((p) => "
      "p.name)))();";
  // The script subscribes, gets the current value at once and calls the returned function to
  // unsubscribe, so polling leaves no subscribers behind.
  EXPECT_TRUE(wait(names + "return names.includes('Soir de port');")) << js(names + "return names;").dump();
}

TEST_F(UiStorageWindow, TheCleanUpAndTheRepairShowTheBackendsNumbers) {
  ASSERT_NO_FATAL_FAILURE(open_storage_page());

  // Three stored images nothing refers to, two hours old; the sample covers stay.
  const fs::path covers = harness_->environment().app_data_dir() / "covers" / "albums";
  const std::time_t old = std::time(nullptr) - 7200;
  std::vector<fs::path> orphans;
  // One image under the same file name in each size folder: three files of 1,024 bytes.
  for (const char* size : {"full", "1x", "2x"}) {
    const fs::path f = covers / size / "orpheline-de-test.jpg";
    fs::create_directories(f.parent_path());
    // The temporary stream is closed at the end of this statement. That has to happen before
    // utime, as a later flush would set the modification time to now again.
    std::ofstream(f, std::ios::binary) << std::string(1024, 'x');
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(f.c_str(), &times), 0);
    orphans.push_back(f);
  }
  const std::int64_t thumbnails =
      db_number("SELECT COUNT(*) FROM library_cache WHERE thumbnail_path IS NOT NULL");
  // Without at least one referenced thumbnail, the later check that `kept` survived would prove
  // nothing.
  ASSERT_GT(thumbnails, 0);
  const std::string kept =
      db_text("SELECT thumbnail_path FROM library_cache WHERE thumbnail_path IS NOT NULL");

  clear_toasts();
  real_click(row_button(clean_row));
  const auto cleaned = toast("Nettoyer le cache des images");
  // The error toast is awaited only if the success toast did not come, so a normal run does not
  // spend a second wait.
  const auto failed = cleaned ? std::nullopt : toast("Erreur");
  // Only a missing command leads to a skip; any other error falls through to the assertion below.
  // The orphans are removed because the window and its data are shared, and the skip also leaves
  // out the repair part.
  if (failed && failed->second.find("clean_image_cache not found") != std::string::npos) {
    for (const fs::path& f : orphans) fs::remove(f);
    GTEST_SKIP() << "the backend has no clean_image_cache command yet: " << failed->second;
  }
  ASSERT_TRUE(cleaned) << toast_texts();
  EXPECT_EQ(cleaned->first, "success");
  // 3 × 1,024 = 3,072 bytes, shown as 3,0 Ko with the French decimal comma.
  EXPECT_EQ(cleaned->second, "3 fichiers supprimés · 0 allégés · 3,0 Ko libérés") << cleaned->second;
  for (const fs::path& f : orphans) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(kept)) << kept;

  // Links lost by two tracks and one main artist gone: the repair's numbers.
  ASSERT_EQ(database_exec(database(),
                          "DELETE FROM library_track_artists WHERE library_track_id IN "
                          "(SELECT id FROM library_tracks WHERE title IN ('Ember Road', 'Quiet Forge'));"
                          "UPDATE library_tracks SET artist_id = NULL WHERE title = 'Quiet Forge';"),
            "");
  clear_toasts();
  real_click(row_button(repair_row));
  const auto repaired = toast("Liaisons d'artistes");
  ASSERT_TRUE(repaired) << toast_texts();
  EXPECT_EQ(repaired->first, "success");
  // Counted in the database after the repair, because the figure depends on the sample library and
  // not on the two tracks damaged here.
  const std::int64_t multi = db_number(
      "SELECT COUNT(*) FROM (SELECT library_track_id FROM library_track_artists GROUP BY library_track_id "
      "HAVING COUNT(*) > 1)");
  // Two links, one for each track that lost its own; one main artist, for "Quiet Forge" whose
  // artist_id was cleared. No artist is created because the deletion left the artists table alone.
  EXPECT_EQ(repaired->second,
            "2 liaisons créées · " + std::to_string(multi) +
                " morceaux à plusieurs artistes · 0 artistes créés · 1 artistes principaux corrigés");
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM library_track_artists l JOIN library_tracks t ON t.id = "
                      "l.library_track_id WHERE t.title IN ('Ember Road', 'Quiet Forge')"),
            2);

  // Again: nothing left to do.
  clear_toasts();
  // The second toast has the same title as the first, which is why the toasts are cleared before
  // this click.
  real_click(row_button(repair_row));
  const auto again = toast("Liaisons d'artistes");
  ASSERT_TRUE(again) << toast_texts();
  EXPECT_EQ(again->second, "Tout était déjà en place, rien à reprendre");
}

// The reset in a window of its own: the program starts again on a new database.
class UiStorageResetWindow : public StoragePage<::testing::Test> {
 protected:
  // A fresh harness for each test: a reset replaces the database and restarts the program, which
  // tests sharing a window could not survive.
  void SetUp() override {
    harness_ = std::make_unique<WindowHarness>();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << harness_->environment().logs();
  }
  void TearDown() override {
    // The logs are printed before the harness is released, since they are read through its
    // environment. The pointer is null if the harness could not be built.
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    harness_.reset();
  }
  WindowHarness& window() override { return *harness_; }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
  fs::path log_file() { return harness_->environment().app_data_dir() / "logs/kalvestra.log"; }

  std::unique_ptr<WindowHarness> harness_;
};

TEST_F(UiStorageResetWindow, OnlyTheExactWordResetsAndTheProgramStartsAgainWithoutLibrary) {
  const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
  ASSERT_TRUE(language.contains("ok")) << language.dump();
  driver().refresh();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  const fs::path music = harness_->environment().root() / "music";
  // One track is enough: the library only has to exist, so that the zero counts after the reset
  // mean something.
  ASSERT_EQ(write_tracks(music, {sample_tracks()[0]}), "");
  std::string error;
  ASSERT_GT(import_library(*harness_, "Collection", music, &error), 0) << error;
  ASSERT_EQ(database_number(database(), "SELECT COUNT(*) FROM library"), 1);
  // The program logs this line when it starts. One now and two later therefore show a second
  // start, and that the log file outlives the reset.
  ASSERT_EQ(count_of(read_file(log_file()), "Logger initialisé"), 1u);

  ASSERT_NO_FATAL_FAILURE(open_storage_page());
  real_click(row_button(reset_row));
  // type() sends keys to whatever has the focus, so the dialog must have focused its field before
  // any typing.
  ASSERT_TRUE(wait("return document.activeElement?.id === 'typed_confirm_input'"));
  EXPECT_EQ(text("[data-popin] [data-dialog-submit]"), "Réinitialiser tout");

  // Lower case: refused, and Enter does nothing.
  type("supprimer");
  ASSERT_TRUE(wait("return document.getElementById('typed_confirm_input').value === 'supprimer'"));
  EXPECT_TRUE(js("return document.querySelector('[data-popin] [data-dialog-submit]').disabled").get<bool>());
  EXPECT_EQ(js("return document.getElementById('typed_confirm_input').getAttribute('aria-invalid')"), "true");
  driver().press_keys({enter_key});
  EXPECT_TRUE(wait("return !!document.querySelector('[data-typed-confirm]')"));
  // The journal of calls shows that the command was not even sent, which a database still in place
  // would not prove by itself.
  EXPECT_EQ(js("return window.__kvCallJournal.filter((e) => e.name === 'reset_application').length"), 0);
  EXPECT_TRUE(fs::exists(database()));
  const fs::path shot = window_screenshot(harness_->environment(), driver(), suite, "reset-dialog");
  const ElementShot dialog = check_element(driver(), shot, "[data-typed-confirm]");
  EXPECT_TRUE(dialog.found && dialog.on_screen && !dialog.covered && dialog.spread > 2.0)
      << dialog.describe();

  // The exact word enables it; Enter resets and starts again.
  js("const i = document.getElementById('typed_confirm_input'); i.select();");
  // The old text was selected just before, so these keys replace it; otherwise the field would
  // hold "supprimerSUPPRIMER".
  type("SUPPRIMER");
  // Enter must wait until the button is enabled, as the lower-case attempt showed that it does
  // nothing before that.
  ASSERT_TRUE(
      wait("return document.getElementById('typed_confirm_input').value === 'SUPPRIMER' &&"
           " !document.querySelector('[data-popin] [data-dialog-submit]').disabled"));
  try {
    driver().press_keys({enter_key});
  } catch (const WebDriverError&) {
    // The program may be gone before the driver has its answer.
  }
  // From here on only the log and the database are read, not the page, because the driver's
  // session may have ended with the first program.
  EXPECT_TRUE(wait_until([&] { return count_of(read_file(log_file()), "Logger initialisé") == 2; },
                         event_deadline, 100ms))
      << read_file(log_file());
  EXPECT_TRUE(
      wait_until([&] { return count_of(read_file(log_file()), "SQLite DB = ") == 2; }, event_deadline, 100ms))
      << read_file(log_file());
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("restarting the application"), std::string::npos) << log;
  // A new database: no library, none of the old settings.
  ASSERT_TRUE(wait_until([&] { return database_number(database(), "SELECT COUNT(*) FROM profil") >= 1; },
                         event_deadline, 100ms));
  // Counted only after a profile exists, so the new database has its tables and first rows by then
  // and the zeros come from a database already set up.
  EXPECT_EQ(database_number(database(), "SELECT COUNT(*) FROM library"), 0);
  EXPECT_EQ(database_number(database(), "SELECT COUNT(*) FROM library_tracks"), 0);
  // The language was stored as "fr" at the start of this test, so finding no value shows that the
  // settings were replaced along with the library.
  EXPECT_EQ(database_text(database(), "SELECT value FROM settings WHERE key = 'language'"), "");
}

}  // namespace
}  // namespace kal::test

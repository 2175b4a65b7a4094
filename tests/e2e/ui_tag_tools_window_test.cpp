// The tag editor's tools in the real window against the real backend, over
// FLAC and MP3 files (and one WAV) imported into one library, opened from the
// editor page as a user does: values cleaned by rules, undone once and
// written, read back by mutagen; the library audit over an empty workshop
// with the database's counts and a group opened in the page; files renamed
// in their folder with an unwritten edit kept, moved into a tree, then put
// back; and a tag batch undone from the history with the old tags and the
// same audio read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds one track description for write_tracks. The format defaults to FLAC, so calls name a
// format only for an MP3. An album artist, when needed, is set on the result afterwards.
MusicTrack track(const std::string& file, const std::string& title, const std::string& artist,
                 const std::string& album, int number, const std::string& format = "flac") {
  MusicTrack t;
  t.file = file;
  t.title = title;
  t.artist = artist;
  t.album = album;
  t.track = number;
  t.format = format;
  // The 16 bit depth goes with FLAC only; an MP3 entry gets 0.
  t.bits = format == "flac" ? 16 : 0;
  return t;
}

// Every top folder here feeds one test: Clean, Rename, Loose, Audit and History. The tests rewrite
// or move files inside one shared library, so a new test needs its own folder, or its result would
// depend on which test ran before it.
std::vector<MusicTrack> tool_tracks() {
  // Built apart from the list because track() takes no album artist. The "ft" in the artist is
  // what the featuring rule later turns into "feat.".
  MusicTrack band = track("Clean/02 Band.mp3", "Harbour", "North Choir ft South Band", "Shore", 2, "mp3");
  band.album_artist = "North Choir";
  return {
      track("Clean/01 Salt.flac", "Salt_Wind", "North Choir", "Shore", 1),
      band,
      track("Rename/a.flac", "One", "Band", "Rename Me", 1),
      track("Rename/b.mp3", "Two", "Band", "Rename Me", 2, "mp3"),
      track("Rename/c.flac", "Three", "Band", "Rename Me", 3),
      track("Loose/x1.flac", "Hill", "Tree Band", "Tree Album", 1),
      track("Loose/x2.mp3", "Vale", "Tree Band", "Tree Album", 2, "mp3"),
      track("Audit/untitled.flac", "", "Nobody", "Unnamed", 1),
      track("History/h1.flac", "Old One", "Keeper", "History Album", 5),
      track("History/h2.mp3", "Old Two", "Keeper", "History Album", 7, "mp3"),
  };
}

// The twelve editable fields as mutagen reads them from a FLAC or an MP3 ("n/total" split).
std::vector<std::string> twelve(const Json& read, bool mp3) {
  // Returns the first non-empty value among the given names, so their order is an order of
  // preference, or an empty string when none has a value.
  const auto first = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (std::string v = mutagen_tag_value(read, n); !v.empty()) return v;
    return std::string();
  };
  // Splits a number pair. "5/12" gives "5" for the number and "12" for the total; "5" without a
  // slash gives "5" and an empty total.
  const auto part = [](const std::string& v, bool total) {
    const auto slash = v.find('/');
    if (slash == std::string::npos) return total ? std::string() : v;
    return total ? v.substr(slash + 1) : v.substr(0, slash);
  };
  // Both branches list the fields in the same order: track, title, artist, album, album artist,
  // date, genre, disc, track total, disc total, composer, comment. An MP3 keeps number and total
  // in one frame, so TRCK and TPOS are each read once and split in two.
  if (mp3) {
    const std::string trck = first({"TRCK"});
    const std::string tpos = first({"TPOS"});
    return {part(trck, false), first({"TIT2"}),  first({"TPE1"}), first({"TALB"}),
            first({"TPE2"}),   first({"TDRC"}),  first({"TCON"}), part(tpos, false),
            part(trck, true),  part(tpos, true), first({"TCOM"}), first({"COMM"})};
  }
  // FLAC keeps the totals in fields of their own, so nothing is split here. Fields known under two
  // names are looked up under both, the first one winning if it has a value.
  return {first({"TRACKNUMBER"}),
          first({"TITLE"}),
          first({"ARTIST"}),
          first({"ALBUM"}),
          first({"ALBUMARTIST"}),
          first({"DATE", "YEAR"}),
          first({"GENRE"}),
          first({"DISCNUMBER"}),
          first({"TRACKTOTAL", "TOTALTRACKS"}),
          first({"DISCTOTAL", "TOTALDISCS"}),
          first({"COMPOSER"}),
          first({"COMMENT", "DESCRIPTION"})};
}

// Fixture for the tag tool tests. A test calls library() first, then editor() to fill the workshop
// and show its page, and then drives the page through open_tool(), click() and wait(). The helpers
// that use ASSERT return early only from themselves, so a test checks HasFatalFailure() after them
// where going on would make no sense.
class UiTagToolsWindow : public LibraryWindowTest<UiTagToolsWindow> {
 protected:
  // The library of tool_tracks() and one WAV, imported on the first call; its id.
  std::int64_t library() {
    // Later tests reuse the stored id. If an import fails, id_ stays at zero or below and the next
    // caller runs the whole preparation again.
    if (id_ > 0) return id_;
    // The tests compare visible French text such as "Sans titre", so the language is set and the
    // page reloaded before anything is read from it.
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    EXPECT_TRUE(language.contains("ok")) << language.dump();
    page().refresh();
    EXPECT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    // The files must be on disk before import_library scans the folder. An empty string means that
    // writing them succeeded.
    EXPECT_EQ(write_tracks(folder(), tool_tracks()), "");
    fs::create_directories(folder() / "Audit");
    // A one second 440 Hz tone in 16-bit stereo. It is the library's only WAV, and the audit test
    // expects it to be counted in the group of files that cannot be written.
    const ProcessResult wav =
        run_process({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                     (folder() / "Audit/raw.wav").string(), "synth", "1", "sine", "440"},
                    isolated_env(folder()), 60s);
    EXPECT_EQ(wav.status, 0) << wav.err;
    std::string error;
    // The checks here are EXPECT because gtest's ASSERT needs a function returning void. The
    // callers stop the test themselves with ASSERT_GT on the returned id.
    id_ = import_library(*harness_, "Outils", folder(), &error);
    EXPECT_GT(id_, 0) << error << harness_->environment().logs();
    refresh_libraries();
    return id_;
  }

  fs::path at(const std::string& file) { return folder() / file; }
  // Turns paths relative to the library folder into full path strings and keeps their order. The
  // tests rely on that order when they index the workshop's files as 0 and 1.
  Json paths(const std::vector<std::string>& files) {
    Json out = Json::array();
    for (const std::string& f : files) out.push_back(at(f).string());
    return out;
  }

  // The editor page over `list` (all selected), its rows shown.
  void editor(const Json& list, const std::string& source) {
    // The flag is reset before the load starts, because a true left by an earlier call would end
    // the wait below at once. The script returns without waiting for the promise, whose completion
    // is seen only through the flag.
    page().execute(
        "window.__kvLoaded = false; const ws = window.__kvAutomation.tags.tagWorkshop; ws.clear();"
        "ws.load(arguments[0], arguments[1]).then(() => { window.__kvLoaded = true; });",
        Json::array({list, source}));
    ASSERT_TRUE(harness_->wait_for_script("return window.__kvLoaded === true", 120s))
        << harness_->environment().logs();
    // The address uses id_, so library() must have succeeded before. The page counts as ready once
    // it shows one row per file. An empty list is satisfied by zero rows, so a test that passes
    // one has to wait for its own content.
    navigate("/library/" + std::to_string(id_) + "/tags");
    ASSERT_TRUE(
        wait("return document.querySelectorAll('[data-row]').length === " + std::to_string(list.size())))
        << navigation_state() << harness_->environment().logs();
  }
  Json workshop() {
    return page().execute(
        "let s; window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();"
        "return {source: s.source, files: s.files.map((f) => ({path: f.path, readable: f.readable, edits: "
        "f.edits,"
        " title: f.edits.title ?? f.original.title, genre: f.edits.genre ?? f.original.genre,"
        " track: f.edits.track_number ?? f.original.track_number}))}");
  }

  // Opens a tool from one of the page's menus ("tags" or "files").
  void open_tool(const std::string& menu, const std::string& entry) {
    // The entry is clicked right after the menu button, with no wait between, so it has to be in
    // the page as soon as the first click returns.
    click("[data-menu-button=\"" + menu + "\"]");
    click("[data-menu-entry=\"" + entry + "\"]");
  }
  // The rows the page shows, by path.
  std::vector<std::string> rows() {
    return page()
        .execute("return [...document.querySelectorAll('[data-row]')].map((r) => r.dataset.row)")
        .get<std::vector<std::string>>();
  }
  bool wait(const std::string& script, std::chrono::milliseconds timeout = 60s) {
    return harness_->wait_for_script(script, timeout);
  }
  std::string text(const std::string& selector) {
    const Json v = page().execute(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent.replace(/\\s+/g, ' "
        "').trim() : "
        "null;",
        Json::array({selector}));
    return v.is_string() ? v.get<std::string>() : "<none>";
  }
  // Clicks through the DOM and not with a pointer. A missing or disabled element fails the test
  // here with its selector, where a silent no-op would show up later as a timeout.
  void click(const std::string& selector) {
    const Json done = page().execute(
        "const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false;"
        " e.click(); return true;",
        Json::array({selector}));
    ASSERT_EQ(done, true) << selector;
  }
  void close_dialog() { page().execute("window.__kvAutomation.popinStore.close()"); }

  // Writes the workshop's pending edits in one batch; the batch's report.
  Json write() {
    // The write has two stages: __kvWrite is set when the call answers, __kvDone when the batch
    // ends. Both are cleared first so that an earlier batch cannot satisfy the waits. A rejected
    // call is recorded as "threw", so the first wait still ends and the status check prints the
    // error.
    page().execute(
        "window.__kvWrite = null; window.__kvDone = null;"
        "window.__kvAutomation.tags.writeWorkshop().then((o) => {"
        "  window.__kvWrite = {status: o.status, error: o.error ?? null};"
        "  if (o.done) o.done.then((r) => { window.__kvDone = r; });"
        "}, (e) => { window.__kvWrite = {status: 'threw', error: String(e)}; });");
    EXPECT_TRUE(wait("return window.__kvWrite !== null", 120s));
    EXPECT_EQ(page().execute("return window.__kvWrite.status"), "started")
        << page().execute("return window.__kvWrite").dump();
    EXPECT_TRUE(wait("return window.__kvDone !== null", 120s)) << harness_->environment().logs();
    return page().execute("return window.__kvDone");
  }

  // Number of database rows holding exactly this path. The tests expect 1 after a move to a path
  // and 0 for the path left behind; comparing with 1 also catches a file entered twice.
  std::int64_t known(const fs::path& path) {
    return database_number(database(),
                           "SELECT COUNT(*) FROM library_files WHERE path = '" + path.string() + "'");
  }

  // Static because gtest creates a new fixture object for every test, while the imported library
  // is shared by them.
  static inline std::int64_t id_ = 0;
};

TEST_F(UiTagToolsWindow, CleanRulesBecomeEditsThatAreWritten) {
  ASSERT_GT(library(), 0);
  editor(paths({"Clean/01 Salt.flac", "Clean/02 Band.mp3"}), "Shore");
  if (HasFatalFailure()) return;
  // Used twice: the first pass is undone in the page, the second is written to disk. An ASSERT in
  // here leaves only the lambda, hence the HasFatalFailure() check after each call.
  const auto clean = [&] {
    open_tool("tags", "clean");
    ASSERT_TRUE(wait("return document.querySelector('[data-clean-dialog]')?.dataset.state === 'pick'"));
    click("[data-rule=\"underscores\"]");
    click("[data-rule=\"featuring\"]");
    // Two proposals, one per rule: "Salt_Wind" for the underscores and "ft" for the featuring
    // form. Files or fields that a rule would not change add none.
    ASSERT_TRUE(wait("return document.querySelectorAll('[data-proposal]').length === 2"))
        << text("[data-clean-dialog]");
    EXPECT_EQ(text("[data-clean-footer]"), "2 valeurs seront corrigées");
    click("[data-clean-apply]");
    ASSERT_TRUE(wait("return !document.querySelector('[data-clean-dialog]')"));
  };
  clean();
  if (HasFatalFailure()) return;
  Json ws = workshop();
  // The edits are compared as whole objects, so a correction that also touched another field would
  // fail here.
  EXPECT_EQ(ws["files"][0]["edits"], (Json{{"title", "Salt Wind"}})) << ws.dump();
  EXPECT_EQ(ws["files"][1]["edits"], (Json{{"artist", "North Choir feat. South Band"}})) << ws.dump();
  // One undo in the page takes every correction back.
  EXPECT_EQ(text("[data-undo]"), "1");
  click("[data-undo]");
  ws = workshop();
  EXPECT_EQ(ws["files"][0]["edits"], Json::object()) << ws.dump();
  EXPECT_EQ(ws["files"][1]["edits"], Json::object()) << ws.dump();

  clean();
  if (HasFatalFailure()) return;
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "cleaned");
  const Json report = write();
  EXPECT_EQ(report["succeeded"], 2) << report.dump();
  std::string error;
  // mutagen reads the files directly, so these checks do not depend on what the page or the
  // database believes was written. The artist of the first file and the title of the second must
  // have stayed as they were.
  const Json reads = mutagen_read_many({at("Clean/01 Salt.flac"), at("Clean/02 Band.mp3")}, &error);
  ASSERT_EQ(reads.size(), 2u) << error;
  EXPECT_EQ(mutagen_tag_value(reads[0], "TITLE"), "Salt Wind");
  EXPECT_EQ(mutagen_tag_value(reads[0], "ARTIST"), "North Choir");
  EXPECT_EQ(mutagen_tag_value(reads[1], "TPE1"), "North Choir feat. South Band");
  EXPECT_EQ(mutagen_tag_value(reads[1], "TIT2"), "Harbour");
}

TEST_F(UiTagToolsWindow, AuditListsTheLibrarysProblemsAndOpensAGroup) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string in_library = " WHERE lf.library_id = " + std::to_string(id);
  // The import links a file's cache row through its track.
  const std::int64_t untitled = database_number(database(),
                                                "SELECT COUNT(*) FROM library_files lf JOIN library_tracks "
                                                "lt ON lt.file_id = lf.id JOIN library_cache lc ON "
                                                "lc.id = lt.cache_id" +
                                                    in_library + " AND TRIM(COALESCE(lc.title, '')) = ''");
  const std::int64_t wavs = database_number(
      database(), "SELECT COUNT(*) FROM library_files lf" + in_library + " AND lf.extension LIKE 'wav'");
  // The expected number comes from the database, where a null, empty or blank title counts as
  // missing. It need not be exactly 1, but zero would leave no group to open further down.
  ASSERT_GE(untitled, 1);
  ASSERT_EQ(wavs, 1);

  // An empty workshop: the page shows the audit.
  editor(Json::array(), "");
  if (HasFatalFailure()) return;
  // Counts are read only once scanning has ended, as they may still grow before that. The group
  // test comes first in the script, so the [data-audit] element is looked up only when the audit
  // is on the page.
  ASSERT_TRUE(
      wait("return document.querySelectorAll('[data-audit-group]').length > 0 && "
           "document.querySelector('[data-audit]').dataset.scanning === 'false'"))
      << text("[data-workshop-page]");
  EXPECT_EQ(text("[data-audit-group=\"missing_title\"] [data-audit-count]"), std::to_string(untitled));
  EXPECT_EQ(text("[data-audit-group=\"not_writable\"] [data-audit-count]"), std::to_string(wavs));
  EXPECT_EQ(text("[data-audit-section=\"essential\"] h3"), "Introuvables");
  EXPECT_EQ(text("[data-audit-section=\"blocked\"] h3"), "Non corrigeables");
  EXPECT_NE(text("[data-audit-line]").find("morceaux concernés"), std::string::npos);
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "audit");

  click("[data-audit-group=\"missing_title\"]");
  // Opening the group loads its files into the page, so the number of rows must equal the count
  // the group announced.
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-row]').length === " + std::to_string(untitled)))
      << text("[data-workshop-page]");
  EXPECT_EQ(text("[data-workshop-title]"), "Sans titre");
  const std::vector<std::string> shown = rows();
  // Looked up by membership, since the order of the rows in a group is not what is tested.
  EXPECT_NE(std::find(shown.begin(), shown.end(), at("Audit/untitled.flac").string()), shown.end());
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "audit-group");
}

TEST_F(UiTagToolsWindow, RenameInTheFolderKeepsAnUnwrittenEditThenUndo) {
  ASSERT_GT(library(), 0);
  const std::vector<std::string> before = {"Rename/a.flac", "Rename/b.mp3", "Rename/c.flac"};
  const std::vector<std::string> after = {"Rename/01 - One.flac", "Rename/02 - Second.mp3",
                                          "Rename/03 - Three.flac"};
  // Removes a remembered pattern so that the dialog starts from its default, which is checked
  // below.
  page().execute("localStorage.removeItem('kalvestra:rename-pattern')");
  editor(paths(before), "Rename Me");
  if (HasFatalFailure()) return;
  // The title changes in the workshop only; the file's own tag still says "Two". A preview of "02
  // - Second.mp3" therefore proves that names are built from pending edits, with track 2 padded to
  // two digits.
  page().execute("window.__kvAutomation.tags.tagWorkshop.set(arguments[0], 'title', 'Second')",
                 Json::array({at("Rename/b.mp3").string()}));
  open_tool("files", "rename");
  ASSERT_TRUE(
      wait("return document.querySelectorAll('[data-move][data-move-state=\"chosen\"]').length === 3"))
      << text("[data-rename]");
  EXPECT_EQ(page().execute("return document.querySelector('[data-rename-pattern]').value"),
            "{track:02} - {title}.{ext}");
  EXPECT_EQ(text("[data-move=\"" + at("Rename/b.mp3").string() + "\"] [data-move-to]"), "02 - Second.mp3");
  EXPECT_EQ(text("[data-rename-footer]"), "3 seront renommés");
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "rename-preview");

  // Applying only brings up the confirmation; the files move after the yes button.
  click("[data-rename-apply]");
  EXPECT_EQ(text("[data-rename-confirm] span"), "3 fichiers vont être renommés sur le disque. Continuer ?");
  click("[data-rename-confirm-yes]");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-rename-outcome]')", 120s))
      << text("[data-rename]");
  EXPECT_EQ(text("[data-outcome-text]"), "3 fichiers renommés") << text("[data-rename]");
  EXPECT_EQ(page().execute("return document.querySelector('[data-rename-outcome]').dataset.renameOutcome"),
            "green");
  // Disk and database are checked together: the old name must be gone from both, and the new one
  // must exist and be known exactly once.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_FALSE(fs::exists(at(before[i]))) << before[i];
    EXPECT_TRUE(fs::exists(at(after[i]))) << after[i];
    EXPECT_EQ(known(at(after[i])), 1) << after[i];
    EXPECT_EQ(known(at(before[i])), 0) << before[i];
  }
  // The page lists the new names and still holds the unwritten title; the preview finds them done.
  const std::vector<std::string> renamed = {at(after[0]).string(), at(after[1]).string(),
                                            at(after[2]).string()};
  ASSERT_TRUE(
      wait("return document.querySelectorAll('[data-move][data-move-state=\"unchanged\"]').length === 3"))
      << text("[data-rename]");
  EXPECT_EQ(rows(), renamed);
  Json ws = workshop();
  EXPECT_EQ(ws["files"][1]["edits"], (Json{{"title", "Second"}})) << ws.dump();
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "rename-outcome");

  click("[data-rename-undo]");
  ASSERT_TRUE(wait("return !document.querySelector('[data-rename-outcome]')", 120s)) << text("[data-rename]");
  EXPECT_EQ(text("[data-rename-failure]"), "<none>");
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(fs::exists(at(before[i]))) << before[i];
    EXPECT_FALSE(fs::exists(at(after[i]))) << after[i];
    EXPECT_EQ(known(at(before[i])), 1) << before[i];
  }
  // With the files back under their old names, the same pattern proposes the same three moves
  // again.
  ASSERT_TRUE(
      wait("return document.querySelectorAll('[data-move][data-move-state=\"chosen\"]').length === 3"))
      << text("[data-rename]");
  EXPECT_EQ(rows(), (std::vector<std::string>{at(before[0]).string(), at(before[1]).string(),
                                              at(before[2]).string()}));
  ws = workshop();
  // The edit has now followed its file through two path changes without being written or lost.
  EXPECT_EQ(ws["files"][1]["edits"], (Json{{"title", "Second"}})) << ws.dump();
  close_dialog();
}

TEST_F(UiTagToolsWindow, RestructureIntoATreeDeletesTheEmptiedFolder) {
  ASSERT_GT(library(), 0);
  // The tree mode remembers its pattern under a key of its own, separate from the one used for
  // renaming in the folder.
  page().execute("localStorage.removeItem('kalvestra:tree-pattern')");
  editor(paths({"Loose/x1.flac", "Loose/x2.mp3"}), "Tree Album");
  if (HasFatalFailure()) return;
  open_tool("files", "rename");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-rename-mode=\"tree\"]')"));
  click("[data-rename-mode=\"tree\"]");
  // Waits for the destination as well as the two moves, because the field's value is read right
  // after.
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-rename-destination]')?.value && "
           "document.querySelectorAll('[data-move][data-move-state=\"chosen\"]').length === 2"))
      << text("[data-rename]");
  EXPECT_EQ(page().execute("return document.querySelector('[data-rename-destination]').value"),
            folder().string());
  // The part before the first slash takes the artist when there is no album artist. tool_tracks()
  // sets none for these two files, so x1.flac goes to "Tree Band/Tree Album/01 - Hill.flac".
  EXPECT_EQ(page().execute("return document.querySelector('[data-rename-pattern]').value"),
            "{albumartist|artist}/{album}/{track:02} - {title}.{ext}");
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "restructure-preview");
  click("[data-rename-apply]");
  click("[data-rename-confirm-yes]");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-rename-outcome]')", 120s))
      << text("[data-rename]");
  EXPECT_EQ(text("[data-outcome-text]"), "2 fichiers renommés") << text("[data-rename]");
  EXPECT_TRUE(fs::exists(at("Tree Band/Tree Album/01 - Hill.flac")));
  EXPECT_TRUE(fs::exists(at("Tree Band/Tree Album/02 - Vale.mp3")));
  // Both files of the folder were moved, so nothing is left in it and it must be removed as well.
  EXPECT_FALSE(fs::exists(at("Loose"))) << "the emptied folder stays";
  EXPECT_EQ(known(at("Tree Band/Tree Album/01 - Hill.flac")), 1);
  EXPECT_EQ(known(at("Loose/x1.flac")), 0);
  // The page follows the files to their new place.
  ASSERT_TRUE(wait("return document.querySelector('[data-row]')?.dataset.row === " +
                   Json(at("Tree Band/Tree Album/01 - Hill.flac").string()).dump()))
      << Json(rows()).dump();
  close_dialog();
}

TEST_F(UiTagToolsWindow, HistoryUndoesATagBatchWithTheOldTagsAndTheSameAudio) {
  ASSERT_GT(library(), 0);
  const std::vector<fs::path> files = {at("History/h1.flac"), at("History/h2.mp3")};
  std::string error;
  // Tags and audio sums are taken before any edit, as the state that the undo has to bring back.
  const Json before = mutagen_read_many(files, &error);
  ASSERT_EQ(before.size(), 2u) << error;
  const std::vector<std::string> md5 = {audio_md5(files[0]), audio_md5(files[1])};
  // An empty sum must stop the test, because two failed readings would otherwise compare as equal.
  ASSERT_FALSE(md5[0].empty());
  ASSERT_FALSE(md5[1].empty());

  editor(paths({"History/h1.flac", "History/h2.mp3"}), "History Album");
  if (HasFatalFailure()) return;
  // The title changes on the first file only, while genre and numbering apply to the selection,
  // which editor() left on both files. Numbering gives 1 and 2, so h2.mp3 goes from track 7 to 2.
  page().execute(
      "const ws = window.__kvAutomation.tags.tagWorkshop;"
      "ws.set(arguments[0], 'title', 'New One'); ws.setOnSelected('genre', 'Jazz'); ws.numberSelected();",
      Json::array({files[0].string()}));
  const Json report = write();
  EXPECT_EQ(report["succeeded"], 2) << report.dump();
  const Json written = mutagen_read_many(files, &error);
  ASSERT_EQ(written.size(), 2u) << error;
  EXPECT_EQ(mutagen_tag_value(written[0], "TITLE"), "New One");
  EXPECT_EQ(mutagen_tag_value(written[1], "TCON"), "Jazz");
  // Only the first character is compared, since the frame may hold a total after the number, as in
  // "2/2".
  EXPECT_EQ(mutagen_tag_value(written[1], "TRCK").substr(0, 1), "2");
  // An unchanged sum shows that the write altered the tags and left the audio alone.
  EXPECT_EQ(audio_md5(files[0]), md5[0]);
  EXPECT_EQ(audio_md5(files[1]), md5[1]);

  open_tool("files", "history");
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-batch]').length > 0")) << text("[data-history]");
  // The [data-batch] selectors take the first match, so this test relies on the latest batch being
  // listed first; other tests may have added batches to the same history.
  EXPECT_EQ(page().execute("return document.querySelector('[data-batch]').dataset.kind"), "tags");
  // rfind with position 0 is a prefix test, so the part of the title after the dot is left open.
  EXPECT_EQ(text("[data-batch] [data-batch-title]").rfind("Écriture des tags · ", 0), 0u)
      << text("[data-batch] [data-batch-title]");
  // Undoing takes two clicks: this one asks for confirmation, the next one starts the work.
  click("[data-batch] [data-batch-undo]");
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "history-confirm");
  click("[data-batch] [data-batch-confirm]");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-history-banner]')", 120s))
      << text("[data-history]");
  EXPECT_EQ(text("[data-history-banner]"), "2 fichiers remis en place");
  EXPECT_EQ(page().execute("return document.querySelector('[data-history-banner]').dataset.historyBanner"),
            "green");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-batch] [data-batch-undone]')"));
  EXPECT_EQ(text("[data-batch] [data-batch-undone]"), "annulé");
  window_screenshot(harness_->environment(), page(), "ui_tag_tools", "history-undone");

  const Json restored = mutagen_read_many(files, &error);
  ASSERT_EQ(restored.size(), 2u) << error;
  // Compares the twelve values and not the raw readings, so a year that moved between DATE and
  // YEAR, or a difference outside those fields, does not count as a change.
  EXPECT_EQ(twelve(restored[0], false), twelve(before[0], false)) << restored[0].dump();
  EXPECT_EQ(twelve(restored[1], true), twelve(before[1], true)) << restored[1].dump();
  EXPECT_EQ(audio_md5(files[0]), md5[0]);
  EXPECT_EQ(audio_md5(files[1]), md5[1]);

  // The page reads the files again and shows the restored values.
  ASSERT_TRUE(
      wait("let s; window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();"
           " return !s.loading && s.files[0]?.original.title === 'Old One'"))
      << workshop().dump();
  const Json ws = workshop();
  // tool_tracks() sets no genre; "Ambient" is what the generated file carried before the batch
  // wrote "Jazz".
  EXPECT_EQ(ws["files"][0]["genre"], "Ambient") << ws.dump();
  // Back to 7 from the 2 that the numbering had given it.
  EXPECT_EQ(ws["files"][1]["track"], "7");
  close_dialog();
}

}  // namespace
}  // namespace kal::test

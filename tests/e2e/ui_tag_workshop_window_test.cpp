// The tag editor in the real window over an album holding FLAC and MP3
// files: a title typed in the grid, a genre set in the panel for the
// selection, the tracks numbered, a JPEG cover picked through the real GTK
// chooser, and Ctrl+S. mutagen reads the new values and the front cover on
// both formats, the custom tags and the audio untouched, and the tracks page
// shows the new title. A value undone before Ctrl+S stays out of the file,
// and leaving with edits warns, then writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/audio_fixtures.hpp"
#include "support/images.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string album_title = "Harbour Lights";

std::vector<MusicTrack> album_tracks() {
  std::vector<MusicTrack> out;
  const char* titles[] = {"Low Tide", "Salt Air", "Night Ferry"};
  for (int i = 0; i < 3; ++i) {
    MusicTrack t;
    t.format = i == 0 ? "flac" : "mp3";
    t.file = "Mira Vale - Harbour Lights/0" + std::to_string(i + 1) + " " + titles[i] + "." + t.format;
    t.title = titles[i];
    t.artist = "Mira Vale";
    t.album = album_title;
    t.track = i + 1;  // no total: numbering adds it
    t.genre = "";
    t.custom = {{"MOOD", "calm " + std::to_string(i)}};
    out.push_back(t);
  }
  return out;
}

class UiTagWorkshopWindow : public LibraryWindowTest<UiTagWorkshopWindow> {
 protected:
  void SetUp() override {
    LibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    if (library_id_ > 0) return;
    ASSERT_GT(sample_library(album_tracks()), 0);
    refresh_libraries();
  }

  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (const MusicTrack& t : album_tracks()) out.push_back(folder() / t.file);
    return out;
  }
  Json read(const fs::path& file) { return Json::parse(mutagen_read(file)); }

  std::string album_id() {
    return database_text(database(), "SELECT id FROM library_albums WHERE library_id = " +
                                         std::to_string(library_id_) + " AND title = '" + album_title + "'");
  }
  std::string tags_path() { return "/library/" + std::to_string(library_id_) + "/tags?album=" + album_id(); }

  bool wait(const std::string& script, std::chrono::milliseconds timeout = event_deadline) {
    return harness_->wait_for_script(script, timeout);
  }
  static std::string row(const fs::path& file) { return "[data-row=" + Json(file.string()).dump() + "]"; }
  void click(const std::string& selector) { page().click(page().find_css(selector)); }

  // A double click of the pointer on an element's centre, scrolled into view first.
  void double_click(const std::string& selector) {
    const Json at = page().execute(
        "const e = document.querySelector(arguments[0]); e.scrollIntoView({block: 'center'});"
        "const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + "
        "r.height / 2)]",
        Json::array({selector}));
    Json steps = Json::array({{{"type", "pointerMove"}, {"x", at[0]}, {"y", at[1]}, {"duration", 0}}});
    for (int i = 0; i < 2; ++i) {
      steps.push_back({{"type", "pointerDown"}, {"button", 0}});
      steps.push_back({{"type", "pointerUp"}, {"button", 0}});
    }
    Json actions = {{"actions", Json::array({{{"type", "pointer"},
                                              {"id", "mouse"},
                                              {"parameters", {{"pointerType", "mouse"}}},
                                              {"actions", std::move(steps)}}})}};
    page().command("POST", "actions", &actions);
  }
  // Text typed into the focused element, one key at a time.
  void type(const std::string& text) { page().type_keys(text); }
  void key(const std::string& value) { page().press_keys({value}); }
  void ctrl(const std::string& value) { page().press_keys({"\uE009", value}); }

  // The tag editor of the album, its three rows shown, with nothing pending.
  void open_editor() {
    // A test that failed midway may have left edits in the store.
    page().execute("window.__kvAutomation.tags.tagWorkshop.clear()");
    navigate("/");
    ASSERT_TRUE(wait("return location.pathname === '/'")) << navigation_state();
    navigate(tags_path());
    ASSERT_TRUE(
        wait("return document.querySelectorAll('[data-row][data-readable]').length === 3 &&"
             " !document.querySelector('[data-changes-chip]')"))
        << navigation_state() << harness_->environment().logs();
  }
};

TEST_F(UiTagWorkshopWindow, GridAndPanelEditsAreWrittenToFlacAndMp3) {
  const std::vector<fs::path> paths = files();
  std::vector<std::string> md5_before;
  for (const fs::path& f : paths) {
    md5_before.push_back(audio_md5(f));
    ASSERT_FALSE(md5_before.back().empty()) << f;
  }
  TempDir dir;
  const fs::path jpeg = dir.path() / "harbour.jpg";
  ASSERT_EQ(magick({"-size", "400x400", "xc:#1d6f8a", "-quality", "90", jpeg.string()}), "");

  ASSERT_NO_FATAL_FAILURE(open_editor());
  EXPECT_EQ(page().execute("return document.querySelector('[data-workshop-title]').textContent.trim()"),
            album_title);

  // A title typed in the grid.
  double_click(row(paths[0]) + " [data-cell=\"title\"]");
  ASSERT_TRUE(wait("return document.activeElement?.matches('[data-cell-input]') === true"))
      << harness_->environment().logs();
  type("Low Tide (Remaster)");
  key("\uE007");  // Enter: committed, the next row's title is edited
  ASSERT_TRUE(
      wait("return !!document.querySelector(" + Json(row(paths[1]) + " [data-cell-input]").dump() + ")"));
  key("\uE00C");  // Escape
  ASSERT_TRUE(wait("return !document.querySelector('[data-cell-input]')"));

  // A genre for the whole selection (every file, as loaded) in the panel, then the numbering.
  // The double click selected its row alone: Ctrl+A selects the three again.
  ctrl("a");
  // Below 1200 px the panel lies over the grid and starts hidden.
  if (page().execute("return !document.querySelector('[data-workshop-panel]')").get<bool>())
    click("[data-panel-toggle]");
  ASSERT_TRUE(wait("return document.querySelector('[data-workshop-panel]')?.dataset.workshopPanel === '3'"))
      << page().execute("return window.innerWidth").dump();
  click("[data-panel-input=\"genre\"]");
  type("Dream Pop");
  key("\uE007");  // Enter blurs: the value is committed
  ASSERT_TRUE(
      wait("return document.querySelector('[data-notice-text]')?.textContent === 'Genre · 3 morceaux'"));
  click("[data-menu-button=\"tags\"]");
  click("[data-menu-entry=\"number\"]");
  ASSERT_TRUE(wait(
      "return document.querySelector('[data-notice-text]')?.textContent === 'Pistes numérotées de 1 à 3'"));

  // A JPEG through the real chooser.
  click("[data-menu-button=\"tags\"]");
  click("[data-menu-entry=\"cover\"]");
  ASSERT_NO_FATAL_FAILURE(
      choose_in_file_dialog(*harness_, "Choisir une image à intégrer comme pochette", jpeg));
  ASSERT_TRUE(wait("return document.querySelector('[data-cover-status]')?.dataset.coverStatus === 'pending'"))
      << page().execute("return document.querySelector('[data-error-line]')?.textContent ?? null").dump();
  window_screenshot(harness_->environment(), page(), "ui_tag_workshop", "before-write");

  // Ctrl+S from the page, outside any input.
  page().execute("document.activeElement?.blur()");
  ctrl("s");
  ASSERT_TRUE(
      wait("const b = window.__kvAutomation.tags.batchStore; let s; b.subscribe((v) => (s = v))();"
           "return !!s.report && !s.running && s.report.succeeded === 3",
           120s))
      << page()
             .execute(
                 "const b = window.__kvAutomation.tags.batchStore; let s; b.subscribe((v) => (s = v))();"
                 "return JSON.stringify({s, error: document.querySelector('[data-error-line]')?.textContent "
                 "?? null})")
             .dump();
  ASSERT_TRUE(wait("return !document.querySelector('[data-changes-chip]')"));
  window_screenshot(harness_->environment(), page(), "ui_tag_workshop", "written");

  const std::vector<std::string> titles = {"Low Tide (Remaster)", "Salt Air", "Night Ferry"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].string());
    const Json r = read(paths[i]);
    const bool mp3 = paths[i].extension() == ".mp3";
    EXPECT_EQ(mutagen_tag_value(r, mp3 ? "TIT2" : "TITLE"), titles[i]) << r.dump();
    EXPECT_EQ(mutagen_tag_value(r, mp3 ? "TCON" : "GENRE"), "Dream Pop") << r.dump();
    if (mp3) {
      EXPECT_EQ(mutagen_tag_value(r, "TRCK"), std::to_string(i + 1) + "/3") << r.dump();
      EXPECT_EQ(mutagen_tag_value(r, "MOOD"), "calm " + std::to_string(i)) << r.dump();
    } else {
      EXPECT_EQ(mutagen_tag_value(r, "TRACKNUMBER"), std::to_string(i + 1)) << r.dump();
      std::string total = mutagen_tag_value(r, "TRACKTOTAL");
      if (total.empty()) total = mutagen_tag_value(r, "TOTALTRACKS");
      EXPECT_EQ(total, "3") << r.dump();
      EXPECT_EQ(mutagen_tag_value(r, "MOOD"), "calm " + std::to_string(i)) << r.dump();
    }
    EXPECT_TRUE(mutagen_has_front_cover(r)) << r.dump();
    EXPECT_EQ(audio_md5(paths[i]), md5_before[i]);
  }

  // The library has read the files again.
  navigate("/library/" + std::to_string(library_id_) + "/tracks");
  ASSERT_TRUE(
      wait("return [...document.querySelectorAll('[data-page-area] *')].some((e) =>"
           " e.children.length === 0 && e.textContent.trim() === 'Low Tide (Remaster)')",
           120s))
      << navigation_state() << harness_->environment().logs();
}

TEST_F(UiTagWorkshopWindow, AValueUndoneBeforeWritingStaysOutOfTheFile) {
  const std::vector<fs::path> paths = files();
  const std::string before = mutagen_tag_value(read(paths[2]), "TALB");
  ASSERT_NO_FATAL_FAILURE(open_editor());
  double_click(row(paths[2]) + " [data-cell=\"album\"]");
  ASSERT_TRUE(wait("return document.activeElement?.matches('[data-cell-input]') === true"));
  type("Typed Then Undone");
  key("\uE007");
  ASSERT_TRUE(
      wait("return !document.querySelector('[data-cell-input]') &&"
           " !!document.querySelector('[data-changes-chip]')"));
  ctrl("z");
  ASSERT_TRUE(
      wait("return document.querySelector('[data-notice-text]')?.textContent === 'Action annulée' &&"
           " !document.querySelector('[data-changes-chip]')"));
  ctrl("s");
  // Nothing to write: two frames later no batch runs and the file keeps its album.
  EXPECT_EQ(page().execute_async(
                "const done = arguments[arguments.length - 1];"
                "requestAnimationFrame(() => requestAnimationFrame(() => {"
                "  const b = window.__kvAutomation.tags.batchStore; let s; b.subscribe((v) => (s = v))();"
                "  done(s.running || s.jobId !== null && s.report === null); }));"),
            false);
  EXPECT_EQ(mutagen_tag_value(read(paths[2]), "TALB"), before);
}

TEST_F(UiTagWorkshopWindow, LeavingWithEditsWarnsAndDiscardingWritesNothing) {
  const std::vector<fs::path> paths = files();
  const std::string before = read(paths[1]).dump();
  ASSERT_NO_FATAL_FAILURE(open_editor());
  const std::string url = page().execute("return location.pathname + location.search").get<std::string>();
  double_click(row(paths[1]) + " [data-cell=\"artist\"]");
  ASSERT_TRUE(wait("return document.activeElement?.matches('[data-cell-input]') === true"));
  type("Someone Else");
  key("\uE004");  // Tab: committed, the next cell is edited
  key("\uE00C");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-changes-chip]')"));

  click("[data-nav=\"albums\"]");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-leave-warning]')"))
      << harness_->environment().logs();
  EXPECT_EQ(page().execute("return location.pathname + location.search"), url);
  window_screenshot(harness_->environment(), page(), "ui_tag_workshop", "leave-warning");

  click("[data-leave-discard]");
  ASSERT_TRUE(wait("return location.pathname.endsWith(" + Json("/albums/" + album_id()).dump() + ")"))
      << navigation_state();
  EXPECT_EQ(
      page().execute("const w = window.__kvAutomation.tags.tagWorkshop; let s; w.subscribe((v) => (s = v))();"
                     "return s.files.length"),
      0);
  EXPECT_EQ(read(paths[1]).dump(), before);
}

}  // namespace
}  // namespace kal::test

// The top bar's quick search in the real window against the real backend: a
// folder of three FLAC files is imported into a new library, two letters of a
// title typed in the field, and the hit shows in a result list that is on
// screen, not clipped by the top bar. Then names typed without their accents,
// as key presses through the X server, in the quick search, the search page
// and the Tracks filter, and the quick search's "no result" line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/audio_fixtures.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null &&"
                                    " !!document.querySelector('[data-quick-search-input]')";

class UiSearchWindow : public SharedWindowTest<UiSearchWindow> {
 protected:
  void SetUp() override {
    SharedWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script(frame_shown, 60s)) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::string js_text(const std::string& script) { return page().execute(script).dump(); }
  void screenshot(const std::string& name) {
    window_screenshot(harness_->environment(), page(), "ui_search", name);
  }

  void use_language(const std::string& code) {
    const Json set = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", code}});
    ASSERT_TRUE(set.contains("ok")) << set.dump();
    page().refresh();
    ASSERT_TRUE(wait(frame_shown));
    ASSERT_TRUE(wait("return document.documentElement.lang === " + Json(code).dump()))
        << js_text("return document.documentElement.lang");
  }

  // The field takes the focus from a click; its text is replaced by `text`
  // typed key by key on the X server's keyboard.
  void type_into(X11Display& x11, const std::string& selector, const std::string& text) {
    page().click(page().find_css(selector));
    x11.key_combo({"Control_L", "a"});
    x11.type_text(text);
  }

  // A folder of the test's own with three tagged FLAC files.
  fs::path music_folder() {
    struct Song {
      const char* file;
      const char* title;
      const char* artist;
    };
    const Song songs[] = {{"01.flac", "Zephyr Morning", "Quillon Aster"},
                          {"02.flac", "Harbour Lights", "Maren Tove"},
                          {"03.flac", "Velvet Static", "Odo Brisk"}};
    std::vector<AudioFixture> fixtures;
    for (const Song& s : songs) {
      AudioFixture f;
      f.name = s.file;
      f.metadata = {{"title", s.title}, {"artist", s.artist}, {"album", "Search Tests"}};
      fixtures.push_back(f);
    }
    const std::string error = make_audio_fixtures(fixtures);
    EXPECT_EQ(error, "");
    const fs::path folder = harness_->environment().root() / "music";
    fs::create_directories(folder);
    for (const AudioFixture& f : fixtures) fs::copy_file(make_audio_fixture(f), folder / f.name);
    return folder;
  }
};

TEST_F(UiSearchWindow, TypedLettersShowAVisibleHit) {
  const fs::path folder = music_folder();
  ASSERT_FALSE(HasFailure());

  const Json library = page_invoke(*harness_, "create_library", {{"payload", {{"profil_id", 1}, {"name", "Search"}}}});
  ASSERT_TRUE(library.contains("ok")) << library.dump();
  const std::int64_t library_id = library["ok"]["id"].get<std::int64_t>();

  const Json imported =
      page_invoke(*harness_, "add_directory", {{"libraryId", library_id}, {"directory", folder.string()}});
  ASSERT_TRUE(imported.contains("ok")) << imported.dump() << harness_->environment().logs();
  ASSERT_EQ(imported["ok"].size(), 3u) << imported.dump();

  const Json keys = {{"text", "Ze"}};
  page().command("POST", "element/" + page().find_css("[data-quick-search-input]") + "/value", &keys);
  ASSERT_TRUE(harness_->wait_for_script(
      "return [...document.querySelectorAll('[data-search-results] [data-search-title]')]"
      ".some((e) => e.textContent === 'Zephyr Morning')",
      60s))
      << page().execute("return document.querySelector('[data-quick-search-input]').value");

  // The hit's row has a size, lies inside the window, and its middle is the row itself:
  // nothing clips or covers it.
  const Json seen = page().execute(
      "const row = [...document.querySelectorAll('[data-search-results] [data-search-row]')]"
      "  .find((r) => r.querySelector('[data-search-title]').textContent === 'Zephyr Morning');"
      "const b = row.getBoundingClientRect();"
      "const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
      "return {w: b.width, h: b.height, inside: b.left >= 0 && b.top >= 0 && b.right <= innerWidth &&"
      "  b.bottom <= innerHeight, hit: !!at && row.contains(at), kind: row.dataset.searchRow};");
  EXPECT_GT(seen["w"].get<double>(), 0) << seen.dump();
  EXPECT_GT(seen["h"].get<double>(), 0) << seen.dump();
  EXPECT_EQ(seen["inside"], true) << seen.dump();
  EXPECT_EQ(seen["hit"], true) << seen.dump();
  EXPECT_EQ(seen["kind"], "track") << seen.dump();
}

// The quick search's rows as "kind:title".
const std::string quick_rows =
    "[...document.querySelectorAll('[data-search-results] [data-search-row]')]"
    ".map((r) => r.dataset.searchRow + ':' + r.querySelector('[data-search-title]').textContent)";

TEST_F(UiSearchWindow, NamesTypedWithoutAccentsAreFound) {
  const fs::path folder = harness_->environment().root() / "accents";
  auto track = [](const char* file, const char* title, const char* artist, const char* album) {
    MusicTrack t;
    t.file = file;
    t.title = title;
    t.artist = artist;
    t.album = album;
    return t;
  };
  std::vector<MusicTrack> tracks = {
      track("01 - Neige sur Paris.flac", "Neige sur Paris", "Émile Brûlé", "Lumière d'hiver"),
      track("02 - Straße der Lieder.flac", "Straße der Lieder", "Ada Ødegaard", "Nordlys"),
      track("03 - Fjord.flac", "Fjord", "Nadia Kovač", "Søren Sessions"),
  };
  tracks[0].custom = {{"COMPOSER", "Jürgen Müller"}};
  ASSERT_EQ(write_tracks(folder, tracks), "");
  std::string error;
  const std::int64_t library_id = import_library(*harness_, "Accents", folder, &error);
  ASSERT_GT(library_id, 0) << error << harness_->environment().logs();
  ASSERT_NO_FATAL_FAILURE(use_language("fr"));

  X11Display x11(harness_->environment().display());
  const auto window = x11.window_titled("Kalvestra");
  ASSERT_TRUE(window.has_value());
  x11.activate(*window);
  ASSERT_TRUE(wait_until([&] { return x11.has_focus(*window); }, event_deadline, 100ms));

  // The quick search: {typed, the rows it must show}.
  const std::pair<std::string, std::vector<std::string>> quick[] = {
      {"emile", {"track:Neige sur Paris", "artist:Émile Brûlé"}},
      {"muller", {"composer:Jürgen Müller"}},
      {"kovac", {"track:Fjord", "artist:Nadia Kovač"}},
  };
  for (const auto& [typed, wanted] : quick) {
    type_into(x11, "[data-quick-search-input]", typed);
    Json want = Json::array();
    for (const std::string& row : wanted) want.push_back(row);
    EXPECT_TRUE(
        wait("const rows = " + quick_rows + "; return " + want.dump() + ".every((w) => rows.includes(w))"))
        << typed << ": " << js_text("return " + quick_rows);
    EXPECT_EQ(js_text("return document.querySelector('[data-quick-search-input]').value"),
              Json(typed).dump());
  }
  screenshot("quick-search-kovac");

  // A word found nowhere: the list opens on its "no result" line, in each language.
  for (const auto& [code, line] :
       {std::pair<std::string, std::string>{"fr", "Aucun résultat"}, {"en", "No results"}}) {
    ASSERT_NO_FATAL_FAILURE(use_language(code));
    type_into(x11, "[data-quick-search-input]", "zqxwvk");
    EXPECT_TRUE(
        wait("return document.querySelector('[data-search-results] [data-quick-search-empty]')"
             "?.textContent.trim() === " +
             Json(line).dump()))
        << code << ": "
        << js_text("return document.querySelector('[data-search-results]')?.outerHTML ?? null");
    EXPECT_EQ(js_text("return " + quick_rows + ".length"), "0");
    screenshot("quick-search-no-result-" + code);
  }
  ASSERT_NO_FATAL_FAILURE(use_language("fr"));

  // Enter leads to the search page, which finds the track and the artist; the
  // quick search's list stays closed when its answer comes after the key.
  type_into(x11, "[data-quick-search-input]", "odegaard");
  x11.key_combo({"Return"});
  EXPECT_TRUE(
      wait("return location.pathname === '/search' && !document.querySelector('[data-search-results]') && "
           "[...document.querySelectorAll('[data-search-page] [data-search-track-title]')]"
           ".some((e) => e.textContent.includes('Straße der Lieder')) && "
           "[...document.querySelectorAll('[data-search-page] [data-search-person]')]"
           ".some((e) => e.textContent.includes('Ada Ødegaard'))"))
      << js_text("return [location.href, document.querySelector('[data-search-page]')?.innerText ?? null]");
  screenshot("search-page-odegaard");

  // The Tracks filter: {typed, the titles listed}.
  page().execute("window.__kvAutomation.navigate(arguments[0])",
                 Json::array({"/library/" + std::to_string(library_id) + "/tracks"}));
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-tracks-filter]') && "
           "document.querySelectorAll('[data-tracks-list] [data-row-title]').length === 3"))
      << js_text("return [location.pathname, document.querySelector('main')?.innerText ?? null]");
  const std::pair<std::string, std::vector<std::string>> filters[] = {
      {"strasse", {"Straße der Lieder"}},
      {"kovac", {"Fjord"}},
      {"lumiere", {"Neige sur Paris"}},
  };
  for (const auto& [typed, titles] : filters) {
    type_into(x11, "[data-tracks-filter]", typed);
    Json want = Json::array();
    for (const std::string& t : titles) want.push_back(t);
    EXPECT_TRUE(
        wait("return JSON.stringify([...document.querySelectorAll('[data-tracks-list] [data-row-title]')]"
             ".map((e) => e.textContent.trim())) === " +
             Json(want.dump()).dump()))
        << typed << ": "
        << js_text(
               "return [...document.querySelectorAll('[data-tracks-list] [data-row-title]')]"
               ".map((e) => e.textContent)");
    screenshot("tracks-filter-" + typed);
  }
}

}  // namespace
}  // namespace kal::test

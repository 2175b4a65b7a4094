// The interface in each of its five languages, over the sample library: the
// language is chosen on the general settings page, then every page, the
// profile picker, the new-playlist dialog and the news are shown, and no text
// of the page is a dictionary key (a key without text shows its own path).
// The settings pages, the podcasts page and the home page with the player bar
// are shot in French and German, to be looked at for texts cut or overflowing
// their controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* suite = "ui_languages";

// The dictionary's keys, as the interface's manifest lists them.
Json manifest_keys() {
  std::ifstream in(fs::path(KAL_SOURCE_DIR) / "ui/src/lib/i18n/keys.manifest.txt");
  Json keys = Json::array();
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) keys.push_back(line);
  }
  return keys;
}

// The texts of the page that are keys: its text nodes, and the placeholders and tooltips of its elements.
constexpr const char* keys_shown = R"(
  const keys = new Set(arguments[0]);
  const found = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(), n = 0; node && n < 500000; node = walker.nextNode(), n++) {
    const text = node.textContent.trim();
    if (keys.has(text) && !node.parentElement?.closest('script, style')) found.add(text);
  }
  for (const el of document.querySelectorAll('[placeholder], [title]')) {
    for (const name of ['placeholder', 'title']) {
      const text = el.getAttribute(name)?.trim();
      if (text && keys.has(text)) found.add(name + ' ' + text);
    }
  }
  return [...found];
)";

// The page area holds the page and nothing in it says it is still loading.
constexpr const char* page_loaded = R"(
  const area = document.querySelector('main[data-page-area]');
  if (!area || area.childElementCount === 0 || document.querySelector('[data-error-page]')) return false;
  return ![...area.querySelectorAll('*')].some((el) => [...el.attributes].some((a) => /^data-[a-z-]*loading$/.test(a.name)));
)";

struct Language {
  const char* code;
  const char* general;  // the general page's title in it
  bool shot;
};
constexpr Language languages[] = {
    {"fr", "Général", true},   {"en", "General", false},  {"es", "General", false},
    {"de", "Allgemein", true}, {"it", "Generale", false},
};

constexpr const char* settings_pages[] = {"general", "appearance", "audio",     "network", "online",
                                          "remote",  "storage",    "shortcuts", "about"};

class UiLanguagesWindow : public LibraryWindowTest<UiLanguagesWindow> {
 protected:
  void SetUp() override {
    LibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(sample_library(), 0);
  }

  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }

  std::string id_of(const std::string& sql) { return database_text(database(), sql); }

  // Every place to visit over the sample library.
  std::vector<std::string> places() {
    const std::string lib = std::to_string(library_id_);
    const std::string where = " WHERE library_id = " + lib;
    const std::string album = id_of("SELECT MIN(id) FROM library_albums" + where);
    const std::string track = id_of("SELECT MIN(id) FROM library_tracks" + where);
    const std::string artist = id_of("SELECT artist_id FROM library_albums WHERE id = '" + album + "'");
    std::vector<std::string> out = {"/",
                                    "/library",
                                    "/import",
                                    "/search?q=a",
                                    "/stats",
                                    "/playlists",
                                    "/playlist/liked",
                                    "/playlist/recent",
                                    "/feedback",
                                    "/podcasts",
                                    "/podcasts/subscriptions",
                                    "/podcasts/downloads"};
    for (const char* view : {"albums", "artists", "tracks", "genres", "years", "folders", "mixes", "tags"})
      out.push_back("/library/" + lib + "/" + view);
    out.push_back("/library/" + lib + "/albums/" + album);
    out.push_back("/library/" + lib + "/artists/" + artist);
    out.push_back("/library/" + lib + "/tracks/" + track);
    for (const char* p : settings_pages) out.push_back(std::string("/settings/") + p);
    return out;
  }

  void go(const std::string& path) {
    navigate(path);
    const std::string at = path.substr(0, path.find('?'));
    ASSERT_TRUE(
        wait("return location.pathname === " + Json(at).dump() + " && (() => {" + page_loaded + "})()"))
        << path << " " << navigation_state();
  }

  // The page through the general settings page's language list; waits for its texts to follow.
  void choose_language(const Language& lang) {
    go("/settings/general");
    const std::string select = "select:has(option[value=\"it\"])";
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(select).dump() + ")"));
    js("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
       "s.dispatchEvent(new Event('change', {bubbles: true}));",
       Json::array({select, lang.code}));
    ASSERT_TRUE(wait("return document.documentElement.lang === " + Json(lang.code).dump() +
                     " && document.querySelector('[data-section-title]')?.textContent.trim() === " +
                     Json(lang.general).dump()))
        << js("return [document.documentElement.lang, "
              "document.querySelector('[data-section-title]')?.textContent]")
               .dump();
    EXPECT_TRUE(wait_until(
        [&] {
          return database_text(database(), "SELECT value FROM settings WHERE key = 'language'") == lang.code;
        },
        event_deadline, 100ms));
  }

  void expect_no_key(const std::string& where) {
    EXPECT_EQ(js(keys_shown, Json::array({keys_})), Json::array()) << where;
  }

  void shoot(const Language& lang, const std::string& name) {
    std::cout << "screenshot: "
              << window_screenshot(harness_->environment(), page(), suite,
                                   std::string(lang.code) + "-" + name)
                     .string()
              << "\n";
  }

  // Shows a dialog by `open`, waits for `shown`, looks for keys, closes it by `close`.
  void dialog(const std::string& name, const std::string& open, const std::string& shown,
              const std::string& close) {
    js(open);
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(shown).dump() + ")")) << name;
    expect_no_key(name);
    js(close);
    ASSERT_TRUE(wait("return !document.querySelector(" + Json(shown).dump() + ")")) << name;
  }

  Json keys_ = manifest_keys();
};

TEST_F(UiLanguagesWindow, NoPageMenuOrDialogShowsAKeyInAnyLanguage) {
  ASSERT_GT(keys_.size(), 2000u);
  const std::vector<std::string> visits = places();
  // A track in the queue, so the player bar shows its texts.
  const std::string file = id_of(
      "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id"
      " WHERE t.library_id = " +
      std::to_string(library_id_) + " ORDER BY t.id LIMIT 1");
  js("window.__kvLoaded = false; const Q = window.__kvAutomation.player.queueState;"
     "Q.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0, path: arguments[0],"
     "  title: 'Queued', artist: null, duration: 30, cover: null}])"
     ".then(() => { window.__kvLoaded = true; })",
     Json::array({file}));
  ASSERT_TRUE(wait("return window.__kvLoaded === true"));
  for (const Language& lang : languages) {
    SCOPED_TRACE(lang.code);
    ASSERT_NO_FATAL_FAILURE(choose_language(lang));
    for (const std::string& path : visits) {
      ASSERT_NO_FATAL_FAILURE(go(path));
      expect_no_key(path);
      if (lang.shot && (path.rfind("/settings/", 0) == 0 || path == "/podcasts"))
        shoot(lang, path == "/podcasts" ? "podcasts" : path.substr(10));
    }
    // The dialogs over the home page, its sidebar and player bar shown.
    ASSERT_NO_FATAL_FAILURE(go("/"));
    if (lang.shot) shoot(lang, "home");
    ASSERT_NO_FATAL_FAILURE(dialog("profiles", "window.__kvAutomation.profilPopinStore.open()",
                                   "[data-choose-profile]",
                                   "window.__kvAutomation.profilPopinStore.close()"));
    ASSERT_NO_FATAL_FAILURE(dialog("new playlist", "document.querySelector('[data-new-playlist]').click()",
                                   "[data-playlist-form]", "window.__kvAutomation.popinStore.close()"));
    ASSERT_NO_FATAL_FAILURE(dialog("news", "document.querySelector('[data-whats-new-button]').click()",
                                   "[data-whats-new]", "window.__kvAutomation.popinStore.close()"));
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

// The smart-playlist editor in the real window against the real backend, over
// the sample library, a 24-bit 96 kHz track and a 16-bit one: the "Haute
// résolution" recipe counts the database's deep files; a rule on the custom
// MOOD tag counts the two calm tracks, is saved as a smart playlist and its
// page lists them under the rules' summary; a mix made from the mixes page is
// saved unpinned and shows under "Vos mix"; rules that cannot be read keep the
// save refused whatever the live count answers. The editor, its status line and
// the playlist page are shot in both themes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* suite = "ui_smart";

// A 16-bit file, so the deep files are not the whole library whatever sox's own depth is.
MusicTrack shallow() {
  MusicTrack t;
  t.file = "Extra/Passage.flac";
  t.title = "Passage";
  t.artist = "Lune Basse";
  t.album = "Extra";
  t.bits = 16;
  return t;
}

// Tracks whose custom MOOD tag the import stored as "calm" (tags is a JSON
// object whose custom_tags holds [name, value] pairs).
constexpr const char* calm_tracks =
    "SELECT COUNT(*) FROM library_tracks lt WHERE EXISTS (SELECT 1 FROM"
    " json_each(json_extract(lt.tags, '$.custom_tags')) je"
    " WHERE json_extract(je.value, '$[0]') = 'MOOD' AND json_extract(je.value, '$[1]') = 'calm')";

class UiSmartWindow : public LibraryWindowTest<UiSmartWindow> {
 protected:
  void SetUp() override {
    LibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    if (library_id_ == 0) {
      ASSERT_GT(sample_library({red_hires_track(), shallow()}), 0);
      // The editor offers the tag fields of the first library of the list.
      ASSERT_NO_FATAL_FAILURE(refresh_libraries());
    }
    ASSERT_GT(library_id_, 0);
    js("window.__kvAutomation.popinStore.close()");
    ASSERT_TRUE(wait("return !document.querySelector('[data-popin]')"));
  }

  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::int64_t number(const std::string& sql) { return database_number(database(), sql); }
  std::string text(const std::string& sql) { return database_text(database(), sql); }
  static std::string q(const std::string& s) { return Json(s).dump(); }

  void click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + q(selector) + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }
  // A control's new value, announced with `event` as the user's edit would.
  void set(const std::string& selector, const std::string& value, const std::string& event) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + q(selector) + ")")) << selector;
    js("const e = document.querySelector(arguments[0]); e.value = arguments[1];"
       " e.dispatchEvent(new Event(arguments[2], {bubbles: true}))",
       Json::array({selector, value, event}));
  }
  std::string value_of(const std::string& selector) {
    const Json v = js("return document.querySelector(arguments[0])?.value ?? null", Json::array({selector}));
    return v.is_string() ? v.get<std::string>() : "";
  }
  std::string text_of(const std::string& selector) {
    const Json t = js("return document.querySelector(arguments[0])?.textContent.trim() ?? null",
                      Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "";
  }
  std::vector<std::string> texts(const std::string& selector) {
    return js("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())",
              Json::array({selector}))
        .get<std::vector<std::string>>();
  }
  std::string status() { return text_of("[data-smart-status]"); }

  // The editor `kind` opened by clicking `opener`, loaded, in a dialog titled `title`.
  void open_editor(const std::string& opener, const std::string& kind, const std::string& title) {
    click(opener);
    ASSERT_TRUE(wait("return !!document.querySelector('[data-smart-editor=" + q(kind) +
                     "]:not([data-loading]) [data-rule]')"))
        << js("return document.querySelector('[data-popin]')?.outerHTML ?? null").dump();
    EXPECT_EQ(js("return document.querySelector('[data-popin]').getAttribute('aria-label')"), title);
  }
  // The status line's count once it shows `n`.
  void expect_count(std::int64_t n) {
    EXPECT_TRUE(
        wait("return document.querySelector('[data-smart-status=\"count\"] [data-smart-count]')"
             "?.dataset.smartCount === " +
             q(std::to_string(n))))
        << "expected " << n << ", status: " << status();
  }
  // The only rule of the root group set to `field` `op` `value`.
  void set_rule(const std::string& field, const std::string& op, const std::string& value) {
    ASSERT_NO_FATAL_FAILURE(set("[data-rule] [data-rule-field]", field, "change"));
    const std::string line = "[data-rule=" + q(field) + "]";
    ASSERT_NO_FATAL_FAILURE(set(line + " [data-rule-op]", op, "change"));
    ASSERT_NO_FATAL_FAILURE(set(line + " [data-rule-value]", value, "input"));
    EXPECT_EQ(value_of(line + " [data-rule-op]"), op);
  }
  // Saves under `name`; the new playlist's id once the dialog has closed.
  std::int64_t save_as(const std::string& name) {
    set("[data-smart-name]", name, "input");
    click("[data-smart-submit]");
    EXPECT_TRUE(wait("return !document.querySelector('[data-popin]')")) << status();
    return number("SELECT id FROM playlists WHERE name = '" + name + "'");
  }

  std::string theme() {
    return js("return document.querySelector('[data-theme-switch]').dataset.state").get<std::string>();
  }
  void switch_theme() {
    const std::string before = theme();
    click("[data-theme-switch]");
    ASSERT_TRUE(wait("return document.querySelector('[data-theme-switch]').dataset.state !== " + q(before)));
  }
  // A shot named after `name` and the theme, each of `selectors` drawn in it.
  void shot(const std::string& name, const std::vector<std::string>& selectors) {
    const fs::path file = window_screenshot(harness_->environment(), page(), suite, name + "-" + theme());
    for (const std::string& s : selectors) {
      const ElementShot e = check_element(page(), file, s);
      EXPECT_TRUE(e.found && e.on_screen && !e.covered) << file << " " << s << ": " << e.describe();
      EXPECT_GT(e.spread, 2.0) << file << " " << s << " looks blank: " << e.describe();
    }
  }
};

TEST_F(UiSmartWindow, TheHiResRecipeCountsTheDeepFiles) {
  ASSERT_NO_FATAL_FAILURE(open_editor("[data-new-smart]", "smart", "Playlist intelligente"));
  // A new editor starts from one rule: rating at least "4", which nothing in the library has.
  EXPECT_EQ(value_of("[data-rule=\"rating\"] [data-rule-op]"), "gte");
  EXPECT_EQ(value_of("[data-rule=\"rating\"] [data-rule-value]"), "4");
  expect_count(0);

  click("[data-smart-preset=\"hires\"]");
  EXPECT_TRUE(
      wait("return document.querySelector('[data-smart-preset=\"hires\"]')"
           ".getAttribute('aria-pressed') === 'true'"));
  EXPECT_EQ(value_of("[data-smart-name]"), "Haute résolution");
  EXPECT_EQ(value_of("[data-rule=\"bits_per_sample\"] [data-rule-op]"), "gte");
  EXPECT_EQ(value_of("[data-rule=\"bits_per_sample\"] [data-rule-value]"), "24");
  EXPECT_EQ(value_of("[data-limit-sort]"), "sample_rate");
  // The engine reads the depth of each track's cache entry. sox writes its FLACs
  // in 24 bits, so this is 6 of the 7 tracks: the five sample files and Rouge,
  // not Passage's 16 bits.
  const std::int64_t deep = number(
      "SELECT COUNT(*) FROM library_tracks lt JOIN library_cache lc ON lc.id = lt.cache_id"
      " WHERE lc.bits_per_sample >= 24");
  const std::int64_t all = number("SELECT COUNT(*) FROM library_tracks");
  ASSERT_GT(deep, 0);
  ASSERT_LT(deep, all);
  expect_count(deep);
  // No count limit: nothing is said about how many are shown.
  EXPECT_FALSE(js("return !!document.querySelector('[data-smart-line]')").get<bool>());
  click("[data-smart-cancel]");
  ASSERT_TRUE(wait("return !document.querySelector('[data-popin]')"));
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists WHERE is_smart = 1 AND name = 'Haute résolution'"), 0);
}

TEST_F(UiSmartWindow, AMoodRuleIsSavedAndItsPageListsTheCalmTracks) {
  ASSERT_NO_FATAL_FAILURE(open_editor("[data-new-smart]", "smart", "Playlist intelligente"));
  // The import keeps the custom tag under its own spelling; the field offers it by that name.
  EXPECT_EQ(js("return document.querySelector('[data-rule-field] option[value=\"tag:custom:MOOD\"]')"
               "?.textContent.trim() ?? null"),
            "MOOD");
  ASSERT_NO_FATAL_FAILURE(set_rule("tag:custom:MOOD", "is", "calm"));
  ASSERT_EQ(number(calm_tracks), 2);
  expect_count(2);

  const std::int64_t id = save_as("Calme");
  ASSERT_GT(id, 0);
  const std::string row = "FROM playlists WHERE id = " + std::to_string(id);
  EXPECT_EQ(number("SELECT is_smart " + row), 1);
  EXPECT_EQ(number("SELECT is_mix " + row), 0);
  const Json rules = Json::parse(text("SELECT rules " + row));
  EXPECT_EQ(rules["match"], "all") << rules.dump();
  ASSERT_EQ(rules["rules"].size(), 1u) << rules.dump();
  EXPECT_EQ(rules["rules"][0]["field"], "tag:custom:MOOD") << rules.dump();
  EXPECT_EQ(rules["rules"][0]["op"], "is") << rules.dump();
  EXPECT_EQ(rules["rules"][0]["value"], "calm") << rules.dump();
  // Neither a count nor a sort: no limit kept.
  EXPECT_TRUE(!rules.contains("limit") || rules["limit"].is_null()) << rules.dump();

  navigate("/playlist/" + std::to_string(id));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-playlist-page=\"" + std::to_string(id) +
                   "\"]') && !document.querySelector('[data-track-list-loading]')"));
  click("[data-view=\"list\"]");
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row] [data-row-title]').length === 2"));
  std::vector<std::string> titles = texts("[data-track-row] [data-row-title]");
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Quiet Forge", "Salt Wind"}));
  EXPECT_EQ(texts("[data-hero-title]"), std::vector<std::string>{"Calme"});
  // The summary names the tag as the editor does.
  ASSERT_TRUE(wait("return !!document.querySelector('[data-hero-subtitle]')"));
  EXPECT_EQ(text_of("[data-hero-subtitle]"), "MOOD est calm");

  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_NO_FATAL_FAILURE(shot("playlist-page", {"[data-playlist-hero]", "[data-track-list-body]"}));
    ASSERT_NO_FATAL_FAILURE(switch_theme());
  }
}

TEST_F(UiSmartWindow, AMixFromTheMixesPageIsKeptUnpinnedUnderYourMixes) {
  const std::string mixes = "/library/" + std::to_string(library_id_) + "/mixes";
  navigate(mixes);
  ASSERT_TRUE(wait("return !!document.querySelector('[data-mixes-section=\"yours\"] [data-mix-create]')"));
  ASSERT_NO_FATAL_FAILURE(open_editor("[data-mix-create]", "mix", "Nouveau mix"));
  EXPECT_EQ(js("return document.querySelector('[data-draw-size=\"50\"]').getAttribute('aria-pressed')"),
            "true");
  // The starting rule matches nothing: an empty pool.
  EXPECT_TRUE(wait("return !!document.querySelector('[data-smart-line=\"mix_view.empty_pool\"]')"))
      << status();

  ASSERT_NO_FATAL_FAILURE(set_rule("genre", "is", "Ambient"));
  const std::int64_t ambient = number(
      "SELECT COUNT(*) FROM library_tracks lt JOIN library_cache lc ON lc.id = lt.cache_id"
      " WHERE lc.genre = 'Ambient'");
  ASSERT_GT(ambient, 0);
  ASSERT_LT(ambient, 30);
  expect_count(ambient);
  click("[data-draw-size=\"30\"]");
  EXPECT_TRUE(
      wait("return document.querySelector('[data-draw-size=\"30\"]').getAttribute('aria-pressed') === "
           "'true'"));
  // Fewer matches than the draw size: all of them are drawn.
  EXPECT_TRUE(
      wait("return document.querySelector('[data-smart-line=\"mix_view.drawn\"]')?.textContent.trim() === " +
           q(std::to_string(ambient) + " tirés chaque jour")))
      << status();
  EXPECT_EQ(text_of("[data-smart-submit]"), "Créer le mix");

  const std::int64_t id = save_as("Ambiance");
  ASSERT_GT(id, 0);
  const std::string row = "FROM playlists WHERE id = " + std::to_string(id);
  EXPECT_EQ(number("SELECT is_mix " + row), 1);
  EXPECT_EQ(number("SELECT is_smart " + row), 1);
  EXPECT_EQ(number("SELECT pinned " + row), 0);
  const Json rules = Json::parse(text("SELECT rules " + row));
  EXPECT_EQ(rules["rules"][0]["field"], "genre") << rules.dump();
  EXPECT_EQ(rules["rules"][0]["value"], "Ambient") << rules.dump();
  EXPECT_EQ(rules["limit"]["count"], 30) << rules.dump();
  EXPECT_EQ(rules["limit"]["sort"], "random") << rules.dump();
  EXPECT_EQ(rules["limit"]["desc"], false) << rules.dump();

  const std::string card =
      "[data-mixes-section=\"yours\"] [data-mix-card=\"perso:" + std::to_string(id) + "\"]";
  ASSERT_TRUE(wait("return !!document.querySelector(" + q(card) + ")"));
  EXPECT_EQ(text_of(card + " [data-mix-name]"), "Ambiance");
  EXPECT_EQ(text_of("[data-mixes-section=\"yours\"] h2"), "Vos mix");
}

TEST_F(UiSmartWindow, RulesThatCannotBeReadKeepTheSaveRefused) {
  const Json made =
      page_invoke(*harness_, "create_smart_playlist",
                  {{"profilId", 1},
                   {"name", "Illisible"},
                   {"color", "#6366f1"},
                   {"icon", "mynaui:music"},
                   {"rules",
                    {{"match", "all"},
                     {"rules", Json::array({{{"field", "title"}, {"op", "contains"}, {"value", "a"}}})},
                     {"limit", nullptr}}},
                   {"isMix", false},
                   {"sourceId", 0}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const std::int64_t id = number("SELECT id FROM playlists WHERE name = 'Illisible'");
  ASSERT_GT(id, 0);
  js("window.__kvAutomation.playlists.playlistStore.refresh()");
  navigate("/playlist/" + std::to_string(id));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-playlist-page=\"" + std::to_string(id) +
                   "\"] [data-playlist-edit]')"));
  // The stored rules go bad under the open page.
  const std::string broken = "pas du json";
  ASSERT_EQ(database_exec(database(),
                          "UPDATE playlists SET rules = '" + broken + "' WHERE id = " + std::to_string(id)),
            "");

  js("window.__kvOpened = Date.now()");
  ASSERT_NO_FATAL_FAILURE(open_editor("[data-playlist-edit]", "smart", "Playlist intelligente"));
  const std::string counted =
      "return window.__kvCallJournal.filter((e) => e.name === 'count_smart_playlist' &&"
      " e.at >= window.__kvOpened && e.outcome === 'ok').length >= ";
  const auto expect_refused = [&] {
    EXPECT_EQ(js("return document.querySelector('[data-smart-status]').dataset.smartStatus"), "error")
        << status();
    EXPECT_NE(status().find("Règles illisibles"), std::string::npos) << status();
    EXPECT_TRUE(js("return document.querySelector('[data-smart-submit]').disabled").get<bool>());
  };
  ASSERT_TRUE(wait(counted + "1"));
  expect_refused();
  // Another change counts again; the error stays.
  ASSERT_NO_FATAL_FAILURE(set("[data-rule] [data-rule-value]", "5", "input"));
  ASSERT_TRUE(wait(counted + "2"));
  expect_refused();
  // A refused submit sends nothing (the call would be in the journal as soon as the submit returns).
  js("document.querySelector('[data-smart-editor]').requestSubmit()");
  EXPECT_FALSE(js("return window.__kvCallJournal.some((e) => e.name === 'update_smart_playlist' &&"
                  " e.at >= window.__kvOpened)")
                   .get<bool>());
  EXPECT_EQ(text("SELECT rules FROM playlists WHERE id = " + std::to_string(id)), broken);
  EXPECT_TRUE(js("return !!document.querySelector('[data-smart-editor]')").get<bool>());
}

// The editor with the recipes, a nested group and the status line, and the
// mix editor's draw sizes, in both themes.
TEST_F(UiSmartWindow, ScreensInBothThemes) {
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_NO_FATAL_FAILURE(open_editor("[data-new-smart]", "smart", "Playlist intelligente"));
    click("[data-smart-preset=\"most_played\"]");
    click("[data-rule-group=\"0\"] > div:last-child [data-add-group]");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-rule-group=\"1\"] [data-rule]')"));
    // The nested group offers one more level, the one below none.
    EXPECT_TRUE(
        js("return !!document.querySelector('[data-rule-group=\"1\"] [data-add-group]')").get<bool>());
    click("[data-rule-group=\"1\"] > div:last-child [data-add-group]");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-rule-group=\"2\"] [data-rule]')"));
    EXPECT_FALSE(
        js("return !!document.querySelector('[data-rule-group=\"2\"] [data-add-group]')").get<bool>());
    EXPECT_EQ(js("return document.querySelector('[data-rule-group=\"1\"]').dataset.match"), "any");
    EXPECT_EQ(js("return document.querySelector('[data-rule-group=\"2\"]').dataset.match"), "all");
    // The blank nested rules are left out: the count is the recipe's, nothing played yet.
    expect_count(0);
    ASSERT_NO_FATAL_FAILURE(
        shot("editor-recipes", {"[data-smart-presets]", "[data-smart-tile]", "[data-smart-status]"}));
    js("document.querySelector('[data-rule-group=\"1\"]').scrollIntoView({block: 'center'})");
    ASSERT_NO_FATAL_FAILURE(shot("editor-groups", {"[data-rule-group=\"1\"]", "[data-smart-status]"}));

    // A count limit under the matches: the status line says how many are shown.
    ASSERT_NO_FATAL_FAILURE(set("[data-rule] [data-rule-field]", "title", "change"));
    ASSERT_NO_FATAL_FAILURE(set("[data-rule=\"title\"] [data-rule-op]", "is_not_empty", "change"));
    ASSERT_NO_FATAL_FAILURE(set("[data-limit-count]", "2", "input"));
    const std::int64_t all = number("SELECT COUNT(*) FROM library_tracks");
    expect_count(all);
    EXPECT_TRUE(
        wait("return document.querySelector('[data-smart-line=\"smart.shown\"]')?.textContent.trim() === "
             "'2 affichés'"))
        << status();
    js("document.querySelector('[data-smart-status]').scrollIntoView()");
    ASSERT_NO_FATAL_FAILURE(shot("editor-status", {"[data-smart-status]", "[data-smart-submit]"}));
    click("[data-smart-cancel]");
    ASSERT_TRUE(wait("return !document.querySelector('[data-popin]')"));

    navigate("/library/" + std::to_string(library_id_) + "/mixes");
    ASSERT_NO_FATAL_FAILURE(open_editor("[data-head-action]", "mix", "Nouveau mix"));
    // The status line once its count is in (the default rule's draw line).
    ASSERT_TRUE(wait("return !!document.querySelector('[data-smart-status=\"count\"] [data-smart-line]')"))
        << status();
    js("document.querySelector('[data-smart-draw]').scrollIntoView({block: 'center'})");
    ASSERT_NO_FATAL_FAILURE(shot("mix-editor", {"[data-smart-draw]", "[data-smart-status]"}));
    click("[data-smart-cancel]");
    ASSERT_TRUE(wait("return !document.querySelector('[data-popin]')"));
    ASSERT_NO_FATAL_FAILURE(switch_theme());
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

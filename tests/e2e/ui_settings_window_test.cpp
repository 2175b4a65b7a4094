// The settings area in the real window against the real backend: the search
// typed through the driver finds the sleep rows whatever the accents; the
// general page's switch, language and render mode and the appearance page's
// theme, accent and library tabs write the settings table and take effect,
// and "Rétablir" puts the appearance keys back.
// The general page (dark), the appearance
// page (light) and a search without result are shot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// Each test opens a settings page, changes a control and checks both ends of the change: the row
// in the settings table, read straight from the database, and what the page shows. Page scripts
// run at once, while the effects of a click or a choice land later, so checks on them poll instead
// of reading once. The pages are found by their data attributes and, for single rows, by French
// titles, so the window has to be in French when those selectors run.
constexpr const char* suite = "ui_settings";

class UiSettingsWindow : public LibraryWindowTest<UiSettingsWindow> {
 protected:
  // A fatal assertion in the base SetUp ends only that function. Without the HasFatalFailure check
  // the library would be asked for with no usable window.
  void SetUp() override {
    LibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(sample_library(), 0);
  }

  // Runs the script once, without waiting. The entries of args reach it as arguments[0],
  // arguments[1] and so on, which spares the caller any quoting.
  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  // Reads the table and not the page, so a match proves that the value was stored. The key is
  // spliced into the SQL as is and must hold no quote.
  std::string setting(const std::string& key) {
    return database_text(database(), "SELECT value FROM settings WHERE key = '" + key + "'");
  }
  // Polls every 100 ms, because the write may still be under way when the click or the change
  // event returns.
  bool setting_becomes(const std::string& key, const std::string& value) {
    return wait_until([&] { return setting(key) == value; }, event_deadline, 100ms);
  }
  // dump() turns the selector into a quoted JavaScript literal, so selectors that hold double
  // quotes or an apostrophe stay intact. The wait comes first because calling click() on a null
  // result would throw. A failed wait returns from this helper only, not from the test.
  void click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }
  // The path can change before the new page is drawn, so the marker element is awaited too. The
  // marker sits between single quotes in the script and must contain none.
  void open(const std::string& path, const std::string& marker) {
    navigate(path);
    ASSERT_TRUE(wait("return location.pathname === " + Json(path).dump() + " && !!document.querySelector('" +
                     marker + "')"))
        << navigation_state();
  }
  // Keys typed into the search field by the driver, as the keyboard would.
  void search(const std::string& text) {
    const std::string field = page().find_css("input[data-settings-search]");
    const Json none = Json::object();
    page().command("POST", "element/" + field + "/clear", &none);
    if (text.empty()) {  // the driver's clear sends no input event
      js("const f = document.querySelector('input[data-settings-search]'); f.value = '';"
         "f.dispatchEvent(new Event('input', {bubbles: true}));");
      return;
    }
    // Typed keys fire their own input events, so here the silent clear before them does no harm.
    const Json body = {{"text", text}};
    page().command("POST", "element/" + field + "/value", &body);
  }
  // offsetParent is null for an element hidden by display: none, its own or an ancestor's, so rows
  // that the filter hides but keeps in the DOM are left out.
  Json shown_rows() {
    return js(
        "return [...document.querySelectorAll('[data-settings-row]')]"
        ".filter((r) => r.offsetParent !== null).map((r) => r.dataset.settingsRow)");
  }
  // Setting a select's value from a script fires no event, so the change event is sent by hand. It
  // bubbles to reach handlers placed on an ancestor.
  void choose(const std::string& select, const std::string& value) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(select).dump() + ")")) << select;
    js("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
       "s.dispatchEvent(new Event('change', {bubbles: true}));",
       Json::array({select, value}));
  }
  std::string theme() {
    return js("return document.documentElement.classList.contains('dark') ? 'dark' : 'light'")
        .get<std::string>();
  }
};

TEST_F(UiSettingsWindow, TheSearchFindsTheSleepRowsWhateverTheAccents) {
  open("/settings/general", "[data-settings-general]");
  // Counted before any search, so the last check can ask for the full list back without a fixed
  // number here.
  const Json all = shown_rows();
  // One spelling adds an accent that the titles lack, the other is all capitals. Each must match
  // the same two rows.
  for (const std::string typed : {"véille", "VEILLE"}) {
    SCOPED_TRACE(typed);
    search(typed);
    ASSERT_TRUE(
        wait("return [...document.querySelectorAll('[data-settings-row]')]"
             ".filter((r) => r.offsetParent !== null).length === 2"))
        << shown_rows().dump();
    // The first letter is left out of the compared text, so a title passes with "Veille" as well
    // as "veille".
    for (const Json& title : shown_rows())
      EXPECT_NE(title.get<std::string>().find("eille"), std::string::npos) << title;
  }
  search("zorglub");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-search-empty]')"));
  EXPECT_NE(js("return document.querySelector('[data-search-empty]').textContent")
                .get<std::string>()
                .find("zorglub"),
            std::string::npos);
  window_screenshot(harness_->environment(), page(), suite, "search-without-result");
  search("");
  ASSERT_TRUE(
      wait("return [...document.querySelectorAll('[data-settings-row]')]"
           ".filter((r) => r.offsetParent !== null).length === " +
           std::to_string(all.size())));
}

TEST_F(UiSettingsWindow, TheGeneralPageWritesItsSettingsAndTakesEffect) {
  open("/settings/general", "[data-settings-general]");
  const std::string row = "[data-settings-row=\"Reprendre là où je m'étais arrêté\"]";
  // The expected value is the opposite of the stored one. Anything but "false" counts as on, so
  // the click must then store "false"; a stored "false" must become "true".
  const std::string before = setting("resume_playback");
  click(row + " [data-switch]");
  ASSERT_TRUE(setting_becomes("resume_playback", before == "false" ? "true" : "false"))
      << setting("resume_playback");

  // English at once, stored; then back to French.
  const std::string language = "select:has(option[value=\"en\"])";
  choose(language, "en");
  ASSERT_TRUE(setting_becomes("language", "en"));
  // Nothing navigates between the choice and this check, so the title can change only if the open
  // page takes the new language in place.
  ASSERT_TRUE(wait("return document.querySelector('[data-section-title]')?.textContent.trim() === 'General'"))
      << js("return document.querySelector('[data-section-title]')?.textContent").dump();
  choose(language, "fr");
  ASSERT_TRUE(setting_becomes("language", "fr"));
  ASSERT_TRUE(
      wait("return document.querySelector('[data-section-title]')?.textContent.trim() === 'Général'"));

  // The switch toggles, so it is clicked only from light. A click from dark would lead away from
  // the theme the shot needs.
  if (theme() == "light") click("[data-theme-switch]");
  ASSERT_TRUE(wait("return document.documentElement.classList.contains('dark')"));
  const fs::path shot = window_screenshot(harness_->environment(), page(), suite, "general-dark");
  // The element is measured on the live page and looked up in the saved shot, so the page must not
  // change between the two calls. The spread limit rejects a panel drawn as one flat colour.
  const ElementShot panel = check_element(page(), shot, "[data-settings-panel]");
  EXPECT_TRUE(panel.found && panel.on_screen && !panel.covered && panel.spread > 2.0) << panel.describe();
}

TEST_F(UiSettingsWindow, TheAppearancePageWritesItsSettingsAndTakesEffect) {
  open("/settings/appearance", "[data-settings-appearance]");
  // "Logiciel" is stored and asks for a restart.
  choose("select:has(option[value=\"force-software\"])", "force-software");
  ASSERT_TRUE(setting_becomes("render_mode", "force-software")) << setting("render_mode");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-settings-row=\"Changement en attente\"]')"));

  click("[data-radio-card=\"light\"]");
  // The theme leaves three traces: the class on the root element, the localStorage entry and the
  // settings row checked next.
  ASSERT_TRUE(
      wait("return !document.documentElement.classList.contains('dark') &&"
           " localStorage.getItem('kalvestra:theme') === 'light'"));
  ASSERT_TRUE(setting_becomes("theme", "light"));
  // The chosen card carries the accent border.
  EXPECT_TRUE(
      wait("const c = document.querySelector('[data-radio-card=\"light\"]');"
           "const b = getComputedStyle(c).borderTopColor;"
           "const probe = document.createElement('span'); probe.style.color = 'var(--color-accent-500)';"
           "document.body.append(probe); const a = getComputedStyle(probe).color; probe.remove();"
           "return b === a"))
      << js("return getComputedStyle(document.querySelector('[data-radio-card=\"light\"]')).borderTopColor")
             .dump();

  // The test asks only that the accent variable changes, so the old value has to be read before
  // the click.
  const std::string acc_before =
      js("return getComputedStyle(document.documentElement).getPropertyValue('--acc-500').trim()")
          .get<std::string>();
  click("[data-accent=\"#3b82f6\"]");
  ASSERT_TRUE(
      wait("return getComputedStyle(document.documentElement).getPropertyValue('--acc-500').trim() !== " +
           Json(acc_before).dump()));

  const fs::path shot = window_screenshot(harness_->environment(), page(), suite, "appearance-light");
  const ElementShot card = check_element(page(), shot, "[data-radio-card=\"light\"]");
  EXPECT_TRUE(card.found && card.on_screen && !card.covered && card.spread > 2.0) << card.describe();

  // Back to the automatic render mode: the restart row goes.
  choose("select:has(option[value=\"force-software\"])", "auto");
  ASSERT_TRUE(wait("return !document.querySelector('[data-settings-row=\"Changement en attente\"]')"));

  // Unchecking "Genres" takes the tab off the library's strip.
  const std::string chip = "[data-tab-chip=\"genres\"]";
  // The chip toggles as well. Were it not pressed yet, the click would add the tab instead of
  // removing it.
  ASSERT_TRUE(wait("return document.querySelector('" + chip + "')?.getAttribute('aria-pressed') === 'true'"));
  click(chip);
  ASSERT_TRUE(wait("return document.querySelector('" + chip + "').getAttribute('aria-pressed') === 'false'"));
  // The library's own path goes on to its last section at once: open that section.
  const std::string library = "/library/" + std::to_string(sample_library()) + "/tracks";
  // Waiting for the "tracks" tab shows that the strip is drawn, so the missing "genres" tab below
  // is not just a strip still loading.
  open(library, "[data-library-tabs] [data-tab=\"tracks\"]");
  EXPECT_TRUE(wait("return !document.querySelector('[data-library-tabs] [data-tab=\"genres\"]')"));
  // The setting is a JSON array kept as text, and no other tab name contains "genres", so a plain
  // substring search is enough.
  EXPECT_EQ(setting("library_tabs").find("genres"), std::string::npos) << setting("library_tabs");

  // "Rétablir" puts the page's keys back to their defaults.
  open("/settings/appearance", "[data-settings-appearance]");
  click("[data-restore]");
  // The theme was left at "light" and the tabs without "genres", so neither stored value can match
  // its default until the restore has run.
  EXPECT_TRUE(setting_becomes("theme", "dark")) << setting("theme");
  EXPECT_TRUE(setting_becomes("library_tabs", "[\"tracks\",\"artists\",\"albums\",\"genres\",\"folders\"]"))
      << setting("library_tabs");
  // The open page must follow as well, with no reload between the restore and these two checks.
  EXPECT_TRUE(wait("return document.documentElement.classList.contains('dark')"));
  EXPECT_TRUE(wait("return document.querySelector('" + chip + "').getAttribute('aria-pressed') === 'true'"));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

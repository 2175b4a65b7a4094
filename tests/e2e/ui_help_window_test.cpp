// The news, the support prompt and the help bubbles in the real window over
// the sample library: the news open by themselves at start-up until "Ne plus
// afficher au démarrage" is ticked; after an update from 0.4.2 the support
// prompt follows the news and "Plus tard" stores the running version; a term
// of the audio page opens its bubble, whose link shows the term's entry of the
// guide, highlighted and in view. Screens land in ui-screens/ui_help/.
#include <gtest/gtest.h>

#include <string>

#include "support/library_window_test.hpp"
#include "support/screenshot.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

class UiHelpWindow : public LibraryWindowTest<UiHelpWindow> {
 protected:
  Json js(const std::string& script, const Json& args = Json::array()) { return page().execute(script, args); }
  bool wait(const std::string& script, std::chrono::seconds deadline = 60s) {
    return harness_->wait_for_script(script, deadline);
  }
  void screenshot(const std::string& name) { window_screenshot(harness_->environment(), page(), "ui_help", name); }

  Json stored(const std::string& key) { return js("return localStorage.getItem(arguments[0])", Json::array({key})); }
  void store(const std::string& key, const std::string& value) {
    js("localStorage.setItem(arguments[0], arguments[1])", Json::array({key, value}));
  }
  // The news store's state now.
  Json news() { return js("let v; window.__kvAutomation.news.subscribe((s) => { v = s; })(); return v;"); }

  // The theme as the top bar's switch sets it.
  void theme(const std::string& name) {
    js("window.__kvAutomation.tracks.settingsStore.set('theme', arguments[0])", Json::array({name}));
    ASSERT_TRUE(wait(std::string("return document.documentElement.classList.contains('dark') === ") +
                     (name == "dark" ? "true" : "false")));
  }

  void restart() {
    harness_->restart();
    ASSERT_TRUE(wait(frame_ready)) << harness_->environment().logs();
  }
};

TEST_F(UiHelpWindow, NewsOpenOnceAndTheSupportPromptFollowsAnUpdate) {
  ASSERT_GT(sample_library(), 0);
  // The import hid the news for the other window tests; here they show as on a user's machine,
  // after an update from 0.4.2.
  js("window.__kvAutomation.news.setHidden(false); localStorage.removeItem('kv-whatsnew-viewed')");
  store("kv-support-version", "0.4.2");
  ASSERT_NO_FATAL_FAILURE(restart());

  ASSERT_TRUE(wait("return !!document.querySelector('[data-whats-new] [data-slide=\"artist_split\"][data-current=\"true\"]')"));
  EXPECT_EQ(stored("kv-whatsnew-viewed"), "0.4.3");
  EXPECT_EQ(js("return !!document.querySelector('[data-support-prompt]')"), false);
  screenshot("news-slide");

  js("document.querySelector('[data-whats-new-hide]').click()");
  ASSERT_TRUE(wait("return localStorage.getItem('kv-whatsnew-hidden') === '0.4.3'"));
  js("document.querySelector('[data-whats-new-close]').click()");
  ASSERT_TRUE(wait("return !document.querySelector('[data-whats-new]')"));

  // 30 s after the news closed.
  ASSERT_TRUE(wait("return !!document.querySelector('[data-support-prompt]')", 120s));
  EXPECT_EQ(js("return document.querySelector('#kv-support-title').textContent.trim()"),
            "Merci d’utiliser Kalvestra 0.4.3\u00a0!");
  js("document.querySelector('[data-support-later]').click()");
  ASSERT_TRUE(wait("return !document.querySelector('[data-support-prompt]')"));
  EXPECT_EQ(stored("kv-support-version"), "0.4.3");

  // Hidden news stay closed at the next start: the prompt, 8 s after it, finds none open.
  store("kv-support-version", "0.4.2");
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_TRUE(wait("return !!document.querySelector('[data-support-prompt]')", 120s));
  EXPECT_EQ(js("return !!document.querySelector('[data-whats-new]')"), false);
  const Json state = news();
  EXPECT_EQ(state["hidden"], true) << state.dump();
  EXPECT_EQ(state["open"], false) << state.dump();
  js("document.querySelector('[data-support-later]').click()");
  ASSERT_TRUE(wait("return localStorage.getItem('kv-support-version') === '0.4.3'"));
}

TEST_F(UiHelpWindow, AnAudioTermLeadsToItsGuideEntry) {
  ASSERT_GT(sample_library(), 0);
  ASSERT_NO_FATAL_FAILURE(theme("dark"));
  navigate("/settings/audio");
  // Without an exclusive output here, the terms of the page are Replay Gain's: its note shows
  // with a mode on.
  const std::string track = "document.querySelector('[data-settings-audio] [data-choice=\"track\"]')";
  ASSERT_TRUE(wait("return !!" + track + " && !" + track + ".disabled")) << navigation_state();
  js("if (!document.querySelector('[data-settings-audio] [data-term]')) " + track + ".click()");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-settings-audio] [data-term]')")) << navigation_state();
  const std::string term = js("return document.querySelector('[data-settings-audio] [data-term]').dataset.term").get<std::string>();
  js("document.querySelector('[data-settings-audio] [data-term]').click()");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-bubble]')"));
  EXPECT_EQ(js("return document.querySelector('[data-bubble]').dataset.bubble"), term);
  EXPECT_EQ(js("return document.querySelector('[data-bubble]').getBoundingClientRect().width"), 300);
  screenshot("bubble");

  js("document.querySelector('[data-bubble-more]').click()");
  const std::string entry = "document.querySelector('[data-glossary-entry=\"" + term + "\"]')";
  ASSERT_TRUE(wait("return location.pathname === '/settings/guide' && location.hash === '#terme-" + term + "' && !!" +
                   entry + " && " + entry + ".dataset.highlighted === 'true'"))
      << navigation_state();
  // Scrolled into the settings column's view.
  ASSERT_TRUE(wait("const e = " + entry +
                   ".getBoundingClientRect(), c = document.querySelector('[data-settings-content]')"
                   ".getBoundingClientRect(); return e.top >= c.top && e.bottom <= c.bottom;"));
  EXPECT_FALSE(js("return !!document.querySelector('[data-bubble]')").get<bool>());
  screenshot("guide-entry-dark");

  js("document.querySelector('[data-settings-content]').scrollTop = 0");
  js("document.querySelector('[data-step=\"mixer\"]').click()");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-step-detail=\"mixer\"]')"));
  screenshot("guide-dark");
  ASSERT_NO_FATAL_FAILURE(theme("light"));
  js("document.querySelector('[data-guide-path] [data-choice=\"exclusive\"]').click()");
  ASSERT_TRUE(wait("return document.querySelector('[data-step=\"mixer\"]').dataset.bypassed === 'true'"));
  screenshot("guide-light");
}

}  // namespace
}  // namespace kal::test

// The interface's start-up in the real window against the real backend: the
// order of its first commands, the settings it reads and writes, the stored
// look applied after a restart, and links handed to the desktop's opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

constexpr const char* splash_gone = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null";

// The page's journal of command calls: [{name, at, outcome}], oldest first.
Json journal(WebDriverSession& page) { return page.execute("return window.__kvCallJournal ?? null"); }

// Index of the first call named `name` in the journal, or -1.
long first_call(const Json& calls, const std::string& name) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].value("name", "") == name) return static_cast<long>(i);
  }
  return -1;
}

// The first of the webview's preferred languages that the interface speaks, else "en".
std::string expected_language(const Json& preferred) {
  for (const auto& tag : preferred) {
    std::string code = tag.get<std::string>().substr(0, 2);
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {"fr", "en", "de", "es", "it"}) {
      if (code == known) return code;
    }
  }
  return "en";
}

class UiStartupWindow : public SharedWindowTest<UiStartupWindow> {
 protected:

  WebDriverSession& page() { return harness_->session(); }

  // invoke() through the shell's bridge: {"ok": value} or {"err": text}.
  Json invoke(const std::string& name, const Json& args) {
    return page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then((v) => done({ok: v}), (e) => done({err: e}));",
        Json::array({name, args}));
  }

  // Waits until the start-up has sent its output preferences (its last step so far).
  Json finished_journal() {
    const bool done = harness_->wait_for_script(
        "const j = window.__kvCallJournal;"
        "return !!j && j.some((c) => c.name === 'set_wasapi_exclusive_preference' && c.outcome !== 'pending');");
    EXPECT_TRUE(done) << journal(page()).dump();
    return journal(page());
  }

};

TEST_F(UiStartupWindow, FirstStartReadsAndWritesTheSettingsInOrder) {
  ASSERT_TRUE(harness_->wait_for_script(splash_gone)) << journal(page()).dump();
  const Json calls = finished_journal();
  ASSERT_TRUE(calls.is_array()) << calls.dump();

  const long min_size = first_call(calls, "plugin:window|set_min_size");
  const long read = first_call(calls, "get_all_settings");
  const long write = first_call(calls, "set_setting");
  const long platform = first_call(calls, "get_platform_features");
  const long output = first_call(calls, "set_wasapi_exclusive_preference");
  ASSERT_GE(min_size, 0) << calls.dump();
  ASSERT_GE(read, 0) << calls.dump();
  ASSERT_GE(write, 0) << calls.dump();
  ASSERT_GE(output, 0) << calls.dump();
  // The volume is read and the sleep prevention sent at mount, before the start-up task.
  EXPECT_EQ(first_call(calls, "get_volume"), 0) << calls.dump();
  EXPECT_EQ(first_call(calls, "set_sleep_blocked"), 1) << calls.dump();
  EXPECT_EQ(min_size, 2) << calls.dump();
  EXPECT_LT(read, write) << calls.dump();
  EXPECT_LT(write, output) << calls.dump();
  if (platform >= 0) {
    EXPECT_LT(write, platform) << calls.dump();
    EXPECT_LT(platform, output) << calls.dump();
  }
  EXPECT_EQ(calls[read]["outcome"], "ok") << calls.dump();
  EXPECT_TRUE(harness_->wait_for_script("return window.__kvCallJournal.find((c) => c.name === 'set_setting')"
                                        ".outcome === 'ok'"))
      << journal(page()).dump();
  EXPECT_TRUE(harness_->wait_for_script(
      "return window.__kvCallJournal.some((c) => c.name === 'notify_ui_ready')"))
      << journal(page()).dump();

  // The empty settings table got the system language, stored through the page.
  const Json preferred = page().execute("return [...navigator.languages, navigator.language]");
  const Json stored = invoke("get_setting", {{"key", "language"}});
  ASSERT_TRUE(stored.contains("ok")) << stored.dump();
  EXPECT_EQ(stored["ok"], expected_language(preferred)) << preferred.dump();

  // The page is shown, the look of the default settings applied and mirrored.
  EXPECT_EQ(page().execute("return !!document.querySelector('main')"), true);
  EXPECT_EQ(page().execute("return document.documentElement.classList.contains('dark')"), true);
  EXPECT_EQ(page().execute("return localStorage.getItem('kalvestra:theme')"), "dark");
}

TEST_F(UiStartupWindow, StoredLookIsAppliedAfterARestart) {
  ASSERT_TRUE(harness_->wait_for_script(splash_gone));
  for (const auto& [key, value] : {std::pair{"theme", "light"}, {"contrast", "high"}, {"accent_color", "#3B82F6"}}) {
    const Json r = invoke("set_setting", {{"key", key}, {"value", value}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
  }
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script(splash_gone)) << harness_->environment().logs();
  ASSERT_TRUE(harness_->wait_for_script("return document.documentElement.hasAttribute('data-accent')"))
      << journal(page()).dump();
  EXPECT_EQ(page().execute("return document.documentElement.classList.contains('dark')"), false);
  EXPECT_EQ(page().execute("return document.documentElement.getAttribute('data-contrast')"), "high");
  EXPECT_EQ(page().execute("return document.documentElement.style.getPropertyValue('--acc-600')"), "#2b68cc");
  EXPECT_EQ(page().execute("return JSON.parse(localStorage.getItem('kalvestra:accent'))['--acc-500']"), "#3b82f6");
  EXPECT_EQ(page().execute("return getComputedStyle(document.documentElement).backgroundColor"),
            "rgb(246, 244, 239)");

  for (const auto& [key, value] : {std::pair{"theme", "dark"}, {"contrast", "normal"}, {"accent_color", ""}}) {
    const Json r = invoke("set_setting", {{"key", key}, {"value", value}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
  }
}

TEST_F(UiStartupWindow, LinkToAnotherSiteGoesToTheOpener) {
  ASSERT_TRUE(harness_->wait_for_script(splash_gone));
  const auto before = harness_->environment().opened_urls().size();
  page().execute(
      "const a = document.createElement('a'); a.id = 'kv-e2e-out'; a.href = 'https://example.invalid/from-ui';"
      "a.textContent = 'out'; a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px';"
      "document.body.appendChild(a);");
  page().click(page().find_css("#kv-e2e-out"));
  ASSERT_TRUE(wait_until([&] { return harness_->environment().opened_urls().size() > before; }));
  EXPECT_EQ(harness_->environment().opened_urls().back(), "https://example.invalid/from-ui");
  EXPECT_EQ(page().url(), "kalvestra://localhost/");
  page().execute("document.getElementById('kv-e2e-out').remove()");
}

}  // namespace
}  // namespace kal::test

#pragma once
// The base of the window tests that play sound: a private sound server, the
// window over it, its logs printed when a test failed, and the page's DOM
// helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/music_library.hpp"
#include "support/sound_server.hpp"
#include "support/window_harness.hpp"

namespace kal::test {

class SoundWindowTest : public ::testing::Test {
 protected:
  // Sinks "alpha" (the default) and "beta", both at 48 kHz.
  static std::unique_ptr<SoundServer> two_sinks() {
    auto server = std::make_unique<SoundServer>(
        SoundServerKind::PulseAudio,
        std::vector<NullSink>{{"alpha", "Alpha Sink", "Kal", 48000}, {"beta", "Beta Sink", "Kal", 48000}});
    server->set_default_sink("alpha");
    return server;
  }

  // Starts the window over `server` and waits for its frame.
  void open_window(std::unique_ptr<SoundServer> server) {
    server_ = std::move(server);
    harness_ = std::make_unique<WindowHarness>();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, std::chrono::seconds(60))) << harness_->environment().logs();
  }

  // The page again in French, once the start-up's stop has answered.
  void in_french() {
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    ASSERT_TRUE(language.contains("ok")) << language.dump();
    page().refresh();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, std::chrono::seconds(60)));
    ASSERT_TRUE(harness_->wait_for_script(playback_settled, std::chrono::seconds(60)));
  }

  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    harness_.reset();
    server_.reset();
  }

  WebDriverSession& page() { return harness_->session(); }

  // The answer of command `name`, expected to succeed.
  Json ok(const std::string& name, const Json& args) {
    const Json answer = page_invoke(*harness_, name, args);
    EXPECT_TRUE(answer.contains("ok")) << name << " " << answer.dump();
    return answer.value("ok", Json());
  }
  // The page's own navigation to `path`.
  void go(const std::string& path) {
    page().execute("void window.__kvAutomation.navigate(arguments[0])", Json::array({path}));
  }
  // Whether the script `condition` turns true within a minute.
  bool wait(const std::string& condition) {
    return harness_->wait_for_script("return " + condition, std::chrono::seconds(60));
  }
  // How many elements match `selector`.
  int count(const std::string& selector) {
    return page().execute("return document.querySelectorAll(arguments[0]).length", Json::array({selector})).get<int>();
  }

  // A click as the page's own handlers see it.
  void click(const std::string& selector) {
    page().execute("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }
  // The element's trimmed text; "(none)" without one.
  std::string text(const std::string& selector) {
    const Json t = page().execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
                                  Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "(none)";
  }

  // Types `value` into the online pages' search field and submits it.
  void submit_search(const std::string& value) {
    page().execute(
        "const i = document.querySelector('[data-search-input]'); i.value = arguments[0];"
        "i.dispatchEvent(new Event('input', {bubbles: true}));",
        Json::array({value}));
    ASSERT_TRUE(wait("!document.querySelector('[data-search-submit]').disabled"));
    click("[data-search-submit]");
  }

  // The backend's playing position in seconds; -1 when the call failed.
  double position() {
    const Json answer = page_invoke(*harness_, "get_progress", Json::object());
    return answer.contains("ok") && answer["ok"].is_array() ? answer["ok"][0].get<double>() : -1;
  }
  // Calls of `name` the page's journal holds as answered.
  int ok_calls(const std::string& name) {
    return page()
        .execute("return window.__kvCallJournal.filter((e) => e.name === arguments[0] && e.outcome === 'ok').length",
                 Json::array({name}))
        .get<int>();
  }
  // Runs `body` (a script of `P`, the page's player objects) without waiting
  // for it; its outcome lands in window.__kvRun.
  void run(const std::string& body) {
    page().execute("const P = window.__kvAutomation.player; window.__kvRun = Promise.resolve().then(() => " + body +
                   ").then(() => 'ok', (e) => String(e));");
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<WindowHarness> harness_;
};

}  // namespace kal::test

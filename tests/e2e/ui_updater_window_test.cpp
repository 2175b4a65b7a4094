// The updater in the real window, on a copy of the program in the test's
// folder: the release server stand-in on loopback over TLS (a test CA) offers
// 0.4.4, the program's bytes plus a marker signed by minisign. A release of
// another key and a tampered file each end on "Mise à jour échouée" with the
// copy unchanged; the signed one is found by "Vérifier les mises à jour",
// downloaded with its progress shown, installed over the copy, which starts
// again. Screens land in ui-screens/ui_updater/.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/fake_catalogue.hpp"
#include "support/minisign.hpp"
#include "support/screenshot.hpp"
#include "support/web_peers.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::json::Json;

constexpr const char* release_path = "/api/releases/linux-x86_64/0.4.3";

std::string sha256(const fs::path& file) {
  const auto r = run_process({"/usr/bin/sha256sum", file.string()}, {"PATH=/usr/bin:/bin"});
  return r.status == 0 ? r.out.substr(0, 64) : "sha256sum failed: " + r.err;
}

std::size_t count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

class UiUpdaterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<TestCa>(dir_.path());
    server_ = std::make_unique<FakeCatalogue>(dir_.path(), ca_->server_cert, ca_->server_key);
    server_->set_fixture({{"routes", {{release_path, {{"status", 204}}}}}});
    key_ = std::make_unique<MinisignKey>(dir_.path(), "release");
    other_ = std::make_unique<MinisignKey>(dir_.path(), "other");
    try {
      harness_ = std::make_unique<WindowHarness>([&](ShellEnvironment& env) {
        program_ = env.root() / "bin" / "Kalvestra";
        fs::create_directories(program_.parent_path());
        fs::copy_file(app_binary(), program_);
        fs::permissions(program_, fs::perms(0755));
        env.set_program(program_.string());
        env.set_env_var("KALVESTRA_UPDATE_ENDPOINT",
                        server_->base() + "/api/releases/{{target}}/{{current_version}}");
        env.set_env_var("KALVESTRA_UPDATE_PUBKEY", key_->public_base64());
        env.set_env_var("KALVESTRA_UPDATE_CA", ca_->ca_cert.string());
      });
    } catch (const std::exception& e) {
      FAIL() << "the window did not start: " << e.what();
    }
    original_ = sha256(program_);
    served_ = dir_.path() / "Kalvestra-0.4.4";
    fs::copy_file(program_, served_);
    std::ofstream(served_, std::ios::binary | std::ios::app) << "\nkalvestra-update-marker 0.4.4\n";
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    if (harness_) {
      const pid_t pid = harness_->program_pid();
      if (pid > 0) ::kill(pid, SIGTERM);
    }
    harness_.reset();
  }

  WebDriverSession& page() { return harness_->session(); }
  Json js(const std::string& script, const Json& args = Json::array()) { return page().execute(script, args); }
  bool wait(const std::string& script, std::chrono::seconds deadline = 60s) {
    return harness_->wait_for_script(script, deadline);
  }
  void screenshot(const std::string& name) { window_screenshot(harness_->environment(), page(), "ui_updater", name); }

  // `slow`: the second half of the file comes 15 s after the first, so the
  // download's progress stays on screen.
  Json release(const std::string& signature, const fs::path& file, bool slow = false) {
    Json file_route = {{"file", file.string()}};
    if (slow) file_route["delay_body"] = 15;
    return {{"routes",
             {{release_path,
               {{"json",
                 {{"version", "0.4.4"},
                  {"notes", "Corrections"},
                  {"pub_date", "2026-12-20T09:00:00Z"},
                  {"url", server_->base() + "/files/Kalvestra"},
                  {"signature", signature}}}}},
              {"/files/Kalvestra", file_route}}}};
  }

  // The about page's button, once the updater's first check has shown there is a server.
  bool about_button_reads(const std::string& text) {
    return wait("const b = document.querySelector('[data-about-update] button');"
                "return !!b && !b.disabled && b.textContent.trim() === " + Json(text).dump(),
                90s);
  }
  void click_about_button() { js("document.querySelector('[data-about-update] button').click()"); }
  bool banner_is(const std::string& kind, std::chrono::seconds deadline = 60s) {
    return wait("return document.querySelector('[data-updater-banner]')?.dataset.updaterBanner === " +
                    Json(kind).dump(),
                deadline);
  }
  std::string banner_text(const char* part) {
    return js("return document.querySelector('[data-updater-banner] " + std::string(part) + "')?.textContent.trim()")
        .get<std::string>();
  }
  void dismiss() {
    js("document.querySelector('[data-updater-dismiss], [data-updater-later]').click()");
    ASSERT_TRUE(wait("return !document.querySelector('[data-updater-banner]')"));
  }

  TempDir dir_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<FakeCatalogue> server_;
  std::unique_ptr<MinisignKey> key_, other_;
  std::unique_ptr<WindowHarness> harness_;
  fs::path program_, served_;
  std::string original_;
};

TEST_F(UiUpdaterWindow, ASignedReleaseIsInstalledAndABadOneChangesNothing) {
  ASSERT_TRUE(wait(frame_ready, 120s));
  js("window.__kvSet = false;"
     "window.__KV_IPC__.invoke('set_setting', {key: 'language', value: 'fr'}).then(() => { window.__kvSet = true; })");
  ASSERT_TRUE(wait("return window.__kvSet === true"));
  page().refresh();
  ASSERT_TRUE(wait(frame_ready, 120s));
  js("void window.__kvAutomation.navigate('/settings/about')");
  // The first automatic check finds nothing new.
  ASSERT_TRUE(about_button_reads("Vérifier les mises à jour"));
  ASSERT_TRUE(wait("return document.querySelector('[data-about-status]')?.textContent.trim() === 'À jour'"));

  // Another key: refused when checked.
  server_->set_fixture(release(other_->sign(served_, "timestamp:1 version:0.4.4"), served_));
  click_about_button();
  ASSERT_TRUE(banner_is("error"));
  EXPECT_EQ(banner_text("[data-updater-title]"), "Mise à jour échouée");
  EXPECT_EQ(banner_text("[data-updater-message]"), "signature d'une autre clé");
  screenshot("another_key");
  ASSERT_NO_FATAL_FAILURE(dismiss());

  // Our key over other bytes: offered, then refused once downloaded.
  const fs::path tampered = dir_.path() / "tampered";
  fs::copy_file(served_, tampered);
  std::ofstream(tampered, std::ios::binary | std::ios::app) << "x";
  server_->set_fixture(release(key_->sign(served_, "timestamp:1 version:0.4.4"), tampered));
  click_about_button();
  ASSERT_TRUE(banner_is("available"));
  js("document.querySelector('[data-updater-install]').click()");
  ASSERT_TRUE(banner_is("error", 120s));
  EXPECT_EQ(banner_text("[data-updater-message]"), "mise à jour refusée : signature invalide");
  EXPECT_EQ(sha256(program_), original_);
  EXPECT_EQ(std::distance(fs::directory_iterator(program_.parent_path()), fs::directory_iterator()), 1);
  ASSERT_NO_FATAL_FAILURE(dismiss());

  // The signed release.
  server_->set_fixture(release(key_->sign(served_, "timestamp:1 version:0.4.4"), served_, true));
  ASSERT_TRUE(about_button_reads("Vérifier les mises à jour"));
  click_about_button();
  ASSERT_TRUE(banner_is("available"));
  ASSERT_TRUE(wait("return document.querySelector('[data-about-status]')?.textContent.trim() === "
                   "'Version 0.4.4 disponible'"));
  EXPECT_EQ(banner_text("[data-updater-title]"), "Mise à jour disponible — v0.4.4");
  screenshot("available");
  // Every state and progress line the banner shows from here on.
  js("window.__kvSeen = [];"
     "new MutationObserver(() => {"
     "  const b = document.querySelector('[data-updater-banner]');"
     "  if (!b) return;"
     "  const line = b.dataset.updaterBanner + ' ' + (b.querySelector('[data-updater-progress]')?.textContent.trim() ?? '');"
     "  if (window.__kvSeen.at(-1) !== line) window.__kvSeen.push(line);"
     "}).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});");
  js("document.querySelector('[data-updater-install]').click()");
  // Half the file, its size and percentage told.
  ASSERT_TRUE(wait("return window.__kvSeen.some((l) => /^downloading .+ \\/ .+ · [1-9]\\d*\\s?%$/.test(l))"))
      << js("return window.__kvSeen").dump();
  screenshot("downloading");
  // The program starts again: a second start in its log.
  const fs::path log = harness_->environment().app_data_dir() / "logs/kalvestra.log";
  ASSERT_TRUE(wait_until([&] { return count(read_file(log), "SQLite DB = ") >= 2; }, 180s, 200ms))
      << read_file(log);
  EXPECT_NE(read_file(log).find("restarting the application"), std::string::npos);
  EXPECT_EQ(sha256(program_), sha256(served_));
  EXPECT_NE(sha256(program_), original_);
  EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(program_.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kal::test

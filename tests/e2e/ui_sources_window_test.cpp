// A media-server source in the real window: the program in the first
// namespace of a veth pair, minidlna in the second serving three FLACs. The
// account added through the page's bridge shows in the source switcher with a
// green dot, its rows seen from every source carry the cloud badge, choosing
// it leaves only its library; a track kept offline shows the cloud with a check; minidlna gone
// and checked, the dot turns red, the other rows dim and the kept track plays
// on a null sink. Screens of the switcher, the rows and the unreachable state.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/dlna_client/client.hpp"
#include "support/music_library.hpp"
#include "support/netns_window.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;

constexpr const char* suite = "ui_sources";
constexpr const char* minidlna_uuid = "4d696e69-444c-164e-9d41-000000000144";
constexpr int minidlna_port = 8212;

class UiSourcesWindow : public NetnsSoundWindowTest {
 protected:
  void SetUp() override { skip_without("/usr/sbin/minidlnad", "minidlna"); }
  void TearDown() override {
    SoundWindowTest::TearDown();
    stop_minidlna();
  }

  std::string location() const {
    return fmt::format("http://{}:{}/rootDesc.xml", NetnsPair::second_ip, minidlna_port);
  }
  void start_minidlna(const fs::path& music) {
    minidlna_ = NetnsSoundWindowTest::start_minidlna(dir_.path(), music, minidlna_port, minidlna_uuid, "kt-sources");
  }
  void stop_minidlna() {
    if (minidlna_) minidlna_->stop();
    minidlna_.reset();
  }

  // Whether `script`, statements ending in a return, turns true within a minute.
  bool page_wait(const std::string& script) { return harness_->wait_for_script(script, std::chrono::seconds(60)); }
  // Waits for the tracks page of `library` to show `count` rows, detailed (where rows carry their badge).
  void show_tracks(std::int64_t library, int count) {
    const std::string path = "/library/" + std::to_string(library) + "/tracks";
    go(path);
    ASSERT_TRUE(wait("location.pathname === '" + path + "'")) << text("body");
    ASSERT_TRUE(page_wait("return !!document.querySelector('[data-density-choice=\"detailed\"]')"));
    click("[data-density-choice=\"detailed\"]");
    ASSERT_TRUE(page_wait("return document.querySelectorAll('[data-track-row]').length === " + std::to_string(count)))
        << page().execute("return document.querySelectorAll('[data-track-row]').length").dump();
  }
  // The first row's menu, opened as a right click does.
  void open_row_menu() {
    page().execute("document.querySelector('[data-track-row] [data-row-title]').dispatchEvent("
                   "new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: 400, clientY: 300}))");
    ASSERT_TRUE(page_wait("return !!document.querySelector('[data-row-menu] [data-menu-entry=\"play_now\"]')"));
  }
  void expect_shown(const fs::path& shot, const std::string& selector) {
    const ElementShot e = check_element(page(), shot, selector);
    EXPECT_TRUE(e.found && e.on_screen && !e.covered) << selector << ": " << e.describe();
  }

  TempDir dir_;
  std::unique_ptr<Service> minidlna_;
};

TEST_F(UiSourcesWindow, AServerSourceShowsItsReachabilityBadgesAndAKeptCopy) {
  const fs::path remote = dir_.path() / "remote";
  const fs::path local = dir_.path() / "local";
  const auto track = [](const std::string& title, const std::string& album) {
    MusicTrack t;
    t.file = title + ".flac";
    t.title = title;
    t.artist = album + " Sox";
    t.album = album;
    t.seconds = 30;
    return t;
  };
  ASSERT_EQ(write_tracks(remote / "Nuage", {track("Aube", "Nuage"), track("Midi", "Nuage"), track("Soir", "Nuage")}), "");
  ASSERT_EQ(write_tracks(local, {track("Ici", "Local")}), "");
  start_minidlna(remote);
  ASSERT_TRUE(wait_until([&] { return core::dlna_client::client::connect(location()).has_value(); }, event_deadline,
                         std::chrono::milliseconds(200)))
      << read_file(dir_.path() / "minidlna.out");

  ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
  ASSERT_NO_FATAL_FAILURE(in_french());
  std::string error;
  const std::int64_t own = import_library(*harness_, "Disque", local, &error);
  ASSERT_GT(own, 0) << error;

  // The account through the page's bridge; its library synced, the page told.
  const Json added = page_invoke(*harness_, "server_add",
                                 {{"profilId", 1}, {"kind", "DLNA"}, {"url", fmt::format("{}:{}", NetnsPair::second_ip, minidlna_port)},
                                  {"username", ""}, {"folderIds", Json::array({"1"})}});
  ASSERT_TRUE(added.contains("ok")) << added.dump();
  const std::int64_t server = added["ok"]["id"].get<std::int64_t>();
  const std::int64_t library = added["ok"]["libraries"].at(0)["id"].get<std::int64_t>();
  const Json query = {{"libraryId", library}, {"sortBy", "title"}, {"sortDir", "asc"}, {"offset", 0}, {"limit", 10}};
  ASSERT_TRUE(wait_until([&] { return page_invoke(*harness_, "get_tracks_paginated", query).value("ok", Json::object()).value("total", 0) == 3; },
                         event_deadline, std::chrono::milliseconds(300)))
      << page_invoke(*harness_, "get_tracks_paginated", query).dump();
  page().execute("window.__kvAutomation.sources.serverStore.afterChange()");

  // The switcher lists it with a green dot.
  const std::string entry = "[data-source-entry=\"" + std::to_string(server) + "\"]";
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-source-switcher]')")) << text("nav");
  click("[data-source-switcher]");
  ASSERT_TRUE(page_wait("return !!document.querySelector('" + entry + " [data-online-dot=\"online\"]')"))
      << page().execute("return document.querySelector('[data-source-list]')?.outerHTML ?? null").dump();
  EXPECT_EQ(text(entry + " [data-source-name]"), "kt-sources");
  const auto list = window_screenshot(harness_->environment(), page(), suite, "switcher");
  expect_shown(list, entry);

  // Seen from every source, its rows carry the streamed cloud.
  click("[data-source-entry=\"all\"]");
  ASSERT_TRUE(page_wait("return document.querySelector('[data-source-switcher]')?.dataset.sourceSwitcher === 'all'"));
  ASSERT_NO_FATAL_FAILURE(show_tracks(library, 3));
  ASSERT_TRUE(page_wait("return document.querySelectorAll('[data-track-row] [data-source-badge=\"streamed\"]').length === 3"));

  // Chosen, only its library is listed.
  click("[data-source-switcher]");
  ASSERT_TRUE(page_wait("return !!document.querySelector('" + entry + "')"));
  click(entry);
  ASSERT_TRUE(page_wait("return document.querySelector('[data-source-switcher]')?.dataset.sourceSwitcher === '" +
                        std::to_string(server) + "'"));
  // The sidebar's library picker offers only its library, and selects it.
  click("[data-library-picker]");
  const std::string lib_id = std::to_string(library);
  ASSERT_TRUE(page_wait("const rows = [...document.querySelectorAll('[data-picker-row]')].map((r) => r.dataset.pickerRow);"
                        "return rows.length === 1 && rows[0] === '" + lib_id + "'"))
      << page().execute("return [...document.querySelectorAll('[data-picker-row]')].map((r) => r.dataset.pickerRow)").dump();
  EXPECT_TRUE(page_wait("return !!document.querySelector('[data-picker-row=\"" + lib_id + "\"] [data-online-dot=\"online\"]')"));
  click("[data-library-picker]");

  // One track kept offline: the cloud with a check once copied.
  ASSERT_NO_FATAL_FAILURE(show_tracks(library, 3));
  const std::string kept_title = text("[data-track-row] [data-row-title]");
  ASSERT_NO_FATAL_FAILURE(open_row_menu());
  EXPECT_EQ(text("[data-menu-entry=\"offline\"]"), "Garder hors ligne");
  click("[data-menu-entry=\"offline\"]");
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-track-row] [data-source-badge=\"kept\"]')"))
      << harness_->environment().logs();
  const auto kept = window_screenshot(harness_->environment(), page(), suite, "kept");
  expect_shown(kept, "[data-track-row] [data-source-badge=\"kept\"]");

  // minidlna gone and checked: a red dot, the other rows dimmed, the kept one plays.
  stop_minidlna();
  page().execute("window.__kvAutomation.sources.serverStore.check()");
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-source-switcher] [data-online-dot=\"offline\"]')"));
  ASSERT_TRUE(page_wait("const rows = [...document.querySelectorAll('[data-track-row]')];"
                        "return rows.filter((r) => r.classList.contains('opacity-45')).length === 2 &&"
                        " !rows[0].classList.contains('opacity-45')"));
  const auto down = window_screenshot(harness_->environment(), page(), suite, "unreachable");
  expect_shown(down, "[data-source-switcher] [data-online-dot=\"offline\"]");
  expect_shown(down, "[data-track-row]");
  ASSERT_NO_FATAL_FAILURE(open_row_menu());
  click("[data-row-menu] [data-menu-entry=\"play_now\"]");
  ASSERT_TRUE(page_wait("const p = window.__kvAutomation.player.player.get(); return p.status === 'playing' && p.shownPosition > 1"))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();
  EXPECT_EQ(text("[data-player-bar] [data-title]"), kept_title);
  EXPECT_TRUE(server_->wait_sink_inputs(1));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

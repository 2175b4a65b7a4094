// A network player in the real window: the program in the first namespace of
// a veth pair, gmediarender in the second (its audio to a file, paced). Chosen from the output
// menu while a FLAC plays on a null sink, the renderer plays it
// (GetTransportInfo PLAYING), pauses with the bar (PAUSED_PLAYBACK), and a
// local device takes the track back; chosen again and killed, the page shows
// "Le lecteur réseau ne répond plus". Screens of the menu, the bar on the
// renderer and the toast.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/network_player/control.hpp"
#include "support/gmediarender.hpp"
#include "support/music_library.hpp"
#include "support/netns_window.hpp"
#include "support/screenshot.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
namespace np = core::network_player;

constexpr const char* suite = "ui_network_players";
constexpr const char* renderer_uuid = "5a1c0e2d-0000-4000-8000-000000000144";
const std::string renderer_id = std::string("uuid:") + renderer_uuid;
const std::string renderer_row = "[data-network-row=\"" + renderer_id + "\"]";

class UiNetworkPlayersWindow : public NetnsSoundWindowTest {
 protected:
  void SetUp() override { skip_without("/usr/bin/gmediarender", "gmediarender"); }

  std::string renderer_state() const { return np::Controller(np::Renderer(gmr_.renderer)).transport_state().value_or(""); }
  bool renderer_is(const std::string& state) const {
    return wait_until([&] { return renderer_state() == state; }, event_deadline, std::chrono::milliseconds(200));
  }
  bool page_wait(const std::string& script) { return harness_->wait_for_script(script, std::chrono::seconds(60)); }
  // The page's journal holds at least `count` answered calls of `name`.
  bool answered(const std::string& name, int count) {
    return page_wait("return window.__kvCallJournal.filter((e) => e.name === '" + name +
                     "' && e.outcome === 'ok').length >= " + std::to_string(count));
  }
  // The backend's chosen output: the device's id, or "" for this computer.
  std::string chosen() {
    const Json answer = page_invoke(*harness_, "network_player_selected", Json::object());
    return answer.contains("ok") && answer["ok"].is_object() ? answer["ok"].value("id", "") : "";
  }
  void choose_renderer() {
    click("[data-output-button]");
    ASSERT_TRUE(page_wait("return !!document.querySelector('" + renderer_row + "')"))
        << page().execute("return window.__kvCallJournal.filter((e) => e.name.startsWith('network')).map((e) => [e.name, e.outcome])").dump();
    click(renderer_row);
  }

  TempDir dir_;
  Gmediarender gmr_;
};

TEST_F(UiNetworkPlayersWindow, TheRendererPlaysTheQueueAndHandsItBack) {
  const fs::path flac = dir_.path() / "rouge.flac";
  make_flac(flac, {"60", "sine", "440"});
  // Its audio to a file at the pace of playback, so that the track lasts while the test acts.
  ASSERT_TRUE(gmr_.start(*net_, dir_.path(), "49494", renderer_uuid, "Salon Kalvestra", gmediarender_audio_pipe(dir_.path() / "OUT")))
      << read_file(gmr_.log);
  ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
  ASSERT_NO_FATAL_FAILURE(in_french());

  // Network players on through the settings, then the FLAC playing here.
  page().execute("window.__kvAutomation.tracks.settingsStore.set('network_players', 'true')");
  ASSERT_TRUE(answered("set_network_players_enabled", 1));
  page().execute(
      "const P = window.__kvAutomation.player;"
      "P.queueState.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0, path: arguments[0],"
      "  title: 'Rouge', artist: 'Sox', duration: 60, cover: null}])"
      "  .then(() => P.playerService.playFile(P.queueState.get().tracks[0]));",
      Json::array({flac.string()}));
  ASSERT_TRUE(page_wait("const p = window.__kvAutomation.player.player.get(); return p.status === 'playing' && p.shownPosition > 2"));

  ASSERT_NO_FATAL_FAILURE(choose_renderer());
  ASSERT_TRUE(answered("network_player_select", 1));
  EXPECT_EQ(chosen(), renderer_id);
  ASSERT_TRUE(renderer_is("PLAYING")) << renderer_state() << "\n" << read_file(gmr_.log);
  ASSERT_TRUE(page_wait("return document.querySelector('[data-device-pill=\"network\"]')?.textContent.trim() === 'Salon Kalvestra'"));
  EXPECT_TRUE(page().execute("return !document.querySelector('[data-pipeline-badge]')").get<bool>());
  const auto playing = window_screenshot(harness_->environment(), page(), suite, "renderer-playing");
  const ElementShot pill = check_element(page(), playing, "[data-device-pill=\"network\"]");
  EXPECT_TRUE(pill.found && pill.on_screen && !pill.covered && pill.spread > 2.0) << pill.describe();

  click("[data-player-bar] [data-play]");
  EXPECT_TRUE(renderer_is("PAUSED_PLAYBACK")) << renderer_state();
  click("[data-player-bar] [data-play]");
  ASSERT_TRUE(renderer_is("PLAYING")) << renderer_state();

  // A local device takes the track back: the renderer stops, the null sink plays.
  click("[data-output-button]");
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-output-row=\"Alpha Sink (Kal)\"] [data-output-choose]')"))
      << page().execute("return [...document.querySelectorAll('[data-output-row]')].map((r) => r.dataset.outputRow)").dump();
  const auto menu = window_screenshot(harness_->environment(), page(), suite, "output-menu");
  const ElementShot row = check_element(page(), menu, renderer_row);
  EXPECT_TRUE(row.found && row.on_screen && !row.covered) << row.describe();
  click("[data-output-row=\"Alpha Sink (Kal)\"] [data-output-choose]");
  ASSERT_TRUE(answered("network_player_select", 2));
  EXPECT_EQ(chosen(), "");
  EXPECT_TRUE(wait_until([&] { return renderer_state() != "PLAYING"; }, event_deadline, std::chrono::milliseconds(200)));
  EXPECT_TRUE(server_->wait_sink_inputs(1));
  EXPECT_TRUE(page_wait("return !document.querySelector('[data-device-pill=\"network\"]') &&"
                        " window.__kvAutomation.player.player.get().status === 'playing'"));

  // Chosen again, then gone: the page tells the device no longer answers.
  ASSERT_NO_FATAL_FAILURE(choose_renderer());
  ASSERT_TRUE(renderer_is("PLAYING")) << renderer_state();
  gmr_.service.stop();
  // Found, the toast is held as a pointer over it holds it, for the screen.
  ASSERT_TRUE(page_wait("const t = [...document.querySelectorAll('[data-toast=\"error\"]')]"
                        ".find((e) => e.textContent.includes('Le lecteur réseau ne répond plus'));"
                        "t?.dispatchEvent(new MouseEvent('mouseenter')); return !!t;"))
      << harness_->environment().logs();
  const auto lost = window_screenshot(harness_->environment(), page(), suite, "renderer-lost");
  const ElementShot toast = check_element(page(), lost, "[data-toast=\"error\"]");
  EXPECT_TRUE(toast.found && toast.on_screen) << toast.describe();
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

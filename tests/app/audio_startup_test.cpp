// The player made at start from config.json and the saved settings, on a real
// database and a real per-user file.
#include "app/audio_startup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/playback/playback_hooks.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/subsonic/stream.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace ap = kal::core::audio_player;
namespace quality = kal::core::audio_quality;

// Each round works in its own home folder and database, because install_audio_player reads both:
// the config file under HOME and the saved profile through the pool.
TEST(AudioStartup, PlayerTakesTheConfigFileAndTheSavedProfile) {
  struct Case {
    const char* name;
    std::optional<std::string> config;  // none: config.json is a folder
    unsigned volume;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {"volume over 100", R"({"volume_initial":150,"device_default":"hw:1,0"})", 100, "hw:1,0"},
      {"plain", R"({"volume_initial":35})", 35, std::nullopt},
      {"unreadable file", std::nullopt, 80, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kal::test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    const fs::path folder = home.path() / ".kal-vestra";
    // The folder has to exist first: an ofstream creates a file but not its parent directories,
    // and a failed write would go unnoticed here.
    fs::create_directories(folder);
    if (c.config)
      std::ofstream(folder / "config.json") << *c.config;
    else
      fs::create_directories(folder / "config.json");
    auto state = kal::state::AppState::open("sqlite:" + (home.path() / "kalvestra.db").string() + "?mode=rwc");
    ASSERT_TRUE(state) << state.error().text();
    ASSERT_TRUE(kal::repository::settings::SettingsRepository::set(state->pool, "audio_quality_profile", "LOW"));

    // The process-wide profile starts as High while "LOW" is saved, so the Low expected further
    // down can come from nothing but the saved setting.
    quality::set_resolved_profile(quality::AudioQualityProfile::High);
    kal::app::install_audio_player(*state->pool);
    const auto player = ap::AUDIO_PLAYER.get();
    ASSERT_NE(player, nullptr);
    // A configured 150 is cut to 100, 35 passes unchanged, and a config.json that cannot be read
    // as a file gives 80 with no device.
    EXPECT_EQ(player->volume(), c.volume);
    EXPECT_EQ(player->get_selected_device_name(), c.device);
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(quality::resolved_profile(), quality::AudioQualityProfile::Low);
    // Remote tracks are prepared by the track service, no longer refused by the stand-in.
    auto refused = kal::commands::playback::hooks()->prepare("remote://x/_/s", *state->pool,
                                                            kal::commands::playback::WaitMode::head);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "chemin distant invalide");
    // No file exists at this path, so preparing a local track has to succeed without opening it.
    EXPECT_TRUE(kal::commands::playback::hooks()->prepare("/music/a.flac", *state->pool,
                                                          kal::commands::playback::WaitMode::head));
    // The slot is shared by the whole process. Emptying it means the null check of the next round
    // can pass on a newly installed player alone.
    ap::AUDIO_PLAYER.take();
  }
}

// The play thread's remote hooks answer from the stream registry: the
// registered file, opened with its hint; other paths are no remote track.
TEST(AudioStartup, ThePlayThreadReadsRemoteTracksFromTheStreamRegistry) {
  namespace stream = kal::core::subsonic::stream;
  kal::test::TempDir home;
  const fs::path file = home.path() / "Piste.OGG";
  // The temporary stream closes at the end of this statement, so the four bytes are on disk before
  // the registry opens the file.
  std::ofstream(file, std::ios::binary) << "OggS";
  auto services = kal::app::program_playback_services();
  // An unregistered remote path is "not cached" for one hook and an error for the other. A local
  // path, further down, is a success holding no value, so the caller can tell "not mine" from "not
  // ready".
  EXPECT_EQ(services->remote_cached("remote://4/_/x"), std::nullopt);
  auto unknown = services->remote_open("remote://4/_/x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "morceau distant non préparé");
  stream::register_("remote://4/_/x", file.string());
  EXPECT_EQ(services->remote_cached("remote://4/_/x"), file.string());
  auto opened = services->remote_open("remote://4/_/x");
  ASSERT_TRUE(opened && *opened);
  // The hint is the file's extension without its dot and in lower case: "Piste.OGG" gives "ogg".
  EXPECT_EQ((*opened)->extension, "ogg");
  EXPECT_EQ((*opened)->source->size(), 4u);
  auto local = services->remote_open(file.string());
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->has_value());
  // The registry outlives this test while its file goes with the temporary folder, so the entry is
  // dropped, under the registry's own mutex.
  std::lock_guard lock(stream::PREPARED().mutex);
  stream::PREPARED().files.clear();
}

}  // namespace

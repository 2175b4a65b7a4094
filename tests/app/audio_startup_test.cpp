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
#include "core/podcast/download/registry.hpp"
#include "helper/files/path_key.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace ap = kal::core::audio_player;
namespace quality = kal::core::audio_quality;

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
    fs::create_directories(folder);
    if (c.config)
      std::ofstream(folder / "config.json") << *c.config;
    else
      fs::create_directories(folder / "config.json");
    auto state = kal::state::AppState::open("sqlite:" + (home.path() / "kalvestra.db").string() + "?mode=rwc");
    ASSERT_TRUE(state) << state.error().text();
    ASSERT_TRUE(kal::repository::settings::SettingsRepository::set(state->pool, "audio_quality_profile", "LOW"));

    quality::set_resolved_profile(quality::AudioQualityProfile::High);
    kal::app::install_audio_player(*state->pool);
    const auto player = ap::AUDIO_PLAYER.get();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->volume(), c.volume);
    EXPECT_EQ(player->get_selected_device_name(), c.device);
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(quality::resolved_profile(), quality::AudioQualityProfile::Low);
    ap::AUDIO_PLAYER.take();
  }
}

// The playback commands reach a running download's cancel flag.
TEST(AudioStartup, TheDownloadCancelHookIsInstalled) {
  namespace dl = kal::core::podcast::download;
  kal::test::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  auto state = kal::state::AppState::open("sqlite:" + (home.path() / "kalvestra.db").string() + "?mode=rwc");
  ASSERT_TRUE(state) << state.error().text();
  kal::app::install_audio_player(*state->pool);
  const std::string path = "/music/cache/a.flac";
  EXPECT_EQ(kal::commands::playback::hooks()->download_cancel_flag(path), nullptr);
  auto running = std::make_shared<dl::Download>(path, std::nullopt);
  {
    std::lock_guard lock(dl::ACTIVE().mutex);
    dl::ACTIVE().downloads[kal::helper::files::path_key(path)] = running;
  }
  auto flag = kal::commands::playback::hooks()->download_cancel_flag("/music//cache/./a.flac");
  ASSERT_NE(flag, nullptr);
  flag->store(true);
  EXPECT_TRUE(running->cancelled.load());
  {
    std::lock_guard lock(dl::ACTIVE().mutex);
    dl::ACTIVE().downloads.clear();
  }
  ap::AUDIO_PLAYER.take();
}

}  // namespace

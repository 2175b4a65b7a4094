// Volume and output device through the dispatcher, the player in its slot
// and the per-user file in a private HOME.
#include "commands/playback/volume_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/settings_manager/settings_manager.hpp"
#include "support/alsa_config.hpp"
#include "support/fake_audio_host.hpp"
#include "support/log_lines.hpp"

namespace {

namespace fs = std::filesystem;
namespace pb = kal::commands::playback;
using kal::core::audio_player::AUDIO_PLAYER;
using kal::core::audio_player::AudioPlayer;
using kal::core::settings_manager::SettingsManager;
using kal::platform::audio::DeviceDescription;
using kal::platform::audio::HostKind;

// Checks that the volume and device commands change the player in the global AUDIO_PLAYER slot and
// the settings file together, and that the device list is filtered and labelled. HOME points into
// the test's directory, so the settings file starts out missing. The slot is shared by the whole
// process and is therefore emptied before and after each test; a test that needs a player installs
// its own. Device lists come from fake hosts, except in the last test, which goes through ALSA.
class VolumeCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    setenv("HOME", dir_.path().c_str(), 1);
    AUDIO_PLAYER.take();
  }
  void TearDown() override {
    AUDIO_PLAYER.take();
    CatalogueCommandTest::TearDown();
  }
  // A missing or unreadable file gives an empty string, not a failure.
  std::string file() {
    std::ifstream in(SettingsManager::get_config_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(VolumeCommandTest, TheVolumeGoesToThePlayerAndTheFile) {
  // No player, no file: the default.
  EXPECT_EQ(ok("get_volume", "{}"), 50);
  // The volume is saved even with no player installed. The file is written whole, with a null
  // device, and from then on get_volume answers from it instead of the default 50.
  ok("set_volume", R"({"volume":30})");
  EXPECT_EQ(file(), R"({"volume_initial":30,"device_default":null})");
  EXPECT_EQ(ok("get_volume", "{}"), 30);

  auto player = std::make_shared<AudioPlayer>();
  AUDIO_PLAYER.install(player);
  // 150 fits the argument's type but is limited to 100, and the limited value is what reaches both
  // the player and the file.
  ok("set_volume", R"({"volume":150})");
  EXPECT_EQ(player->volume(), 100);
  EXPECT_EQ(ok("get_volume", "{}"), 100);
  EXPECT_NE(file().find(R"("volume_initial":100)"), std::string::npos);
  // Muting is stored as volume 0, so the file no longer holds the earlier 100.
  ok("mute", "{}");
  EXPECT_EQ(player->volume(), 0);
  EXPECT_NE(file().find(R"("volume_initial":0)"), std::string::npos);
  // Out of the argument's range: refused before anything changes.
  EXPECT_NE(error("set_volume", R"({"volume":256})"), "answered null");
  // error() gives "answered null" when a command succeeds with null, so any other text means it
  // was refused. Together with 256 this shows both ends of the accepted range, 0 to 255.
  EXPECT_NE(error("set_volume", R"({"volume":-1})"), "answered null");
  EXPECT_EQ(player->volume(), 0);
}

TEST_F(VolumeCommandTest, AFileThatCannotBeOpenedIsLeftAlone) {
  const fs::path config = SettingsManager::get_config_file();
  fs::create_directories(config);  // a folder where the file should be
  // A file that exists but can't be read as one gives 80, unlike the 50 for a missing file. The
  // two set commands still succeed.
  EXPECT_EQ(ok("get_volume", "{}"), 80);
  ok("set_volume", R"({"volume":20})");
  ok("set_device", R"({"deviceName":"B"})");
  EXPECT_TRUE(fs::is_directory(config));
  // Nothing may have been written inside the folder either.
  EXPECT_TRUE(fs::is_empty(config));
}

TEST_F(VolumeCommandTest, TheDeviceIsChosenAndKeptBesideTheVolume) {
  kal::test::LogLines lines;
  auto player = std::make_shared<AudioPlayer>();
  AUDIO_PLAYER.install(player);
  // The quotes are escaped in the JSON, plain in the player's name and escaped again in the log
  // line.
  ok("set_device", R"({"deviceName":"Sink \"B\""})");
  EXPECT_EQ(player->get_selected_device_name(), "Sink \"B\"");
  EXPECT_TRUE(lines.contains(R"(Device sélectionné : Some("Sink \"B\""))"));
  // null drops the choice: the player has no selected device and the file stores null.
  ok("set_device", R"({"deviceName":null})");
  EXPECT_EQ(player->get_selected_device_name(), std::nullopt);
  EXPECT_TRUE(lines.contains("Device sélectionné : None"));
  EXPECT_NE(file().find(R"("device_default":null)"), std::string::npos);

  // Volume and device written at once keep both.
  std::vector<std::thread> writers;
  // Four threads write the volume and four the device. The file holds both values, so a writer
  // that read it before another's change and wrote it afterwards would bring back an old value.
  // Each kind writes one fixed value, so the final text doesn't depend on the thread order.
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      // A failing ASSERT_TRUE returns only from this lambda: it ends one writer, and the test goes
      // on to the check of the file.
      for (int n = 0; n < 20; ++n) {
        if (i % 2 == 0)
          ASSERT_TRUE(pb::set_volume(42));
        else
          ASSERT_TRUE(pb::set_device(std::string("Sink C")));
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(file(), R"({"volume_initial":42,"device_default":"Sink C"})");
}

TEST_F(VolumeCommandTest, DevicesAreListedOnceByTheirLabel) {
  // Both kinds get the same devices, so every difference between the two lists comes from
  // host_kind.
  auto table = [](HostKind kind) {
    kal::test::FakeHost host;
    host.host_kind = kind;
    host.add({DeviceDescription{"default", std::nullopt, std::nullopt}});
    host.add({DeviceDescription{"hw:CARD=PCH,DEV=0", std::nullopt, std::nullopt}});
    host.add({DeviceDescription{"plughw:CARD=PCH,DEV=0", std::nullopt, std::nullopt}});
    host.add({DeviceDescription{"HDA Intel HDMI 0", std::nullopt, std::nullopt}});
    host.add({DeviceDescription{"USB DAC", "Topping", "snd_usb_audio"}});
    // Same label as the device before, although the driver differs, so it is listed once. The
    // label adds the second field in brackets, or the third when the second is missing, as for
    // "Loud".
    host.add({DeviceDescription{"USB DAC", "Topping", std::nullopt}});
    host.add({DeviceDescription{"Card", std::nullopt, "dmix"}});
    host.add({DeviceDescription{"Loud", std::nullopt, "snd_hda_intel"}});
    // A device without a description is left out for both kinds, as is the input below.
    host.add({std::nullopt});
    kal::test::FakeDevice input{DeviceDescription{"Microphone", std::nullopt, std::nullopt}};
    input.output = false;
    host.add(input);
    return pb::get_devices(host).value();
  };
  // For ALSA the "hw:" and "plughw:" names, the HDMI output and the dmix driver are dropped. The
  // sound server's list keeps them.
  EXPECT_EQ(table(HostKind::Alsa),
            (std::vector<std::string>{"default", "USB DAC (Topping)", "Loud (snd_hda_intel)"}));
  EXPECT_EQ(table(HostKind::SoundServer),
            (std::vector<std::string>{"default", "hw:CARD=PCH,DEV=0", "plughw:CARD=PCH,DEV=0", "HDA Intel HDMI 0",
                                      "USB DAC (Topping)", "Card (dmix)", "Loud (snd_hda_intel)"}));
  kal::test::FakeHost broken;
  broken.devices_error = "no card";
  EXPECT_EQ(pb::get_devices(broken).error(), "Failed to get output devices: no card");
}

// No sound server: the ALSA host of a private configuration, through the
// dispatcher. Plugin and routing devices are left out by name or driver.
TEST_F(VolumeCommandTest, DevicesOfTheAlsaHostWithoutASoundServer) {
  // Only kal_dac should stay. hdmi_x is dropped by its name, kal_tv by the HDMI in its description
  // and plughw_x by its prefix.
  kal::test::AlsaConfig config(dir_.path(), {{"kal_dac", dir_.path() / "dac.raw", "Kal DAC\nFile output"},
                                             {"hdmi_x", dir_.path() / "hdmi.raw", "HDMI file"},
                                             {"kal_tv", dir_.path() / "tv.raw", "Kal HDMI 0"},
                                             {"plughw_x", dir_.path() / "plug.raw", "Plug file"}});
  ::setenv("PULSE_SERVER", (dir_.path() / "no-server").c_str(), 1);
  // The variable must name a socket without a server while the command runs, and is removed right
  // after so that later tests don't inherit it.
  const Json labels = ok("get_devices", "{}");
  ::unsetenv("PULSE_SERVER");
  ASSERT_TRUE(labels.is_array()) << labels.dump();
  // The system's own ALSA devices may be listed too, so the label is counted rather than the whole
  // list compared. It uses the first line of the description only.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), Json("kal_dac (Kal DAC)")), 1) << labels.dump();
  for (const Json& label : labels) {
    const std::string text = label.get<std::string>();
    EXPECT_EQ(text.find("hdmi_x"), std::string::npos) << text;
    EXPECT_EQ(text.find("kal_tv"), std::string::npos) << text;
    EXPECT_NE(text.rfind("plughw", 0), 0u) << text;
  }
}

}  // namespace

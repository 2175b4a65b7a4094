// Card holding against a real PipeWire (with WirePlumber) from the test
// support: its null sinks are no ALSA cards, and pw-cli refuses an unknown id.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_output/holding/pipewire_profile.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"

namespace {

namespace profile = kal::core::audio_output::pipewire_profile;
using kal::core::audio_output::DeviceReservation;

// Finds the value in a list of "NAME=value" entries. The "=" is part of the prefix, so a longer
// name with the same start does not match. "A=b" looked up as "A" gives "b"; a name that is absent
// gives an empty string.
std::string env_value(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& entry : env)
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  return {};
}

TEST(PipewireServer, HoldsACardPipeWireDoesNotListAndRefusesAnUnknownId) {
  kal::test::SoundServer server(kal::test::SoundServerKind::PipeWire, {{"kal_null", "Null Output", "Kalvestra"}});
  kal::test::TempDir home;
  ::setenv("XDG_RUNTIME_DIR", env_value(server.env(), "XDG_RUNTIME_DIR").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), 1);
  // Without a bus: a reservation can only come from the sound-server route.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The default tools, so that the installed programs run against the server.
  profile::tools() = profile::Tools{};

  auto cards = profile::read_cards();
  ASSERT_TRUE(cards) << cards.error();
  // Ends above each listed number: with cards 0 and 9 it goes from 7 to 7 and then to 10.
  std::uint32_t unlisted = 7;
  for (const auto& [number, card] : *cards) unlisted = std::max(unlisted, number + 1);
  {
    auto held = DeviceReservation::acquire(unlisted);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(held->mode(), DeviceReservation::Mode::PipeWire);
    // Declared after `held`, so it is unlocked before `held` is released; that release works on
    // the same table.
    std::lock_guard lock(profile::HOLDS.mutex);
    ASSERT_EQ(profile::HOLDS.table.count(unlisted), 1u);
    EXPECT_EQ(profile::HOLDS.table.at(unlisted).saved, std::nullopt);
    EXPECT_EQ(profile::HOLDS.table.at(unlisted).count, 1u);
  }

  // "off" is in this card's own profile list, so the name lookup passes and pw-cli really runs
  // with id 9999.
  const profile::Card unknown{"alsa_card.absent", "output:analog-stereo", {{0, "off"}}, 9999};
  auto refused = profile::apply_profile(unknown, "off");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("pw-cli : Error: ")) << refused.error();
  EXPECT_NE(refused.error().find("9999"), std::string::npos) << refused.error();
  // Settles the hold of the unlisted card while the server is still up, ahead of its delayed
  // release.
  profile::restore_all();
}

}  // namespace

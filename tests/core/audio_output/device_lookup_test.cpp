// Finding a stored device name among a host's devices.
#include "core/audio_output/device_lookup.hpp"

#include <gtest/gtest.h>

#include "support/fake_audio_host.hpp"

namespace {

namespace lookup = kal::core::audio_output::device_lookup;
using kal::platform::audio::DeviceDescription;
using kal::test::FakeDevice;

FakeDevice named(std::string name, std::optional<std::string> manufacturer = {}) {
  return FakeDevice{DeviceDescription{std::move(name), std::move(manufacturer), "drv"}, {}, {}};
}

TEST(DeviceLookup, FindByEitherNameThenLoosely) {
  kal::test::FakeHost host;
  FakeDevice input = named("Speakers In");
  input.output = false;
  host.add(input);
  host.add(FakeDevice{});  // cannot be described
  host.add(named("X", "Y"));
  host.add(named("Speakers", "Acme"));
  host.add(named("USB Speakers Pro"));
  const std::pair<const char*, const char*> cases[] = {
      {"X", "X"},
      {"X (Y)", "X"},
      {"x", nullptr},        // exact means case too
      {"X (drv)", nullptr},  // the driver is no name of the device
      {"Speakers (Acme)", "Speakers"},
      {"speakers, analog", "Speakers"},  // loose: the text before ", " in a label
      {"  PRO , left", "USB Speakers Pro"},
      {"Speakers In, x", nullptr},  // only output devices
      {", Speakers", nullptr},      // an empty key finds nothing
      {"Nowhere", nullptr},
  };
  for (const auto& [wanted, expected] : cases) {
    SCOPED_TRACE(wanted);
    const auto found = lookup::find(host, wanted);
    if (expected == nullptr) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->description()->name, expected);
    }
  }
  host.devices_error = "gone";
  EXPECT_FALSE(lookup::find(host, "X"));
}

TEST(DeviceLookup, NamesAreTheLabelAndTheExtendedName) {
  kal::test::FakeHost host;
  using Names = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(lookup::names(host.add(named("X", "Y"))), (Names{{"X", "X (Y)"}}));
  EXPECT_EQ(lookup::names(host.add(named("X"))), (Names{{"X", "X"}}));
  EXPECT_EQ(lookup::names(host.add(FakeDevice{})), Names{});
  EXPECT_EQ(lookup::held_card("X"), std::nullopt);
}

}  // namespace

// Finding a stored device name among a host's devices.
#include "core/audio_output/device_lookup.hpp"

#include <gtest/gtest.h>

#include "support/fake_audio_host.hpp"
#include "support/log_lines.hpp"

namespace {

namespace lookup = kal::core::audio_output::device_lookup;
using kal::platform::audio::DeviceDescription;
using kal::test::FakeDevice;

// The driver is fixed to "drv" and the manufacturer is absent unless given, so `named("X")` is the
// device whose shown label is "X (drv)".
FakeDevice named(std::string name, std::optional<std::string> manufacturer = {}) {
  return FakeDevice{DeviceDescription{std::move(name), std::move(manufacturer), "drv"}, {}, {}};
}

TEST(DeviceLookup, FindByEitherNameThenLoosely) {
  kal::test::FakeHost host;
  // The input goes in first: its name also contains "speakers", so a loose search that ignored
  // direction would stop here instead of reaching the output "Speakers".
  FakeDevice input = named("Speakers In");
  input.output = false;
  host.add(input);
  host.add(FakeDevice{});  // cannot be described
  host.add(named("X", "Y"));
  host.add(named("Speakers", "Acme"));
  // Contains "speakers" as well. The case "speakers, analog" expects the device added before it,
  // while "  PRO , left" reaches this one through the trimmed key, whatever its case.
  host.add(named("USB Speakers Pro"));
  host.add(FakeDevice{DeviceDescription{"Bare", {}, {}}, {}, {}});
  const std::pair<const char*, const char*> cases[] = {
      {"X", "X"},
      {"X (Y)", "X"},
      {"x", nullptr},        // exact means case too
      {"X (drv)", nullptr},  // beside a manufacturer the driver is no name of the device
      {"USB Speakers Pro (drv)", "USB Speakers Pro"},  // the shown label of a device without manufacturer
      {"Bare", "Bare"},
      {"Bare ()", nullptr},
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
  // "X" was found above. Once listing the devices fails, the same lookup ends with no device
  // rather than an error.
  host.devices_error = "gone";
  EXPECT_FALSE(lookup::find(host, "X"));
}

TEST(DeviceLookup, NamesAreTheLabelAndTheExtendedName) {
  kal::test::FakeHost host;
  using Names = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(lookup::names(host.add(named("X", "Y"))), (Names{{"X", "X (Y)"}}));
  // The driver does not enter the extended name: this device has "drv", yet both names are "X",
  // unlike its label.
  EXPECT_EQ(lookup::names(host.add(named("X"))), (Names{{"X", "X"}}));
  EXPECT_EQ(lookup::names(host.add(FakeDevice{})), Names{});
  EXPECT_EQ(lookup::held_card("X"), std::nullopt);
}

TEST(DeviceLookup, LabelPrefersTheManufacturerThenTheDriver) {
  EXPECT_EQ(lookup::label(DeviceDescription{"X", "Y", "drv"}), "X (Y)");
  EXPECT_EQ(lookup::label(DeviceDescription{"X", {}, "drv"}), "X (drv)");
  EXPECT_EQ(lookup::label(DeviceDescription{"X", {}, {}}), "X");
}

TEST(DeviceLookup, ChooseFallsBackToTheSystemOutputWarningOncePerName) {
  kal::test::LogLines log;
  kal::test::FakeHost host;
  host.add(named("X", "Y"));
  host.default_device = host.add(named("System"));
  const char* absent = "absente (débranchée ?) : sortie du système à la place";
  struct Case {
    std::optional<std::string> wanted;
    const char* chosen;
    bool warned;
  };
  // The order matters, because what was warned about carries over from one case to the next. The
  // second "A" is silent, but "A" after "B" warns again: only the latest absent name is
  // remembered.
  const Case cases[] = {
      {std::nullopt, "System", false}, {"X (Y)", "X", false}, {"X (drv)", "System", true},
      {"A", "System", true},          {"A", "System", false}, {"B", "System", true},
      {"A", "System", true},          {"x (y)", "System", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted.value_or("(none)"));
    // Emptied for each case, so a warning from an earlier one cannot count for this one.
    log.clear();
    auto chosen = lookup::choose(host, c.wanted);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->description()->name, c.chosen);
    EXPECT_EQ(log.contains(absent), c.warned);
    if (c.warned) { EXPECT_TRUE(log.contains("Sortie '" + *c.wanted + "' absente")); }
  }
  // Without a system output there is nothing to fall back to, so an absent name now ends in an
  // error.
  host.default_device = {};
  auto none = lookup::choose(host, std::string("Nowhere"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Pas de périphérique audio");
  EXPECT_FALSE(lookup::reclaim_if_held("X"));
}

}  // namespace

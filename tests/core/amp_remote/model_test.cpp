// The amplifier model: the View's exact JSON, the readers of Amp and Command.
#include "core/amp_remote/model.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kal::core::amp_remote {
namespace {

// Compares the whole text, so key order, number format and null for unset optionals are all fixed;
// renaming or reordering a field breaks this test.
TEST(AmpModel, ViewJsonIsByteExact) {
  Status status = initial_status(Brand::Yamaha);
  status.caps.inputs = {{"NET", "Network"}};
  status.caps.volume_step = 0.5F;
  status.state.main.volume = 41.5F;
  status.state.main.input = "NET";
  status.state.net.cursor = 2;
  status.state.net.lines = {{"Radio", "folder"}};
  status.state.net.cover_rev = 3;
  status.cover = Cover{"image/jpeg", {1, 2, 3}};  // never shown
  // The view is built from the amp, the caps and the state. The cover's bytes stay behind in the
  // status, and only cover_rev tells a reader that the picture changed.
  const std::optional<View> view =
      View{{"d:1", "Salon", Brand::Denon, "AVR-X", "10.0.0.5", 23}, status.caps, status.state};
  EXPECT_EQ(to_json(view).dump(),
            R"({"amp":{"id":"d:1","name":"Salon","brand":"denon","model":"AVR-X","ip":"10.0.0.5","port":23},)"
            R"("caps":{"inputs":[{"id":"NET","name":"Network"}],"modes":[],"volume_max":100.0,"volume_step":0.5,)"
            R"("tone":null,"zone2":false},)"
            R"("state":{"connected":false,"main":{"power":false,"volume":41.5,"muted":false,"input":"NET"},)"
            R"("zone2":null,"mode":null,"bass":null,"treble":null,)"
            R"("net":{"title":"","count":0,"cursor":2,"lines":[{"text":"Radio","kind":"folder"}],"playback":false,)"
            R"("track":"","artist":"","album":"","time":"","status":"","cover_rev":3}}})");
  // No view is written as a plain null, not as an empty object.
  EXPECT_EQ(to_json(std::optional<View>()).dump(), "null");
}

// 0.1F widened to double would print as 0.10000000149011612, so the shortest text that gives the
// same float is wanted. JSON has no infinity, hence null.
TEST(AmpModel, FloatsShortestAndNonFiniteNull) {
  ZoneState zone;
  zone.volume = 0.1F;
  EXPECT_EQ(to_json(zone)["volume"].dump(), "0.1");
  zone.volume = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(to_json(zone)["volume"].is_null());
}

// The revision must take part in the comparison, or a new cover with otherwise equal fields would
// pass for no change.
TEST(AmpModel, StatesDifferingOnlyInCoverRevisionDiffer) {
  State a;
  State b;
  EXPECT_EQ(a, b);
  b.net.cover_rev = 1;
  EXPECT_NE(a, b);
}

TEST(AmpModel, AmpTextRoundTripsAndBadOnesAreRefused) {
  const Amp amp{"onkyo:1", "Séjour", Brand::Onkyo, "TX-NR", "192.168.1.9", 60128};
  const std::string text = amp_text(amp);
  // The accented letter is written as UTF-8 and not as an escape.
  EXPECT_EQ(text, R"({"id":"onkyo:1","name":"Séjour","brand":"onkyo","model":"TX-NR","ip":"192.168.1.9","port":60128})");
  auto back = read_amp_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, amp);
  // In order: no model, a port above 65535, an unknown brand, a repeated key, empty text and an
  // unfinished object. The repeated key is refused instead of letting one of the two values win.
  for (const char* bad : {R"({"id":"a","name":"n","brand":"denon","ip":"1.2.3.4","port":23})",
                          R"({"id":"a","name":"n","brand":"denon","model":"m","ip":"1.2.3.4","port":70000})",
                          R"({"id":"a","name":"n","brand":"sony","model":"m","ip":"1.2.3.4","port":23})",
                          R"({"id":"a","id":"b","name":"n","brand":"denon","model":"m","ip":"1.2.3.4","port":23})",
                          "", "{"})
    EXPECT_FALSE(read_amp_text(bad)) << bad;
}

struct CommandCase {
  const char* text;
  bool ok;
};

// Fields may come in any order, so "type" need not be first, and a field the command does not use,
// such as the zone of a mode, is accepted. Repeated keys are refused. Limits are tried on both
// sides: ids of 64 characters pass and 65 fail, 2147483648 is one past a 32-bit integer and 256
// one past a byte. Control characters in an id are refused, since a carriage return would end the
// message early and send the rest as a second command.
TEST(AmpModel, CommandReader) {
  const CommandCase cases[] = {
      {R"({"zone":"main","type":"volume","value":40})", true},
      {R"({"type":"volume","zone":"main","value":40.5})", true},
      {R"({"type":"bass","value":-6})", true},
      {R"({"type":"bass","value":2.5})", false},
      {R"({"type":"bass","value":2147483648})", false},
      {R"({"type":"net_select","line":0})", true},
      {R"({"type":"net_select","line":256})", false},
      {R"({"type":"power","zone":"main"})", false},
      {R"({"type":"power","zone":"zone3","on":true})", false},
      {R"({"type":"power","zone":"main","on":1})", false},
      {R"({"type":"eject"})", false},
      {R"({"zone":"main"})", false},
      {R"({"type":"mode","zone":"main","id":"STEREO"})", true},
      {R"({"type":"mode","type":"mode","id":"STEREO"})", false},
      {R"({"type":"mode","id":"STEREO","id":"DIRECT"})", false},
      {R"({"type":"input","zone":"main","id":"CD\rPWSTANDBY"})", false},
      {R"({"type":"input","zone":"main","id":"CD\u007f"})", false},
      {R"({"type":"mode","id":"0123456789012345678901234567890123456789012345678901234567890123"})", true},
      {R"({"type":"mode","id":"01234567890123456789012345678901234567890123456789012345678901234"})", false},
      {R"({"type":"nav","key":"enter"})", true},
      {R"({"type":"nav","key":"select"})", false},
      {R"({"type":"transport","action":"shuffle"})", true},
      {R"({"type":"volume_step","zone":"zone2","up":false})", true},
      {R"({"type":"mute","zone":"zone2","on":true})", true},
  };
  for (const auto& c : cases) {
    auto read = read_command_text(c.text);
    // error() is read only when there is no value, as it may not be called on a successful result.
    EXPECT_EQ(read.has_value(), c.ok) << c.text << (read ? "" : " → " + read.error());
  }
  auto volume = read_command_text(R"({"type":"volume","zone":"zone2","value":40})");
  ASSERT_TRUE(volume);
  // The whole number 40 in the text is accepted for a float field. std::get throws if the reader
  // chose another command type.
  EXPECT_EQ(std::get<cmd::Volume>(*volume).value, 40.0F);
  EXPECT_EQ(std::get<cmd::Volume>(*volume).zone, Zone::Zone2);
  // The error text is compared exactly and names the missing field.
  EXPECT_EQ(read_command_text(R"({"type":"power","zone":"main"})").error(), "missing field `on`");
}

// These are the caps before any line from the receiver is read. Two brands start with built-in
// inputs and modes; the third starts with no inputs and no tone range.
TEST(AmpModel, InitialCapsPerBrand) {
  const Status onkyo = initial_status(Brand::Onkyo);
  EXPECT_EQ(onkyo.caps.inputs.size(), 10U);
  EXPECT_EQ(onkyo.caps.modes.size(), 7U);
  // The range runs from -10 to 10 in steps of 2.
  EXPECT_EQ(onkyo.caps.tone, (ToneRange{-10, 10, 2}));
  const Status denon = initial_status(Brand::Denon);
  EXPECT_EQ(denon.caps.inputs.size(), 13U);
  EXPECT_EQ(denon.caps.modes.size(), 8U);
  // The main volume is limited to this value when encoded, so a request for 120 goes out as 98
  // until the receiver reports another maximum.
  EXPECT_EQ(denon.caps.volume_max, 98.0F);
  EXPECT_EQ(denon.caps.volume_step, 0.5F);
  const Status yamaha = initial_status(Brand::Yamaha);
  EXPECT_TRUE(yamaha.caps.inputs.empty());
  EXPECT_FALSE(yamaha.caps.tone);
  EXPECT_EQ(yamaha.caps.volume_max, 100.0F);
}

}  // namespace
}  // namespace kal::core::amp_remote

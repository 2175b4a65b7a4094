// The Denon/Marantz codec: decoding of the receiver's lines, the messages of
// each command, and the UPnP devices it takes.
#include "core/amp_remote/denon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kal::core::amp_remote {
namespace {
namespace KAL_UNITY_ID {

// Runs lines through one codec into one Status, as a connection would. The codec and status live
// as long as the Fed, so later lines build on what earlier ones set, and a test that needs a clean
// start makes a new Fed. feed() returns the number of bytes consumed, while lines() ends each text
// with a carriage return and expects all of it to be taken.
struct Fed {
  DenonCodec codec;
  Status status = initial_status(Brand::Denon);
  std::size_t scanned = 0;
  std::size_t feed(std::string_view bytes) { return codec.feed(bytes, status, scanned); }
  void lines(std::initializer_list<std::string_view> ls) {
    for (auto l : ls) {
      const std::string line = std::string(l) + "\r";
      // Each line is a new buffer, so the count kept for the previous one must not carry over.
      scanned = 0;
      EXPECT_EQ(feed(line), line.size());
    }
  }
};

TEST(DenonFeed, ConsumesUpToTheLastCarriageReturn) {
  Fed f;
  // "MV50" and its carriage return are the 5 bytes taken; "MU" is an unfinished line and stays
  // with the caller, who must pass it again with more bytes added.
  EXPECT_EQ(f.feed("MV50\rMU"), 5U);
  EXPECT_EQ(f.status.state.main.volume, 50.0F);
  std::string tail = "MU";
  // The tail stays until its end arrives.
  EXPECT_EQ(f.feed(tail), 0U);
  tail += "ON";
  // "MUON" already reads as a whole command, but nothing is consumed before the carriage return.
  EXPECT_EQ(f.feed(tail), 0U);
  tail += "\r";
  EXPECT_EQ(f.feed(tail), tail.size());
  EXPECT_TRUE(f.status.state.main.muted);
  // Line feeds before a line and invalid UTF-8 in it.
  EXPECT_EQ(f.feed("\n\nSI\xff\xfe\r"), 7U);
  // Each of the two invalid bytes becomes one U+FFFD, which is EF BF BD in UTF-8. The count of 7
  // includes the two line feeds, which are dropped before the prefix is matched.
  EXPECT_EQ(f.status.state.main.input, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(f.feed("\xC3\xA9X\r"), 4U);  // first two bytes not two characters: skipped
}

// Two digits are whole steps and a third digit adds the half: 805 is 80.5. 99 stands for the
// bottom of the scale and gives 0, not 99. One digit, four digits or letters leave the volume
// unset.
TEST(DenonFeed, Volumes) {
  struct Case {
    const char* line;
    std::optional<float> volume;
  } cases[] = {{"MV99", 0.0F}, {"MV805", 80.5F}, {"MV8", std::nullopt}, {"MV8050", std::nullopt},
               {"MV00", 0.0F}, {"MV505", 50.5F}, {"MVabc", std::nullopt}};
  for (const auto& c : cases) {
    // A new Fed for each case, so that nullopt proves the line was ignored and no value from the
    // case before remains.
    Fed f;
    f.lines({c.line});
    EXPECT_EQ(f.status.state.main.volume, c.volume) << c.line;
  }
  Fed f;
  // This line also starts with "MV", so it must be told apart from a volume: it changes the cap
  // and leaves the volume unset.
  f.lines({"MVMAX 98"});
  EXPECT_EQ(f.status.caps.volume_max, 98.0F);
  EXPECT_FALSE(f.status.state.main.volume);
}

TEST(DenonFeed, PowerMuteInputModeTone) {
  Fed f;
  // Tone values are centred on 50: 44 - 50 = -6 and 56 - 50 = 6.
  f.lines({"ZMON", "MUON", "SICD", "MSDOLBY DIGITAL", "PSBAS 44", "PSTRE 56"});
  EXPECT_TRUE(f.status.state.main.power);
  EXPECT_TRUE(f.status.state.main.muted);
  EXPECT_EQ(f.status.state.main.input, "CD");
  EXPECT_EQ(f.status.state.mode, (Choice{"DOLBY DIGITAL", "Dolby Digital"}));
  EXPECT_EQ(f.status.state.bass, -6);
  EXPECT_EQ(f.status.state.treble, 6);
  // "MSQUICK1" shares the mode prefix but is no mode, so the mode from the line before it stays.
  // The tone values 120 and x are refused and the old ones kept.
  f.lines({"MSMCH STEREO", "MSQUICK1", "PSBAS 120", "PSTRE x", "MUOFF"});
  EXPECT_EQ(f.status.state.mode, (Choice{"MCH STEREO", "Multi Ch Stereo"}));
  EXPECT_EQ(f.status.state.bass, -6);
  EXPECT_EQ(f.status.state.treble, 6);
  EXPECT_FALSE(f.status.state.main.muted);
  f.lines({"MUX"});
  EXPECT_FALSE(f.status.state.main.muted);
  // Standby of the whole unit switches off both zones, including zone 2, which was turned on just
  // before.
  f.lines({"Z2ON", "PWSTANDBY"});
  EXPECT_FALSE(f.status.state.main.power);
  EXPECT_FALSE(f.status.state.zone2->power);
}

TEST(DenonFeed, ZoneTwo) {
  Fed f;
  // Any first line for zone 2 creates its state and sets the cap, even one that fills no field;
  // the state then equals a default ZoneState.
  f.lines({"Z2CV FL 50"});
  ASSERT_TRUE(f.status.state.zone2);
  EXPECT_TRUE(f.status.caps.zone2);
  EXPECT_EQ(*f.status.state.zone2, ZoneState{});
  // Input names follow "Z2" directly, as in "Z2CD", so these other reports must be recognised or
  // they would show up as inputs.
  f.lines({"Z2SMART1", "Z2QUICK1", "Z2FAVORITE1", "Z2STBY2H", "Z2SLP030", "Z2HPF"});
  EXPECT_FALSE(f.status.state.zone2->input);
  f.lines({"Z2CD", "Z250", "Z2MUON", "Z2ON"});
  EXPECT_EQ(f.status.state.zone2->input, "CD");
  EXPECT_EQ(f.status.state.zone2->volume, 50.0F);
  EXPECT_TRUE(f.status.state.zone2->muted);
  EXPECT_TRUE(f.status.state.zone2->power);
  // Text after "OFF" does not prevent the match.
  f.lines({"Z2MUOFFX"});
  EXPECT_FALSE(f.status.state.zone2->muted);
}

TEST(DenonFeed, SourceNamesAndDeletedSources) {
  Fed f;
  const auto before = f.status.caps.inputs;
  // The first reported name replaces the built-in list instead of adding to it. The trailing space
  // is trimmed, and "SSFUNX", which has no name after the source, adds nothing.
  f.lines({"SSFUNCD CD Player ", "SSFUNNET Network", "SSFUNX"});
  EXPECT_EQ(f.status.caps.inputs, (std::vector<Choice>{{"CD", "CD Player"}, {"NET", "Network"}}));
  f.lines({"SSSODCD DEL"});
  EXPECT_EQ(f.status.caps.inputs, (std::vector<Choice>{{"NET", "Network"}}));
  f.lines({"SSSODNET DEL"});  // every source deleted: the list stays
  EXPECT_EQ(f.status.caps.inputs, (std::vector<Choice>{{"NET", "Network"}}));
  // CD returns under its reported name, so names outlive a deletion. NET now disappears: its
  // deletion was remembered while the list was held back from becoming empty.
  f.lines({"SSSODCD USE"});
  EXPECT_EQ(f.status.caps.inputs, (std::vector<Choice>{{"CD", "CD Player"}}));
  EXPECT_NE(before, f.status.caps.inputs);
}

TEST(DenonFeed, NetworkScreen) {
  Fed f;
  // The explicit length keeps the two NULs: 5 + 7 + 2 = 14 bytes. The literal is split because the
  // "A" of "Artists" would otherwise be read as another hex digit of the escape.
  f.lines({"NSE0Music Server", std::string_view("NSE3\x02" "Artists\0\0", 14), "NSE5\x09Song"});
  // A reference into the status, so the checks below see what later lines change.
  const Net& net = f.status.state.net;
  EXPECT_EQ(net.title, "Music Server");
  EXPECT_FALSE(net.playback);
  // Screen line n is stored at index n - 1, so "NSE5" makes the list five long and the lines not
  // received are left as defaults.
  ASSERT_EQ(net.lines.size(), 5U);
  EXPECT_EQ(net.lines[0], NetLine{});
  EXPECT_EQ(net.lines[2], (NetLine{"Artists", "folder"}));
  EXPECT_EQ(net.lines[4], (NetLine{"Song", "track"}));
  EXPECT_EQ(net.cursor, 4);
  // The byte after the line number is a flag and not text, here "0", so the text is "Plain". The
  // title must match in full to switch to playback.
  f.lines({"NSE10Plain", "NSE0Now Playin"});
  EXPECT_EQ(f.status.state.net.lines[0], (NetLine{"Plain", "item"}));
  EXPECT_FALSE(f.status.state.net.playback);
  // The title comes first because it decides how the following lines are read: as track, artist,
  // album and time instead of list entries. The list and cursor are cleared, and the percentage is
  // cut from the time.
  f.lines({"NSE0Now Playing", "NSE1 Track", "NSE2 Artist", "NSE4 Album", "NSE5 1:23 45%", "NSE3 x"});
  EXPECT_TRUE(net.playback);
  EXPECT_TRUE(net.lines.empty());
  EXPECT_FALSE(net.cursor);
  EXPECT_EQ(net.track, "Track");
  EXPECT_EQ(net.artist, "Artist");
  EXPECT_EQ(net.album, "Album");
  EXPECT_EQ(net.time, "1:23");
}

// Checks that each message ends in a carriage return and strips it, so the expectations stay
// readable. The status is a copy, so every call starts from what the test set.
std::vector<std::string> encode(const Command& command, Status status = initial_status(Brand::Denon)) {
  DenonCodec codec;
  auto out = codec.encode(command, status);
  for (auto& m : out) {
    EXPECT_EQ(m.back(), '\r');
    m.pop_back();
  }
  return out;
}

using V = std::vector<std::string>;

TEST(DenonEncode, Commands) {
  EXPECT_EQ(encode(cmd::Power{Zone::Main, true}), V{"ZMON"});
  EXPECT_EQ(encode(cmd::Power{Zone::Zone2, false}), V{"Z2OFF"});
  // The main zone rounds to half steps, 50.3 to 50.5, written without the point as 505. Whole
  // values use two digits, and values are held between 0 and the cap of 98.
  EXPECT_EQ(encode(cmd::Volume{Zone::Main, 50.3F}), V{"MV505"});
  EXPECT_EQ(encode(cmd::Volume{Zone::Main, 5.0F}), V{"MV05"});
  EXPECT_EQ(encode(cmd::Volume{Zone::Main, 120.0F}), V{"MV98"});
  EXPECT_EQ(encode(cmd::Volume{Zone::Main, -3.0F}), V{"MV00"});
  // Zone 2 takes whole steps only, so 30.5 goes out as 31.
  EXPECT_EQ(encode(cmd::Volume{Zone::Zone2, 30.5F}), V{"Z231"});
  EXPECT_EQ(encode(cmd::VolumeStep{Zone::Zone2, true}), V{"Z2UP"});
  EXPECT_EQ(encode(cmd::Mute{Zone::Main, true}), V{"MUON"});
  EXPECT_EQ(encode(cmd::Mute{Zone::Zone2, false}), V{"Z2MUOFF"});
  EXPECT_EQ(encode(cmd::Input{Zone::Main, "CD"}), V{"SICD"});
  EXPECT_EQ(encode(cmd::Input{Zone::Zone2, "CD"}), V{"Z2CD"});
  EXPECT_EQ(encode(cmd::Mode{"PURE DIRECT"}), V{"MSPURE DIRECT"});
  // Tone control is switched on before the value is sent, and both values are queried afterwards.
  // -60 + 50 is below the range and becomes 00.
  EXPECT_EQ(encode(cmd::Bass{-60}), (V{"PSTONE CTRL ON", "PSBAS 00", "PSBAS ?", "PSTRE ?"}));
  EXPECT_EQ(encode(cmd::Treble{60}), (V{"PSTONE CTRL ON", "PSTRE 99", "PSBAS ?", "PSTRE ?"}));
  // Adding 50 to this value before limiting it would overflow.
  EXPECT_EQ(encode(cmd::Bass{std::numeric_limits<std::int32_t>::max()})[1], "PSBAS 99");
  EXPECT_EQ(encode(cmd::Transport{Transport::PlayPause}), (V{"NS9A", "NSE"}));
  EXPECT_EQ(encode(cmd::Transport{Transport::Shuffle}), (V{"NSRND", "NSE"}));

  Status net = initial_status(Brand::Denon);
  // With no network input selected, keys go to the receiver's own menu. On "NET" they steer the
  // network screen, and "NSE" asks for the new screen.
  EXPECT_EQ(encode(cmd::Nav{NavKey::Up}, net), V{"MNCUP"});
  net.state.main.input = "CD";
  EXPECT_EQ(encode(cmd::Nav{NavKey::Home}, net), V{"MNMEN OFF"});
  net.state.main.input = "NET";
  EXPECT_EQ(encode(cmd::Nav{NavKey::Up}, net), (V{"NS90", "NSE"}));
  EXPECT_EQ(encode(cmd::Nav{NavKey::Menu}, net), (V{"MNMEN ON", "NSE"}));
  net.state.net.cursor = 5;
  // Selecting walks the cursor from 5 up to 2, three steps, and then confirms.
  EXPECT_EQ(encode(cmd::NetSelect{2}, net), (V{"NS90", "NS90", "NS90", "NS94", "NSE"}));
  EXPECT_EQ(encode(cmd::NetSelect{5}, net), (V{"NS94", "NSE"}));
  net.state.net.cursor.reset();
  EXPECT_EQ(encode(cmd::NetSelect{1}, net), (V{"NS91", "NS94", "NSE"}));
  net.state.net.status = "play";
  EXPECT_EQ(encode(cmd::Transport{Transport::PlayPause}, net), (V{"NS9B", "NSE"}));
}

TEST(DenonCodec, HelloKeepAliveGap) {
  DenonCodec codec;
  const auto hello = codec.hello();
  // Stops the test here on a wrong size, since front() and back() need a message to exist.
  ASSERT_EQ(hello.size(), 13U);
  EXPECT_EQ(hello.front(), "PW?\r");
  EXPECT_EQ(hello.back(), "NSE\r");
  EXPECT_EQ(codec.keepalive(), "PW?\r");
  EXPECT_EQ(codec.gap(), std::chrono::milliseconds(60));
}

TEST(DenonUpnp, AmpFromDevice) {
  // The repeated "uuid:" is removed entirely, and the maker is found in any letter case and inside
  // a longer name.
  auto amp = denon::amp_from_upnp("uuid:uuid:abc", "Salon", "MARANTZ Japan", "SR6015", "192.168.1.20");
  ASSERT_TRUE(amp);
  EXPECT_EQ(*amp, (Amp{"denon:abc", "Salon", Brand::Denon, "SR6015", "192.168.1.20", 23}));
  EXPECT_TRUE(denon::amp_from_upnp("uuid:x", "A", "Denon", "AVR-X2700H", "1.2.3.4"));
  EXPECT_FALSE(denon::amp_from_upnp("uuid:x", "A", "Sony", "STR", "1.2.3.4"));
  // The maker alone is not enough: these models are speakers and soundbars and are refused by
  // model name.
  for (const char* model : {"HEOS 1", "Denon Home 150", "DHT-S716H Soundbar"})
    EXPECT_FALSE(denon::amp_from_upnp("uuid:x", "A", "Denon", model, "1.2.3.4")) << model;
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::core::amp_remote

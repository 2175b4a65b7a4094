// The Onkyo eISCP codec: frames both ways, the receiver's messages, the
// commands, the NRI description and jacket art.
#include "core/amp_remote/onkyo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/images.hpp"
#include "support/process.hpp"

namespace kal::core::amp_remote {
namespace {
namespace KAL_UNITY_ID {

// A frame as a receiver sends it: payload ended by SUB CR LF.
std::string incoming(std::string_view message, std::uint32_t header = 16) {
  // For PWR01 the payload is 2 + 5 + 3 = 10 bytes, so with the 16-byte header the whole frame is
  // 26 bytes long.
  std::string payload = "!1" + std::string(message) + "\x1a\r\n";
  std::string frame = "ISCP";
  // Header size and payload size go out as 32-bit numbers, high byte first. The tests below rely
  // on this layout when they patch byte 7, the low byte of the header size, and byte 8, the high
  // byte of the payload size.
  for (std::uint32_t v : {header, static_cast<std::uint32_t>(payload.size())})
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((v >> shift) & 0xFFU);
  // The length has to be given because the literal holds NUL bytes; without it the string would
  // end after the first byte.
  frame += std::string("\x01\0\0\0", 4);
  // A header declared longer than 16 is filled up with zeros so that the payload starts where the
  // header size says. With 20, four zeros are added.
  frame += std::string(header > 16 ? header - 16 : 0, '\0');
  return frame + payload;
}

TEST(OnkyoFrames, FrameUnitIsExact) {
  const std::string frame = onkyo::frame_unit('1', "PWRQSTN");
  // An outgoing frame ends in a bare CR, so its payload is 2 + 7 + 1 = 10 bytes, written as 0x0a.
  // The explicit 26 keeps the NULs inside the expected string.
  EXPECT_EQ(frame, std::string("ISCP\0\0\0\x10\0\0\0\x0a\x01\0\0\0!1PWRQSTN\r", 26));
}

// Two different empties are told apart here. No result at all means that more bytes must come,
// while a result without a message means a whole frame was used up but its payload does not start
// with the bang. Leading junk counts as consumed, so "xx" adds 2, and an invalid UTF-8 byte comes
// back as the replacement character.
TEST(OnkyoFrames, NextMessage) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> consumed;
    std::optional<std::string> message;
  };
  const std::string pwr = incoming("PWR01");
  std::string short_header = pwr;
  short_header[7] = 8;  // a header size of 8 is taken as 16
  std::string not_bang = pwr;
  // Byte 16 is the first one after the header, where the payload's exclamation mark stands.
  not_bang[16] = '?';
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"ISC", std::nullopt, std::nullopt},
      {"junkjunk", std::nullopt, std::nullopt},
      {pwr.substr(0, 15), std::nullopt, std::nullopt},
      {pwr.substr(0, pwr.size() - 1), std::nullopt, std::nullopt},
      {pwr, pwr.size(), "PWR01"},
      {"xx" + pwr, pwr.size() + 2, "PWR01"},
      {incoming("MVL28", 20), incoming("MVL28", 20).size(), "MVL28"},
      {short_header, pwr.size(), "PWR01"},
      {not_bang, pwr.size(), std::nullopt},
      {incoming(""), incoming("").size(), ""},
      {incoming("\xff" "AB"), incoming("\xff" "AB").size(), "\xEF\xBF\xBD" "AB"},
  };
  for (const auto& c : cases) {
    const auto found = onkyo::next_message(c.bytes);
    // The check on presence is fatal because the lines after it read both optionals; the size of
    // the input is printed to tell which case failed.
    ASSERT_EQ(found.has_value(), c.consumed.has_value()) << c.bytes.size();
    if (!found) continue;
    EXPECT_EQ(found->consumed, *c.consumed);
    EXPECT_EQ(found->message, c.message);
  }
  // A frame declared far past what can arrive is only waited for.
  std::string huge = pwr;
  // The payload size becomes 0xFF00000A, over four billion bytes, while 10 are there.
  huge[8] = '\xff';
  EXPECT_FALSE(onkyo::next_message(huge));
}

// The return value of feed is the number of bytes the caller may drop. It covers whole frames and
// leaves a started one for the next call, where the same bytes are passed again with more behind
// them. The test keeps one scanned value across the calls, as one connection's buffer would.
TEST(OnkyoFeed, TwoFramesAndHalfAThird) {
  OnkyoCodec codec;
  Status status = initial_status(Brand::Onkyo);
  const std::string a = incoming("PWR01");
  const std::string b = incoming("MVL32");
  const std::string c = incoming("AMT01");
  std::string bytes = a + b + c.substr(0, 10);
  std::size_t scanned = 0;
  EXPECT_EQ(codec.feed(bytes, status, scanned), a.size() + b.size());
  EXPECT_TRUE(status.state.main.power);
  EXPECT_EQ(status.state.main.volume, 50.0F);
  std::string rest = c.substr(0, 10);
  // Tries the third frame at lengths 10 to 25 of its 26 bytes. None of these may consume anything
  // or lose the progress made so far.
  for (std::size_t i = 10; i < c.size(); ++i) {
    EXPECT_EQ(codec.feed(rest, status, scanned), 0U);
    rest += c[i];
  }
  EXPECT_EQ(codec.feed(rest, status, scanned), c.size());
  EXPECT_TRUE(status.state.main.muted);
}

// Holds one codec and one status for a whole test, so that messages build on what earlier ones
// left. Jacket art needs this, since a picture is gathered over several messages.
struct Applied {
  OnkyoCodec codec;
  Status status = initial_status(Brand::Onkyo);
  void operator()(std::initializer_list<std::string_view> messages) {
    for (auto m : messages) codec.apply(m, status);
  }
};

TEST(OnkyoApply, MainZoneModeTone) {
  Applied a;
  // Volume is hexadecimal, 0x32 being 50 at a step of 1. The input code is put in upper case, and
  // a mode code without a known name is shown as "Mode 5A". In TFRB+AT00 the A is a hex digit,
  // giving bass 10, and T starts the treble.
  a({"PWR01", "MVL32", "AMT00", "SLI2b", "LMD5A", "TFRB+AT00"});
  EXPECT_TRUE(a.status.state.main.power);
  EXPECT_EQ(a.status.state.main.volume, 50.0F);
  EXPECT_EQ(a.status.state.main.input, "2B");
  EXPECT_EQ(a.status.state.mode, (Choice{"5A", "Mode 5A"}));
  EXPECT_EQ(a.status.state.bass, 10);
  EXPECT_EQ(a.status.state.treble, 0);
  // A tone message that carries treble alone must leave the bass at 10. N/A for the power reads as
  // off.
  a({"TFRT-2", "LMD0C", "PWRN/A"});
  EXPECT_EQ(a.status.state.bass, 10);
  EXPECT_EQ(a.status.state.treble, -2);
  EXPECT_EQ(a.status.state.mode, (Choice{"0C", "All Ch Stereo"}));
  EXPECT_FALSE(a.status.state.main.power);
  // The step scales the raw number, so the same MVL32 now gives 50 x 0.5 = 25.
  a.status.caps.volume_step = 0.5F;
  a({"MVL32"});
  EXPECT_EQ(a.status.state.main.volume, 25.0F);
  // N/A empties the volume and the mode instead of keeping the old values. PW is shorter than a
  // three-letter code and has to be survived.
  a({"MVLN/A", "LMDN/A", "PW"});
  EXPECT_FALSE(a.status.state.main.volume);
  EXPECT_FALSE(a.status.state.mode);
}

// Zone 2 does not exist until a message gives it a real value. N/A for its volume does not create
// it, a mute answer does, with power off and the other fields empty, and N/A for its power removes
// it again, from the state and from the capabilities.
TEST(OnkyoApply, ZoneTwo) {
  Applied a;
  a({"ZVLN/A"});
  EXPECT_FALSE(a.status.state.zone2);
  EXPECT_FALSE(a.status.caps.zone2);
  a({"ZMT01"});
  ASSERT_TRUE(a.status.state.zone2);
  EXPECT_EQ(*a.status.state.zone2, (ZoneState{false, std::nullopt, true, std::nullopt}));
  a({"ZPW01", "ZVL14", "SLZ2e"});
  // ZVL14 is 0x14, so 20, and the mute set by the earlier message is kept.
  EXPECT_EQ(*a.status.state.zone2, (ZoneState{true, 20.0F, true, "2E"}));
  a({"ZPWN/A"});
  EXPECT_FALSE(a.status.state.zone2);
  EXPECT_FALSE(a.status.caps.zone2);
}

TEST(OnkyoApply, NetworkScreen) {
  Applied a;
  a({"NLSU3-Radio"});
  ASSERT_EQ(a.status.state.net.lines.size(), 4U);
  EXPECT_EQ(a.status.state.net.lines[3], (NetLine{"Radio", "item"}));
  // The P after the cursor clears the lines gathered so far, while the digit before it sets the
  // cursor. With a dash in place of the digit there is no cursor, and a line whose index is not a
  // digit is left out.
  a({"NLSU0FMusic", "NLSC2P"});
  EXPECT_TRUE(a.status.state.net.lines.empty());
  EXPECT_EQ(a.status.state.net.cursor, 2);
  a({"NLSU0FMusic", "NLSC-P", "NLSUx-No"});
  EXPECT_TRUE(a.status.state.net.lines.empty());
  EXPECT_FALSE(a.status.state.net.cursor);
  // The 22-character header: screen type at 3, item count at 9 to 12.
  const std::string list = "NLT" "01" "1" "00000" "0010" "0000000000";
  const std::string playing = "NLT" "01" "2" "00000" "0010" "0000000000";
  ASSERT_EQ(list.size(), 25U);
  a.codec.apply(list + "NET", a.status);
  a({"NTISong", "NATArtist ", "NALAlbum", "NTM01:23/04:56", "NSTp--"});
  // A reference into the live status, so the checks further down see what the later messages
  // change.
  const Net& net = a.status.state.net;
  EXPECT_FALSE(net.playback);
  EXPECT_EQ(net.count, 0x10U);
  EXPECT_EQ(net.title, "NET");
  EXPECT_EQ(net.artist, "Artist ");
  EXPECT_EQ(net.time, "01:23 / 04:56");
  EXPECT_EQ(net.status, "pause");
  // A title on a playback screen does not replace the list's title, hence NET is still expected
  // below. The shorter NLT012 that follows lacks the full header, a time of dashes gives an empty
  // text, and an empty NST is tolerated.
  a.codec.apply(playing + "Other", a.status);
  a({"NLT012", "NTM--:--/--:--", "NST", "NSTP"});
  EXPECT_TRUE(net.playback);
  EXPECT_EQ(net.title, "NET");
  EXPECT_EQ(net.time, "");
  EXPECT_EQ(net.status, "play");
}

TEST(OnkyoApply, JacketArt) {
  kal::test::TempDir dir;
  const auto jpeg = dir.path() / "cover.jpg";
  ASSERT_EQ(kal::test::magick({"-size", "32x32", "xc:#3366cc", jpeg.string()}), "");
  const auto bytes = kal::test::read_bytes(jpeg);
  std::string hex;
  for (auto b : bytes) hex += fmt::format("{:02X}", b);
  // Clearing the lowest bit makes the cut even, so no byte's two hex digits are split between
  // packets. With 100 digits, 33 becomes 32 and the packets hold 32, 32 and 36.
  const std::size_t third = hex.size() / 3 & ~std::size_t{1};
  Applied a;
  // The first digit after NJA is the picture type, the second the packet's place: 0 first, 1 in
  // between, 2 last. The cover appears, and its revision moves, once the last packet is in.
  a({"NJA10" + hex.substr(0, third), "NJA11" + hex.substr(third, third), "NJA12" + hex.substr(2 * third)});
  ASSERT_TRUE(a.status.cover);
  EXPECT_EQ(a.status.cover->mime, "image/jpeg");
  EXPECT_EQ(a.status.cover->bytes, bytes);
  EXPECT_EQ(a.status.state.net.cover_rev, 1U);
  // A first packet mid-transfer restarts it; type 0 is a BMP.
  a({"NJA00FFFF", "NJA00AB", "NJA02CD"});
  EXPECT_EQ(a.status.cover->mime, "image/bmp");
  // FF FF from the abandoned transfer must not show up in front of the new bytes.
  EXPECT_EQ(a.status.cover->bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(a.status.state.net.cover_rev, 2U);
  // Removing the cover counts as one revision. The second NJAn finds nothing to remove, and the
  // other two messages carry no usable packet, so the revision stops at 3.
  a({"NJAn", "NJAn", "NJA2-http://x", "NJA1"});
  EXPECT_FALSE(a.status.cover);
  EXPECT_EQ(a.status.state.net.cover_rev, 3U);
}

TEST(OnkyoApply, JacketArtPastItsCapIsDropped) {
  Applied a;
  a({"NJA10AB", "NJA12CD"});
  ASSERT_TRUE(a.status.cover);
  // One chunk is 2^20 hex digits, which is 512 KiB of picture. Seventeen of them come to 8.5 MiB.
  const std::string chunk(1U << 20U, 'A');
  a.codec.apply("NJA10", a.status);
  for (int i = 0; i < 17; ++i) a.codec.apply("NJA11" + chunk, a.status);
  // The last packet of a dropped transfer must not publish a cut picture, so the earlier cover and
  // its revision stay as they were.
  a({"NJA12EF"});
  EXPECT_EQ(a.status.cover->bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(a.status.state.net.cover_rev, 1U);
  a({"NJA10EF", "NJA12"});  // the next transfer goes through
  EXPECT_EQ(a.status.cover->bytes, (std::vector<std::uint8_t>{0xEF}));
}

// The description fills the capabilities. Selectors with value 0 are left out, and so is id 80
// although its value is 1. Ids are put in upper case, a missing name becomes empty, and a volume
// step of 0 stands for half steps.
TEST(OnkyoNri, Description) {
  Applied a;
  a.codec.apply(
      "NRI<device><selectorlist><selector id=\"10\" value=\"1\" name=\"BD/DVD\"/><selector id=\"2b\" value=\"1\"/>"
      "<selector id=\"80\" value=\"1\" name=\"X\"/><selector id=\"23\" value=\"0\" name=\"CD\"/></selectorlist>"
      "<zonelist><zone id=\"1\" value=\"1\" volmax=\"82\" volstep=\"0\"/><zone id=\"2\" value=\"1\"/>"
      "<zone id=\"22\" value=\"0\"/></zonelist>"
      "<controllist><control id=\"Bass\" value=\"1\" min=\"-10\" max=\"10\" step=\"2\"/></controllist></device>",
      a.status);
  EXPECT_EQ(a.status.caps.inputs, (std::vector<Choice>{{"10", "BD/DVD"}, {"2B", ""}}));
  EXPECT_TRUE(a.status.caps.zone2);
  EXPECT_EQ(a.status.caps.volume_max, 82.0F);
  EXPECT_EQ(a.status.caps.volume_step, 0.5F);
  EXPECT_EQ(a.status.caps.tone, (ToneRange{-10, 10, 2}));
  // A second description with no usable selector keeps the two known inputs, and a negative
  // maximum keeps 82. The step and the tone range are not kept: without their attributes they fall
  // back to 1 and to none.
  onkyo::apply_nri("<selector id=\"01\" value=\"0\"/><zone id=\"1\" volmax=\"-3\"/>", a.status);
  EXPECT_EQ(a.status.caps.inputs.size(), 2U);
  EXPECT_EQ(a.status.caps.volume_max, 82.0F);
  EXPECT_EQ(a.status.caps.volume_step, 1.0F);
  EXPECT_FALSE(a.status.caps.tone);
}

TEST(OnkyoParameters, HexVolumeAndTone) {
  // 0x50 is 80, and 80 half steps are 40, the same volume as 0x28 in whole steps.
  EXPECT_EQ(onkyo::hex_volume("50", 0.5F), 40.0F);
  EXPECT_EQ(onkyo::hex_volume("28", 1.0F), 40.0F);
  EXPECT_EQ(onkyo::hex_volume("+1a", 1.0F), 26.0F);
  // 100000000 has nine hex digits, one more than 32 bits can hold. The 0x prefix is refused too,
  // so it does not read as zero.
  for (const char* bad : {"", "+", "-1", "N/A", "100000000", "0x10"}) EXPECT_FALSE(onkyo::hex_volume(bad, 1.0F)) << bad;
  EXPECT_EQ(onkyo::parse_tone("00"), 0);
  EXPECT_EQ(onkyo::parse_tone("+A"), 10);
  // Parsing stops after one signed digit, which lets the caller pass the rest of the message with
  // the treble still in it. Without a sign, 00 is accepted but 0A is not.
  EXPECT_EQ(onkyo::parse_tone("-3T+2"), -3);
  EXPECT_FALSE(onkyo::parse_tone("0A"));
  EXPECT_FALSE(onkyo::parse_tone("+"));
}

// Sends the frames through the decoder, so a command is compared as text while its framing is
// checked as well: each output must be exactly one frame. An undecodable one becomes "?" and fails
// the caller's comparison without reading an empty optional.
std::vector<std::string> encode(const Command& command, Status status = initial_status(Brand::Onkyo)) {
  OnkyoCodec codec;
  std::vector<std::string> out;
  for (const auto& frame : codec.encode(command, status)) {
    const auto found = onkyo::next_message(frame);
    EXPECT_TRUE(found && found->consumed == frame.size());
    out.push_back(found && found->message ? *found->message : "?");
  }
  return out;
}

using V = std::vector<std::string>;

TEST(OnkyoEncode, Commands) {
  Status half = initial_status(Brand::Onkyo);
  half.caps.volume_step = 0.5F;
  // 40.4 at half steps is 80.8, rounded to 81, which is 0x51. Below, -5 is raised to 0 and 200 is
  // lowered to 80, or 0x50.
  EXPECT_EQ(encode(cmd::Volume{Zone::Main, 40.4F}, half), V{"MVL51"});
  EXPECT_EQ(encode(cmd::Volume{Zone::Main, -5.0F}), V{"MVL00"});
  EXPECT_EQ(encode(cmd::Volume{Zone::Zone2, 200.0F}), V{"ZVL50"});
  EXPECT_EQ(encode(cmd::Power{Zone::Zone2, true}), V{"ZPW01"});
  EXPECT_EQ(encode(cmd::VolumeStep{Zone::Main, false}), V{"MVLDOWN"});
  EXPECT_EQ(encode(cmd::Mute{Zone::Main, true}), V{"AMT01"});
  // The input code is sent in upper case, whereas the mode code on the next line goes out as
  // given.
  EXPECT_EQ(encode(cmd::Input{Zone::Zone2, "2b"}), V{"SLZ2B"});
  EXPECT_EQ(encode(cmd::Mode{"0c"}), V{"LMD0c"});
  // A tone command is followed by a query, so the receiver reports what it really set. The extra
  // parentheses keep the macro from splitting its arguments at the comma.
  EXPECT_EQ(encode(cmd::Bass{3}), (V{"TFRB+3", "TFRQSTN"}));
  EXPECT_EQ(encode(cmd::Bass{-12}), (V{"TFRB-C", "TFRQSTN"}));
  EXPECT_EQ(encode(cmd::Treble{20}), (V{"TFRT+F", "TFRQSTN"}));
  EXPECT_EQ(encode(cmd::Treble{0}), (V{"TFRT00", "TFRQSTN"}));
  // The smallest integer has no positive counterpart, so it must be limited to -15 before its sign
  // is taken off.
  EXPECT_EQ(encode(cmd::Bass{std::numeric_limits<std::int32_t>::min()}), (V{"TFRB-F", "TFRQSTN"}));
  // The line is sent as a single digit, so 12 is limited to 9.
  EXPECT_EQ(encode(cmd::NetSelect{12}), V{"NLSL9"});
  Status net = initial_status(Brand::Onkyo);
  // The chosen input decides who gets a navigation key: the on-screen menu with input 10, the
  // network player with 2B.
  net.state.main.input = "10";
  EXPECT_EQ(encode(cmd::Nav{NavKey::Enter}, net), V{"OSDENTER"});
  net.state.main.input = "2B";
  EXPECT_EQ(encode(cmd::Nav{NavKey::Enter}, net), V{"NTCSELECT"});
  EXPECT_EQ(encode(cmd::Transport{Transport::PlayPause}, net), V{"NTCPLAY"});
  // Play/pause is one key but two messages. The last reported status picks between them, and with
  // no status it plays.
  net.state.net.status = "play";
  EXPECT_EQ(encode(cmd::Transport{Transport::PlayPause}, net), V{"NTCPAUSE"});
  EXPECT_EQ(encode(cmd::Transport{Transport::Previous}, net), V{"NTCTRDN"});
}

TEST(OnkyoCodec, HelloKeepAliveGap) {
  OnkyoCodec codec;
  const auto hello = codec.hello();
  ASSERT_EQ(hello.size(), 17U);
  // The description is asked for first; it carries the volume step that later volume answers are
  // scaled by.
  EXPECT_EQ(hello.front(), onkyo::frame_unit('1', "NRIQSTN"));
  EXPECT_EQ(hello.back(), onkyo::frame_unit('1', "NTMQSTN"));
  EXPECT_EQ(codec.keepalive(), onkyo::frame_unit('1', "PWRQSTN"));
  EXPECT_EQ(codec.gap(), std::chrono::milliseconds(0));
}

TEST(OnkyoDiscovery, QueriesAndAnswers) {
  EXPECT_EQ(onkyo::discovery_queries(),
            (std::vector<std::string>{onkyo::frame_unit('x', "ECNQSTN"), onkyo::frame_unit('p', "ECNQSTN")}));
  // Fields are model, port, a third one and the id. The model and the id are trimmed, the port may
  // carry a plus sign, and one that is no number or exceeds 65535 gives 60128. Fields after the id
  // are ignored.
  const struct {
    std::string datagram;
    std::optional<Amp> amp;
  } cases[] = {
      {onkyo::frame_unit('1', "ECNMODEL-1/abc/XX/001122334455\x19\r\n"),
       Amp{"onkyo:001122334455", "MODEL-1", Brand::Onkyo, "MODEL-1", "10.0.0.7", 60128}},
      {onkyo::frame_unit('1', "ECN TX-NR7100 /+60200/DX/ 0009B0AABBCC \x19"),
       Amp{"onkyo:0009B0AABBCC", "TX-NR7100", Brand::Onkyo, "TX-NR7100", "10.0.0.7", 60200}},
      {onkyo::frame_unit('1', "ECNA/65536/DX/id/more"), Amp{"onkyo:id", "A", Brand::Onkyo, "A", "10.0.0.7", 60128}},
      {onkyo::frame_unit('1', "ECNA/60128/DX"), std::nullopt},  // three fields
      {onkyo::frame_unit('1', "NLSA/60128/DX/id"), std::nullopt},
      {"ECNA/60128/DX/id", std::nullopt},  // not a frame
      // Only the first frame of a datagram counts.
      {onkyo::frame_unit('1', "PWR01") + onkyo::frame_unit('1', "ECNA/1/DX/id"), std::nullopt},
  };
  // The address comes from the caller's argument, not from the datagram, so it is the same in all
  // the expected results.
  for (const auto& c : cases) EXPECT_EQ(onkyo::parse_discovery(c.datagram, "10.0.0.7"), c.amp) << c.datagram;
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::core::amp_remote

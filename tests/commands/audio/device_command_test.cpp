// The output chooser's list: a fake host with stream files under a fake
// /proc/asound, then the real command through the dispatcher on the ALSA
// host over a private ALSA configuration.
#include "commands/audio/device_command.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "commands/dispatch_call.hpp"
#include "core/audio_player/player_slot.hpp"
#include "support/alsa_config.hpp"
#include "support/fake_audio_host.hpp"
#include "support/process.hpp"

namespace {

namespace seam = kal::platform::audio;
namespace handler = kal::commands::handler;
using kal::commands::audio::AudioDeviceInfo;
using kal::platform::json::Json;
using kal::test::FakeDevice;
using seam::BufferRange;
using seam::ConfigRange;
using seam::DeviceConfig;
using seam::HostKind;
using seam::SampleFormat;
using Text = std::optional<std::string>;

// Stereo without buffer limits unless the row says otherwise, which keeps the table rows short.
ConfigRange range(SampleFormat format, std::uint32_t min, std::uint32_t max, std::uint16_t channels = 2,
                  std::optional<BufferRange> buffer = std::nullopt) {
  return ConfigRange{channels, min, max, buffer, format};
}

FakeDevice device(std::string name, std::vector<ConfigRange> ranges = {}, Text manufacturer = {},
                  Text driver = {}, std::optional<DeviceConfig> default_config = {}) {
  // The fields are filled by position: description, configuration ranges, default stream. A device
  // built without a default config has no default stream to fall back on.
  return FakeDevice{seam::DeviceDescription{std::move(name), std::move(manufacturer), std::move(driver)},
                    std::move(ranges), default_config};
}

// One entry in one line: display|rates|formats|channels|buffer|flags (H hires,
// D default, S selected).
std::string describe(const AudioDeviceInfo& d) {
  std::string buffer = "-";
  // The dash stands for both limits missing. With just one missing, that side prints as 0, so a
  // half-known range still shows up as a difference.
  if (d.min_buffer_frames || d.max_buffer_frames)
    buffer = fmt::format("{}-{}", d.min_buffer_frames.value_or(0), d.max_buffer_frames.value_or(0));
  std::string flags =
      std::string(d.is_hires ? "H" : "") + (d.is_default ? "D" : "") + (d.is_selected ? "S" : "");
  return fmt::format("{}|{}|{}|{}|{}|{}", d.display_name, fmt::join(d.sample_rates, " "),
                     fmt::join(d.sample_formats, ","), d.max_channels, buffer, flags);
}

// A card's stream file with both directions. The 384000 under Capture must not reach the result:
// the row that uses this text expects 192000 as its highest rate.
const char* const s24_card = R"(USB Audio at usb-0000:00:14.0-1, high speed : USB Audio

Playback:
  Status: Stop
  Interface 1
    Altset 1
    Format: S24_3LE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ASYNC)
    Rates: 44100, 48000, 96000, 192000
    Data packet interval: 125 us

Capture:
  Status: Stop
  Interface 2
    Altset 1
    Format: S24_3LE
    Channels: 2
    Rates: 384000
)";

// Rows are filled by position, and the fields after expected have defaults, so a row can stop
// early. A row that needs a later field writes {} for those before it, which makes the order of
// the fields part of the table's meaning.
struct Case {
  const char* what;
  HostKind kind;
  std::vector<FakeDevice> devices;
  // In listing order, one describe() line for each entry. The default device comes first and the
  // rest follow by display name, as in Zeta (default), Alpha, Gone DAC.
  std::vector<std::string> expected;
  // Matched against the listed devices by name. The row with "default" names no listed device, so
  // no entry there gets the D flag.
  Text default_name = {};
  // May be the plain or the extended name: "D10 (Acme)" selects the device named D10 with
  // manufacturer Acme.
  Text selected = {};
  // Device name to ALSA address. The card number in it picks the stream file: "hw:3,0" leads to
  // card3/stream0. "hw:7", without a device part, works too.
  std::map<std::string, std::string> hw_ids = {};
  // Card number to the text of its stream0 file. When the Playback part gives a usable format, its
  // values replace the scanned ranges: USB DAC X goes from 44100-48000 in float to rates up to
  // 192000 in 24-bit, and its buffer limits disappear. Card 6 has just an unrecognised format and
  // card 8 has no Playback part, so both fall back to the device's default stream.
  std::map<int, std::string> stream_files = {};
  // What the held_card callback answers for the selected device. With a value, a selection that
  // was not enumerated is still listed, as Gone DAC is; without one it is left out.
  std::optional<std::uint32_t> held = {};
};

TEST(DeviceListing, EdgeCases) {
  const auto F32 = SampleFormat::F32, I16 = SampleFormat::I16, I24 = SampleFormat::I24,
             I32 = SampleFormat::I32;
  const auto alsa = HostKind::Alsa, server = HostKind::SoundServer;
  // A device whose description cannot be read, as opposed to one whose description is there but
  // whose configurations are unknown (NoCfg). The first is skipped, the second is listed with
  // empty fields.
  const FakeDevice unreadable{std::nullopt, std::vector<ConfigRange>{}, std::nullopt};
  FakeDevice no_output = device("Input only");
  no_output.output = false;
  // Some rows worked through. Low covers 8000-32000, which holds no standard rate, so its rate
  // list is empty. Buf folds 64-4096 and 32-2048 into 32-4096; the range ending at 2147483647
  // counts as unbounded and is dropped whole, or the minimum would be 16. Mixed48 offers float at
  // 48000 beside 16-bit and is not high resolution, while Float96 is. Y has an empty manufacturer,
  // which is present and so blocks the fallback to its driver. In Quirks, 99999999999 does not fit
  // 32 bits and is skipped, but the rates after it are kept.
  const Case cases[] = {
      {"no devices", server, {}, {}},
      {"standard rates only",
       alsa,
       {device("Low", {range(F32, 8000, 32000)}), device("Mid", {range(I16, 44100, 96000)})},
       {"Low||32-bit float|2|-|", "Mid|44100 48000 88200 96000|16-bit int|2|-|"}},
      {"24-bit only on ALSA",
       alsa,
       {device("Deep", {range(I24, 44100, 192000)})},
       {"Deep|44100 48000 88200 96000 176400 192000||2|-|"}},
      {"high resolution",
       alsa,
       {device("Float96", {range(F32, 96000, 96000)}),
        device("Mixed48", {range(I16, 48000, 48000), range(F32, 48000, 48000)})},
       {"Float96|96000|32-bit float|2|-|H", "Mixed48|48000|16-bit int,32-bit float|2|-|"}},
      {"labels in byte order, buffers folded",
       alsa,
       {device("Buf", {range(SampleFormat::I8, 48000, 48000, 2, BufferRange{64, 4096}),
                       range(F32, 48000, 48000, 2, BufferRange{32, 2048}), range(I32, 48000, 48000, 8),
                       range(I16, 48000, 48000, 2, BufferRange{16, 2147483647})})},
       {"Buf|48000|16-bit int,32-bit float,32-bit int,8-bit int|8|32-4096|"}},
      {"first of a display name wins",
       alsa,
       {device("Same", {range(F32, 48000, 48000)}), device("Same", {range(I16, 44100, 44100)}),
        device("D10", {}, "Acme"), device("D10 (Acme)", {range(F32, 44100, 44100)})},
       {"D10 (Acme)|||0|-|", "Same|48000|32-bit float|2|-|"}},
      {"vendor rule",
       alsa,
       {device("USB DAC", {}, "usb"), device("D10", {}, "Acme"), device("X1", {}, {}, "snd_usb_audio"),
        device("Y", {}, "", "drv")},
       {"D10 (Acme)|||0|-|", "USB DAC|||0|-|", "X1 (snd_usb_audio)|||0|-|", "Y|||0|-|"}},
      {"virtual names on ALSA",
       alsa,
       {device("surround51:CARD=x"), device("Front Speakers"), device("Card", {}, {}, "HDMI 0"),
        device("USB Audio DAC"), unreadable, no_output},
       {"USB Audio DAC|||0|-|"}},
      {"nothing skipped on the sound server", server, {device("hdmi sink")}, {"hdmi sink|||0|-|"}},
      {"unknown configurations",
       alsa,
       {FakeDevice{seam::DeviceDescription{"NoCfg", {}, {}}, {}, {}}},
       {"NoCfg|||0|-|"}},
      {"stream file with a Capture section",
       server,
       {device("USB DAC X", {range(F32, 44100, 48000, 2, BufferRange{64, 4096})})},
       {"USB DAC X|44100 48000 96000 192000|24-bit int|2|-|H"},
       {},
       {},
       {{"USB DAC X", "hw:3,0"}},
       {{3, s24_card}}},
      {"continuous rates, CRLF lines",
       server,
       {device("Cont")},
       {"Cont|44100 48000 88200 96000 176400 192000|32-bit int|8|-|H"},
       {},
       {},
       {{"Cont", "hw:4,0"}},
       {{4, "Playback:\r\n  Format: S32_LE\r\n  Channels: 8\r\n  Rates: 8000 - 192000 (continuous)\r\n"}}},
      {"no channel line",
       server,
       {device("NoCh")},
       {"NoCh|44100|16-bit int|1|-|"},
       {},
       {},
       {{"NoCh", "hw:5,1"}},
       {{5, "Playback:\n  Format: S16_LE\n  Rates: 44100\n"}}},
      {"odd lines",
       server,
       {device("Quirks")},
       {"Quirks|48000 96000|32-bit float|2|-|H"},
       {},
       {},
       {{"Quirks", "hw:7"}},
       {{7,
         "Playback:\n Format: FLOAT_LE\n Format: S20_3LE\n Channels: +2\n Channels: x\n"
         " Rates: 99999999999, 48000, 96000\n Rates: 384000 - x\n"}}},
      {"unrecognised formats: the default stream",
       server,
       {device("Twenty", {range(F32, 44100, 44100)}, {}, {}, DeviceConfig{96000, 6, I32, {}})},
       {"Twenty|96000|32-bit int|6|-|H"},
       {},
       {},
       {{"Twenty", "hw:6,0"}},
       {{6, "Playback:\n Format: S20_3LE\n Channels: 2\n Rates: 48000\n"}}},
      {"no Playback section: the default stream",
       server,
       {device("NoPlay", {}, {}, {}, DeviceConfig{48000, 2, F32, {}})},
       {"NoPlay|48000|32-bit float|2|-|"},
       {},
       {},
       {{"NoPlay", "hw:8,0"}},
       {{8, "Capture:\n Format: S16_LE\n Rates: 44100\n"}}},
      {"24-bit default stream, odd rate",
       server,
       {device("Default24", {range(F32, 44100, 48000, 2, BufferRange{64, 4096})}, {}, {},
               DeviceConfig{44100, 2, I24, BufferRange{64, 4096}}),
        device("Odd", {}, {}, {}, DeviceConfig{22050, 1, I16, {}})},
       {"Default24|44100|unknown|2|-|", "Odd|22050|16-bit int|1|-|"},
       {},
       {},
       {{"Odd", "hw:9,0"}}},  // no stream file for card 9
      {"no default stream: the scan stays, without buffers",
       server,
       {device("Plain", {range(F32, 44100, 48000, 2, BufferRange{64, 4096})})},
       {"Plain|44100 48000|32-bit float|2|-|"}},
      {"default first, held selection among the rest",
       alsa,
       {device("Zeta"), device("Alpha")},
       {"Zeta|||0|-|D", "Alpha|||0|-|", "Gone DAC|||0|-|S"},
       "Zeta",
       "Gone DAC",
       {},
       {},
       1u},
      {"a selection neither found nor held",
       alsa,
       {device("Alpha")},
       {"Alpha|||0|-|"},
       "default",
       "Gone DAC"},
      {"selected by its extended name",
       alsa,
       {device("D10", {}, "Acme")},
       {"D10 (Acme)|||0|-|S"},
       {},
       "D10 (Acme)",
       {},
       {},
       1u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row, so a card file written for one row cannot be found by the
    // next.
    kal::test::TempDir proc;
    for (const auto& [card, text] : c.stream_files) {
      std::filesystem::create_directories(proc.path() / fmt::format("card{}", card));
      std::ofstream(proc.path() / fmt::format("card{}", card) / "stream0") << text;
    }
    kal::test::FakeHost host;
    host.host_kind = c.kind;
    for (const auto& d : c.devices) host.add(d);
    // The default is a separate handle built from the name alone, so it can also name a device
    // that is not in the list.
    if (c.default_name)
      host.default_device =
          seam::OutputDevice(std::make_shared<kal::test::FakeDeviceHandle>(device(*c.default_name)));
    kal::commands::audio::ListingInputs inputs;
    inputs.selected = c.selected;
    inputs.proc_asound = proc.path();
    // Captures the row by reference, which is fine because the callback is used while the row is
    // still in scope. A name without an entry means no hardware address, and so no stream file.
    inputs.resolve_hw_id = [&](const std::string& name) -> Text {
      const auto it = c.hw_ids.find(name);
      return it == c.hw_ids.end() ? Text() : Text(it->second);
    };
    // Ignores the name it is given: the row alone decides whether the selected device counts as
    // held.
    inputs.held_card = [&](const std::string&) { return c.held; };
    const auto list = kal::commands::audio::list_output_devices(host, inputs);
    // Ends the whole table on a failure, since the list is dereferenced below.
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> got;
    for (const auto& d : *list) got.push_back(describe(d));
    // Compares whole vectors, so a wrong order, a missing entry and an extra one all fail.
    EXPECT_EQ(got, c.expected);
  }
}

// The other ways a device can fail, such as an unreadable description, leave it out or with empty
// fields. Failing to enumerate has no partial result, so the host's text comes back behind a fixed
// prefix.
TEST(DeviceListing, EnumerationFailureIsTheOnlyError) {
  kal::test::FakeHost host;
  host.devices_error = "boom";
  const auto list = kal::commands::audio::list_output_devices(host, {});
  EXPECT_EQ(list.error(), "Failed to get output devices: boom");
}

TEST(DeviceListing, EntryKeysInOrderWithNulls) {
  AudioDeviceInfo info;
  info.name = "D10";
  info.display_name = "D10 (Acme)";
  info.manufacturer = "Acme";
  // An empty driver stays "" in the JSON, unlike the fields left unset, which are written as null.
  info.driver = "";
  info.sample_rates = {44100};
  info.sample_formats = {"32-bit float"};
  info.max_channels = 2;
  info.min_buffer_frames = 32;
  Json json = info;
  const std::string expected =
      R"j({"name":"D10","displayName":"D10 (Acme)","manufacturer":"Acme","driver":"","isDefault":false,)j"
      R"j("sampleRates":[44100],"sampleFormats":["32-bit float"],"maxChannels":2,"wasapiId":null,)j"
      R"j("minBufferFrames":32,"maxBufferFrames":null,"isHires":false,"bus":null,"isSelected":false})j";
  // Compares the dumped text rather than parsed values, because a comparison of parsed objects
  // could pass with the keys in another order.
  EXPECT_EQ(json.dump(), expected);
}

TEST(DeviceListing, AlsaVirtualNames) {
  // The pairs mark the edges of the name test. Case is ignored ("Front", "FRONT:CARD=x"). Names
  // such as dmix count at the start, so "Mydmix" is not virtual, and a bare prefix is enough:
  // "Sidebar Speakers" is caught through its first letters. For hdmi a preceding space also counts
  // ("Intel hdmi out") but a hyphen does not ("x-hdmi"). "Écho" checks that a first letter outside
  // ASCII does no harm.
  const std::pair<const char*, bool> cases[] = {
      {"surround51", true},     {"surround51:CARD=PCH,DEV=0", true},
      {"Front", true},          {"FRONT:CARD=x", true},
      {"hw:1,0", true},         {"HDMI 2", true},
      {"dmix", true},           {"plughw:0,0", true},
      {"Intel hdmi out", true}, {"Sidebar Speakers", true},
      {"null", true},           {"oss", true},
      {"USB Audio DAC", false}, {"default", false},
      {"pulse", false},         {"", false},
      {"Mydmix", false},        {"sysdefault:CARD=PCH", false},
      {"Écho", false},          {"x-hdmi", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(kal::commands::audio::is_alsa_virtual_device(name), expected) << name;
}

class DeviceCommands : public ::testing::Test {
 protected:
  // Three null pointers: the commands called here have to answer without anything from the
  // context.
  handler::CommandContext context{nullptr, nullptr, nullptr};

  // One call through the dispatcher: the answer's JSON, or {"error": text}.
  Json call(const std::string& name, const std::string& body = "{}") {
    auto r = kal::test::dispatch_call(context, name, body);
    // The braces build an object with the single key "error", so tests can compare failures and
    // answers as the same type.
    if (!r) return {{"error", r.error()}};
    return Json::parse(*r);
  }
};

TEST_F(DeviceCommands, WindowsOnlyCommandsAnswerTheirErrorAfterTheArguments) {
  // Shared by the checks below: equal to it means the arguments were accepted, different from it
  // means they were refused first.
  const Json fixed = {{"error", "WASAPI exclusive est disponible uniquement sur Windows."}};
  EXPECT_EQ(call("wasapi_list_output_devices"), fixed);
  EXPECT_EQ(call("wasapi_default_device_name"), fixed);
  EXPECT_EQ(call("wasapi_test_format_negotiation", R"({"sourceRate": 44100, "channels": 2})"), fixed);
  EXPECT_EQ(call("wasapi_probe_device_capabilities", R"({"deviceId": "{0.0.0}"})"), fixed);

  // Bodies that must fail while the arguments are read: a wrong type, a missing field, and 70000
  // channels, which is above the 65535 a 16-bit count can hold.
  const std::pair<const char*, const char*> refused[] = {
      {"wasapi_test_format_negotiation", R"({"sourceRate": "44100", "channels": 2})"},
      {"wasapi_test_format_negotiation", R"({"sourceRate": "44100"})"},
      {"wasapi_test_format_negotiation", R"({"sourceRate": 44100, "channels": 70000})"},
      {"wasapi_test_format_negotiation", R"({"sourceRate": 44100})"},
      {"wasapi_probe_device_capabilities", R"({"deviceId": 3})"},
      {"wasapi_probe_device_capabilities", "{}"},
  };
  for (const auto& [name, body] : refused) {
    const Json answer = call(name, body);
    // Has to stop here on failure, because the next line reads the key on a const object, which
    // requires it to exist.
    ASSERT_TRUE(answer.contains("error")) << name << " " << body;
    EXPECT_NE(answer["error"], fixed["error"]) << name << " " << body;
  }
  // The first argument is read first: a wrong-typed sourceRate is the error.
  const std::string first = call("wasapi_test_format_negotiation", R"({"sourceRate": "x"})")["error"];
  // The body also lacks channels, so two errors are possible; finding sourceRate in the text shows
  // which argument was read first.
  EXPECT_NE(first.find("sourceRate"), std::string::npos) << first;
}

// The program's own host when no sound server answers: the ALSA host.
TEST_F(DeviceCommands, GetOutputDevicesListsTheAlsaHost) {
  kal::test::TempDir dir;
  // Each PCM has a name, an output file and a description. Two are to be hidden for their names,
  // while kal_hidden has a harmless name and is hidden for its description, "hdmi of sorts".
  kal::test::AlsaConfig config(dir.path(), {{"kal_dac", dir.path() / "dac.raw", "Kal DAC\nFile output"},
                                            {"surround51_x", dir.path() / "s51.raw", "Surround file"},
                                            {"hdmi_x", dir.path() / "hdmi.raw", "HDMI file"},
                                            {"kal_hidden", dir.path() / "hidden.raw", "hdmi of sorts"}});
  // No sound-server plugin may start a daemon or reach one of the machine's.
  ::setenv("PULSE_SERVER", (dir.path() / "no-server").c_str(), 1);
  auto player = std::make_shared<kal::core::audio_player::AudioPlayer>();
  // The command takes the selected device from the installed player, which is what makes
  // isSelected true for kal_dac below.
  player->set_device("kal_dac");
  kal::core::audio_player::AUDIO_PLAYER.install(player);

  const Json list = call("get_output_devices");
  // Taken out again straight after the call, before the first ASSERT that could leave the test
  // early and keep this player installed for later tests.
  kal::core::audio_player::AUDIO_PLAYER.take();
  ASSERT_TRUE(list.is_array()) << list.dump();
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry["name"]);
  // "null" is not in the configuration above; it is ALSA's own PCM name, and it must be hidden as
  // well.
  for (const char* hidden : {"surround51_x", "hdmi_x", "kal_hidden", "null"})
    EXPECT_EQ(std::count(names.begin(), names.end(), hidden), 0) << hidden;

  const auto dac = std::find(names.begin(), names.end(), "kal_dac");
  // The index on the next line is computed from this iterator, so the test must not go on when the
  // device is missing.
  ASSERT_NE(dac, names.end());
  // names was filled in list order, so a position in it is also the position of the entry in the
  // JSON array.
  const Json& entry = list[dac - names.begin()];
  // With no manufacturer, the extension comes from the driver, which is the first line of the
  // description; "File output" after the line break is dropped.
  EXPECT_EQ(entry["displayName"], "kal_dac (Kal DAC)");
  EXPECT_EQ(entry["manufacturer"], nullptr);
  EXPECT_EQ(entry["driver"], "Kal DAC");
  EXPECT_EQ(entry["sampleRates"],
            Json::parse("[44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000]"));
  // In byte order of the labels, which is why "64-bit float" comes before "8-bit int".
  EXPECT_EQ(entry["sampleFormats"],
            Json::parse(
                R"(["16-bit int", "16-bit uint", "32-bit float", "32-bit int", "32-bit uint", "64-bit float",
                            "8-bit int", "8-bit uint"])"));
  EXPECT_EQ(entry["minBufferFrames"], nullptr);  // a file PCM's buffers are unbounded
  EXPECT_EQ(entry["maxBufferFrames"], nullptr);
  EXPECT_EQ(entry["isHires"], true);
  EXPECT_EQ(entry["isSelected"], true);
  EXPECT_EQ(entry["isDefault"], false);
}

}  // namespace

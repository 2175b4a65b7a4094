// The Yamaha poll against the HTTP simulator (tests/support/amp_sim.py), the
// encoding of commands and the recognition of a UPnP description.
#include "core/amp_remote/yamaha.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/amp_simulator.hpp"
#include "support/images.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace kal::core::amp_remote {
namespace {

using platform::json::Json;
using test::AmpSimulator;

// Each test gets its own simulator, context and shared status, so nothing carries over between
// tests. Within a test ctx_ persists across poll() calls. That is how a second poll can skip the
// feature requests, and why tests set ctx_ fields directly to force a state.
class YamahaPoll : public ::testing::Test {
 protected:
  YamahaPoll() { shared_.status = initial_status(Brand::Yamaha); }
  yamaha::Client client() {
    return yamaha::Client::make(Amp{"yamaha:1", "Bureau", Brand::Yamaha, "RX", "127.0.0.1",
                                    static_cast<std::uint16_t>(sim_.port())});
  }
  void state(const char* key, Json value) { sim_.control({{"op", "state"}, {key, std::move(value)}}); }
  bool poll() { return yamaha::poll(client_, ctx_, shared_); }
  // The copy is taken while the mutex is held, so a test checks one consistent snapshot.
  Status status() {
    std::lock_guard lock(shared_.mutex);
    return shared_.status;
  }
  // The main zone on the network input "server".
  void on_server() { state("main", {{"power", "on"}, {"volume", 40}, {"input", "server"}}); }

  // The declaration order matters: sim_ needs the path of dir_, and client_ is initialised by
  // client(), which reads sim_.port(). Moving client_ above sim_ would read a port from an object
  // not yet constructed.
  test::TempDir dir_;
  AmpSimulator sim_{dir_.path(), "yamaha"};
  yamaha::Client client_ = client();
  yamaha::Ctx ctx_;
  session::SharedStatus shared_;
};

// Three polls give ten requests. The first reads features and names, then both zones (4). The
// second repeats only the zones (2). The third does the same and, now that the main zone is on a
// network input, adds the play info and the list page (4).
TEST_F(YamahaPoll, RequestOrderCapsAndZones) {
  ASSERT_TRUE(poll());
  ASSERT_TRUE(poll());
  on_server();
  ASSERT_TRUE(poll());
  EXPECT_EQ(sim_.messages(),
            (std::vector<std::string>{"system/getFeatures", "system/getNameText", "main/getStatus", "zone2/getStatus",
                                      "main/getStatus", "zone2/getStatus", "main/getStatus", "zone2/getStatus",
                                      "netusb/getPlayInfo", "netusb/getListInfo?input=server&index=0&size=8&lang=en"}));
  const Status s = status();
  // An input without a name of its own is labelled with its id, as "server" is here, while hdmi1
  // gets "TV". The same goes for the sound program 2ch_stereo.
  EXPECT_EQ(s.caps.inputs, (std::vector<Choice>{{"hdmi1", "TV"}, {"net_radio", "Radio"}, {"server", "server"}}));
  EXPECT_EQ(s.caps.modes, (std::vector<Choice>{{"straight", "Straight"}, {"2ch_stereo", "2ch_stereo"}}));
  EXPECT_EQ(s.caps.volume_max, 161.0F);
  EXPECT_EQ(s.caps.tone, (ToneRange{-12, 12, 1}));
  EXPECT_TRUE(s.caps.zone2);
  ASSERT_TRUE(s.state.zone2);
  EXPECT_FALSE(s.state.zone2->power);
  EXPECT_EQ(s.state.zone2->input, "server");
  EXPECT_EQ(s.state.main.volume, 40.0F);
  EXPECT_FALSE(s.state.mode);  // no sound program given
  EXPECT_FALSE(s.state.bass);
  // hdmi1 is an input but not a network one, so it stays out of this list.
  EXPECT_EQ(ctx_.net_inputs, (std::vector<std::string>{"net_radio", "server"}));
}

TEST_F(YamahaPoll, FeatureEdges) {
  // A volume range without a max gives 100 until the status's max_volume;
  // a tone step of 0 is 1.
  Json features = {{"system", Json::object()},
                   {"zone",
                    {{{"id", "main"},
                      {"func_list", {"tone_control"}},
                      {"range_step",
                       {{{"id", "volume"}, {"max", "big"}}, {{"id", "tone_control"}, {"min", -6}, {"step", 0}}}}}}}};
  // The features must be in place before the first poll, because later cycles do not ask for them
  // again.
  state("features", features);
  state("main", {{"power", "on"}, {"volume", 5}});
  ASSERT_TRUE(poll());
  EXPECT_EQ(status().caps.volume_max, 100.0F);
  // The tone range gives no max, and 12 is used. Only the minimum of -6 comes from the reply.
  EXPECT_EQ(status().caps.tone, (ToneRange{-6, 12, 1}));
  EXPECT_FALSE(status().caps.zone2);
  EXPECT_EQ(sim_.messages().size(), 3U);  // no zone-2 request
  // The status alone raises the maximum from 100 to 161. The features are not read again for it.
  state("main", {{"power", "on"}, {"max_volume", 161}});
  ASSERT_TRUE(poll());
  EXPECT_EQ(status().caps.volume_max, 161.0F);

  // Features without a main zone leave the caps as they were.
  ctx_.features_loaded = false;
  // With features_loaded cleared, the next poll asks for the features again. This reply lists only
  // zone2.
  state("features", {{"zone", {{{"id", "zone2"}}}}});
  ASSERT_TRUE(poll());
  EXPECT_EQ(status().caps.tone, (ToneRange{-6, 12, 1}));
  // Zone 2 is still taken from the list, so the flag goes from false to true while the tone range
  // keeps its earlier values.
  EXPECT_TRUE(status().caps.zone2);
}

// The very first request is refused, so the cycle ends with the initial caps and features_loaded
// still false. The next poll would therefore start with the features again.
TEST_F(YamahaPoll, ARefusalCodeFailsTheCycleWithADebugLine) {
  test::LogLines log;
  sim_.knobs({{"response_code", 3}});
  EXPECT_FALSE(poll());
  EXPECT_TRUE(log.contains("🎛️  Yamaha system/getFeatures : code 3"));
  EXPECT_EQ(status().caps, initial_status(Brand::Yamaha).caps);
  EXPECT_FALSE(ctx_.features_loaded);
}

TEST_F(YamahaPoll, PlayTimes) {
  on_server();
  // Times are in seconds and shown as minutes and seconds: 83 is 1 × 60 + 23, or 01:23. Minutes do
  // not roll over into hours, so 3725 gives 62:05. A total of 0 or null drops the second half, 0
  // of 0 gives an empty text, and a play time that is not a number gives an empty text even with a
  // usable total.
  const struct {
    Json play;
    Json total;
    const char* text;
  } cases[] = {
      {83, 296, "01:23 / 04:56"}, {83, 0, "01:23"}, {0, 0, ""}, {0, 60, "00:00 / 01:00"}, {"x", 60, ""},
      {3725, nullptr, "62:05"},
  };
  for (const auto& c : cases) {
    state("play", {{"playback", "pause"}, {"play_time", c.play}, {"total_time", c.total}});
    ASSERT_TRUE(poll());
    EXPECT_EQ(status().state.net.time, c.text) << c.play << " " << c.total;
    EXPECT_EQ(status().state.net.status, "pause");
    EXPECT_EQ(status().state.net.track, "");
  }
}

TEST_F(YamahaPoll, LineKindsAndAnEmptyList) {
  on_server();
  // The second element of each item is a set of bits. 0x12 holds both 0x10 and 0x02 and comes out
  // as "playing", so that kind wins over "track". 3 holds 1 and 2 and is a "track", so that one
  // wins over "folder". Null and -1 are stored as 0 and give a plain "item".
  state("list", {{"menu_name", "Top"},
                 {"items", Json::array({Json::array({"a", 0x12}), Json::array({"b", 1}), Json::array({"c", 2}),
                                        Json::array({"d", 3}), Json::array({"e", 4}), Json::array({"f", nullptr}),
                                        Json::array({"g", -1})})}});
  // One past the last of the seven lines, so the poll has to bring the reported cursor back to 6.
  ctx_.cursor = 7;
  ASSERT_TRUE(poll());
  Net n = status().state.net;
  std::vector<std::string> kinds;
  for (const auto& l : n.lines) kinds.push_back(l.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"playing", "folder", "track", "track", "item", "item", "item"}));
  EXPECT_EQ(ctx_.line_attributes, (std::vector<std::uint64_t>{0x12, 1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(n.title, "Top");
  EXPECT_EQ(n.count, 7U);
  EXPECT_EQ(n.cursor, 6);
  EXPECT_FALSE(n.playback);

  // Without lines there is nothing for a cursor to point at, so it becomes empty and the playback
  // flag turns true.
  state("list", {{"menu_name", "Now"}, {"items", Json::array()}});
  ASSERT_TRUE(poll());
  n = status().state.net;
  EXPECT_TRUE(n.lines.empty());
  EXPECT_FALSE(n.cursor);
  EXPECT_TRUE(n.playback);
}

TEST_F(YamahaPoll, ArtFetchedOnceAndClearedByAnEmptyUrl) {
  const auto png = test::declared_png(3, 3);
  test::write_bytes(dir_.path() / "a.png", png);
  const std::string file = (dir_.path() / "a.png").string();
  const std::string own = "http://127.0.0.1:" + std::to_string(sim_.port()) + "/art/abs.png";
  // This name leads to the same simulator port, so a request would show up in its log. The absence
  // of one proves that the client refused the URL before connecting.
  const std::string other = "http://localhost:" + std::to_string(sim_.port()) + "/art/other.png";
  on_server();
  const struct {
    std::string url;
    bool cover;
    const char* fetched;  // the art request, or none
  } cases[] = {
      {"/art/rel.png", true, "/art/rel.png"},
      {"/art/rel.png", true, nullptr},  // unchanged: not fetched again
      {own, true, "/art/abs.png"},      // absolute, toward the receiver itself
      {other, false, nullptr},          // absolute toward a loopback name: refused
      {"", false, nullptr},
  };
  // The expected revision counts changes of URL, not fetched pictures. Over the five rows it runs
  // 1, 1, 2, 3, 4: the refused URL and the empty one count as changes too, and both remove the
  // cover.
  std::uint32_t rev = 0;
  std::string previous;
  for (const auto& c : cases) {
    sim_.control({{"op", "art"}, {"path", file}, {"url", c.url}});
    // The log is emptied before each poll, so the count below covers this cycle alone.
    sim_.clear();
    ASSERT_TRUE(poll());
    const Status s = status();
    if (c.url != previous) ++rev;
    previous = c.url;
    EXPECT_EQ(s.state.net.cover_rev, rev) << c.url;
    EXPECT_EQ(s.cover.has_value(), c.cover) << c.url;
    if (c.cover) {
      EXPECT_EQ(s.cover->mime, "image/png");
      EXPECT_EQ(s.cover->bytes, png);
    }
    const auto log = sim_.messages();
    // Art requests are logged with a leading slash, unlike the API calls such as main/getStatus.
    const auto art = std::ranges::count_if(log, [](const std::string& m) { return m.starts_with("/art/"); });
    EXPECT_EQ(art, c.fetched ? 1 : 0) << c.url;
    if (c.fetched) {
      EXPECT_EQ(log.back(), c.fetched);
    }
  }
}

// Only the number of lines matters to the callers, so the lines stay default-constructed. `lines`
// is the size of the page on display and `count` the length of the whole list, which paging
// compares.
Status with_caps(float volume_max, std::string net_status, std::size_t lines, std::uint32_t count) {
  Status s = initial_status(Brand::Yamaha);
  s.caps.volume_max = volume_max;
  s.state.net.status = std::move(net_status);
  s.state.net.lines.resize(lines);
  s.state.net.count = count;
  return s;
}

TEST(YamahaEncode, Requests) {
  const struct {
    Command command;
    // The current network input, if there is one. It decides whether a navigation key acts on the
    // list or on the receiver's menu: the last two rows send the same Back key both ways.
    std::optional<std::string> net;
    const char* path;
  } cases[] = {
      {cmd::Volume{Zone::Main, 250.0F}, {}, "main/setVolume?volume=161"},
      {cmd::Volume{Zone::Main, -3.0F}, {}, "main/setVolume?volume=0"},
      {cmd::Volume{Zone::Zone2, 20.5F}, {}, "zone2/setVolume?volume=21"},
      {cmd::VolumeStep{Zone::Main, false}, {}, "main/setVolume?volume=down"},
      {cmd::Mute{Zone::Zone2, true}, {}, "zone2/setMute?enable=true"},
      {cmd::Power{Zone::Main, false}, {}, "main/setPower?power=standby"},
      {cmd::Input{Zone::Main, "a&b=c"}, {}, "main/setInput?input=a%26b%3Dc"},
      {cmd::Input{Zone::Zone2, "net_radio"}, {}, "zone2/setInput?input=net_radio"},
      {cmd::Mode{"2ch_stereo"}, {}, "main/setSoundProgram?program=2ch_stereo"},
      {cmd::Bass{-20}, {}, "main/setToneControl?mode=manual&bass=-20"},
      {cmd::Treble{3}, {}, "main/setToneControl?mode=manual&treble=3"},
      {cmd::Transport{Transport::PlayPause}, {}, "netusb/setPlayback?playback=pause"},
      {cmd::Transport{Transport::Repeat}, {}, "netusb/toggleRepeat"},
      {cmd::Nav{NavKey::Enter}, {}, "main/controlCursor?cursor=select"},
      {cmd::Nav{NavKey::Menu}, {}, "main/controlCursor?cursor=setup"},
      {cmd::Nav{NavKey::Back}, {}, "main/controlCursor?cursor=return"},
      {cmd::Nav{NavKey::Back}, "server", "netusb/setListControl?list_id=main&type=return&index=0&zone=main"},
  };
  for (const auto& c : cases) {
    // encode() moves the list position held in the context, so each case needs a fresh one.
    yamaha::Ctx ctx;
    ctx.page_start = 8;
    ctx.cursor = 3;
    const auto paths = yamaha::encode(c.command, ctx, c.net, with_caps(161.0F, "play", 8, 20));
    EXPECT_EQ(paths, std::vector<std::string>{c.path}) << c.path;
    // Only the list keys move the list.
    const bool list = c.net.has_value();
    EXPECT_EQ(ctx.page_start, list ? 0U : 8U) << c.path;
  }
  yamaha::Ctx ctx;
  for (const char* status : {"pause", "stop"})
    EXPECT_EQ(yamaha::encode(cmd::Transport{Transport::PlayPause}, ctx, {}, with_caps(100, status, 0, 0)),
              std::vector<std::string>{"netusb/setPlayback?playback=play"});
  // An unusable maximum clamps at 0.
  EXPECT_EQ(yamaha::encode(cmd::Volume{Zone::Main, 30.0F}, ctx, {}, with_caps(-5, "", 0, 0)),
            std::vector<std::string>{"main/setVolume?volume=0"});
}

// Moving inside the list sends nothing: encode() returns no request and changes only the context.
// In the second row 16 + 3 is index 19, the last of 20 entries, so Down stays put. From page start
// 4, Up stops at 0 instead of going below it in an unsigned value.
TEST(YamahaEncode, Paging) {
  const struct {
    NavKey key;
    std::uint32_t page_start;
    std::uint8_t cursor;
    std::size_t lines;
    std::uint32_t page_after;
    std::uint8_t cursor_after;
  } cases[] = {
      {NavKey::Down, 0, 7, 8, 8, 0},    // next page
      {NavKey::Down, 16, 3, 4, 16, 3},  // last line of the list: nothing
      {NavKey::Down, 0, 2, 8, 0, 3},
      {NavKey::Up, 8, 0, 8, 0, 7},      // previous page
      {NavKey::Up, 0, 0, 8, 0, 0},      // top: nothing
      {NavKey::Up, 4, 0, 8, 0, 7},      // never below 0
      {NavKey::Up, 8, 5, 8, 8, 4},
  };
  for (const auto& c : cases) {
    yamaha::Ctx ctx;
    ctx.page_start = c.page_start;
    ctx.cursor = c.cursor;
    EXPECT_TRUE(yamaha::encode(cmd::Nav{c.key}, ctx, "server", with_caps(100, "", c.lines, 20)).empty());
    EXPECT_EQ(ctx.page_start, c.page_after);
    EXPECT_EQ(ctx.cursor, c.cursor_after);
  }
}

TEST(YamahaEncode, EnterOpensOrPlaysByAttribute) {
  const struct {
    std::optional<std::uint64_t> attribute;
    const char* type;
  } cases[] = {{1, "select"}, {2, "play"}, {3, "play"}, {std::nullopt, "select"}};
  for (const auto& c : cases) {
    yamaha::Ctx ctx;
    ctx.page_start = 8;
    ctx.cursor = 2;
    ctx.line_attributes = {0, 0};
    if (c.attribute) ctx.line_attributes.push_back(*c.attribute);
    const auto status = with_caps(100, "", 8, 20);
    EXPECT_EQ(yamaha::encode(cmd::Nav{NavKey::Enter}, ctx, "server", status),
              std::vector<std::string>{std::string("netusb/setListControl?list_id=main&type=") + c.type +
                                       "&index=10&zone=main"});
    EXPECT_EQ(ctx.page_start, 0U);
    EXPECT_EQ(ctx.cursor, 0U);
  }
  // A line chosen by number, whatever the input.
  yamaha::Ctx ctx;
  ctx.page_start = 8;
  ctx.line_attributes = {2};
  EXPECT_EQ(yamaha::encode(cmd::NetSelect{0}, ctx, {}, with_caps(100, "", 8, 20)),
            std::vector<std::string>{"netusb/setListControl?list_id=main&type=play&index=8&zone=main"});
  EXPECT_EQ(ctx.page_start, 0U);
}

TEST(YamahaUpnp, OnlyYamahaManufacturers) {
  // A doubled "uuid:" prefix is removed entirely, leaving yamaha:9ab0c000 as the id. The port is
  // 80.
  auto amp = yamaha::amp_from_upnp("uuid:uuid:9ab0c000", "Living", "Yamaha Corporation", "RX-A2A", "10.0.0.9");
  ASSERT_TRUE(amp);
  EXPECT_EQ(*amp, (Amp{"yamaha:9ab0c000", "Living", Brand::Yamaha, "RX-A2A", "10.0.0.9", 80}));
  // The manufacturer is matched without regard to case, with or without a company suffix.
  EXPECT_EQ(yamaha::amp_from_upnp("uuid:1", "Den", "YAMAHA", "Any", "10.0.0.2")->id, "yamaha:1");
  EXPECT_FALSE(yamaha::amp_from_upnp("uuid:2", "Hall", "Denon", "AVR", "10.0.0.3"));
}

}  // namespace
}  // namespace kal::core::amp_remote

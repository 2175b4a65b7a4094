// The card behind a device name: injected cards, a fake pw-dump at an
// absolute path, and once the real pw-dump of a private PipeWire.
#include "core/dsd/dop_alsa.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/json/json.hpp"
#include "support/deadline.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {

namespace fs = std::filesystem;
namespace dop_alsa = kal::core::dsd::dop_alsa;
using kal::platform::alsa::CardName;
using kal::platform::json::Json;
using Answer = std::optional<std::string>;

Json node(const std::string& media_class, const std::string& description, Json props = Json::object()) {
  props["media.class"] = media_class;
  props["node.description"] = description;
  return Json{{"id", 40}, {"type", "PipeWire:Interface:Node"}, {"info", {{"props", props}}}};
}

Json sink(const std::string& description, Json props = Json::object()) {
  return node("Audio/Sink", description, std::move(props));
}

// A pw-dump answer with the sinks of the tables, and objects to pass over.
Json standard_dump() {
  return Json::array({
      Json{{"id", 30}, {"type", "PipeWire:Interface:Device"}, {"info", {{"props", {{"api.alsa.card", 2}}}}}},
      node("Audio/Source", "DAC X", {{"api.alsa.pcm.card", 0}}),
      sink("DAC X"),  // no card number: passed over
      sink("DAC X", {{"api.alsa.pcm.card", "2"}}),
      sink("Speaker", {{"alsa.card", 0}, {"alsa.device", 3}}),
      sink("Both",
           {{"api.alsa.pcm.card", 2}, {"api.alsa.pcm.device", "1"}, {"alsa.card", 0}, {"alsa.device", 5}}),
      sink("Bad card", {{"api.alsa.pcm.card", "-1"}, {"alsa.card", 2}}),
      sink("Ghost", {{"api.alsa.pcm.card", 7}}),
      sink("HDA Intel PCH", {{"api.alsa.pcm.card", 2}}),
      sink("Sink T", {{"api.alsa.pcm.card", 3}}),
  });
}

const std::vector<CardName> standard_cards = {{0, "HDA Intel PCH"}, {2, "USB DAC"}};

class ResolveHwId : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  dop_alsa::SoundServerNames cache;
  std::vector<CardName> cards = standard_cards;
  dop_alsa::Lookup lookup = [this] {
    dop_alsa::Lookup l;
    l.cards = [this] { return cards; };
    l.pw_dump = {KAL_FAKE_PW_DUMP};
    l.cache = &cache;
    l.pw_dump_deadline = kal::test::event_deadline;  // only the wedged case waits for it
    return l;
  }();

  void SetUp() override {
    ::setenv("FAKE_PW_DUMP_DIR", dir.path().c_str(), 1);
    answer(standard_dump());
  }
  void answer(const Json& dump) { std::ofstream(dir.path() / "answer.json") << dump.dump(2); }
  void put(const char* file, const std::string& text) { std::ofstream(dir.path() / file) << text; }
  std::vector<pid_t> runs() {
    std::vector<pid_t> pids;
    std::ifstream in(dir.path() / "runs");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  Answer resolve(const std::string& name) { return dop_alsa::resolve_hw_id(name, lookup); }
};

TEST_F(ResolveHwId, CardNamesThenSinkDescriptions) {
  struct Case {
    const char* name;
    Answer expected;
    std::size_t runs;  // pw-dump runs for this name alone
    std::vector<CardName> cards = standard_cards;
  };
  const Case cases[] = {
      {"HDA Intel PCH", "hw:0,0", 0},  // also a sink description: the card name wins
      {"hda intel pch analog", "hw:0,0", 0},
      {"Intel", "hw:0,0", 0},
      {"", "hw:0,0", 0},
      {"", "hw:1,0", 0, {{0, ""}, {1, "Second"}}},
      {"carte 4", "hw:4,0", 0, {{4, std::nullopt}}},
      {"Carte 5", "hw:5,0", 0, {{5, "\xff\xfe"}}},
      {"ÉCHO dac", "hw:1,0", 0, {{1, "Écho DAC"}}},
      {"DAC X", "hw:2,0", 1},
      {"DAC X (USB)", "hw:2,0", 1},
      {"DAC X2", std::nullopt, 1},
      {"Speaker", "hw:0,3", 1},
      {"Both", "hw:2,1", 1},
      {"Bad card", "hw:2,0", 1},
      {"Ghost", std::nullopt, 1},
      {"Sink T", "hw:1,0", 1, {{1, "Twin"}, {3, "Twin"}}},  // the lower-numbered card of that name
      {"Nobody", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(dir.path() / "runs", ignored);
    cache.entries.clear();
    cards = c.cards;
    EXPECT_EQ(resolve(c.name), c.expected);
    EXPECT_EQ(runs().size(), c.runs);
  }
}

TEST_F(ResolveHwId, CachedSinkFollowsItsCardWithoutRunning) {
  EXPECT_EQ(resolve("DAC X"), "hw:2,0");
  EXPECT_EQ(resolve("DAC X"), "hw:2,0");
  EXPECT_EQ(runs().size(), 1u);
  cards = {{0, "HDA Intel PCH"}};  // unplugged
  EXPECT_EQ(resolve("DAC X"), std::nullopt);
  cards = {{0, "HDA Intel PCH"}, {6, "USB DAC"}};  // back under another number
  EXPECT_EQ(resolve("DAC X"), "hw:6,0");
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(ResolveHwId, FailedToolCachesNothing) {
  put("status", "1");
  EXPECT_EQ(resolve("DAC X"), std::nullopt);
  EXPECT_EQ(resolve("DAC X"), std::nullopt);
  EXPECT_EQ(runs().size(), 2u);
  fs::remove(dir.path() / "status");
  put("answer.json", "[{\"type\": ");  // not JSON
  EXPECT_EQ(resolve("DAC X"), std::nullopt);
  answer(standard_dump());
  EXPECT_EQ(resolve("DAC X"), "hw:2,0");
  EXPECT_EQ(runs().size(), 4u);

  // Only absolute paths that can be run are candidates; the first one wins.
  cache.entries.clear();
  lookup.pw_dump = {"pw-dump", (dir.path() / "absent").string(), KAL_FAKE_PW_DUMP};
  EXPECT_EQ(resolve("DAC X"), "hw:2,0");
  lookup.pw_dump = {"pw-dump", (dir.path() / "absent").string()};
  EXPECT_EQ(resolve("Speaker"), std::nullopt);
  EXPECT_EQ(runs().size(), 5u);
}

TEST_F(ResolveHwId, WedgedToolIsKilledAtTheDeadline) {
  put("sleep", "600");
  lookup.pw_dump_deadline = std::chrono::seconds(2);
  EXPECT_EQ(resolve("DAC X"), std::nullopt);
  for (pid_t pid : runs()) {  // a run that got as far as its sleep was killed and reaped
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  fs::remove(dir.path() / "sleep");
  lookup.pw_dump_deadline = kal::test::event_deadline;
  EXPECT_EQ(resolve("DAC X"), "hw:2,0");  // the timeout cached nothing
}

// The real pw-dump against a PipeWire of our own: it lists no ALSA node.
TEST(ResolveHwIdPipeWire, RealPwDumpFindsNoCard) {
  if (::access("/usr/bin/pipewire", X_OK) != 0 || ::access("/usr/bin/pw-dump", X_OK) != 0)
    GTEST_SKIP() << "PipeWire is not installed (scripts/deps.sh installs pipewire-bin)";
  kal::test::TempDir home;
  const fs::path runtime = home.path() / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  auto env = kal::test::isolated_env(home.path());
  kal::test::set_env(env, "XDG_RUNTIME_DIR", runtime.string());
  kal::test::set_env(env, "DBUS_SESSION_BUS_ADDRESS", "disabled:");
  kal::test::Service pipewire({"/usr/bin/pipewire"}, env, home.path() / "pipewire.log");
  ASSERT_TRUE(kal::test::wait_until([&] { return fs::exists(runtime / "pipewire-0"); }))
      << kal::test::read_file(home.path() / "pipewire.log");
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The server answers (so the lookup below really asked it).
  const auto dump = kal::test::run_process({"/usr/bin/pw-dump"}, env);
  ASSERT_EQ(dump.status, 0) << dump.err;
  ASSERT_NE(dump.out.find("PipeWire:Interface:Core"), std::string::npos);

  dop_alsa::SoundServerNames cache;
  dop_alsa::Lookup lookup;
  lookup.cards = [] { return std::vector<CardName>{}; };
  lookup.cache = &cache;
  EXPECT_EQ(dop_alsa::resolve_hw_id("Dummy Output", lookup), std::nullopt);
  EXPECT_TRUE(cache.entries.empty());
  pipewire.stop();
}

}  // namespace

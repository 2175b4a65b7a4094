// PipeWire profile switching against a fake pw-dump/pw-cli (one program that
// keeps the tools' state in a JSON file): the card listing, the set-param
// call, the marker file, the hold life cycle and the restores.
#include "core/audio_output/holding/pipewire_profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/holding/device_reservation.hpp"
#include "support/fake_audio_host.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace profile = kal::core::audio_output::pipewire_profile;
namespace lookup = kal::core::audio_output::device_lookup;
using kal::core::audio_output::DeviceReservation;
using nlohmann::json;
using namespace std::chrono_literals;

// A pw-dump device object.
json device(std::uint32_t id, json card, const std::string& name, const std::string& active,
            json profiles = json::array({{{"index", 0}, {"name", "off"}},
                                         {{"index", 1}, {"name", "output:analog-stereo"}}})) {
  // An active name that no profile carries leaves this list empty, which is how a test builds a
  // device without a current profile. The loop copies the matching entries, so it has to run
  // before `profiles` is moved into the result. Each entry needs a "name" key, because
  // `operator[]` on a const json must not miss.
  json active_list = json::array();
  for (const auto& p : profiles)
    if (p["name"] == active) active_list.push_back(p);
  // `card` is raw json, so a test can give the card number as text ("2"), as a number (4) or as
  // something unusable ("a").
  return {{"id", id},
          {"type", "PipeWire:Interface:Device"},
          {"info",
           {{"props", {{"api.alsa.card", std::move(card)}, {"device.name", name}}},
            {"params", {{"EnumProfile", std::move(profiles)}, {"Profile", std::move(active_list)}}}}}};
}

// Points the process-wide settings (environment, tool paths, timings, hold table, lookup hooks) at
// one temporary directory per test. They outlive a test, so SetUp assigns them afresh instead of
// relying on what the previous test left. `dir` has to stay the first member, since the paths
// below are initialised from it.
class PipewireProfile : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  fs::path tools_dir = dir.path() / "tools";
  fs::path data = dir.path() / "share";
  fs::path marker = data / "com.zembraloque.kalvestra" / "profils_pipewire_a_retablir";
  kal::test::LogLines log;

  void SetUp() override {
    fs::create_directories(tools_dir);
    // The marker's directory must exist beforehand: `write_marker` does not create it, and without
    // it each switch would only log a warning.
    fs::create_directories(marker.parent_path());
    ::setenv("FAKE_PW_DUMP_DIR", tools_dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // no bus socket there
    // A reference to the settings in use: assigning through it changes what the next tool run
    // starts.
    auto& tools = profile::tools();
    tools = profile::Tools{};
    tools.pw_dump = {KAL_FAKE_TOOLS};
    tools.pw_cli = {KAL_FAKE_TOOLS};
    tools.deadline = 20s;  // generous: only the deadline tests outlive it
    // Milliseconds, so that a test waiting for a delayed restore ends quickly. A test that needs
    // another delay overwrites `release_delay` after this.
    profile::timings() = profile::Timings{200ms, 3, 10ms};
    // Drops the hooks of the previous test. One of them captures a local variable by reference, so
    // calling it after its test has ended would read a dead object.
    lookup::machine() = lookup::Machine{};
    // A delayed release from an earlier test may be running at this moment, so the table is
    // touched under its mutex here too.
    std::lock_guard lock(profile::HOLDS.mutex);
    profile::HOLDS.table.clear();
  }
  void TearDown() override {
    // The delayed releases still sleeping find no hold to act on.
    std::lock_guard lock(profile::HOLDS.mutex);
    profile::HOLDS.table.clear();
  }

  // The temporary stream closes at the end of the statement, so the file is complete before a tool
  // reads it.
  void state(const json& dump) { std::ofstream(tools_dir / "answer.json") << dump.dump(2); }
  // Reads the same file back, including what a set-param changed in it.
  json state() { return json::parse(kal::test::read_file(tools_dir / "answer.json")); }
  void tool_file(const std::string& name, const std::string& text) { std::ofstream(tools_dir / name) << text; }
  // Takes the PipeWire object id (60), not the ALSA card number (2). An id that is not listed
  // gives an empty string; a listed one must have an active profile.
  std::string active_of(std::uint32_t id) {
    for (const auto& e : state())
      if (e["id"] == id) return e["info"]["params"]["Profile"][0]["name"];
    return "";
  }
  // A file that does not exist gives no lines, so a tool that was not run counts as zero calls.
  std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // One line per pw-cli call, its arguments joined by tabs.
  std::vector<std::string> calls() { return lines_of(tools_dir / "calls"); }
  std::size_t dump_runs() { return lines_of(tools_dir / "runs").size(); }
  // Returns a copy made under the lock, so the caller can look at it while a delayed release
  // changes the table. No value means that the card has no hold at all, which differs from a hold
  // whose count is 0.
  std::optional<profile::Hold> hold(std::uint32_t card) {
    std::lock_guard lock(profile::HOLDS.mutex);
    const auto it = profile::HOLDS.table.find(card);
    if (it == profile::HOLDS.table.end()) return std::nullopt;
    return it->second;
  }
  void write_marker_file(const std::string& text) { std::ofstream(marker) << text; }
};

// Of the fourteen objects listed, cards 2, 4 and 3 survive, in the order of the listing and not
// sorted by number. Each of the others lacks one thing or has it in an unusable form, and must be
// skipped without failing the whole listing.
TEST_F(PipewireProfile, ReadCardsKeepsOnlyCompleteDeviceObjects) {
  json node = device(40, 5, "alsa_card.node", "off");
  node["type"] = "PipeWire:Interface:Node";
  json no_card = device(41, 6, "alsa_card.none", "off");
  no_card["info"]["props"].erase("api.alsa.card");
  json no_enum = device(42, 7, "alsa_card.noenum", "off");
  no_enum["info"]["params"].erase("EnumProfile");
  // No profile is called "missing", so the "Profile" array comes out empty and the card has no
  // active profile to report.
  json no_active = device(43, 8, "alsa_card.noactive", "missing");
  json negative_id = device(0, 9, "alsa_card.negid", "off");
  // Set afterwards because the helper's parameter is unsigned and could not carry -1.
  negative_id["id"] = -1;
  json no_name = device(44, 10, "alsa_card.noname", "off");
  no_name["info"]["props"].erase("device.name");
  // Malformed profiles are dropped one by one while the card stays: a negative index, a name that
  // is a number and an index given as text all go. The last index is 4294967298, which is 2^32 +
  // 2, so it is kept as 2.
  json odd_profiles = device(45, 3, "alsa_card.odd", "pro",
                             json::array({{{"index", -1}, {"name", "neg"}},
                                          {{"index", 2}, {"name", 7}},
                                          {{"index", "3"}, {"name", "text-index"}},
                                          {{"index", 4294967298LL}, {"name", "pro"}}}));
  // The card number is accepted as text or as a number, but "-1", "a" and "" are refused. The last
  // two entries, a device without "info" and a bare 3, check that unexpected shapes are passed
  // over instead of throwing.
  state(json::array({device(30, "2", "alsa_card.text", "output:analog-stereo"), node, no_card, no_enum, no_active,
                     negative_id, no_name, device(31, 4, "alsa_card.number", "off"), device(32, "-1", "m", "off"),
                     device(33, "a", "l", "off"), device(34, "", "e", "off"), odd_profiles,
                     json{{"type", "PipeWire:Interface:Device"}}, json(3)}));
  auto cards = profile::read_cards();
  ASSERT_TRUE(cards) << cards.error();
  ASSERT_EQ(cards->size(), 3u);
  const auto& [n0, text] = (*cards)[0];
  EXPECT_EQ(n0, 2u);
  EXPECT_EQ(text.device_name, "alsa_card.text");
  EXPECT_EQ(text.active_profile, "output:analog-stereo");
  EXPECT_EQ(text.id, 30u);
  using Profiles = std::vector<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(text.profiles, (Profiles{{0, "off"}, {1, "output:analog-stereo"}}));
  EXPECT_EQ((*cards)[1].first, 4u);
  EXPECT_EQ((*cards)[1].second.active_profile, "off");
  EXPECT_EQ((*cards)[2].first, 3u);
  EXPECT_EQ((*cards)[2].second.profiles, (Profiles{{2, "pro"}}));  // low 32 bits of the index
}

TEST_F(PipewireProfile, ReadCardsFailures) {
  // `text` is written to `file` before the listing runs, and `pw_dump` is the list of candidate
  // programs for that case.
  struct Case {
    std::string file, text;
    std::vector<std::string> pw_dump;
    std::string error;  // the error's start
  };
  // Four ways to fail: a non-zero exit, text that is not JSON, valid JSON that is not an array,
  // and no program to start. The second and third share one message, so an object at the top level
  // counts as unreadable output.
  const Case cases[] = {
      {"status", "1", {KAL_FAKE_TOOLS}, "pw-dump : exit status: 1"},
      {"answer.json", "{not json", {KAL_FAKE_TOOLS}, "pw-dump illisible : "},
      {"answer.json", "{\"a\": 1}", {KAL_FAKE_TOOLS}, "pw-dump illisible : "},
      {"answer.json", "[]", {"/nonexistent/pw-dump"}, "pw-dump : No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Otherwise the first case's exit status would still apply and hide the parse errors of the
    // next two.
    fs::remove(tools_dir / "status");
    tool_file(c.file, c.text);
    profile::tools().pw_dump = c.pw_dump;
    auto cards = profile::read_cards();
    ASSERT_FALSE(cards);
    // Only the start is compared, because what follows "illisible : " is not fixed by the test.
    EXPECT_TRUE(cards.error().starts_with(c.error)) << cards.error();
  }
  // The first candidate that exists runs.
  fs::remove(tools_dir / "status");
  // An empty array is a valid listing: the call succeeds with no cards.
  state(json::array());
  // A missing program is an error only when no later candidate exists, as the last case above
  // showed with a single path.
  profile::tools().pw_dump = {"/nonexistent/pw-dump", KAL_FAKE_TOOLS};
  EXPECT_TRUE(profile::read_cards());
}

TEST_F(PipewireProfile, ApplyProfileRunsSetParamWithOneJsonArgument) {
  state(json::array({device(57, 1, "alsa_card.usb", "output:analog-stereo")}));
  // `value()` and `at()` throw when the listing failed or is empty, which ends the test there. The
  // copy is a snapshot: later switches do not update its active profile.
  auto card = profile::read_cards().value().at(0).second;
  ASSERT_TRUE(profile::apply_profile(card, "off"));
  // The name "off" is looked up in the card's own profile list and sent as its index, 0, to object
  // 57. The spaces inside the last field show that the JSON travelled as one argument, since
  // separate arguments would be split by tabs.
  EXPECT_EQ(calls(), std::vector<std::string>{"set-param\t57\tProfile\t{ \"index\": 0, \"save\": false }"});
  EXPECT_EQ(active_of(57), "off");

  auto unknown = profile::apply_profile(card, "pro-audio");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "profil « pro-audio » inconnu de alsa_card.usb");
  // Names are compared exactly, so "Off" in the list does not answer to "off".
  card.profiles = {{1, "Off"}};
  EXPECT_EQ(profile::apply_profile(card, "off").error(), "profil « off » inconnu de alsa_card.usb");
  EXPECT_EQ(calls().size(), 1u);  // neither ran a tool
}

TEST_F(PipewireProfile, ApplyProfileFailures) {
  state(json::array({device(57, 1, "alsa_card.usb", "output:analog-stereo")}));
  auto card = profile::read_cards().value().at(0).second;
  // What the fake pw-cli prints and exits with, the object id it is given, and the result expected
  // from `apply_profile`.
  struct Case {
    const char* cli_error;   // null: no file
    const char* cli_status;  // null: no file
    std::uint32_t id;
    bool ok;
    std::string error;
  };
  // The error text is trimmed ("  boom\n\n" becomes "boom") and bytes that are not UTF-8 become
  // U+FFFD, as with "x\xff". With exit status 0, output beginning with "Error:" still means
  // failure, but the same word after "warning: " does not. The 9999 case needs no files, because
  // the fake refuses an id missing from its state.
  const Case cases[] = {
      {"  boom\n\n", "1", 57, false, "pw-cli : boom"},
      // pw-cli 0.3.65 exits 0 after a refused set-param.
      {"Error: \"set-param: unknown global '9999'\"\n", "0", 57, false,
       "pw-cli : Error: \"set-param: unknown global '9999'\""},
      {"x\xff\n", "2", 57, false, "pw-cli : x\xEF\xBF\xBD"},
      {"warning: Error: only a word\n", "0", 57, true, ""},
      {nullptr, nullptr, 9999, false, "pw-cli : Error: \"set-param: unknown global '9999'\""},
      {nullptr, nullptr, 57, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Both files go first, so that a null in the case really means the fake's own behaviour and
    // not the previous case's files.
    fs::remove(tools_dir / "cli_error");
    fs::remove(tools_dir / "cli_status");
    if (c.cli_error) tool_file("cli_error", c.cli_error);
    if (c.cli_status) tool_file("cli_status", c.cli_status);
    // The id alone decides which object pw-cli acts on; the device name stays the same in all
    // cases.
    card.id = c.id;
    auto done = profile::apply_profile(card, "off");
    EXPECT_EQ(done.has_value(), c.ok);
    // `error()` may only be read when there is one; a wrong outcome has already been reported by
    // the check above.
    if (!c.ok && !done) {
      EXPECT_EQ(done.error(), c.error);
    }
  }
  profile::tools().pw_cli = {"/nonexistent/pw-cli"};
  EXPECT_EQ(profile::apply_profile(card, "off").error(), "pw-cli : No such file or directory");
}

TEST_F(PipewireProfile, MarkerLines) {
  EXPECT_EQ(profile::marker_path(), marker);
  // A missing file reads as no lines, not as an error.
  EXPECT_TRUE(profile::marker_lines().empty());  // no file
  // A CRLF ending is stripped like a plain one and an empty line is kept, while the final newline
  // adds no extra entry: three lines come out.
  write_marker_file("a\tb\r\n\nc\n");
  EXPECT_EQ(profile::marker_lines(), (std::vector<std::string>{"a\tb", "", "c"}));
  // One invalid byte discards the whole content, not just the line it is on.
  write_marker_file("a\xff\n");
  EXPECT_TRUE(profile::marker_lines().empty());  // not text

  // Replaces the file as a whole, so nothing of the unreadable content above remains.
  profile::write_marker({"d\tp", "e\tq"});
  EXPECT_EQ(kal::test::read_file(marker), "d\tp\ne\tq\n");
  // An empty list deletes the file instead of leaving it empty, so the file exists only while
  // something is left to restore.
  profile::write_marker({});
  EXPECT_FALSE(fs::exists(marker));
  profile::write_marker({});  // nothing to remove: no error

  // The directory is not created; a failed write is a warning.
  fs::remove_all(marker.parent_path());
  profile::write_marker({"d\tp"});
  EXPECT_TRUE(log.contains("Témoin de profil PipeWire non écrit (" + marker.string() + ") : "));
  EXPECT_FALSE(fs::exists(marker));

  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied before HOME is unset, because the pointer from `getenv` may not survive that.
  const std::string saved_home = home ? home : "";
  ::unsetenv("HOME");
  // Neither variable is left to build a path from, so there is none.
  EXPECT_EQ(profile::marker_path(), std::nullopt);
  // SetUp does not set HOME, so it has to be put back for the tests that follow in this process.
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(PipewireProfile, RestoringEachOfTwoCardsRewritesTheMarker) {
  state(json::array({device(50, 1, "alsa_card.one", "off"), device(51, 2, "alsa_card.two", "off")}));
  write_marker_file("alsa_card.one\toutput:analog-stereo\nalsa_card.two\toutput:analog-stereo\n");
  // The result says whether the marker line must stay: false once the card is settled, true when a
  // tool timed out.
  EXPECT_FALSE(profile::restore_profile({"alsa_card.one", "output:analog-stereo"}));
  // Only the line of the restored card goes. Removing the other one too would lose the record that
  // card two is still off.
  EXPECT_EQ(kal::test::read_file(marker), "alsa_card.two\toutput:analog-stereo\n");
  EXPECT_EQ(active_of(50), "output:analog-stereo");
  EXPECT_TRUE(log.contains("🔓 Carte audio rendue à PipeWire (alsa_card.one, profil « output:analog-stereo »)"));
  EXPECT_FALSE(profile::restore_profile({"alsa_card.two", "output:analog-stereo"}));
  // The last line is gone, so the file goes with it.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(active_of(51), "output:analog-stereo");
}

TEST_F(PipewireProfile, RestoreLeavesACardTheUserChangedOrPipeWireDropped) {
  // The card is on a profile other than "off", so it is no longer in the state a switch left it
  // in, and restoring would override a newer choice.
  state(json::array({device(50, 1, "alsa_card.one", "output:analog-stereo")}));
  // The first line's profile differs from the one passed below and is removed all the same: lines
  // are matched by device name.
  write_marker_file("alsa_card.one\toff-was-not\nalsa_card.gone\tx\n");
  profile::restore_profile({"alsa_card.one", "pro"});
  // A card that is not in the listing has nothing to switch, so its line is dropped too.
  profile::restore_profile({"alsa_card.gone", "x"});
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PipewireProfile, RestorePendingSkipsLinesWithoutATabAndDeletesTheMarker) {
  state(json::array({device(50, 1, "alsa_card.one", "off")}));
  // The line without a tab cannot be split into device and profile. It must neither stop the valid
  // line after it nor keep the file alive.
  write_marker_file("no tab here\nalsa_card.one\toutput:analog-stereo\n");
  profile::restore_pending();
  EXPECT_EQ(active_of(50), "output:analog-stereo");
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PipewireProfile, RestorePendingWithoutPipeWireWarnsPerLine) {
  // The fake pw-dump now exits with 1, so the restores fail before any switch is tried.
  tool_file("status", "1");
  write_marker_file("alsa_card.one\ta\nalsa_card.two\tb\n");
  // This failure is not a timeout, so both lines are dropped after their warnings and are not
  // tried again at the next start.
  profile::restore_pending();
  EXPECT_TRUE(log.contains("🔓 Profil de alsa_card.one non rétabli : pw-dump : exit status: 1"));
  EXPECT_TRUE(log.contains("🔓 Profil de alsa_card.two non rétabli : pw-dump : exit status: 1"));
  EXPECT_FALSE(fs::exists(marker));
  profile::restore_pending();  // no marker: nothing runs
  // One listing per marker line, and none added by the second call.
  EXPECT_EQ(dump_runs(), 2u);
}

TEST_F(PipewireProfile, TwoReservationsShareOneSwitchAndOneDelayedRestore) {
  state(json::array({device(60, 2, "alsa_card.dac", "output:analog-stereo")}));
  {
    // The argument is the ALSA card number; the listing maps it to object 60.
    auto first = DeviceReservation::acquire(2);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->mode(), DeviceReservation::Mode::PipeWire);
    EXPECT_TRUE(log.contains("🔒 Carte audio 2 libérée par PipeWire (profil « output:analog-stereo » → « off »)"));
    // The old profile is on disk as soon as the card is off, so `restore_pending` can give the
    // card back even if this process ends without doing so.
    EXPECT_EQ(kal::test::read_file(marker), "alsa_card.dac\toutput:analog-stereo\n");
    EXPECT_EQ(active_of(60), "off");
    {
      auto second = DeviceReservation::acquire(2);
      ASSERT_TRUE(second);
      EXPECT_EQ(hold(2)->count, 2u);
      EXPECT_EQ(dump_runs(), 1u);  // one listing, one switch
      EXPECT_EQ(calls().size(), 1u);
      // A release that was scheduled earlier can tell from this stamp that the card has been taken
      // again since.
      const auto stamp = hold(2)->generation;
      // The right side runs first, so the count goes from 2 to 3 and falls back to 2 when the
      // assignment drops the old reservation.
      second = DeviceReservation::acquire(2);  // the replaced one is released
      EXPECT_EQ(hold(2)->count, 2u);
      EXPECT_GT(hold(2)->generation, stamp);
    }
    // One holder remains, so the end of the inner one must not give the card back.
    EXPECT_EQ(hold(2)->count, 1u);
    EXPECT_EQ(lookup::held_card("x"), std::nullopt);  // the name resolves to no card here
    // A hold is found by name through the hardware id: "hw:2,0" leads to card 2, which is held,
    // and "hw:3,0" to card 3, which is not.
    lookup::machine().resolve_hw_id = [](const std::string& name) -> std::optional<std::string> {
      if (name == "DAC") return "hw:2,0";
      if (name == "Other") return "hw:3,0";
      return std::nullopt;
    };
    EXPECT_EQ(lookup::held_card("DAC"), 2u);
    EXPECT_EQ(lookup::held_card("Other"), std::nullopt);
  }
  // The last release leaves the hold in the table with count 0 until the delay has passed, so that
  // a new reservation can pick it up without another switch.
  const auto idle = hold(2);  // unless the delayed release already ran
  EXPECT_TRUE(!idle || idle->count == 0u);
  // The 60 seconds are only an upper bound. The checks below run as soon as the message appears,
  // so hold, profile and marker must be settled before it is logged.
  ASSERT_TRUE(log.wait_for("🔓 Carte audio rendue à PipeWire (alsa_card.dac", 60s));
  EXPECT_EQ(hold(2), std::nullopt);
  EXPECT_EQ(active_of(60), "output:analog-stereo");
  EXPECT_FALSE(fs::exists(marker));
  // One call to switch off and one to switch back, for three reservations.
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(PipewireProfile, AReservationWithinTheDelayKeepsTheCardOff) {
  state(json::array({device(60, 2, "alsa_card.dac", "output:analog-stereo"),
                     device(61, 5, "alsa_card.clock", "output:analog-stereo")}));
  // Long enough for the steps below to finish within it, so the second reservation arrives before
  // the first one's release is due.
  profile::timings().release_delay = 1s;
  // Card 2's count goes 1, 0, 1 here. On return, `clock` is destroyed and card 5's release is
  // scheduled after card 2's. `first` and `second` are destroyed as well, but they were moved from
  // and must release nothing, or the count would not be 1 afterwards.
  auto again = [&] {
    auto first = DeviceReservation::acquire(2);
    EXPECT_TRUE(first);
    auto clock = DeviceReservation::acquire(5);  // released after card 2's first release
    EXPECT_TRUE(clock);
    {
      // Moving the reservation into this block releases it at the closing brace, ahead of `clock`.
      auto dropped = std::move(*first);
    }
    // The hold is still there with count 0, so this only counts it up again and the card stays
    // off.
    auto second = DeviceReservation::acquire(2);
    EXPECT_TRUE(second);
    return std::move(*second);
  }();
  // Card 5's release ran after card 2's: card 2's found count 1 and a newer stamp.
  ASSERT_TRUE(log.wait_for("🔓 Carte audio rendue à PipeWire (alsa_card.clock", 60s));
  EXPECT_EQ(active_of(60), "off");
  EXPECT_EQ(hold(2)->count, 1u);
  EXPECT_FALSE(log.contains("(alsa_card.dac, profil"));
}

TEST_F(PipewireProfile, CardsAlreadyOffOrUnlistedAreHeldWithoutASwitch) {
  state(json::array({device(60, 2, "alsa_card.dac", "off")}));
  // Card 2 is already on "off" and card 7 is not in the listing. In both cases there is no profile
  // to save, and so nothing to switch, mark or restore.
  for (std::uint32_t card : {2u, 7u}) {
    SCOPED_TRACE(card);
    auto held = DeviceReservation::acquire(card);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(held->mode(), DeviceReservation::Mode::PipeWire);
    EXPECT_EQ(hold(card)->saved, std::nullopt);
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(fs::exists(marker));
  lookup::machine().resolve_hw_id = [](const std::string&) -> std::optional<std::string> { return "hw:2"; };
  EXPECT_EQ(lookup::held_card("DAC"), std::nullopt);  // held, but not switched by us
}

TEST_F(PipewireProfile, AFailedSwitchGoesToTheBusRoute) {
  state(json::array({device(60, 2, "alsa_card.dac", "output:analog-stereo")}));
  // pw-cli refuses with status 0: still a failure, so no hold and no marker.
  tool_file("cli_error", "Error: \"set-param: unknown global '60'\"\n");
  // PipeWire's failure hands over to D-Bus, which fails in turn because SetUp left neither a bus
  // address nor a socket. The returned error is the one of the last route; the first one is only
  // logged.
  auto held = DeviceReservation::acquire(2);
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().starts_with("session D-Bus: ")) << held.error();
  EXPECT_TRUE(log.contains("🔒 PipeWire indisponible pour la carte 2 (pw-cli : Error: \"set-param: unknown global "
                           "'60'\") → réservation D-Bus"));
  // A hold left behind would make the next reservation count it up and believe that the card is
  // off.
  EXPECT_EQ(hold(2), std::nullopt);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PipewireProfile, ReclaimGivesAnIdleCardBackAtOnce) {
  state(json::array({device(60, 2, "alsa_card.dac", "output:analog-stereo")}));
  lookup::machine().resolve_hw_id = [](const std::string&) -> std::optional<std::string> { return "hw:2,0"; };
  bool listed = false;
  // A new host is built on each call, so the lookup sees the value `listed` has at that moment.
  // The captures are by reference, which holds only while this test runs.
  lookup::machine().host = [&]() -> std::unique_ptr<kal::platform::audio::Host> {
    auto host = std::make_unique<kal::test::FakeHost>();
    if (listed) host->add(kal::test::FakeDevice{kal::platform::audio::DeviceDescription{"DAC", {}, {}}, {}, {}});
    return host;
  };
  profile::timings().release_delay = 600s;  // the delayed release never comes in this test
  auto held = DeviceReservation::acquire(2);
  ASSERT_TRUE(held);
  // Reclaiming must not take the card from under a live reservation, so nothing changes.
  EXPECT_EQ(lookup::reclaim_if_held("DAC"), std::nullopt);  // count 1: still playing
  EXPECT_EQ(hold(2)->count, 1u);
  EXPECT_EQ(active_of(60), "off");
  { auto dropped = std::move(*held); }
  // Idle but not yet given back: this is the state in which reclaiming may act.
  EXPECT_EQ(hold(2)->count, 0u);
  listed = true;
  // Switches the profile back without waiting for the delay, drops the hold, then looks the device
  // up by name.
  auto device = lookup::reclaim_if_held("DAC");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->description()->name, "DAC");
  // With the hold gone, the release that is still waiting has nothing left to act on.
  EXPECT_EQ(hold(2), std::nullopt);
  EXPECT_EQ(active_of(60), "output:analog-stereo");
  EXPECT_TRUE(log.contains("Sortie 'DAC' rendue à PipeWire pour la lecture partagée"));
  EXPECT_FALSE(fs::exists(marker));

  // A device that does not come back.
  listed = false;
  // The old value was moved from, so replacing it releases nothing. The hold is gone as well, so
  // this switches the card off again.
  held = DeviceReservation::acquire(2);
  { auto dropped = std::move(*held); }
  // The missing device changes only the result: the card has been given back and its hold dropped
  // all the same.
  EXPECT_EQ(lookup::reclaim_if_held("DAC"), std::nullopt);
  EXPECT_TRUE(log.contains("Sortie 'DAC' toujours absente après son retour à PipeWire"));
  EXPECT_EQ(hold(2), std::nullopt);
}

TEST_F(PipewireProfile, RestoreAllGivesBackACardStillPlaying) {
  state(json::array({device(60, 2, "alsa_card.dac", "output:analog-stereo")}));
  auto held = DeviceReservation::acquire(2);
  ASSERT_TRUE(held);
  // Ignores the count, which is 1 here. `held` then outlives its hold, so its own release has to
  // cope with a card that is not in the table.
  profile::restore_all();
  EXPECT_EQ(hold(2), std::nullopt);
  EXPECT_EQ(active_of(60), "output:analog-stereo");
  EXPECT_FALSE(fs::exists(marker));
  profile::restore_all();  // nothing held: nothing runs
  EXPECT_EQ(calls().size(), 2u);
}

// A wedged PipeWire: every tool is killed at the deadline.
TEST_F(PipewireProfile, ToolsAreKilledAtTheDeadline) {
  profile::tools().deadline = 5s;  // the real one: the other runs must not reach it, even under load
  state(json::array({device(60, 2, "alsa_card.dac", "output:analog-stereo")}));
  // Read before any tool is slowed down, so that the first timeout comes from pw-cli alone.
  auto card = profile::read_cards().value().at(0).second;
  // Delays the fake pw-cli well past the five-second deadline; the file "sleep" below does the
  // same to pw-dump.
  tool_file("cli_sleep", "120");
  EXPECT_EQ(profile::apply_profile(card, "off").error(), "pw-cli : délai dépassé");
  tool_file("sleep", "120");
  EXPECT_EQ(profile::read_cards().error(), "pw-dump : délai dépassé");
  auto held = DeviceReservation::acquire(2);  // on to the bus route, which fails here
  EXPECT_FALSE(held);
  EXPECT_TRUE(log.contains("🔒 PipeWire indisponible pour la carte 2 (pw-dump : délai dépassé) → réservation D-Bus"));
}

// A restore whose tool never answered keeps its marker line for the next
// start; any other failure drops it.
TEST_F(PipewireProfile, ATimedOutRestoreKeepsItsMarkerLine) {
  profile::tools().deadline = 5s;  // the real one: the other runs must not reach it, even under load
  state(json::array({device(50, 1, "alsa_card.one", "off"), device(51, 2, "alsa_card.two", "off")}));
  // Card one's "pro" is not in its profile list, so it fails without running pw-cli. Card two's
  // profile is known, so it does reach the stalled tool.
  write_marker_file("alsa_card.one\tpro\nalsa_card.two\toutput:analog-stereo\n");
  tool_file("cli_sleep", "120");
  profile::restore_pending();
  // "pro" is unknown to card one: dropped; card two's switch timed out: kept.
  EXPECT_TRUE(log.contains("🔓 Profil de alsa_card.one non rétabli : profil « pro » inconnu de alsa_card.one"));
  EXPECT_TRUE(log.contains("🔓 Profil de alsa_card.two non rétabli : pw-cli : délai dépassé"));
  EXPECT_EQ(kal::test::read_file(marker), "alsa_card.two\toutput:analog-stereo\n");

  fs::remove(tools_dir / "cli_sleep");
  // Now the listing stalls instead of the switch. A timeout there must keep the line as well,
  // since it tells nothing about the card.
  tool_file("sleep", "120");
  EXPECT_TRUE(profile::restore_profile({"alsa_card.two", "output:analog-stereo"}));
  EXPECT_EQ(kal::test::read_file(marker), "alsa_card.two\toutput:analog-stereo\n");

  fs::remove(tools_dir / "sleep");
  // With both delays gone, the line that was kept is enough to finish the restore and delete the
  // file.
  profile::restore_pending();
  EXPECT_EQ(active_of(51), "output:analog-stereo");
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace

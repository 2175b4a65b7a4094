// The desktop media controls read and driven by playerctl and gdbus.
#include "core/media_controls/media_controls_fixture.hpp"

#include <gio/gio.h>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "support/log_lines.hpp"
#include "support/service.hpp"
#include "support/test_files.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
using platform::json::Json;

KAL_TEST_ENVIRONMENT(new LogEnvironment);

// Checks that enabling and disabling are idempotent, as seen by the commands, the log, the bus and
// the cover server.
TEST_F(MediaControlsTest, EnablingTwiceGivesOnePlayerAndOneServerDisablingTwiceLogsOnce) {
  LogLines log;
  EXPECT_EQ(call("is_media_controls_active"), "false");
  EXPECT_EQ(call("update_media_metadata", body_of({{"title", "before"}})), "null");  // dropped, not kept
  ASSERT_EQ(call("enable_media_controls"), "null");
  // An empty title shows that the push made before enabling did not resurface once the player
  // appeared.
  EXPECT_EQ(run({"/usr/bin/playerctl", "--player=kalvestra", "metadata", "--format", "{{xesam:title}}"}).out, "");
  const std::string first = base_url();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(call("enable_media_controls"), "null");
  // The same address, port included, after the second enable: the running server was kept and not
  // replaced.
  EXPECT_EQ(base_url(), first);
  EXPECT_EQ(call("is_media_controls_active"), "true");
  EXPECT_TRUE(log.contains("🎛️  SMTC activé (System Media Transport Controls)"));
  EXPECT_TRUE(log.contains(fmt::format("🌐 SMTC cover server : {}", first)));

  const auto players = run({"/usr/bin/playerctl", "--list-all"});
  EXPECT_EQ(players.out, "kalvestra\n") << players.err;
  const auto names = run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
  std::size_t owners = 0;
  // The search includes the opening quote that gdbus prints before each name, so every match is
  // one bus name. Stepping at by one moves past the match just found; without it the loop would
  // find the same one forever.
  for (std::size_t at = 0; (at = names.out.find("'org.mpris.MediaPlayer2.", at)) != std::string::npos; ++at) ++owners;
  EXPECT_EQ(owners, 1u) << names.out;
  EXPECT_EQ(chomp(gdbus("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2", "Identity"}).out),
            "(<'Kalvestra'>,)");

  EXPECT_EQ(call("disable_media_controls"), "null");
  EXPECT_EQ(call("disable_media_controls"), "null");
  std::size_t disabled = 0;
  // The comparison adds 0 or 1 per line, so the sum counts the lines that report the switch-off.
  for (const auto& line : log.lines()) disabled += line.find("🎛️  SMTC désactivé") != std::string::npos;
  EXPECT_EQ(disabled, 1u);
  EXPECT_EQ(call("is_media_controls_active"), "false");
  EXPECT_EQ(base_url(), "");
  EXPECT_EQ(run({"/usr/bin/playerctl", "--list-all"}).out, "");
  // The missing file is not the reason for the nullopt: the metadata test gets a URL for a cover
  // that was never written. Here it is the controls being off.
  EXPECT_EQ(mc::cover_url_for_path((covers_ / "albums/full/x.jpg").string()), std::nullopt);
}

TEST_F(MediaControlsTest, WithoutASessionBusEnablingFailsAndStaysInactive) {
  // Both routes to a session bus are closed: the address variable, and the bus socket that D-Bus
  // clients may look for under XDG_RUNTIME_DIR.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the pointer from getenv may no longer hold after the setenv
  // below. Unset and empty are treated alike, and both are restored as unset.
  const std::string saved = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  const std::string answer = call("enable_media_controls");
  EXPECT_TRUE(answer.starts_with("error: smtc attach: ")) << answer;
  EXPECT_EQ(call("is_media_controls_active"), "false");
  EXPECT_EQ(base_url(), "") << "no cover server without the controls";
  // Pushes while inactive are dropped.
  EXPECT_EQ(call("update_media_metadata", body_of({{"title", "x"}})), "null");
  EXPECT_EQ(call("update_media_playback", body_of({{"state", "playing"}})), "null");
  // The environment belongs to the whole process, so a value left at /nonexistent would reach the
  // tests that run after this one.
  if (saved.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// Another client holding the name: one that allows replacement loses it to
// us; one that does not makes the attach fail.
TEST_F(MediaControlsTest, TheNameIsTakenOnlyFromAnOwnerThatAllowsIt) {
  const char* name = "org.mpris.MediaPlayer2.kalvestra";
  // Opens a separate connection, so the bus sees another client, and requests the name with the
  // given flags. The caller owns the returned connection and has to close and unref it. The reply
  // is checked only for being there, so the flags decide how the name can be taken later.
  auto own = [&](guint32 flags) {
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        bus_->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    EXPECT_NE(other, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(other, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, flags),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply) g_variant_unref(reply);
    return other;
  };
  // GetNameOwner answers with the unique name of the connection that holds the name, so a change
  // of holder shows as a different string.
  auto owner = [&] {
    return chomp(run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner", name})
                     .out);
  };

  GDBusConnection* stubborn = own(4);  // do not queue, no replacement
  const std::string refused = call("enable_media_controls");
  // Reply 3 is the D-Bus answer for a name that already has an owner when the caller is not queued
  // for it.
  EXPECT_EQ(refused, fmt::format("error: smtc attach: RequestName {}: reply 3", name));
  EXPECT_EQ(call("is_media_controls_active"), "false");
  // Closing the connection makes the bus release the name. Were it still held, the next own()
  // could not become its owner, since flag 4 refuses to queue.
  g_dbus_connection_close_sync(stubborn, nullptr, nullptr);
  g_object_unref(stubborn);

  GDBusConnection* yielding = own(1 | 4);  // allows replacement
  // Read before enabling, as the name changes hands during that call and the former owner could no
  // longer be seen.
  const std::string before = owner();
  ASSERT_EQ(call("enable_media_controls"), "null");
  EXPECT_NE(owner(), before);
  EXPECT_EQ(call("is_media_controls_active"), "true");
  g_dbus_connection_close_sync(yielding, nullptr, nullptr);
  g_object_unref(yielding);
}

// Pushes one payload per case and reads it back through playerctl, which shows how covers and
// durations are translated on the way to the bus.
TEST_F(MediaControlsTest, MetadataIsReadBackByPlayerctl) {
  ASSERT_EQ(call("enable_media_controls"), "null");
  const std::string base = base_url();
  // One file inside the covers folder and one outside it. Both exist, so the missing art URL for
  // the second comes from its place and not from its absence.
  write_file(covers_ / "albums/full/x.jpg", "jpeg");
  write_file(home_.path() / "music/cover.jpg", "jpeg");
  struct Case {
    Json cover;
    Json duration;
    std::string art;
    std::string length;
  };
  // Seconds become microseconds: 12.5 gives 12500000, and 1e300 stops at 9223372036854775807, the
  // largest signed 64-bit value. Zero, negative and null durations give no length. A path inside
  // the covers folder becomes an escaped server URL even when the file does not exist, as with a
  // b#c%d?.jpg; http and https addresses are trimmed and passed on. Other schemes, outside paths,
  // the folder itself, dot segments that leave it and blank text give no art URL.
  const Case cases[] = {
      {(covers_ / "albums/full/x.jpg").string(), 12.5, base + "/albums/full/x.jpg", "12500000"},
      {(covers_ / "albums/full/a b#c%d?.jpg").string(), 1, base + "/albums/full/a%20b%23c%25d%3F.jpg", "1000000"},
      {"  https://example.org/c.jpg \n", 0, "https://example.org/c.jpg", ""},
      {"http://example.org/c.jpg", -3, "http://example.org/c.jpg", ""},
      {"data:image/png;base64,AAAA", nullptr, "", ""},
      {"blob:https://x/1", 1e300, "", "9223372036854775807"},
      {"asset://localhost/x.jpg", 2, "", "2000000"},
      {(home_.path() / "music/cover.jpg").string(), 2, "", "2000000"},
      {covers_.string(), 2, "", "2000000"},
      {(covers_ / "albums/../../x.jpg").string(), 2, "", "2000000"},
      {"   ", 2, "", "2000000"},
      {nullptr, 2, "", "2000000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The number makes each title unique, so waiting for it below proves that the values read next
    // belong to this push and not to the one before.
    const std::string title = fmt::format("track {}", ++n);
    Json payload = {{"title", title}, {"artist", "Artiste"}, {"album", "Album"}};
    payload["cover_path"] = c.cover;
    payload["duration_secs"] = c.duration;
    ASSERT_EQ(call("update_media_metadata", body_of(payload)), "null");
    ASSERT_TRUE(wait_until([&] { return metadata("{{xesam:title}}") == title; })) << title;
    EXPECT_EQ(metadata("{{mpris:artUrl}}"), c.art) << title;
    EXPECT_EQ(metadata("{{mpris:length}}"), c.length) << title;
    EXPECT_EQ(metadata("{{xesam:artist}}|{{xesam:album}}"), "Artiste|Album");
  }
  // Each push is a new track.
  const std::string id = metadata("{{mpris:trackid}}");
  ASSERT_EQ(call("update_media_metadata", body_of({{"title", "last"}})), "null");
  ASSERT_TRUE(wait_until([&] { return metadata("{{xesam:title}}") == "last"; }));
  EXPECT_NE(metadata("{{mpris:trackid}}"), id);
  // The earlier pushes set an artist. An empty field here shows that a push replaces the metadata
  // as a whole and does not merge into it.
  EXPECT_EQ(metadata("{{xesam:artist}}|{{mpris:artUrl}}"), "|") << "absent values are left out";
}

TEST_F(MediaControlsTest, StatusAndPositionAreReadBackByPlayerctl) {
  ASSERT_EQ(call("enable_media_controls"), "null");
  // Runs in the background and writes a line for each status it is told of, so followed() covers
  // change notifications while status() asks afresh each time.
  Service follow({"/usr/bin/playerctl", "--player=kalvestra", "--follow", "status"}, env_, home_.path() / "follow.log");
  // The log keeps its old lines, so a match proves something only the first time a status occurs.
  // That is why the second pause below is checked through status() alone.
  auto followed = [&](const std::string& line) {
    return wait_until([&] { return read_file(home_.path() / "follow.log").find(line) != std::string::npos; });
  };
  auto status = [&] { return chomp(playerctl({"status"}).out); };
  auto position = [&] { return playerctl({"position"}); };

  ASSERT_EQ(call("update_media_playback", body_of({{"state", "paused"}, {"position_secs", 0}})), "null");
  ASSERT_TRUE(wait_until([&] { return status() == "Paused"; }));
  // Zero is a real position and is printed as such, unlike the negative one further down, which
  // yields no output.
  EXPECT_EQ(chomp(position().out), "0.000000");
  EXPECT_TRUE(followed("Paused"));

  // Paused: the position stays where it was pushed.
  ASSERT_EQ(call("update_media_playback", body_of({{"state", "paused"}, {"position_secs", 10}})), "null");
  ASSERT_TRUE(wait_until([&] { return chomp(position().out) == "10.000000"; }));
  // Read again after the match: a position that ran on while paused would no longer be exactly 10.
  EXPECT_EQ(chomp(position().out), "10.000000");

  // Playing: it moves on from the pushed one.
  ASSERT_EQ(call("update_media_playback", body_of({{"state", "playing"}, {"position_secs", 10}})), "null");
  ASSERT_TRUE(wait_until([&] { return status() == "Playing"; }));
  EXPECT_TRUE(wait_until([&] { return std::stod(chomp(position().out)) > 10.0; }));
  EXPECT_TRUE(followed("Playing"));

  // Negative: no position at all.
  ASSERT_EQ(call("update_media_playback", body_of({{"state", "paused"}, {"position_secs", -4}})), "null");
  // The status was Playing before, so seeing Paused means this push has arrived and the position
  // read next belongs to it.
  ASSERT_TRUE(wait_until([&] { return status() == "Paused"; }));
  const auto none = position();
  EXPECT_EQ(none.out, "") << none.err;

  // A position is sent along on purpose, to show that it is ignored when stopping.
  ASSERT_EQ(call("update_media_playback", body_of({{"state", "stopped"}, {"position_secs", 3}})), "null");
  ASSERT_TRUE(wait_until([&] { return status() == "Stopped"; }));
  EXPECT_TRUE(followed("Stopped"));
  EXPECT_EQ(position().out, "") << "a stop passes no position";
  follow.stop();
}

// playerctl's own commands on a paused track. Seeking and volume writes reach
// no one: the page keeps both, so the position and the volume stay as they are.
TEST_F(MediaControlsTest, PlayerctlPositionVolumeAndAlbum) {
  // Switches the controls on with the recorder attached, so that the check at the end can tell
  // whether a command reached the page.
  enable_recording();
  Service monitor({"/usr/bin/gdbus", "monitor", "--session", "--dest", "org.mpris.MediaPlayer2.kalvestra"},
                  env_, home_.path() / "monitor.log");
  auto monitored = [&](const std::string& line) {
    return wait_until(
        [&] { return read_file(home_.path() / "monitor.log").find(line) != std::string::npos; });
  };
  // Signals are not repeated for late listeners. The pushes must wait until gdbus reports the
  // owner, or the Seeked signal could be missed.
  ASSERT_TRUE(monitored("is owned by"));
  ASSERT_EQ(
      call("update_media_metadata",
           body_of({{"title", "Titre"}, {"artist", "Artiste"}, {"album", "Album é"}, {"duration_secs", 60}})),
      "null");
  ASSERT_EQ(call("update_media_playback", body_of({{"state", "paused"}, {"position_secs", 10}})), "null");
  ASSERT_TRUE(wait_until([&] { return chomp(playerctl({"position"}).out) == "10.000000"; }));
  // The pushed 10 seconds appear as 10000000 microseconds.
  EXPECT_TRUE(monitored("Seeked (int64 10000000,)")) << "a new position is a jump for the desktop";

  const char* refused = "No player could handle this command\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The rows run in order and build on each other: position and volume are read, written, then
  // read again to show that they did not move. The position writes fail with exit status 1, while
  // the volume write exits with 0 and is still without effect.
  const Case cases[] = {
      {{"position"}, 0, "10.000000\n", ""},
      {{"position", "10"}, 1, "", refused},
      {{"position", "5+"}, 1, "", refused},
      {{"position", "5-"}, 1, "", refused},
      {{"position"}, 0, "10.000000\n", ""},
      {{"volume"}, 0, "1.000000\n", ""},
      {{"volume", "0.5"}, 0, "", ""},
      {{"volume"}, 0, "1.000000\n", ""},
      {{"metadata", "xesam:album"}, 0, "Album é\n", ""},
      {{"metadata", "xesam:title"}, 0, "Titre\n", ""},
      {{"metadata", "xesam:artist"}, 0, "Artiste\n", ""},
      {{"metadata", "mpris:length"}, 0, "60000000\n", ""},
  };
  for (const auto& c : cases) {
    const auto r = playerctl(c.args);
    SCOPED_TRACE(fmt::format("playerctl {}", fmt::join(c.args, " ")));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(monitored("{'Volume': <1.0>}")) << "the written volume is answered with the one that stands";
  // Nothing reached the page before this Next.
  EXPECT_EQ(playerctl({"next"}).status, 0);
  // The whole list is compared, so an event caused by one of the rows above would stand before
  // "next" and fail the test.
  EXPECT_EQ(wait_events(1), std::vector<std::string>{"smtc-command \"next\""});
  monitor.stop();
}

// Each payload has one defect: a state in the wrong case, no state, a number as state, no payload
// at all, a number as title, or text where an object belongs.
TEST_F(MediaControlsTest, PayloadsTheBridgeRefuses) {
  ASSERT_EQ(call("enable_media_controls"), "null");
  const std::pair<std::string, std::string> cases[] = {
      {"update_media_playback", body_of({{"state", "Playing"}})},
      {"update_media_playback", body_of(Json::object())},
      {"update_media_playback", body_of({{"state", 3}})},
      {"update_media_playback", "{}"},
      {"update_media_metadata", body_of({{"title", 5}})},
      {"update_media_metadata", body_of("x")},
  };
  for (const auto& [name, body] : cases) EXPECT_TRUE(call(name, body).starts_with("error: ")) << body;
  // State names are case-sensitive: "playing" is accepted in the other tests, and the error quotes
  // the refused spelling.
  EXPECT_NE(call("update_media_playback", body_of({{"state", "Playing"}})).find("unknown variant `Playing`"),
            std::string::npos);
}

TEST_F(MediaControlsTest, DesktopRequestsReachThePageAsCommands) {
  enable_recording();
  const std::pair<std::vector<std::string>, std::string> requests[] = {
      {{"play-pause"}, "toggle"}, {{"play"}, "play"}, {{"pause"}, "pause"},
      {{"next"}, "next"},         {{"previous"}, "previous"}, {{"stop"}, "stop"},
  };
  // Runs on through both loops and the final check. Each request must add exactly one event, so a
  // duplicate or stray one breaks the size comparison.
  std::size_t count = 0;
  for (const auto& [args, payload] : requests) {
    const auto r = playerctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = wait_events(++count);
    ASSERT_EQ(events.size(), count);
    EXPECT_EQ(events.back(), "smtc-command \"" + payload + "\"");
  }
  // Raise and Quit belong to the root MPRIS interface and not to its Player part, so they are
  // called directly through gdbus.
  for (const auto& [method, payload] : {std::pair{"org.mpris.MediaPlayer2.Raise", "raise"},
                                        std::pair{"org.mpris.MediaPlayer2.Quit", "quit"}}) {
    const auto r = gdbus(method);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = wait_events(++count);
    ASSERT_EQ(events.size(), count);
    EXPECT_EQ(events.back(), "smtc-command \"" + std::string(payload) + "\"");
  }
  // Dropped: seek, set position, open URI, volume. A last Next shows that
  // nothing came between.
  EXPECT_EQ(gdbus("org.mpris.MediaPlayer2.Player.Seek", {"5000000"}).status, 0);
  EXPECT_EQ(gdbus("org.mpris.MediaPlayer2.Player.SetPosition", {"/com/zembraloque/kalvestra/track/1", "1"}).status, 0);
  EXPECT_EQ(gdbus("org.mpris.MediaPlayer2.Player.OpenUri", {"file:///etc/passwd"}).status, 0);
  // The angle brackets are GVariant text for a variant, the type that Properties.Set expects for
  // its value.
  EXPECT_EQ(gdbus("org.freedesktop.DBus.Properties.Set", {"org.mpris.MediaPlayer2.Player", "Volume", "<0.5>"}).status,
            0);
  EXPECT_EQ(playerctl({"next"}).status, 0);
  const auto events = wait_events(++count);
  // Exactly one more event than before the four calls: had one of them been passed on, the list
  // would be longer.
  ASSERT_EQ(events.size(), count);
  EXPECT_EQ(events.back(), "smtc-command \"next\"");
  // The player declares that it cannot seek, in line with the dropped Seek and SetPosition above.
  EXPECT_EQ(chomp(gdbus("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2.Player", "CanSeek"}).out),
            "(<false>,)");
}

}  // namespace
}  // namespace kal::test

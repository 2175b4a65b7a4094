// Reserving a card through org.freedesktop.ReserveDevice1 on a private
// session bus (pw-dump missing, so the sound-server route hands over): fake
// peers owning the name, and gdbus calls against our own holder object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_output/holding/pipewire_profile.hpp"
#include "support/dbus_daemon.hpp"
#include "support/fake_dbus_service.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {

namespace profile = kal::core::audio_output::pipewire_profile;
using kal::core::audio_output::DeviceReservation;

// The one method a reservation calls on the current owner: it sends an int32 priority and gets a
// boolean back. There are no properties, so an answer to a property read cannot come from this
// peer.
constexpr const char* peer_xml =
    "<node><interface name='org.freedesktop.ReserveDevice1'>"
    "<method name='RequestRelease'><arg name='priority' type='i' direction='in'/>"
    "<arg type='b' direction='out'/></method>"
    "</interface></node>";

std::string name_of(std::uint32_t card) { return "org.freedesktop.ReserveDevice1.Audio" + std::to_string(card); }
std::string path_of(std::uint32_t card) { return "/org/freedesktop/ReserveDevice1/Audio" + std::to_string(card); }

// Gives each test its own message bus, so names reserved in one test cannot meet those of another.
class ReservationBus : public ::testing::Test {
 protected:
  // Started on construction, and optional so that a test can stop the bus while a reservation is
  // alive.
  std::optional<kal::test::DbusDaemon> bus{std::in_place};
  kal::test::TempDir home;
  kal::test::LogLines log;

  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), 1);
    profile::tools() = profile::Tools{};
    // No such program, so the listing fails at once and `acquire` goes on to D-Bus.
    profile::tools().pw_dump = {"/nonexistent/pw-dump"};
  }

  // Runs gdbus as a separate process with its own environment, so callers have to pass the bus
  // address themselves.
  kal::test::ProcessResult gdbus(std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/gdbus"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kal::test::run_process(argv, kal::test::isolated_env(home.path()));
  }
  // `args` are values in GVariant text form, such as "<5>" for a variant, placed after the method
  // name.
  kal::test::ProcessResult call(const std::string& dest, const std::string& path, const std::string& method,
                                std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"call", "--address", bus->address(), "--dest", dest, "--object-path", path,
                                  "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return gdbus(argv);
  }
  kal::test::ProcessResult daemon(const std::string& method, std::vector<std::string> args = {}) {
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus." + method, std::move(args));
  }
  // Connections on the bus (the daemon's own name and gdbus's left out).
  std::size_t connections() {
    // Unique names start with a colon, so "':" occurs once per connection. For
    // "(['org.freedesktop.DBus', ':1.0', ':1.2'],)" two are found, and 1 is returned after gdbus's
    // own is taken off.
    const auto names = daemon("ListNames").out;
    std::size_t n = 0;
    for (std::size_t at = names.find("':"); at != std::string::npos; at = names.find("':", at + 1)) ++n;
    return n - 1;
  }

  // `released` is captured by value, because the handler is called after this function has
  // returned.
  static kal::test::FakeDbusService::Handler answering(bool released) {
    return [released](const std::string&, GVariant*) { return g_variant_new("(b)", released); };
  }
};

TEST_F(ReservationBus, AFreeNameIsTakenAtOnceAndOurHolderKeepsIt) {
  auto held = DeviceReservation::acquire(1);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->mode(), DeviceReservation::Mode::DBus);
  EXPECT_TRUE(log.contains("🔒 PipeWire indisponible pour la carte 1 (pw-dump : No such file or directory)"));
  EXPECT_TRUE(log.contains("🔒 Carte audio 1 réservée (D-Bus, libre)"));
  // Nobody owned the name, so no one had to be asked to release it.
  EXPECT_FALSE(log.contains("négociation"));

  const auto ours = name_of(1), path = path_of(1);
  // The priority asked with is twice our own 1000000, and the answer is still no. The call itself
  // succeeds: status 0 with a false result, not a D-Bus error.
  auto refused = call(ours, path, "org.freedesktop.ReserveDevice1.RequestRelease", {"2000000"});
  ASSERT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(refused.out, "(false,)\n");

  // The device name is built from the card number, hence "hw:1" for card 1.
  auto all = call(ours, path, "org.freedesktop.DBus.Properties.GetAll", {"org.freedesktop.ReserveDevice1"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("'Priority': <1000000>"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("'ApplicationName': <'Kalvestra'>"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("'ApplicationDeviceName': <'hw:1'>"), std::string::npos) << all.out;
  auto other = call(ours, path, "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.ReserveDevice1", "Other"});
  EXPECT_NE(other.status, 0);
  auto set = call(ours, path, "org.freedesktop.DBus.Properties.Set",
                  {"org.freedesktop.ReserveDevice1", "Priority", "<5>"});
  EXPECT_NE(set.status, 0) << set.out;
  // Read again after the refused Set, to show that the value did not change.
  auto priority = call(ours, path, "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.ReserveDevice1", "Priority"});
  EXPECT_EQ(priority.out, "(<1000000>,)\n");

  auto introspected = gdbus({"introspect", "--address", bus->address(), "--dest", ours, "--object-path", path, "--xml"});
  ASSERT_EQ(introspected.status, 0) << introspected.err;
  const std::string& xml = introspected.out;
  // The comment is part of the published XML and is compared byte for byte, accents and line
  // breaks included. It has to come before the method's argument, which comes before the property.
  const auto comment = xml.find(
      "<!--\n Un autre programme veut la carte. On la garde : la lecture DSD tourne, et\n"
      " la rendre en plein morceau n'est pas prévu. WirePlumber, dont la priorité\n"
      " est bien plus basse, attend alors qu'on rende le nom pour le reprendre.\n-->");
  ASSERT_NE(comment, std::string::npos) << xml;
  const auto method = xml.find("<arg type=\"i\" name=\"_priority\" direction=\"in\"/>");
  const auto properties = xml.find("<property name=\"ApplicationDeviceName\" type=\"s\" access=\"read\"/>");
  EXPECT_LT(comment, method);
  EXPECT_LT(method, properties);

  // Assigning an error destroys the reservation right here, without a scope of its own.
  held = std::unexpected(std::string("dropped"));
  EXPECT_TRUE(log.contains("🔓 Carte audio 1 relâchée (D-Bus)"));
  // Asked straight after the release, so the name must be free by the time the assignment returns.
  EXPECT_EQ(daemon("NameHasOwner", {ours}).out, "(false,)\n");
}

TEST_F(ReservationBus, APeerThatLetsGoHandsTheNameOver) {
  // ALLOW_REPLACEMENT lets us take the name while the peer still owns it, and DO_NOT_QUEUE keeps
  // the peer from waiting to get it back.
  kal::test::FakeDbusService peer(
      bus->address(), name_of(2), path_of(2), peer_xml, answering(true),
      static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT | G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE));
  auto held = DeviceReservation::acquire(2);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->mode(), DeviceReservation::Mode::DBus);
  const auto requests = peer.calls("RequestRelease");
  ASSERT_EQ(requests.size(), 1u);
  // The priority sent with the request is the same one that our holder publishes.
  EXPECT_EQ(g_variant_get_int32(g_variant_get_child_value(requests[0].parameters, 0)), 1000000);
  EXPECT_TRUE(log.contains("🔒 Carte 2 tenue par le serveur son → négociation release"));
  EXPECT_TRUE(log.contains("🔒 RequestRelease(prio=1000000) → released=true"));
  EXPECT_TRUE(log.contains("🔒 Carte audio 2, réservée (D-Bus, après release PipeWire)"));
  // The peer has no such property, so this answer shows that the name now leads to our object.
  auto ours = call(name_of(2), path_of(2), "org.freedesktop.DBus.Properties.Get",
                   {"org.freedesktop.ReserveDevice1", "ApplicationName"});
  EXPECT_EQ(ours.out, "(<'Kalvestra'>,)\n") << ours.err;
}

TEST_F(ReservationBus, RefusalsCloseOurConnection) {
  struct Case {
    bool released;
    GBusNameOwnerFlags flags;
    std::string error;
  };
  // The first peer says yes but does not allow replacement, so taking the name fails with Exists.
  // The second would allow it but says no, and the name must then be left alone.
  const Case cases[] = {
      {true, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, "réservation refusée après release: Exists"},
      {false,
       static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT | G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE),
       "le serveur son refuse de libérer la carte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Lives for one pass, so its name is free again before the next case claims it.
    kal::test::FakeDbusService peer(bus->address(), name_of(3), path_of(3), peer_xml, answering(c.released), c.flags);
    // Counted once the peer is connected, so that a difference afterwards can only come from the
    // reservation.
    const auto before = connections();
    auto held = DeviceReservation::acquire(3);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), c.error);
    EXPECT_EQ(peer.calls("RequestRelease").size(), 1u);
    EXPECT_EQ(connections(), before);  // our connection, its object and any name are gone
  }
}

TEST_F(ReservationBus, ReleaseIsLoggedEvenWhenTheBusHasGone) {
  auto held = DeviceReservation::acquire(4);
  ASSERT_TRUE(held) << held.error();
  // Stops the daemon under a live reservation. The release that follows cannot reach it, yet it
  // has to return and log its line.
  bus.reset();
  held = std::unexpected(std::string("dropped"));
  EXPECT_TRUE(log.contains("🔓 Carte audio 4 relâchée (D-Bus)"));
}

TEST_F(ReservationBus, NoBusNoReservation) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  // Both routes are closed: pw-dump is missing, and the runtime directory offers no bus socket to
  // fall back on. The caller gets the error of the bus connection.
  auto held = DeviceReservation::acquire(5);
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().starts_with("session D-Bus: ")) << held.error();
}

}  // namespace

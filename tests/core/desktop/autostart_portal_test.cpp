// Autostart through the Background portal, against a stand-in portal on a
// private session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/sandbox/sandbox.hpp"
#include "support/dbus_daemon.hpp"
#include "support/fake_dbus_service.hpp"

namespace kal::test {
namespace {

// Checks core::sandbox::request_autostart on a private D-Bus daemon, first with a fake Background
// portal that records the call, then with no bus and with a bus that has no portal. The fixture
// points DBUS_SESSION_BUS_ADDRESS at its own daemon before the test body, and the parameter is the
// autostart value requested.
constexpr const char* background_xml = R"(<node><interface name="org.freedesktop.portal.Background">
  <method name="RequestBackground"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
</interface></node>)";

class AutostartPortal : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1); }
  DbusDaemon bus_;
};

TEST_P(AutostartPortal, RequestsBackgroundWithExactlyTheThreeOptions) {
  FakeDbusService portal(bus_.address(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         background_xml, [](const std::string&, GVariant*) {
                           // The reply carries one object path, matching the "o" output declared
                           // in the XML.
                           return g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_0/t");
                         });
  auto done = core::sandbox::request_autostart(GetParam());
  ASSERT_TRUE(done) << done.error();
  auto calls = portal.calls("RequestBackground");
  ASSERT_EQ(calls.size(), 1u);
  const gchar* window = nullptr;
  GVariant* options = nullptr;
  // "&s" borrows the text from the parameters, while "@a{sv}" returns a new reference; that is why
  // only options is unreferenced at the end.
  g_variant_get(calls[0].parameters, "(&s@a{sv})", &window, &options);
  EXPECT_STREQ(window, "");
  EXPECT_EQ(g_variant_n_children(options), 3u);
  const gchar* reason = nullptr;
  // Starts as the opposite of the expected value, so a lookup that leaves it untouched cannot
  // pass.
  gboolean autostart = !GetParam();
  const gchar** commandline = nullptr;
  EXPECT_TRUE(g_variant_lookup(options, "reason", "&s", &reason));
  EXPECT_STREQ(reason, "Kalvestra au démarrage de la session");
  EXPECT_TRUE(g_variant_lookup(options, "autostart", "b", &autostart));
  EXPECT_EQ(autostart != FALSE, GetParam());
  // "^a&s" allocates only the array; its strings still belong to the variant, so g_free is enough.
  EXPECT_TRUE(g_variant_lookup(options, "commandline", "^a&s", &commandline));
  ASSERT_NE(commandline, nullptr);
  EXPECT_STREQ(commandline[0], "kalvestra");
  EXPECT_EQ(commandline[1], nullptr);
  g_free(commandline);
  g_variant_unref(options);
}

INSTANTIATE_TEST_SUITE_P(Both, AutostartPortal, ::testing::Bool());

TEST(AutostartPortalErrors, WithoutABusOrAPortal) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied at once, because the setenv below may invalidate the pointer from getenv.
  const std::string saved_runtime = runtime ? runtime : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // D-Bus clients can fall back to a bus socket under XDG_RUNTIME_DIR, so removing the address
  // alone would not be enough.
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  auto no_bus = core::sandbox::request_autostart(true);
  ASSERT_FALSE(no_bus);
  EXPECT_TRUE(no_bus.error().starts_with("session D-Bus : ")) << no_bus.error();

  DbusDaemon bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  auto no_portal = core::sandbox::request_autostart(true);
  ASSERT_FALSE(no_portal);
  EXPECT_TRUE(no_portal.error().starts_with("portail Background : ")) << no_portal.error();
  EXPECT_NE(no_portal.error().find("org.freedesktop.portal.Desktop"), std::string::npos) << no_portal.error();
  if (saved_runtime.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
}

}  // namespace
}  // namespace kal::test

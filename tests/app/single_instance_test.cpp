/*
 * Checks that one process per session bus holds the program's name. The name and its object path
 * are derived first; then the real binary is started twice, once on a private bus where this
 * process already holds the name, and once with no bus supplied.
 */
#include "platform/dbus/single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/dbus_daemon.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;

namespace {

fs::path log_dir(const fs::path& home) { return home / ".local/share/com.zembraloque.kalvestra/logs"; }

TEST(SingleInstance, NameAndPath) {
  unsetenv("FLATPAK_ID");
  EXPECT_EQ(kal::platform::dbus::single_instance_name(), "com.zembraloque.kalvestra.SingleInstance");
  // The bus name keeps the hyphen, but D-Bus allows only letters, digits and underscores between
  // the slashes of an object path, so "Kal-vestra" becomes "Kal_vestra".
  setenv("FLATPAK_ID", "org.example.Kal-vestra", 1);
  EXPECT_EQ(kal::platform::dbus::single_instance_name(), "org.example.Kal-vestra.SingleInstance");
  EXPECT_EQ(kal::platform::dbus::single_instance_path("org.example.Kal-vestra.SingleInstance"),
            "/org/example/Kal_vestra/SingleInstance");
  unsetenv("FLATPAK_ID");
}

TEST(SingleInstance, SecondStartExitsUntouched) {
  kal::test::DbusDaemon bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // This test process plays the running instance.
  ASSERT_EQ(kal::platform::dbus::claim_single_instance("com.zembraloque.kalvestra.SingleInstance"),
            kal::platform::dbus::Claim::First);

  kal::test::TempDir home;
  auto env = kal::test::isolated_env(home.path());
  kal::test::set_env(env, "DBUS_SESSION_BUS_ADDRESS", bus.address());
  auto r = kal::test::run_process({KAL_APP_BINARY, "--play"}, env);
  // No early exit is requested here, so ending with status 0 comes from the lost claim.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(home.path() / ".local")) << "the second start wrote files";
  EXPECT_EQ(r.out, "");
}

TEST(SingleInstance, WithoutASessionBusStartsAsFirst) {
  kal::test::TempDir home;
  auto env = kal::test::isolated_env(home.path());
  // As the first instance it would keep running, so it is told to end after startup.
  kal::test::set_env(env, "KALVESTRA_EXIT_AFTER_STARTUP", "1");
  auto r = kal::test::run_process({KAL_APP_BINARY}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(log_dir(home.path()) / "kalvestra.log"));
}

}  // namespace

// The hand-over interface on a private bus: the first instance serves
// ExecuteCallback on its main context, a second start's call reaches it, and
// a released name can be claimed again.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/dbus/single_instance.hpp"
#include "support/dbus_daemon.hpp"

namespace {

namespace dbus = kal::platform::dbus;
const std::string name = "com.zembraloque.kalvestra.SingleInstance";

// Runs the default main context until `done` or 10 s.
template <class F>
bool iterate_until(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(HandOver, ForwardedWordsReachTheFirstAndTheNameCanBeReleased) {
  kal::test::DbusDaemon bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ASSERT_EQ(dbus::claim_single_instance(name), dbus::Claim::First);

  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> dirs;
  ASSERT_TRUE(dbus::serve_single_instance(name, [&](std::vector<std::string> args, std::string cwd) {
    calls.push_back(std::move(args));
    dirs.push_back(std::move(cwd));
  }));
  EXPECT_FALSE(dbus::serve_single_instance(name, {})) << "served twice";

  // The caller blocks until the answer, which the main context gives.
  std::thread second([] { dbus::forward_to_first(name, {"/usr/bin/kalvestra", "--next", "--pl\xffy"}, "/music"); });
  EXPECT_TRUE(iterate_until([&] { return !calls.empty(); }));
  second.join();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"/usr/bin/kalvestra", "--next", "--pl\xef\xbf\xbdy"}));
  EXPECT_EQ(dirs[0], "/music");

  // Released: the name is free for the next start, which becomes the first.
  dbus::release_single_instance(name);
  dbus::release_single_instance(name);
  ASSERT_EQ(dbus::claim_single_instance(name), dbus::Claim::First);
  dbus::release_single_instance(name);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(HandOver, ForwardingWithoutABusOrAFirstIsIgnored) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  dbus::forward_to_first(name, {"kalvestra", "--play"}, "/");  // returns, nothing happens
  kal::test::DbusDaemon bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  dbus::forward_to_first(name, {"kalvestra", "--play"}, "/");  // no owner: an error at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

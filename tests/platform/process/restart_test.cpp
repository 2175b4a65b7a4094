/*
 * Checks that the program can name its own executable and arguments, and that a program restarting
 * itself keeps its arguments but not its open descriptors.
 */
#include "platform/process/restart.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace kal::platform::process {
namespace {

TEST(Restart, OwnExecutableAndArguments) {
  const std::string exe = own_executable();
  EXPECT_TRUE(exe.starts_with("/")) << exe;
  EXPECT_TRUE(exe.ends_with("/" KAL_TEST_PROGRAM)) << exe;
  const auto args = own_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_TRUE(args[0].ends_with("/" KAL_TEST_PROGRAM)) << args[0];
}

TEST(Restart, SameProgramSameArgumentsNoInheritedDescriptors) {
  test::TempDir home;
  auto env = test::isolated_env(home.path());
  // An argument with a space and an empty one show that the list is passed on unsplit and
  // complete.
  const auto r = test::run_process({KAL_RESTART_PROBE, "a b", "", "c"}, env, std::chrono::seconds(30));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "first run\nsecond run, descriptor closed, args [a b] [] [c]\n");
}

}  // namespace
}  // namespace kal::platform::process

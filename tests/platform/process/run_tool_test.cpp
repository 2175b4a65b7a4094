// Child processes of system tools: output, exit codes, the deadline.
#include "platform/process/run_tool.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace {

using kal::platform::process::run_tool;
using namespace std::chrono_literals;

TEST(RunTool, CapturesOutputAndExitCode) {
  auto r = run_tool({"/bin/sh", "-c", "printf 'kvm\\n'; echo noise >&2; exit 3"}, 5s);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "kvm\n");  // standard error is not captured
}

TEST(RunTool, ArgumentsAreNotParsedByAShell) {
  auto r = run_tool({"/bin/echo", "a b", "$HOME", ";", "c"}, 5s);
  EXPECT_EQ(r.out, "a b $HOME ; c\n");
}

TEST(RunTool, KillsAtTheDeadline) {
  const auto start = std::chrono::steady_clock::now();
  // The child's own child holds the pipe open too: the group is killed.
  auto r = run_tool({"/bin/sh", "-c", "echo started; sleep 30 & sleep 30"}, 300ms);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(RunTool, RefusesRelativeAndMissingPrograms) {
  EXPECT_FALSE(run_tool({"sh", "-c", "true"}, 1s).started);
  EXPECT_FALSE(run_tool({}, 1s).started);
  auto missing = run_tool({"/nonexistent/tool"}, 1s);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.spawn_errno, ENOENT);
}

TEST(RunTool, CapturesStandardErrorOnRequest) {
  // Both outputs larger than a pipe's buffer, so that neither may block the other.
  auto r = run_tool({"/bin/sh", "-c", "head -c 200000 /dev/zero >&2; echo out; echo 'Error: x' >&2; exit 0"},
                    {.timeout = 20s, .capture_stderr = true});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "out\n");
  ASSERT_EQ(r.err.size(), 200000u + 9u);
  EXPECT_TRUE(r.err.ends_with("Error: x\n"));
}

TEST(RunTool, TellsTheSignalThatEndedTheTool) {
  auto r = run_tool({"/bin/sh", "-c", "kill -TERM $$"}, 5s);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGTERM);
}

TEST(RunTool, BoundsTheOutput) {
  auto r = run_tool({"/bin/sh", "-c", "yes | head -c 100000"}, 5s, 1000);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out.size(), 1000u);
}

}  // namespace

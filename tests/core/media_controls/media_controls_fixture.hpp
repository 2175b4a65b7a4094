/*
 * Gives each test its own D-Bus daemon and temporary home, and wraps the application's commands
 * and the outside client programs in helpers that return text or a ProcessResult. A test switches
 * the controls on through call() or enable_recording(), acts on one side and reads the result on
 * the other. Events arrive through a callback into events_, which mutex_ guards, and wait_events()
 * hands out copies. SetUp has to run before run(), which relies on the environment filled there,
 * and TearDown switches the controls off whether or not the test already did.
 */
#pragma once
// The desktop media controls on a private session bus, with the real clients
// that read and drive them: playerctl and gdbus for the player, curl for the
// cover server. Events sent to the page are recorded through the emitter.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch_call.hpp"
#include "core/media_controls/cover_server.hpp"
#include "core/media_controls/media_controls.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/json/json.hpp"
#include "support/dbus_daemon.hpp"
#include "support/log_mark.hpp"
#include "support/process.hpp"

namespace kal::test {

namespace mc = core::media_controls;

inline std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Commands take their argument under a "payload" key: {"title":"x"} becomes
// {"payload":{"title":"x"}}.
inline std::string body_of(const platform::json::Json& payload) {
  platform::json::Json args = platform::json::Json::object();
  args["payload"] = payload;
  return args.dump();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the caller goes on.
  std::ofstream(file, std::ios::binary) << bytes;
}

class MediaControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<DbusDaemon>();
    // The bus address is set twice: here for code running in this process, and in env_ for the
    // programs started by run().
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    env_ = isolated_env(home_.path());
    set_env(env_, "DBUS_SESSION_BUS_ADDRESS", bus_->address());
    covers_ = helper::library::covers_dir();
  }
  void TearDown() override {
    EXPECT_EQ(call("disable_media_controls"), "null");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  std::string call(const std::string& name, const std::string& body = "{}") {
    auto answer = dispatch_call(context_, name, body);
    // Failures become text with an "error: " prefix, so tests compare one string for both
    // outcomes.
    return answer ? *answer : "error: " + answer.error();
  }

  // The controls on, each "smtc-command" payload recorded.
  void enable_recording() {
    // The callback captures this, so the controls must be off before the fixture is destroyed;
    // TearDown sees to that.
    auto enabled = mc::init([this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(name) + " " + payload);
      changed_.notify_all();
    });
    ASSERT_TRUE(enabled) << enabled.error();
  }
  // Returns at the deadline with whatever has arrived, and may return more than count, so callers
  // check the size.
  std::vector<std::string> wait_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, event_deadline, [&] { return events_.size() >= count; });
    return events_;
  }

  ProcessResult run(std::vector<std::string> argv) { return run_process(argv, env_); }
  ProcessResult playerctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/playerctl", "--player=kalvestra"});
    return run(args);
  }
  std::string metadata(const std::string& format) { return chomp(playerctl({"metadata", "--format", format}).out); }
  ProcessResult gdbus(const std::string& method, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session", "--dest",
                                     "org.mpris.MediaPlayer2.kalvestra", "--object-path", "/org/mpris/MediaPlayer2",
                                     "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  // curl's "-w" line: "<status> <content type>"; the body goes to `out`.
  ProcessResult curl(std::vector<std::string> args, const std::filesystem::path& out) {
    // The body goes to a file, which leaves the -w line alone on stdout. An HTTP error such as 404
    // still exits with status 0.
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "60", "-o", out.string(),
                                     "-w", "%{http_code} %{content_type}"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  std::string base_url() {
    std::lock_guard lock(mc::http_slot::HTTP.mutex);
    return mc::http_slot::HTTP.value ? mc::http_slot::HTTP.value->base_url : "";
  }
  // Needs a running server: with an empty base, substr throws. stoi stops at the first non-digit,
  // so a path after the port is ignored.
  int port() {
    const std::string base = base_url();
    return std::stoi(base.substr(std::string("http://127.0.0.1:").size()));
  }

  alignas(64) static inline unsigned char app_storage_[64];  // the page's window: never used here
  commands::handler::CommandContext context_{nullptr, reinterpret_cast<platform::shell::App*>(app_storage_), nullptr};
  TempDir home_;
  std::unique_ptr<DbusDaemon> bus_;
  std::vector<std::string> env_;
  std::filesystem::path covers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace kal::test

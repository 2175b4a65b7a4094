#pragma once
// A sound window test whose program runs in the first namespace of a veth
// pair, its peers in the second; the pair lasts the whole suite.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/netns.hpp"
#include "support/service.hpp"
#include "support/sound_window.hpp"

namespace kal::test {

class NetnsSoundWindowTest : public SoundWindowTest {
 protected:
  static void SetUpTestSuite() {
    net_ = new NetnsPair();
    if (!net_->ready()) {
      skip_ = net_->error();
      return;
    }
    skip_ = net_->enter_for_program();
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  // Skips the test without the pair or without `peer`, the program the peer namespace runs.
  void skip_without(const std::filesystem::path& peer, const std::string& package) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    if (!std::filesystem::exists(peer)) GTEST_SKIP() << package << " is not installed";
  }

  // minidlna in the second namespace on `port`, serving `music` as audio under
  // `name` and `uuid`; its files (configuration, database, log) in `dir`.
  static std::unique_ptr<Service> start_minidlna(const std::filesystem::path& dir, const std::filesystem::path& music,
                                                 int port, const std::string& uuid, const std::string& name) {
    const std::filesystem::path conf = dir / "minidlna.conf";
    std::ofstream(conf) << fmt::format(
        "port={}\nnetwork_interface=kt1\nmedia_dir=A,{}\ndb_dir={}\nlog_dir={}\nuuid={}\n"
        "friendly_name={}\ninotify=no\nnotify_interval=60\n",
        port, music.string(), (dir / "db").string(), (dir / "log").string(), uuid, name);
    return std::make_unique<Service>(
        net_->in_second({"/usr/sbin/minidlnad", "-f", conf.string(), "-P", (dir / "minidlna.pid").string(), "-S", "-R"}),
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, dir / "minidlna.out");
  }

  static inline NetnsPair* net_ = nullptr;
  static inline std::string skip_;
};

}  // namespace kal::test

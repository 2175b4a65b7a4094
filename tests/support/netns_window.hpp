#pragma once
// A sound window test whose program runs in the first namespace of a veth
// pair, its peers in the second; the pair lasts the whole suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/netns.hpp"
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

  static inline NetnsPair* net_ = nullptr;
  static inline std::string skip_;
};

}  // namespace kal::test

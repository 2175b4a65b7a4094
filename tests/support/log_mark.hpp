#pragma once
// The log of a test program in a home of its own, and what it gained since a
// mark. A program registers the environment once:
//   ::testing::AddGlobalTestEnvironment(new kal::test::LogEnvironment)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/log/logger.hpp"
#include "support/process.hpp"

namespace kal::test {

class LogEnvironment : public ::testing::Environment {
 public:
  static inline std::filesystem::path file;
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_->path() / "share").c_str(), 1);
    kal::log::init_logger();
    file = kal::log::log_file_path();
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};

// What the log gained since the mark.
class LogMark {
 public:
  LogMark() : start_(read_file(LogEnvironment::file).size()) {}
  std::string since() const { return read_file(LogEnvironment::file).substr(start_); }

 private:
  std::size_t start_;
};

}  // namespace kal::test

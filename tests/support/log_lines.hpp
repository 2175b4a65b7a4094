#pragma once
// Every log record of the test program, debug lines included, kept in memory
// while a LogLines lives (one at a time).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log.hpp"

namespace kal::test {

class LogLines {
 public:
  LogLines() {
    clear();
    kal::log::set_observer(&LogLines::observe);
  }
  ~LogLines() { kal::log::set_observer(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The lines recorded so far, oldest first.
  std::vector<std::string> lines() const {
    std::lock_guard lock(state().mutex);
    return state().lines;
  }
  // The first line holding `part` after `from`, or -1.
  long find(std::string_view part, std::size_t from = 0) const {
    std::lock_guard lock(state().mutex);
    for (std::size_t i = from; i < state().lines.size(); ++i) {
      if (state().lines[i].find(part) != std::string::npos) return static_cast<long>(i);
    }
    return -1;
  }
  bool contains(std::string_view part) const { return find(part) >= 0; }
  // Waits until a line holds `part`.
  bool wait_for(std::string_view part, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state().mutex);
    return state().changed.wait_for(lock, timeout, [&] {
      for (const auto& line : state().lines) {
        if (line.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }
  void clear() {
    std::lock_guard lock(state().mutex);
    state().lines.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void observe(kal::log::Level, std::string_view message) {
    {
      std::lock_guard lock(state().mutex);
      state().lines.emplace_back(message);
    }
    state().changed.notify_all();
  }
};

}  // namespace kal::test

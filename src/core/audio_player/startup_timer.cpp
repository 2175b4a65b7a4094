/*
 * Measures consecutive steps of a start against an injected clock and reports them in one line,
 * longest first. The constructor starts the clock, each mark closes a step, and finish logs what
 * summary builds.
 */
#include "core/audio_player/startup_timer.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

// The early return keeps a negative difference from becoming a huge unsigned number. Fractions are
// dropped, so 1.9 ms counts as 1.
std::uint64_t whole_ms(StartupTimer::Clock::time_point from, StartupTimer::Clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

StartupTimer::StartupTimer(Now now, std::size_t reserve)
    : now_(std::move(now)), start_(now_()), last_(start_) {
  marks_.reserve(reserve);
}

void StartupTimer::mark(std::string_view label) {
  // One reading both ends this step and begins the next, leaving no gap between them.
  const auto t = now_();
  marks_.push_back(Mark{label, whole_ms(last_, t)});
  last_ = t;
}

StartupTimer::Summary StartupTimer::summary(std::string_view backend) const {
  // Runs up to this call, so time after the last mark counts in the total but in no step.
  const std::uint64_t total = whole_ms(start_, now_());
  std::vector<Mark> sorted = marks_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Mark& a, const Mark& b) { return a.ms > b.ms; });
  std::string joined;
  for (const auto& m : sorted) {
    if (!joined.empty()) joined += " · ";
    joined += fmt::format("{} {} ms", m.label, m.ms);
  }
  Summary s;
  s.slow = total >= 500;
  s.line = s.slow ? fmt::format("⏱ Démarrage lent : {} ms via {} — {}", total, backend, joined)
                  : fmt::format("⏱ Démarrage : {} ms via {} — {}", total, backend, joined);
  return s;
}

void StartupTimer::finish(std::string_view backend) && {
  const Summary s = summary(backend);
  if (s.slow)
    log::warn("{}", s.line);
  else
    log::debug("{}", s.line);
}

}  // namespace kal::core::audio_player

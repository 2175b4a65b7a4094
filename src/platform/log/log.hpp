#pragma once
// The levelled logging facade. Every part of the program logs through it;
// only logger.cpp knows the writers.
#include <fmt/core.h>

#include <string_view>
#include <utility>

namespace kal::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Target of the program's own records; outside libraries log under their own.
inline constexpr std::string_view own_target = "kalvestra";

// True when a record of this level can reach a writer. One atomic load.
bool enabled(Level level) noexcept;

// Offers one record to every writer. Never fails towards the caller; does
// nothing before the logger is installed.
void record(Level level, std::string_view target, std::string_view message) noexcept;

// Also hands every record, of every level, to `watcher` (tests read the
// debug lines of a subsystem through it); null removes it.
using Observer = void (*)(Level level, std::string_view message);
void set_observer(Observer watcher) noexcept;

template <class... A>
void error(fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Error)) record(Level::Error, own_target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Warn)) record(Level::Warn, own_target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Info)) record(Level::Info, own_target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Debug)) record(Level::Debug, own_target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Trace)) record(Level::Trace, own_target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace kal::log

#pragma once
// Any text made into one path component that is safe to create on the usual
// desktop file systems. The rename planner, the offline copies of remote
// tracks and the podcast episodes all name files with it: its output is kept
// byte for byte, as stored names depend on it. Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace kal::core::tag_pattern {

// The most bytes of a file name (NAME_MAX).
inline constexpr std::size_t max_component_bytes = 255;

// Separators ("/", "\", ":", "|") become " - ", "\"*<>?" vanish, control
// characters become spaces, runs of spaces and of hyphens collapse, ends are
// trimmed of spaces, hyphens and trailing dots, device names ("con",
// "com1.txt") get a leading "_", and the result is cut to 255 UTF-8 bytes
// on a character boundary. May be empty; never fails.
std::string component(std::string_view text);

}  // namespace kal::core::tag_pattern

#pragma once
// Launch words of a command line ("--play", "-next", "/show", ...) and the
// list the process was started with, held until the user interface takes it.
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::launch_args {

// Canonical commands: "play", "pause", "toggle", "stop", "next", "previous",
// "show", "quit". Static texts.
using CommandList = std::vector<std::string_view>;

// The commands of an argument list whose first element is the program path
// (skipped). Unknown words, bare words and empty words are ignored; each
// command appears once, in the order of its first occurrence.
CommandList parse(std::span<const std::string> args);

// The start-up list, behind its mutex. Filled once by remember_startup,
// emptied by take_pending.
struct Pending {
  std::mutex mutex;
  CommandList commands;
};
extern Pending PENDING;

// Parses the process's own arguments, logs a non-empty list and replaces the
// pending list with it. Call once, after the logger is up.
void remember_startup(std::span<const std::string> args);

// Takes the pending list, leaving it empty. Any thread.
CommandList take_pending();

// The log text of a list: ["play", "next"].
std::string quoted_list(const CommandList& commands);

}  // namespace kal::core::launch_args

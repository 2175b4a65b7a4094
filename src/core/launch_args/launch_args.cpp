/*
 * Turns command-line words into canonical commands and keeps the start-up list until someone takes
 * it. `parse` does the matching, `remember_startup` stores its result in PENDING, and
 * `take_pending` empties it, both under the same mutex.
 */
#include "core/launch_args/launch_args.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/log/log.hpp"

namespace kal::core::launch_args {
namespace {

struct Word {
  std::string_view word;
  std::string_view command;
};

// Words must be in lower case, because `parse` compares them with a lowered argument. Commands are
// views of literals, so a CommandList stays valid after the arguments are gone.
constexpr std::array<Word, 11> words{{
    {"play", "play"},
    {"pause", "pause"},
    {"playpause", "toggle"},
    {"toggle", "toggle"},
    {"stop", "stop"},
    {"next", "next"},
    {"prev", "previous"},
    {"previous", "previous"},
    {"show", "show"},
    {"exit", "quit"},
    {"quit", "quit"},
}};

}  // namespace

Pending PENDING;

CommandList parse(std::span<const std::string> args) {
  CommandList out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // "--" is tested before "-"; otherwise "--play" would lose one dash and match nothing.
    if (arg.size() >= 2 && arg.starts_with("--")) {
      arg.remove_prefix(2);
    } else if (arg.starts_with('-') || arg.starts_with('/')) {
      arg.remove_prefix(1);
    } else {
      continue;
    }
    if (arg.empty()) continue;
    std::string lowered(arg);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto row = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.word == lowered; });
    if (row == words.end()) continue;
    // Compares commands, not words: "--prev -next /previous" gives "previous", "next".
    if (std::find(out.begin(), out.end(), row->command) == out.end()) out.push_back(row->command);
  }
  return out;
}

std::string quoted_list(const CommandList& commands) {
  std::string text = "[";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    text += commands[i];
    text += '"';
  }
  text += ']';
  return text;
}

void remember_startup(std::span<const std::string> args) {
  CommandList commands = parse(args);
  if (!commands.empty()) log::info("⌨️  Commandes de lancement : {}", quoted_list(commands));
  // Parsing and logging are done before the lock, which covers only the move.
  std::lock_guard lock(PENDING.mutex);
  PENDING.commands = std::move(commands);
}

CommandList take_pending() {
  std::lock_guard lock(PENDING.mutex);
  // The exchange under the lock hands the list to a single caller; a second call gets an empty
  // one.
  return std::exchange(PENDING.commands, {});
}

}  // namespace kal::core::launch_args

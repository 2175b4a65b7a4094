#pragma once
// Switching a card's PipeWire profile off and back: the card listing from
// pw-dump, the switch with pw-cli, the process-wide hold table, and the marker
// file that lists the profiles still to restore after a crash.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/process/run_tool.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_output::pipewire_profile {

// A number as pw-dump writes it: a non-negative JSON integer (its low 32
// bits), or a string of decimal digits with an optional "+" within 32 bits.
// Any other value is none.
std::optional<std::uint32_t> number(const platform::json::Json& value);

// One sound card as pw-dump lists it.
struct Card {
  std::string device_name;     // "device.name"
  std::string active_profile;  // the profile in use
  std::vector<std::pair<std::uint32_t, std::string>> profiles;  // (index, name), pw-dump's order
  std::uint32_t id = 0;        // the object id pw-cli addresses
};

// (ALSA card number, card), in pw-dump's order.
using CardListing = std::vector<std::pair<std::uint32_t, Card>>;

// (PipeWire device name, profile to restore).
using Saved = std::pair<std::string, std::string>;

struct Hold {
  std::optional<Saved> saved;  // present when the program switched the card off
  std::uint64_t generation = 0;
  std::uint32_t count = 0;     // live reservations through the sound server
};

// Every card the program holds, by ALSA card number. Lock `mutex` for any
// access; it stays locked while a switch or a restore runs its tools.
struct Holds {
  std::mutex mutex;
  std::map<std::uint32_t, Hold> table;
};
extern Holds HOLDS;

extern std::atomic<std::uint64_t> GENERATION;
// A new stamp: the counter's previous value plus one. Take it under HOLDS.
std::uint64_t next_stamp();

// Where the tools are and how they run. Process-wide; tests replace it
// before any use.
struct Tools {
  std::vector<std::string> pw_dump = {"/usr/bin/pw-dump", "/bin/pw-dump"};  // the first that exists runs
  std::vector<std::string> pw_cli = {"/usr/bin/pw-cli", "/bin/pw-cli"};
  // A tool still running past this is killed ("… : délai dépassé").
  std::chrono::milliseconds deadline{5000};
  // Empty: platform::process::run_tool.
  std::function<platform::process::ToolResult(const std::vector<std::string>&, const platform::process::ToolOptions&)>
      run;
};
Tools& tools();

struct Timings {
  std::chrono::milliseconds release_delay{5000};  // a card's last release to its restore
  int reclaim_tries = 30;                          // look-ups of a reclaimed device
  std::chrono::milliseconds reclaim_interval{100};
};
Timings& timings();

// The cards pw-dump lists. Errors: "pw-dump : {}" (cannot start, exit status,
// "délai dépassé"), "pw-dump illisible : {}". Blocking.
Result<CardListing> read_cards();

// Switches `card` to the profile `name`. Errors: "profil « {} » inconnu de
// {}" (no tool runs), "pw-cli : {}" (cannot start, failure with its trimmed
// standard error, also when it exits 0 after an "Error:" line, "délai
// dépassé"). Blocking.
Result<void> apply_profile(const Card& card, const std::string& name);

// app_data_dir()/"profils_pipewire_a_retablir"; none when the data directory
// is unknown (neither XDG_DATA_HOME nor HOME).
std::optional<std::filesystem::path> marker_path();
// The marker's lines; none when it is missing or unreadable.
std::vector<std::string> marker_lines();
// Replaces the marker with `lines` (each ended by "\n"), or removes it when
// there are none. A failed write is logged, never returned.
void write_marker(const std::vector<std::string>& lines);
// The text before a marker line's first tab (the whole line without one).
std::string_view marker_key(std::string_view line);

// Gives the device its saved profile back when PipeWire lists it with the
// profile "off", then drops its marker line. Logs the outcome. True when the
// line was kept instead: a tool outlived its deadline, so the restore is
// tried again at the next start. Blocking.
bool restore_profile(const Saved& saved);

// The delayed release of card `card`, run on a detached thread of its own:
// after the release delay, removes the hold when it still has count 0 and
// the stamp `stamp`, and restores its saved profile under the lock.
void release(std::uint32_t card, std::uint64_t stamp);

// Takes every hold out of the table and restores the saved profiles,
// whatever their count. At exit.
void restore_all();

// Restores what the marker lists (left by a process that ended without
// restoring), then removes the marker, keeping only the lines whose restore
// timed out. At start-up, before any playback.
void restore_pending();

}  // namespace kal::core::audio_output::pipewire_profile

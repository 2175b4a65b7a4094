/*
 * Runs pw-dump to list the sound cards and pw-cli to switch their profiles, and keeps what is
 * needed to undo a switch: the hold table in memory and a marker file of device name, tab and
 * profile. release, restore_all and restore_pending all go through restore_profile, which lists
 * the cards afresh and switches back a device still at off. Failures carry a timed-out flag inside
 * this code, because only a timeout keeps the marker line for another attempt; callers of
 * read_cards and apply_profile get just the text.
 */
#include "core/audio_output/holding/pipewire_profile.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <cstring>
#include <expected>
#include <span>
#include <thread>

#include "helper/files/atomic_write.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/string/number.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_output::pipewire_profile {

std::optional<std::uint32_t> number(const platform::json::Json& value) {
  // Unsigned is tested first because is_number_integer also accepts unsigned values, and one above
  // the int64 range would come out negative.
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint32_t>(signed_value);
  }
  if (value.is_string())
    return helper::string::parse_unsigned<std::uint32_t>(value.get_ref<const std::string&>());
  return std::nullopt;
}

Holds HOLDS;
std::atomic<std::uint64_t> GENERATION{0};

std::uint64_t next_stamp() {
  // fetch_add answers the old value, so the first stamp is 1 and differs from the 0 a default Hold
  // carries.
  return GENERATION.fetch_add(1) + 1;
}

Tools& tools() {
  static Tools t;
  return t;
}

Timings& timings() {
  static Timings t;
  return t;
}

namespace {

using platform::json::Json;
using platform::process::ToolResult;

constexpr const char* marker_name = "profils_pipewire_a_retablir";
// pw-dump of a busy desktop is a few hundred KiB.
constexpr std::size_t tool_output_cap = 64u << 20;
constexpr std::uint64_t marker_cap = 1u << 20;

// A failed step, and whether it failed because a tool outlived its deadline.
struct Failure {
  std::string text;
  bool timed_out = false;
};
template <class T>
using Tried = std::expected<T, Failure>;

// The first candidate that can be run; the first one when none can (its
// start then fails with the system's reason).
std::string pick(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates)
    if (!path.empty() && path.front() == '/' && ::access(path.c_str(), X_OK) == 0) return path;
  return candidates.empty() ? std::string() : candidates.front();
}

ToolResult run(std::vector<std::string> argv, bool capture_stderr) {
  const platform::process::ToolOptions options{tools().deadline, tool_output_cap, capture_stderr};
  if (tools().run) return tools().run(argv, options);
  return platform::process::run_tool(argv, options);
}

std::string exit_text(const ToolResult& r) {
  if (r.exited) return fmt::format("exit status: {}", r.exit_code);
  return fmt::format("signal: {}", r.signal);
}

bool has_error_line(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    // "Error: busy" counts, "no Error: busy" does not. On a last line without a newline, end is
    // npos and substr takes all that is left.
    if (text.substr(0, end).starts_with("Error:")) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

// Why a run of `tool` failed, or none when it succeeded. With `stderr_reason`,
// a failure is told by the tool's standard error, and an "Error:" line fails
// the run even with status 0 (pw-cli exits 0 after a refused set-param).
std::optional<Failure> run_failure(const char* tool, const ToolResult& r, bool stderr_reason) {
  // A tool that never started has no exit state to read. A missing errno is told as ENOENT.
  if (!r.started) {
    const int code = r.spawn_errno != 0 ? r.spawn_errno : ENOENT;
    return Failure{fmt::format("{} : {}", tool, std::strerror(code))};
  }
  // Checked before the exit status, since a tool killed at its deadline would otherwise be told as
  // a plain signal. This is the one failure that sets timed_out.
  if (r.timed_out) return Failure{fmt::format("{} : délai dépassé", tool), true};
  const bool failed = !r.exited || r.exit_code != 0;
  if (!stderr_reason) {
    if (failed) return Failure{fmt::format("{} : {}", tool, exit_text(r))};
    return std::nullopt;
  }
  const std::string err = platform::text::to_utf8_lossy(r.err);
  if (failed || has_error_line(err)) return Failure{fmt::format("{} : {}", tool, platform::text::trim(err))};
  return std::nullopt;
}

// The null answer for a non-object lets look-ups go on through data of any shape. The pointer
// refers into the parsed document and is good only while that lives.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint32_t> non_negative(const Json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  const auto v = value->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

const std::string* text_of(const Json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::pair<std::uint32_t, Card>> card_of(const Json& element) {
  const std::string* type = text_of(member(element, "type"));
  if (type == nullptr || *type != "PipeWire:Interface:Device") return std::nullopt;
  const Json* info = member(element, "info");
  const Json* props = info ? member(*info, "props") : nullptr;
  const Json* alsa_card = props ? member(*props, "api.alsa.card") : nullptr;
  const auto number_of_card = alsa_card ? number(*alsa_card) : std::nullopt;
  if (!number_of_card) return std::nullopt;
  // info and props are non-null from here on, as the card number was found through them.
  const Json* params = member(*info, "params");
  const Json* enum_profile = params ? member(*params, "EnumProfile") : nullptr;
  if (enum_profile == nullptr || !enum_profile->is_array()) return std::nullopt;
  Card card;
  for (const Json& profile : *enum_profile) {
    const auto index = non_negative(member(profile, "index"));
    const std::string* name = text_of(member(profile, "name"));
    // A profile without an index or a name is skipped, and the card itself stays.
    if (index && name) card.profiles.emplace_back(*index, *name);
  }
  const auto id = non_negative(member(element, "id"));
  if (!id) return std::nullopt;
  card.id = *id;
  const std::string* device_name = text_of(member(*props, "device.name"));
  if (device_name == nullptr) return std::nullopt;
  card.device_name = *device_name;
  const Json* active = member(*params, "Profile");
  // front() needs a non-empty array; its first entry is taken as the profile in use.
  if (active == nullptr || !active->is_array() || active->empty()) return std::nullopt;
  const std::string* active_name = text_of(member(active->front(), "name"));
  if (active_name == nullptr) return std::nullopt;
  card.active_profile = *active_name;
  return std::pair{*number_of_card, std::move(card)};
}

Tried<CardListing> list_cards() {
  const auto r = run({pick(tools().pw_dump)}, false);
  if (auto failure = run_failure("pw-dump", r, false)) return std::unexpected(std::move(*failure));
  auto parsed = platform::json::parse(r.out, {});
  if (!parsed) return std::unexpected(Failure{fmt::format("pw-dump illisible : {}", parsed.error())});
  if (!parsed->is_array())
    return std::unexpected(Failure{"pw-dump illisible : la réponse n'est pas un tableau JSON"});
  CardListing cards;
  // Elements that do not make a complete card are dropped without an error, so an answer with no
  // card gives an empty listing, which acquire treats as a card not listed.
  for (const Json& element : *parsed)
    if (auto card = card_of(element)) cards.push_back(std::move(*card));
  return cards;
}

Tried<void> switch_profile(const Card& card, const std::string& name) {
  const auto* entry = [&]() -> const std::pair<std::uint32_t, std::string>* {
    for (const auto& profile : card.profiles)
      if (profile.second == name) return &profile;
    return nullptr;
  }();
  if (entry == nullptr)
    return std::unexpected(Failure{fmt::format("profil « {} » inconnu de {}", name, card.device_name)});
  // pw-cli is given the index, not the name. With id 45 and profiles (0, off) and (1, pro-audio),
  // switching to off sends set-param 45 Profile { "index": 0, "save": false }; the doubled braces
  // are how fmt prints one.
  const auto r = run({pick(tools().pw_cli), "set-param", std::to_string(card.id), "Profile",
                      fmt::format("{{ \"index\": {}, \"save\": false }}", entry->first)},
                     true);
  if (auto failure = run_failure("pw-cli", r, true)) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace

Result<CardListing> read_cards() {
  auto cards = list_cards();
  if (!cards) return fail(std::move(cards.error().text));
  return std::move(*cards);
}

Result<void> apply_profile(const Card& card, const std::string& name) {
  auto done = switch_profile(card, name);
  if (!done) return fail(std::move(done.error().text));
  return {};
}

std::optional<std::filesystem::path> marker_path() {
  if (!platform::paths::data_dir().is_absolute()) return std::nullopt;
  return platform::paths::app_data_dir() / marker_name;
}

namespace {

// None and an empty list differ: on none, restore_pending returns and leaves the file alone; on an
// empty list it goes on and removes the file.
std::optional<std::vector<std::string>> read_marker() {
  const auto path = marker_path();
  if (!path) return std::nullopt;
  auto bytes = helper::files::read_file_bounded(*path, marker_cap);
  if (!bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!platform::text::is_valid_utf8(text)) return std::nullopt;
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // A last line without a newline has been kept by now; a final newline adds no empty line, as
    // the loop ends on empty text.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void drop_lines_of(const std::string& device_name) {
  auto lines = marker_lines();
  std::erase_if(lines, [&](const std::string& line) { return marker_key(line) == device_name; });
  write_marker(lines);
}

}  // namespace

std::vector<std::string> marker_lines() {
  return read_marker().value_or(std::vector<std::string>{});
}

std::string_view marker_key(std::string_view line) {
  return line.substr(0, line.find('\t'));
}

void write_marker(const std::vector<std::string>& lines) {
  const auto path = marker_path();
  if (!path) return;
  if (lines.empty()) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    return;
  }
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto written = helper::files::write_file_atomic(*path, bytes, helper::files::Existing::replace);
  if (!written) log::warn("Témoin de profil PipeWire non écrit ({}) : {}", path->string(), written.error().message);
}

bool restore_profile(const Saved& saved) {
  const auto& [device_name, profile] = saved;
  bool timed_out = false;
  auto cards = list_cards();
  if (!cards) {
    log::warn("🔓 Profil de {} non rétabli : {}", device_name, cards.error().text);
    timed_out = cards.error().timed_out;
  } else {
    for (const auto& [number_of_card, card] : *cards) {
      // Matched by device name, since ALSA card numbers can change between starts.
      if (card.device_name != device_name) continue;
      // Any other profile means something has already chosen one, which is left as it is; the
      // marker line still goes.
      if (card.active_profile == "off") {
        if (auto done = switch_profile(card, profile)) {
          log::info("🔓 Carte audio rendue à PipeWire ({}, profil « {} »)", device_name, profile);
        } else {
          log::warn("🔓 Profil de {} non rétabli : {}", device_name, done.error().text);
          timed_out = done.error().timed_out;
        }
      }
      break;
    }
  }
  // A tool that never answered may have left the card off: the next start
  // tries again. Any other outcome ends the attempt.
  if (!timed_out) drop_lines_of(device_name);
  return timed_out;
}

void release(std::uint32_t card, std::uint64_t stamp) {
  // Slept before the lock is taken, so the card can be acquired again during the delay.
  std::this_thread::sleep_for(timings().release_delay);
  std::lock_guard lock(HOLDS.mutex);
  const auto it = HOLDS.table.find(card);
  // Say a release stamped 7 started this thread. An acquire then sets count 1 and stamp 8, and its
  // own release count 0 and stamp 9: the count alone would match again, but 7 is not 9, so the
  // later thread does the restore after a full delay.
  if (it == HOLDS.table.end() || it->second.count != 0 || it->second.generation != stamp) return;
  const auto saved = std::move(it->second.saved);
  HOLDS.table.erase(it);
  // Still under the lock, so an acquire waits for the restore to finish before it reads the cards.
  if (saved) restore_profile(*saved);
}

void restore_all() {
  std::map<std::uint32_t, Hold> taken;
  {
    std::lock_guard lock(HOLDS.mutex);
    // The swap empties the table, so release threads still asleep find no hold, and the tools
    // below run without the lock.
    taken.swap(HOLDS.table);
  }
  for (const auto& [card, hold] : taken)
    if (hold.saved) restore_profile(*hold.saved);
}

void restore_pending() {
  const auto lines = read_marker();
  if (!lines) return;
  std::vector<std::string> kept;
  // Walks a copy of the lines, as restore_profile may rewrite the marker during the loop.
  for (const auto& line : *lines) {
    const auto tab = line.find('\t');
    // A line without a tab names no profile; it is not kept and goes with the final write.
    if (tab == std::string::npos) continue;
    if (restore_profile({line.substr(0, tab), line.substr(tab + 1)})) kept.push_back(line);
  }
  // Writes the timed-out lines as the whole content; with none, the file is removed.
  write_marker(kept);
}

}  // namespace kal::core::audio_output::pipewire_profile

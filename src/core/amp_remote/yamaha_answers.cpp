/*
 * Reads a receiver's JSON answers into the shared status and into the context kept between poll
 * cycles. The typed getters at the top turn a missing key or a wrong type into none, null or an
 * empty array, so the functions below need no checks of their own. Order matters:
 * apply_names_and_features fills the program names that apply_zones looks up, and apply_zones sets
 * the main input that on_net compares with the network inputs. apply_list also keeps the cursor
 * and the line attributes in the context, next to the lines it publishes.
 */
#include "core/amp_remote/yamaha_answers.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <limits>

namespace kal::core::amp_remote::yamaha {

namespace {

// The pointer leads into `object`, so it holds only while that value lives unchanged. A value that
// is not an object gives null too, which lets callers look into nested answers without testing
// them first.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> integer_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  // Unsigned values go first because is_number_integer is true for them as well, and 2^63 read
  // straight as a signed value would wrap to a negative. Here it gives none. A float such as 5.0
  // is no integer and gives none too.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<float> number_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return static_cast<float>(v->get<double>());
}

const Json& array_of(const Json& object, std::string_view key) {
  // Static, so that a reference can be returned when there is no array; callers then simply loop
  // zero times.
  static const Json empty = Json::array();
  const Json* v = member(object, key);
  return v && v->is_array() ? *v : empty;
}

Names names_of(const Json& list) {
  Names out;
  for (const auto& entry : list) {
    auto id = string_of(entry, "id");
    auto text = string_of(entry, "text");
    // An entry lacking either text is dropped. Order and duplicates are kept, and name_of takes
    // the first match.
    if (id && text) out.emplace_back(std::move(*id), std::move(*text));
  }
  return out;
}

std::vector<Choice> choices_of(const Json& list, const Names& names) {
  std::vector<Choice> out;
  for (const auto& entry : list)
    if (entry.is_string()) {
      auto id = entry.get<std::string>();
      // The name is looked up before `id` is moved from on the next line.
      auto name = name_of(names, id);
      out.push_back({std::move(id), std::move(name)});
    }
  return out;
}

// An entry without an "id" compares as none and never matches. The result points into `list`,
// which must outlive it.
const Json* entry_with_id(const Json& list, std::string_view id) {
  for (const auto& entry : list)
    if (string_of(entry, "id") == id) return &entry;
  return nullptr;
}

// Minutes are not carried into hours: 3725 seconds gives "62:05".
std::string clock_text(std::int64_t seconds) {
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

// The order of the tests decides when several bits are set: 0x11 is "playing" although its low
// bits say folder. Of the low two bits, 1 is "folder", while 2 and 3 are both "track"; 0 or 4
// falls through to "item".
std::string line_kind(std::optional<std::int64_t> attribute) {
  if (!attribute || *attribute < 0) return "item";
  const auto a = static_cast<std::uint64_t>(*attribute);
  if ((a & 0x10U) != 0) return "playing";
  if ((a & 3U) == 1) return "folder";
  if ((a & 2U) != 0) return "track";
  return "item";
}

}  // namespace

bool ok(const Json& answer) { return integer_of(answer, "response_code") == 0; }

// Overwrites each field it reads, so a key absent from this answer clears the value of the cycle
// before. The extras are returned apart because apply_zones uses only those of the main zone.
ZoneExtras read_status(const Json& answer, ZoneState& zone) {
  zone.power = string_of(answer, "power") == "on";
  zone.volume = number_of(answer, "volume");
  const Json* mute = member(answer, "mute");
  zone.muted = mute && mute->is_boolean() && mute->get<bool>();
  zone.input = string_of(answer, "input");
  ZoneExtras out;
  out.program = string_of(answer, "sound_program");
  if (const Json* tone = member(answer, "tone_control")) {
    if (auto b = integer_of(*tone, "bass")) out.bass = static_cast<std::int32_t>(*b);
    if (auto t = integer_of(*tone, "treble")) out.treble = static_cast<std::int32_t>(*t);
  }
  return out;
}

std::string name_of(const Names& names, std::string_view id) {
  for (const auto& [key, text] : names)
    if (key == id) return text;
  // An id without a name stands for itself, so a choice still has a label.
  return std::string(id);
}

std::optional<std::string> on_net(const Status& status, const std::vector<std::string>& net_inputs) {
  const auto& input = status.state.main.input;
  if (!input || std::ranges::find(net_inputs, *input) == net_inputs.end()) return std::nullopt;
  return *input;
}

void apply_names_and_features(const Json& features, const Json& names, Ctx& ctx, Caps& caps) {
  // A null value: without "system", array_of finds nothing in it and the network inputs stay
  // empty.
  static const Json none;
  const Names input_names = names_of(array_of(names, "input_list"));
  ctx.program_names = names_of(array_of(names, "sound_program_list"));
  ctx.net_inputs.clear();
  const Json* system = member(features, "system");
  for (const auto& entry : array_of(system ? *system : none, "input_list"))
    if (auto id = string_of(entry, "id"); id && string_of(entry, "play_info_type") == "netusb")
      ctx.net_inputs.push_back(std::move(*id));
  const Json& zones = array_of(features, "zone");
  caps.zone2 = entry_with_id(zones, "zone2") != nullptr;
  const Json* main = entry_with_id(zones, "main");
  // By now the network inputs, the program names and the zone2 flag are already renewed; only the
  // caps below keep their former values.
  if (!main) return;
  caps.inputs = choices_of(array_of(*main, "input_list"), input_names);
  caps.modes = choices_of(array_of(*main, "sound_program_list"), ctx.program_names);
  const Json& ranges = array_of(*main, "range_step");
  // Without a volume entry the former range stays. With one, a missing "max" becomes 100 and a
  // missing "step" 1.
  if (const Json* volume = entry_with_id(ranges, "volume")) {
    caps.volume_max = number_of(*volume, "max").value_or(100.0F);
    caps.volume_step = number_of(*volume, "step").value_or(1.0F);
  }
  const Json& funcs = array_of(*main, "func_list");
  const Json* tone = entry_with_id(ranges, "tone_control");
  // Tone needs both a range and a mention among the zone's functions; otherwise an earlier range
  // is removed.
  if (tone && std::ranges::find(funcs, Json("tone_control")) != funcs.end()) {
    ToneRange range;
    range.min = static_cast<std::int32_t>(integer_of(*tone, "min").value_or(-12));
    range.max = static_cast<std::int32_t>(integer_of(*tone, "max").value_or(12));
    // A step of 0 or below is raised to 1.
    range.step = static_cast<std::int32_t>(std::max<std::int64_t>(integer_of(*tone, "step").value_or(1), 1));
    caps.tone = range;
  } else {
    caps.tone.reset();
  }
}

void apply_zones(const Json& main, const std::optional<Json>& zone2, const Ctx& ctx, Status& status) {
  State& state = status.state;
  const ZoneExtras extras = read_status(main, state.main);
  state.mode.reset();
  if (extras.program) state.mode = Choice{*extras.program, name_of(ctx.program_names, *extras.program)};
  state.bass = extras.bass;
  state.treble = extras.treble;
  // The status may report its own maximum, which replaces the one taken from the features.
  if (auto max = number_of(main, "max_volume")) status.caps.volume_max = *max;
  // Without a zone2 answer the zone's former state is left as it was.
  if (zone2) {
    if (!state.zone2) state.zone2 = ZoneState{};
    (void)read_status(*zone2, *state.zone2);
  }
}

std::string art_url_of(const std::optional<Json>& play) {
  return play ? string_of(*play, "albumart_url").value_or("") : std::string();
}

void apply_play(const Json& play, Net& n) {
  n.track = string_of(play, "track").value_or("");
  n.artist = string_of(play, "artist").value_or("");
  n.album = string_of(play, "album").value_or("");
  const auto playback = string_of(play, "playback");
  // A missing or other playback value counts as "stop".
  n.status = playback == "pause" ? "pause" : playback == "play" ? "play" : "stop";
  const auto p = integer_of(play, "play_time");
  const auto t = integer_of(play, "total_time");
  // 65 of 200 seconds gives "01:05 / 03:20". Without a positive total only "01:05" remains, and at
  // 0 the text is empty.
  if (p && t && *t > 0)
    n.time = fmt::format("{} / {}", clock_text(*p), clock_text(*t));
  else if (p && *p > 0)
    n.time = clock_text(*p);
  else
    n.time.clear();
}

void apply_list(const Json& list, Ctx& ctx, Net& n) {
  n.title = string_of(list, "menu_name").value_or("");
  const auto max_line = integer_of(list, "max_line");
  n.count = max_line && *max_line >= 0 ? static_cast<std::uint32_t>(*max_line) : 0;
  ctx.line_attributes.clear();
  n.lines.clear();
  for (const auto& item : array_of(list, "list_info")) {
    auto attribute = integer_of(item, "attribute");
    if (attribute && *attribute < 0) attribute.reset();
    // One attribute is pushed for each line, 0 when absent or negative, so the index of a line is
    // also the index of its attribute.
    ctx.line_attributes.push_back(attribute ? static_cast<std::uint64_t>(*attribute) : 0);
    n.lines.push_back({string_of(item, "text").value_or(""), line_kind(attribute)});
  }
  // A shorter page pulls the cursor back to its last line: 7 becomes 2 on three lines. An empty
  // page leaves the kept cursor alone and publishes none.
  if (!n.lines.empty()) ctx.cursor = static_cast<std::uint8_t>(std::min<std::size_t>(ctx.cursor, n.lines.size() - 1));
  n.cursor.reset();
  if (!n.lines.empty()) n.cursor = ctx.cursor;
  n.playback = n.lines.empty();
}

std::optional<Amp> amp_from_upnp(std::string_view udn, std::string_view friendly_name,
                                 std::string_view manufacturer, std::string_view model_name, std::string_view ip) {
  std::string lower(manufacturer);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("yamaha") == std::string::npos) return std::nullopt;
  while (udn.starts_with("uuid:")) udn.remove_prefix(5);
  // The prefix is stripped as often as it repeats, so "uuid:abc" and "uuid:uuid:abc" both give the
  // id "yamaha:abc".
  return Amp{fmt::format("yamaha:{}", udn), std::string(friendly_name), Brand::Yamaha, std::string(model_name),
             std::string(ip), 80};
}

}  // namespace kal::core::amp_remote::yamaha

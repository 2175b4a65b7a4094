/*
 * Converts the remote's model to and from JSON and supplies each brand's starting capabilities.
 * The to_json overloads nest, from a whole view down to single rows, and write null for values not
 * known. Reading goes through Fields, a chain that fills a struct member by member and keeps its
 * first error; read_command chooses the struct from the "type" member. The name tables at the top
 * tie the JSON texts to the enum values.
 */
#include "core/amp_remote/model.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "platform/json/errors.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"

namespace kal::core::amp_remote {
namespace {

namespace pj = platform::json;

// Used in both directions, by brand_name for writing and by read_amp for reading, so the two
// cannot drift apart.
constexpr std::array<std::pair<std::string_view, Brand>, 3> brands{
    {{"onkyo", Brand::Onkyo}, {"denon", Brand::Denon}, {"yamaha", Brand::Yamaha}}};
constexpr std::array<std::pair<std::string_view, Zone>, 2> zones{{{"main", Zone::Main}, {"zone2", Zone::Zone2}}};
constexpr std::array<std::pair<std::string_view, NavKey>, 8> nav_keys{{{"up", NavKey::Up},
                                                                        {"down", NavKey::Down},
                                                                        {"left", NavKey::Left},
                                                                        {"right", NavKey::Right},
                                                                        {"enter", NavKey::Enter},
                                                                        {"back", NavKey::Back},
                                                                        {"home", NavKey::Home},
                                                                        {"menu", NavKey::Menu}}};
constexpr std::array<std::pair<std::string_view, Transport>, 6> transports{{{"play_pause", Transport::PlayPause},
                                                                             {"stop", Transport::Stop},
                                                                             {"next", Transport::Next},
                                                                             {"previous", Transport::Previous},
                                                                             {"repeat", Transport::Repeat},
                                                                             {"shuffle", Transport::Shuffle}}};
// Passed to the unknown-type error only. The accepted types are the branches of read_command, so a
// new command has to be added in both places.
constexpr std::array<std::string_view, 11> tags{"power", "volume", "volume_step", "mute",   "input",    "mode",
                                                "bass",  "treble", "nav",         "net_select", "transport"};

Json number(float value) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(value)) return nullptr;
  // A plain cast to double would show 0.1F as 0.10000000149011612.
  return pj::widen_shortest(value);
}

Json optional_number(const std::optional<float>& value) { return value ? number(*value) : Json(nullptr); }

template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return Json(*value);
}

// Reads the required fields of one object; the first failure sticks.
class Fields {
 public:
  // Holds a reference, not a copy: the JSON object must outlive the chain.
  explicit Fields(const Json& object) : object_(object) {}

  // `read` turns the member's value into a Result.
  template <class T, class Read>
  Fields& take(std::string_view key, T& out, const Read& read) {
    // After a failure the remaining steps do nothing, so the order of the chain decides which
    // error is reported when several fields are wrong.
    if (error_) return *this;
    auto it = object_.find(key);
    // Only an absent member counts as missing; one that is present but null goes to `read`, which
    // decides.
    if (it == object_.end()) {
      error_ = pj::missing_field(key);
      return *this;
    }
    auto value = read(*it);
    if (value)
      out = std::move(*value);
    else
      error_ = std::move(value.error());
    return *this;
  }

  template <class T>
  Fields& get(std::string_view key, T& out) {
    return take(key, out, [](const Json& v) { return pj::read<T>(v); });
  }

  template <class E, std::size_t N>
  Fields& pick(std::string_view key, E& out, const std::array<std::pair<std::string_view, E>, N>& variants) {
    return take(key, out, [&](const Json& v) { return pj::read_variant(v, variants); });
  }

  // Reads an id that will be placed inside a message to the receiver. DenonCodec::encode, for one,
  // appends it as it stands, and a carriage return in it would end that message early. An empty id
  // is accepted.
  Fields& id(std::string& out) {
    get("id", out);
    if (error_) return *this;
    bool clean = out.size() <= max_command_id_bytes;
    // The bytes are compared as unsigned, so those of a multi-byte UTF-8 character, 0x80 and
    // above, pass; as negative chars they would fail the first test.
    for (unsigned char c : out) clean = clean && c >= 0x20 && c != 0x7F;
    if (!clean)
      error_ = pj::invalid_value(Json(out), "an id of at most 64 bytes without control characters");
    return *this;
  }

  // Ends the chain with the error or the filled value. The steps written before finish run before
  // its argument is copied or moved, a C++17 guarantee, so `finish(c)` receives the fields they
  // have just read.
  template <class R = Command, class T>
  Result<R> finish(T value) const {
    if (error_) return fail(*error_);
    return R(std::move(value));
  }

 private:
  const Json& object_;
  std::optional<std::string> error_;
};

}  // namespace

std::string_view brand_name(Brand brand) {
  for (const auto& [text, value] : brands)
    if (value == brand) return text;
  // Reached only for a value outside the table.
  return "denon";
}

// The member names must match those in read_amp, which reads this form back.
Json to_json(const Amp& amp) {
  Json out = Json::object();
  out["id"] = amp.id;
  out["name"] = amp.name;
  out["brand"] = brand_name(amp.brand);
  out["model"] = amp.model;
  out["ip"] = amp.ip;
  out["port"] = amp.port;
  return out;
}

Json to_json(const Choice& choice) {
  Json out = Json::object();
  out["id"] = choice.id;
  out["name"] = choice.name;
  return out;
}

Json to_json(const ZoneState& zone) {
  Json out = Json::object();
  out["power"] = zone.power;
  out["volume"] = optional_number(zone.volume);
  out["muted"] = zone.muted;
  out["input"] = optional_value(zone.input);
  return out;
}

Json to_json(const NetLine& line) {
  Json out = Json::object();
  out["text"] = line.text;
  out["kind"] = line.kind;
  return out;
}

Json to_json(const Net& net) {
  Json out = Json::object();
  out["title"] = net.title;
  out["count"] = net.count;
  // Null while no row is known to be selected, which differs from 0, the first row.
  out["cursor"] = net.cursor ? Json(static_cast<unsigned>(*net.cursor)) : Json(nullptr);
  Json lines = Json::array();
  for (const auto& line : net.lines) lines.push_back(to_json(line));
  out["lines"] = std::move(lines);
  out["playback"] = net.playback;
  out["track"] = net.track;
  out["artist"] = net.artist;
  out["album"] = net.album;
  out["time"] = net.time;
  out["status"] = net.status;
  out["cover_rev"] = net.cover_rev;
  return out;
}

Json to_json(const Caps& caps) {
  Json out = Json::object();
  Json inputs = Json::array();
  for (const auto& c : caps.inputs) inputs.push_back(to_json(c));
  Json modes = Json::array();
  for (const auto& c : caps.modes) modes.push_back(to_json(c));
  out["inputs"] = std::move(inputs);
  out["modes"] = std::move(modes);
  out["volume_max"] = number(caps.volume_max);
  out["volume_step"] = number(caps.volume_step);
  // A null tone tells the reader that no bass and treble range is known, as for a brand whose
  // starting capabilities set none.
  if (caps.tone) {
    Json tone = Json::object();
    tone["min"] = caps.tone->min;
    tone["max"] = caps.tone->max;
    tone["step"] = caps.tone->step;
    out["tone"] = std::move(tone);
  } else {
    out["tone"] = nullptr;
  }
  out["zone2"] = caps.zone2;
  return out;
}

Json to_json(const State& state) {
  Json out = Json::object();
  out["connected"] = state.connected;
  out["main"] = to_json(state.main);
  // Null until something has created the second zone; in the Denon codec that is its first Z2
  // line.
  out["zone2"] = state.zone2 ? to_json(*state.zone2) : Json(nullptr);
  out["mode"] = state.mode ? to_json(*state.mode) : Json(nullptr);
  out["bass"] = optional_value(state.bass);
  out["treble"] = optional_value(state.treble);
  out["net"] = to_json(state.net);
  return out;
}

Json to_json(const std::optional<View>& view) {
  if (!view) return nullptr;
  Json out = Json::object();
  out["amp"] = to_json(view->amp);
  out["caps"] = to_json(view->caps);
  out["state"] = to_json(view->state);
  return out;
}

std::string amp_text(const Amp& amp) {
  // Every text of an Amp came through a JSON reader or a lossy UTF-8 decode.
  auto text = pj::dump(to_json(amp));
  // A failed dump gives an empty string, so the caller sees no error.
  return text ? std::move(*text) : std::string();
}

// All six members are required, and others are ignored. The port must fit the type of Amp's field,
// since it is read as that type.
Result<Amp> read_amp(const Json& value) {
  if (!value.is_object()) return fail(pj::invalid_type(value, "struct Amp"));
  Amp amp;
  return Fields(value)
      .get("id", amp.id)
      .get("name", amp.name)
      .pick("brand", amp.brand, brands)
      .get("model", amp.model)
      .get("ip", amp.ip)
      .get("port", amp.port)
      .finish<Amp>(amp);
}

Result<Amp> read_amp_text(std::string_view text) {
  auto value = pj::parse(text);
  if (!value) return fail(std::move(value.error()));
  return read_amp(*value);
}

// Checks in turn that the value is an object, that "type" is there and that it is a string, then
// reads the members of that command. {"type":"volume","zone":"main","value":45.5} gives a
// cmd::Volume for the main zone at 45.5. Ranges are not checked here; the codec clamps volume and
// tone when it encodes them.
Result<Command> read_command(const Json& value) {
  if (!value.is_object()) return fail(pj::invalid_type(value, "internally tagged enum Command"));
  auto type = value.find("type");
  if (type == value.end()) return fail(pj::missing_field("type"));
  if (!type->is_string()) return fail(pj::invalid_type(*type, "a string"));
  // Refers into `value` without copying, which holds as long as `value` is unchanged.
  const auto& tag = type->get_ref<const std::string&>();
  Fields f(value);
  if (tag == "power") {
    cmd::Power c{};
    return f.pick("zone", c.zone, zones).get("on", c.on).finish(c);
  }
  if (tag == "volume") {
    cmd::Volume c{};
    return f.pick("zone", c.zone, zones).get("value", c.value).finish(c);
  }
  if (tag == "volume_step") {
    cmd::VolumeStep c{};
    return f.pick("zone", c.zone, zones).get("up", c.up).finish(c);
  }
  if (tag == "mute") {
    cmd::Mute c{};
    return f.pick("zone", c.zone, zones).get("on", c.on).finish(c);
  }
  if (tag == "input") {
    cmd::Input c{};
    // The struct is moved because it owns a string; the move happens after pick and id have filled
    // it.
    return f.pick("zone", c.zone, zones).id(c.id).finish(std::move(c));
  }
  if (tag == "mode") {
    cmd::Mode c{};
    return f.id(c.id).finish(std::move(c));
  }
  if (tag == "bass") {
    cmd::Bass c{};
    return f.get("value", c.value).finish(c);
  }
  if (tag == "treble") {
    cmd::Treble c{};
    return f.get("value", c.value).finish(c);
  }
  if (tag == "nav") {
    cmd::Nav c{};
    return f.pick("key", c.key, nav_keys).finish(c);
  }
  if (tag == "net_select") {
    cmd::NetSelect c{};
    // Only the type of the line number is checked, not whether the list has such a row.
    return f.get("line", c.line).finish(c);
  }
  if (tag == "transport") {
    cmd::Transport c{};
    return f.pick("action", c.action, transports).finish(c);
  }
  return fail(pj::unknown_variant(tag, tags));
}

Result<Command> read_command_text(std::string_view text) {
  auto value = pj::parse(text);
  if (!value) return fail(std::move(value.error()));
  return read_command(*value);
}

// Gives a usable input list, mode list and limits before the receiver has reported anything. Later
// lines may replace parts of it: the Denon codec overwrites the inputs from SSFUN and SSSOD lines
// and the maximum volume from MVMAX.
Status initial_status(Brand brand) {
  Status status;
  Caps& caps = status.caps;
  switch (brand) {
    case Brand::Onkyo:
      caps.inputs = {{"10", "BD/DVD"}, {"01", "CBL/SAT"}, {"02", "GAME"}, {"12", "TV"},  {"03", "AUX"},
                     {"23", "CD"},     {"22", "PHONO"},   {"24", "FM"},   {"2B", "NET"}, {"2E", "BLUETOOTH"}};
      caps.modes = {{"00", "Stereo"},        {"01", "Direct"},       {"11", "Pure Audio"}, {"0C", "All Ch Stereo"},
                    {"MOVIE", "Movie/TV"}, {"MUSIC", "Music"}, {"GAME", "Game"}};
      caps.tone = ToneRange{-10, 10, 2};
      caps.volume_max = 80.0F;
      caps.volume_step = 1.0F;
      break;
    case Brand::Denon:
      // The first text of each pair is the code sent to the receiver, so choosing "CD" for the
      // main zone sends "SICD"; the second is what is shown.
      caps.inputs = {{"BD", "Blu-ray"},   {"DVD", "DVD"},        {"SAT/CBL", "CBL/SAT"}, {"GAME", "Game"},
                     {"MPLAY", "Media Player"}, {"TV", "TV Audio"}, {"AUX1", "AUX"},     {"CD", "CD"},
                     {"PHONO", "Phono"}, {"TUNER", "Tuner"},    {"NET", "NET"},         {"BT", "Bluetooth"},
                     {"USB/IPOD", "USB"}};
      // The same pairs as mode_names in the Denon codec. They should stay equal, so that a mode
      // reported by the receiver has the same name as its entry in this list.
      caps.modes = {{"STEREO", "Stereo"},          {"DIRECT", "Direct"}, {"PURE DIRECT", "Pure Direct"},
                    {"MCH STEREO", "Multi Ch Stereo"}, {"AUTO", "Auto"},     {"MOVIE", "Movie"},
                    {"MUSIC", "Music"},            {"GAME", "Game"}};
      caps.tone = ToneRange{-6, 6, 1};
      // Bounds the volume that encode sends for the main zone until the receiver reports its own
      // maximum.
      caps.volume_max = 98.0F;
      caps.volume_step = 0.5F;
      break;
    // Sets the volume range alone; inputs, modes and tone keep the defaults of Caps.
    case Brand::Yamaha:
      caps.volume_max = 100.0F;
      caps.volume_step = 1.0F;
      break;
  }
  return status;
}

}  // namespace kal::core::amp_remote

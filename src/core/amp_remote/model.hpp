#pragma once
// The vocabulary of the amplifier remote: the amplifier, the user's commands,
// the live status of a session and the view the page receives, with their
// JSON forms. Plain values, copied whole.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::core::amp_remote {

using platform::json::Json;

enum class Brand { Onkyo, Denon, Yamaha };
enum class Zone { Main, Zone2 };
enum class NavKey { Up, Down, Left, Right, Enter, Back, Home, Menu };
enum class Transport { PlayPause, Stop, Next, Previous, Repeat, Shuffle };

std::string_view brand_name(Brand brand);

struct Amp {
  std::string id;
  std::string name;
  Brand brand = Brand::Denon;
  std::string model;
  std::string ip;
  std::uint16_t port = 0;
  bool operator==(const Amp&) const = default;
};

struct Choice {
  std::string id;
  std::string name;
  bool operator==(const Choice&) const = default;
};

struct ToneRange {
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t step = 1;
  bool operator==(const ToneRange&) const = default;
};

struct Caps {
  std::vector<Choice> inputs;
  std::vector<Choice> modes;
  float volume_max = 0.0F;
  float volume_step = 1.0F;
  std::optional<ToneRange> tone;
  bool zone2 = false;
  bool operator==(const Caps&) const = default;
};

struct ZoneState {
  bool power = false;
  std::optional<float> volume;
  bool muted = false;
  std::optional<std::string> input;
  bool operator==(const ZoneState&) const = default;
};

struct NetLine {
  std::string text;
  std::string kind;
  bool operator==(const NetLine&) const = default;
};

struct Net {
  std::string title;
  std::uint32_t count = 0;
  std::optional<std::uint8_t> cursor;
  std::vector<NetLine> lines;
  bool playback = false;
  std::string track;
  std::string artist;
  std::string album;
  std::string time;
  std::string status;
  std::uint32_t cover_rev = 0;
  bool operator==(const Net&) const = default;
};

struct State {
  bool connected = false;
  ZoneState main;
  std::optional<ZoneState> zone2;
  std::optional<Choice> mode;
  std::optional<std::int32_t> bass;
  std::optional<std::int32_t> treble;
  Net net;
  // Field by field; the float volume numerically.
  bool operator==(const State&) const = default;
};

struct Cover {
  std::string mime;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Cover&) const = default;
};

struct Status {
  Caps caps;
  State state;
  std::optional<Cover> cover;  // never part of a View
};

struct View {
  Amp amp;
  Caps caps;
  State state;
};

// The user's commands, one struct per variant, in declaration order.
namespace cmd {
struct Power {
  Zone zone;
  bool on;
};
struct Volume {
  Zone zone;
  float value;
};
struct VolumeStep {
  Zone zone;
  bool up;
};
struct Mute {
  Zone zone;
  bool on;
};
struct Input {
  Zone zone;
  std::string id;
};
struct Mode {
  std::string id;
};
struct Bass {
  std::int32_t value;
};
struct Treble {
  std::int32_t value;
};
struct Nav {
  NavKey key;
};
struct NetSelect {
  std::uint8_t line;
};
struct Transport {
  amp_remote::Transport action;
};
}  // namespace cmd

using Command = std::variant<cmd::Power, cmd::Volume, cmd::VolumeStep, cmd::Mute, cmd::Input, cmd::Mode, cmd::Bass,
                             cmd::Treble, cmd::Nav, cmd::NetSelect, cmd::Transport>;

// An "id" sent to a receiver: at most this many bytes, no C0 control or DEL,
// so no line or frame end can be smuggled into a message.
inline constexpr std::size_t max_command_id_bytes = 64;

Json to_json(const Amp& amp);
Json to_json(const Choice& choice);
Json to_json(const ZoneState& zone);
Json to_json(const NetLine& line);
Json to_json(const Net& net);
Json to_json(const Caps& caps);
Json to_json(const State& state);
// null when absent.
Json to_json(const std::optional<View>& view);

// The compact text of an amplifier, as the setting "amp_remote_device" holds it.
std::string amp_text(const Amp& amp);

// All six keys required, other keys ignored; the reader's message on failure.
Result<Amp> read_amp(const Json& value);
// The same from text; a key repeated at any depth is refused.
Result<Amp> read_amp_text(std::string_view text);

// A command object: "type" picks the variant, each of its fields required.
Result<Command> read_command(const Json& value);
// The same from text; a key repeated at any depth ("type" twice) is refused.
Result<Command> read_command_text(std::string_view text);

// A line-protocol codec: one object per remote, used by its session only,
// with the status locked by the caller.
class Codec {
 public:
  virtual ~Codec() = default;
  // The queries sent after each connection, in order.
  virtual std::vector<std::string> hello() = 0;
  // The message of every keep-alive tick.
  virtual std::string keepalive() = 0;
  // The pause after each message of a batch; zero for none.
  virtual std::chrono::milliseconds gap() { return std::chrono::milliseconds(0); }
  // The messages of one command, framed; may read and change the status.
  virtual std::vector<std::string> encode(const Command& command, Status& status) = 0;
  // Decodes every complete message at the front of `bytes` into the status
  // and answers how many bytes it used (always a message end). `scanned`
  // holds, on entry, how many leading bytes an earlier call already looked
  // at without finding a message, and on return the same for the bytes left
  // after the consumed ones, so input dribbled in costs linear time.
  virtual std::size_t feed(std::string_view bytes, Status& status, std::size_t& scanned) = 0;
};

// The initial status of a remote of this brand: empty state, no cover.
Status initial_status(Brand brand);

}  // namespace kal::core::amp_remote

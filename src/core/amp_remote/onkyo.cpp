#include "core/amp_remote/onkyo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::amp_remote {
namespace {

namespace text = platform::text;

constexpr std::string_view magic = "ISCP";
constexpr std::size_t header_size = 16;

constexpr std::array<std::pair<std::string_view, std::string_view>, 36> mode_labels{{
    {"00", "Stereo"},        {"01", "Direct"},          {"02", "Surround"},
    {"03", "Film"},          {"04", "THX"},             {"05", "Action"},
    {"06", "Musical"},       {"07", "Mono Movie"},      {"08", "Orchestra"},
    {"09", "Unplugged"},     {"0A", "Studio-Mix"},      {"0B", "TV Logic"},
    {"0C", "All Ch Stereo"}, {"0D", "Theater-Dimensional"}, {"0E", "Enhanced"},
    {"0F", "Mono"},          {"11", "Pure Audio"},      {"12", "Multiplex"},
    {"13", "Full Mono"},     {"14", "Dolby Virtual"},   {"15", "DTS Surround Sensation"},
    {"16", "Audyssey DSX"},  {"17", "DTS Virtual:X"},   {"FF", "Auto Surround"},
    {"40", "Straight Decode"}, {"41", "Dolby EX"},      {"42", "THX Cinema"},
    {"43", "THX Surround EX"}, {"44", "THX Music"},     {"45", "THX Games"},
    {"80", "Dolby Surround"}, {"81", "Dolby PLII Music"}, {"82", "DTS Neural:X"},
    {"83", "DTS Neo:6 Music"}, {"86", "Dolby PLII Game"}, {"87", "Neural Surround"},
}};

constexpr std::array<std::string_view, 6> net_inputs{"2B", "29", "27", "28", "2A", "2C"};

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8U) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// Byte offset of character `n` (n may be the character count); npos past it.
std::size_t char_offset(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (pos >= s.size()) return std::string_view::npos;
    text::next_code_point(s, pos);
  }
  return pos;
}

// The characters [from, to) of `s`, clipped at its end.
std::string_view chars(std::string_view s, std::size_t from, std::size_t to) {
  const std::size_t a = char_offset(s, from);
  if (a == std::string_view::npos) return {};
  const std::size_t b = char_offset(s, to);
  return s.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
}

std::optional<std::uint32_t> read_hex(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool is_01(std::string_view p) { return p == "01"; }

// A frame not yet complete: where its magic begins (npos: none seen).
struct Scan {
  std::optional<onkyo::Found> found;
  std::size_t magic_at = std::string_view::npos;
};

Scan scan(std::string_view bytes, std::size_t from) {
  Scan out;
  if (bytes.size() < magic.size()) return out;
  from = std::min(from, bytes.size());
  // A frame waited for begins where the last look stopped.
  const std::size_t i = bytes.substr(from, magic.size()) == magic ? from : bytes.find(magic, from);
  if (i == std::string_view::npos) return out;
  out.magic_at = i;
  if (bytes.size() - i < header_size) return out;
  const std::uint64_t h = big_endian(bytes, i + 4);
  const std::uint64_t d = big_endian(bytes, i + 8);
  const std::uint64_t start = i + std::max<std::uint64_t>(h, header_size);
  const std::uint64_t end = start + d;
  if (end > bytes.size()) return out;
  std::string payload = text::to_utf8_lossy(bytes.substr(start, d));
  while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\x1a' || payload.back() == '\0' ||
                              payload.back() == '\r'))
    payload.pop_back();
  onkyo::Found found{static_cast<std::size_t>(end), std::nullopt};
  if (payload.size() > 1 && payload.front() == '!') {
    // "!" and the unit alone: an empty message.
    if (char_offset(payload, 2) == payload.size())
      found.message = std::string();
    else if (payload.size() > 2 && !is_continuation(payload[2]))
      found.message = payload.substr(2);
  }
  out.found = std::move(found);
  return out;
}

std::string tone_text(std::int32_t value) {
  if (value == 0) return "00";
  const std::int64_t magnitude = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(value)), 15);
  return fmt::format("{}{:X}", value > 0 ? '+' : '-', magnitude);
}

std::string volume_hex(float value, const Caps& caps) {
  double v = std::isnan(value) ? 0.0 : std::clamp<double>(value, 0.0, std::max(0.0F, caps.volume_max));
  if (caps.volume_step < 1.0F) v *= 2.0;
  const double r = std::round(v);
  const std::uint32_t n = r <= 0.0 ? 0U
                          : r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                              ? std::numeric_limits<std::uint32_t>::max()
                              : static_cast<std::uint32_t>(r);
  return fmt::format("{:02X}", n);
}

std::string kind_of(char32_t property) {
  switch (property) {
    case '0': return "playing";
    case 'A': return "artist";
    case 'B': return "album";
    case 'F': return "folder";
    case 'M': return "track";
    case 'P': return "playlist";
    case 'S': return "search";
    case 'a': return "account";
    case 'b': return "playlist";
    default: return "item";
  }
}

ZoneState* zone2_for(std::string_view command, std::string_view p, Status& status) {
  if (p == "N/A") {
    if (command == "ZPW") {
      status.caps.zone2 = false;
      status.state.zone2.reset();
    }
    return nullptr;
  }
  status.caps.zone2 = true;
  if (!status.state.zone2) status.state.zone2 = ZoneState{};
  return &*status.state.zone2;
}

}  // namespace

namespace onkyo {

std::string frame_unit(char unit, std::string_view message) {
  std::string payload = "!";
  payload += unit;
  payload += message;
  payload += '\r';
  std::string frame(magic);
  auto put = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((v >> shift) & 0xFFU);
  };
  put(header_size);
  put(static_cast<std::uint32_t>(payload.size()));
  frame += '\x01';
  frame.append(3, '\0');
  frame += payload;
  return frame;
}

std::optional<Found> next_message(std::string_view bytes) { return scan(bytes, 0).found; }

std::vector<std::string> discovery_queries() { return {frame_unit('x', "ECNQSTN"), frame_unit('p', "ECNQSTN")}; }

std::optional<Amp> parse_discovery(std::string_view datagram, std::string_view sender) {
  const auto found = next_message(datagram);
  if (!found || !found->message) return std::nullopt;
  std::string_view message = *found->message;
  if (!message.starts_with("ECN")) return std::nullopt;
  std::vector<std::string_view> fields;
  for (std::string_view rest = message.substr(3);;) {
    const auto slash = rest.find('/');
    fields.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (fields.size() < 4) return std::nullopt;
  const std::string model(text::trim(fields[0]));
  std::uint16_t port = discovery_port;
  std::string_view digits = fields[1];
  if (digits.starts_with('+')) digits.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && value <= 65535)
    port = static_cast<std::uint16_t>(value);
  std::string_view id = text::trim(fields[3]);
  while (!id.empty() && !std::isalnum(static_cast<unsigned char>(id.back()))) id.remove_suffix(1);
  return Amp{"onkyo:" + std::string(id), model, Brand::Onkyo, model, std::string(sender), port};
}

std::optional<float> hex_volume(std::string_view parameter, float step) {
  const auto v = read_hex(parameter);
  if (!v) return std::nullopt;
  const auto f = static_cast<float>(*v);
  return step < 1.0F ? f / 2.0F : f;
}

std::optional<std::int32_t> parse_tone(std::string_view p) {
  if (p.size() < 2) return std::nullopt;
  if (p.substr(0, 2) == "00") return 0;
  const char sign = p[0];
  const char digit = p[1];
  if ((sign != '+' && sign != '-') || !std::isxdigit(static_cast<unsigned char>(digit))) return std::nullopt;
  const int value = digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
  return sign == '+' ? value : -value;
}

void apply_nri(std::string_view xml, Status& status) {
  namespace x = helper::xml;
  std::vector<Choice> inputs;
  for (const auto& selector : x::tagged(xml, "selector")) {
    const auto value = x::attr(selector.start_tag, "value");
    const auto id = x::attr(selector.start_tag, "id");
    if (value != "1" || !id) continue;
    std::string code = ascii_upper(*id);
    if (code == "80") continue;
    inputs.push_back(Choice{std::move(code), x::attr(selector.start_tag, "name").value_or("")});
  }
  if (!inputs.empty()) status.caps.inputs = std::move(inputs);

  for (const auto& zone : x::tagged(xml, "zone")) {
    const bool enabled = x::attr(zone.start_tag, "value") == "1";
    const auto id = x::attr(zone.start_tag, "id");
    if (!id || id->size() != 1) continue;
    if (*id == "2") {
      status.caps.zone2 = enabled;
    } else if (*id == "1") {
      if (const auto volmax = x::attr(zone.start_tag, "volmax")) {
        float v = 0.0F;
        const auto [end, ec] = std::from_chars(volmax->data(), volmax->data() + volmax->size(), v);
        if (ec == std::errc() && end == volmax->data() + volmax->size() && std::isfinite(v) && v > 0.0F)
          status.caps.volume_max = v;
      }
      status.caps.volume_step = x::attr(zone.start_tag, "volstep") == "0" ? 0.5F : 1.0F;
    }
  }

  auto read_int = [](const std::optional<std::string>& t) -> std::optional<std::int32_t> {
    if (!t) return std::nullopt;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
    if (t->empty() || ec != std::errc() || end != t->data() + t->size()) return std::nullopt;
    return v;
  };
  status.caps.tone.reset();
  for (const auto& control : x::tagged(xml, "control")) {
    if (x::attr(control.start_tag, "id") != "Bass") continue;
    const auto min = read_int(x::attr(control.start_tag, "min"));
    const auto max = read_int(x::attr(control.start_tag, "max"));
    if (x::attr(control.start_tag, "value") == "1" && min && max) {
      const auto step = read_int(x::attr(control.start_tag, "step"));
      status.caps.tone = ToneRange{*min, *max, step && *step >= 2 ? *step : 1};
    }
    break;
  }
}

}  // namespace onkyo

std::vector<std::string> OnkyoCodec::hello() {
  std::vector<std::string> out;
  for (std::string_view q : {"NRIQSTN", "PWRQSTN", "MVLQSTN", "AMTQSTN", "SLIQSTN", "LMDQSTN", "TFRQSTN", "ZPWQSTN",
                             "ZVLQSTN", "ZMTQSTN", "SLZQSTN", "NLTQSTN", "NSTQSTN", "NTIQSTN", "NATQSTN", "NALQSTN",
                             "NTMQSTN"})
    out.push_back(onkyo::frame_unit('1', q));
  return out;
}

std::string OnkyoCodec::keepalive() { return onkyo::frame_unit('1', "PWRQSTN"); }

std::size_t OnkyoCodec::feed(std::string_view bytes, Status& status, std::size_t& scanned) {
  std::size_t pos = 0;
  std::size_t from = scanned;
  while (true) {
    const std::string_view rest = bytes.substr(pos);
    Scan s = scan(rest, from);
    from = 0;
    if (!s.found) {
      scanned = s.magic_at != std::string_view::npos ? s.magic_at
                                                     : (rest.size() >= magic.size() ? rest.size() - 3 : 0);
      return pos;
    }
    pos += s.found->consumed;
    if (s.found->message) apply(*s.found->message, status);
  }
}

void OnkyoCodec::apply(std::string_view message, Status& status) {
  if (message.size() < 3) return;
  const std::string_view command = message.substr(0, 3);
  const std::string_view p = message.substr(3);
  if (!p.empty() && is_continuation(p.front())) return;
  State& state = status.state;
  Net& net = state.net;
  if (command == "PWR") {
    state.main.power = is_01(p);
  } else if (command == "MVL") {
    state.main.volume = onkyo::hex_volume(p, status.caps.volume_step);
  } else if (command == "AMT") {
    state.main.muted = is_01(p);
  } else if (command == "SLI") {
    state.main.input = ascii_upper(p);
  } else if (command == "LMD") {
    if (p == "N/A") {
      state.mode.reset();
    } else {
      std::string label = fmt::format("Mode {}", p);
      for (const auto& [code, name] : mode_labels)
        if (code == p) label = name;
      state.mode = Choice{std::string(p), std::move(label)};
    }
  } else if (command == "TFR") {
    if (const auto b = p.find('B'); b != std::string_view::npos) state.bass = onkyo::parse_tone(p.substr(b + 1));
    if (const auto t = p.find('T'); t != std::string_view::npos) state.treble = onkyo::parse_tone(p.substr(t + 1));
  } else if (command == "ZPW" || command == "ZVL" || command == "ZMT" || command == "SLZ") {
    ZoneState* zone = zone2_for(command, p, status);
    if (!zone) return;
    if (command == "ZPW") zone->power = is_01(p);
    if (command == "ZVL") zone->volume = onkyo::hex_volume(p, status.caps.volume_step);
    if (command == "ZMT") zone->muted = is_01(p);
    if (command == "SLZ") zone->input = ascii_upper(p);
  } else if (command == "NRI") {
    onkyo::apply_nri(p, status);
  } else if (command == "NLT") {
    const std::size_t header_end = char_offset(p, 22);
    if (header_end == std::string_view::npos) return;
    const std::string_view type = chars(p, 2, 3);
    net.playback = type == "2";
    if (type != "0" && type != "1" && type != "5") return;
    net.count = read_hex(chars(p, 8, 12)).value_or(0);
    net.title = std::string(p.substr(header_end));
  } else if (command == "NLS") {
    const std::size_t head = char_offset(p, 3);
    if (head == std::string_view::npos) return;
    std::size_t at = 0;
    const char32_t info = text::next_code_point(p, at);
    const char32_t line = text::next_code_point(p, at);
    const char32_t property = text::next_code_point(p, at);
    if (info == 'A' || info == 'U') {
      if (line < '0' || line > '9') return;
      const auto n = static_cast<std::size_t>(line - '0');
      if (net.lines.size() < n + 1) net.lines.resize(n + 1);
      net.lines[n] = NetLine{std::string(p.substr(head)), kind_of(property)};
    } else if (info == 'C') {
      if (property == 'P') net.lines.clear();
      if (line >= '0' && line <= '9')
        net.cursor = static_cast<std::uint8_t>(line - '0');
      else
        net.cursor.reset();
    }
  } else if (command == "NTI") {
    net.track = std::string(p);
  } else if (command == "NAT") {
    net.artist = std::string(p);
  } else if (command == "NAL") {
    net.album = std::string(p);
  } else if (command == "NTM") {
    if (p.substr(0, 2) == "--") {
      net.time.clear();
    } else {
      std::string time;
      for (char c : p) {
        if (c == '/')
          time += " / ";
        else
          time += c;
      }
      net.time = std::move(time);
    }
  } else if (command == "NST") {
    net.status = p.empty() ? "stop" : p.front() == 'P' ? "play" : p.front() == 'p' ? "pause" : "stop";
  } else if (command == "NJA") {
    apply_jacket_art(p, status);
  }
}

void OnkyoCodec::apply_jacket_art(std::string_view p, Status& status) {
  if (p.empty()) return;
  const char type = p[0];
  Net& net = status.state.net;
  if (type == 'n') {
    art_hex_.reset();
    art_dropped_ = false;
    if (status.cover) {
      status.cover.reset();
      ++net.cover_rev;
    }
    return;
  }
  if ((type != '0' && type != '1') || p.size() < 2) return;
  const char flag = p[1];
  if (flag == '0') art_dropped_ = false;
  if (art_dropped_) {
    if (flag == '2') art_dropped_ = false;
    return;
  }
  if (flag == '0' || !art_hex_) {
    art_kind_ = type;
    art_hex_ = std::string();
  }
  const std::string_view data = p.substr(2);
  if (art_hex_->size() + data.size() > onkyo::max_art_hex) {
    art_hex_.reset();
    art_dropped_ = flag != '2';
    return;
  }
  art_hex_->append(data);
  if (flag != '2') return;
  const std::string hex = std::move(*art_hex_);
  art_hex_.reset();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const char a = hex[i];
    const char b = hex[i + 1];
    if (!std::isxdigit(static_cast<unsigned char>(a)) || !std::isxdigit(static_cast<unsigned char>(b))) continue;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    bytes.push_back(static_cast<std::uint8_t>(nibble(a) * 16 + nibble(b)));
  }
  if (bytes.empty())
    status.cover.reset();
  else
    status.cover = Cover{art_kind_ == '0' ? "image/bmp" : "image/jpeg", std::move(bytes)};
  ++net.cover_rev;
}

std::vector<std::string> OnkyoCodec::encode(const Command& command, Status& status) {
  std::vector<std::string> out;
  auto add = [&](const std::string& message) { out.push_back(onkyo::frame_unit('1', message)); };
  const State& state = status.state;
  auto pick = [](Zone zone, std::string_view main, std::string_view zone2) {
    return std::string(zone == Zone::Main ? main : zone2);
  };
  std::visit(
      [&]<class C>(const C& c) {
        if constexpr (std::is_same_v<C, cmd::Power>) {
          add(pick(c.zone, "PWR", "ZPW") + (c.on ? "01" : "00"));
        } else if constexpr (std::is_same_v<C, cmd::Volume>) {
          add(pick(c.zone, "MVL", "ZVL") + volume_hex(c.value, status.caps));
        } else if constexpr (std::is_same_v<C, cmd::VolumeStep>) {
          add(pick(c.zone, "MVL", "ZVL") + (c.up ? "UP" : "DOWN"));
        } else if constexpr (std::is_same_v<C, cmd::Mute>) {
          add(pick(c.zone, "AMT", "ZMT") + (c.on ? "01" : "00"));
        } else if constexpr (std::is_same_v<C, cmd::Input>) {
          add(pick(c.zone, "SLI", "SLZ") + ascii_upper(c.id));
        } else if constexpr (std::is_same_v<C, cmd::Mode>) {
          add("LMD" + c.id);
        } else if constexpr (std::is_same_v<C, cmd::Bass>) {
          add("TFRB" + tone_text(c.value));
          add("TFRQSTN");
        } else if constexpr (std::is_same_v<C, cmd::Treble>) {
          add("TFRT" + tone_text(c.value));
          add("TFRQSTN");
        } else if constexpr (std::is_same_v<C, cmd::Nav>) {
          static constexpr std::array<std::string_view, 8> ntc{"UP",     "DOWN",   "LEFT", "RIGHT",
                                                               "SELECT", "RETURN", "TOP",  "MENU"};
          static constexpr std::array<std::string_view, 8> osd{"UP",    "DOWN", "LEFT", "RIGHT",
                                                               "ENTER", "EXIT", "HOME", "MENU"};
          const auto k = static_cast<std::size_t>(c.key);
          const auto& input = state.main.input;
          const bool network = input && input->size() == 2 &&
                               std::find(net_inputs.begin(), net_inputs.end(), *input) != net_inputs.end();
          add(network ? "NTC" + std::string(ntc[k]) : "OSD" + std::string(osd[k]));
        } else if constexpr (std::is_same_v<C, cmd::NetSelect>) {
          add(fmt::format("NLSL{}", std::min<int>(c.line, 9)));
        } else if constexpr (std::is_same_v<C, cmd::Transport>) {
          static constexpr std::array<std::string_view, 6> actions{"PLAY", "STOP", "TRUP", "TRDN", "REPEAT", "RANDOM"};
          if (c.action == Transport::PlayPause && state.net.status == "play")
            add("NTCPAUSE");
          else
            add("NTC" + std::string(actions[static_cast<std::size_t>(c.action)]));
        }
      },
      command);
  return out;
}

}  // namespace kal::core::amp_remote

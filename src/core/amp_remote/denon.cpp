/*
 * Translates between the receiver's carriage-return-ended text lines and the shared Status.
 * Received bytes enter through feed, which cuts them into lines and passes each one to apply;
 * apply picks a branch by the first two letters and updates state or capabilities. In the other
 * direction encode turns one Command into the messages to send, in order, and only reads the
 * Status: the volume limit, the main input, the list cursor. The codec itself remembers the
 * reported source names and the deleted sources, because the input list is rebuilt from both
 * whenever either changes.
 */
#include "core/amp_remote/denon.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/text/utf8.hpp"

namespace kal::core::amp_remote {
namespace {

namespace text = platform::text;

// Matched on the whole code only; a code not listed here gets its name from the word casing in
// mode_name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> mode_names{{{"STEREO", "Stereo"},
                                                                                   {"DIRECT", "Direct"},
                                                                                   {"PURE DIRECT", "Pure Direct"},
                                                                                   {"MCH STEREO", "Multi Ch Stereo"},
                                                                                   {"AUTO", "Auto"},
                                                                                   {"MOVIE", "Movie"},
                                                                                   {"MUSIC", "Music"},
                                                                                   {"GAME", "Game"}}};

// Codes of the main zone's input for which navigation keys go out as NS messages instead of MN
// ones.
constexpr std::array<std::string_view, 13> network_inputs{"NET",    "USB",     "IPD",     "IRP",      "FVP",
                                                          "SERVER", "IRADIO",  "FLICKR",  "SPOTIFY",  "PANDORA",
                                                          "USB/IPOD", "SIRIUSXM", "FAVORITES"};

std::string line(std::string_view message) { return fmt::format("{}\r", message); }

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A listed code gives its fixed name. Any other is cased word by word, so "DOLBY DIGITAL" becomes
// "Dolby Digital"; repeated spaces are kept, since each one ends a piece, even an empty one.
std::string mode_name(std::string_view id) {
  for (const auto& [code, name] : mode_names)
    if (code == id) return std::string(name);
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = id.find(' ', start);
    std::string_view piece = id.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (start > 0) out += ' ';
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      out += i == 0 ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : text::ascii_lower(c);
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return out;
}

// The wire value is offset by 50: "56" gives 6, "44" gives -6. The whole trimmed text must be a
// number from 0 to 99, otherwise nothing is returned and the caller keeps its old value.
std::optional<int> tone_value(std::string_view rest) {
  const std::string_view t = text::trim(rest);
  int value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < 0 || value > 99) return std::nullopt;
  return value - 50;
}

bool network_source(const Status& status) {
  const auto& input = status.state.main.input;
  return input && std::find(network_inputs.begin(), network_inputs.end(), *input) != network_inputs.end();
}

// Creates the zone on first use and raises the capability with it. apply_zone2 calls this before
// looking at the text, so even a line it then ignores marks the receiver as having a second zone.
ZoneState& zone2_of(Status& status) {
  if (!status.state.zone2) status.state.zone2 = ZoneState{};
  status.caps.zone2 = true;
  return *status.state.zone2;
}

// Takes the text after "Z2". The order of the tests matters: an input code has no mark of its own,
// so everything else must be ruled out first.
void apply_zone2(std::string_view p, Status& status) {
  ZoneState& zone = zone2_of(status);
  if (starts(p, "MU")) {
    // "MUON" is the one text that mutes; every other one starting with MU unmutes.
    zone.muted = p.size() == 4 && p.substr(2) == "ON";
  } else if (p == "ON") {
    zone.power = true;
  } else if (p == "OFF") {
    zone.power = false;
  } else if (auto volume = denon::read_volume(p)) {
    zone.volume = volume;
  } else {
    // These prefixes belong to other zone settings. Without this return their text would be stored
    // as the zone's input.
    for (std::string_view ignored : {"CV", "SLP", "PS", "QUICK", "HPF", "SMART", "FAVORITE", "STBY"})
      if (starts(p, ignored)) return;
    if (!p.empty()) zone.input = std::string(p);
  }
}

void apply_network_screen(std::string_view line, Status& status) {
  Net& net = status.state.net;
  const int d = line[3] - '0';
  std::string_view rest = line.substr(4);
  if (d == 0) {
    net.title = denon::apply_screen(rest);
    net.playback = net.title.size() > 10 && starts(net.title, "Now Playing");
    // The rows and cursor of the list shown before no longer apply once playback is on screen.
    if (net.playback) {
      net.lines.clear();
      net.cursor.reset();
    }
    return;
  }
  char32_t flags = 0;
  if (d <= 6 && !rest.empty()) {
    std::size_t pos = 0;
    flags = text::next_code_point(rest, pos);
    rest = rest.substr(pos);
  }
  const std::string screen = denon::apply_screen(rest);
  if (net.playback) {
    switch (d) {
      case 1: net.track = screen; break;
      case 2: net.artist = screen; break;
      case 4: net.album = screen; break;
      // Keeps what precedes the first space: "1:23 45%" gives "1:23". Without a space the whole
      // text is kept.
      case 5: net.time = screen.substr(0, screen.find(' ')); break;
      default: break;
    }
    return;
  }
  const auto i = static_cast<std::size_t>(d - 1);
  if (net.lines.size() < i + 1) net.lines.resize(i + 1);
  net.lines[i] = NetLine{screen, (flags & 2U) ? "folder" : (flags & 1U) ? "track" : "item"};
  // A row without bit 8 leaves the cursor alone; it moves when another row carries the bit.
  if (flags & 8U) net.cursor = static_cast<std::uint8_t>(i);
}

std::string zone_prefix(Zone zone, std::string_view main) { return zone == Zone::Main ? std::string(main) : "Z2"; }

std::string on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

// The answers are not awaited here: they come back as ordinary lines through feed.
std::vector<std::string> DenonCodec::hello() {
  std::vector<std::string> out;
  for (std::string_view q : {"PW?", "ZM?", "MV?", "MU?", "SI?", "MS?", "PSBAS ?", "PSTRE ?", "Z2?", "Z2MU?",
                             "SSFUN ?", "SSSOD ?", "NSE"})
    out.push_back(line(q));
  return out;
}

std::string DenonCodec::keepalive() { return line("PW?"); }

// Returns how many bytes were used. The caller must drop that many before the next call, because
// `scanned` is then counted from the first byte kept. For "MV50\rMU" it returns 5 and sets
// `scanned` to 2.
std::size_t DenonCodec::feed(std::string_view bytes, Status& status, std::size_t& scanned) {
  // The first `scanned` bytes hold no carriage return.
  if (bytes.find('\r', std::min(scanned, bytes.size())) == std::string_view::npos) {
    // The next call resumes the search here, so a line arriving in small pieces is not searched
    // again from its start.
    scanned = bytes.size();
    return 0;
  }
  const std::size_t last = bytes.rfind('\r');
  std::size_t start = 0;
  // `last` is the position of a carriage return, so the search below finds one on each turn and
  // `end` is a real position.
  while (start <= last) {
    const std::size_t end = bytes.find('\r', start);
    std::string_view raw = bytes.substr(start, end - start);
    while (!raw.empty() && raw.front() == '\n') raw.remove_prefix(1);
    // Decoding first means the names and codes that apply copies into the Status are valid UTF-8.
    const std::string decoded = text::to_utf8_lossy(raw);
    apply(decoded, status);
    start = end + 1;
  }
  scanned = bytes.size() - start;
  return start;
}

void DenonCodec::apply(std::string_view l, Status& status) {
  // Both letters must be ASCII, so that cutting after two bytes cannot split a longer character.
  if (l.size() < 2 || static_cast<unsigned char>(l[0]) >= 0x80 || static_cast<unsigned char>(l[1]) >= 0x80) return;
  const std::string_view family = l.substr(0, 2);
  const std::string_view p = l.substr(2);
  State& state = status.state;
  if (family == "PW") {
    // Standby switches both zones off. Any other PW text changes nothing here; the main zone's own
    // power comes from ZM.
    if (p == "STANDBY") {
      state.main.power = false;
      if (state.zone2) state.zone2->power = false;
    }
  } else if (family == "ZM") {
    if (p == "ON") state.main.power = true;
    if (p == "OFF") state.main.power = false;
  } else if (family == "MV") {
    // The limit shares the MV family with the level and is tested first: "MVMAX 98" sets
    // volume_max to 98, "MV455" sets the volume to 45.5.
    if (starts(p, "MAX") && l.size() >= 5) {
      if (auto v = denon::read_volume(p.substr(3))) status.caps.volume_max = *v;
    } else if (auto v = denon::read_volume(p)) {
      state.main.volume = v;
    }
  } else if (family == "MU") {
    state.main.muted = p.size() == 2 && p == "ON";
  } else if (family == "SI") {
    if (!p.empty()) state.main.input = std::string(p);
  } else if (family == "MS") {
    // A QUICK line is not a sound mode, so the current mode is kept.
    if (starts(p, "QUICK") && l.size() > 6) return;
    if (!p.empty()) state.mode = Choice{std::string(p), mode_name(p)};
  } else if (family == "PS") {
    // "PSBAS 56" leaves " 56" after the prefix, which tone_value turns into 6.
    if (starts(p, "BAS") && l.size() >= 5) {
      if (auto v = tone_value(p.substr(3))) state.bass = v;
    } else if (starts(p, "TRE") && l.size() >= 5) {
      if (auto v = tone_value(p.substr(3))) state.treble = v;
    }
  } else if (family == "Z2") {
    apply_zone2(p, status);
  } else if (family == "SS") {
    if (starts(p, "FUN")) {
      // "SSFUNDVD Blu-ray" splits at the first space into code "DVD" and name "Blu-ray"; later
      // spaces stay in the name.
      const std::string_view rest = p.substr(3);
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return;
      std::string code(rest.substr(0, space));
      // Removing the earlier entry keeps one name per code. A renamed source therefore moves to
      // the end of the list.
      std::erase_if(source_names_, [&](const auto& entry) { return entry.first == code; });
      source_names_.emplace_back(std::move(code), std::string(text::trim(rest.substr(space + 1))));
      refresh_inputs(status);
    } else if (starts(p, "SOD")) {
      const std::string_view rest = p.substr(3);
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return;
      std::string code(rest.substr(0, space));
      // The code is dropped first, so it is held at most once and a source reported with anything
      // but "DEL" becomes selectable again.
      std::erase(deleted_sources_, code);
      if (text::trim(rest.substr(space + 1)) == "DEL") deleted_sources_.push_back(std::move(code));
      refresh_inputs(status);
    }
  } else if (family == "NS") {
    if (l.size() >= 4 && l[2] == 'E' && l[3] >= '0' && l[3] <= '9') apply_network_screen(l, status);
  }
}

// Replaces the input list only when at least one named source remains; until then the list already
// in the capabilities stays.
void DenonCodec::refresh_inputs(Status& status) const {
  std::vector<Choice> inputs;
  for (const auto& [code, name] : source_names_)
    if (std::find(deleted_sources_.begin(), deleted_sources_.end(), code) == deleted_sources_.end())
      inputs.push_back(Choice{code, name});
  if (!inputs.empty()) status.caps.inputs = std::move(inputs);
}

std::vector<std::string> DenonCodec::encode(const Command& command, Status& status) {
  const State& state = status.state;
  std::vector<std::string> out;
  auto add = [&](std::string_view message) { out.push_back(line(message)); };
  std::visit(
      [&]<class C>(const C& c) {
        if constexpr (std::is_same_v<C, cmd::Power>) {
          // Main power uses ZM, which leaves the second zone as it is.
          add((c.zone == Zone::Main ? "ZM" : "Z2") + on_off(c.on));
        } else if constexpr (std::is_same_v<C, cmd::Volume>) {
          // NaN would pass through the clamp, and converting it to an integer is undefined, so it
          // counts as 0.
          const float value = std::isnan(c.value) ? 0.0F : c.value;
          if (c.zone == Zone::Main) {
            // The clamp requires its upper bound not to be below the lower one, hence the floor of
            // 0 on the limit.
            const double v = std::clamp<double>(value, 0.0, std::max(0.0F, status.caps.volume_max));
            // Rounds to the nearest half step, with a third digit 5 for a half: 45.3 gives 91
            // halves and "MV455", 5.0 gives 10 halves and "MV05".
            const double halves = std::round(v * 2.0);
            const auto whole = static_cast<long long>(halves) / 2;
            add(static_cast<long long>(halves) % 2 ? fmt::format("MV{:02}5", whole) : fmt::format("MV{:02}", whole));
          } else {
            // The second zone is sent in whole steps, within a fixed range of 0 to 98 instead of
            // the reported limit.
            add(fmt::format("Z2{:02}", static_cast<long long>(std::round(std::clamp<double>(value, 0.0, 98.0)))));
          }
        } else if constexpr (std::is_same_v<C, cmd::VolumeStep>) {
          add(zone_prefix(c.zone, "MV") + (c.up ? "UP" : "DOWN"));
        } else if constexpr (std::is_same_v<C, cmd::Mute>) {
          // The second zone needs its prefix and the MU as well: "MUON" for main, "Z2MUON" for
          // zone 2.
          add(zone_prefix(c.zone, "MU") + (c.zone == Zone::Main ? "" : "MU") + on_off(c.on));
        } else if constexpr (std::is_same_v<C, cmd::Input>) {
          add(zone_prefix(c.zone, "SI") + c.id);
        } else if constexpr (std::is_same_v<C, cmd::Mode>) {
          add(fmt::format("MS{}", c.id));
        } else if constexpr (std::is_same_v<C, cmd::Bass> || std::is_same_v<C, cmd::Treble>) {
          // The value is widened before 50 is added, so an extreme input cannot overflow; a value
          // of 6 is sent as 56.
          const auto v = std::clamp<long long>(static_cast<long long>(c.value) + 50, 0, 99);
          add("PSTONE CTRL ON");
          add(fmt::format(std::is_same_v<C, cmd::Bass> ? "PSBAS {:02}" : "PSTRE {:02}", v));
          // Asks for both levels afterwards, since bass and treble in the state are filled from
          // the receiver's lines, not from the command.
          add("PSBAS ?");
          add("PSTRE ?");
        } else if constexpr (std::is_same_v<C, cmd::Nav>) {
          // Both tables are indexed by the numeric value of NavKey, so reordering that enum means
          // reordering them too.
          static constexpr std::array<std::string_view, 8> network{"NS90", "NS91", "NS92", "NS93",
                                                                   "NS94", "NS92", "NS92", "MNMEN ON"};
          static constexpr std::array<std::string_view, 8> menu{"MNCUP", "MNCDN", "MNCLT",     "MNCRT",
                                                                "MNENT", "MNRTN", "MNMEN OFF", "MNMEN ON"};
          const auto k = static_cast<std::size_t>(c.key);
          if (network_source(status)) {
            add(network[k]);
            // NSE follows network actions because the list and playback fields are refreshed from
            // the NSE lines that apply reads.
            add("NSE");
          } else {
            add(menu[k]);
          }
        } else if constexpr (std::is_same_v<C, cmd::NetSelect>) {
          // The row is reached by single steps from the known cursor, taken as row 0 when there is
          // none. From row 1 to row 3, NS91 is sent twice before NS94; at most one of the two
          // loops runs.
          const int cursor = state.net.cursor.value_or(0);
          for (int i = cursor; i < c.line; ++i) add("NS91");
          for (int i = c.line; i < cursor; ++i) add("NS90");
          add("NS94");
          add("NSE");
        } else if constexpr (std::is_same_v<C, cmd::Transport>) {
          // Indexed by the numeric value of Transport, so the order must follow that enum.
          static constexpr std::array<std::string_view, 6> actions{"NS9A", "NS9C", "NS9D", "NS9E", "NSRPT", "NSRND"};
          if (c.action == Transport::PlayPause && state.net.status == "play")
            add("NS9B");
          else
            add(actions[static_cast<std::size_t>(c.action)]);
          add("NSE");
        }
      },
      command);
  return out;
}

namespace denon {

std::string apply_screen(std::string_view rest) {
  return std::string(text::trim(rest.substr(0, rest.find('\0'))));
}

std::optional<float> read_volume(std::string_view t) {
  t = text::trim(t);
  // Refuses texts such as "5" or "1000", and makes the two digit reads below valid.
  if (t.size() < 2 || t.size() > 3) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  if (t == "99") return 0.0F;
  const float whole = static_cast<float>((t[0] - '0') * 10 + (t[1] - '0'));
  return t.size() == 3 ? whole + 0.5F : whole;
}

std::optional<Amp> amp_from_upnp(std::string_view udn, std::string_view friendly_name, std::string_view manufacturer,
                                 std::string_view model_name, std::string_view ip) {
  const std::string maker = text::ascii_lower(manufacturer);
  // The maker is matched anywhere in the text and without regard to case. Marantz units are also
  // returned as Brand::Denon, as both are driven by the same codec.
  if (maker.find("denon") == std::string::npos && maker.find("marantz") == std::string::npos) return std::nullopt;
  const std::string model = text::ascii_lower(model_name);
  if (starts(model, "heos") || model.find("home ") != std::string::npos || model.find("bar") != std::string::npos)
    return std::nullopt;
  while (starts(udn, "uuid:")) udn.remove_prefix(5);
  // The id is built from the UDN without its "uuid:" prefix, so "uuid:12ab" gives "denon:12ab".
  return Amp{fmt::format("denon:{}", udn), std::string(friendly_name), Brand::Denon, std::string(model_name),
             std::string(ip), 23};
}

}  // namespace denon
}  // namespace kal::core::amp_remote

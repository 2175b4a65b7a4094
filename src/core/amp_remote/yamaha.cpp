#include "core/amp_remote/yamaha.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <limits>

#include "core/audio_metadata/data_url.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/percent.hpp"

namespace kal::core::amp_remote::yamaha {

namespace {

using platform::text::percent_encode;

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
  static const Json empty = Json::array();
  const Json* v = member(object, key);
  return v && v->is_array() ? *v : empty;
}

Names names_of(const Json& list) {
  Names out;
  for (const auto& entry : list) {
    auto id = string_of(entry, "id");
    auto text = string_of(entry, "text");
    if (id && text) out.emplace_back(std::move(*id), std::move(*text));
  }
  return out;
}

std::vector<Choice> choices_of(const Json& list, const Names& names) {
  std::vector<Choice> out;
  for (const auto& entry : list)
    if (entry.is_string()) {
      auto id = entry.get<std::string>();
      auto name = name_of(names, id);
      out.push_back({std::move(id), std::move(name)});
    }
  return out;
}

const Json* entry_with_id(const Json& list, std::string_view id) {
  for (const auto& entry : list)
    if (string_of(entry, "id") == id) return &entry;
  return nullptr;
}

std::string clock_text(std::int64_t seconds) {
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

std::string line_kind(std::optional<std::int64_t> attribute) {
  if (!attribute || *attribute < 0) return "item";
  const auto a = static_cast<std::uint64_t>(*attribute);
  if ((a & 0x10U) != 0) return "playing";
  if ((a & 3U) == 1) return "folder";
  if ((a & 2U) != 0) return "track";
  return "item";
}

// The host of an absolute http(s) address, without user, port or brackets.
std::optional<std::string> host_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, scheme_end));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool inner_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip >> 24U) == 127 || (ip >> 16U) == 0xA9FEU || ip == 0;
  }
  if (address->sa_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, &a.s6_addr[12], 4);
      return inner_address(reinterpret_cast<const sockaddr*>(&v4));
    }
    return false;
  }
  return true;
}

// Whether the host may be fetched: every address it has is neither loopback
// nor link-local, or it is the receiver itself.
bool allowed_host(const std::string& host, const std::string& receiver) {
  if (host == receiver) return true;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  bool allowed = true;
  for (const addrinfo* a = found; a; a = a->ai_next)
    if (inner_address(a->ai_addr)) allowed = false;
  ::freeaddrinfo(found);
  return allowed;
}

std::string zone_name(Zone zone) { return zone == Zone::Main ? "main" : "zone2"; }

std::string list_control(const Ctx& ctx, std::uint32_t line) {
  const bool known = line < ctx.line_attributes.size();
  const bool folder = !known || (ctx.line_attributes[line] & 3U) == 1;
  return fmt::format("netusb/setListControl?list_id=main&type={}&index={}&zone=main", folder ? "select" : "play",
                     static_cast<std::uint32_t>(ctx.page_start + line));
}

void reset_list(Ctx& ctx) {
  ctx.page_start = 0;
  ctx.cursor = 0;
}

std::string_view cursor_word(NavKey key) {
  switch (key) {
    case NavKey::Up: return "up";
    case NavKey::Down: return "down";
    case NavKey::Left: return "left";
    case NavKey::Right: return "right";
    case NavKey::Enter: return "select";
    case NavKey::Back: return "return";
    case NavKey::Home: return "home";
    case NavKey::Menu: return "setup";
  }
  return "select";
}

std::vector<std::string> navigate(NavKey key, Ctx& ctx, const Status& status) {
  switch (key) {
    case NavKey::Up:
      if (ctx.cursor > 0)
        --ctx.cursor;
      else if (ctx.page_start != 0) {
        ctx.page_start = ctx.page_start >= 8 ? ctx.page_start - 8 : 0;
        ctx.cursor = 7;
      }
      return {};
    case NavKey::Down:
      if (static_cast<std::size_t>(ctx.cursor) + 1 < status.state.net.lines.size())
        ++ctx.cursor;
      else if (static_cast<std::uint64_t>(ctx.page_start) + 8 < status.state.net.count) {
        ctx.page_start += 8;
        ctx.cursor = 0;
      }
      return {};
    case NavKey::Right:
    case NavKey::Enter: {
      auto path = list_control(ctx, ctx.cursor);
      reset_list(ctx);
      return {std::move(path)};
    }
    case NavKey::Left:
    case NavKey::Back:
    case NavKey::Home:
    case NavKey::Menu:
      reset_list(ctx);
      return {"netusb/setListControl?list_id=main&type=return&index=0&zone=main"};
  }
  return {};
}

}  // namespace

Client Client::make(const Amp& amp, const std::atomic<bool>* stop) {
  platform::curl::ClientOptions options;
  options.total_timeout = request_timeout;
  options.redirects = 0;
  options.body_cap = max_art_bytes;
  auto http = platform::curl::Client::make(options);
  if (!http) http = platform::curl::Client::make({});
  Client out{"", fmt::format("http://{}:{}", amp.ip, amp.port), amp.ip,
             http ? std::move(*http) : platform::curl::Client::unavailable({}, http.error()), stop};
  out.api_url = out.host_url + "/YamahaExtendedControl/v1";
  return out;
}

std::optional<Json> Client::get(std::string_view path) const {
  if (stop && stop->load()) return std::nullopt;
  platform::curl::Request request;
  request.url = fmt::format("{}/{}", api_url, path);
  request.body_cap = max_json_bytes;
  request.stop = stop;
  auto response = http.send(request);
  if (!response) return std::nullopt;
  Json answer = Json::parse(response->body, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  if (!ok(answer)) {
    const Json* code = member(answer, "response_code");
    auto text = platform::json::dump(code ? *code : Json(nullptr));
    log::debug("🎛️  Yamaha {} : code {}", path, text ? *text : std::string("null"));
    return std::nullopt;
  }
  return answer;
}

bool ok(const Json& answer) { return integer_of(answer, "response_code") == 0; }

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
  return std::string(id);
}

std::optional<std::string> on_net(const Status& status, const std::vector<std::string>& net_inputs) {
  const auto& input = status.state.main.input;
  if (!input || std::ranges::find(net_inputs, *input) == net_inputs.end()) return std::nullopt;
  return *input;
}

std::optional<Cover> fetch_image(const Client& client, std::string_view url) {
  std::string address;
  if (url.starts_with("http")) {
    auto host = host_of(url);
    if (!host || !allowed_host(*host, client.ip)) return std::nullopt;
    address = std::string(url);
  } else {
    address = client.host_url + std::string(url);
  }
  if (client.stop && client.stop->load()) return std::nullopt;
  platform::curl::Request request;
  request.url = std::move(address);
  request.stop = client.stop;
  auto response = client.http.send(request);
  if (!response) return std::nullopt;
  const std::string* type = platform::curl::find_header(response->headers, "content-type");
  Cover cover;
  cover.bytes.assign(response->body.begin(), response->body.end());
  cover.mime = std::string(audio_metadata::safe_image_type(type ? *type : "image/jpeg", cover.bytes));
  return cover;
}

bool poll(const Client& client, Ctx& ctx, session::SharedStatus& shared) {
  if (!ctx.features_loaded) {
    auto features = client.get("system/getFeatures");
    if (!features) return false;
    auto names = client.get("system/getNameText");
    if (!names) return false;
    std::lock_guard lock(shared.mutex);
    Caps& caps = shared.status.caps;
    const Names input_names = names_of(array_of(*names, "input_list"));
    ctx.program_names = names_of(array_of(*names, "sound_program_list"));
    ctx.net_inputs.clear();
    static const Json none;
    const Json* system = member(*features, "system");
    for (const auto& entry : array_of(system ? *system : none, "input_list"))
      if (auto id = string_of(entry, "id"); id && string_of(entry, "play_info_type") == "netusb")
        ctx.net_inputs.push_back(std::move(*id));
    const Json& zones = array_of(*features, "zone");
    caps.zone2 = entry_with_id(zones, "zone2") != nullptr;
    if (const Json* main = entry_with_id(zones, "main")) {
      caps.inputs = choices_of(array_of(*main, "input_list"), input_names);
      caps.modes = choices_of(array_of(*main, "sound_program_list"), ctx.program_names);
      const Json& ranges = array_of(*main, "range_step");
      if (const Json* volume = entry_with_id(ranges, "volume")) {
        caps.volume_max = number_of(*volume, "max").value_or(100.0F);
        caps.volume_step = number_of(*volume, "step").value_or(1.0F);
      }
      const Json& funcs = array_of(*main, "func_list");
      const Json* tone = entry_with_id(ranges, "tone_control");
      if (tone && std::ranges::find(funcs, Json("tone_control")) != funcs.end()) {
        ToneRange range;
        range.min = static_cast<std::int32_t>(integer_of(*tone, "min").value_or(-12));
        range.max = static_cast<std::int32_t>(integer_of(*tone, "max").value_or(12));
        range.step = static_cast<std::int32_t>(std::max<std::int64_t>(integer_of(*tone, "step").value_or(1), 1));
        caps.tone = range;
      } else {
        caps.tone.reset();
      }
    }
    ctx.features_loaded = true;
  }

  auto main = client.get("main/getStatus");
  if (!main) return false;
  bool zone2 = false;
  {
    std::lock_guard lock(shared.mutex);
    zone2 = shared.status.caps.zone2;
  }
  std::optional<Json> second;
  if (zone2) second = client.get("zone2/getStatus");

  std::optional<std::string> net;
  {
    std::lock_guard lock(shared.mutex);
    State& state = shared.status.state;
    const ZoneExtras extras = read_status(*main, state.main);
    state.mode.reset();
    if (extras.program) state.mode = Choice{*extras.program, name_of(ctx.program_names, *extras.program)};
    state.bass = extras.bass;
    state.treble = extras.treble;
    if (auto max = number_of(*main, "max_volume")) shared.status.caps.volume_max = *max;
    if (second) {
      if (!state.zone2) state.zone2 = ZoneState{};
      (void)read_status(*second, *state.zone2);
    }
    net = on_net(shared.status, ctx.net_inputs);
  }
  if (!net) return true;

  auto play = client.get("netusb/getPlayInfo");
  auto list = client.get(fmt::format("netusb/getListInfo?input={}&index={}&size={}&lang=en", percent_encode(*net),
                                     ctx.page_start, 8));
  const std::string art_url = play ? string_of(*play, "albumart_url").value_or("") : std::string();
  {
    std::lock_guard lock(shared.mutex);
    Net& n = shared.status.state.net;
    if (play) {
      n.track = string_of(*play, "track").value_or("");
      n.artist = string_of(*play, "artist").value_or("");
      n.album = string_of(*play, "album").value_or("");
      const auto playback = string_of(*play, "playback");
      n.status = playback == "pause" ? "pause" : playback == "play" ? "play" : "stop";
      const auto p = integer_of(*play, "play_time");
      const auto t = integer_of(*play, "total_time");
      if (p && t && *t > 0)
        n.time = fmt::format("{} / {}", clock_text(*p), clock_text(*t));
      else if (p && *p > 0)
        n.time = clock_text(*p);
      else
        n.time.clear();
    }
    if (list) {
      n.title = string_of(*list, "menu_name").value_or("");
      const auto max_line = integer_of(*list, "max_line");
      n.count = max_line && *max_line >= 0 ? static_cast<std::uint32_t>(*max_line) : 0;
      ctx.line_attributes.clear();
      n.lines.clear();
      for (const auto& item : array_of(*list, "list_info")) {
        auto attribute = integer_of(item, "attribute");
        if (attribute && *attribute < 0) attribute.reset();
        ctx.line_attributes.push_back(attribute ? static_cast<std::uint64_t>(*attribute) : 0);
        n.lines.push_back({string_of(item, "text").value_or(""), line_kind(attribute)});
      }
      if (!n.lines.empty())
        ctx.cursor = static_cast<std::uint8_t>(std::min<std::size_t>(ctx.cursor, n.lines.size() - 1));
      n.cursor.reset();
      if (!n.lines.empty()) n.cursor = ctx.cursor;
      n.playback = n.lines.empty();
    }
  }

  if (art_url != ctx.art_url) {
    ctx.art_url = art_url;
    std::optional<Cover> cover;
    if (!art_url.empty()) cover = fetch_image(client, art_url);
    std::lock_guard lock(shared.mutex);
    shared.status.cover = std::move(cover);
    ++shared.status.state.net.cover_rev;
  }
  return true;
}

std::optional<Amp> amp_from_upnp(std::string_view udn, std::string_view friendly_name,
                                 std::string_view manufacturer, std::string_view model_name, std::string_view ip) {
  std::string lower(manufacturer);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("yamaha") == std::string::npos) return std::nullopt;
  while (udn.starts_with("uuid:")) udn.remove_prefix(5);
  return Amp{fmt::format("yamaha:{}", udn), std::string(friendly_name), Brand::Yamaha, std::string(model_name),
             std::string(ip), 80};
}

std::vector<std::string> encode(const Command& command, Ctx& ctx, const std::optional<std::string>& net_input,
                                const Status& status) {
  struct Visitor {
    Ctx& ctx;
    const std::optional<std::string>& net;
    const Status& status;

    std::vector<std::string> operator()(const cmd::Power& c) const {
      return {fmt::format("{}/setPower?power={}", zone_name(c.zone), c.on ? "on" : "standby")};
    }
    std::vector<std::string> operator()(const cmd::Volume& c) const {
      double value = c.value;
      if (!(value >= 0.0)) value = 0.0;
      const double max = status.caps.volume_max;
      if (value > max) value = max >= 0.0 ? max : 0.0;
      return {fmt::format("{}/setVolume?volume={}", zone_name(c.zone), std::llround(value))};
    }
    std::vector<std::string> operator()(const cmd::VolumeStep& c) const {
      return {fmt::format("{}/setVolume?volume={}", zone_name(c.zone), c.up ? "up" : "down")};
    }
    std::vector<std::string> operator()(const cmd::Mute& c) const {
      return {fmt::format("{}/setMute?enable={}", zone_name(c.zone), c.on ? "true" : "false")};
    }
    std::vector<std::string> operator()(const cmd::Input& c) const {
      return {fmt::format("{}/setInput?input={}", zone_name(c.zone), percent_encode(c.id))};
    }
    std::vector<std::string> operator()(const cmd::Mode& c) const {
      return {fmt::format("main/setSoundProgram?program={}", percent_encode(c.id))};
    }
    std::vector<std::string> operator()(const cmd::Bass& c) const {
      return {fmt::format("main/setToneControl?mode=manual&bass={}", c.value)};
    }
    std::vector<std::string> operator()(const cmd::Treble& c) const {
      return {fmt::format("main/setToneControl?mode=manual&treble={}", c.value)};
    }
    std::vector<std::string> operator()(const cmd::Nav& c) const {
      if (!net) return {fmt::format("main/controlCursor?cursor={}", cursor_word(c.key))};
      return navigate(c.key, ctx, status);
    }
    std::vector<std::string> operator()(const cmd::NetSelect& c) const {
      auto path = list_control(ctx, c.line);
      reset_list(ctx);
      return {std::move(path)};
    }
    std::vector<std::string> operator()(const cmd::Transport& c) const {
      switch (c.action) {
        case Transport::PlayPause:
          return {fmt::format("netusb/setPlayback?playback={}", status.state.net.status == "play" ? "pause" : "play")};
        case Transport::Stop: return {"netusb/setPlayback?playback=stop"};
        case Transport::Next: return {"netusb/setPlayback?playback=next"};
        case Transport::Previous: return {"netusb/setPlayback?playback=previous"};
        case Transport::Repeat: return {"netusb/toggleRepeat"};
        case Transport::Shuffle: return {"netusb/toggleShuffle"};
      }
      return {};
    }
  };
  return std::visit(Visitor{ctx, net_input, status}, command);
}

namespace {

// One receiver's loop on a blocking thread: commands and cycles one after
// another, each change published while the remote is the running one.
class YamahaTask final : public session::Task, public std::enable_shared_from_this<YamahaTask> {
 public:
  YamahaTask(Amp amp, std::shared_ptr<session::SharedStatus> status, std::shared_ptr<session::Life> life,
             std::chrono::milliseconds tick)
      : amp_(std::move(amp)), status_(std::move(status)), life_(std::move(life)), tick_(tick) {}

  void start() {
    platform::runtime::spawn_blocking([self = shared_from_this()] { self->loop(); });
  }

  void post(Command command) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      commands_.push_back(std::move(command));
    }
    wake_.notify_one();
  }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      commands_.clear();
    }
    stop_flag_.store(true);
    wake_.notify_one();
  }

 private:
  void loop() {
    const Client client = Client::make(amp_, &stop_flag_);
    Ctx ctx;
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
      std::optional<Command> command;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, next_tick, [&] { return stopping_ || !commands_.empty(); });
        if (stopping_) return;
        if (!commands_.empty()) {
          command = std::move(commands_.front());
          commands_.pop_front();
        } else {
          next_tick += tick_;
        }
      }
      if (command) {
        std::vector<std::string> paths;
        {
          std::lock_guard lock(status_->mutex);
          paths = encode(*command, ctx, on_net(status_->status, ctx.net_inputs), status_->status);
        }
        for (const auto& path : paths) (void)client.get(path);
      }
      if (stop_flag_.load()) return;
      cycle(client, ctx);
    }
  }

  void cycle(const Client& client, Ctx& ctx) {
    State before;
    {
      std::lock_guard lock(status_->mutex);
      before = status_->status.state;
    }
    const bool ok = poll(client, ctx, *status_);
    if (!ok) ctx.features_loaded = false;
    State after;
    {
      std::lock_guard lock(status_->mutex);
      status_->status.state.connected = ok;
      after = status_->status.state;
    }
    if (after == before) return;
    std::lock_guard lock(life_->mutex);
    if (life_->stopped) return;
    if (after.net.cover_rev != before.net.cover_rev) session::emit_cover(*status_);
    session::publish(amp_, *status_);
  }

  Amp amp_;
  std::shared_ptr<session::SharedStatus> status_;
  std::shared_ptr<session::Life> life_;
  std::chrono::milliseconds tick_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  std::atomic<bool> stop_flag_{false};
};

}  // namespace

std::shared_ptr<session::Task> run(Amp amp, std::shared_ptr<session::SharedStatus> status,
                                   std::shared_ptr<session::Life> life, std::chrono::milliseconds tick) {
  auto task = std::make_shared<YamahaTask>(std::move(amp), std::move(status), std::move(life), tick);
  task->start();
  return task;
}

}  // namespace kal::core::amp_remote::yamaha

/*
 * Drives a Yamaha receiver through HTTP requests answered in JSON. run() starts a YamahaTask whose
 * loop, on one blocking thread, takes a command or waits for the next tick, sends the paths that
 * encode() makes of a command, then lets poll() refresh the shared status and publishes it if the
 * state changed. Ctx belongs to that thread and keeps what lasts between cycles, such as the list
 * position and the last artwork address. The status mutex is taken for short copies and updates
 * and is not held during a request. Other threads reach the loop through post() and stop().
 */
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

// The host of an absolute http(s) address, without user, port or brackets.
std::optional<std::string> host_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, scheme_end));
  // The unsigned char parameter keeps std::tolower defined for bytes above 127.
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  // The path, query and fragment are cut off before the last @ is looked for, so an @ inside a
  // path is not taken for the end of a user part. An authority of user@box:8080 ends up as box.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // Brackets are handled before the port is cut, because an IPv6 host contains colons itself.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// A family other than IPv4 and IPv6 counts as inner, so allowed_host() refuses an address it
// cannot judge.
bool inner_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    // After ntohl() the first number of the address is in the top byte. The shift by 24 leaves
    // that number for the loopback block, the shift by 16 leaves two for the link-local block, and
    // zero matches only the unspecified address.
    const auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip >> 24U) == 127 || (ip >> 16U) == 0xA9FEU || ip == 0;
  }
  if (address->sa_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    // An IPv4 address can come wrapped in an IPv6 one, with its four bytes at offset 12. The IPv6
    // tests above do not see through that, so it is unwrapped and put through the IPv4 ones.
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
  // Compared as text before any lookup, so the receiver passes even if its own address is one the
  // tests below would refuse.
  if (host == receiver) return true;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // A single inner address is enough to refuse the host. The loop runs to its end without
  // returning, so the list gets freed on both outcomes.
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

// Used once a list request has been built, since the old page and cursor would point at unrelated
// entries in the list shown next.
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
  // Covers a key value that none of the cases names.
  return "select";
}

// Up and Down change only the position kept in ctx and return no request; the poll that follows
// each command fetches the page then selected. The other keys return one request and go back to
// the top of the list.
std::vector<std::string> navigate(NavKey key, Ctx& ctx, const Status& status) {
  switch (key) {
    case NavKey::Up:
      if (ctx.cursor > 0)
        --ctx.cursor;
      else if (ctx.page_start != 0) {
        // Moving up from the first line shows the previous page at its last line: page_start 16
        // becomes 8 with the cursor at 7. A start below 8 goes to 0.
        ctx.page_start = ctx.page_start >= 8 ? ctx.page_start - 8 : 0;
        ctx.cursor = 7;
      }
      return {};
    case NavKey::Down:
      // The cursor stops at the last line present, then the page moves on while entries remain.
      // With a count of 20, page_start goes 0, 8, 16 and stays there, since 16 + 8 is not below
      // 20. The casts widen the operands so the sums cannot wrap.
      if (static_cast<std::size_t>(ctx.cursor) + 1 < status.state.net.lines.size())
        ++ctx.cursor;
      else if (static_cast<std::uint64_t>(ctx.page_start) + 8 < status.state.net.count) {
        ctx.page_start += 8;
        ctx.cursor = 0;
      }
      return {};
    case NavKey::Right:
    case NavKey::Enter: {
      // The path has to be built before reset_list(), which zeroes the page and cursor it is made
      // from.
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

// If the client cannot be made with these options, default ones are tried, and failing that an
// unavailable client carries the error, so the caller gets a Client in each case. stop is kept as
// a bare pointer and must outlive the result.
Client Client::make(const Amp& amp, const std::atomic<bool>* stop) {
  platform::curl::ClientOptions options;
  options.total_timeout = request_timeout;
  options.redirects = 0;
  // This larger scope is for images; get() sets max_json_bytes on each of its own requests.
  options.body_cap = max_art_bytes;
  auto http = platform::curl::Client::make(options);
  if (!http) http = platform::curl::Client::make({});
  Client out{"", fmt::format("http://{}:{}", amp.ip, amp.port), amp.ip,
             http ? std::move(*http) : platform::curl::Client::unavailable({}, http.error()), stop};
  out.api_url = out.host_url + "/YamahaExtendedControl/v1";
  return out;
}

// A stop, a failed transfer, unreadable JSON and an answer that ok() rejects all come back as
// nothing, so callers cannot tell them apart. Only the last is logged, with its code.
std::optional<Json> Client::get(std::string_view path) const {
  if (stop && stop->load()) return std::nullopt;
  platform::curl::Request request;
  request.url = fmt::format("{}/{}", api_url, path);
  request.body_cap = max_json_bytes;
  request.stop = stop;
  auto response = http.send(request);
  if (!response) return std::nullopt;
  // The false argument turns parse exceptions off; bad JSON comes back as a discarded value
  // instead.
  Json answer = Json::parse(response->body, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  if (!ok(answer)) {
    const auto code = answer.is_object() ? answer.find("response_code") : answer.end();
    auto text = platform::json::dump(answer.is_object() && code != answer.end() ? *code : Json(nullptr));
    log::debug("🎛️  Yamaha {} : code {}", path, text ? *text : std::string("null"));
    return std::nullopt;
  }
  return answer;
}

// An address that starts with http is fetched as given once its host passes allowed_host().
// Anything else is taken as a path on the receiver and appended to host_url.
std::optional<Cover> fetch_image(const Client& client, std::string_view url) {
  std::string address;
  if (url.starts_with("http")) {
    auto host = host_of(url);
    if (!host || !allowed_host(*host, client.ip)) return std::nullopt;
    address = std::string(url);
  } else {
    address = client.host_url + std::string(url);
  }
  // The name lookup above can take a while, so the stop flag is tested after it and before the
  // transfer starts.
  if (client.stop && client.stop->load()) return std::nullopt;
  platform::curl::Request request;
  request.url = std::move(address);
  request.stop = client.stop;
  auto response = client.http.send(request);
  if (!response) return std::nullopt;
  const std::string* type = platform::curl::find_header(response->headers, "content-type");
  Cover cover;
  cover.bytes.assign(response->body.begin(), response->body.end());
  // The type is settled from both the header and the bytes; without a header, image/jpeg is
  // proposed.
  cover.mime = std::string(audio_metadata::safe_image_type(type ? *type : "image/jpeg", cover.bytes));
  return cover;
}

// False means that the features, the names or the main status could not be read. Failed requests
// for zone 2, the playback or the list do not fail the cycle.
bool poll(const Client& client, Ctx& ctx, session::SharedStatus& shared) {
  // The flag is set only after both answers arrived, so a half-loaded description is asked for
  // again. cycle() clears it after a failure, so the description is reloaded when the receiver
  // answers again.
  if (!ctx.features_loaded) {
    auto features = client.get("system/getFeatures");
    if (!features) return false;
    auto names = client.get("system/getNameText");
    if (!names) return false;
    {
      std::lock_guard lock(shared.mutex);
      apply_names_and_features(*features, *names, ctx, shared.status.caps);
    }
    ctx.features_loaded = true;
  }
  auto main = client.get("main/getStatus");
  if (!main) return false;
  // The capability is copied out so that the zone 2 request runs without the lock.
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
    // on_net() must come after apply_zones(), so that it judges the input from the status this
    // cycle has just stored.
    apply_zones(*main, second, ctx, shared.status);
    net = on_net(shared.status, ctx.net_inputs);
  }
  if (!net) return true;

  auto play = client.get("netusb/getPlayInfo");
  // The size of 8 must match the page step in navigate(); with another value, paging would skip or
  // repeat lines.
  auto list = client.get(fmt::format("netusb/getListInfo?input={}&index={}&size={}&lang=en", percent_encode(*net),
                                     ctx.page_start, 8));
  const std::string art_url = art_url_of(play);
  {
    std::lock_guard lock(shared.mutex);
    if (play) apply_play(*play, shared.status.state.net);
    if (list) apply_list(*list, ctx, shared.status.state.net);
  }
  if (art_url != ctx.art_url) {
    // Remembered before the fetch, so one address is tried once until it changes, even if the
    // fetch fails. The transfer itself runs outside the lock.
    ctx.art_url = art_url;
    std::optional<Cover> cover;
    if (!art_url.empty()) cover = fetch_image(client, art_url);
    std::lock_guard lock(shared.mutex);
    shared.status.cover = std::move(cover);
    // Grows also when the cover was removed or could not be fetched. cycle() compares this number
    // to decide whether to emit the cover.
    ++shared.status.state.net.cover_rev;
  }
  return true;
}

// Builds the paths without sending them. It can move the list position in ctx, and it reads the
// status by reference, so loop() calls it with the status lock held.
std::vector<std::string> encode(const Command& command, Ctx& ctx, const std::optional<std::string>& net_input,
                                const Status& status) {
  // The members are references, which is why the const call operators can still change ctx through
  // navigate() and reset_list().
  struct Visitor {
    Ctx& ctx;
    const std::optional<std::string>& net;
    const Status& status;

    std::vector<std::string> operator()(const cmd::Power& c) const {
      return {fmt::format("{}/setPower?power={}", zone_name(c.zone), c.on ? "on" : "standby")};
    }
    std::vector<std::string> operator()(const cmd::Volume& c) const {
      double value = c.value;
      // The negated test also catches NaN, for which each comparison is false. With a volume_max
      // of 80, 95.4 becomes 80, -3 becomes 0 and 42.5 is rounded to 43; a negative maximum gives
      // 0.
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
      // Without a network input the key goes to the receiver's own cursor; with one it moves
      // through the list position kept in ctx.
      if (!net) return {fmt::format("main/controlCursor?cursor={}", cursor_word(c.key))};
      return navigate(c.key, ctx, status);
    }
    std::vector<std::string> operator()(const cmd::NetSelect& c) const {
      // c.line is a line of the loaded page and replaces the cursor; page_start still counts, so
      // the reset has to come second.
      auto path = list_control(ctx, c.line);
      reset_list(ctx);
      return {std::move(path)};
    }
    std::vector<std::string> operator()(const cmd::Transport& c) const {
      switch (c.action) {
        case Transport::PlayPause:
          // Decided from the last polled status: play gives pause, and anything else, an empty
          // status included, gives play.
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

  // Kept apart from the constructor because shared_from_this() works only once a shared_ptr owns
  // the task.
  void start() {
    platform::runtime::spawn_blocking([self = shared_from_this()] { self->loop(); });
  }

  void post(Command command) override {
    {
      std::lock_guard lock(mutex_);
      // Tested under the mutex that stop() takes, so no command can slip in after the queue was
      // cleared.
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
    // stopping_ ends the wait in loop(), while this atomic flag serves code that runs without the
    // mutex: the client tests it before a request and passes it along with the request.
    stop_flag_.store(true);
    wake_.notify_one();
  }

 private:
  void loop() {
    // The client points at a member of this task. That holds because the lambda in start() owns
    // the task until loop() returns.
    const Client client = Client::make(amp_, &stop_flag_);
    Ctx ctx;
    // Already due, so the first poll does not wait for a full tick.
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
      std::optional<Command> command;
      {
        std::unique_lock lock(mutex_);
        // Wakes for a stop, a command or the tick. The condition is tested under the mutex, which
        // covers both spurious wake-ups and a notification sent before the wait began.
        wake_.wait_until(lock, next_tick, [&] { return stopping_ || !commands_.empty(); });
        if (stopping_) return;
        if (!commands_.empty()) {
          command = std::move(commands_.front());
          commands_.pop_front();
        } else {
          // Moves only when no command was taken. With a tick of 1.5 s, a command at 0.4 s gets
          // its own cycle and the one due at 1.5 s still comes.
          next_tick += tick_;
        }
      }
      if (command) {
        std::vector<std::string> paths;
        {
          std::lock_guard lock(status_->mutex);
          paths = encode(*command, ctx, on_net(status_->status, ctx.net_inputs), status_->status);
        }
        // The answers are ignored, since the cycle below reads back what the receiver really did.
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
      // Stored on failure too, so a receiver that stops answering counts as a change and is
      // published even if poll() updated nothing.
      status_->status.state.connected = ok;
      after = status_->status.state;
    }
    if (after == before) return;
    // The status lock is released by now, as it must be: emit_cover() and publish() take it inside
    // the life lock.
    std::lock_guard lock(life_->mutex);
    if (life_->stopped) return;
    if (after.net.cover_rev != before.net.cover_rev) session::emit_cover(*status_);
    session::publish(amp_, *status_);
  }

  Amp amp_;
  std::shared_ptr<session::SharedStatus> status_;
  std::shared_ptr<session::Life> life_;
  std::chrono::milliseconds tick_;

  // Guards the queue and stopping_; the status and the life have their own locks.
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
  // Only schedules the loop, so the caller gets the task back without waiting for an answer from
  // the receiver.
  task->start();
  return task;
}

}  // namespace kal::core::amp_remote::yamaha

// The updater plug-in: the check and the download-and-install that the
// program gives (ShellOptions::updater), run on the blocking pool. The
// install's steps go to the page's channel as "channel:<id>" events
// {index, message}, message {event: "Started"|"Progress"|"Finished", data}.
#include <chrono>
#include <memory>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/plugins.hpp"

namespace kal::platform::shell::plugins {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view not_configured = "updater_not_configured";
constexpr auto default_timeout = 20'000ms;
// Progress is told at most this often; its sizes still add up to the file.
constexpr auto progress_interval = 100ms;

// The channel the page handed over as `onEvent`, with the index of its next
// message. Posted to the main thread in order.
class Channel {
 public:
  Channel(App::Impl* impl, std::uint64_t id) : impl_(impl), name_("channel:" + std::to_string(id)) {}

  void send(Json message) {
    Json payload = {{"index", index_++}, {"message", std::move(message)}};
    post_to_main([impl = impl_, name = name_, payload = std::move(payload)] { push_event(*impl, name, payload); });
  }

  // Started and Finished at once; progress summed over an interval.
  void step(const UpdateStep& s) {
    const auto now = std::chrono::steady_clock::now();
    switch (s.kind) {
      case UpdateStep::Kind::started:
        send({{"event", "Started"}, {"data", {{"contentLength", s.length ? Json(*s.length) : Json()}}}});
        last_ = now;
        break;
      case UpdateStep::Kind::progress:
        pending_ += s.length.value_or(0);
        if (now - last_ >= progress_interval) flush(now);
        break;
      case UpdateStep::Kind::finished:
        flush(now);
        send({{"event", "Finished"}});
        break;
    }
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    if (pending_ > 0) send({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
    last_ = now;
  }

  App::Impl* impl_;
  std::string name_;
  std::uint64_t index_ = 0;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// {timeout?} → null or {version, currentVersion, body, date}.
void check(Call& call) {
  const auto& hook = call.impl->options.updater.check;
  if (!hook) return call.error(std::string(not_configured));
  auto timeout = default_timeout;
  auto given = call.member("timeout", false);
  if (!given) return call.error(std::move(given.error()));
  if (*given) {
    if (!(*given)->is_number_unsigned() || (*given)->get<std::uint64_t>() == 0) {
      return call.error(call.invalid("timeout", "a positive number of milliseconds"));
    }
    timeout = std::chrono::milliseconds(std::min<std::uint64_t>((*given)->get<std::uint64_t>(), 600'000));
  }
  const std::string current = call.impl->context.config.identity.version;
  runtime::spawn_blocking([hook, timeout, current, reply = call.reply] {
    auto offer = hook(timeout);
    if (!offer) return reply(fail(std::move(offer.error())));
    if (!*offer) return reply(std::string("null"));
    const Json answer = {{"version", (*offer)->version},
                         {"currentVersion", current},
                         {"body", (*offer)->body},
                         {"date", (*offer)->date}};
    reply(answer.dump());
  });
}

// {onEvent: channel id} → null once installed.
void download_and_install(Call& call) {
  const auto& hook = call.impl->options.updater.download_and_install;
  if (!hook) return call.error(std::string(not_configured));
  auto id = call.member("onEvent", true);
  if (!id) return call.error(std::move(id.error()));
  if (!(*id)->is_number_unsigned()) return call.error(call.invalid("onEvent", "a channel id"));
  auto channel = std::make_shared<Channel>(call.impl, (*id)->get<std::uint64_t>());
  runtime::spawn_blocking([hook, channel, reply = call.reply] {
    auto done = hook([&](const UpdateStep& s) { channel->step(s); });
    if (!done) return reply(fail(std::move(done.error())));
    reply(std::string("null"));
  });
}

constexpr Command commands[] = {
    {"plugin:updater|check", check},
    {"plugin:updater|download_and_install", download_and_install},
};

}  // namespace

std::span<const Command> updater_commands() {
  return commands;
}

}  // namespace kal::platform::shell::plugins

#pragma once
// A Yamaha receiver over its HTTP extended control: the client, the status
// poll and its JSON readers, the encoding of the user's commands and the
// task that polls and drives one receiver. Blocking calls on the caller's
// thread (the task runs on the blocking pool).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/amp_remote/model.hpp"
#include "core/amp_remote/yamaha_answers.hpp"
#include "core/amp_remote/session.hpp"
#include "platform/curl/client.hpp"

namespace kal::core::amp_remote::yamaha {

// Bodies read at most: JSON answers and album art.
inline constexpr std::size_t max_json_bytes = 2U * 1024U * 1024U;
inline constexpr std::size_t max_art_bytes = 8U * 1024U * 1024U;
inline constexpr std::chrono::milliseconds request_timeout{3000};

struct Client {
  std::string api_url;   // "http://{ip}:{port}/YamahaExtendedControl/v1"
  std::string host_url;  // "http://{ip}:{port}"
  std::string ip;        // the receiver's own address
  platform::curl::Client http;
  // Raised: no request starts and the one outstanding ends.
  const std::atomic<bool>* stop = nullptr;

  static Client make(const Amp& amp, const std::atomic<bool>* stop = nullptr);
  // The answer to api_url + "/" + path, or none: a transport failure, a body
  // that is not JSON, a "response_code" other than 0 (logged at debug), or
  // the stop raised.
  std::optional<Json> get(std::string_view path) const;
};

// An http(s) address is fetched as it is, never toward a loopback or
// link-local host other than the receiver itself; anything else joins
// host_url. No redirects. The type is one safe_image_type passes.
std::optional<Cover> fetch_image(const Client& client, std::string_view url);
// One cycle; false when a request it cannot do without failed.
bool poll(const Client& client, Ctx& ctx, session::SharedStatus& shared);
// The request paths of one command (at most one); may move the list page and
// cursor. Query values are percent-encoded. Called with the status locked.
std::vector<std::string> encode(const Command& command, Ctx& ctx, const std::optional<std::string>& net_input,
                                const Status& status);

// Starts the task of `amp` on the blocking pool: a cycle at once, then one
// per `tick` (missed ones fall due at once) and one after each command;
// every change published unless `life` is stopped.
std::shared_ptr<session::Task> run(Amp amp, std::shared_ptr<session::SharedStatus> status,
                                   std::shared_ptr<session::Life> life, std::chrono::milliseconds tick);

}  // namespace kal::core::amp_remote::yamaha

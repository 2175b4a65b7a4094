#pragma once
// The UPnP control point: SOAP actions posted to a service's control URL,
// the answers read, and the controller of one renderer with its transport,
// volume and format actions. Blocking, any thread; one controller (and its
// copies) may run several actions at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/network_player/description.hpp"
#include "platform/curl/client.hpp"

namespace kal::core::network_player {
namespace control {

inline constexpr std::string_view av_transport = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr std::string_view rendering_control = "urn:schemas-upnp-org:service:RenderingControl:1";
inline constexpr std::string_view connection_manager = "urn:schemas-upnp-org:service:ConnectionManager:1";

// A controller's whole request, and the caps of what it reads.
inline constexpr std::chrono::milliseconds controller_timeout{4'000};
inline constexpr std::size_t answer_cap = 1024 * 1024;

using Argument = std::pair<std::string, std::string>;
using Arguments = std::vector<Argument>;

enum class ErrorKind {
  transport,  // no answer came (refused, time-out, bad URL)
  read,       // the answer's body could not be read whole
  status,     // a status outside 2xx
  fault,      // a status outside 2xx with a SOAP fault
};
struct CallError {
  ErrorKind kind = ErrorKind::transport;
  // "{action} : {error}", or "{action} refusé ({status}) : {fault}".
  std::string text;
};
using CallResult = std::expected<std::string, CallError>;

// The options of a network player's own client: no redirects, no user agent.
platform::curl::ClientOptions client_options(std::chrono::milliseconds timeout, std::size_t cap);
// A client made from them, or one whose requests all fail.
platform::curl::Client make_client(std::chrono::milliseconds timeout, std::size_t cap);

// The request body of an action (one line, values escaped).
std::string envelope(std::string_view service, std::string_view action, const Arguments& arguments);
// The whole POST of an action.
platform::curl::Request request(std::string_view url, std::string_view service, std::string_view action,
                                const Arguments& arguments);

// One action sent; the answer's body decoded by its charset, or the error.
// `body_cap` lowers the client's cap on the answer (over it: a read error).
CallResult call(const platform::curl::Client& client, std::string_view url, std::string_view service,
                std::string_view action, const Arguments& arguments,
                std::optional<std::size_t> body_cap = std::nullopt);

// "{errorCode} {errorDescription}" of a fault body, trimmed.
std::string fault(std::string_view body);
// "H:MM:SS[.fff]" as seconds: three plain decimal fields, finite; nothing otherwise.
std::optional<double> parse_time(std::string_view text);
// The Seek target of a position: "H:MM:SS", below 0 as 0, at most 99,999 hours.
std::string seek_target(double seconds);
// "CurrentVolume" of a GetVolume answer ("+" allowed before the digits), capped at 100.
std::optional<std::uint32_t> read_volume(std::string_view body);
// The "Sink" entries of a GetProtocolInfo answer, trimmed, empty ones dropped.
std::vector<std::string> read_sinks(std::string_view body);

}  // namespace control

struct Position {
  std::string track_uri;
  std::optional<double> rel_time;  // seconds
  std::optional<double> duration;
};

// One renderer and the client its actions go through. Copies share the
// client, whose engine keeps the connections alive between actions.
class Controller {
 public:
  explicit Controller(Renderer renderer);
  Controller(Renderer renderer, platform::curl::Client client);

  const Renderer& renderer() const noexcept { return renderer_; }

  using Done = std::expected<void, control::CallError>;

  // An AVTransport action, "InstanceID" 0 first.
  control::CallResult av(std::string_view action, control::Arguments extra = {}) const;
  Done stop() const;
  Done play() const;
  Done pause() const;
  Done set_uri(std::string_view uri, std::string_view metadata) const;
  Done set_next_uri(std::string_view uri, std::string_view metadata) const;
  Done seek(double seconds) const;
  std::expected<std::string, control::CallError> transport_state() const;
  std::expected<Position, control::CallError> position() const;
  // 0 to 100; nothing without RenderingControl or on any failure.
  std::optional<std::uint32_t> volume() const;
  // Capped at 100; done at once without RenderingControl.
  Done set_volume(std::uint32_t level) const;
  // Empty at once without ConnectionManager.
  std::expected<std::vector<std::string>, control::CallError> sink_protocols() const;

 private:
  Renderer renderer_;
  platform::curl::Client client_;
};

}  // namespace kal::core::network_player

/*
 * Sends SOAP actions to a renderer's services and turns the answers into values or a CallError.
 * Each Controller method goes through control::call, the AVTransport ones by way of av, which puts
 * "InstanceID" first. The request text and the parsing of times, volumes and sinks come from the
 * other functions of the control namespace. The methods are const and change no member, and no
 * call depends on an earlier one having been made here.
 */
#include "core/network_player/control.hpp"

#include <fmt/format.h>


#include "helper/xml/xml.hpp"
#include "platform/icu/charset.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player {
namespace control {

platform::curl::Client make_client(std::chrono::milliseconds timeout, std::size_t cap) {
  auto options = client_options(timeout, cap);
  auto client = platform::curl::Client::make(options);
  if (client) return std::move(*client);
  return platform::curl::Client::unavailable(std::move(options), client.error());
}

CallResult call(const platform::curl::Client& client, std::string_view url, std::string_view service,
                std::string_view action, const Arguments& arguments, std::optional<std::size_t> body_cap) {
  auto req = request(url, service, action, arguments);
  req.body_cap = body_cap;
  auto response = client.send(req);
  if (!response) {
    const auto& error = response.error();
    // Exceeding a cap counts as a read error even at this stage, since an answer had begun to
    // arrive. Transport is kept for the case where none came.
    const bool before_head =
        error.stage == platform::curl::Stage::before_head && error.cause != platform::curl::Cause::cap;
    const auto kind = before_head ? ErrorKind::transport : ErrorKind::read;
    return std::unexpected(CallError{kind, fmt::format("{} : {}", action, response.error().text)});
  }
  const std::string* type = platform::curl::find_header(response->headers, "Content-Type");
  // Decoded before the status is checked, because the fault elements of a refusal are read from
  // this same text.
  std::string body =
      platform::icu::decode_charset(response->body, type ? platform::icu::content_type_charset(*type) : "");
  if (response->status < 200 || response->status > 299) {
    // One of the two elements is enough to call it a fault. A 500 with errorCode 701 gives kind
    // fault and a text ending in "701" plus any description; a 404 with an HTML page gives kind
    // status and nothing after the last colon.
    const bool has_fault = helper::xml::first(body, "errorCode") || helper::xml::first(body, "errorDescription");
    // The reason phrase may be empty in HTTP, so the message gets a placeholder.
    const std::string reason = response->reason.empty() ? "<unknown status code>" : response->reason;
    return std::unexpected(CallError{has_fault ? ErrorKind::fault : ErrorKind::status,
                                     fmt::format("{} refusé ({} {}) : {}", action, response->status, reason,
                                                 fault(body))});
  }
  return body;
}

}  // namespace control

Controller::Controller(Renderer renderer)
    : Controller(std::move(renderer), control::make_client(control::controller_timeout, control::answer_cap)) {}

// Takes a ready client, for a caller that wants another timeout or cap, or one client for several
// controllers.
Controller::Controller(Renderer renderer, platform::curl::Client client)
    : renderer_(std::move(renderer)), client_(std::move(client)) {}

namespace {
// Drops the answer's body, for actions where only success or failure matters.
Controller::Done done(const control::CallResult& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}
}  // namespace

// The extra arguments follow in the order given, as UPnP expects arguments in the order the
// service declares them.
control::CallResult Controller::av(std::string_view action, control::Arguments extra) const {
  control::Arguments arguments{{"InstanceID", "0"}};
  for (auto& argument : extra) arguments.push_back(std::move(argument));
  return control::call(client_, renderer_.av_transport_url, control::av_transport, action, arguments);
}

Controller::Done Controller::stop() const { return done(av("Stop")); }
// Speed "1" is normal playback speed.
Controller::Done Controller::play() const { return done(av("Play", {{"Speed", "1"}})); }
Controller::Done Controller::pause() const { return done(av("Pause")); }

// Pass both values as plain text: envelope escapes them, so metadata already escaped would reach
// the renderer escaped twice.
Controller::Done Controller::set_uri(std::string_view uri, std::string_view metadata) const {
  return done(av("SetAVTransportURI", {{"CurrentURI", std::string(uri)}, {"CurrentURIMetaData", std::string(metadata)}}));
}

Controller::Done Controller::set_next_uri(std::string_view uri, std::string_view metadata) const {
  return done(av("SetNextAVTransportURI", {{"NextURI", std::string(uri)}, {"NextURIMetaData", std::string(metadata)}}));
}

Controller::Done Controller::seek(double seconds) const {
  return done(av("Seek", {{"Unit", "REL_TIME"}, {"Target", control::seek_target(seconds)}}));
}

// An answer without the element gives an empty string, not an error, so callers must expect ""
// beside the real states.
std::expected<std::string, control::CallError> Controller::transport_state() const {
  auto body = av("GetTransportInfo");
  if (!body) return std::unexpected(std::move(body.error()));
  return helper::xml::text(*body, "CurrentTransportState").value_or("");
}

// Fails only when the action fails. An element that is missing, or a time that is no time, such as
// "NOT_IMPLEMENTED", leaves its own field empty and the others intact.
std::expected<Position, control::CallError> Controller::position() const {
  auto body = av("GetPositionInfo");
  if (!body) return std::unexpected(std::move(body.error()));
  Position position;
  position.track_uri = helper::xml::text(*body, "TrackURI").value_or("");
  const auto time_of = [&](std::string_view element) -> std::optional<double> {
    const auto text = helper::xml::text(*body, element);
    return text ? control::parse_time(*text) : std::nullopt;
  };
  position.rel_time = time_of("RelTime");
  position.duration = time_of("TrackDuration");
  return position;
}

std::optional<std::uint32_t> Controller::volume() const {
  // The URL is optional and is dereferenced below, so this test must come first.
  if (!renderer_.rendering_control_url) return std::nullopt;
  const auto body = control::call(client_, *renderer_.rendering_control_url, control::rendering_control, "GetVolume",
                                  {{"InstanceID", "0"}, {"Channel", "Master"}});
  if (!body) return std::nullopt;
  return control::read_volume(*body);
}

// Success without a RenderingControl URL means nothing was sent, so it doesn't prove that the
// level changed. A level of 250 is sent as 100.
Controller::Done Controller::set_volume(std::uint32_t level) const {
  if (!renderer_.rendering_control_url) return {};
  return done(control::call(client_, *renderer_.rendering_control_url, control::rendering_control, "SetVolume",
                            {{"InstanceID", "0"},
                             {"Channel", "Master"},
                             {"DesiredVolume", std::to_string(std::min<std::uint32_t>(level, 100))}}));
}

std::expected<std::vector<std::string>, control::CallError> Controller::sink_protocols() const {
  if (!renderer_.connection_manager_url) return std::vector<std::string>{};
  const auto body =
      control::call(client_, *renderer_.connection_manager_url, control::connection_manager, "GetProtocolInfo", {});
  if (!body) return std::unexpected(body.error());
  return control::read_sinks(*body);
}

}  // namespace kal::core::network_player

#include "core/network_player/control.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "helper/xml/xml.hpp"
#include "platform/icu/charset.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player {
namespace control {
namespace {

namespace xml = helper::xml;

std::optional<double> plain_decimal(std::string_view field) {
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::fixed);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

platform::curl::ClientOptions client_options(std::chrono::milliseconds timeout, std::size_t cap) {
  platform::curl::ClientOptions options;
  options.total_timeout = timeout;
  options.redirects = 0;
  options.body_cap = cap;
  return options;
}

platform::curl::Client make_client(std::chrono::milliseconds timeout, std::size_t cap) {
  auto options = client_options(timeout, cap);
  auto client = platform::curl::Client::make(options);
  if (client) return std::move(*client);
  return platform::curl::Client::unavailable(std::move(options), client.error());
}

std::string envelope(std::string_view service, std::string_view action, const Arguments& arguments) {
  std::string body = fmt::format(
      R"(<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:{} xmlns:u="{}">)",
      action, service);
  for (const auto& [name, value] : arguments) {
    fmt::format_to(std::back_inserter(body), "<{0}>{1}</{0}>", name, xml::escape(value));
  }
  fmt::format_to(std::back_inserter(body), "</u:{}></s:Body></s:Envelope>", action);
  return body;
}

platform::curl::Request request(std::string_view url, std::string_view service, std::string_view action,
                                const Arguments& arguments) {
  platform::curl::Request r;
  r.method = "POST";
  r.url = std::string(url);
  r.headers = {{"Content-Type", R"(text/xml; charset="utf-8")"},
               {"SOAPAction", fmt::format("\"{}#{}\"", service, action)}};
  r.body = envelope(service, action, arguments);
  return r;
}

CallResult call(const platform::curl::Client& client, std::string_view url, std::string_view service,
                std::string_view action, const Arguments& arguments) {
  auto response = client.send(request(url, service, action, arguments));
  if (!response) {
    const auto kind =
        response.error().stage == platform::curl::Stage::before_head ? ErrorKind::transport : ErrorKind::read;
    return std::unexpected(CallError{kind, fmt::format("{} : {}", action, response.error().text)});
  }
  const std::string* type = platform::curl::find_header(response->headers, "Content-Type");
  std::string body =
      platform::icu::decode_charset(response->body, type ? platform::icu::content_type_charset(*type) : "");
  if (response->status < 200 || response->status > 299) {
    const bool has_fault = xml::first(body, "errorCode") || xml::first(body, "errorDescription");
    const std::string reason = response->reason.empty() ? "<unknown status code>" : response->reason;
    return std::unexpected(CallError{has_fault ? ErrorKind::fault : ErrorKind::status,
                                     fmt::format("{} refusé ({} {}) : {}", action, response->status, reason,
                                                 fault(body))});
  }
  return body;
}

std::string fault(std::string_view body) {
  const std::string code = xml::text(body, "errorCode").value_or("");
  const std::string description = xml::text(body, "errorDescription").value_or("");
  return std::string(platform::text::trim(code + " " + description));
}

std::optional<double> parse_time(std::string_view text) {
  text = platform::text::trim(text);
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos)
    return std::nullopt;
  const auto hours = plain_decimal(text.substr(0, first));
  const auto minutes = plain_decimal(text.substr(first + 1, second - first - 1));
  const auto seconds = plain_decimal(text.substr(second + 1));
  if (!hours || !minutes || !seconds) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

std::string seek_target(double seconds) {
  constexpr double most = 99'999.0 * 3600;
  if (!(seconds > 0)) seconds = 0;  // negative and NaN
  if (seconds > most) seconds = most;
  const auto n = static_cast<std::uint64_t>(std::llround(seconds));
  return fmt::format("{}:{:02}:{:02}", n / 3600, (n / 60) % 60, n % 60);
}

std::optional<std::uint32_t> read_volume(std::string_view body) {
  const auto text = xml::text(body, "CurrentVolume");
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);  // a sign is allowed, white space inside is not
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::min<std::uint32_t>(value, 100);
}

std::vector<std::string> read_sinks(std::string_view body) {
  const std::string sink = xml::text(body, "Sink").value_or("");
  std::vector<std::string> list;
  std::string_view rest = sink;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = platform::text::trim(rest.substr(0, comma));
    if (!piece.empty()) list.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return list;
}

}  // namespace control

Controller::Controller(Renderer renderer)
    : Controller(std::move(renderer), control::make_client(control::controller_timeout, control::answer_cap)) {}

Controller::Controller(Renderer renderer, platform::curl::Client client)
    : renderer_(std::move(renderer)), client_(std::move(client)) {}

namespace {
Controller::Done done(const control::CallResult& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}
}  // namespace

control::CallResult Controller::av(std::string_view action, control::Arguments extra) const {
  control::Arguments arguments{{"InstanceID", "0"}};
  for (auto& argument : extra) arguments.push_back(std::move(argument));
  return control::call(client_, renderer_.av_transport_url, control::av_transport, action, arguments);
}

Controller::Done Controller::stop() const { return done(av("Stop")); }
Controller::Done Controller::play() const { return done(av("Play", {{"Speed", "1"}})); }
Controller::Done Controller::pause() const { return done(av("Pause")); }

Controller::Done Controller::set_uri(std::string_view uri, std::string_view metadata) const {
  return done(av("SetAVTransportURI", {{"CurrentURI", std::string(uri)}, {"CurrentURIMetaData", std::string(metadata)}}));
}

Controller::Done Controller::set_next_uri(std::string_view uri, std::string_view metadata) const {
  return done(av("SetNextAVTransportURI", {{"NextURI", std::string(uri)}, {"NextURIMetaData", std::string(metadata)}}));
}

Controller::Done Controller::seek(double seconds) const {
  return done(av("Seek", {{"Unit", "REL_TIME"}, {"Target", control::seek_target(seconds)}}));
}

std::expected<std::string, control::CallError> Controller::transport_state() const {
  auto body = av("GetTransportInfo");
  if (!body) return std::unexpected(std::move(body.error()));
  return helper::xml::text(*body, "CurrentTransportState").value_or("");
}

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
  if (!renderer_.rendering_control_url) return std::nullopt;
  const auto body = control::call(client_, *renderer_.rendering_control_url, control::rendering_control, "GetVolume",
                                  {{"InstanceID", "0"}, {"Channel", "Master"}});
  if (!body) return std::nullopt;
  return control::read_volume(*body);
}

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

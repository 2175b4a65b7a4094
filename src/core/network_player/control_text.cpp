/*
 * Builds the request side of an action (client options, envelope, headers) and reads the text of
 * its answers. Nothing here does I/O or keeps state, so each function depends on its arguments
 * alone. The readers answer malformed input with an empty result rather than an error.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/network_player/control.hpp"
#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::control {
namespace {

namespace xml = helper::xml;

// Strict on purpose: from_chars takes no leading white space or "+", ignores the locale, and in
// fixed format stops at an exponent, so "1e3" fails the end test. It does accept "inf" and "nan",
// hence isfinite.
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

// Only the values are escaped. Service, action and argument names go in as they are and must
// already be valid in XML; the action is also the element name, so both tags must use the same
// one.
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
  // The SOAPAction value keeps its own double quotes around "service#action", as SOAP 1.1 over
  // HTTP requires.
  r.headers = {{"Content-Type", R"(text/xml; charset="utf-8")"},
               {"SOAPAction", fmt::format("\"{}#{}\"", service, action)}};
  r.body = envelope(service, action, arguments);
  return r;
}

std::string fault(std::string_view body) {
  const std::string code = xml::text(body, "errorCode").value_or("");
  const std::string description = xml::text(body, "errorDescription").value_or("");
  // Trimming removes the joining space when either part is missing, so a body with neither gives
  // an empty string.
  return std::string(platform::text::trim(code + " " + description));
}

// "0:03:25.5" gives 0 + 180 + 25.5 = 205.5. Exactly two colons are required. Minutes and seconds
// aren't held below 60: "0:90:00" gives 5400.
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
  // Clamped before llround, whose result is unspecified for a value too large for its type.
  if (seconds > most) seconds = most;
  // Rounded to whole seconds before the split, so that a carry reaches the minutes: 59.6 becomes
  // 60 and then "0:01:00", never "0:00:60".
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
  // A number too large for 32 bits sets ec and gives nothing, whereas "150" parses and is capped
  // to 100.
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
    // At the last piece comma is npos, and substr then takes all that remains. "a, ,b" yields "a"
    // and "b".
    const std::string_view piece = platform::text::trim(rest.substr(0, comma));
    if (!piece.empty()) list.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return list;
}

}  // namespace kal::core::network_player::control

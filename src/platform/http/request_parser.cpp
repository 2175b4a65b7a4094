/*
 * Decides on Host values and runs Beast's parser over bytes already in memory. parse_request only
 * feeds the parser and turns a standstill into an error code; the verdict itself comes from
 * rules::decide, which calls is_literal_host when the limits ask for it.
 */
#include "platform/http/request_parser.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <string>

#include "platform/http/request_rules.hpp"

namespace kal::platform::http {

bool is_literal_host(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  bool bracketed = false;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    const auto rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    bracketed = true;
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.front() == '0') return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return false;
  }
  if (name.empty()) return false;
  boost::system::error_code ec;
  if (bracketed) {
    boost::asio::ip::make_address_v6(std::string(name), ec);
    return !ec;
  }
  if (name == "localhost") return true;
  boost::asio::ip::make_address_v4(std::string(name), ec);
  return !ec;
}

Verdict parse_request(std::string_view bytes, const RequestLimits& limits, bool peer_done) {
  rules::Parser parser;
  rules::prepare(parser, limits);
  namespace bhttp = boost::beast::http;
  boost::beast::error_code ec;
  std::size_t used = 0;
  // Fed as a connection would be: whatever is there, until done or starved.
  while (!parser.is_done()) {
    const std::string_view rest = bytes.substr(used);
    std::size_t n = 0;
    if (!rest.empty()) n = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    used += n;
    if (ec && ec != bhttp::error::need_more) break;
    // Each pass takes bytes or leaves the loop, so it ends. need_more with progress only means
    // that the rest is offered again.
    if (n > 0) {
      ec = {};
      continue;
    }
    ec = bhttp::error::need_more;
    if (peer_done) {
      ec = bhttp::error::end_of_stream;
      // A peer that closed before sending anything is end_of_stream, one that stopped midway
      // partial_message; decide makes both closed.
      if (parser.got_some()) {
        ec = {};
        parser.put_eof(ec);
        if (!ec && !parser.is_done()) ec = bhttp::error::partial_message;
      }
    }
    break;
  }
  // decide gets the bytes not taken, where it looks for the version of a refused request line.
  Verdict verdict = rules::decide(ec, parser, bytes.substr(used), limits);
  verdict.used = used;
  return verdict;
}

}  // namespace kal::platform::http

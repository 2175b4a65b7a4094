#pragma once
// The request rules over Beast's parser, shared by server.cpp and
// request_parser.cpp only (it pulls Beast in).
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

#include "platform/http/request_parser.hpp"

namespace kal::platform::http::rules {

using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// A fresh parser with the limits set.
inline void prepare(Parser& parser, const RequestLimits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.header_limit));
  parser.body_limit(limits.body_limit);
}

// Whether the first line of `received` ends in a well-formed "HTTP/d.d"
// (that the parser refused as another version than 1.0 or 1.1).
inline bool other_version(std::string_view received) {
  auto line = received.substr(0, received.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() < 9) return false;
  const auto v = line.substr(line.size() - 9);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return v.starts_with(" HTTP/") && digit(v[6]) && v[7] == '.' && digit(v[8]) && !(v[6] == '1' && v[8] <= '1');
}

// A request line too long is 414, fields too long 431. A version other
// than 1.0 and 1.1 is 505; one that does not parse, like any malformed
// request, 400. `received`: the bytes the parser has not taken.
inline Verdict decide(const boost::beast::error_code& ec, const Parser& parser, std::string_view received,
                      const RequestLimits& limits) {
  namespace bhttp = boost::beast::http;
  Verdict verdict;
  const auto refuse = [&](unsigned status) {
    verdict.kind = Verdict::Kind::refused;
    verdict.status = status;
    return verdict;
  };
  if (ec) {
    if (ec == bhttp::error::need_more) return verdict;  // incomplete
    // The target is known once the request line is read.
    if (ec == bhttp::error::header_limit) return refuse(parser.get().target().empty() ? 414 : 431);
    if (ec == bhttp::error::body_limit) return refuse(413);
    if (ec == bhttp::error::bad_version && other_version(received)) return refuse(505);
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
        ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
      return refuse(400);
    verdict.kind = Verdict::Kind::closed;  // closed, timed out, reset, cancelled
    return verdict;
  }
  if (!parser.is_done()) return verdict;
  const auto& message = parser.get();
  verdict.version = message.version();
  if (message.count(bhttp::field::host) > 1) return refuse(400);
  const auto host = message[bhttp::field::host];
  if (!limits.expected_host.empty() && host != limits.expected_host) return refuse(421);
  if (limits.literal_host && !is_literal_host(host)) return refuse(421);
  verdict.kind = Verdict::Kind::request;
  verdict.keep_alive = message.keep_alive();
  verdict.request.method = std::string(message.method_string());
  verdict.request.target = std::string(message.target());
  verdict.request.host = std::string(host);
  verdict.request.range = std::string(message[bhttp::field::range]);
  for (const auto& f : message)
    verdict.request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  verdict.request.body = message.body();
  return verdict;
}

}  // namespace kal::platform::http::rules

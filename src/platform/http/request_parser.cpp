#include "platform/http/request_parser.hpp"

#include <boost/asio/buffer.hpp>

#include "platform/http/request_rules.hpp"

namespace kal::platform::http {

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
    if (n > 0) {
      ec = {};
      continue;
    }
    ec = bhttp::error::need_more;
    if (peer_done) {
      ec = bhttp::error::end_of_stream;
      if (parser.got_some()) {
        ec = {};
        parser.put_eof(ec);
        if (!ec && !parser.is_done()) ec = bhttp::error::partial_message;
      }
    }
    break;
  }
  Verdict verdict = rules::decide(ec, parser, bytes.substr(used), limits);
  verdict.used = used;
  return verdict;
}

}  // namespace kal::platform::http

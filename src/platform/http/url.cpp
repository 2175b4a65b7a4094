#include "platform/http/url.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/url_view.hpp>

namespace kal::platform::http {

std::string encode_segment(std::string_view raw) {
  return boost::urls::encode(raw, boost::urls::pchars);
}

std::optional<std::vector<std::string>> target_segments(std::string_view target) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  std::vector<std::string> segments;
  for (auto segment : parsed->encoded_segments()) segments.push_back(segment.decode());
  return segments;
}

std::string resolve(std::string_view base, std::string_view reference) {
  auto ref = boost::urls::parse_uri_reference(reference);
  if (!ref || ref->has_scheme()) return std::string(reference);
  auto from = boost::urls::parse_uri(base);
  if (!from) return std::string(reference);
  boost::urls::url out;
  if (!boost::urls::resolve(*from, *ref, out)) return std::string(reference);
  return std::string(out.buffer());
}

}  // namespace kal::platform::http

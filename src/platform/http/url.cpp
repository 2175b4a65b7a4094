#include "platform/http/url.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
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

}  // namespace kal::platform::http

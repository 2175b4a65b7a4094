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

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string join(std::string_view base, std::string_view reference) {
  auto from = boost::urls::parse_uri(base);
  if (!from) return std::string(reference);
  auto ref = boost::urls::parse_uri_reference(reference);
  if (!ref) return std::string(reference);
  boost::urls::url out;
  if (!boost::urls::resolve(*from, *ref, out)) return std::string(reference);
  out.normalize_scheme();
  if (out.host_type() == boost::urls::host_type::name) out.set_encoded_host(lower(out.encoded_host()));
  if ((out.scheme() == "http" || out.scheme() == "https") && out.has_authority() && out.encoded_path().empty())
    out.set_path_absolute(true);
  return std::string(out.buffer());
}

std::optional<std::string> host(std::string_view address) {
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  return lower(parsed->encoded_host());
}

}  // namespace kal::platform::http

/*
 * Percent-encodes and splits request paths, resolves references against a base address and
 * extracts hosts, with Boost.URL doing the parsing. Failure is never thrown from a parse result:
 * the resolvers hand back the reference as written, the readers return no value. join and host
 * first pass their input through uri_bytes and lower-case by ASCII rules, so their results can be
 * compared as plain strings.
 */
#include "platform/http/url.hpp"

#include <algorithm>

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
  // Decoding comes after the split, so an encoded slash stays inside its segment: "/a%2Fb/c" gives
  // "a/b" and "c", not three segments.
  for (auto segment : parsed->encoded_segments()) segments.push_back(segment.decode());
  return segments;
}

std::string resolve(std::string_view base, std::string_view reference) {
  auto ref = boost::urls::parse_uri_reference(reference);
  // A reference with its own scheme returns before resolution and keeps its spelling; join sends
  // the same input through resolution and normalises it.
  if (!ref || ref->has_scheme()) return std::string(reference);
  auto from = boost::urls::parse_uri(base);
  if (!from) return std::string(reference);
  boost::urls::url out;
  if (!boost::urls::resolve(*from, *ref, out)) return std::string(reference);
  return std::string(out.buffer());
}

namespace {

// Only the characters RFC 3986 allows: other input is refused before
// Boost.URL sees it (its parser asserts on some).
// Brackets only around an IP literal host right after "//".
bool uri_bytes(std::string_view text) {
  constexpr std::string_view marks = "-._~:/?#@!$&'()*+,;=%";
  const auto open = text.find("//[");
  const auto close = open == std::string_view::npos ? open : text.find(']', open);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        marks.find(c) != std::string_view::npos)
      continue;
    if ((c == '[' && i == open + 2) || (c == ']' && i == close)) continue;
    return false;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string join(std::string_view base, std::string_view reference) {
  if (!uri_bytes(base) || !uri_bytes(reference)) return std::string(reference);
  auto from = boost::urls::parse_uri(base);
  if (!from) return std::string(reference);
  auto ref = boost::urls::parse_uri_reference(reference);
  if (!ref) return std::string(reference);
  boost::urls::url out;
  if (!boost::urls::resolve(*from, *ref, out)) return std::string(reference);
  // Serialised from the views' places in the buffer: Boost.URL's setters
  // assert on some resolved addresses.
  const std::string_view buffer = out.buffer();
  std::string text(buffer);
  // Offset of a part of `out` within its buffer. It indexes `text` equally well as long as both
  // have the same length, so the lower-casing in place comes first and the insertion, which shifts
  // what follows, comes last.
  const auto place = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - buffer.data()); };
  const auto lower_at = [&](std::string_view part) {
    if (part.empty()) return;
    for (std::size_t i = place(part), end = i + part.size(); i < end; ++i)
      if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  };
  lower_at(out.scheme());
  if (out.host_type() == boost::urls::host_type::name) lower_at(out.encoded_host());
  const std::string scheme = lower(out.scheme());
  if ((scheme == "http" || scheme == "https") && out.has_authority() && out.encoded_path().empty())
    text.insert(place(out.encoded_authority()) + out.encoded_authority().size(), "/");
  return text;
}

std::optional<std::string> host(std::string_view address) {
  if (!uri_bytes(address)) return std::nullopt;
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  return lower(parsed->encoded_host());
}

}  // namespace kal::platform::http

/*
 * Turns a typed address into a checked http(s) URL and downloads a feed with a conditional GET.
 * normalize_url() builds a candidate and is_web_url() judges it on a percent-encoded copy; the
 * caller gets the candidate, not the copy. fetch() sorts the answer into a failure, "not modified"
 * or a document, whose headers pass through validator() and whose body passes through
 * decode_body(). It sends its url as given, without calling normalize_url().
 */
#include "core/podcast/fetch.hpp"

#include <charconv>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "platform/curl/program_client.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::fetch {
namespace {

namespace curl = platform::curl;
using platform::text::ascii_lower;

constexpr std::string_view invalid_address = "adresse de flux invalide";
constexpr std::string_view bom = "\xEF\xBB\xBF";

// A validator can go back to the server in a later request header exactly as stored, so a value
// with other bytes is dropped here and counts as absent.
std::optional<std::string> validator(const curl::Headers& headers, std::string_view name) {
  const std::string* value = curl::find_header(headers, name);
  if (value == nullptr || !platform::text::is_visible_ascii(*value)) return std::nullopt;
  return *value;
}

// What a WHATWG parser percent-encodes by itself, encoded, so that an
// RFC 3986 parser can judge the rest.
std::string encode_for_check(std::string_view text) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that the shift below gives an index of 0 to 15 even where char is signed: byte
    // 0xC3 becomes "%C3". A "%" already in the text is copied, so escapes are judged as written.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || std::string_view(" \"<>\\^`{|}").find(c) != std::string_view::npos) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool is_web_url(std::string_view candidate) {
  for (const char c : candidate)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  const std::string encoded = encode_for_check(candidate);
  const auto url = boost::urls::parse_uri(encoded);
  if (!url) return false;
  const std::string scheme = ascii_lower(url->scheme());
  if (scheme != "http" && scheme != "https") return false;
  if (!url->has_authority() || url->encoded_host().empty()) return false;
  // Code points a host may not hold, which the encoding above hid.
  const std::string host = ascii_lower(url->encoded_host());
  // Lower case, because the host was lowered first: a typed "<" became "%3C" and is looked up as
  // "%3c". The same escape typed by hand is refused too.
  for (const std::string_view forbidden : {"%20", "%3c", "%3e", "%5e", "%7c"})
    if (host.find(forbidden) != std::string::npos) return false;
  if (url->has_port()) {
    // Leading zeros do not count against the five digits: "000443" is read as 443. "65536" passes
    // the length test and fails the range test; an empty port, as in "host:", is accepted.
    std::string_view port = url->port();
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    unsigned value = 0;
    if (port.size() > 5) return false;
    if (!port.empty() && (std::from_chars(port.data(), port.data() + port.size(), value).ec != std::errc() ||
                          value > 65535))
      return false;
  }
  return true;
}

}  // namespace

Result<Fetched> fetch(const std::string& url, const std::optional<std::string>& etag,
                      const std::optional<std::string>& last_modified) {
  curl::Request request;
  request.url = url;
  if (etag) request.headers.emplace_back("If-None-Match", *etag);
  if (last_modified) request.headers.emplace_back("If-Modified-Since", *last_modified);
  request.body_cap = feed_body_cap;
  const auto read_body = [](long status) { return status >= 200 && status <= 299; };
  auto response = curl::CLIENT().send(request, read_body);
  if (!response) {
    const curl::TransferError& e = response.error();
    // Tested before the stage, so that a body over the cap gets its own message at whichever stage
    // the transfer stopped.
    if (e.cause == curl::Cause::cap) return fail("flux trop volumineux");
    if (e.stage == curl::Stage::before_head) return fail(fmt::format("flux injoignable : {}", e.text));
    return fail(fmt::format("flux interrompu : {}", e.text));
  }
  // Must come before the range test below, which would turn 304 into a refusal.
  if (response->status == 304) return Fetched{Fetched::NotModified{}};
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("flux refusé : HTTP {}", response->status));
  Fetched::Modified modified;
  modified.etag = validator(response->headers, "ETag");
  modified.last_modified = validator(response->headers, "Last-Modified");
  // The move selects the overload that keeps the buffer, which avoids a second copy of a large
  // UTF-8 feed.
  modified.body = decode_body(std::move(response->body));
  return Fetched{std::move(modified)};
}

std::string decode_body(std::string&& bytes) {
  if (!platform::text::is_valid_utf8(bytes)) return decode_body(std::string_view(bytes));
  std::string text = std::move(bytes);
  if (text.starts_with(bom)) text.erase(0, bom.size());
  return text;
}

std::string decode_body(std::string_view bytes) {
  std::string text = platform::text::utf8_or_latin1(bytes);
  if (text.starts_with(bom)) text.erase(0, bom.size());
  return text;
}

Result<std::string> normalize_url(std::string_view input) {
  std::string_view text = platform::text::trim(input);
  if (text.starts_with("feed:") && ascii_lower(text.substr(5, 4)) == "http") text.remove_prefix(5);
  const std::string lower = ascii_lower(text.substr(0, 10));
  std::string candidate;
  if (lower.starts_with("http://") || lower.starts_with("https://")) {
    candidate = text;
  } else {
    std::size_t scheme = 0;
    if (lower.starts_with("feed://") || lower.starts_with("itpc://"))
      scheme = 7;
    else if (lower.starts_with("pcast://"))
      scheme = 8;
    else if (lower.starts_with("podcast://"))
      scheme = 10;
    if (scheme != 0) {
      std::string_view rest = text.substr(scheme);
      while (rest.starts_with("http://")) rest.remove_prefix(7);
      while (rest.starts_with("https://")) rest.remove_prefix(8);
      candidate = "https://" + std::string(rest);
    } else {
      if (text.find("://") != std::string_view::npos) return fail(std::string(invalid_address));
      bool blank = false;
      for (std::size_t pos = 0; pos < text.size() && !blank;)
        blank = platform::text::is_white_space(platform::text::next_code_point(text, pos));
      // A bare name needs a dot and no white space, so that search words are not taken for a host.
      if (text.find('.') == std::string_view::npos || blank) return fail(std::string(invalid_address));
      candidate = "https://" + std::string(text);
    }
  }
  if (!is_web_url(candidate)) return fail(std::string(invalid_address));
  return candidate;
}

}  // namespace kal::core::podcast::fetch

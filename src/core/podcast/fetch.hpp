#pragma once
// Feed addresses cleaned and feed documents downloaded as text, with the
// validators of a conditional request. Keeps no state.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/result.hpp"

namespace kal::core::podcast {

// The most bytes of a feed body.
inline constexpr std::size_t feed_body_cap = 41'943'040;

struct Fetched {
  struct NotModified {
    bool operator==(const NotModified&) const = default;
  };
  struct Modified {
    std::string body;                          // decode_body() of the bytes
    std::optional<std::string> etag;           // visible ASCII and tabs only
    std::optional<std::string> last_modified;  // likewise
    bool operator==(const Modified&) const = default;
  };
  std::variant<NotModified, Modified> value;
  // The document, or null when the server answered 304.
  const Modified* modified() const { return std::get_if<Modified>(&value); }
};

namespace fetch {

// GET of `url` through CLIENT, with If-None-Match and If-Modified-Since set
// to the validators exactly as given. Errors: "flux injoignable : {}",
// "flux refusé : HTTP {}", "flux trop volumineux" (an announced length over
// the cap before any byte of it), "flux interrompu : {}". Blocking, up to
// CLIENT's 45 s; run it on the blocking pool. Any thread.
Result<Fetched> fetch(const std::string& url, const std::optional<std::string>& etag,
                      const std::optional<std::string>& last_modified);

// UTF-8 as it is, else ISO-8859-1; a UTF-8 byte-order mark removed.
std::string decode_body(std::string_view bytes);
// The same, reusing the buffer of UTF-8 bytes.
std::string decode_body(std::string&& bytes);

// A typed or imported address as a feed address: "feed:", "itpc://",
// "pcast://", "podcast://" taken off, "https://" put in front of a bare host
// name, then checked as an absolute http(s) URL with a host. The text is
// returned as written, not re-serialised. Error: "adresse de flux invalide".
Result<std::string> normalize_url(std::string_view input);

}  // namespace fetch
}  // namespace kal::core::podcast

#pragma once
// The DLNA client's readers: the description addresses tried for a typed
// address, the device description, URLs given by a server re-targeted at
// the host it is reached by, the probe summary and a Browse answer. Pure
// functions, no sockets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subsonic/client_text.hpp"

namespace kal::core::dlna_client::client {

// A device description as the client uses it.
struct Description {
  std::string udn;            // "" when absent
  std::string friendly_name;  // "Serveur DLNA" when absent or empty
  std::string model_name;     // "" when absent
  std::string control_url;    // ContentDirectory's, absolute and rebased on the location
  std::optional<std::string> model_number;  // when present and not empty

  friend bool operator==(const Description&, const Description&) = default;
};

// One page of a Browse answer.
struct Page {
  std::string didl;  // the "Result" text, decoded; "" when absent
  std::uint32_t returned = 0;
  std::uint32_t total = 0;

  friend bool operator==(const Page&, const Page&) = default;
};

// The description URLs to try for a typed address, in order: the address
// (blanks and trailing "/" cut, "http://" put in front without a scheme, a
// host that is exactly "localhost" made 127.0.0.1) alone when it has a
// path, else its origin with "/rootDesc.xml", "/description.xml" and
// "/DeviceDescription.xml".
std::vector<std::string> candidates(std::string_view address);

// The description of a media server fetched from `location`; none when it
// has no ContentDirectory service with a control URL.
std::optional<Description> parse_description(std::string_view xml, std::string_view location);

// `url` with its host replaced by `base`'s when both are absolute URLs on
// the same port (default ports counted) with different hosts; else `url`
// unchanged.
std::string rebase(std::string_view base, std::string_view url);

// Type "DLNA", the friendly name, the model number as version, the UDN as
// unique id when not empty.
subsonic::client::ServerInfo info_of(const Description& description);

// A counter: decimal digits with an optional leading "+", at most
// 4294967295; 0 for anything else.
std::uint32_t read_counter(std::string_view text) noexcept;
// The same, none in place of 0 for a text that is not such a number.
std::optional<std::uint32_t> read_uint32(std::string_view text) noexcept;

// "Result", "NumberReturned" and "TotalMatches" of a Browse answer.
Page read_page(std::string_view body);

}  // namespace kal::core::dlna_client::client

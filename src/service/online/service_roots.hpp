#pragma once
// The base addresses of the online catalogues, from the settings. Read once
// per command or run and handed to the core clients.
#include <optional>
#include <string>
#include <string_view>

#include "core/radio/directory.hpp"
#include "platform/db/executor.hpp"

namespace kal::service::online {

inline constexpr std::string_view musicbrainz_default = "https://musicbrainz.org/ws/2";
inline constexpr std::string_view deezer_default = "https://api.deezer.com";
inline constexpr std::string_view coverartarchive_default = "https://coverartarchive.org";

struct ServiceRoots {
  std::string musicbrainz;      // "musicbrainz_api_base"
  std::string deezer;           // "deezer_api_base"
  std::string coverartarchive;  // "coverartarchive_base"
};

// A value that is an absolute http or https URL with a host, trailing
// slashes removed; anything else (a settings import may write any text)
// gives nothing.
std::optional<std::string> checked_root(std::string_view value);

// Each setting, or its default when absent, blank or not an absolute http(s)
// URL (one warning per bad value). A failed read gives the defaults.
// Blocking (one statement).
ServiceRoots read_service_roots(platform::db::Executor ex);

// Where the radio directory and the logos' media host are: bare host names
// ("host" or "host:port").
struct RadioRoots {
  core::radio::directory::Endpoints directory;  // "radio_directory_host", "radio_directory_mirrors"
  std::string media_host;                       // "radio_media_host"
};

// Each setting, or its default when absent, blank or not a host name; the
// mirrors are three names separated by ",". A failed read gives the defaults.
// Blocking (one statement).
RadioRoots read_radio_roots(platform::db::Executor ex, std::string_view media_host_default);

}  // namespace kal::service::online

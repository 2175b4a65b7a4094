#pragma once
// The LRCLIB lyrics service: an exact lookup, then a search when the lookup
// gives no synced lyrics. Blocking; each lookup makes its own HTTP client.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/curl/client.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_lyrics::lrclib_client {

inline constexpr std::string_view default_base_url = "https://lrclib.net";
// The name in the failure tags of its errors (platform/curl/failure.hpp).
inline constexpr std::string_view service_name = "LRCLIB";
// Larger answers are unreadable.
inline constexpr std::size_t max_body_bytes = 4 * 1024 * 1024;

// "Kalvestra/0.1.4 (<product address>)".
std::string user_agent();

// One lyrics record of the service. A member of the wrong type, or an "id"
// that is fractional or beyond 64 bits, fails the whole record.
struct LrclibResponse {
  std::optional<std::int64_t> id;
  std::optional<std::string> plain_lyrics;
  std::optional<std::string> synced_lyrics;
  std::optional<bool> instrumental;
  std::optional<double> duration;  // seconds

  bool has_synced() const { return synced_lyrics && !synced_lyrics->empty(); }
  bool operator==(const LrclibResponse&) const = default;
};

Result<LrclibResponse> read_json(const nlohmann::ordered_json& json, std::type_identity<LrclibResponse>);

// Where and how the service is asked.
struct Service {
  std::string base_url = std::string(default_base_url);  // "/api/get" and "/api/search" are appended
  std::chrono::milliseconds timeout{10'000};             // per request, all included
  std::optional<std::filesystem::path> ca_file;          // trusted in place of the system store (tests)
};

// The query string of "/api/get" ("?artist_name=…&track_name=…", then the
// album when not empty and the duration when not 0) and of "/api/search".
std::string get_query(std::string_view artist, std::string_view title,
                      const std::optional<std::string>& album, std::uint32_t duration);
std::string search_query(std::string_view artist, std::string_view title);

// The service's client: the user agent, the time-out, the body cap. Error:
// "HTTP client error: {}".
Result<platform::curl::Client> make_client(const Service& service);

// "/api/get": none on 404 or a record without any lyrics text. Errors:
// "LRCLIB /get failed: {}", "LRCLIB /get returned {}", "LRCLIB /get JSON
// parse error: {}", each ending with its failure tag (unreachable, refused,
// bad_answer; also on the search's).
Result<std::optional<LrclibResponse>> try_get(platform::curl::Client& client, const Service& service,
                                              std::string_view artist, std::string_view title,
                                              const std::optional<std::string>& album,
                                              std::uint32_t duration);
// "/api/search": the records in the service's order, none on any status
// outside 2xx. Errors: "LRCLIB /search failed: {}", "LRCLIB /search JSON
// parse error: {}".
Result<std::vector<LrclibResponse>> try_search(platform::curl::Client& client, const Service& service,
                                               std::string_view artist, std::string_view title);

// Artist and title are not empty; duration in whole seconds, 0 when unknown.
// Errors: "HTTP client error: {}", "LRCLIB /get failed: {}", "LRCLIB /get
// returned {}", "LRCLIB /get JSON parse error: {}", "LRCLIB /search failed:
// {}", "LRCLIB /search JSON parse error: {}".
Result<std::optional<LrclibResponse>> fetch_lyrics(const Service& service, std::string_view artist,
                                                   std::string_view title,
                                                   const std::optional<std::string>& album,
                                                   std::uint32_t duration);

// Among the results with synced lyrics (all when none has them), the first
// when `target` is 0, else the nearest duration (a missing one counts 0;
// ties go to the earlier).
std::optional<LrclibResponse> pick_best(std::span<const LrclibResponse> results, std::uint32_t target);

}  // namespace kal::core::audio_lyrics::lrclib_client

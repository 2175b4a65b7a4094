#pragma once
// The public podcast directory (the iTunes Search API and its top-podcasts
// chart): searches, charts with their one lookup, and the process-wide chart
// cache. Requests go through CLIENT; every function that asks the network
// blocks (run it on the blocking pool). Any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::podcast {

// One show the directory answered.
struct DirectoryResult {
  std::string title;  // never empty
  std::optional<std::string> author;
  std::string feed_url;  // never empty
  std::optional<std::string> image_url;
  std::optional<std::string> genre;
  std::optional<std::int64_t> episode_count;
  std::optional<std::string> released_at;  // as received
  std::string source = "apple";
  bool operator==(const DirectoryResult&) const = default;
};

// Every key always written, absent optionals null.
void to_json(nlohmann::ordered_json& json, const DirectoryResult& hit);

namespace directory {

// The setting holding the directory's base address, and its default.
inline constexpr std::string_view base_setting = "podcast_directory_base";
inline constexpr std::string_view default_base = "https://itunes.apple.com";

// The most bytes of a search, chart or lookup body.
inline constexpr std::size_t body_cap = 8u << 20;

using Results = std::vector<DirectoryResult>;

// Two ASCII letters in upper case; anything else (not trimmed first) "US".
std::string country_code(std::string_view country);

// A JSON integer within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> json_i64(const nlohmann::ordered_json* value);

// One search or lookup element: none unless it is an object with a
// non-blank "collectionName" and "feedUrl".
std::optional<DirectoryResult> parse_apple_one(const nlohmann::ordered_json& item);
// The hits of a response's "results" array in order, de-duplicated; a
// response of another shape gives none.
Results parse_apple(const nlohmann::ordered_json& response);
// The chart's "/feed/entry" elements' "/id/attributes/im:id" strings in order.
std::vector<std::string> chart_ids(const nlohmann::ordered_json& chart);
// The first hit of each feed address (compared byte for byte).
Results dedup(Results list);

// One search of `term` (already trimmed, not empty) at `base` (an absolute
// http(s) address without a trailing slash). Errors: "annuaire injoignable :
// {}", "annuaire indisponible : {}", "réponse de l'annuaire illisible : {}".
Result<Results> apple(std::string_view base, std::string_view term, std::string_view country);

// The chart of `code` (as country_code gives it) and its lookup, uncached.
// Errors: "classement injoignable : {}", "classement refusé : {}",
// "classement illisible : {}", then the lookup's "annuaire injoignable : {}"
// and "réponse de l'annuaire illisible : {}".
Result<Results> apple_top(std::string_view base, std::string_view code, std::optional<std::uint32_t> genre);

namespace top_cache {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// How long a stored chart is served.
inline constexpr std::chrono::seconds fresh_for{21'600};

// The monotonic clock of the cache, steady_clock's unless a test replaced it.
void set_clock(Clock clock);

}  // namespace top_cache

// The chart of `country`'s code and `genre`: a copy of the cached list when
// it is fresh, else apple_top's list stored under (code, genre). The cache is
// locked only to look up and to store; failures are never stored.
Result<Results> top(std::string_view base, std::string_view country, std::optional<std::uint32_t> genre);

}  // namespace directory
}  // namespace kal::core::podcast

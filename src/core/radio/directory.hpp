#pragma once
// The public radio directory: its servers, one request with fail-over, the
// station search and the top lists with their six-hour cache. Requests go
// through CLIENT; every function that asks the network blocks (run it on the
// blocking pool). Any thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/radio/stations.hpp"
#include "entity/radio/radio.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::core::radio::directory {

// Where the directory is: the host answering "/json/servers" and the three
// hosts used when that list cannot be had. Bare host names ("host" or
// "host:port"), joined to "https://" and a path.
struct Endpoints {
  std::string server_list_host = "all.api.radio-browser.info";
  std::array<std::string, 3> mirrors = {"de1.api.radio-browser.info", "nl1.api.radio-browser.info",
                                        "at1.api.radio-browser.info"};
};

// The time-outs and clocks of the client; tests replace them.
struct Timing {
  std::chrono::milliseconds server_list{8'000};
  std::chrono::milliseconds request{15'000};
  std::function<std::int64_t()> unix_seconds;                         // null: the system clock
  std::function<std::chrono::steady_clock::time_point()> monotonic;  // null: steady_clock
};

// The most bytes of one directory answer.
inline constexpr std::size_t body_cap = 4u << 20;
// How long a top list is served from memory.
inline constexpr std::chrono::seconds top_fresh_for{21'600};

// Set before the first request (the service reads them from the settings);
// later calls change the endpoints for the next server-list fetch only.
void set_endpoints(Endpoints endpoints);
void set_timing(Timing timing);
// Tests: forget the stored servers and the top lists.
void reset_for_tests();

// The server list: the stored one, else fetched once (or the mirrors),
// sorted, de-duplicated, rotated by the seconds since 1970, then stored for
// the process's life.
std::vector<std::string> servers();

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One GET of `path` (beginning with "/") with `pairs` as the query, on at
// most three servers in turn. Errors: "annuaire des radios injoignable" (no
// server), "annuaire des radios injoignable : {}" (the last one failed or
// answered 400 to 599), "réponse de l'annuaire illisible : {}" (a body cut,
// over 4 MiB or not JSON: no further server is asked).
Result<platform::json::Json> api(std::string_view path, const Pairs& pairs);

// Stations named like `query` (trimmed; blank: none, no request), by click
// count, at most 60 before merging; the country only when it is a code, the
// tag only when not empty (sent untrimmed).
Result<std::vector<entity::radio::RadioResult>> search(std::string_view query,
                                                         const std::optional<std::string>& country,
                                                         const std::optional<std::string>& tag);

// A country's most played stations ("US" when `country` is no code), from
// the cache for six hours per (code, tag); an empty tag is no tag. A failed
// refresh answers the failure and keeps the old entry.
Result<std::vector<entity::radio::RadioResult>> top(std::string_view country, const std::optional<std::string>& tag);

// The streams of the first station of the search whose name equals `name`,
// both trimmed and lower-cased; empty when none does.
Result<std::vector<entity::radio::StreamVariant>> variants(std::string_view name,
                                                           const std::optional<std::string>& country);

}  // namespace kal::core::radio::directory

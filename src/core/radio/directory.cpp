/*
 * Asks the public radio directory for stations and keeps two things in memory for the process: the
 * server list and the top lists. search() and top() build query pairs and hand them to api(),
 * which tries the hosts from servers() in turn; variants() filters what search() returns.
 * Everything shared sits in STATE() under one mutex, which is released before any request or clock
 * call, so a slow server does not hold up other threads.
 */
#include "core/radio/directory.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/curl/program_client.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/text.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::radio::directory {

using entity::radio::RadioResult;
using entity::radio::StreamVariant;
using platform::json::Json;
namespace curl = platform::curl;

// Clears the flag first, so a value already set does not survive. The codec is matched in lower
// case by substring: "AAC+" sets the flag, plain "AAC" does not.
entity::radio::RadioResult with_quality(entity::radio::RadioResult station) {
  station.reduced_quality = false;
  if (station.codec) {
    const std::string codec = platform::text::ascii_lower(*station.codec);
    for (const char* mark : {"aac+", "aacp", "he-aac"})
      if (codec.find(mark) != std::string::npos) station.reduced_quality = true;
  }
  return station;
}

namespace {

using TopKey = std::pair<std::string, std::optional<std::string>>;
struct TopEntry {
  std::chrono::steady_clock::time_point fetched;
  std::vector<RadioResult> list;
};

// Never destroyed: commands may still run while the process exits.
struct State {
  std::mutex mutex;
  Endpoints endpoints;
  Timing timing;
  std::vector<std::string> servers;  // SERVERS
  std::map<TopKey, TopEntry> top;    // top::CACHE
};

State& STATE() {
  static State* state = new State();
  return *state;
}

// Hands out a copy, so that the clock functions are called without the mutex held.
Timing timing() {
  std::lock_guard lock(STATE().mutex);
  return STATE().timing;
}

// A system clock set before 1970 counts as 0. A replaced clock is returned as it is.
std::int64_t unix_seconds(const Timing& t) {
  if (t.unix_seconds) return t.unix_seconds();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::chrono::steady_clock::time_point monotonic(const Timing& t) {
  return t.monotonic ? t.monotonic() : std::chrono::steady_clock::now();
}

// Failure is an empty list, whatever the cause: a refused host, a failed transfer or a body that
// is not a JSON array. servers() then turns to the mirrors.
std::vector<std::string> fetch_server_names(const std::string& host, std::chrono::milliseconds timeout) {
  curl::Request request;
  request.url = "https://" + host + "/json/servers";
  request.timeout = timeout;
  request.body_cap = body_cap;
  std::vector<std::string> names;
  if (!valid_host(host)) return names;
  const auto response = curl::CLIENT().send(request);
  if (!response) return names;
  const auto doc = platform::json::parse(response->body);
  if (!doc || !doc->is_array()) return names;
  for (const Json& element : *doc) {
    const Json* name = platform::json::member(element, "name");
    // Each name becomes the host part of a later URL, so one with a slash, a space or an "@" must
    // not get through.
    if (name != nullptr && name->is_string() && valid_host(name->get_ref<const std::string&>()))
      names.push_back(name->get<std::string>());
  }
  return names;
}

std::string query_of(const Pairs& pairs) {
  std::string query;
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query += '&';
    query += platform::text::form_encode(name);
    query += '=';
    query += platform::text::form_encode(value);
  }
  return query;
}

// Lower-cased by ICU rather than by ASCII rules, so that "É" and "é" compare equal.
std::string folded_name(std::string_view name) {
  return platform::icu::to_lower(platform::text::trim(name));
}

}  // namespace

// Stored servers are not cleared, so a list already fetched stays in use.
void set_endpoints(Endpoints endpoints) {
  std::lock_guard lock(STATE().mutex);
  STATE().endpoints = std::move(endpoints);
}

void set_timing(Timing timing) {
  std::lock_guard lock(STATE().mutex);
  STATE().timing = std::move(timing);
}

// The endpoints and the timing stay as they were set.
void reset_for_tests() {
  std::lock_guard lock(STATE().mutex);
  STATE().servers.clear();
  STATE().top.clear();
}

// Takes letters, digits, "-" and ".", then optionally ":" and one to five digits. A second colon
// fails the digit test, and brackets fail the host test, so an IPv6 literal is refused.
bool valid_host(std::string_view name) {
  const std::size_t colon = name.find(':');
  const std::string_view host = name.substr(0, colon);
  if (host.empty()) return false;
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = name.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> servers() {
  Endpoints endpoints;
  Timing t;
  {
    std::lock_guard lock(STATE().mutex);
    if (!STATE().servers.empty()) return STATE().servers;
    endpoints = STATE().endpoints;
    t = STATE().timing;
  }
  std::vector<std::string> names = fetch_server_names(endpoints.server_list_host, t.server_list);
  if (names.empty()) {
    for (const std::string& mirror : endpoints.mirrors)
      if (valid_host(mirror)) names.push_back(mirror);
  }
  // std::unique drops only neighbours that are equal, so the sort must come first. It also gives
  // the rotation a fixed order to start from.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // At least 1, so that the remainder below never divides by zero. With three names at second
  // 1000, 1000 % 3 is 1 and the list starts at the second name, which spreads clients over the
  // servers.
  const std::size_t count = std::max<std::size_t>(names.size(), 1);
  const auto shift = static_cast<std::size_t>(static_cast<std::uint64_t>(unix_seconds(t)) % count);
  if (!names.empty()) std::rotate(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shift), names.end());
  std::lock_guard lock(STATE().mutex);
  // An empty list is stored too, but the test at the top does not count it as stored, so the next
  // call tries again.
  STATE().servers = names;
  return names;
}

Result<Json> api(std::string_view path, const Pairs& pairs) {
  const std::vector<std::string> list = servers();
  const Timing t = timing();
  const std::string query = query_of(pairs);
  // Stands when the list is empty; after that it holds the failure of the latest server tried.
  std::string last = "annuaire des radios injoignable";
  for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
    curl::Request request;
    request.url = "https://" + list[i] + std::string(path);
    if (!query.empty()) request.url += "?" + query;
    request.timeout = t.request;
    request.body_cap = body_cap;
    const auto response =
        curl::CLIENT().send(request, [](long status) { return status < 400 || status > 599; });
    if (!response) {
      const curl::TransferError& e = response.error();
      // A body that breaks off or exceeds the cap ends the search for a server. A timeout, even
      // during the body, moves on to the next one, as does a failure before the body.
      if (e.stage == curl::Stage::body && e.cause != curl::Cause::timeout)
        return fail(fmt::format("réponse de l'annuaire illisible : {}", e.text));
      last = fmt::format("annuaire des radios injoignable : {}", e.text);
      continue;
    }
    // Client errors count like server errors: a 404 from one server also leads to the next.
    if (response->status >= 400 && response->status <= 599) {
      last = fmt::format("annuaire des radios injoignable : HTTP {}", response->status);
      continue;
    }
    auto doc = platform::json::parse(response->body);
    if (!doc) return fail(fmt::format("réponse de l'annuaire illisible : {}", doc.error()));
    return std::move(*doc);
  }
  return fail(std::move(last));
}

Result<std::vector<RadioResult>> search(std::string_view query, const std::optional<std::string>& country,
                                         const std::optional<std::string>& tag) {
  const std::string_view name = platform::text::trim(query);
  if (name.empty()) return std::vector<RadioResult>{};
  Pairs pairs = {{"name", std::string(name)},
                 {"order", "clickcount"},
                 {"reverse", "true"},
                 {"hidebroken", "true"},
                 {"limit", "60"}};
  if (country)
    if (auto code = country_code(*country)) pairs.emplace_back("countrycode", std::move(*code));
  if (tag && !tag->empty()) pairs.emplace_back("tag", *tag);
  auto doc = api("/json/stations/search", pairs);
  if (!doc) return fail(std::move(doc.error()));
  return parse_stations(*doc);
}

Result<std::vector<RadioResult>> top(std::string_view country, const std::optional<std::string>& tag) {
  // An empty tag and no tag share one entry, and so do all countries without a code, under "US".
  TopKey key{country_code(country).value_or("US"), tag && !tag->empty() ? tag : std::nullopt};
  const Timing t = timing();
  const auto looked = monotonic(t);
  {
    std::lock_guard lock(STATE().mutex);
    // The time was read before the lock, so another thread may have stored an entry stamped later;
    // that one counts as fresh. An age of 21,599 s is served from memory, 21,600 s is fetched
    // again.
    if (const auto found = STATE().top.find(key);
        found != STATE().top.end() && (looked < found->second.fetched || looked - found->second.fetched < top_fresh_for))
      return found->second.list;
  }
  Pairs pairs = {{"countrycode", key.first},
                 {"order", "clickcount"},
                 {"reverse", "true"},
                 {"hidebroken", "true"},
                 {"limit", "60"}};
  if (key.second) pairs.emplace_back("tag", *key.second);
  auto doc = api("/json/stations/search", pairs);
  if (!doc) return fail(std::move(doc.error()));
  std::vector<RadioResult> list = parse_stations(*doc);
  // Read after the answer, so that the six hours run from its arrival and not from the start of a
  // slow request.
  const auto fetched = monotonic(t);
  std::lock_guard lock(STATE().mutex);
  // Reached only on success. The key is moved here, after its last use in the query.
  STATE().top.insert_or_assign(std::move(key), TopEntry{fetched, list});
  return list;
}

Result<std::vector<StreamVariant>> variants(std::string_view name, const std::optional<std::string>& country) {
  auto found = search(name, country, std::nullopt);
  if (!found) return fail(std::move(found.error()));
  const std::string wanted = folded_name(name);
  // Not const, so that the streams can be moved out of the result, which is dropped on return.
  for (RadioResult& station : *found)
    if (folded_name(station.name) == wanted) return std::move(station.variants);
  return std::vector<StreamVariant>{};
}

}  // namespace kal::core::radio::directory

/*
 * Queries the podcast directory over HTTP and caches its charts. A search is one request whose
 * answer goes to parse_apple. A chart takes two: the first gives ranked ids, the second looks all
 * of them up at once, and the hits are then put back in chart order. get_json carries each request
 * and words its failures. top puts a process-wide cache in front of apple_top, guarded by one
 * mutex that is not held during a request.
 */
#include "core/podcast/directory.hpp"

#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/curl/program_client.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast {

using Json = platform::json::Json;

namespace directory {
namespace {

namespace curl = platform::curl;
using platform::json::member;

// Names and values are both form-encoded, so a term such as "a&b" cannot split into two
// parameters.
std::string form_query(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string query;
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query += '&';
    query += platform::text::form_encode(name);
    query += '=';
    query += platform::text::form_encode(value);
  }
  return query;
}

// Patterns for one kind of request, each with a single "{}" for the detail. They are chosen at run
// time, hence fmt::runtime where they are used, and fmt cannot check them while compiling.
struct Texts {
  std::string_view unreachable;
  std::string_view refused;
  std::string_view unreadable;
};
constexpr Texts search_texts{"annuaire injoignable : {}", "annuaire indisponible : {}",
                             "réponse de l'annuaire illisible : {}"};
constexpr Texts chart_texts{"classement injoignable : {}", "classement refusé : {}",
                            "classement illisible : {}"};

// One GET under the body cap, its body parsed. `check_status`: a status
// outside 200 to 299 fails with `texts.refused` (else the body is read
// whatever the status).
Result<Json> get_json(const std::string& url, const Texts& texts, bool check_status) {
  curl::Request request;
  request.url = url;
  request.body_cap = body_cap;
  const auto read_body = [check_status](long status) {
    return !check_status || (status >= 200 && status <= 299);
  };
  auto response = curl::CLIENT().send(request, read_body);
  if (!response) {
    const curl::TransferError& e = response.error();
    // A transfer that fails before the response head counts as unreachable; one that fails later
    // counts as an unreadable answer.
    const std::string_view pattern =
        e.stage == curl::Stage::before_head ? texts.unreachable : texts.unreadable;
    return fail(fmt::format(fmt::runtime(pattern), e.text));
  }
  if (check_status && (response->status < 200 || response->status > 299))
    return fail(fmt::format(fmt::runtime(texts.refused), fmt::format("HTTP {}", response->status)));
  auto doc = platform::json::parse(response->body);
  if (!doc) return fail(fmt::format(fmt::runtime(texts.unreadable), doc.error()));
  return std::move(*doc);
}

}  // namespace

Result<Results> apple(std::string_view base, std::string_view term, std::string_view country) {
  const std::string code = country_code(country);
  const std::string url = fmt::format(
      "{}/search?{}", base,
      form_query(
          {{"media", "podcast"}, {"entity", "podcast"}, {"limit", "30"}, {"term", term}, {"country", code}}));
  auto doc = get_json(url, search_texts, true);
  if (!doc) return fail(std::move(doc.error()));
  return parse_apple(*doc);
}

Result<Results> apple_top(std::string_view base, std::string_view code, std::optional<std::uint32_t> genre) {
  std::string lower(code);
  // The chart address takes the country in lower case and the lookup below in upper case, so "FR"
  // is used as "fr" here and "FR" there.
  for (char& c : lower) c = platform::text::ascii_lower(c);
  const std::string url =
      genre ? fmt::format("{}/{}/rss/toppodcasts/limit=40/genre={}/json", base, lower, *genre)
            : fmt::format("{}/{}/rss/toppodcasts/limit=40/json", base, lower);
  auto chart = get_json(url, chart_texts, true);
  if (!chart) return fail(std::move(chart.error()));
  const std::vector<std::string> ids = chart_ids(*chart);
  // An empty chart is a success with no hits and saves the lookup request.
  if (ids.empty()) return Results{};
  std::string joined;
  for (const auto& id : ids) {
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  std::string upper(code);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string lookup_url = fmt::format(
      "{}/lookup?{}", base, form_query({{"id", joined}, {"entity", "podcast"}, {"country", upper}}));
  // The status is not checked, so search_texts.refused cannot arise here: an error page fails as
  // unreadable unless it is JSON, and JSON without "results" gives an empty list.
  auto lookup = get_json(lookup_url, search_texts, false);
  if (!lookup) return fail(std::move(lookup.error()));
  std::map<std::string, DirectoryResult, std::less<>> index;
  if (const Json* results = member(*lookup, "results"); results != nullptr && results->is_array()) {
    for (const Json& item : *results) {
      const auto id = json_i64(member(item, "collectionId"));
      if (!id) continue;
      // The numeric id is turned back into text to match the strings from chart_ids. If two items
      // share an id, the later one wins.
      if (auto hit = parse_apple_one(item)) index.insert_or_assign(std::to_string(*id), std::move(*hit));
    }
  }
  Results list;
  // Walking `ids` rather than the index restores the chart's ranking; ids that the lookup did not
  // answer are left out.
  for (const auto& id : ids)
    if (const auto found = index.find(id); found != index.end()) list.push_back(found->second);
  return dedup(std::move(list));
}

namespace top_cache {
namespace {

using Key = std::pair<std::string, std::optional<std::uint32_t>>;
struct Entry {
  std::chrono::steady_clock::time_point stored;
  Results list;
};

// The mutex guards both the entries and the clock.
struct Cache {
  std::mutex mutex;
  std::map<Key, Entry> entries;
  Clock clock = [] { return std::chrono::steady_clock::now(); };
};

// Never destroyed: commands may still run while the process exits.
Cache& CACHE() {
  static Cache* cache = new Cache();
  return *cache;
}

std::chrono::steady_clock::time_point now() {
  Clock clock;
  {
    // The clock is copied under the lock and called after its release, so a slow clock, or one
    // that calls set_clock, does not block on the mutex.
    std::lock_guard lock(CACHE().mutex);
    clock = CACHE().clock;
  }
  return clock();
}

}  // namespace

void set_clock(Clock clock) {
  std::lock_guard lock(CACHE().mutex);
  CACHE().clock = std::move(clock);
}

}  // namespace top_cache

Result<Results> top(std::string_view base, std::string_view country, std::optional<std::uint32_t> genre) {
  // The code is normalised first, so "fr" and "FR" share an entry, and every invalid country
  // shares the one for "US".
  top_cache::Key key{country_code(country), genre};
  auto& cache = top_cache::CACHE();
  // now() locks the cache's mutex, which is not recursive, so it has to be called before the lock
  // below is taken.
  const auto looked = top_cache::now();
  {
    std::lock_guard lock(cache.mutex);
    // An entry stored at second 1000 is served until just before second 22600. An older one stays
    // in the map until a successful fetch replaces it.
    if (const auto found = cache.entries.find(key);
        found != cache.entries.end() && looked - found->second.stored < top_cache::fresh_for)
      return found->second.list;
  }
  // No lock is held during the requests. Two callers that miss together both fetch, and the later
  // store replaces the earlier.
  auto list = apple_top(base, key.first, genre);
  if (!list) return list;
  // The time is read again after the fetch, so the entry's age does not include the time the
  // requests took.
  const auto stored = top_cache::now();
  std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(std::move(key), top_cache::Entry{stored, *list});
  return list;
}

}  // namespace directory
}  // namespace kal::core::podcast

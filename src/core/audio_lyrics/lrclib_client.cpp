/*
 * Asks the LRCLIB web service for lyrics with one or two requests over a single HTTP client.
 * fetch_lyrics makes the client and tries the exact lookup first; synced lyrics from it end the
 * work. Otherwise it runs the search and lets pick_best choose from the list, falling back to the
 * exact result. Both requests parse their answers through read_json, and their failures come back
 * as text tagged with a failure kind. No state is kept between calls.
 */
#include "core/audio_lyrics/lrclib_client.hpp"

#include <fmt/core.h>

#include <cmath>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/json/text.hpp"
#include "platform/shell/context.hpp"
#include "platform/text/percent.hpp"

namespace kal::core::audio_lyrics::lrclib_client {

namespace json = platform::json;

namespace {

// "503 Service Unavailable".
std::string status_text(const platform::curl::Response& response) {
  std::string out = std::to_string(response.status);
  if (!response.reason.empty()) out += " " + response.reason;
  return out;
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

using platform::curl::Failure;

// The error text with the failure's kind for the page.
std::unexpected<std::string> failed(std::string text, Failure kind) {
  return fail(platform::curl::tagged(std::move(text), kind, service_name));
}

// A transfer that failed: the body's as a parse error, the rest as not sent.
std::unexpected<std::string> transfer_failed(std::string_view request,
                                             const platform::curl::TransferError& e) {
  // The stage changes only the wording; the transfer's own failure kind goes into the tag either
  // way.
  if (e.stage == platform::curl::Stage::body)
    return failed(fmt::format("LRCLIB {} JSON parse error: {}", request, e.text), e.kind);
  return failed(fmt::format("LRCLIB {} failed: {}", request, e.text), e.kind);
}

}  // namespace

// The unnamed second parameter carries no data. It lets overloads be told apart by the type to be
// read, which a return type alone could not do.
Result<LrclibResponse> read_json(const json::Json& value, std::type_identity<LrclibResponse>) {
  LrclibResponse r;
  json::RecordReader reader(value, "struct LrclibResponse");
  reader.field("id", r.id)
      .field("plainLyrics", r.plain_lyrics)
      .field("syncedLyrics", r.synced_lyrics)
      .field("instrumental", r.instrumental)
      .field("duration", r.duration);
  return reader.finish(std::move(r));
}

// Builds on search_query, which already supplies the "?", so each addition starts with "&". Artist
// A, title B, album C and 200 seconds give
// "?artist_name=A&track_name=B&album_name=C&duration=200".
std::string get_query(std::string_view artist, std::string_view title,
                      const std::optional<std::string>& album, std::uint32_t duration) {
  std::string query = search_query(artist, title);
  if (album && !album->empty()) query += "&album_name=" + platform::text::percent_encode(*album);
  if (duration != 0) query += "&duration=" + std::to_string(duration);
  return query;
}

// Both values are percent-encoded, as an "&" or "=" inside a title would otherwise change the
// query's structure.
std::string search_query(std::string_view artist, std::string_view title) {
  return "?artist_name=" + platform::text::percent_encode(artist) +
         "&track_name=" + platform::text::percent_encode(title);
}

std::string user_agent() {
  return "Kalvestra/0.1.4 (" + std::string(platform::shell::product_web_address) + ")";
}

Result<platform::curl::Client> make_client(const Service& service) {
  platform::curl::ClientOptions options;
  options.user_agent = user_agent();
  options.total_timeout = service.timeout;
  options.body_cap = max_body_bytes;
  options.ca_file = service.ca_file ? service.ca_file->string() : std::string();
  auto client = platform::curl::Client::make(std::move(options));
  // Uses fail, not failed: no failure tag is added here, because no request has been made yet.
  if (!client) return fail("HTTP client error: " + client.error());
  return client;
}

Result<std::optional<LrclibResponse>> try_get(platform::curl::Client& client, const Service& service,
                                              std::string_view artist, std::string_view title,
                                              const std::optional<std::string>& album,
                                              std::uint32_t duration) {
  auto response = client.get(service.base_url + "/api/get" + get_query(artist, title, album, duration),
                             [](long status) { return success(status); });
  if (!response) return transfer_failed("/get", response.error());
  // Must come before the general status check, which would turn a 404 into an error. As an empty
  // result it lets fetch_lyrics go on to the search.
  if (response->status == 404) return std::optional<LrclibResponse>();
  if (!success(response->status))
    return failed("LRCLIB /get returned " + status_text(*response), platform::curl::status_failure);
  auto parsed = json::parse(response->body);
  if (!parsed) return failed("LRCLIB /get JSON parse error: " + parsed.error(), Failure::bad_answer);
  auto record = json::read<LrclibResponse>(*parsed);
  if (!record) return failed("LRCLIB /get JSON parse error: " + record.error(), Failure::bad_answer);
  // Tests for presence, not content: a record whose synced text is present but empty is still
  // returned, and has_synced turns it down later.
  if (!record->plain_lyrics && !record->synced_lyrics) return std::optional<LrclibResponse>();
  return std::optional<LrclibResponse>(std::move(*record));
}

Result<std::vector<LrclibResponse>> try_search(platform::curl::Client& client, const Service& service,
                                               std::string_view artist, std::string_view title) {
  auto response = client.get(service.base_url + "/api/search" + search_query(artist, title),
                             [](long status) { return success(status); });
  if (!response) return transfer_failed("/search", response.error());
  // Unlike in try_get, a refused search is not an error. The empty list makes fetch_lyrics keep
  // what the exact lookup gave.
  if (!success(response->status)) return std::vector<LrclibResponse>();
  auto parsed = json::parse(response->body);
  if (!parsed) return failed("LRCLIB /search JSON parse error: " + parsed.error(), Failure::bad_answer);
  auto list = json::read<std::vector<LrclibResponse>>(*parsed);
  if (!list) return failed("LRCLIB /search JSON parse error: " + list.error(), Failure::bad_answer);
  return std::move(*list);
}

// The result can be synced lyrics, a record with plain text only, or none. One client serves both
// requests, and the time-out applies to each, so a call may take up to twice that long.
Result<std::optional<LrclibResponse>> fetch_lyrics(const Service& service, std::string_view artist,
                                                   std::string_view title,
                                                   const std::optional<std::string>& album,
                                                   std::uint32_t duration) {
  auto client = make_client(service);
  if (!client) return fail(std::move(client.error()));
  auto exact = try_get(*client, service, artist, title, album, duration);
  if (!exact) return exact;
  // Plain lyrics alone do not stop here, since the search may still find a synced version.
  if (*exact && (*exact)->has_synced()) return exact;
  auto results = try_search(*client, service, artist, title);
  if (!results) return fail(std::move(results.error()));
  // The search result wins only when it has synced lyrics. pick_best may also return a record
  // without them, and then the exact result, possibly empty, is preferred.
  if (auto best = pick_best(*results, duration); best && best->has_synced())
    return std::optional<LrclibResponse>(std::move(*best));
  return exact;
}

// Works on pointers into `results` and copies only the chosen record, so the caller's list must
// stay alive during the call but not after it.
std::optional<LrclibResponse> pick_best(std::span<const LrclibResponse> results, std::uint32_t target) {
  std::vector<const LrclibResponse*> candidates;
  for (const LrclibResponse& r : results)
    if (r.has_synced()) candidates.push_back(&r);
  // Runs only when no record has synced lyrics; the two kinds are never mixed among the
  // candidates.
  if (candidates.empty())
    for (const LrclibResponse& r : results) candidates.push_back(&r);
  if (candidates.empty()) return std::nullopt;
  if (target == 0) return *candidates.front();
  const LrclibResponse* best = nullptr;
  double best_distance = 0;
  for (const LrclibResponse* r : candidates) {
    // For a target of 200, durations of 198, 203 and none give distances of 2, 3 and 200, so the
    // first is chosen.
    const double distance = std::abs(r->duration.value_or(0.0) - static_cast<double>(target));
    // The strict comparison keeps the earlier record on a tie: with a target of 200, 198 stays
    // ahead of a later 202.
    if (best == nullptr || distance < best_distance) {
      best = r;
      best_distance = distance;
    }
  }
  // `best` is set by now, because the list was checked not to be empty and the first candidate is
  // always taken.
  return *best;
}

}  // namespace kal::core::audio_lyrics::lrclib_client

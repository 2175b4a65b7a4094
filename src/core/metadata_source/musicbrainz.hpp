#pragma once
// The MusicBrainz web service (version 2, JSON): one paced JSON request, its
// HTTP client, the Lucene query builder and small readers of its answers.
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "helper/task/throttle.hpp"
#include "platform/curl/client.hpp"
#include "platform/result.hpp"

namespace kal::core::metadata_source::musicbrainz {

// The product's web address, shown in the User-Agent.
inline constexpr std::chrono::milliseconds spacing{1100};
inline constexpr std::chrono::milliseconds total_timeout{12'000};
inline constexpr std::size_t body_cap = 16 * 1024 * 1024;
// The name in the failure tags of its errors (platform/curl/failure.hpp).
inline constexpr std::string_view service_name = "MusicBrainz";

// The process-wide pacing of every request (LAST_CALL): at least 1.1 s
// between two requests, callers served in arrival order.
helper::task::Throttle& last_call();

// "Kalvestra/0.4.3 ( https://… )".
const std::string& user_agent();

// A new client with the User-Agent, the time-out and the 16 MiB body cap.
// Error: "Client HTTP : {error}".
Result<platform::curl::Client> client(std::chrono::milliseconds timeout = total_timeout);

struct RequestOptions {
  helper::task::Throttle* throttle = nullptr;  // none: last_call()
  std::chrono::milliseconds timeout = total_timeout;
};

// GET {base}/{path}{? or &}fmt=json after the pacing, on a client of its own.
// Errors (French): "MusicBrainz injoignable : …" (no response head),
// "MusicBrainz est surchargé : réessayez dans un instant." (503, body not
// read), "Réponse MusicBrainz illisible : …" (body cut, too large or not
// JSON, whatever the status), "MusicBrainz : {error member or "erreur
// inconnue"}" (other statuses outside 2xx), each ending with its failure tag
// (unreachable, refused, bad_answer). Blocking: up to the spacing
// wait of the callers before it plus the time-out.
Result<nlohmann::ordered_json> get_json(std::string_view base, std::string_view path,
                                        const RequestOptions& options = {});

// Each white-space-separated word lower-cased, Lucene's special characters
// escaped, as "(f1:w OR f2:w)", the groups joined by " AND ".
std::string lucene(std::string_view text, std::span<const std::string_view> fields);

// The inner words "and", "et", "&", "+" (any case) replaced by `word`; words
// are cut at single spaces, so the spacing stays as it was.
std::string conjunctions(std::string_view name, std::string_view word);

// True when an artist of the search result ("artists": name, sort-name and
// its aliases' name and sort-name) has the name's key after the
// conjunctions are rewritten to "and".
bool exact_artist(const nlohmann::ordered_json& result, std::string_view name);

// The credited names with their join phrases, in order; "" when not a list.
std::string credit(const nlohmann::ordered_json& artist_credit);

// The name of the most counted genre (the last one among equals) with its
// first character upper-cased; none for an empty list or an empty name.
std::optional<std::string> top_genre(const nlohmann::ordered_json& genres);

}  // namespace kal::core::metadata_source::musicbrainz

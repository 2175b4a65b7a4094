#pragma once
// The Deezer public API as a metadata catalogue: one paced JSON request, the
// album reader, the track values and the readers of its search items.
// Blocking calls, for pool tasks; any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata_source/model.hpp"
#include "helper/task/throttle.hpp"
#include "platform/curl/client.hpp"
#include "platform/result.hpp"

namespace kal::core::metadata_source::deezer {

inline constexpr std::chrono::milliseconds spacing{150};
inline constexpr std::chrono::milliseconds total_timeout{8'000};
inline constexpr std::size_t body_cap = 16 * 1024 * 1024;
// The name in the failure tags of its errors (platform/curl/failure.hpp).
inline constexpr std::string_view service_name = "Deezer";

// The process-wide pacing of every metadata request (LAST_CALL): at least
// 150 ms between two requests, callers served in arrival order.
helper::task::Throttle& last_call();

// A new client: no User-Agent, the time-out and the body cap.
// Error: "Client HTTP : {error}".
Result<platform::curl::Client> client(std::chrono::milliseconds timeout = total_timeout);

struct RequestOptions {
  helper::task::Throttle* throttle = nullptr;  // none: last_call()
  std::chrono::milliseconds timeout = total_timeout;
};

// GET `url` after the pacing, on a client of its own. Errors: "Deezer
// injoignable : …" (no response head), "Réponse Deezer illisible : …" (body
// cut, too large or not JSON, whatever the status), "Deezer : {message of the
// error member, or "erreur inconnue"}" (an object whose `error` is not null),
// each ending with its failure tag (unreachable, refused, bad_answer).
Result<nlohmann::ordered_json> get_json(const std::string& url, const RequestOptions& options = {});

// An optional "+" or "-" and decimal digits, nothing else, within 64 bits.
// Error: "Identifiant Deezer invalide : {id}".
Result<std::int64_t> read_id(std::string_view id);

// GET {base}/album/{id}: the album with its titled tracks. Errors: those of
// read_id and get_json.
Result<AlbumDetail> album_detail(std::string_view base, std::string_view id,
                                 const RequestOptions& options = {});

// GET {base}/track/{id}, then its album when the track names one; a failed
// album read leaves the album's values absent. Errors: those of read_id and
// of the track's get_json.
Result<TrackValues> track_values(std::string_view base, std::string_view id,
                                 const RequestOptions& options = {});

// The item mappings; none when the item is refused (no integer id, no text
// title).
std::optional<AlbumHit> album_hit(const nlohmann::ordered_json& item);
std::optional<TrackHit> track_hit(const nlohmann::ordered_json& item);
// `place`: the item's place in the album's track list, from 0.
std::optional<AlbumTrack> album_track(const nlohmann::ordered_json& item, std::size_t place);

// GET {base}/search/album?q={query}&limit={limit} (or /search/track), the
// hits of its `data` list in order. `query`: trimmed, not blank. Errors:
// those of get_json.
Result<std::vector<AlbumHit>> search_albums(std::string_view base, std::string_view query,
                                            std::uint32_t limit, const RequestOptions& options = {});
Result<std::vector<TrackHit>> search_tracks(std::string_view base, std::string_view query,
                                            std::uint32_t limit, const RequestOptions& options = {});

}  // namespace kal::core::metadata_source::deezer

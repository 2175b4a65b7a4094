#pragma once
// The tag editor's online catalogues: album and track searches, the pairing
// of local tracks with an online album, one online track's tag values. Each
// reads the catalogues' addresses from the settings, then blocks on the
// catalogue's pacing and requests (pool tasks).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/metadata_source/matching.hpp"
#include "core/metadata_source/model.hpp"
#include "helper/task/throttle.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::tags {

namespace metadata = core::metadata_source;

// One local track as the page sends it: an object with `index` and `title`
// required and `track_number`, `duration` optional (other keys ignored), or
// an array of those four.
struct LocalTrackPayload {
  std::uint64_t index = 0;
  std::string title;
  std::optional<std::uint16_t> track_number;
  std::optional<std::uint32_t> duration;  // seconds
};

Result<LocalTrackPayload> read_json(const platform::json::Json& value, std::type_identity<LocalTrackPayload>);

// JSON: {album, matches}.
struct MatchProposal {
  metadata::AlbumDetail album;
  std::vector<metadata::matching::TrackMatch> matches;
};

void to_json(platform::json::Json& json, const MatchProposal& proposal);

// The pacing gates the commands pass through; none: the catalogues' own.
// Tests set them.
struct MetadataOptions {
  helper::task::Throttle* musicbrainz_throttle = nullptr;
  helper::task::Throttle* deezer_throttle = nullptr;
};
void set_metadata_options(MetadataOptions options);

// A blank query answers an empty list without a request; `limit` (8 when
// absent) is passed on as it is. Errors: the catalogue client's texts.
Result<std::vector<metadata::AlbumHit>> metadata_search_albums(const state::AppState& state,
                                                               metadata::Source source,
                                                               const std::string& query,
                                                               std::optional<std::uint32_t> limit);
Result<std::vector<metadata::TrackHit>> metadata_search_tracks(const state::AppState& state,
                                                               metadata::Source source,
                                                               const std::string& query,
                                                               std::optional<std::uint32_t> limit);

// The album read whole and one match per local track, in order. Errors: the
// album reader's texts.
Result<MatchProposal> metadata_match_album(const state::AppState& state, metadata::Source source,
                                           const std::string& album_id,
                                           const std::vector<LocalTrackPayload>& tracks);

// Deezer: the track and its album; MusicBrainz: "{recording}@{release}", the
// recording's first track on that release. Errors: "Identifiant Deezer
// invalide : {}", "Identifiant MusicBrainz invalide : {}", "Piste introuvable
// dans cette édition" and the catalogue readers' texts.
Result<metadata::TrackValues> metadata_track_values(const state::AppState& state, metadata::Source source,
                                                    const std::string& track_id);

}  // namespace kal::commands::tags

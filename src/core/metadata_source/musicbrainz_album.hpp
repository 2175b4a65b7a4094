#pragma once
// MusicBrainz releases for the tag editor: one release read whole (tracks,
// credits, genres, the composers of the works behind its recordings) and the
// release and recording searches. Blocking calls through the paced
// musicbrainz::get_json; any thread.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata_source/model.hpp"
#include "core/metadata_source/musicbrainz.hpp"

namespace kal::core::metadata_source::musicbrainz {

// The catalogues' base addresses: the web service's (ending in "/ws/2") and
// the Cover Art Archive's.
struct Roots {
  std::string musicbrainz;
  std::string coverartarchive;
};

// GET release/{id}?inc=…, then release-group/{id}?inc=genres when the release
// has no genre (its failure leaves the genre absent). The id is written into
// the path percent-encoded. Errors: those of get_json for the release.
Result<AlbumDetail> album_detail(const Roots& roots, std::string_view id, const RequestOptions& options = {});

// GET release?query=… (recording?query=…) with the Lucene query of `query`
// over release and artist (recording and artist); the hits in the answer's
// order, entries without what a hit needs left out. `query`: trimmed, not
// blank. Errors: those of get_json.
Result<std::vector<AlbumHit>> search_albums(const Roots& roots, std::string_view query, std::uint32_t limit,
                                            const RequestOptions& options = {});
Result<std::vector<TrackHit>> search_tracks(const Roots& roots, std::string_view query, std::uint32_t limit,
                                            const RequestOptions& options = {});

// One release or recording of a search answer as a hit; none without an id or
// a title (or, for a recording, without a release).
std::optional<AlbumHit> release_hit(const nlohmann::ordered_json& release, std::string_view coverartarchive);
std::optional<TrackHit> recording_hit(const nlohmann::ordered_json& recording,
                                      std::string_view coverartarchive);

}  // namespace kal::core::metadata_source::musicbrainz

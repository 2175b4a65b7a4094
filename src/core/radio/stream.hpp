#pragma once
// A station known only by its address: the record its own answer describes,
// the walk through PLS and M3U playlists to the stream, HLS variants read for
// their codec and rate, and the directory's record of the same stream.
#include <optional>
#include <string>
#include <string_view>

#include "entity/radio/radio.hpp"
#include "platform/curl/client.hpp"
#include "platform/result.hpp"

namespace kal::core::radio::stream {

// The record of `address` from its answer's icy-* headers (names in any
// case, values of visible ASCII only) and `content_type` (lower case, empty
// for an HLS list). Pure.
entity::radio::RadioResult describe(std::string_view address, const platform::curl::Headers& headers,
                                    std::string_view content_type);

// The first http(s) entry of a PLS or M3U text ("FileN=" entries or bare
// lines, comments skipped); relative entries are not followed. Pure.
std::optional<std::string> playlist_entry(std::string_view text);

// The codec of an HLS variant's CODECS text. Pure.
std::optional<std::string> hls_codec(const std::optional<std::string>& codecs);

// The address fetched (at most four answers, 12 s each) to a playable
// stream's record. Blocking.
Result<entity::radio::RadioResult> probe(std::string_view address);

// probe, then the directory's record of the stream (its http and https
// forms, the most clicked first) with the probed address; the probed record
// when the directory has none or cannot be asked. Blocking.
Result<entity::radio::RadioResult> resolve(std::string_view address);

}  // namespace kal::core::radio::stream

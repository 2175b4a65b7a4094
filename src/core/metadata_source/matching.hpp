#pragma once
// Matching local tracks against an online album: the comparison key of a
// title, the pair score and the greedy pairing. Pure; any thread; never fails.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::metadata_source::matching {

// The title key: each character in Unicode lower case, the accented Latin-1
// letters folded to their base letter (à–å, ç, è–ë, ì–ï, ñ, ò–ö, ù–ü, ý, ÿ;
// not æ, ø, ß), letters and numbers kept, every run of other characters one
// space, none at either end ("Café Déjà-vu" → "cafe deja vu"). The empty
// text when it holds no letter or number. Ill-formed bytes count as U+FFFD.
std::string normalize(std::string_view text);

// One of the user's tracks.
struct LocalTrack {
  std::string title;
  std::optional<std::uint32_t> duration;  // seconds
  std::uint64_t index = 0;                // the caller's number, echoed
  std::optional<std::uint16_t> track_number;
};

// One track of the online album.
struct RemoteTrack {
  std::string title;
  std::uint32_t duration = 0;  // seconds
  std::uint16_t key = 0;
  std::uint16_t position = 0;
};

enum class Confidence { sure, doubtful, rejected };

// JSON: {local_index, remote_key, score, confidence}; the score as the
// shortest text of its float, the confidence as "sure", "doubtful" or
// "rejected".
struct TrackMatch {
  std::uint64_t local_index = 0;
  std::optional<std::uint16_t> remote_key;
  float score = 0;
  Confidence confidence = Confidence::rejected;
  bool operator==(const TrackMatch&) const = default;
};

void to_json(nlohmann::ordered_json& json, const TrackMatch& match);

// Pairs scoring at least this are made; at least `sure_score` are "sure".
inline constexpr float pair_floor = 0.55f;
inline constexpr float sure_score = 0.85f;

// (1 − distance ÷ longer length) × 0.6 over the title keys, the Levenshtein
// distance counted in characters; 0.6 when both keys are empty.
float title_score(std::string_view local, std::string_view remote);

// Title part + length part (0.125 without a local duration, else up to 0.25,
// nothing from 15 s apart) + number part (0.075 without a local number, 0.15
// when it is the album track's position), in 32-bit floats.
float pair_score(const LocalTrack& local, const RemoteTrack& remote);

// Every pair scored, the best first (equal scores in local, then album
// order), each taken when both tracks are free and it scores at least
// `pair_floor`. One match per local track, in input order.
std::vector<TrackMatch> match_tracks(const std::vector<LocalTrack>& local,
                                     const std::vector<RemoteTrack>& remote);

}  // namespace kal::core::metadata_source::matching

/*
 * Reduces titles to comparison keys, scores each local and remote pair, then takes the best pairs
 * greedily. A title goes through normalize, is decoded into code points and compared by edit
 * distance in keys_score; with_rest then adds the length and number parts. title_score and
 * pair_score use the same helpers as match_tracks, so a pair scores the same by either route. No
 * state outlives a call.
 */
#include "core/metadata_source/matching.hpp"

#include <algorithm>
#include <cmath>

#include "platform/icu/lower.hpp"
#include "platform/icu/transliterate.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::metadata_source::matching {

namespace {

// The Latin-1 accented lower-case letters and their base letters.
char32_t fold(char32_t c) noexcept {
  // Expects lower case: À (U+00C0) would come back unchanged, so normalize lower-cases before the
  // writer folds. æ, ð, ø, þ and ÷ match no case and reach the last return as they are.
  if (c < 0xe0 || c > 0xff) return c;
  if (c <= 0xe5) return U'a';
  if (c == 0xe7) return U'c';
  if (c >= 0xe8 && c <= 0xeb) return U'e';
  if (c >= 0xec && c <= 0xef) return U'i';
  if (c == 0xf1) return U'n';
  if (c >= 0xf2 && c <= 0xf6) return U'o';
  if (c >= 0xf9 && c <= 0xfc) return U'u';
  if (c == 0xfd || c == 0xff) return U'y';
  return c;
}

bool alphanumeric(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return platform::icu::is_alphabetic(c) || platform::icu::is_number(c);
}

// Builds one key. A run of other characters writes at most one space and a leading run writes
// none, so finish has at most one trailing space to drop: "-a--b!" is held as "a b " and returned
// as "a b".
class KeyWriter {
 public:
  void put(char32_t c) {
    c = fold(c);
    if (alphanumeric(c)) {
      platform::text::append_utf8(out_, c);
      separated_ = false;
    } else if (!separated_) {
      out_ += ' ';
      separated_ = true;
    }
  }
  std::string finish() && {
    if (!out_.empty() && out_.back() == ' ') out_.pop_back();
    return std::move(out_);
  }

 private:
  std::string out_;
  bool separated_ = true;  // nothing written yet counts as after a separator
};

}  // namespace

std::string normalize(std::string_view text) {
  KeyWriter key;
  char32_t lower[3];
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = platform::text::next_code_point(text, pos);
    if (c < 0x80) {
      key.put(c >= U'A' && c <= U'Z' ? c + 0x20 : c);
      continue;
    }
    // The lower-case mapping of one character may be several.
    const std::size_t n = platform::icu::lower_code_point(c, lower);
    for (std::size_t i = 0; i < n; ++i) key.put(lower[i]);
  }
  return std::move(key).finish();
}

namespace {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out += platform::text::next_code_point(text, pos);
  return out;
}

// Insertions, deletions and substitutions, each costing 1; two rows of
// counters one longer than `b`.
std::size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  // The empty prefix of `a` becomes the first j characters of `b` by j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // The finished row moves to `previous`, so the result is there after the last pass, and also
    // when `a` is empty and the loop never runs.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

float keys_score(const std::u32string& a, const std::u32string& b) {
  // Avoids 0 ÷ 0. With just one empty key the distance equals the longer length and the score is
  // 0.
  if (a.empty() && b.empty()) return 0.6f;
  const float distance = static_cast<float>(levenshtein(a, b));
  const float longer = static_cast<float>(std::max(a.size(), b.size()));
  // "abcd" against "abce": distance 1, longer length 4, so 0.75 × 0.6 = 0.45.
  return (1.0f - distance / longer) * 0.6f;
}

// The title part plus the length and number parts, added in that order.
float with_rest(float title, const LocalTrack& local, const RemoteTrack& remote) {
  // An unknown length earns half of the full part. Known lengths of 200 s and 203 s give (1 − 3 ÷
  // 15) × 0.25 = 0.2.
  float length = 0.125f;
  if (local.duration) {
    const float apart = std::fabs(static_cast<float>(*local.duration) - static_cast<float>(remote.duration));
    length = std::max(0.0f, 1.0f - apart / 15.0f) * 0.25f;
  }
  // Half marks again when the number is unknown. Equal titles with neither a local length nor a
  // number reach 0.6 + 0.125 + 0.075 = 0.8, under `sure_score`, so such a pair is doubtful.
  float number = 0.075f;
  if (local.track_number) number = *local.track_number == remote.position ? 0.15f : 0.0f;
  return title + length + number;
}

struct Candidate {
  // Both are places in the input vectors, not the caller's `index` or the album's `key`.
  std::size_t local;
  std::size_t remote;
  float score;
};

}  // namespace

void to_json(nlohmann::ordered_json& json, const TrackMatch& match) {
  json = nlohmann::ordered_json::object();
  json["local_index"] = match.local_index;
  json["remote_key"] = match.remote_key;
  json["score"] = match.score;
  json["confidence"] = match.confidence == Confidence::sure       ? "sure"
                       : match.confidence == Confidence::doubtful ? "doubtful"
                                                                  : "rejected";
}

float title_score(std::string_view local, std::string_view remote) {
  return keys_score(code_points(normalize(local)), code_points(normalize(remote)));
}

float pair_score(const LocalTrack& local, const RemoteTrack& remote) {
  return with_rest(title_score(local.title, remote.title), local, remote);
}

std::vector<TrackMatch> match_tracks(const std::vector<LocalTrack>& local,
                                     const std::vector<RemoteTrack>& remote) {
  std::vector<std::u32string> local_keys, remote_keys;
  // Keys are made once per track here, not once per pair in the double loop below.
  for (const LocalTrack& track : local) local_keys.push_back(code_points(normalize(track.title)));
  for (const RemoteTrack& track : remote) remote_keys.push_back(code_points(normalize(track.title)));

  std::vector<Candidate> candidates;
  candidates.reserve(local.size() * remote.size());
  for (std::size_t l = 0; l < local.size(); ++l)
    for (std::size_t r = 0; r < remote.size(); ++r)
      candidates.push_back({l, r, with_rest(keys_score(local_keys[l], remote_keys[r]), local[l], remote[r])});
  // Stability matters: equal scores keep the order of the loops above, which makes the result
  // repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  std::vector<bool> local_used(local.size()), remote_used(remote.size());
  // Each entry starts as rejected, with score 0 and no remote key; a local track that wins no pair
  // is returned that way.
  std::vector<TrackMatch> matches(local.size());
  for (std::size_t l = 0; l < local.size(); ++l) matches[l].local_index = local[l].index;
  for (const Candidate& c : candidates) {
    if (c.score < pair_floor || local_used[c.local] || remote_used[c.remote]) continue;
    local_used[c.local] = remote_used[c.remote] = true;
    TrackMatch& match = matches[c.local];
    match.remote_key = remote[c.remote].key;
    match.score = c.score;
    match.confidence = c.score >= sure_score ? Confidence::sure : Confidence::doubtful;
  }
  return matches;
}

}  // namespace kal::core::metadata_source::matching

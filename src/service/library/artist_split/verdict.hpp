#pragma once
// Settling one doubtful artist credit: whole, split into named artists, or
// unknown, from the track tags or the MusicBrainz artist search, with the
// program's own artists as a shortcut for the pieces.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/result.hpp"

namespace kal::helper::task {
class Throttle;
}

namespace kal::service::library::artist_split {

struct Verdict {
  std::string decision;            // "whole", "split" or "unknown"
  std::vector<std::string> parts;  // none for whole; the atoms for unknown
  std::string source;              // "tag" or "musicbrainz"
};

// The pacing and the retry waits of the catalogue questions. The defaults
// are the program's: the shared MusicBrainz pacing, then 3, 6, 12, 24 and
// 48 s between repeated questions.
struct LookupTiming {
  helper::task::Throttle* throttle = nullptr;  // none: musicbrainz::last_call()
  std::chrono::milliseconds first_wait{3000};
  std::function<void(std::chrono::milliseconds)> sleep;  // none: sleep the thread
  // Told how long each request took, answered or not (benchmarks).
  std::function<void(std::chrono::steady_clock::duration)> on_request;
};

// Whether the catalogue knows an artist of exactly this name; `local`: the
// library's own artists may answer for a name without separator.
using Lookup = std::function<Result<bool>(const std::string& name, bool local)>;

// The local credits (no "://" in the path), each distinct full-lower-case
// credit once with the first track that carries it in the database's order.
// Built once per check run; searched in memory.
class CreditIndex {
 public:
  // One scan of the local tracks. Error: the database's text.
  static Result<CreditIndex> load(platform::db::Executor ex);
  // The track of the first credit containing the name trimmed and lower-cased;
  // empty when none does.
  std::string first_track(std::string_view name) const;
  std::size_t size() const { return credits_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> credits_;  // (lowered credit, track id)
};

// The "ARTISTS" values of the first local track mentioning the name: its
// stored tags, else its file's own tags (analysed on the blocking pool).
// Never fails: any failure gives none. Blocking.
std::vector<std::string> tag_for(platform::db::Executor ex, const CreditIndex& index, std::string_view name);

// The verdict for the name, or the error text of the lookup that failed.
// `tags`: the name's "ARTISTS" values (tag_for). Writes nothing.
Result<Verdict> decide(std::string_view name, const std::vector<std::string>& tags, const Lookup& lookup);

// One question to the artist search under `base` (the MusicBrainz root),
// repeated while the service is overloaded or unreachable: at most 6
// requests. Error: get_json's text. Blocking.
Result<bool> artist_exists(std::string_view base, std::string_view name, const LookupTiming& timing = {});

// The answers of one check run, by the name trimmed and lower-cased; only
// successful ones.
struct AnswerCache {
  std::mutex mutex;
  std::unordered_map<std::string, bool> answers;
};

// The lookup handed to decide for one run: the local shortcut (flag set, a
// name without separator whose comparison key is a known artist), then the
// run's answers, then artist_exists.
Lookup make_lookup(std::shared_ptr<const std::unordered_set<std::string>> known,
                   std::shared_ptr<AnswerCache> cache, std::string base, LookupTiming timing);

}  // namespace kal::service::library::artist_split

/*
 * Counts the tag keys of a library while its texts are being read, and locates tracks by path. The
 * repository hands each text to a counter, which collects a batch, counts it in parallel and goes
 * on reading. The answer is built only once the read has succeeded, so a failed read never gives
 * partial counts.
 */
#include "commands/library/tag_key_command.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using mapper::library::TagKeyCounter;
using repository::library::LibraryTrackRepository;

namespace {

constexpr std::size_t batch_texts = 1024;

// The texts of a library counted on the data-parallel pool: read in batches
// (the memory held is one batch), each counted in parallel into per-thread
// counters, which are summed at the end.
class ParallelTagCount {
 public:
  // Slots are reused from batch to batch, and only the first filled_ hold current texts. The text
  // is copied because it is counted later, after this call.
  void add(std::string_view text) {
    if (filled_ == batch_.size()) batch_.emplace_back();
    batch_[filled_++].assign(text);
    if (filled_ == batch_texts) count_batch();
  }
  // Counts the last, partly filled batch first: 2500 texts are counted as 1024, 1024 and 452.
  std::vector<mapper::library::TagColumnCandidate> finish() {
    count_batch();
    TagKeyCounter total;
    for (const TagKeyCounter& part : counters_) total.merge(part);
    return total.candidates();
  }

 private:
  void count_batch() {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, filled_, 32), [&](const tbb::blocked_range<std::size_t>& r) {
      // Each thread adds to its own counter, so the loop takes no lock.
      TagKeyCounter& counter = counters_.local();
      for (std::size_t i = r.begin(); i != r.end(); ++i) counter.add(batch_[i]);
    });
    // The slots may be overwritten from here on, since parallel_for returns only when all the
    // texts are counted.
    filled_ = 0;
  }

  std::vector<std::string> batch_;
  std::size_t filled_ = 0;
  tbb::enumerable_thread_specific<TagKeyCounter> counters_;
};

}  // namespace

Result<std::vector<mapper::library::TagColumnCandidate>> get_library_tag_keys(const state::AppState& state,
                                                                              std::int64_t library_id) {
  ParallelTagCount counter;
  auto r = LibraryTrackRepository::find_tags_json(state.pool, library_id,
                                                  [&](std::string_view tags) { counter.add(tags); });
  if (!r) return fail("Failed to read tags: " + r.error().text());
  return counter.finish();
}

Result<std::vector<entity::library::TrackLocation>> get_track_locations(const state::AppState& state,
                                                                        const std::vector<std::string>& paths) {
  auto rows = LibraryTrackRepository::find_locations(state.pool, paths);
  if (!rows) return fail("Failed to locate tracks: " + rows.error().text());
  return std::move(*rows);
}

}  // namespace kal::commands::library

/*
 * Opens the file, sets up one converter from the reader's rate and channel count, seeks, and then
 * converts block after block into one interleaved vector.
 */
#include "support/dsd_decode.hpp"

#include "core/dsd/dsd_container.hpp"

namespace kal::test {

std::vector<float> convert_dsd_file(const std::filesystem::path& file, const core::dsd::ConversionPlan& plan,
                                    double seconds) {
  using core::dsd::DsdToPcmConverter;
  auto reader = core::dsd::open_container(file);
  if (!reader) return {};
  auto converter =
      DsdToPcmConverter::create((*reader)->sample_rate(), plan.pcm_rate, (*reader)->channel_count(), plan.taps);
  if (!converter || !(*reader)->seek_to_seconds(seconds)) return {};
  std::vector<float> out;
  for (;;) {
    auto blocks = (*reader)->read_next_blocks();
    // A read error and the end of the file both stop here, and what was converted before is
    // returned.
    if (!blocks || !*blocks) break;
    const auto pcm = DsdToPcmConverter::interleave(converter->process_blocks(**blocks));
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  return out;
}

}  // namespace kal::test

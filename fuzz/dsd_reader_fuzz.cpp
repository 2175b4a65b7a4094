// The DSD playback readers: the first input byte picks the container, the
// next two drive the seeks, the rest is the file. Opens it, reads every
// block, then seeks a few times and reads after each; aborts when a read
// breaks the reader's promises (one block per channel, equal lengths, no
// more audio than the duration says).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "core/dsd/dsd_container.hpp"
#include "fuzz_file.hpp"

namespace {

using kal::core::dsd::DsdContainerReader;

// Bytes per channel read until the end, a read error or `limit` reads.
std::uint64_t read_blocks(DsdContainerReader& reader, int limit) {
  std::uint64_t bytes = 0;
  for (int i = 0; i < limit; ++i) {
    auto blocks = reader.read_next_blocks();
    if (!blocks || !*blocks) break;
    if ((*blocks)->size() != reader.channel_count()) std::abort();
    for (const auto& block : **blocks)
      if (block.size() != (**blocks)[0].size()) std::abort();
    if (!(*blocks)->empty()) bytes += (**blocks)[0].size();
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::filesystem::path file = kal::fuzz::folder() / ((data[0] & 1) ? "track.dff" : "track.dsf");
  kal::fuzz::write_file(file, data + 3, size - 3);
  if (auto reader = kal::core::dsd::open_container(file)) {
    DsdContainerReader& r = **reader;
    const double duration = r.duration_seconds();
    const std::uint64_t bytes = read_blocks(r, 1 << 20);
    if (r.sample_rate() != 0 && r.channel_count() != 0 && bytes * 8.0 > duration * r.sample_rate() + 8.0)
      std::abort();
    const unsigned knob = data[1] << 8 | data[2];
    const double times[] = {knob / 1000.0, -1.0, duration * (knob % 7) / 6.0, 1e300};
    for (const double t : times) {
      if (auto reached = r.seek_to_seconds(t)) {
        if (*reached < 0.0 || *reached > duration) std::abort();
        read_blocks(r, 2);
      }
    }
  }
  ::unlink(file.c_str());
  return 0;
}

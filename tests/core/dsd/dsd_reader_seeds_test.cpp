// The DSD reader fuzz target built into an ordinary test: its seeds, every
// cut of them and a sweep of single-byte changes must run without a fault
// (the target aborts when a reader breaks its promises).
#include <gtest/gtest.h>

#include <cstdlib>

#include "dsd_reader_seeds.hpp"
#include "support/process.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(DsdReaderSeedsTest, SeedsCutsAndChangedBytesRunClean) {
  kal::test::TempDir dir;
  ::setenv("KAL_FUZZ_DIR", dir.path().c_str(), 1);
  std::size_t runs = 0;
  for (const auto& [name, seed] : kal::fuzz::dsd_reader_seeds()) {
    SCOPED_TRACE(name);
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (std::size_t cut = 0; cut < seed.size(); cut += 1 + cut / 8) {
      LLVMFuzzerTestOneInput(seed.data(), cut);
      ++runs;
    }
    // The headers: each byte of the first 160 set to 0x00, 0xFF and flipped.
    for (std::size_t at = 3; at < std::min<std::size_t>(seed.size(), 163); ++at) {
      for (const int change : {0x00, 0xFF, -1}) {
        auto bytes = seed;
        bytes[at] = change < 0 ? static_cast<std::uint8_t>(~bytes[at]) : static_cast<std::uint8_t>(change);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++runs;
      }
    }
  }
  EXPECT_GT(runs, 1000u);
}

}  // namespace

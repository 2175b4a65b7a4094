// DSF and DSDIFF files: the first input byte picks the kind, the rest is the
// file, written to a private folder and extracted.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/audio_metadata/extractor.hpp"
#include "entity/audio/audio_json_text.hpp"
#include "fuzz_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path file = kal::fuzz::folder() / ((data[0] & 1) ? "track.dff" : "track.dsf");
  kal::fuzz::write_file(file, data + 1, size - 1);
  if (auto record = kal::core::audio_metadata::extract(file)) (void)kal::entity::audio::to_json_text(*record);
  ::unlink(file.c_str());
  return 0;
}

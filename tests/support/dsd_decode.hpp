#pragma once
// A DSD file straight through its reader and a fresh converter, for tests
// that compare a road against the converter's own output.
#include <filesystem>
#include <vector>

#include "core/dsd/dsd_converter.hpp"

namespace kal::test {

// Interleaved PCM of the file under `plan`, from the landing of a seek to
// `seconds` on; empty when the file or the plan is refused.
std::vector<float> convert_dsd_file(const std::filesystem::path& file, const core::dsd::ConversionPlan& plan,
                                    double seconds = 0.0);

}  // namespace kal::test

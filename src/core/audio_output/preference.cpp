/*
 * Holds the process-wide output flags and combines two of them with a check of the machine to
 * decide whether exclusive output applies now.
 */
#include "core/audio_output/preference.hpp"

#include "core/sandbox/sandbox.hpp"

namespace kal::core::audio_output::preference {

std::atomic<bool> WASAPI_EXCLUSIVE{false};
std::atomic<bool> DSD_DOP{false};
std::atomic<bool> SHARED_ONLY{false};

bool current_preference(const std::filesystem::path& root) {
  return WASAPI_EXCLUSIVE.load(std::memory_order_relaxed) && !SHARED_ONLY.load(std::memory_order_relaxed) &&
         sandbox::exclusive_possible(root);
}

}  // namespace kal::core::audio_output::preference

#pragma once
// The output preferences: process-wide flags, false at start and never
// stored. Relaxed atomics; any thread.
#include <atomic>
#include <filesystem>

namespace kal::core::audio_output::preference {

extern std::atomic<bool> WASAPI_EXCLUSIVE;  // the user wants exclusive bit-perfect output
extern std::atomic<bool> DSD_DOP;           // the user wants DSD played natively over DoP
extern std::atomic<bool> SHARED_ONLY;       // this playback must use the shared output

// Exclusive output is wanted, this playback allows it, and the ALSA device
// directory exists below `root` (looked at last, only when the flags allow).
bool current_preference(const std::filesystem::path& root = "/");

}  // namespace kal::core::audio_output::preference

#pragma once
// The GPU start marker: an empty file "gpu_boot_attempt" in the application
// data directory that exists while a GPU start has not yet shown the user
// interface, so that a start that hung or crashed is noticed at the next one.
#include <atomic>
#include <filesystem>

namespace kal::core::gpu_sentinel {

// This start chose the GPU and armed the marker. Only goes false → true.
extern std::atomic<bool> BOOTED_GPU;
// The web process crashed during a GPU start. Only goes false → true.
extern std::atomic<bool> WEB_PROCESS_CRASHED;

// <data dir>/com.zembraloque.kalvestra/gpu_boot_attempt (relative to the
// current directory when there is no home).
std::filesystem::path sentinel_path();

// Creates the marker (and its folder); a failure is logged as a warning.
void arm();
// Removes the marker; every failure is ignored.
void disarm();
// The marker exists (symbolic links followed).
bool is_armed();

}  // namespace kal::core::gpu_sentinel

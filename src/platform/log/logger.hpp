#pragma once
// Set-up of the log: the file in the data directory, the console, the
// per-library filters and the panic report.
#include <filesystem>
#include <string_view>

namespace kal::log {

// Log file path: <app data dir>/logs/kalvestra.log.
std::filesystem::path log_file_path();

// Rotates an oversized log, opens the file, installs the three writers and the
// panic report, then writes the first line. Never fails towards the caller:
// without a log file the program runs without a log. Call once, early.
void init_logger();

// Target prefixes whose records never reach a writer (noisy outside libraries).
bool is_ignored_target(std::string_view target) noexcept;
// Records of the audio decoding library reach only the file, from warnings up.
inline constexpr std::string_view decoder_target = "ffmpeg";

}  // namespace kal::log

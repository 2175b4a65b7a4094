#pragma once
// Lyrics in a ".lrc" text file beside the audio file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::audio_lyrics::sidecar {

// Larger sidecars are not lyrics: they count as none.
inline constexpr std::uintmax_t max_sidecar_bytes = 2 * 1024 * 1024;

// The audio path with its last extension replaced by "lrc" (appended when it
// has none).
std::filesystem::path sidecar_path(const std::filesystem::path& audio);

// The whole text of the sidecar, unchanged; none when it is missing,
// unreadable, not UTF-8, blank or over the size cap.
std::optional<std::string> read_sidecar(const std::filesystem::path& audio);

// True when one line starts, after white space, with "[" and a digit.
bool has_synced_timestamps(std::string_view text);

}  // namespace kal::core::audio_lyrics::sidecar

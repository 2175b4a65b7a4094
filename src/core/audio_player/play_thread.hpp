#pragma once
// The play thread of one local playback: it opens the source, probes it,
// chooses the device and the output format, starts the decoder thread,
// waits for the first block (or decodes the whole file first under the
// Minimal profile), starts the output, reports the audio chain, and then
// follows the track to its end, serving seeks and gapless hand-overs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio_output/stream_error_lines.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/playback_services.hpp"
#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// "kalvestra-radio://live": the live radio stream.
inline constexpr std::string_view live_marker = "kalvestra-radio://live";

// The body of every PCM playback (DSD files go to the DSD player) over the
// given neighbours.
PlayThreadBody make_play_thread(std::shared_ptr<const PlaybackServices> services);
Result<void> play_file_thread(PlayContext& context, const PlaybackServices& services);

// "Name (manufacturer)", "Name (driver)", "Name", or "Périphérique audio"
// without a description.
std::string default_device_label(const std::optional<platform::audio::DeviceDescription>& description);

// The memory the whole decoded track may take: min(2 GiB, a quarter of the
// memory available now).
std::uint64_t default_memory_ceiling();

// Counts the errors of an output stream and logs only the 1st, every 100th
// up to the 901st and every 1000th after. Shared by the stream's callbacks.
class StreamErrorCounter {
 public:
  // `tag` opens each line: "[DSD]", "[DSD-FullBuffer]".
  explicit StreamErrorCounter(std::string_view tag = "[DSD]") : tag_(tag) {}

  // Counts one error; true when its line was logged.
  bool on_error(std::string_view debug_text);
  std::uint64_t count() const noexcept { return count_.load(); }

  // Whether the error numbered n + 1 (n counted before it) is logged.
  static bool logged(std::uint64_t n) noexcept { return audio_output::error_line_logged(n); }

 private:
  std::string_view tag_;
  std::atomic<std::uint64_t> count_{0};
};

// Sends "playback-ended" with `path` as JSON text (invalid UTF-8 replaced);
// a failed emission is logged.
void emit_ended(const helper::event::Emitter& emit, const std::string& path);
// Sends "track-advanced" with `path` as JSON text: a gapless hand-over.
void emit_advanced(const helper::event::Emitter& emit, const std::string& path);

}  // namespace kal::core::audio_player

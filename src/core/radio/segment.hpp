#pragma once
// The audio of one HLS segment as a plain stream the decoder reads on:
// the audio PES packets of a transport stream without their headers, a
// packed-audio segment without its ID3v2 tag, anything else as it is.
// Pure; no I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::radio {

// One HLS playback's extraction state, kept from segment to segment.
class Extractor {
 public:
  Extractor() { pes.reserve(64 * 1024); }

  // Takes the buffered PES packet, leaving the buffer empty: its bytes after
  // the header, none when it has no start code or is cut in its header.
  std::string flush();
  // The same, appended to `out` (the buffer keeps its capacity).
  void flush_into(std::string& out);

  std::string pes;                         // the audio PES packet collected, header included
  std::optional<std::string_view> codec;   // "aac" or "mp3"
  std::optional<std::uint16_t> pmt_pid;    // from the last programme association table
  std::optional<std::uint16_t> audio_pid;  // once set, kept
};

// The audio of segment `body`, the extractor's tables and label updated.
std::string segment_audio(Extractor& extractor, std::string_view body);

}  // namespace kal::core::radio

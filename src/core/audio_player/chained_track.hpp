#pragma once
// The announced next track opened for the streamed hand-over: when it cannot
// be decoded whole ahead (too large for the memory ceiling, or the current
// track streams), its decoding follows the current track's in the sample
// ring, so that the output goes on from the current track's last sample to
// its first one without a gap. Called on the play thread; blocks on the
// file's opening and probe.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_player/decoder_thread.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// What the running playback gives the next track's decoding.
struct ChainStart {
  std::size_t source_channels = 0;  // of the current track; the next must match
  std::uint32_t source_rate = 0;
  std::uint32_t output_rate = 0;
  std::uint16_t output_channels = 0;
  preload::RemoteOpen remote_open;  // none: every path is a local file
  audio_output::PlaybackAtomics atomics;
  audio_output::DecodeSharedState shared;
  std::shared_ptr<PlaybackSession> session;
};

struct ChainedTrack {
  std::string path;
  // Ring only, its seeks held; the caller gives it the ring's writing end.
  std::shared_ptr<DecoderJob> job;
  replay_gain::ReplayGainInfo replay_gain;
  double duration = 0.0;  // seconds, 0 when unknown
};

// Opens `path` for the streamed hand-over. None (logged) when its rate or
// channel count differs from the current track's; an error text when it
// cannot be opened or decoded.
Result<std::optional<ChainedTrack>> open_chained(const std::string& path, const ChainStart& start);

}  // namespace kal::core::audio_player

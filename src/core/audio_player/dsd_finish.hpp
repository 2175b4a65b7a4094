#pragma once
// The end of a DSD-to-PCM playback once its output runs, on the play
// thread: the position follows the frames played every 100 ms, the decode
// thread is joined as soon as it ends, and the playback is over once the
// output has taken everything the decoding put in the ring, at a stop, or
// fails when the output takes nothing for the stall limit while music waits.
// The gapless joins the decode thread made are reported as the output
// passes their first frame.
// Also the full-buffer road of the Minimal profile
// and the error side of the DSD streams.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_player/stall_watch.hpp"
#include "core/dsd/dsd_player.hpp"
#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// The error side of one DSD stream: every error counted (and logged as the
// counter allows); an invalidation kept, since the stream then plays no more.
class DsdStreamErrors {
 public:
  explicit DsdStreamErrors(std::string_view tag) : counter_(tag) {}
  // The stream's thread.
  void on_error(const platform::audio::StreamError& error);
  // "Sortie audio perdue : …" once the stream was invalidated. Any thread.
  std::optional<std::string> failure() const;
  std::uint64_t count() const noexcept { return counter_.count(); }

 private:
  StreamErrorCounter counter_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
};

platform::audio::ErrorCallback error_callback(std::shared_ptr<DsdStreamErrors> errors);

// A next file the decode thread went on with.
struct DsdJoin {
  std::string path;  // as announced
  double duration = 0.0;
  replay_gain::ReplayGainInfo replay_gain;
  std::uint64_t start_frame = 0;  // frames played when its first frame plays
};

// The joins of one playback, added by the decode thread and taken in order
// by the end loop. Any thread.
class DsdJoins {
 public:
  void add(DsdJoin join);
  // The oldest join whose start `frames` has reached, taken.
  std::optional<DsdJoin> reached(std::uint64_t frames);

 private:
  std::mutex mutex_;
  std::deque<DsdJoin> pending_;
};

// What the end of a streaming playback follows.
struct DsdStreamEnd {
  PlayContext& context;
  dsd::DsdDecodeThread& decoder;
  std::uint32_t output_rate = 0;
  double duration = 0.0;
  audio_output::Cell<std::uint64_t> frames;
  audio_output::RingLevel<float> ring;  // what the output has still to take
  std::chrono::milliseconds stall_limit = default_stall_limit;
  std::shared_ptr<DsdJoins> joins;  // none: the playback is one file
};

// Logs how the decode thread of a streaming playback ended.
void log_decode_end(const dsd::DsdDecodeEnd& end);

// The two forms: the shared-output stream with its error side, and the
// exclusive output. Both destroy the output, put the session's flags back
// and send "playback-ended" (with the last file's path) unless stopped. At
// each join reached: "track-advanced", the file's duration and replay gain,
// and the position counted from its start. A dead output (invalidated
// stream, the exclusive output's failure, a stall past the limit) stops the
// decode thread and fails with its text, without the event.
Result<void> finish_dsd_playback(std::unique_ptr<platform::audio::OutputStream> stream,
                                 std::shared_ptr<DsdStreamErrors> errors, DsdStreamEnd& end);
Result<void> finish_dsd_playback(std::unique_ptr<audio_output::AudioOutput> output, DsdStreamEnd& end);

// The Minimal profile's road, from the running decode thread on: the whole
// file decoded into the ring, moved into memory and played from there with
// instant seeks.
struct FullBufferStart {
  PlayContext& context;
  dsd::DsdDecodeThread& decoder;
  audio_output::RingReader<float> ring;
  std::shared_ptr<platform::audio::Host> host;
  platform::audio::OutputDevice device;
  platform::audio::StreamConfig config;
  audio_output::Cell<std::uint64_t> frames;
  audio_output::Cell<bool> flush;
  double duration = 0.0;
};
Result<void> play_full_buffer(FullBufferStart start);

// The payload of "playback-preparing-progress": the decoded samples as
// "decoded_bytes", and the whole file's rate × duration × channels × 4 bytes
// as "total_bytes".
std::string preparing_progress(std::uint64_t decoded_samples, std::uint32_t rate, double duration,
                               std::uint16_t channels);

}  // namespace kal::core::audio_player

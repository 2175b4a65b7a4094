#pragma once
// The exclusive bit-perfect output: a writer thread, "kalvestra-alsa-render",
// reserves the card, opens and configures it, then writes one period at a
// time from the ring or the whole-track memory buffer with volume, replay
// gain and the fade-in after a seek, as 32- or 16-bit integers. The blocking
// write paces it. Built, started and destroyed on the play thread.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/exclusive/exclusive_alsa.hpp"
#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/sample_ring.hpp"

namespace kal::core::audio_output {

class AlsaExclusiveOutput final : public AudioOutput {
 public:
  // What the render thread reached, shared with the output.
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;  // the stream is open and prepared
    bool ended = false;   // the thread has finished
    std::optional<std::string> failure;
  };

  // Starts the render thread with everything it needs; does not wait for the
  // device. BuildFailed "spawn thread ALSA: …" when no thread can start.
  static std::expected<std::unique_ptr<AlsaExclusiveOutput>, AudioOutputError> try_new(
      std::string hw_id, std::string device_name, std::uint64_t period, exclusive_alsa::SampleFormat format,
      std::uint32_t rate, std::uint16_t channels, RingReader<float> reader, PlaybackAtomics atomics,
      DecodeSharedState state, exclusive_alsa::Seams seams = {});

  // Sets stop_requested (the whole playback's) and waits for the thread.
  ~AlsaExclusiveOutput() override;

  // Blocks until the render thread's verdict: success once the stream is
  // open, StartFailed "le thread ALSA n'a pas confirmé l'ouverture du stream"
  // as soon as the thread ended without opening it. The thread always reaches
  // one, however slow the reservation or the card (its busy retries are
  // bounded and a stop ends them); the busy budget plus the seams'
  // start_margin only bounds the wait on a thread that hangs, with the same
  // error.
  std::expected<void, AudioOutputError> start() override;
  std::uint32_t output_sample_rate() const override { return rate_; }
  std::uint16_t output_channels() const override { return channels_; }
  std::string_view device_name() const override { return device_name_; }
  std::uint8_t backend() const override { return backend_alsa_exclusive; }
  std::uint32_t bits_exacts() const override { return bits_; }

  // Why the render thread ended, once it ended on an error. After an error
  // while writing, the thread has also raised stop_requested and sent
  // "audio-output-lost". Any thread.
  std::optional<std::string> failure() const override;

 private:
  AlsaExclusiveOutput(std::string device_name, Cell<bool> stop, std::uint32_t rate, std::uint16_t channels,
                      std::uint32_t bits, std::chrono::milliseconds start_backstop);

  std::string device_name_;
  Cell<bool> stop_;
  std::shared_ptr<Progress> progress_;
  std::thread thread_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  std::uint32_t bits_;
  std::chrono::milliseconds start_backstop_;
};

}  // namespace kal::core::audio_output

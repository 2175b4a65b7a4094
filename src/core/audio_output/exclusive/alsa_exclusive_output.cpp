/*
 * Plays a track on an ALSA device from a dedicated thread. try_new() moves the ring reader, the
 * playback atomics and the device details into a job that the thread owns; the output keeps the
 * stop cell and a shared Progress record. The thread reserves the card, opens and configures the
 * stream, reports it as opened, then reads, scales and writes chunks until a stop or an error.
 * start() waits on Progress for that report, failure() reads the error text from it, and the
 * destructor raises the stop flag before joining.
 */
#include "core/audio_output/exclusive/alsa_exclusive_output.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_output/render/gain.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/audio_output/source_reader.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output {

namespace alsa = platform::alsa;
using exclusive_alsa::SampleFormat;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::string_view thread_name = "kalvestra-alsa-render";
constexpr std::string_view not_confirmed = "le thread ALSA n'a pas confirmé l'ouverture du stream";

// Everything the render thread owns.
struct RenderJob {
  std::string hw_id;
  std::string device_name;
  SampleFormat format;
  std::uint32_t rate;
  std::uint16_t channels;
  RingReader<float> reader;
  PlaybackAtomics atomics;
  DecodeSharedState state;
  exclusive_alsa::Seams seams;
  std::shared_ptr<AlsaExclusiveOutput::Progress> progress;
};

class RenderThread {
 public:
  explicit RenderThread(RenderJob job) : job_(std::move(job)) {}

  void run() {
    // Reserving is best effort: an id without a card index skips it, and a refusal is logged while
    // the open is still tried.
    if (const auto card = device_reservation::card_index_from_hw_id(job_.hw_id)) {
      if (auto held = job_.seams.reserve(*card)) {
        hold_ = std::move(*held);
      } else {
        log::warn("🔒 Réservation carte {} refusée : {}", *card, held.error());
      }
    }
    // A placeholder that stream() or the handler overwrites. The handler matters because an
    // exception leaving a thread's function ends the process.
    Result<void> streamed = fail("");
    try {
      streamed = stream();
    } catch (const std::exception& e) {
      streamed = fail(e.what());
    }
    if (streamed) {
      stopped();
    } else {
      failed(streamed.error());
    }
    // Reported last, after stopped() or failed() has closed the device and stored any error, so
    // whoever sees ended also finds the failure text.
    std::lock_guard lock(job_.progress->mutex);
    job_.progress->ended = true;
    job_.progress->changed.notify_all();
  }

 private:
  bool stop_requested() const { return job_.atomics.stop_requested->load(relaxed); }

  Result<void> stream() {
    // The stop flag goes along so that a stop cuts the retries on a busy card short and the
    // destructor's join does not wait for them all.
    auto pcm = exclusive_alsa::open_hw_pcm(job_.hw_id, job_.seams, job_.atomics.stop_requested.get());
    if (!pcm) return fail(fmt::format("ouverture {}: {}", job_.hw_id, pcm.error()));
    pcm_.emplace(std::move(*pcm));
    auto period = exclusive_alsa::configure(*pcm_, job_.format, job_.rate, job_.channels);
    if (!period) return fail(period.error());
    if (int rc = snd_pcm_prepare(pcm_->get()); rc < 0) return fail("prepare: " + alsa::error("snd_pcm_prepare", rc).text);

    log::info("🎚️  Stream ALSA exclusive ouvert : {} @ {} Hz / {} ch ({}, bit-perfect)", job_.hw_id, job_.rate,
              job_.channels, exclusive_alsa::format_name(job_.format));
    {
      // Set once the stream is configured and prepared, because start() takes this flag as
      // success.
      std::lock_guard lock(job_.progress->mutex);
      job_.progress->opened = true;
      job_.progress->changed.notify_all();
    }
    const std::uint16_t channels = std::max<std::uint16_t>(job_.channels, 1);
    // Counted in samples, not frames: a period of 1024 frames in stereo makes a chunk of 2048
    // floats.
    const std::size_t chunk = static_cast<std::size_t>(*period) * channels;
    std::vector<float> samples(chunk, 0.0f);
    std::vector<std::int32_t> scratch32;
    std::vector<std::int16_t> scratch16;
    // Just the buffer for the chosen format gets its capacity here, which keeps the conversions in
    // the loop from allocating.
    if (job_.format == SampleFormat::S32LE)
      scratch32.reserve(chunk);
    else
      scratch16.reserve(chunk);
    std::uint64_t fade = 0;

    // The reader hands over to the preloaded next track inside the chunk, so
    // a gapless join writes no silence.
    SourceReader source(std::move(job_.reader), job_.atomics, job_.state);
    const auto& volume = *job_.atomics.volume;
    const auto& factor = audio_player::replay_gain::CURRENT_FACTOR;
    while (!stop_requested()) {
      if (source.flush_if_requested()) {
        (void)snd_pcm_prepare(pcm_->get());
        // Arms the fade-in again, so the first samples read after the flush ramp up instead of
        // starting at full level.
        fade = flush_fade;
        continue;
      }
      if (job_.atomics.paused->load(relaxed)) {
        // A pause keeps writing zeros: the device stays fed, the blocking write still paces the
        // loop, and the source is not read, so it keeps its position.
        std::fill(samples.begin(), samples.end(), 0.0f);
      } else {
        const std::size_t got = source.read(samples);
        // Both values are loaded again for each chunk, so a change takes effect without a restart.
        // A volume of 50 with a factor of 0.8 gives a gain of 0.4.
        const float g = static_cast<float>(volume.load(relaxed)) / 100.0f * factor.load(relaxed);
        // What an empty ring leaves silent does not use up the fade-in.
        apply_gain(std::span<float>(samples).first(got), g, fade);
      }
      if (auto written = exclusive_alsa::write_chunk(*pcm_, job_.format, samples, scratch32, scratch16, channels);
          !written)
        return written;
    }
    return {};
  }

  // The normal end: draining lets the frames already queued play out, then the stream is closed
  // before the card's reservation is dropped.
  void stopped() {
    (void)snd_pcm_drain(pcm_->get());
    log::debug("🎚️  Stream ALSA exclusive fermé ({})", job_.hw_id);
    pcm_.reset();
    hold_.reset();
  }

  void failed(const std::string& text) {
    // The stream closes before the hold goes, so the card is no longer open here when its
    // reservation is given up.
    pcm_.reset();
    hold_.reset();
    log::error("❌ [ALSA exclusive] {}", text);
    bool opened = false;
    {
      std::lock_guard lock(job_.progress->mutex);
      job_.progress->failure = text;
      opened = job_.progress->opened;
    }
    // A stream lost while playing ends the playback and tells the page.
    if (opened) {
      // When the stream never opened, this is skipped and start() reports the failure to its
      // caller instead.
      job_.atomics.stop_requested->store(true);
      shared_engine::notify(job_.device_name, std::nullopt);
    }
  }

  RenderJob job_;
  // Declared before pcm_, so that member destruction too, which runs in reverse order, closes the
  // stream first.
  std::unique_ptr<exclusive_alsa::CardHold> hold_;
  std::optional<alsa::Pcm> pcm_;
};

}  // namespace

AlsaExclusiveOutput::AlsaExclusiveOutput(std::string device_name, Cell<bool> stop, std::uint32_t rate,
                                         std::uint16_t channels, std::uint32_t bits,
                                         std::chrono::milliseconds start_backstop)
    : device_name_(std::move(device_name)),
      stop_(std::move(stop)),
      progress_(std::make_shared<Progress>()),
      rate_(rate),
      channels_(channels),
      bits_(bits),
      start_backstop_(start_backstop) {}

std::expected<std::unique_ptr<AlsaExclusiveOutput>, AudioOutputError> AlsaExclusiveOutput::try_new(
    std::string hw_id, std::string device_name, std::uint64_t /*period*/, SampleFormat format, std::uint32_t rate,
    std::uint16_t channels, RingReader<float> reader, PlaybackAtomics atomics, DecodeSharedState state,
    exclusive_alsa::Seams seams) {
  // Covers the full busy wait plus a margin: 5 attempts with pauses of 200 ms and a margin of 1000
  // ms give 2000 ms. A negative attempt count is treated as zero. It has to be computed before
  // seams is moved into the job.
  const auto start_backstop = seams.busy_pause * std::max(seams.busy_attempts, 0) + seams.start_margin;
  // The name and the stop cell are copied here because the job below takes the originals by move.
  std::unique_ptr<AlsaExclusiveOutput> output(new AlsaExclusiveOutput(
      device_name, atomics.stop_requested, rate, channels, exclusive_alsa::exact_bits(format), start_backstop));
  RenderJob job{std::move(hw_id), std::move(device_name), format,          rate,
                channels,         std::move(reader),      std::move(atomics), std::move(state),
                std::move(seams), output->progress_};
  try {
    output->thread_ = std::thread([job = std::move(job)]() mutable {
      // Linux accepts thread names of at most 15 characters plus the terminator and refuses longer
      // ones, so the name is cut to "kalvestra-alsa-".
      pthread_setname_np(pthread_self(), std::string(thread_name.substr(0, 15)).c_str());
      RenderThread(std::move(job)).run();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(
        AudioOutputError(AudioOutputError::Kind::BuildFailed, "spawn thread ALSA: " + e.code().message()));
  }
  return output;
}

AlsaExclusiveOutput::~AlsaExclusiveOutput() {
  // The stop comes before the join, since the render loop runs until it sees the flag. The thread
  // is not joinable when it could not be started.
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

std::expected<void, AudioOutputError> AlsaExclusiveOutput::start() {
  std::unique_lock lock(progress_->mutex);
  // The deadline is only a backstop: the thread reports opened or ended.
  progress_->changed.wait_for(lock, start_backstop_, [&] { return progress_->opened || progress_->ended; });
  // opened is tested before anything else, so a stream that opened and was lost straight away
  // still counts as started; its error is then found through failure().
  if (progress_->opened) return {};
  return std::unexpected(AudioOutputError(AudioOutputError::Kind::StartFailed, std::string(not_confirmed)));
}

std::optional<std::string> AlsaExclusiveOutput::failure() const {
  // The render thread writes this text, so it is copied out under the lock.
  std::lock_guard lock(progress_->mutex);
  return progress_->failure;
}

}  // namespace kal::core::audio_output

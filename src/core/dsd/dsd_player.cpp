/*
 * Runs the decode side of DSD playback on its own thread: reader blocks go through the DSD-to-PCM
 * converter, the optional resampler and the channel mapping into a ring that the output drains.
 * run_dsd_decode prepares the conversion and hands it to a DecodeLoop, which also serves seeks and
 * carries on into a next file. Stop and seek requests are polled between blocks and while the ring
 * is full. DsdDecodeThread starts all this, records how it ended and aborts it on destruction.
 */
#include "core/dsd/dsd_player.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <vector>

#include "core/audio_player/audio_utils.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/audio_resampler/resampler.hpp"
#include "core/dsd/dsd_converter.hpp"
#include "platform/log/log.hpp"

namespace kal::core::dsd {

namespace {

using namespace std::chrono_literals;
using audio_resampler::Resampler;
// Enough for the stop flags and position counters, which are polled for their own value; the flush
// flag uses release and acquire.
constexpr auto relaxed = std::memory_order_relaxed;

class DecodeLoop {
 public:
  // source_channels_ reads the member converter_, initialised before it, as the parameter has been
  // moved from. At least one output channel keeps the division in write valid.
  DecodeLoop(DsdDecodeJob& job, DsdToPcmConverter converter, std::optional<Resampler> resampler)
      : job_(job),
        converter_(std::move(converter)),
        resampler_(std::move(resampler)),
        source_channels_(converter_.channels()),
        output_channels_(std::max<std::size_t>(job.output_channels, 1)) {}

  DecodeResult<void> run();

 private:
  bool stopping() const {
    return job_.session->stop_requested.load(relaxed) || job_.abort.load(relaxed) || job_.ring.reader_dropped();
  }
  void seek(double requested);
  // A seek is waiting that applies; one asked for while the output still
  // plays the file before a join is taken and dropped.
  bool seek_waiting();
  // The next file when the hook gives one; its start is recorded.
  bool join_next();
  void wait_flush_taken();
  // Channel mapping, then the ring; a stop or a new seek drops the rest.
  void write(std::span<const float> samples);

  DsdDecodeJob& job_;
  DsdToPcmConverter converter_;
  std::optional<Resampler> resampler_;
  const std::size_t source_channels_;
  const std::size_t output_channels_;
  std::vector<float> adapted_;
  // The frames_played value at which the file being decoded starts, and
  // the converter's frames of that file so far.
  std::uint64_t file_start_ = 0;
  std::uint64_t file_pcm_frames_ = 0;
};

DecodeResult<void> DecodeLoop::run() {
  for (;;) {
    if (stopping()) {
      log::debug("DSD: stop détecté");
      break;
    }
    if (const auto request = seek_waiting() ? job_.session->take_seek() : std::nullopt) {
      seek(*request);
    } else {
      auto blocks = job_.reader->read_next_blocks();
      if (!blocks) return fail(std::move(blocks.error()));
      if (!*blocks) {
        log::debug("DSD: fin du fichier");
        // The converter and resampler are not reset for a joined file, so their filters run on
        // across the boundary. The resampler's tail is written only when nothing follows.
        if (join_next()) continue;
        if (resampler_) write(resampler_->finish());
        break;
      }
      std::vector<float> pcm = DsdToPcmConverter::interleave(converter_.process_blocks(**blocks));
      // Counted before resampling, so the count is at the converter's rate.
      file_pcm_frames_ += pcm.size() / source_channels_;
      if (resampler_) pcm = resampler_->process_interleaved(pcm);
      write(pcm);
    }
    if (stopping()) {
      log::debug("DSD: stop détecté");
      break;
    }
  }
  log::debug("🧵 DSD playback thread terminé");
  return {};
}

void DecodeLoop::seek(double requested) {
  const double top = std::max(job_.reader->duration_seconds(), 0.0);
  // NaN is handled first, since std::clamp would let it through.
  const double target = std::isnan(requested) ? 0.0 : std::clamp(requested, 0.0, top);
  // On failure nothing has been reset yet, so decoding goes on from the unchanged position.
  auto reached = job_.reader->seek_to_seconds(target);
  if (!reached) {
    log::error("DSD seek failed: {}", reached.error().debug());
    return;
  }
  converter_.reset();
  if (resampler_) resampler_->reset();
  // Both positions come from the time reached, which may lie before the target: 10 s gives 882000
  // converter frames at 88200 Hz and 480000 output frames at 48000 Hz.
  file_pcm_frames_ = samples_at(*reached, converter_.pcm_rate());
  const std::uint64_t into = audio_player::saturating<std::uint64_t>(job_.output_rate * *reached);
  // The position is stored before the flag's release, so a thread that acquires the flag as set
  // also sees the new position.
  job_.frames_played->store(file_start_ + into, relaxed);
  job_.flush->store(true, std::memory_order_release);
  wait_flush_taken();
  log::debug("DSD seek à {:.1f}s", *reached);
}

bool DecodeLoop::seek_waiting() {
  if (!job_.session->seek_pending()) return false;
  // A seek that applies stays pending for run to take. With file_start_ 480000 and 470000 frames
  // played, the earlier file is still playing, so the request is consumed below.
  if (job_.frames_played->load(relaxed) >= file_start_) return true;
  if (job_.session->take_seek())
    log::debug("DSD: seek ignoré, l'enchaînement vers la piste suivante est en cours");
  return false;
}

bool DecodeLoop::join_next() {
  if (!job_.next_file) return false;
  const std::uint32_t pcm_rate = converter_.pcm_rate();
  // The finished file's length in output frames: 882000 frames at 88200 Hz become 480000 at 48000
  // Hz.
  const std::uint64_t into =
      pcm_rate == job_.output_rate
          ? file_pcm_frames_
          : static_cast<std::uint64_t>(std::llround(static_cast<double>(file_pcm_frames_) * job_.output_rate /
                                                    static_cast<double>(pcm_rate)));
  const std::uint64_t start = file_start_ + into;
  auto next = job_.next_file(start);
  if (!next) return false;
  // The converter is built for one DSD rate and channel count, so a file that differs cannot go
  // through it and decoding ends here.
  if (next->sample_rate() != job_.reader->sample_rate() || next->channel_count() != source_channels_) {
    log::error("DSD: fichier suivant incompatible, fin de l'enchaînement");
    return false;
  }
  job_.reader = std::move(next);
  file_start_ = start;
  file_pcm_frames_ = 0;
  log::debug("DSD: enchaînement sans blanc, la piste suivante commence à la trame {}", start);
  return true;
}

void DecodeLoop::wait_flush_taken() {
  // Nothing new goes into the ring before its reader has dropped what it
  // held, however late a loaded machine lets it run; a stop or a newer seek
  // ends the wait.
  while (job_.flush->load(std::memory_order_acquire) && !stopping() && !job_.session->seek_pending()) {
    std::this_thread::sleep_for(1ms);
  }
}

void DecodeLoop::write(std::span<const float> samples) {
  if (samples.empty()) return;
  if (output_channels_ != source_channels_) {
    const std::size_t frames = samples.size() / source_channels_;
    adapted_.assign(frames * output_channels_, 0.0f);
    audio_player::adapt_channels(samples, source_channels_, adapted_, output_channels_);
    samples = adapted_;
  }
  std::size_t done = 0;
  while (done < samples.size()) {
    // Tested on every turn, so a full ring cannot hold up a stop or a seek.
    if (stopping() || seek_waiting()) break;
    const std::size_t n = job_.ring.push(samples.subspan(done));
    if (n == 0) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    done += n;
  }
  job_.frames_written += done / output_channels_;
}

}  // namespace

DecodeResult<DsdConversion> make_conversion(std::uint32_t dsd_rate, std::uint8_t channels, std::uint32_t output_rate,
                                            audio_quality::AudioQualityProfile profile) {
  const ConversionPlan plan = plan_for(dsd_rate, profile);
  auto converter = DsdToPcmConverter::create(dsd_rate, plan.pcm_rate, channels, plan.taps);
  if (!converter) return fail(std::move(converter.error()));
  // The resampler works on the source channels, as the mapping to output channels comes later in
  // write.
  auto resampler = Resampler::maybe_new_with_profile(plan.pcm_rate, output_rate, channels, profile);
  if (!resampler) return fail(DecodeError::invalid_config(resampler.error()));
  return DsdConversion{std::move(*converter), std::move(*resampler)};
}

DecodeResult<void> run_dsd_decode(DsdDecodeJob& job) {
  // The producer side goes with the thread, whatever the reason it ends.
  struct Release {
    // A destructor does this so that early returns and exceptions release the ring too.
    DsdDecodeJob& job;
    ~Release() { job.ring = {}; }
  } release{job};
  const std::uint32_t dsd_rate = job.reader->sample_rate();
  const std::uint8_t channels = job.reader->channel_count();
  const auto profile = audio_quality::resolved_profile();
  const ConversionPlan plan = plan_for(dsd_rate, profile);
  // A conversion made beforehand wins over the plan, so the job reports the values really used.
  job.pcm_rate = job.conversion ? job.conversion->converter.pcm_rate() : plan.pcm_rate;
  job.taps = job.conversion ? job.conversion->converter.taps() : plan.taps;
  log::debug("🧵 DSD playback démarré ({} ch, DSD {} Hz → PCM {} Hz → device {} Hz × {} ch, profile {})", channels,
             dsd_rate, job.pcm_rate, job.output_rate, job.output_channels, audio_quality::debug_name(profile));
  if (!job.conversion) {
    auto made = make_conversion(dsd_rate, channels, job.output_rate, profile);
    if (!made) return fail(std::move(made.error()));
    job.conversion.emplace(std::move(*made));
  }
  job.resampling = job.conversion->resampler.has_value();
  DecodeLoop loop(job, std::move(job.conversion->converter), std::move(job.conversion->resampler));
  job.conversion.reset();
  return loop.run();
}

// joinable() is false after join() or when no thread was started, so abort is raised only for a
// thread not yet joined.
DsdDecodeThread::~DsdDecodeThread() {
  if (thread_.joinable()) {
    job_->abort.store(true);
    thread_.join();
  }
}

Result<DsdDecodeThread> DsdDecodeThread::start(std::shared_ptr<DsdDecodeJob> job) {
  DsdDecodeThread thread;
  thread.job_ = std::move(job);
  thread.end_ = std::make_shared<Shared>();
  try {
    // The thread holds its own shared references, so the job and the result stay alive as long as
    // it runs.
    thread.thread_ = std::thread([job = thread.job_, end = thread.end_] {
      // An exception leaving a std::thread function would terminate the whole program.
      try {
        auto result = run_dsd_decode(*job);
        if (!result) end->end.error = std::move(result.error());
      } catch (...) {
        end->end.abnormal = true;
      }
      // Set last, so that a reader who sees it true finds the result complete.
      end->finished.store(true);
    });
  } catch (const std::system_error& e) {
    return kal::fail(e.what());
  }
  return thread;
}

// Waits for the decode to end without asking it to stop, and may be called again; without a
// started thread the result is a default one.
DsdDecodeEnd DsdDecodeThread::join() {
  if (thread_.joinable()) thread_.join();
  return end_ ? end_->end : DsdDecodeEnd{};
}

}  // namespace kal::core::dsd

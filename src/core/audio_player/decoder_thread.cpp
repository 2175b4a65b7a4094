#include "core/audio_player/decoder_thread.hpp"

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <system_error>
#include <vector>

#include "core/audio_player/audio_utils.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

namespace {

using namespace std::chrono_literals;
namespace ff = platform::ffmpeg;
constexpr auto relaxed = std::memory_order_relaxed;

// Samples more than the output has reached before the output moves to memory.
constexpr std::size_t switch_margin = 2000;
// Zero samples laid per step of a relaunch's gap (2 MB), between ring pushes.
constexpr std::size_t gap_step = std::size_t{1} << 19;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Faults the pages of the memory copy in ahead of the decoder, on a thread of
// its own, so that the decoder writes into memory that is already mapped:
// first touches of fresh pages cost as much as the decoding itself on a busy
// machine, and vary with it. Prefaulting leaves the content alone, so a range
// freed meanwhile is harmless.
class Prefaulter {
 public:
  Prefaulter() = default;
  Prefaulter(const Prefaulter&) = delete;
  Prefaulter& operator=(const Prefaulter&) = delete;
  ~Prefaulter() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The pages of `samples` from sample `from` up to sample `upto` (within
  // its capacity) are wanted; a new storage starts over at `from`.
  void want(const std::vector<float>& samples, std::size_t from, std::size_t upto) {
    if (broken_) return;
    const auto base = reinterpret_cast<std::uintptr_t>(samples.data());
    const std::uintptr_t end = base + std::min(upto, samples.capacity()) * sizeof(float);
    {
      const std::lock_guard lock(mutex_);
      if (base != base_) {
        base_ = base;
        done_ = (base + from * sizeof(float)) & ~(page_ - 1);
      }
      end_ = end;
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
          broken_ = true;
          return;
        }
      }
    }
    wake_.notify_one();
  }

 private:
  static constexpr std::uintptr_t step = std::uintptr_t{4} << 20;

  void run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (done_ >= end_) {
        wake_.wait(lock);
        continue;
      }
      const std::uintptr_t from = done_;
      const std::uintptr_t to = std::min(end_, from + step);
      const std::uintptr_t base = base_;
      lock.unlock();
      const std::uintptr_t length = ((to - from) + page_ - 1) & ~(page_ - 1);
      const bool ok =
          ::madvise(reinterpret_cast<void*>(from), length, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
      lock.lock();
      if (!ok) {
        broken_ = true;  // not supported here
        return;
      }
      if (base == base_ && done_ == from) done_ = from + length;
    }
  }

  const std::uintptr_t page_ = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uintptr_t base_ = 0;
  std::uintptr_t done_ = 0;
  std::uintptr_t end_ = 0;
  bool quit_ = false;
  std::atomic<bool> broken_{false};
  std::thread thread_;
};

// How far ahead of the decoder the memory copy is faulted in, and how often
// the prefaulter hears of the decoder's progress (samples).
constexpr std::size_t prefault_ahead = std::size_t{4} << 20;
constexpr std::size_t prefault_every = std::size_t{1} << 18;

class Decoder {
 public:
  explicit Decoder(DecoderJob& job)
      : job_(job),
        buffer_(*job.shared.memory_buffer),
        out_channels_(std::max<std::size_t>(job.output_channels, 1)),
        src_channels_(std::max<std::size_t>(job.source_channels, 1)),
        one_second_(static_cast<std::size_t>(job.output_rate) * out_channels_),
        ring_only_(job.live || job.streamed) {}

  void run();

 private:
  enum class Phase { Normal, StartFilling };
  enum class Step { Next, Exit, Finish };

  bool stopping() const { return job_.atomics.stop_requested->load(relaxed) || job_.abort.load(relaxed); }
  bool seeks_held() const { return job_.seeks_held.load(relaxed); }
  bool seek_pending() const { return !seeks_held() && job_.session->seek_pending(); }

  Step handle_seek(double seconds);
  Step decode_packet(const AVPacket* packet);
  Step drain_frames();
  Step process_block(std::span<const float> interleaved);
  Step end_of_file();
  Step start_filling(std::span<const float> block);
  void append(std::span<const float> block);
  // The memory copy reached the ceiling: what follows goes through the ring.
  void overflow();
  void grow(std::size_t needed);
  void push_ring(std::span<const float> block, bool seek_interrupts);
  void flush_resampler_tail();
  // The gap of a relaunch served from the ring: one step of zeros, true once
  // it is whole; `finish_gap` lays the rest and installs the new copy.
  bool lay_gap();
  void install_gap();
  void finish_gap();
  Step process_relaunched(std::span<const float> block);
  // Moves the demuxer near `seconds` and resets the resampler: the landing
  // in source frames, or none (logged) when the demuxer refused.
  std::optional<std::uint64_t> seek_demuxer(double seconds);
  bool relaunch(double seconds, std::uint64_t target_frame);
  void relaunch_ring(double seconds, std::uint64_t target_frame);
  void instant_seek(double seconds, std::uint64_t target_frame);
  void request_flush(std::uint64_t frame);
  void wait_flush_taken(std::chrono::milliseconds limit);
  std::size_t buffer_size() {
    std::shared_lock lock(buffer_.lock);
    return buffer_.samples.size();
  }

  DecoderJob& job_;
  audio_output::MemoryBuffer& buffer_;
  const std::size_t out_channels_;
  const std::size_t src_channels_;
  const std::size_t one_second_;
  bool ring_only_;  // also once the memory copy reached the ceiling

  std::uint64_t packets_read_ = 0;
  Phase phase_ = Phase::Normal;
  std::size_t gap_end_ = 0;
  std::size_t fill_position_ = 0;
  std::optional<std::uint64_t> deferred_frame_;
  // Output frames still to drop after a relaunch on the ring.
  std::uint64_t skip_frames_ = 0;
  bool reserved_ = false;
  bool over_limit_ = false;
  // After a relaunch the output plays the ring while the new memory copy is
  // made: zeros up to the landing, laid a step at a time, then what was
  // decoded meanwhile.
  bool gap_pending_ = false;
  std::size_t gap_target_ = 0;
  std::vector<float> next_copy_;
  std::vector<float> staged_;

  Prefaulter prefaulter_;
  std::size_t prefault_told_ = 0;  // samples of the copy the prefaulter was told of

  ff::Packet packet_;
  ff::Frame frame_;
  std::vector<float> converted_;
  std::vector<float> adapted_;
};

void Decoder::run() {
  log::debug("🧵 Decoder thread démarré");
  if (stopping()) {
    log::debug("Stop détecté — on quitte le décodage");
  } else {
    Step step = Step::Next;
    while (step == Step::Next) {
      if (const auto seconds = seeks_held() ? std::nullopt : job_.session->take_seek()) {
        step = handle_seek(*seconds);
        continue;
      }
      auto read = job_.input.read_packet(packet_);
      if (!read) {
        if (read.error() == "End of file") {
          step = end_of_file();
        } else {
          log::error("Erreur lecture packet: {}", read.error());
          step = Step::Exit;
        }
        continue;
      }
      ++packets_read_;
      if (packet_->stream_index != job_.stream_index) continue;
      step = decode_packet(packet_.get());
      if (step == Step::Next && stopping()) {
        log::debug("Stop détecté — on quitte le décodage");
        step = Step::Exit;
      }
    }
    // A filled start (or a fill cut short) has nothing left in the resampler
    // that belongs after the end.
    if (step == Step::Exit && !stopping()) finish_gap();
    if (step == Step::Exit && phase_ == Phase::Normal && !stopping() && !seek_pending()) {
      flush_resampler_tail();
    }
  }
  const double seconds = static_cast<double>(job_.frames_decoded) / std::max<std::uint32_t>(job_.source_rate, 1);
  log::debug("🧵 Decoder thread terminé - {} frames décodées ({:.2f}s)", job_.frames_decoded, seconds);
}

Decoder::Step Decoder::decode_packet(const AVPacket* packet) {
  for (;;) {
    auto sent = job_.decoder.send(packet);
    if (!sent) {
      const ff::DecodeError& e = sent.error();
      if (e.text.find("invalid main_data offset") != std::string::npos ||
          e.text.find("frame length") != std::string::npos) {
        return Step::Next;
      }
      if (e.invalid_data()) {
        log::error("❌ Erreur décodage grave: {}", e.text);
        return Step::Next;
      }
      log::error("❌ Erreur critique: {}", e.text);
      return Step::Exit;
    }
    if (const Step step = drain_frames(); step != Step::Next) return step;
    if (*sent) return Step::Next;
    // The decoder was full: its frames are out now, send again.
  }
}

Decoder::Step Decoder::drain_frames() {
  for (;;) {
    auto got = job_.decoder.receive(frame_);
    if (!got) {
      const ff::DecodeError& e = got.error();
      if (e.invalid_data()) {
        log::error("❌ Erreur décodage grave: {}", e.text);
        return Step::Next;
      }
      log::error("❌ Erreur critique: {}", e.text);
      return Step::Exit;
    }
    if (*got != ff::ReceiveStatus::Frame) return Step::Next;
    converted_.clear();
    append_interleaved(*frame_.get(), converted_);
    if (converted_.empty()) continue;
    if (const Step step = process_block(converted_); step != Step::Next) return step;
    // A seek or a stop waits for the packet loop.
    if (seek_pending() || stopping()) return Step::Next;
  }
}

Decoder::Step Decoder::process_block(std::span<const float> interleaved) {
  const std::size_t frames_in = interleaved.size() / src_channels_;
  job_.frames_decoded += frames_in;

  std::vector<float> resampled;
  std::span<const float> block = interleaved.first(frames_in * src_channels_);
  if (job_.resampler) {
    resampled = job_.resampler->process_interleaved(block);
    block = resampled;
  }
  if (out_channels_ != src_channels_) {
    const std::size_t frames = block.size() / src_channels_;
    adapted_.assign(frames * out_channels_, 0.0f);
    adapt_channels(block, src_channels_, adapted_, out_channels_);
    block = adapted_;
  }
  if (block.empty()) return Step::Next;
  if (gap_pending_) return process_relaunched(block);

  if (skip_frames_ > 0) {
    const std::uint64_t frames = block.size() / out_channels_;
    const std::uint64_t dropped = std::min(frames, skip_frames_);
    skip_frames_ -= dropped;
    block = block.subspan(static_cast<std::size_t>(dropped) * out_channels_);
    if (block.empty()) return Step::Next;
  }

  if (phase_ == Phase::StartFilling) return start_filling(block);

  bool switched = false;
  if (!ring_only_) {
    append(block);
    if (!ring_only_ && !job_.shared.memory_ready->load(relaxed)) {
      // Ready once it holds more than the output has reached; the output
      // moves over by itself at its next read.
      const std::size_t reached =
          static_cast<std::size_t>(job_.atomics.frames_played->load(relaxed)) * out_channels_;
      if (buffer_.samples.size() > reached + switch_margin) {
        job_.shared.memory_ready->store(true, relaxed);
        switched = true;
        log::debug("🚀 FullBuffer prêt ! ({} samples) - Basculement effectué", buffer_.samples.size());
      }
    }
  }
  if (!switched && (ring_only_ || !job_.shared.memory_mode->load(relaxed))) push_ring(block, true);
  return Step::Next;
}

Decoder::Step Decoder::process_relaunched(std::span<const float> block) {
  // The new copy keeps everything from the landing on; the ring starts at
  // the target.
  staged_.insert(staged_.end(), block.begin(), block.end());
  if (skip_frames_ > 0) {
    const std::uint64_t dropped = std::min<std::uint64_t>(block.size() / out_channels_, skip_frames_);
    skip_frames_ -= dropped;
    block = block.subspan(static_cast<std::size_t>(dropped) * out_channels_);
  }
  if (!block.empty()) push_ring(block, true);
  if (gap_pending_ && lay_gap()) install_gap();
  return Step::Next;
}

bool Decoder::lay_gap() {
  if (next_copy_.size() > gap_target_) next_copy_.resize(gap_target_);
  const std::size_t n = std::min(gap_target_ - next_copy_.size(), gap_step);
  next_copy_.resize(next_copy_.size() + n);
  return next_copy_.size() == gap_target_;
}

void Decoder::install_gap() {
  next_copy_.insert(next_copy_.end(), staged_.begin(), staged_.end());
  staged_.clear();
  gap_pending_ = false;
  skip_frames_ = 0;
  {
    std::unique_lock lock(buffer_.lock);
    buffer_.samples.swap(next_copy_);
    gap_end_ = gap_target_;
    // The output moves over by itself at the frame it reached in the ring.
    const std::size_t reached =
        static_cast<std::size_t>(job_.atomics.frames_played->load(relaxed)) * out_channels_;
    if (buffer_.samples.size() > reached + switch_margin) job_.shared.memory_ready->store(true, relaxed);
  }
  next_copy_ = {};
  reserved_ = true;
  log::debug("Début du morceau mis à zéro ({:.1f}s) : lecture en mémoire",
             static_cast<double>(gap_end_) / static_cast<double>(one_second_));
}

void Decoder::finish_gap() {
  if (!gap_pending_) return;
  if (stopping()) {
    gap_pending_ = false;
    next_copy_ = {};
    staged_.clear();
    return;
  }
  while (!lay_gap()) {
  }
  install_gap();
}

void Decoder::grow(std::size_t needed) {
  std::size_t capacity = std::max(needed, buffer_.samples.capacity() + buffer_.samples.capacity() / 2);
  if (!reserved_) capacity = std::max(capacity, job_.reserve_samples);
  reserved_ = true;
  std::vector<float> bigger;
  bigger.reserve(capacity);
  {
    std::shared_lock lock(buffer_.lock);
    bigger.assign(buffer_.samples.begin(), buffer_.samples.end());
  }
  {
    std::unique_lock lock(buffer_.lock);
    buffer_.samples.swap(bigger);
  }
  // The old samples are freed here, outside the lock.
}

void Decoder::append(std::span<const float> block) {
  // This thread is the buffer's only writer while it runs: its size and
  // capacity can be read without the lock.
  const std::size_t needed = buffer_.samples.size() + block.size();
  if (needed > job_.limit_samples) {
    overflow();
    return;
  }
  if (needed > buffer_.samples.capacity() || !reserved_) grow(needed);
  {
    std::unique_lock lock(buffer_.lock);
    buffer_.samples.insert(buffer_.samples.end(), block.begin(), block.end());
  }
  if (needed >= prefault_told_ || needed + prefault_every < prefault_told_) {
    prefault_told_ = needed + prefault_every;
    prefaulter_.want(buffer_.samples, needed, needed + prefault_ahead);
  }
}

void Decoder::overflow() {
  log::warn("⚠️ Le morceau dépasse le plafond mémoire ({} Mo) : la suite est lue en flux",
            job_.limit_samples * sizeof(float) / 1048576);
  over_limit_ = true;
  ring_only_ = true;
  job_.streamed = true;  // later seeks restart the decoding in the ring
  auto& shared = job_.shared;
  if (shared.memory_ready->load(relaxed) || shared.memory_mode->load(relaxed)) {
    // The output plays the memory copy to its end, then the ring: what the
    // ring holds now was pushed after the copy took over.
    shared.ring_drop_requested->store(true, std::memory_order_release);
    while (shared.ring_drop_requested->load(std::memory_order_acquire) && !stopping() && !seek_pending() &&
           !job_.ring.reader_dropped()) {
      std::this_thread::sleep_for(1ms);
    }
  } else {
    // The output never left the ring, which is up to date.
    std::vector<float> dropped;
    std::unique_lock lock(buffer_.lock);
    dropped.swap(buffer_.samples);
  }
  shared.ring_resumes->store(true, std::memory_order_release);
}

void Decoder::push_ring(std::span<const float> block, bool seek_interrupts) {
  std::size_t done = 0;
  while (done < block.size()) {
    if (stopping() || (seek_interrupts && seek_pending()) || job_.ring.reader_dropped() ||
        (!ring_only_ && job_.shared.memory_mode->load(relaxed))) {
      return;
    }
    const std::size_t n = job_.ring.push(block.subspan(done));
    if (n == 0) {
      // The wait for room lays the gap of a relaunch when there is one.
      if (gap_pending_ && next_copy_.size() != gap_target_) {
        (void)lay_gap();
      } else {
        std::this_thread::sleep_for(1ms);
      }
    } else {
      done += n;
    }
  }
}

void Decoder::flush_resampler_tail() {
  if (!job_.resampler) return;
  std::vector<float> tail = job_.resampler->finish();
  if (tail.empty()) return;
  std::span<const float> block = tail;
  if (out_channels_ != src_channels_) {
    const std::size_t frames = tail.size() / src_channels_;
    adapted_.assign(frames * out_channels_, 0.0f);
    adapt_channels(tail, src_channels_, adapted_, out_channels_);
    block = adapted_;
  }
  if (!ring_only_) append(block);
  if (ring_only_ || !job_.shared.memory_mode->load(relaxed)) push_ring(block, false);
}

void Decoder::request_flush(std::uint64_t frame) {
  job_.atomics.frames_played->store(frame, relaxed);
  job_.shared.seek_target->store(static_cast<std::int64_t>(std::min<std::uint64_t>(frame, INT64_MAX)), relaxed);
  job_.shared.flush_requested->store(true, std::memory_order_release);
}

void Decoder::wait_flush_taken(std::chrono::milliseconds limit) {
  const auto since = std::chrono::steady_clock::now();
  while (job_.shared.flush_requested->load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(1ms);
    if (std::chrono::steady_clock::now() - since > limit) {
      job_.shared.flush_requested->store(false, relaxed);
      return;
    }
  }
}

void Decoder::instant_seek(double seconds, std::uint64_t target_frame) {
  request_flush(target_frame);
  log::debug("Seek FullBuffer à {:.1f}s (instantané)", seconds);
}

Decoder::Step Decoder::handle_seek(double requested) {
  if (job_.live) {
    log::debug("Seek ignoré : flux en direct");
    return Step::Next;
  }
  const double top = std::max(job_.session->duration(), 0.0);
  const double seconds = std::isnan(requested) ? 0.0 : std::clamp(requested, 0.0, top);
  const std::uint64_t target_frame = saturating<std::uint64_t>(seconds * job_.output_rate);
  const std::uint64_t target_sample = target_frame * out_channels_;

  if (job_.streamed) {
    relaunch_ring(seconds, target_frame);
    return Step::Next;
  }

  const std::size_t length = buffer_size();
  bool far_in_gap = false;
  if (phase_ == Phase::StartFilling) {
    if (target_sample < fill_position_ || target_sample >= gap_end_) {
      deferred_frame_.reset();
      instant_seek(seconds, target_frame);
      return Step::Next;
    }
    if (job_.growing && target_sample > fill_position_ + 5 * one_second_) {
      log::debug("Seek à {:.1f}s loin du comblement : décodage relancé à la cible", seconds);
      far_in_gap = true;
    } else {
      deferred_frame_ = target_frame;
      log::debug("Seek à {:.1f}s différé : début du morceau en cours de décodage", seconds);
      return Step::Next;
    }
  }
  if (!far_in_gap && job_.shared.memory_ready->load(relaxed) && target_sample >= gap_end_ &&
      target_sample <= length + one_second_) {
    instant_seek(seconds, target_frame);
    return Step::Next;
  }
  relaunch(seconds, target_frame);
  return Step::Next;
}

std::optional<std::uint64_t> Decoder::seek_demuxer(double seconds) {
  auto landed = job_.input.seek(job_.stream_index, saturating<std::int64_t>(seconds * job_.source_rate),
                                ff::SeekMode::Coarse, job_.decoder.get());
  if (!landed) {
    log::error("Seek échoué: {}", landed.error());
    return std::nullopt;
  }
  if (job_.resampler) job_.resampler->reset();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*landed, 0));
}

bool Decoder::relaunch(double seconds, std::uint64_t target_frame) {
  const auto landed = seek_demuxer(seconds);
  if (!landed) return false;
  if (phase_ == Phase::StartFilling) {
    phase_ = Phase::Normal;
    deferred_frame_.reset();
  }
  skip_frames_ = 0;
  const std::uint64_t landing = *landed;
  const double landing_seconds = static_cast<double>(landing) / job_.source_rate;
  const std::uint64_t landing_frame = landing * job_.output_rate / job_.source_rate;
  const std::uint64_t resume_frame = std::max(landing_frame, target_frame);
  job_.frames_decoded = saturating<std::uint64_t>(landing_seconds * job_.source_rate);

  // The storage of the copy being replaced (or of the one a previous
  // relaunch was making) is reused for the new one.
  std::vector<float> storage;
  if (gap_pending_) {
    storage.swap(next_copy_);
    gap_pending_ = false;
  }
  std::vector<float> old;
  {
    std::unique_lock lock(buffer_.lock);
    job_.shared.memory_ready->store(false, relaxed);
    old.swap(buffer_.samples);
    job_.shared.memory_cursor->store(static_cast<std::size_t>(resume_frame) * out_channels_, relaxed);
  }
  if (old.capacity() > storage.capacity()) storage.swap(old);
  old = {};  // the smaller one, freed outside the lock
  staged_.clear();
  const std::size_t gap = static_cast<std::size_t>(landing_frame) * out_channels_;
  const std::size_t wanted = std::max(gap, job_.reserve_samples);
  if (storage.capacity() < wanted) {
    storage = {};
    storage.reserve(wanted);
  }
  storage.clear();
  next_copy_ = std::move(storage);
  gap_target_ = gap;
  skip_frames_ = resume_frame - landing_frame;

  // The zeros of the skipped start are laid while the output comes for the
  // flush, which empties the ring.
  request_flush(resume_frame);
  bool taken = false;
  for (;;) {
    if (!job_.shared.flush_requested->load(std::memory_order_acquire)) {
      taken = true;
      break;
    }
    if (stopping() || next_copy_.size() == gap_target_) break;
    (void)lay_gap();
  }
  if (taken) {
    // Nothing was pushed since the flush: the output plays the ring from the
    // target while the rest of the gap is laid, then moves to the new copy.
    gap_pending_ = true;
    job_.shared.memory_mode->store(false, relaxed);
    if (lay_gap()) install_gap();
  } else {
    // The copy is whole before the output came (or it is not running): it
    // reads the copy from the flush on.
    skip_frames_ = 0;
    {
      std::unique_lock lock(buffer_.lock);
      buffer_.samples.swap(next_copy_);
      gap_end_ = buffer_.samples.size();
      job_.shared.memory_cursor->store(static_cast<std::size_t>(resume_frame) * out_channels_, relaxed);
      job_.atomics.frames_played->store(resume_frame, relaxed);
      job_.shared.memory_ready->store(true, relaxed);
      job_.shared.memory_mode->store(true, relaxed);
    }
    next_copy_ = {};  // freed outside the lock
    reserved_ = true;
    wait_flush_taken(80ms);
  }
  log::debug("Seek à {:.1f}s hors du décodé : décodage relancé à {:.2f}s, début comblé en fin de fichier", seconds,
             landing_seconds);
  return true;
}

void Decoder::relaunch_ring(double seconds, std::uint64_t target_frame) {
  const auto landed = seek_demuxer(seconds);
  if (!landed) return;
  const std::uint64_t landing = *landed;
  const std::uint64_t landing_frame = landing * job_.output_rate / job_.source_rate;
  job_.frames_decoded = landing;
  // Decoding restarts at the landing; what lies before the target is dropped.
  skip_frames_ = target_frame > landing_frame ? target_frame - landing_frame : 0;
  const std::uint64_t resume_frame = std::max(landing_frame, target_frame);
  request_flush(resume_frame);
  // The ring is only cleared by its reader: push nothing new before it has.
  while (job_.shared.flush_requested->load(std::memory_order_acquire) && !stopping() && !seek_pending() &&
         !job_.ring.reader_dropped()) {
    std::this_thread::sleep_for(1ms);
  }
  log::debug("Seek à {:.1f}s en flux : décodage relancé à {:.2f}s", seconds,
             static_cast<double>(landing) / job_.source_rate);
}

Decoder::Step Decoder::end_of_file() {
  if (phase_ == Phase::StartFilling) {
    log::warn("Fin du fichier avant la fin du début à combler");
    return Step::Finish;
  }
  // Frames the decoder still holds (codecs with a delay).
  if (auto sent = job_.decoder.send(nullptr); sent) {
    if (drain_frames() == Step::Exit) return Step::Exit;
  }
  // A seek close to the end may leave the copy of a relaunch to finish.
  finish_gap();
  log::debug("Fin du fichier - {} packets décodés", packets_read_);
  if (!stopping() && !seek_pending()) flush_resampler_tail();
  if (over_limit_) return Step::Finish;
  if (gap_end_ == 0) return Step::Finish;
  auto landed = job_.input.seek(job_.stream_index, 0, ff::SeekMode::Accurate, job_.decoder.get());
  if (!landed) {
    log::warn("Début du morceau non décodé : {}", landed.error());
    return Step::Finish;
  }
  if (job_.resampler) job_.resampler->reset();
  const std::uint64_t landing = static_cast<std::uint64_t>(std::max<std::int64_t>(*landed, 0));
  fill_position_ = static_cast<std::size_t>(landing * job_.output_rate / job_.source_rate) * out_channels_;
  log::debug("Décodage du début du morceau ({:.1f}s)",
             static_cast<double>(gap_end_) / static_cast<double>(std::max<std::size_t>(one_second_, 1)));
  phase_ = Phase::StartFilling;
  return Step::Next;
}

Decoder::Step Decoder::start_filling(std::span<const float> block) {
  const std::size_t end = fill_position_ + block.size();
  const std::size_t limit = std::min(end, gap_end_);
  if (limit > fill_position_) {
    std::unique_lock lock(buffer_.lock);
    const std::size_t count = std::min(limit - fill_position_, buffer_.samples.size() - fill_position_);
    std::copy_n(block.begin(), count, buffer_.samples.begin() + static_cast<std::ptrdiff_t>(fill_position_));
  }
  if (deferred_frame_) {
    const std::size_t quarter = one_second_ / 4;
    const bool waiting = end < gap_end_ && *deferred_frame_ * out_channels_ + quarter > limit;
    if (!waiting) {
      request_flush(*deferred_frame_);
      deferred_frame_.reset();
    }
  }
  fill_position_ = limit;
  if (end >= gap_end_) {
    log::debug("Début du morceau décodé : tampon complet");
    return Step::Finish;
  }
  return Step::Next;
}

}  // namespace

bool run_decoder(DecoderJob& job) noexcept {
  bool returned = true;
  try {
    Decoder(job).run();
  } catch (const std::exception& e) {
    log::debug("Décodeur interrompu : {}", e.what());
    returned = false;
  } catch (...) {
    returned = false;
  }
  job.finished.store(true);
  return returned;
}

DecoderThread::~DecoderThread() {
  if (thread_.joinable()) abort_and_join();
}

Result<DecoderThread> DecoderThread::start(std::shared_ptr<DecoderJob> job) {
  DecoderThread t;
  t.job_ = std::move(job);
  t.failed_ = std::make_shared<std::atomic<bool>>(false);
  try {
    t.thread_ = std::thread([job = t.job_, failed = t.failed_] {
      if (!run_decoder(*job)) failed->store(true);
    });
  } catch (const std::system_error& e) {
    return fail(std::string("Impossible de lancer le décodeur : ") + e.what());
  }
  return t;
}

Result<void> DecoderThread::join() {
  if (thread_.joinable()) thread_.join();
  if (failed_ && failed_->load()) return fail("panic");
  return {};
}

void DecoderThread::abort_and_join() {
  if (job_) job_->abort.store(true);
  (void)join();
}

}  // namespace kal::core::audio_player

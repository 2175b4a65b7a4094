/*
 * Keeps an exclusively opened ALSA device supplied with DoP blocks until told to stop.
 * run_alsa_dop_render() opens, configures, checks and prepares the device, then enters
 * render_loop(), which chooses music or silence for each block; build_block() adds the markers and
 * write_block() sends the result. Orders come in as flags in the shared control cells, and the
 * loop answers by clearing the flush flags and raising counters. An error before `opened` goes
 * back only as the result, a later one also into the failure slot.
 */
#include "core/dsd/dop_render.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

#include "core/dsd/dop_encoder.hpp"
#include "platform/log/log.hpp"

namespace kal::core::dsd::dop_alsa {

using ::kal::fail;

namespace {

namespace alsa = platform::alsa;
using dop_encoder::marker_05;
using dop_encoder::marker_fa;
using dop_encoder::silence_payload;

std::string text_of(std::string_view function, int rc) { return alsa::error(function, rc).text; }

// The negated test also catches NaN, and the upper limit keeps the cast within range, as
// converting a larger double would be undefined. 176,400 Hz × 2.5 s gives 441,000 frames.
std::uint64_t warm_up_frames(std::uint32_t carrier_rate, double seconds) {
  const double frames = static_cast<double>(carrier_rate) * seconds;
  if (!(frames > 0.0)) return 0;
  if (frames >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(frames);
}

}  // namespace

// Fills a whole block whatever `n` is, so `out` must hold block_frames × channels words and `n`
// may not exceed block_frames. The marker depends on the frame's place in the block: with n = 3
// the music gets 05, FA, 05 and the silence goes on with FA. Each block starts again at 05, so the
// alternation carries over from block to block only while block_frames is even. The OR needs music
// words whose top byte is zero.
void build_block(std::span<std::uint32_t> out, std::span<const std::uint32_t> music, std::size_t n,
                 std::uint16_t channels) noexcept {
  for (std::size_t f = 0; f < n; ++f) {
    const std::uint32_t marker = (f & 1u) ? marker_fa : marker_05;
    for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = music[f * channels + c] | marker;
  }
  for (std::size_t f = n; f < block_frames; ++f) {
    const std::uint32_t word = ((f & 1u) ? marker_fa : marker_05) | silence_payload;
    for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = word;
  }
}

Result<alsa::Pcm> open_hw_pcm(const std::string& device, const DopTimings& timings) {
  std::string last;
  for (int attempt = 0;; ++attempt) {
    auto pcm = alsa::Pcm::open(device, SND_PCM_STREAM_PLAYBACK, 0);
    if (pcm) return std::move(*pcm);
    // Only a busy device is worth another try; other errors end the search at once.
    if (pcm.error().code != EBUSY) return fail(std::move(pcm.error().text));
    last = std::move(pcm.error().text);
    if (attempt + 1 >= timings.busy_attempts) break;
    std::this_thread::sleep_for(timings.busy_sleep);
  }
  // Together with the sleeps between tries this makes one sleep per attempt, 60 × 100 ms = 6 s by
  // default, the same budget that DopEngine::create() allows for.
  std::this_thread::sleep_for(timings.busy_sleep);
  return fail(fmt::format("device toujours occupé après attente : {}", last));
}

// Format and rate must be met exactly: a DAC recognises DoP by the marker in the top byte of each
// sample, and resampling or conversion would destroy markers and DSD bits alike. Hence no
// resampling and no nearest rate.
Result<void> configure_dop_params(const alsa::Pcm& pcm, std::uint32_t carrier_rate, std::uint16_t channels) {
  auto any = alsa::HwParams::any(pcm);
  if (!any) return fail(fmt::format("hw_params any: {}", any.error().text));
  snd_pcm_t* handle = pcm.get();
  snd_pcm_hw_params_t* params = any->get();
  if (int rc = snd_pcm_hw_params_set_access(handle, params, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0)
    return fail(fmt::format("set_access: {}", text_of("snd_pcm_hw_params_set_access", rc)));
  if (int rc = snd_pcm_hw_params_set_format(handle, params, SND_PCM_FORMAT_S32_LE); rc < 0)
    return fail(fmt::format("set_format S32_LE: {}", text_of("snd_pcm_hw_params_set_format", rc)));
  if (int rc = snd_pcm_hw_params_set_channels(handle, params, channels); rc < 0)
    return fail(fmt::format("set_channels: {}", text_of("snd_pcm_hw_params_set_channels", rc)));
  if (int rc = snd_pcm_hw_params_set_rate_resample(handle, params, 0); rc < 0)
    return fail(fmt::format("set_rate_resample(false): {}", text_of("snd_pcm_hw_params_set_rate_resample", rc)));
  if (int rc = snd_pcm_hw_params_set_rate(handle, params, carrier_rate, 0); rc < 0)
    return fail(fmt::format("set_rate {}: {}", carrier_rate, text_of("snd_pcm_hw_params_set_rate", rc)));
  // Buffer and period are only wishes, in microseconds. The device takes the nearest it has and a
  // refusal is ignored, because they affect latency and not the samples.
  unsigned buffer_us = 80'000;
  unsigned period_us = 20'000;
  int dir = 0;
  (void)snd_pcm_hw_params_set_buffer_time_near(handle, params, &buffer_us, &dir);
  dir = 0;
  (void)snd_pcm_hw_params_set_period_time_near(handle, params, &period_us, &dir);
  if (int rc = snd_pcm_hw_params(handle, params); rc < 0)
    return fail(fmt::format("apply hw_params: {}", text_of("snd_pcm_hw_params", rc)));

  unsigned rate = 0;
  dir = 0;
  if (int rc = snd_pcm_hw_params_current(handle, params); rc < 0)
    return fail(fmt::format("get_rate: {}", text_of("snd_pcm_hw_params_current", rc)));
  if (int rc = snd_pcm_hw_params_get_rate(params, &rate, &dir); rc < 0)
    return fail(fmt::format("get_rate: {}", text_of("snd_pcm_hw_params_get_rate", rc)));
  // Compares what the device really runs at, after the parameters were applied, with what was
  // asked.
  if (rate != carrier_rate) return fail(fmt::format("rate obtenu {} ≠ carrier {}", rate, carrier_rate));
  return {};
}

bool dop_format_supported(const std::string& device, std::uint32_t carrier_rate, std::uint16_t channels,
                          const DopTimings& timings) {
  // Tries the real thing, opening and configuring without writing a sample; the device is closed
  // again on return. One that stays busy is reported as unsupported after the full busy wait.
  auto pcm = open_hw_pcm(device, timings);
  if (!pcm) {
    log::warn("🎚️  Ouverture exclusive {} impossible : {}", device, pcm.error());
    return false;
  }
  if (auto configured = configure_dop_params(*pcm, carrier_rate, channels); !configured) {
    log::warn("🎚️  DoP ALSA format refusé sur {} @ {} Hz : {}", device, carrier_rate, configured.error());
    return false;
  }
  return true;
}

Result<void> write_block(const alsa::Pcm& pcm, std::uint16_t channels, std::span<const std::uint32_t> words) {
  snd_pcm_t* handle = pcm.get();
  std::size_t offset = 0;
  // `offset` counts words while ALSA counts frames. With 2 channels and 1,024 words, a short write
  // of 300 frames moves it to 600, and the next call offers the remaining 212 frames. `words` has
  // to hold whole frames.
  while (offset < words.size()) {
    const auto frames = snd_pcm_bytes_to_frames(handle, static_cast<ssize_t>((words.size() - offset) * 4));
    const snd_pcm_sframes_t written = snd_pcm_writei(handle, words.data() + offset, static_cast<snd_pcm_uframes_t>(frames));
    if (written >= 0) {
      offset += static_cast<std::size_t>(written) * channels;
      continue;
    }
    // Recovers from an underrun, a suspend or an interrupted call; `offset` has not moved, so the
    // same words are sent again. The error reported is that of the write, not of the recovery.
    if (snd_pcm_recover(handle, static_cast<int>(written), 1) < 0)
      return fail(fmt::format("writei: {}", text_of("snd_pcm_writei", static_cast<int>(written))));
  }
  return {};
}

namespace {

// The device's format as applied; "io_i32: {}" unless it is S32_LE.
Result<void> check_s32(const alsa::Pcm& pcm) {
  // any() only provides a parameter object here; the next call overwrites it with the
  // configuration in force.
  auto current = alsa::HwParams::any(pcm);
  if (!current) return fail(fmt::format("io_i32: {}", current.error().text));
  if (int rc = snd_pcm_hw_params_current(pcm.get(), current->get()); rc < 0)
    return fail(fmt::format("io_i32: {}", text_of("snd_pcm_hw_params_current", rc)));
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  if (int rc = snd_pcm_hw_params_get_format(current->get(), &format); rc < 0)
    return fail(fmt::format("io_i32: {}", text_of("snd_pcm_hw_params_get_format", rc)));
  if (format != SND_PCM_FORMAT_S32_LE)
    return fail(fmt::format("io_i32: {}", text_of("snd_pcm_hw_params_get_format", -EINVAL)));
  return {};
}

// The open device with its two reused buffers.
class Render {
 public:
  Render(alsa::Pcm pcm, std::uint16_t channels)
      : pcm_(std::move(pcm)), channels_(channels), music_(block_frames * channels, 0), out_(block_frames * channels) {}

  // With n = 0 build_block() reads nothing from music_, so what an earlier block left there does
  // not matter.
  Result<void> silence() { return music(0); }
  // A block of the first `n` frames of music_, then silence.
  Result<void> music(std::size_t n) {
    build_block(out_, music_, n, channels_);
    return write_block(pcm_, channels_, out_);
  }
  std::vector<std::uint32_t>& music_buffer() noexcept { return music_; }
  snd_pcm_t* handle() const noexcept { return pcm_.get(); }

 private:
  alsa::Pcm pcm_;
  std::uint16_t channels_;
  std::vector<std::uint32_t> music_;
  std::vector<std::uint32_t> out_;
};

Result<void> render_loop(Render& render, const std::string& device, audio_output::RingReader<std::uint32_t>& ring,
                         const DopRenderCtl& ctl, std::uint32_t carrier_rate, std::uint16_t channels,
                         const DopTimings& timings) {
  // Written before `opened` is raised, so a device that refuses its first writes still fails the
  // start of the engine.
  for (int i = 0; i < 2; ++i)
    if (auto written = render.silence(); !written) return written;
  ctl.opened->store(true);
  log::info("🎚️  Stream ALSA DoP ouvert : {} @ {} Hz / {} ch (S32_LE, moteur persistant)", device, carrier_rate,
            channels);

  const std::uint64_t warm_up_target = warm_up_frames(carrier_rate, timings.warm_up_seconds);
  std::uint64_t warm_up = 0;
  auto& music = render.music_buffer();
  // Each pass writes exactly one block, and the blocking write sets the pace. Pause, warm-up,
  // flush and an empty ring all send silence with markers, so the DAC keeps seeing DoP.
  while (!ctl.stop->load()) {
    std::size_t n = 0;
    // Flushes come first so that they are served during warm-up and pause too. The flag is cleared
    // only after the drop, because the thread waiting on it takes that as the sign that the old
    // words are gone.
    if (ctl.flush_track->load()) {
      ctl.words_done->fetch_add(ring.drop_all());
      ctl.flush_track->store(false);
    } else if (ctl.flush_seek->load()) {
      ctl.words_done->fetch_add(ring.drop_all());
      ctl.flush_seek->store(false);
    } else if (warm_up < warm_up_target) {
      warm_up += block_frames;
      if (warm_up >= warm_up_target) {
        ctl.warmed_up->store(true);
        log::debug("🎚️  [DoP ALSA] Warm-up terminé — lecture musique");
      }
    } else if (!ctl.paused->load()) {
      // Whole frames only; when the ring holds less than a block, build_block() fills the rest
      // with silence.
      const std::size_t frames = std::min(ring.available() / channels, block_frames);
      n = ring.pop(std::span(music.data(), frames * channels)) / channels;
    }
    if (auto written = render.music(n); !written) return written;
    // Counted after the write has succeeded, so that frames which failed to go out are not
    // reported as played.
    if (n > 0) {
      ctl.frames_played->fetch_add(n);
      ctl.words_done->fetch_add(n * channels);
    }
  }

  for (int i = 0; i < 2; ++i) (void)render.silence();
  // Lets the device play what is still in its buffer; closing it without this would cut that off.
  snd_pcm_drain(render.handle());
  log::info("⏹  ALSA DoP : stream fermé ({})", device);
  return {};
}

}  // namespace

Result<void> run_alsa_dop_render(std::string device, std::shared_ptr<void> reservation,
                                 audio_output::RingReader<std::uint32_t> ring, DopRenderCtl ctl,
                                 std::uint32_t carrier_rate, std::uint16_t channels, const DopTimings& timings) {
  // Released in reverse: buffers, device, control, ring, reservation, name.
  const std::string owned_device = std::move(device);
  // Declared before the device, so that the card is released only after the device has been
  // closed.
  const std::shared_ptr<void> held_card = std::move(reservation);
  auto owned_ring = std::move(ring);
  const DopRenderCtl owned_ctl = std::move(ctl);

  auto pcm = open_hw_pcm(owned_device, timings);
  if (!pcm) return fail(fmt::format("ouverture {}: {}", owned_device, pcm.error()));
  if (auto configured = configure_dop_params(*pcm, carrier_rate, channels); !configured) return configured;
  if (auto checked = check_s32(*pcm); !checked) return checked;
  if (int rc = snd_pcm_prepare(pcm->get()); rc < 0)
    return fail(fmt::format("prepare: {}", text_of("snd_pcm_prepare", rc)));

  Render render(std::move(*pcm), channels);
  auto result = render_loop(render, owned_device, owned_ring, owned_ctl, carrier_rate, channels, timings);
  // Before `opened`, create() is still waiting and gets the error from the result; afterwards the
  // playback side can learn of it only through this slot.
  if (!result && owned_ctl.opened->load()) owned_ctl.failure->set(result.error());
  return result;
}

}  // namespace kal::core::dsd::dop_alsa

#pragma once
// The DoP side of ALSA: opening a device exclusively for DoP, checking that
// it takes DoP at a carrier rate, and the render thread that feeds it whole
// blocks of 2048 DoP frames (ring words with their markers, silence in every
// gap) for as long as its engine lives.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/audio_output/sample_ring.hpp"
#include "core/dsd/dop_engine.hpp"
#include "platform/alsa/pcm.hpp"
#include "platform/result.hpp"

namespace kal::core::dsd::dop_alsa {

using dop_engine::DopRenderCtl;
using dop_engine::DopTimings;

// Frames of every block written to the device.
inline constexpr std::size_t block_frames = 2048;

// One block to write: frames 0 … n−1 are the payload words of `music` with
// their markers (0x05 on even frames, 0xFA on odd ones), frames n … 2047
// are DoP silence. `out` holds block_frames × channels words, `music` at
// least n × channels. Never allocates.
void build_block(std::span<std::uint32_t> out, std::span<const std::uint32_t> music, std::size_t n,
                 std::uint16_t channels) noexcept;

// snd_pcm_open for playback, blocking mode; a busy device (EBUSY) is tried
// again `busy_attempts` times, `busy_sleep` apart, then fails with "device
// toujours occupé après attente : {}" and the last ALSA error text. Any
// other error fails at once with its ALSA error text. Blocking.
Result<platform::alsa::Pcm> open_hw_pcm(const std::string& device, const DopTimings& timings = {});

// Interleaved S32_LE, the channel count, no ALSA resampling, exactly the
// carrier rate, buffer near 80 ms and period near 20 ms. Fails with the
// failing step's text ("set_rate {}: {}", "rate obtenu {} ≠ carrier {}", ...).
Result<void> configure_dop_params(const platform::alsa::Pcm& pcm, std::uint32_t carrier_rate,
                                  std::uint16_t channels);

// True when the device opens and takes DoP at that carrier rate and channel
// count (a warning names the reason otherwise); the device is closed again
// before it returns. Blocking: a busy device is waited for.
bool dop_format_supported(const std::string& device, std::uint32_t carrier_rate, std::uint16_t channels,
                          const DopTimings& timings = {});

// Writes `words` as interleaved frames of `channels`; underruns and other
// errors ALSA recovers from are recovered silently and the same frames
// written again. Fails with "writei: {}" when recovery fails. The device
// must be set to S32_LE (the render thread checks it once: "io_i32: {}").
// Blocking.
Result<void> write_block(const platform::alsa::Pcm& pcm, std::uint16_t channels,
                         std::span<const std::uint32_t> words);

// The body of the render thread "kalvestra-dop-render": opens, configures
// and prepares the device, writes the pre-roll, sets `opened`, then one
// block per turn until `stop`: flushes first, the warm-up once, silence
// while paused, else up to one block of music from the ring. On a stop it
// writes two closing silence blocks, drains and closes. Fails with
// "ouverture {}: {}", a parameter failure, "prepare: {}" or a write
// failure; a failure after `opened` is also stored in ctl.failure. Owns the
// device name, the reservation (dropped last but one, releasing the card)
// and the ring's reading end. Blocking for the engine's whole life.
Result<void> run_alsa_dop_render(std::string device, std::shared_ptr<void> reservation,
                                 audio_output::RingReader<std::uint32_t> ring, DopRenderCtl ctl,
                                 std::uint32_t carrier_rate, std::uint16_t channels,
                                 const DopTimings& timings = {});

}  // namespace kal::core::dsd::dop_alsa

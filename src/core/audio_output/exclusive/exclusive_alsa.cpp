/*
 * Opens, configures and feeds an ALSA hardware device without any rate conversion. open_hw_pcm()
 * retries while the card is busy, configure() installs one exact format, rate and channel count
 * and returns the period, and write_chunk() turns float samples into integers and writes them out
 * completely. probe() runs the first two steps under a card reservation to learn which format the
 * device takes, or which fallback reason applies. Configuration has to succeed before anything is
 * written, and the format passed to write_chunk() must be the installed one.
 */
#include "core/audio_output/exclusive/exclusive_alsa.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

#include "core/audio_output/holding/device_reservation.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_output::exclusive_alsa {

namespace alsa = platform::alsa;

namespace {

constexpr std::string_view log_target = "kalvestra::core::audio_output::exclusive_alsa";

// The text is formatted after the level check, so a disabled level costs no formatting.
template <class... A>
void log_at(log::Level level, fmt::format_string<A...> f, A&&... a) {
  if (log::enabled(level)) log::record(level, log_target, fmt::format(f, std::forward<A>(a)...));
}

snd_pcm_format_t alsa_format(SampleFormat format) noexcept {
  return format == SampleFormat::S32LE ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_S16_LE;
}

std::string alsa_text(std::string_view function, int rc) { return alsa::error(function, rc).text; }

}  // namespace

std::string_view format_name(SampleFormat format) noexcept {
  return format == SampleFormat::S32LE ? "S32LE" : "S16LE";
}

// A float has a 24-bit significand, so the 32-bit format is credited with 24 exact bits.
std::uint32_t exact_bits(SampleFormat format) noexcept { return format == SampleFormat::S32LE ? 24 : 16; }

namespace {

// Keeps a DeviceReservation behind the CardHold interface, so destroying the hold destroys the
// reservation with it.
class ReservedCard final : public CardHold {
 public:
  explicit ReservedCard(DeviceReservation reservation) : reservation_(std::move(reservation)) {}

 private:
  DeviceReservation reservation_;
};

}  // namespace

std::expected<std::unique_ptr<CardHold>, std::string> reserve_card(std::uint32_t card) {
  auto reservation = DeviceReservation::acquire(card);
  if (!reservation) return std::unexpected(std::move(reservation.error()));
  return std::make_unique<ReservedCard>(std::move(*reservation));
}

std::expected<std::unique_ptr<CardHold>, std::string> reserve_nothing(std::uint32_t) {
  // A null hold inside a successful result: callers carry on as if the card were reserved and have
  // nothing to release.
  return std::unique_ptr<CardHold>{};
}

// Tries up to busy_attempts times and sleeps after each busy answer. With a count of zero or less
// the device is never opened and the result is the still-busy error with an empty detail.
Result<alsa::Pcm> open_hw_pcm(const std::string& hw_id, const Seams& seams, const std::atomic<bool>* stop) {
  std::string last;
  for (int attempt = 1; attempt <= seams.busy_attempts; ++attempt) {
    auto pcm = alsa::Pcm::open(hw_id, SND_PCM_STREAM_PLAYBACK, 0);
    if (pcm) return std::move(*pcm);
    // Waiting can help with EBUSY alone; another error is returned at once with its own text.
    if (pcm.error().code != EBUSY) return fail(pcm.error().text);
    last = pcm.error().text;
    // A stopped playback does not wait for the card any longer.
    if (stop && stop->load()) return fail(last);
    std::this_thread::sleep_for(seams.busy_pause);  // resumes after a signal
    // Checked again after the sleep, so a stop made during the pause prevents one more open.
    if (stop && stop->load()) return fail(last);
  }
  // probe() recognises this prefix and reports a busy card, so the text has to keep starting with
  // still_busy.
  return fail(fmt::format("{} après attente : {}", still_busy, last));
}

// Narrows a full configuration space step by step, installs it, then reads back what the device
// really runs at. Any refused step returns an error naming the call.
Result<std::uint64_t> configure(const alsa::Pcm& pcm, SampleFormat format, std::uint32_t rate,
                                std::uint16_t channels) {
  snd_pcm_t* p = pcm.get();
  std::optional<alsa::HwParams> any;
  try {
    auto filled = alsa::HwParams::any(pcm);
    if (!filled) return fail("hw_params any: " + filled.error().text);
    any.emplace(std::move(*filled));
  } catch (const std::bad_alloc&) {
    return fail("hw_params any: " + alsa_text("snd_pcm_hw_params_malloc", -ENOMEM));
  }
  snd_pcm_hw_params_t* hw = any->get();
  if (int rc = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0)
    return fail("set_access: " + alsa_text("snd_pcm_hw_params_set_access", rc));
  if (int rc = snd_pcm_hw_params_set_format(p, hw, alsa_format(format)); rc < 0)
    return fail(fmt::format("set_format {}: {}", format_name(format), alsa_text("snd_pcm_hw_params_set_format", rc)));
  if (int rc = snd_pcm_hw_params_set_channels(p, hw, channels); rc < 0)
    return fail(fmt::format("set_channels {}: {}", channels, alsa_text("snd_pcm_hw_params_set_channels", rc)));
  // Turns off alsa-lib's own resampling, so the rate request below fails when the device cannot
  // run at that rate itself.
  if (int rc = snd_pcm_hw_params_set_rate_resample(p, hw, 0); rc < 0)
    return fail("set_rate_resample(false): " + alsa_text("snd_pcm_hw_params_set_rate_resample", rc));
  // The final 0 asks for exactly this rate, not one just above or below it.
  if (int rc = snd_pcm_hw_params_set_rate(p, hw, rate, 0); rc < 0)
    return fail(fmt::format("set_rate {}: {}", rate, alsa_text("snd_pcm_hw_params_set_rate", rc)));
  // Requests: what the device grants is taken as it is.
  unsigned buffer_us = 120000;
  // The period is a fifth of the buffer requested above: at 48000 Hz that is 1152 frames out of
  // 5760.
  unsigned period_us = 24000;
  (void)snd_pcm_hw_params_set_buffer_time_near(p, hw, &buffer_us, nullptr);
  (void)snd_pcm_hw_params_set_period_time_near(p, hw, &period_us, nullptr);
  if (int rc = snd_pcm_hw_params(p, hw); rc < 0) return fail("apply hw_params: " + alsa_text("snd_pcm_hw_params", rc));

  // The installed parameters are queried afresh, because the period in use is the device's choice
  // and may differ from the request.
  std::optional<alsa::HwParams> current;
  try {
    auto installed = alsa::HwParams::current(pcm);
    if (!installed) return fail("hw_params_current: " + installed.error().text);
    current.emplace(std::move(*installed));
  } catch (const std::bad_alloc&) {
    return fail("hw_params_current: " + alsa_text("snd_pcm_hw_params_malloc", -ENOMEM));
  }
  unsigned granted = 0;
  int dir = 0;
  if (int rc = snd_pcm_hw_params_get_rate(current->get(), &granted, &dir); rc < 0)
    return fail("get_rate: " + alsa_text("snd_pcm_hw_params_get_rate", rc));
  // A different rate would play the track at the wrong speed and pitch, so it counts as a refusal.
  if (granted != rate) return fail(fmt::format("rate obtenu {} ≠ demandé {}", granted, rate));
  snd_pcm_uframes_t period = 0;
  if (int rc = snd_pcm_hw_params_get_period_size(current->get(), &period, &dir); rc < 0)
    return fail("get_period_size: " + alsa_text("snd_pcm_hw_params_get_period_size", rc));
  // The floor of 64 frames keeps the caller's chunk from being empty or tiny; a chunk larger than
  // the real period is still written in full by write_all().
  return std::max<std::uint64_t>(period, 64);
}

std::int32_t to_s32(float sample) noexcept {
  if (std::isnan(sample)) return 0;
  const double v = std::round(static_cast<double>(sample) * 2147483648.0);
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::int16_t to_s16(float sample) noexcept {
  if (std::isnan(sample)) return 0;
  const float v = std::round(sample * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// As the function is noexcept, an allocation that fails in the resize ends the process; a buffer
// reserved for a chunk avoids allocating here.
void convert_s32(std::span<const float> in, std::vector<std::int32_t>& out) noexcept {
  out.clear();
  out.resize(in.size());  // within the capacity reserved for a chunk
  std::transform(in.begin(), in.end(), out.begin(), to_s32);
}

void convert_s16(std::span<const float> in, std::vector<std::int16_t>& out) noexcept {
  out.clear();
  out.resize(in.size());
  std::transform(in.begin(), in.end(), out.begin(), to_s16);
}

namespace {

// The installed format is `wanted`; else the ALSA error text.
std::optional<std::string> format_mismatch(snd_pcm_t* p, snd_pcm_format_t wanted) {
  snd_pcm_hw_params_t* params = nullptr;
  // Allocated on the stack and released when the function returns, so the check made for each
  // chunk needs no heap memory and no free.
  snd_pcm_hw_params_alloca(&params);
  if (int rc = snd_pcm_hw_params_current(p, params); rc < 0) return alsa_text("snd_pcm_hw_params_current", rc);
  snd_pcm_format_t installed = SND_PCM_FORMAT_UNKNOWN;
  if (int rc = snd_pcm_hw_params_get_format(params, &installed); rc < 0)
    return alsa_text("snd_pcm_hw_params_get_format", rc);
  // No call has failed at this point, so -EINVAL supplies the error text for a format that
  // differs.
  if (installed != wanted) return alsa_text("snd_pcm_hw_params_get_format", -EINVAL);
  return std::nullopt;
}

// Writes until the buffer is used up. Progress is counted in samples while ALSA counts frames:
// with 2048 stereo samples, a short write of 600 frames advances by 1200 and leaves 848 samples,
// or 424 frames, for the next round.
template <class T>
Result<void> write_all(snd_pcm_t* p, const std::vector<T>& samples, std::uint16_t channels,
                       std::string_view what) {
  std::size_t written = 0;
  const std::size_t count = samples.size();
  while (written < count) {
    const snd_pcm_sframes_t frames = snd_pcm_bytes_to_frames(p, static_cast<ssize_t>((count - written) * sizeof(T)));
    // Also ends the loop when the conversion returns a negative error, which must not reach the
    // unsigned frame count below.
    if (frames <= 0) break;  // less than one frame left
    const snd_pcm_sframes_t r = snd_pcm_writei(p, samples.data() + written, static_cast<snd_pcm_uframes_t>(frames));
    if (r >= 0) {
      written += static_cast<std::size_t>(r) * channels;
    } else if (snd_pcm_recover(p, static_cast<int>(r), 1) < 0) {
      return fail(fmt::format("writei {}: {}", what, alsa_text("snd_pcm_writei", static_cast<int>(r))));
    }
  }
  return {};
}

}  // namespace

Result<void> write_chunk(const alsa::Pcm& pcm, SampleFormat format, std::span<const float> samples,
                         std::vector<std::int32_t>& scratch32, std::vector<std::int16_t>& scratch16,
                         std::uint16_t channels) {
  // With zero channels write_all() would never advance, so at least one is assumed.
  channels = std::max<std::uint16_t>(channels, 1);
  if (format == SampleFormat::S32LE) {
    convert_s32(samples, scratch32);
    // The write call takes an untyped pointer, so samples of another width than the installed
    // format would be misread; the format is therefore compared before each chunk.
    if (auto e = format_mismatch(pcm.get(), SND_PCM_FORMAT_S32_LE)) return fail("io_i32: " + *e);
    return write_all(pcm.get(), scratch32, channels, "S32");
  }
  convert_s16(samples, scratch16);
  if (auto e = format_mismatch(pcm.get(), SND_PCM_FORMAT_S16_LE)) return fail("io_i16: " + *e);
  return write_all(pcm.get(), scratch16, channels, "S16");
}

std::expected<Accepted, FallbackReason> probe(const std::string& hw_id, std::uint32_t rate, std::uint16_t channels,
                                              const Seams& seams) {
  // Declared before pcm, so on every return the stream is closed before the reservation is
  // released.
  std::unique_ptr<CardHold> hold;
  if (const auto card = device_reservation::card_index_from_hw_id(hw_id)) {
    if (auto held = seams.reserve(*card)) {
      hold = std::move(*held);
    } else {
      log_at(log::Level::Debug, "🔒 Réservation carte {} impossible : {}", *card, held.error());
    }
  }
  // No stop flag is passed, so a busy card costs the full number of attempts and pauses.
  auto pcm = open_hw_pcm(hw_id, seams);
  if (!pcm) {
    log_at(log::Level::Info, "🎚️  ALSA exclusive : ouverture de {} impossible ({}) → sortie système partagée", hw_id,
           pcm.error());
    // The error text decides the reason: the still_busy prefix means the card stayed busy,
    // anything else that it could not be opened.
    return std::unexpected(pcm.error().starts_with(still_busy) ? FallbackReason::AppareilOccupe
                                                               : FallbackReason::Indisponible);
  }
  // The 32-bit format is tried first because it keeps more exact bits. Both tries use the same
  // open stream, and configure() starts from the full set of parameters each time.
  for (const SampleFormat format : {SampleFormat::S32LE, SampleFormat::S16LE}) {
    auto period = configure(*pcm, format, rate, channels);
    if (period) {
      log_at(log::Level::Info, "🎚️  ALSA exclusive : {} accepte {} Hz / {} ch en {} (période {} frames)", hw_id, rate,
             channels, format_name(format), *period);
      // Stream and hold end with this return, so the caller gets just the period and format and
      // must open the device again to play.
      return Accepted{*period, format};
    }
    log_at(log::Level::Debug, "🎚️  ALSA exclusive : {} refusé sur {} — {}", format_name(format), hw_id, period.error());
  }
  log_at(log::Level::Info, "🎚️  ALSA exclusive : aucun format accepté par {} à {} Hz / {} ch → sortie système partagée",
         hw_id, rate, channels);
  return std::unexpected(FallbackReason::FormatRefuse);
}

}  // namespace kal::core::audio_output::exclusive_alsa

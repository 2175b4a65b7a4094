/*
 * Lists ALSA's playback PCMs, probes what they accept and plays float audio through them. AlsaHost
 * turns hints into AlsaDevice objects that hold only names, so each capability query opens the PCM
 * afresh and closes it on return. Building a stream opens it again in blocking mode, negotiates
 * hardware and then software parameters, and hands the prepared PCM to an AlsaStream. That stream
 * starts its thread on play, where both callbacks run, and joins it in the destructor.
 */
#include "platform/audio/alsa_host.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>

#include "platform/alsa/listing.hpp"
#include "platform/alsa/pcm.hpp"

namespace kal::platform::audio {
namespace {

// Links ALSA's format, which the probes test, to the library's format, which they report.
struct FormatPair {
  snd_pcm_format_t alsa;
  SampleFormat format;
};

// The library's formats ALSA can carry, in the order the ranges are listed.
constexpr FormatPair formats[] = {
    {SND_PCM_FORMAT_S8, SampleFormat::I8},
    {SND_PCM_FORMAT_S16, SampleFormat::I16},
    {SND_PCM_FORMAT_S24, SampleFormat::I24},
    {SND_PCM_FORMAT_S32, SampleFormat::I32},
    {SND_PCM_FORMAT_U8, SampleFormat::U8},
    {SND_PCM_FORMAT_U16, SampleFormat::U16},
    {SND_PCM_FORMAT_U24, SampleFormat::U24},
    {SND_PCM_FORMAT_U32, SampleFormat::U32},
    {SND_PCM_FORMAT_FLOAT, SampleFormat::F32},
    {SND_PCM_FORMAT_FLOAT64, SampleFormat::F64},
    {SND_PCM_FORMAT_DSD_U8, SampleFormat::DsdU8},
    {SND_PCM_FORMAT_DSD_U16_LE, SampleFormat::DsdU16},
    {SND_PCM_FORMAT_DSD_U32_LE, SampleFormat::DsdU32},
};

// The cap also keeps the count within the 16 bits it is later cast to.
constexpr unsigned channel_cap = 32;
// Without a wish, a stream buffers 100 ms in periods of a quarter of that.
constexpr unsigned default_buffer_us = 100'000;

// Clamps instead of wrapping: where unsigned long has 64 bits, 4294967296 becomes 4294967295,
// while a plain cast would give 0.
std::uint32_t to_u32(unsigned long value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(value);
}

// An open PCM with its unrestricted parameter space. They travel together because ALSA's tests
// need both the handle and the space.
struct Probe {
  alsa::Pcm pcm;
  alsa::HwParams any;
};

Result<Probe> open_probe(const std::string& name) {
  // Non-blocking mode makes a busy device fail at once instead of holding up the query until it is
  // free.
  auto pcm = alsa::Pcm::open(name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (!pcm) return fail(std::move(pcm.error().text));
  auto any = alsa::HwParams::any(*pcm);
  if (!any) return fail(std::move(any.error().text));
  return Probe{std::move(*pcm), std::move(*any)};
}

// A test leaves the space as it was, so one probe can be asked about many formats in turn.
bool accepts(const Probe& probe, snd_pcm_format_t format) {
  return snd_pcm_hw_params_test_format(probe.pcm.get(), probe.any.get(), format) == 0;
}

// The space of one format, or none when the format is refused.
std::optional<alsa::HwParams> restrict_to(const Probe& probe, snd_pcm_format_t format) {
  // Setting a format narrows the space for good, so it is done on a copy and probe.any stays
  // whole.
  alsa::HwParams params(probe.any);
  if (snd_pcm_hw_params_set_format(probe.pcm.get(), params.get(), format) < 0) return std::nullopt;
  return params;
}

unsigned max_channels(const alsa::HwParams& params) {
  unsigned channels = 0;
  snd_pcm_hw_params_get_channels_max(params.get(), &channels);
  return std::min(channels, channel_cap);
}

// Sizes are in frames. If either limit cannot be read there is no range at all, rather than half
// of one.
std::optional<BufferRange> buffer_limits(const alsa::HwParams& params) {
  snd_pcm_uframes_t min = 0, max = 0;
  if (snd_pcm_hw_params_get_buffer_size_min(params.get(), &min) < 0 ||
      snd_pcm_hw_params_get_buffer_size_max(params.get(), &max) < 0)
    return std::nullopt;
  return usable_range(to_u32(min), to_u32(max));
}

// Without a line break, find gives npos and substr returns the whole text; "Card\nFront speakers"
// gives "Card".
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Owns a PCM that is already configured and prepared, and the thread that feeds it. After play,
// the thread alone uses the PCM, the buffer and the callbacks; stop_ is the one member both sides
// touch while it runs.
class AlsaStream final : public OutputStream {
 public:
  AlsaStream(alsa::Pcm pcm, std::uint16_t channels, snd_pcm_uframes_t period, DataCallback data,
             ErrorCallback error)
      : pcm_(std::move(pcm)),
        channels_(channels),
        period_(period),
        buffer_(period * channels),
        data_(std::move(data)),
        error_(std::move(error)) {}

  // The join must finish before the members go, as the thread still uses them, and destroying a
  // joinable std::thread ends the program. The thread sees the flag only between calls, so this
  // can wait for a callback or a blocking write. The stream must not be destroyed from its own
  // callbacks, because a thread cannot join itself.
  ~AlsaStream() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  Result<void> play() override {
    // The thread stays joinable from its start until the destructor, even after run has returned,
    // so later calls succeed without starting another.
    if (thread_.joinable()) return {};
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
    return {};
  }

 private:
  // Renders one period, writes it blocking; the write paces the loop.
  void run() {
    // Relaxed order is enough, since the flag publishes no other data and the join does the
    // synchronizing.
    while (!stop_.load(std::memory_order_relaxed)) {
      // The buffer holds one period of interleaved samples and is not cleared between rounds, so
      // the callback must write every sample or the former period's values are played again.
      data_(std::span<float>(buffer_));
      const float* at = buffer_.data();
      snd_pcm_uframes_t left = period_;
      while (left > 0) {
        if (stop_.load(std::memory_order_relaxed)) return;
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), at, left);
        // A write may take fewer frames than offered. With 1200 frames left in stereo and n = 500,
        // the pointer moves 1000 floats and 700 frames remain.
        if (n >= 0) {
          at += static_cast<std::size_t>(n) * channels_;
          left -= static_cast<snd_pcm_uframes_t>(n);
          continue;
        }
        const int code = static_cast<int>(n);
        if (code == -EINTR) continue;
        // An underrun (-EPIPE) is reported and a suspend (-ESTRPIPE) is not, but both are
        // recovered from. The pointer and count are untouched, so the unwritten rest of the period
        // goes out next. The final 1 keeps snd_pcm_recover from printing messages.
        if (code == -EPIPE || code == -ESTRPIPE) {
          if (code == -EPIPE)
            error_(StreamError{StreamErrorKind::Underrun, alsa::error("snd_pcm_writei", code).text});
          const int rc = snd_pcm_recover(pcm_.get(), code, 1);
          if (rc >= 0) continue;
          // Invalidated is the last report of a stream: the thread ends after it, here and for any
          // other write error below.
          error_(StreamError{StreamErrorKind::Invalidated, alsa::error("snd_pcm_recover", rc).text});
          return;
        }
        error_(StreamError{StreamErrorKind::Invalidated, alsa::error("snd_pcm_writei", code).text});
        return;
      }
    }
  }

  alsa::Pcm pcm_;
  std::uint16_t channels_;
  snd_pcm_uframes_t period_;
  std::vector<float> buffer_;
  DataCallback data_;
  ErrorCallback error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Opens the PCM in blocking mode, unlike the probes, because the write in run relies on waiting
// for room. The order is fixed: the hardware parameters must be installed before the software
// ones, which are computed from the granted sizes.
Result<std::unique_ptr<OutputStream>> open_stream(const std::string& name, const StreamConfig& config,
                                                  DataCallback data, ErrorCallback error) {
  if (config.channels == 0 || config.rate == 0) return fail("a stream needs a rate and channels");
  auto pcm = alsa::Pcm::open(name, SND_PCM_STREAM_PLAYBACK, 0);
  if (!pcm) return fail(std::move(pcm.error().text));
  auto params = alsa::HwParams::any(*pcm);
  if (!params) return fail(std::move(params.error().text));
  snd_pcm_t* p = pcm->get();
  snd_pcm_hw_params_t* hw = params->get();
  // Each step runs only while the former ones succeeded; the first failure is the answer.
  std::optional<std::string> failure;
  // A false return always leaves a text in failure, which is why the two returns below may
  // dereference it unchecked.
  auto step = [&](std::string_view function, int rc) {
    if (rc < 0) failure = alsa::error(function, rc).text;
    return rc >= 0;
  };
  snd_pcm_uframes_t buffer = config.buffer_frames.value_or(0), period = 0;
  unsigned buffer_us = default_buffer_us;
  // Each call narrows the space for the next. The format is float because the stream's buffer is,
  // and the rate's direction 0 demands exactly the rate asked for, not a near one.
  bool configured =
      step("snd_pcm_hw_params_set_access",
           snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) &&
      step("snd_pcm_hw_params_set_format", snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_FLOAT)) &&
      step("snd_pcm_hw_params_set_channels", snd_pcm_hw_params_set_channels(p, hw, config.channels)) &&
      step("snd_pcm_hw_params_set_rate", snd_pcm_hw_params_set_rate(p, hw, config.rate, 0));
  // A wished size is replaced by the nearest one allowed. Without a wish the size comes from the
  // time: 100 ms at 48000 Hz is 4800 frames.
  if (configured && config.buffer_frames)
    configured = step("snd_pcm_hw_params_set_buffer_size_near",
                      snd_pcm_hw_params_set_buffer_size_near(p, hw, &buffer));
  else if (configured)
    configured = step("snd_pcm_hw_params_set_buffer_time_near",
                      snd_pcm_hw_params_set_buffer_time_near(p, hw, &buffer_us, nullptr)) &&
                 step("snd_pcm_hw_params_get_buffer_size", snd_pcm_hw_params_get_buffer_size(hw, &buffer));
  // A buffer of 4800 frames asks for periods of 1200; the lower bound of 1 matters for buffers
  // under 4 frames, where the division gives 0.
  period = std::max<snd_pcm_uframes_t>(buffer / 4, 1);
  // The sizes are read back after installation, since the values set so far were only requests and
  // everything below must use what was granted.
  configured =
      configured &&
      step("snd_pcm_hw_params_set_period_size_near",
           snd_pcm_hw_params_set_period_size_near(p, hw, &period, nullptr)) &&
      step("snd_pcm_hw_params", snd_pcm_hw_params(p, hw)) &&
      step("snd_pcm_hw_params_get_buffer_size", snd_pcm_hw_params_get_buffer_size(hw, &buffer)) &&
      step("snd_pcm_hw_params_get_period_size", snd_pcm_hw_params_get_period_size(hw, &period, nullptr));
  if (!configured) return fail(std::move(*failure));
  if (period == 0) return fail("the device grants no period");

  snd_pcm_sw_params_t* sw = nullptr;
  // This memory lies on the function's stack and goes when it returns, so there is no free call on
  // any path.
  snd_pcm_sw_params_alloca(&sw);
  // Playback starts by itself once this many frames are queued: 4800 - 1200 = 3600, or three
  // periods. With a buffer no larger than a period the difference would be 0 or wrap around, so
  // one period is used.
  const snd_pcm_uframes_t start = buffer > period ? buffer - period : period;
  const bool ready =
      step("snd_pcm_sw_params_current", snd_pcm_sw_params_current(p, sw)) &&
      step("snd_pcm_sw_params_set_start_threshold", snd_pcm_sw_params_set_start_threshold(p, sw, start)) &&
      step("snd_pcm_sw_params_set_avail_min", snd_pcm_sw_params_set_avail_min(p, sw, period)) &&
      step("snd_pcm_sw_params", snd_pcm_sw_params(p, sw)) && step("snd_pcm_prepare", snd_pcm_prepare(p));
  if (!ready) return fail(std::move(*failure));
  return std::make_unique<AlsaStream>(std::move(*pcm), config.channels, period, std::move(data),
                                      std::move(error));
}

class AlsaHost final : public Host {
 public:
  HostKind kind() const override { return HostKind::Alsa; }

  Result<std::vector<OutputDevice>> devices() override {
    auto hints = alsa::pcm_hints();
    if (!hints) return fail(std::move(hints.error().text));
    std::vector<OutputDevice> out;
    for (auto& hint : *hints) {
      // A hint without an IOID serves both directions and is kept; one that names a direction must
      // name "Output".
      if (hint.ioid && *hint.ioid != "Output") continue;
      std::optional<std::string> driver;
      if (hint.description) driver = first_line(*hint.description);
      out.emplace_back(std::make_shared<AlsaDevice>(std::move(hint.name), std::move(driver)));
    }
    return out;
  }

  // Cannot fail: when the hints are unavailable or have no entry for "default", only the driver
  // text is missing. The PCM is not opened here, so its absence shows up in a later query or
  // stream.
  OutputDevice default_output_device() override {
    std::optional<std::string> driver;
    if (auto hints = alsa::pcm_hints()) {
      for (const auto& hint : *hints)
        if (hint.name == "default" && hint.description) driver = first_line(*hint.description);
    }
    return OutputDevice(std::make_shared<AlsaDevice>("default", std::move(driver)));
  }

  Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputDevice& device,
                                                            const StreamConfig& config, DataCallback data,
                                                            ErrorCallback error) override {
    // The pointer is null when the handle is not an AlsaDevice, and then there is no PCM name to
    // open.
    const auto* alsa_device = device.as<AlsaDevice>();
    if (alsa_device == nullptr) return fail("not a device of the ALSA host");
    return open_stream(alsa_device->pcm_name(), config, std::move(data), std::move(error));
  }
};

}  // namespace

Result<DeviceDescription> AlsaDevice::description() const {
  return DeviceDescription{name_, std::nullopt, driver_};
}

Result<std::vector<ConfigRange>> AlsaDevice::output_configs() const {
  auto probe = open_probe(name_);
  if (!probe) return fail(std::move(probe.error()));
  // The limits are the device's whole space, shared by every format's range.
  unsigned min_rate = 0, max_rate = 0;
  snd_pcm_hw_params_get_rate_min(probe->any.get(), &min_rate, nullptr);
  snd_pcm_hw_params_get_rate_max(probe->any.get(), &max_rate, nullptr);
  const auto channels = static_cast<std::uint16_t>(max_channels(probe->any));
  const auto buffer = buffer_limits(probe->any);
  std::vector<ConfigRange> ranges;
  for (const auto& pair : formats) {
    // Limits taken over the whole space do not promise that each combination inside a range can be
    // opened.
    if (accepts(*probe, pair.alsa)) ranges.push_back(ConfigRange{channels, min_rate, max_rate, buffer, pair.format});
  }
  return ranges;
}

Result<DeviceConfig> AlsaDevice::default_output_config() const {
  auto probe = open_probe(name_);
  if (!probe) return fail(std::move(probe.error()));
  const FormatPair* chosen = nullptr;
  for (const auto& pair : formats) {
    if (!accepts(*probe, pair.alsa)) continue;
    // The first accepted format is kept unless float turns up later. With S16, S32 and float
    // accepted, S16 is chosen and then replaced by float; a later FLOAT64 changes nothing.
    if (chosen == nullptr || pair.format == SampleFormat::F32) chosen = &pair;
  }
  if (chosen == nullptr) return fail("the device accepts no sample format");
  // Rates and channels are tested in the chosen format's space, as a device may allow less there
  // than in its whole space.
  auto params = restrict_to(*probe, chosen->alsa);
  if (!params) return fail("the device accepts no sample format");
  snd_pcm_t* pcm = probe->pcm.get();
  DeviceConfig config;
  config.sample_format = chosen->format;
  // These tests do not narrow params, so the channel test and the buffer limits below cover the
  // format as a whole and not just the rate picked here.
  if (snd_pcm_hw_params_test_rate(pcm, params->get(), 48000, 0) == 0) {
    config.rate = 48000;
  } else if (snd_pcm_hw_params_test_rate(pcm, params->get(), 44100, 0) == 0) {
    config.rate = 44100;
  } else {
    unsigned max = 0;
    snd_pcm_hw_params_get_rate_max(params->get(), &max, nullptr);
    config.rate = max;
  }
  config.channels = snd_pcm_hw_params_test_channels(pcm, params->get(), 2) == 0
                        ? 2
                        : static_cast<std::uint16_t>(max_channels(*params));
  config.buffer_range = buffer_limits(*params);
  return config;
}

std::unique_ptr<Host> make_alsa_host() {
  return std::make_unique<AlsaHost>();
}

}  // namespace kal::platform::audio

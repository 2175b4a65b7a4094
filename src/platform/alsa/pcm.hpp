#pragma once
// Owned ALSA PCM handles and hardware parameter sets.
#include <alsa/asoundlib.h>

#include <string>

#include "platform/alsa/error.hpp"

namespace kal::platform::alsa {

// An open PCM, closed by the destructor. Move-only.
class Pcm {
 public:
  // snd_pcm_open of `name`; `mode` is 0 (blocking) or SND_PCM_NONBLOCK.
  // Blocking until ALSA has opened the device.
  static Expected<Pcm> open(const std::string& name, snd_pcm_stream_t stream, int mode);

  Pcm(Pcm&& other) noexcept : pcm_(other.pcm_) { other.pcm_ = nullptr; }
  Pcm& operator=(Pcm&& other) noexcept;
  Pcm(const Pcm&) = delete;
  Pcm& operator=(const Pcm&) = delete;
  ~Pcm();

  snd_pcm_t* get() const noexcept { return pcm_; }

 private:
  explicit Pcm(snd_pcm_t* pcm) noexcept : pcm_(pcm) {}
  snd_pcm_t* pcm_ = nullptr;
};

// One hardware parameter space. Copies are independent spaces.
class HwParams {
 public:
  // The whole space the PCM offers (snd_pcm_hw_params_any).
  static Expected<HwParams> any(const Pcm& pcm);
  // The parameters installed on the PCM (snd_pcm_hw_params_current).
  static Expected<HwParams> current(const Pcm& pcm);

  HwParams(const HwParams& other);
  HwParams& operator=(const HwParams&) = delete;
  HwParams(HwParams&& other) noexcept : params_(other.params_) { other.params_ = nullptr; }
  HwParams& operator=(HwParams&&) = delete;
  ~HwParams();

  snd_pcm_hw_params_t* get() const noexcept { return params_; }

 private:
  HwParams();
  snd_pcm_hw_params_t* params_ = nullptr;
};

}  // namespace kal::platform::alsa

/*
 * Implements the owning wrappers, in which a null pointer marks an object that was moved from and
 * has nothing to release.
 */
#include "platform/alsa/pcm.hpp"

#include <new>

namespace kal::platform::alsa {

Expected<Pcm> Pcm::open(const std::string& name, snd_pcm_stream_t stream, int mode) {
  snd_pcm_t* pcm = nullptr;
  if (const int rc = snd_pcm_open(&pcm, name.c_str(), stream, mode); rc < 0)
    return std::unexpected(error("snd_pcm_open", rc));
  return Pcm(pcm);
}

Pcm& Pcm::operator=(Pcm&& other) noexcept {
  // Without this test a self-move would close the handle and then keep null.
  if (this != &other) {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = other.pcm_;
    other.pcm_ = nullptr;
  }
  return *this;
}

Pcm::~Pcm() {
  if (pcm_) snd_pcm_close(pcm_);
}

HwParams::HwParams() {
  if (snd_pcm_hw_params_malloc(&params_) < 0) throw std::bad_alloc();
}

// The delegated constructor allocates a separate space first, and the copy then fills it, so
// narrowing one leaves the other alone.
HwParams::HwParams(const HwParams& other) : HwParams() {
  snd_pcm_hw_params_copy(params_, other.params_);
}

HwParams::~HwParams() {
  if (params_) snd_pcm_hw_params_free(params_);
}

Expected<HwParams> HwParams::any(const Pcm& pcm) {
  HwParams params;
  if (const int rc = snd_pcm_hw_params_any(pcm.get(), params.params_); rc < 0)
    return std::unexpected(error("snd_pcm_hw_params_any", rc));
  // The return moves the pointer into the result, leaving null for the local's destructor to skip.
  return params;
}

Expected<HwParams> HwParams::current(const Pcm& pcm) {
  HwParams params;
  if (const int rc = snd_pcm_hw_params_current(pcm.get(), params.params_); rc < 0)
    return std::unexpected(error("snd_pcm_hw_params_current", rc));
  return params;
}

}  // namespace kal::platform::alsa

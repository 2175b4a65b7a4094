#pragma once
// RAII over one libsoxr stream: interleaved 32-bit float in and out, one
// thread, a fixed rate ratio. Owned by one thread; no locks.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

struct soxr;

namespace kal::platform::soxr {

// The library's quality recipes we use.
enum class Recipe { very_high, high, medium, low };  // SOXR_VHQ, SOXR_HQ, SOXR_MQ, SOXR_LQ

// The one maker of soxr error texts: the library's own message.
std::string error_text(const char* error);

class Stream {
 public:
  // Fails on a zero or non-finite rate, no channel, or the library's refusal.
  static Result<Stream> create(double input_rate, double output_rate, unsigned channels, Recipe recipe);

  // Takes every frame of `input` (interleaved, whole frames) and appends the
  // output frames it yields to `output`. The output is aligned with the
  // input: the filter's delay is already compensated.
  Result<void> process(std::span<const float> input, std::vector<float>& output);
  // End of input: appends what the filter still holds.
  Result<void> flush(std::vector<float>& output);
  // Back to a fresh stream with the same parameters.
  Result<void> clear();

  unsigned channels() const { return channels_; }

 private:
  struct Free {
    void operator()(::soxr* s) const noexcept;
  };
  Stream(::soxr* s, unsigned channels, double ratio) : handle_(s), channels_(channels), ratio_(ratio) {}
  Result<void> run(const float* input, std::size_t frames, std::vector<float>& output);

  std::unique_ptr<::soxr, Free> handle_;
  unsigned channels_ = 1;
  double ratio_ = 1.0;  // output rate / input rate
};

}  // namespace kal::platform::soxr

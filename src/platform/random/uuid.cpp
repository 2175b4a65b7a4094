#include "platform/random/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <random>

namespace kal::platform::random {

void fill_random(std::span<std::uint8_t> out) noexcept {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return;
  try {
    std::random_device device;
    for (auto& byte : out) byte = static_cast<std::uint8_t>(device());
  } catch (...) {
    std::mt19937_64 fallback(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (auto& byte : out) byte = static_cast<std::uint8_t>(fallback());
  }
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  fill_random(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace kal::platform::random

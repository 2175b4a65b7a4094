#include "platform/random/uuid.hpp"

#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

namespace {

// The random bytes of the ids, drawn from fill_random a page at a time; a
// forked child draws its own.
void id_random(std::span<std::uint8_t> out) noexcept {
  thread_local std::array<std::uint8_t, 4096> pool{};
  thread_local std::size_t used = pool.size();
  thread_local pid_t owner = 0;
  if (const pid_t self = ::getpid(); self != owner) {
    owner = self;
    used = pool.size();
  }
  if (used + out.size() > pool.size()) {
    fill_random(pool);
    used = 0;
  }
  std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(used), out.size(), out.begin());
  // Each byte is handed out once.
  std::fill_n(pool.begin() + static_cast<std::ptrdiff_t>(used), out.size(), std::uint8_t{0});
  used += out.size();
}

std::string written(const std::array<std::uint8_t, 16>& b, bool hyphens) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

// Milliseconds and sequence of the last version-7 id, as (ms << 12) | seq.
std::atomic<std::uint64_t> last_v7{0};

std::array<std::uint8_t, 16> v7_bytes() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  std::uint64_t prev = last_v7.load(std::memory_order_relaxed);
  std::uint64_t next = 0;
  do {
    // A sequence past 4095 or a clock set back carries on from the last id.
    next = std::max<std::uint64_t>((ms & 0xffffffffffffULL) << 12, prev + 1);
  } while (!last_v7.compare_exchange_weak(prev, next, std::memory_order_relaxed));
  std::array<std::uint8_t, 16> b{};
  id_random(b);
  const std::uint64_t stamp = next >> 12;
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stamp >> (40 - 8 * i));
  const auto seq = static_cast<std::uint16_t>(next & 0xfff);
  b[6] = static_cast<std::uint8_t>(0x70 | (seq >> 8));  // version 7
  b[7] = static_cast<std::uint8_t>(seq & 0xff);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return b;
}

}  // namespace

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  id_random(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return written(b, true);
}

std::string uuid_v7() { return written(v7_bytes(), true); }

std::string uuid_v7_hex() { return written(v7_bytes(), false); }

}  // namespace kal::platform::random

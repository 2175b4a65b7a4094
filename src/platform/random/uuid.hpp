#pragma once
// Random identifiers from the system's cryptographic generator (OpenSSL).
#include <cstdint>
#include <span>
#include <string>

namespace kal::platform::random {

// Fills `out` with random bytes. Never fails: should OpenSSL's generator
// refuse (no entropy source), std::random_device fills the bytes instead.
void fill_random(std::span<std::uint8_t> out) noexcept;

// A random version-4 UUID in its hyphenated lower-case form, 36 characters
// (8-4-4-4-12 hexadecimal digits), e.g. "3f2b8c1e-9a4d-4e7f-b0c2-5d6e7f8a9b0c".
std::string uuid_v4();

// A time-ordered version-7 UUID in the same hyphenated form: 48 bits of
// Unix milliseconds, a 12-bit sequence that keeps the ids of one process
// strictly increasing within a millisecond, then 62 random bits. New ids
// sort after older ones as text, so a key of them grows at its end.
std::string uuid_v7();
// The same 16 bytes as 32 hexadecimal digits without hyphens.
std::string uuid_v7_hex();

}  // namespace kal::platform::random

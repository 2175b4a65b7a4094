#pragma once
// Bytes that do not compress, the same for the same seed.
#include <cstddef>
#include <random>
#include <string>

namespace kal::test {

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace kal::test

#pragma once
// The session's key material: the AES-128-CBC cipher of the audio packets
// and the AES key wrapped with the receiver's RSA public key (OpenSSL).
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::sender::crypto {

// The public half of the key pair every AirPlay 1 receiver holds (its
// modulus, standard base64; exponent 65537). Public by nature: receivers
// keep the private half.
extern const std::string_view RECEIVER_MODULUS;

// The first 8 bytes of a fresh random version-4 UUID, big-endian.
std::uint64_t uuid_prefix();

// DER: tag, definite length, content.
std::vector<std::uint8_t> der(std::uint8_t tag, std::span<const std::uint8_t> content);
// An INTEGER of the big-endian unsigned `number` (a zero byte put in front
// when its top bit is set).
std::vector<std::uint8_t> der_uint(std::span<const std::uint8_t> number);

// Standard base64 without padding.
std::string base64_unpadded(std::span<const std::uint8_t> bytes);

// `key` encrypted with RSA-OAEP (SHA-1, MGF1-SHA-1) under the public key of
// `modulus_base64` and exponent 65537, as unpadded base64.
Result<std::string> wrap_key(std::span<const std::uint8_t> key, std::string_view modulus_base64);

class Cipher {
 public:
  // A fresh random key and IV.
  static Result<Cipher> random();
  static Result<Cipher> with(const std::array<std::uint8_t, 16>& key, const std::array<std::uint8_t, 16>& iv);

  // Encrypts the largest whole-block prefix of `frame` in place, from the
  // session IV. False when OpenSSL refused (the frame is then unchanged).
  bool encrypt_prefix(std::span<std::uint8_t> frame);

  const std::array<std::uint8_t, 16>& key() const { return key_; }
  const std::array<std::uint8_t, 16>& iv() const { return iv_; }

 private:
  struct Free {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::array<std::uint8_t, 16> key_{};
  std::array<std::uint8_t, 16> iv_{};
  std::unique_ptr<EVP_CIPHER_CTX, Free> ctx_;
};

}  // namespace kal::core::sender::crypto

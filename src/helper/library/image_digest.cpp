/*
 * Wraps OpenSSL's digest and block encoder to give text, the base64 side working in chunks so that
 * each length fits the encoder's int.
 */
#include "helper/library/image_digest.hpp"

#include <openssl/evp.h>

namespace kal::helper::library {

std::string md5_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3a gives "3", then "a".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xf];
  }
  return out;
}

std::string md5_hex(std::string_view text) {
  return md5_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // EVP_EncodeBlock writes 4 characters per 3 bytes and a NUL.
  constexpr std::size_t block = 3 * 1024 * 1024;
  out.reserve((bytes.size() + 2) / 3 * 4 + 1);
  std::string chunk;
  // The block is a multiple of 3, so "=" padding can arise only in the last chunk and the chunks
  // join into one valid text.
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    const std::size_t n = std::min(block, bytes.size() - at);
    // 5 bytes need 8 characters, plus 1 for the NUL, which the append below leaves out.
    chunk.resize((n + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(chunk.data()), bytes.data() + at,
                                        static_cast<int>(n));
    out.append(chunk.data(), static_cast<std::size_t>(written));
  }
  return out;
}

}  // namespace kal::helper::library

#pragma once
// minisign public keys and signatures, and their check with OpenSSL 3:
// Ed25519 over the file's BLAKE2b-512 ("ED", prehashed) or over the file
// itself ("Ed", legacy), then the global signature over the signature and
// the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::core::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false: "Ed"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard Base64 with its padding; fails on any other character.
Result<std::string> decode_base64(std::string_view text);

// A public-key file: an "untrusted comment:" line, then the key line.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The key as builds carry it: the whole public-key file, Base64.
Result<PublicKey> parse_public_key_base64(std::string_view base64);

// A signature file: untrusted comment, signature line, trusted comment, global
// signature line.
Result<Signature> parse_signature(std::string_view file_text);

// Checks key id, the signature of `message` and the global signature.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message);
// As verify, over the contents of `file` (mapped, never copied). Blocking.
Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);
// The same over an open regular file, readable; the descriptor stays open.
Result<void> verify_fd(const PublicKey& key, const Signature& signature, int fd);

}  // namespace kal::core::updater

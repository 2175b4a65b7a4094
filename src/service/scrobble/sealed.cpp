/*
 * Turns a credential into printable authenticated text and back. Both directions share one layout,
 * nonce then encrypted text then tag, so a change of sizes or order in seal must be mirrored in
 * unseal and would make values already stored unreadable. Failures come out as an empty optional
 * that does not say which step refused.
 */
#include "service/scrobble/sealed.hpp"

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <vector>

#include "helper/library/image_digest.hpp"
#include "platform/random/uuid.hpp"

namespace kal::service::sealed {
namespace {

constexpr std::size_t nonce_size = 12, tag_size = 16;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
int size(std::size_t n) { return static_cast<int>(n); }

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  // The length cap of 1 MiB also keeps the later narrowing to int in range.
  if (text.empty() || text.size() % 4 != 0 || text.size() > (std::size_t{1} << 20)) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // An '=' counts only in the last two places, and in the last but one only before another:
    // "QQ==" passes, "Q=Q=" does not.
    bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!digit && !padding) return std::nullopt;
  }
  std::vector<unsigned char> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), bytes(text), size(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields n = 3, of which two are dropped to
  // leave the one real byte.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace

std::optional<std::string> seal(const Key& key, std::string_view associated, std::string_view clear) {
  std::vector<unsigned char> out(nonce_size + clear.size() + tag_size);
  // GCM must not see a nonce twice under one key, so each call draws a new one; sealing the same
  // text again gives a different string.
  platform::random::fill_random(std::span(out.data(), nonce_size));
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // GCM fixes this order: key and nonce, associated data (null output), text, final, and only then
  // can the tag be read. The encrypted text is as long as the clear one: 20 bytes make 12 + 20 +
  // 16 = 48.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associated), size(associated.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), out.data() + nonce_size, &len, bytes(clear), size(clear.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), out.data() + nonce_size + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, out.data() + nonce_size + clear.size()) == 1;
  if (!ok) return std::nullopt;
  return std::string(prefix) + helper::library::base64(std::span<const std::uint8_t>(out.data(), out.size()));
}

std::optional<std::string> unseal(const Key& key, std::string_view associated, std::string_view stored) {
  if (!stored.starts_with(prefix)) return std::nullopt;
  auto raw = base64_decode(stored.substr(prefix.size()));
  // Exactly 28 bytes is a sealed empty text; with fewer, the subtraction below would wrap around.
  if (!raw || raw->size() < nonce_size + tag_size) return std::nullopt;
  const std::size_t text_size = raw->size() - nonce_size - tag_size;
  std::string clear(text_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(clear.data());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The tag is compared in the final call, so it is set before that, and the decrypted text is
  // handed out only once the whole chain has succeeded.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), raw->data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associated), size(associated.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out, &len, raw->data() + nonce_size, size(text_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, raw->data() + nonce_size + text_size) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
  if (!ok) return std::nullopt;
  return clear;
}

}  // namespace kal::service::sealed

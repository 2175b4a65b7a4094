#include "core/sender/crypto.hpp"

#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include "platform/random/uuid.hpp"

namespace kal::core::sender::crypto {

const std::string_view RECEIVER_MODULUS =
    "59dE8qLieItsH1WgjrcFRKj6eUWqi+bGLOX1HL3U3GhC/j0Qg90u3sG/1CUtwC5vOYvfDmFI6oSFXi5ELabWJmT2dKHzBJKa3k9ok+8t9ucRqMd6DZHJ2YCCLlDRKSKv6kDqnw4UwPdpOMXziC/AMj3Z/lUVX1G7WSHCAWKf1zNS1eLvqr+boEjXuBOitnZ/bDzPHrTOZz0Dew0uowxf/+sG+NCK3eQJVxqcaJ/vEHKIVd2M+5qL71yJQ+87X6oV3eaYvt3zWZYD6z5vYTcrtij2VZ9Zmni/UAaHqn9JdsBWLUEpVviYnhimNVvYFZeCXg/IdTQ+x4IRdiXNv5hEew==";

namespace {

std::string openssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "refusée";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) return fail("base64 illisible");
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

std::uint64_t uuid_prefix() {
  const std::string text = platform::random::uuid_v4();
  std::uint64_t n = 0;
  int digits = 0;
  for (char c : text) {
    if (c == '-') continue;
    if (digits++ == 16) break;
    n = n << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return n;
}

std::vector<std::uint8_t> der(std::uint8_t tag, std::span<const std::uint8_t> content) {
  std::vector<std::uint8_t> out{tag};
  const std::size_t n = content.size();
  if (n < 128) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    std::vector<std::uint8_t> length;
    for (std::size_t v = n; v > 0; v >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(0x80 + length.size()));
    append(out, length);
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<std::uint8_t> der_uint(std::span<const std::uint8_t> number) {
  std::vector<std::uint8_t> content;
  if (!number.empty() && (number[0] & 0x80)) content.push_back(0);
  content.insert(content.end(), number.begin(), number.end());
  return der(0x02, content);
}

std::string base64_unpadded(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

Result<std::string> wrap_key(std::span<const std::uint8_t> key, std::string_view modulus_base64) {
  auto modulus = base64_decode(modulus_base64);
  if (!modulus) return fail(modulus.error());
  static constexpr std::uint8_t rsa_oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  static constexpr std::uint8_t exponent[] = {0x01, 0x00, 0x01};
  std::vector<std::uint8_t> algorithm = der(0x06, rsa_oid);
  append(algorithm, {0x05, 0x00});
  std::vector<std::uint8_t> numbers = der_uint(*modulus);
  append(numbers, der_uint(exponent));
  std::vector<std::uint8_t> bits{0};
  append(bits, der(0x30, numbers));
  std::vector<std::uint8_t> info = der(0x30, algorithm);
  append(info, der(0x03, bits));
  const std::vector<std::uint8_t> spki = der(0x30, info);

  const unsigned char* at = spki.data();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(d2i_PUBKEY(nullptr, &at, static_cast<long>(spki.size())),
                                                           EVP_PKEY_free);
  if (!pkey) return fail(fmt::format("clé RSA : {}", openssl_reason()));
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  std::vector<std::uint8_t> wrapped(static_cast<std::size_t>(EVP_PKEY_get_size(pkey.get())));
  std::size_t size = wrapped.size();
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &size, key.data(), key.size()) <= 0) {
    ERR_clear_error();
    return fail("chiffrement RSA impossible");
  }
  wrapped.resize(size);
  return base64_unpadded(wrapped);
}

Result<Cipher> Cipher::random() {
  std::array<std::uint8_t, 16> key, iv;
  platform::random::fill_random(key);
  platform::random::fill_random(iv);
  return with(key, iv);
}

Result<Cipher> Cipher::with(const std::array<std::uint8_t, 16>& key, const std::array<std::uint8_t, 16>& iv) {
  Cipher c;
  c.key_ = key;
  c.iv_ = iv;
  c.ctx_.reset(EVP_CIPHER_CTX_new());
  if (!c.ctx_) return fail("AES-CBC indisponible");
  if (EVP_EncryptInit_ex(c.ctx_.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
    ERR_clear_error();
    return fail("clé AES refusée");
  }
  EVP_CIPHER_CTX_set_padding(c.ctx_.get(), 0);
  return c;
}

bool Cipher::encrypt_prefix(std::span<std::uint8_t> frame) {
  const std::size_t whole = frame.size() / 16 * 16;
  if (whole == 0) return true;
  if (EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv_.data()) != 1) {
    ERR_clear_error();
    return false;
  }
  int out = 0;
  std::array<std::uint8_t, 1536> scratch;
  if (whole > scratch.size()) return false;
  if (EVP_EncryptUpdate(ctx_.get(), scratch.data(), &out, frame.data(), static_cast<int>(whole)) != 1 ||
      static_cast<std::size_t>(out) != whole) {
    ERR_clear_error();
    return false;
  }
  std::copy(scratch.begin(), scratch.begin() + out, frame.begin());
  return true;
}

}  // namespace kal::core::sender::crypto

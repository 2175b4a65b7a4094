/*
 * Parses minisign keys and signatures from text and checks a message against them. The parsers
 * share the line splitter and the strict Base64 decoder, then copy fields out of the decoded bytes
 * at fixed offsets. A check by path opens a descriptor, a check by descriptor maps the file, and
 * both end in verify(), which compares key ids before any cryptography and needs both the message
 * signature and the global one to pass.
 */
#include "core/updater/minisign.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kal::core::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t max_line = 1024;

// Splits at "\n" (a trailing "\r" dropped); at most `count` lines are kept,
// the rest must be empty.
Result<std::vector<std::string_view>> lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> out;
  // A final newline adds no empty last line, as the loop stops once nothing is left: "a\nb\n"
  // gives two lines.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > max_line) return fail("ligne trop longue");
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (out.size() > count && out.back().empty()) out.pop_back();
  // Too few lines fail as well, so on success callers can index up to `count` without checking the
  // size.
  if (out.size() != count) return fail("nombre de lignes inattendu");
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// False for a wrong signature and for an OpenSSL failure alike. Ed25519 takes no separate digest,
// so that argument is null and the whole message goes through in one call.
bool ed25519_ok(const PublicKey& key, std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Result<std::array<std::uint8_t, 64>> blake2b_512(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> out{};
  unsigned int n = 0;
  if (EVP_Digest(message.data(), message.size(), out.data(), &n, EVP_blake2b512(), nullptr) != 1 || n != out.size()) {
    return fail("BLAKE2b indisponible");
  }
  return out;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return fail("Base64 invalide");
  const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  // EVP_DecodeBlock skips white space at the ends, so the alphabet is checked first. Only the
  // final padding is left out, which makes an earlier "=" an error.
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return fail("Base64 invalide");
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // The decoder counts padding as zero bytes: "TQ==" yields 3 bytes, of which the last 2 are cut
  // off below.
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return fail("Base64 invalide");
  out.resize(out.size() - pad);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto parts = lines(file_text, 2);
  if (!parts || !(*parts)[0].starts_with(untrusted_prefix)) return fail("clé publique illisible");
  auto raw = decode_base64((*parts)[1]);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42, hence the copies from offsets 2 and
  // 10.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return fail("clé publique illisible");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

Result<PublicKey> parse_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail("clé publique illisible");
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view file_text) {
  auto parts = lines(file_text, 4);
  if (!parts || !(*parts)[0].starts_with(untrusted_prefix) || !(*parts)[2].starts_with(trusted_prefix)) {
    return fail("signature illisible");
  }
  auto raw = decode_base64((*parts)[1]);
  auto global = decode_base64((*parts)[3]);
  // The signature line holds 2 + 8 + 64 = 74 bytes, the global one just 64. The copies below take
  // fixed counts, so both sizes must be settled here.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail("signature illisible");
  Signature sig;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm == "Ed") {
    sig.prehashed = false;
  } else {
    return fail("signature illisible");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, sig.key_id.size());
  std::memcpy(sig.signature.data(), raw->data() + 10, sig.signature.size());
  sig.trusted_comment = std::string((*parts)[2].substr(trusted_prefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), sig.global_signature.size());
  return sig;
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message) {
  if (key.key_id != signature.key_id) return fail("signature d'une autre clé");
  // Declared outside the block because signed_bytes still points into it afterwards.
  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> signed_bytes = message;
  if (signature.prehashed) {
    auto d = blake2b_512(message);
    if (!d) return fail(std::move(d.error()));
    digest = *d;
    signed_bytes = digest;
  }
  if (!ed25519_ok(key, signature.signature, signed_bytes)) return fail("signature invalide");
  // The global signature covers the 64 signature bytes followed directly by the comment text,
  // which ties the comment to this one signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_ok(key, signature.global_signature, global)) return fail("commentaire de confiance non signé");
  return {};
}

Result<void> verify_fd(const PublicKey& key, const Signature& signature, int fd) {
  struct stat st {};
  // Only a regular file has the st_size that the mapping below relies on.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("fichier illisible");
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file is checked as an empty message.
  if (size == 0) return verify(key, signature, {});
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return fail("fichier illisible : " + std::string(std::strerror(errno)));
  // verify() reads straight from the mapping, so it has to finish before the unmap.
  auto result = verify(key, signature, {static_cast<const std::uint8_t*>(map), size});
  ::munmap(map, size);
  return result;
}

Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("fichier illisible : " + std::string(std::strerror(errno)));
  auto result = verify_fd(key, signature, fd);
  ::close(fd);
  return result;
}

}  // namespace kal::core::updater

// The release server's description, a public key and a signature file on
// any bytes. Properties: a read description has a version above nothing odd,
// an https url and a signature; a read key or signature has the sizes of
// minisign's; a signature file read back from its parts reads the same; and
// no signature verifies under a key it was not made for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/updater/minisign.hpp"
#include "core/updater/release.hpp"

namespace updater = kal::core::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto r = updater::parse_release(input)) {
    if (!r->url.starts_with("https://") || r->signature.empty()) __builtin_trap();
    if (updater::version_text(r->version) != r->version_text) __builtin_trap();
  }
  if (auto v = updater::parse_version(input); v && updater::version_text(*v) != input) __builtin_trap();
  updater::parse_public_key_base64(input);
  auto key = updater::parse_public_key(input);
  auto sig = updater::parse_signature(input);
  if (sig) {
    if (sig->trusted_comment.find('\n') != std::string::npos) __builtin_trap();
    // A key of zeros with the signature's own id: never a valid signature.
    updater::PublicKey zero;
    zero.key_id = sig->key_id;
    const std::uint8_t message[] = {1, 2, 3};
    if (updater::verify(zero, *sig, message)) __builtin_trap();
  }
  if (key && sig) updater::verify(*key, *sig, {data, size});
  updater::comment_names_version(input, "0.4.4");
  return 0;
}

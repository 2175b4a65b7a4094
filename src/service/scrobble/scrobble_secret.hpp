#pragma once
// The stored forms of the scrobbling credentials (an account's token and its
// own Last.fm secret):
//   "secret:v1:<ref>"   the text is in the keyring, kind "scrobble", reference <ref>;
//   "enc:v1:<base64>"   AES-256-GCM (12-byte nonce, text, 16-byte tag) under the
//                       key file app_data_dir()/keys/scrobble.key, with the
//                       profile, service and column as associated data;
//   anything else       a clear value of an older version, read as it is.
// Blocking (a keyring call waits up to 10 s): the blocking pool only. Errors
// never hold a secret.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::service::scrobble_secret {

inline constexpr std::string_view keyring_kind = "scrobble";

// Where the column's value was seen: binds an encrypted form to its row.
struct Slot {
  std::int64_t profile = 0;
  std::string_view service;
  std::string_view column;  // "token" or "api_secret"
};

// The stored form of `clear`: in the keyring when one answers and takes it,
// else encrypted. Fails only when neither works.
Result<std::string> protect(const Slot& slot, std::string_view clear);

// The clear text of a stored form. Fails ("unavailable") when the keyring
// does not answer, its item is locked or gone, the key file is missing, or
// the text does not decrypt for this slot.
Result<std::string> reveal(const Slot& slot, std::string_view stored);

// Whether `stored` is a protected form (not a legacy clear value).
bool is_protected(std::string_view stored) noexcept;

// Removes the keyring item of a "secret:v1:" form; anything else: nothing.
void forget(std::string_view stored);

// The key file.
std::filesystem::path key_file();

}  // namespace kal::service::scrobble_secret

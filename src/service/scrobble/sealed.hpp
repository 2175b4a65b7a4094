#pragma once
// The encrypted stored form of a credential: "enc:v1:" + Base64 of a 12-byte
// random nonce, the AES-256-GCM text and its 16-byte tag, the associated data
// binding it to its row. Pure functions over OpenSSL; any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kal::service::sealed {

inline constexpr std::string_view prefix = "enc:v1:";
using Key = std::array<unsigned char, 32>;

// None only when OpenSSL fails.
std::optional<std::string> seal(const Key& key, std::string_view associated, std::string_view clear);

// The clear text of a sealed form (prefix included); none when it is not
// one, is damaged, or was sealed under another key or associated data.
std::optional<std::string> unseal(const Key& key, std::string_view associated, std::string_view stored);

}  // namespace kal::service::sealed

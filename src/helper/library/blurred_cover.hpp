#pragma once
// Blurred, colour-adjusted backgrounds of covers: at most 64 × 64 JPEG files
// in covers/flou named by the MD5 of "{path}|{saturation:.2}|{flou:.2}",
// made once per key. Blocking; any thread (a job of the blocking pool).
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::helper::library {

inline constexpr int blur_side = 64;
inline constexpr int blur_quality = 75;

// The key text: the path as received, then both numbers with two decimals.
std::string blur_key(std::string_view path, float saturation, float flou);

// The background's path, made when missing. The source is read only when it
// lies inside the covers folder or a library folder. Errors: "dossier de
// données introuvable", "ouverture de {}: {}", "création de {}: {}",
// "écriture de {}: {}", "renommage de {}: {}", and "pochette floue : {}" for
// a `flou` the blur refuses (negative or not finite).
Result<std::string> blurred_cover(std::string_view path, float saturation, float flou);

}  // namespace kal::helper::library

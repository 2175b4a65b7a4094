/*
 * Sorts failure texts by their wording alone: one prefix test, then three substring tests, byte
 * for byte and case-sensitive.
 */
#include "core/subsonic/unreachable.hpp"

namespace kal::core::subsonic::client {

bool is_unreachable(std::string_view failure) noexcept {
  if (failure.starts_with("serveur : HTTP")) return true;
  for (std::string_view mark : {"injoignable", "téléchargement interrompu", "téléchargement figé"})
    if (failure.find(mark) != std::string_view::npos) return true;
  return false;
}

}  // namespace kal::core::subsonic::client

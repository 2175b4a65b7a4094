/*
 * Builds the Error values that the ALSA wrappers return for negative results.
 */
#include "platform/alsa/error.hpp"

#include <alsa/asoundlib.h>
#include <fmt/core.h>

namespace kal::platform::alsa {

Error error(std::string_view function, int result) {
  // Both -16 and 16 give code 16; snd_strerror then gets -16, the sign ALSA itself returns.
  const int code = result < 0 ? -result : result;
  return Error{code, fmt::format("ALSA function '{}' failed with error '{} ({})'", function,
                                 snd_strerror(-code), code)};
}

Expected<void> check(std::string_view function, int result) {
  if (result < 0) return std::unexpected(error(function, result));
  return {};
}

}  // namespace kal::platform::alsa

#pragma once
// The one form of an ALSA failure, with the error number kept beside the text
// for the callers that branch on it (a busy device, a lost one).
#include <expected>
#include <string>
#include <string_view>

namespace kal::platform::alsa {

struct Error {
  int code = 0;      // the positive error number
  std::string text;  // "ALSA function '{}' failed with error '{} ({})'"
};

template <class T>
using Expected = std::expected<T, Error>;

// The error of `function` that returned `result` (a negative error number,
// as ALSA gives it; a positive one is taken as it is).
Error error(std::string_view function, int result);

// Nothing when `result` is not negative, else its error.
Expected<void> check(std::string_view function, int result);

}  // namespace kal::platform::alsa

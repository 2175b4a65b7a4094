/*
 * Turns paths into text for answers and logs, replaces substrings and tests for existence, without
 * throwing on ill-formed UTF-8 or on file system errors.
 */
#include "helper/library/path_text.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/text/utf8.hpp"

namespace kal::helper::library {
std::string path_text(const std::filesystem::path& path) {
  return platform::text::to_utf8_lossy(path.native());
}

std::string quoted_path(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    bool valid = false;
    // Gives the length of the sequence at `i`, well formed or not; the loop moves on by that
    // length, so no byte is skipped or written twice.
    const std::size_t n = platform::text::maximal_sequence(s, i, valid);
    if (!valid) {
      for (std::size_t k = 0; k < n; ++k)
        out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(s[i + k]));
      i += n;
      continue;
    }
    if (n == 1) {
      const char c = s[i];
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7f)
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
          else
            out += c;
      }
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so replacing "a" by "aa" ends. `from` must not be
  // empty, as an empty text matches at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool has_status(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error code overload, a refused or broken path gives a status that does not count as
  // existing, instead of an exception.
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

}  // namespace kal::helper::library

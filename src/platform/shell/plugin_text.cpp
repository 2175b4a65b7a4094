/*
 * Text helpers for notification bodies, file-chooser patterns and input checks. They share no
 * state, work byte by byte and change only ASCII characters, so UTF-8 sequences pass through
 * whole.
 */
#include "platform/shell/plugin_text.hpp"

#include <algorithm>

namespace kal::platform::shell {

// One pass over the input, so inserted entities are not escaped again; text that already holds
// "&amp;" becomes "&amp;amp;".
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string extension_pattern(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  // An extension made only of dots is empty by now and matches everything too.
  if (extension.empty() || extension == "*") return "*";
  std::string out = "*.";
  for (char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
      const char u = static_cast<char>(l - 'a' + 'A');
      out += '[';
      out += l;
      out += u;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

bool has_control_character(std::string_view text) {
  // Without the unsigned cast, UTF-8 bytes would be negative where char is signed and count as
  // control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace kal::platform::shell

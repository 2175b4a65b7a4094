#include "core/metadata_source/matching.hpp"

#include "platform/icu/lower.hpp"
#include "platform/icu/transliterate.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::metadata_source::matching {

namespace {

// The Latin-1 accented lower-case letters and their base letters.
char32_t fold(char32_t c) noexcept {
  if (c < 0xe0 || c > 0xff) return c;
  if (c <= 0xe5) return U'a';
  if (c == 0xe7) return U'c';
  if (c >= 0xe8 && c <= 0xeb) return U'e';
  if (c >= 0xec && c <= 0xef) return U'i';
  if (c == 0xf1) return U'n';
  if (c >= 0xf2 && c <= 0xf6) return U'o';
  if (c >= 0xf9 && c <= 0xfc) return U'u';
  if (c == 0xfd || c == 0xff) return U'y';
  return c;
}

bool alphanumeric(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return platform::icu::is_alphabetic(c) || platform::icu::is_number(c);
}

class KeyWriter {
 public:
  void put(char32_t c) {
    c = fold(c);
    if (alphanumeric(c)) {
      platform::text::append_utf8(out_, c);
      separated_ = false;
    } else if (!separated_) {
      out_ += ' ';
      separated_ = true;
    }
  }
  std::string finish() && {
    if (!out_.empty() && out_.back() == ' ') out_.pop_back();
    return std::move(out_);
  }

 private:
  std::string out_;
  bool separated_ = true;  // nothing written yet counts as after a separator
};

}  // namespace

std::string normalize(std::string_view text) {
  KeyWriter key;
  char32_t lower[3];
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = platform::text::next_code_point(text, pos);
    if (c < 0x80) {
      key.put(c >= U'A' && c <= U'Z' ? c + 0x20 : c);
      continue;
    }
    // The lower-case mapping of one character may be several.
    const std::size_t n = platform::icu::lower_code_point(c, lower);
    for (std::size_t i = 0; i < n; ++i) key.put(lower[i]);
  }
  return std::move(key).finish();
}

}  // namespace kal::core::metadata_source::matching

#include "core/dlna_server/xml.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_server {
namespace {

using helper::xml::Quotes;

std::string escaped(std::string_view text, Quotes quotes) {
  if (platform::text::is_valid_utf8(text)) return helper::xml::escape(text, quotes);
  return helper::xml::escape(platform::text::to_utf8_lossy(text), quotes);
}

// What each byte becomes in text (quotes kept) and in an attribute (" replaced),
// with its length; an empty replacement keeps the byte.
struct Escape {
  const char* text = nullptr;
  unsigned char size = 0;
};
// The "twice" tables give the escape of the escape (a document held as the
// text of another one).
struct Escapes {
  Escape text[256] = {};
  Escape attr[256] = {};
  Escape text_twice[256] = {};
  Escape attr_twice[256] = {};
  constexpr Escapes() {
    for (int c = 0; c < 0x20; ++c)
      if (c != '\t' && c != '\n' && c != '\r') text[c] = {"\xEF\xBF\xBD", 3};  // U+FFFD
    for (int c = 0; c < 256; ++c) text_twice[c] = text[c];
    text[static_cast<unsigned char>('&')] = {"&amp;", 5};
    text[static_cast<unsigned char>('<')] = {"&lt;", 4};
    text[static_cast<unsigned char>('>')] = {"&gt;", 4};
    text_twice[static_cast<unsigned char>('&')] = {"&amp;amp;", 9};
    text_twice[static_cast<unsigned char>('<')] = {"&amp;lt;", 8};
    text_twice[static_cast<unsigned char>('>')] = {"&amp;gt;", 8};
    for (int c = 0; c < 256; ++c) attr[c] = text[c];
    for (int c = 0; c < 256; ++c) attr_twice[c] = text_twice[c];
    attr[static_cast<unsigned char>('"')] = {"&quot;", 6};
    attr_twice[static_cast<unsigned char>('"')] = {"&amp;quot;", 10};
  }
};
constexpr Escapes escapes;

// The index of the first byte from `i` that may need a look: below 0x20, at
// or above 0x80 (unless `high_checked`), '&', '<', '>', and '"' in an
// attribute. Sixteen bytes a step.
std::size_t next_candidate(const char* data, std::size_t i, std::size_t n, bool attr, bool high_checked) {
#ifdef __SSE2__
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                quote = _mm_set1_epi8(attr ? '"' : '&'), space = _mm_set1_epi8(0x20),
                top = _mm_set1_epi8(static_cast<char>(0xe0)), zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // Signed, bytes at or above 0x80 are negative, so below 0x20 too; once
    // they are known to be UTF-8, only the three top bits clear count.
    __m128i hit = high_checked ? _mm_cmpeq_epi8(_mm_and_si128(v, top), zero) : _mm_cmplt_epi8(v, space);
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, amp));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, lt));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, gt));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, quote));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 || (c >= 0x80 && !high_checked) || c == '&' || c == '<' || c == '>' || (attr && c == '"')) return i;
  }
  return n;
}

// Runs of kept bytes are appended whole. Text that is not UTF-8 takes the
// lossy path of the string forms.
void append_escaped(std::string& out, std::string_view text, const Escape (&table)[256], Quotes quotes,
                    bool twice) {
  const char* data = text.data();
  const std::size_t n = text.size();
  const bool attr = quotes != Quotes::none;
  std::size_t run = 0;
  bool checked = false;
  for (std::size_t i = next_candidate(data, 0, n, attr, false); i < n;
       i = next_candidate(data, i + 1, n, attr, checked)) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      if (checked) continue;
      if (!platform::text::is_valid_utf8(text.substr(i))) {
        out.append(data + run, i - run);
        if (twice)
          append_escaped(out, escaped(text.substr(i), quotes), escapes.text, Quotes::none, false);
        else
          out += escaped(text.substr(i), quotes);
        return;
      }
      checked = true;
      continue;
    }
    const Escape& e = table[c];
    if (!e.size) continue;
    out.append(data + run, i - run);
    out.append(e.text, e.size);
    run = i + 1;
  }
  out.append(data + run, n - run);
}

}  // namespace

void append_xml_attr(std::string& out, std::string_view text) {
  append_escaped(out, text, escapes.attr, Quotes::double_only, false);
}
void append_xml_text(std::string& out, std::string_view text) {
  append_escaped(out, text, escapes.text, Quotes::none, false);
}
void append_xml_attr_twice(std::string& out, std::string_view text) {
  append_escaped(out, text, escapes.attr_twice, Quotes::double_only, true);
}
void append_xml_text_twice(std::string& out, std::string_view text) {
  append_escaped(out, text, escapes.text_twice, Quotes::none, true);
}

std::string xml_attr(std::string_view text) {
  return escaped(text, Quotes::double_only);
}
std::string xml_text(std::string_view text) {
  return escaped(text, Quotes::none);
}
std::string xml_all(std::string_view text) {
  return escaped(text, Quotes::both);
}

}  // namespace kal::core::dlna_server

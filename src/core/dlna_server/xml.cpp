#include "core/dlna_server/xml.hpp"

#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_server {
namespace {

using helper::xml::Quotes;

std::string escaped(std::string_view text, Quotes quotes) {
  if (platform::text::is_valid_utf8(text)) return helper::xml::escape(text, quotes);
  return helper::xml::escape(platform::text::to_utf8_lossy(text), quotes);
}

// What each byte becomes in text (quotes kept) and in an attribute (" replaced);
// null for a byte kept as it is.
struct Escapes {
  const char* text[256] = {};
  const char* attr[256] = {};
  constexpr Escapes() {
    for (int c = 0; c < 0x20; ++c)
      if (c != '\t' && c != '\n' && c != '\r') text[c] = "\xEF\xBF\xBD";  // U+FFFD
    text[static_cast<unsigned char>('&')] = "&amp;";
    text[static_cast<unsigned char>('<')] = "&lt;";
    text[static_cast<unsigned char>('>')] = "&gt;";
    for (int c = 0; c < 256; ++c) attr[c] = text[c];
    attr[static_cast<unsigned char>('"')] = "&quot;";
  }
};
constexpr Escapes escapes;

// Runs of kept bytes are appended whole. Text that is not UTF-8 takes the
// lossy path of the string forms.
void append_escaped(std::string& out, std::string_view text, const char* const (&table)[256], Quotes quotes) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;
  bool checked = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80 && !checked) {
      if (!platform::text::is_valid_utf8(text.substr(i))) {
        out.append(data + run, i - run);
        out += escaped(text.substr(i), quotes);
        return;
      }
      checked = true;
    }
    const char* replacement = table[c];
    if (!replacement) continue;
    out.append(data + run, i - run);
    out += replacement;
    run = i + 1;
  }
  out.append(data + run, n - run);
}

}  // namespace

void append_xml_attr(std::string& out, std::string_view text) {
  append_escaped(out, text, escapes.attr, Quotes::double_only);
}
void append_xml_text(std::string& out, std::string_view text) {
  append_escaped(out, text, escapes.text, Quotes::none);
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

/*
 * Finds elements in raw XML text without building a tree: one walker yields the tags, and a depth
 * counter per local name turns them into byte spans of the outermost elements. Lookups by tag, the
 * index and the cutting of elements all read such spans, so they agree on what an element is.
 * Spans are offsets and only have meaning with the text they were made from. Decoding comes last,
 * on the chosen slice, because a "<" freed from its reference earlier would be taken for a tag.
 */
#include "helper/xml/xml.hpp"

#include <charconv>
#include <unordered_map>

#include "platform/text/utf8.hpp"

namespace kal::helper::xml {
namespace {

using platform::text::leading_white_space;
using platform::text::next_code_point;

constexpr std::string_view cdata_open = "<![CDATA[";
constexpr std::string_view cdata_close = "]]>";

// Gives the size of `text` when only white space follows, so callers test the bound before they
// read.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const std::size_t n = leading_white_space(text.substr(pos));
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

// The element name of a tag's text: slashes at both ends removed, cut at the
// first white space, prefix dropped.
std::string_view local_name(std::string_view tag_text) {
  while (!tag_text.empty() && tag_text.front() == '/') tag_text.remove_prefix(1);
  while (!tag_text.empty() && tag_text.back() == '/') tag_text.remove_suffix(1);
  std::size_t pos = 0;
  while (pos < tag_text.size()) {
    // Kept because both branches below move `pos` past the character, while the cut belongs before
    // it.
    const std::size_t here = pos;
    const auto b = static_cast<unsigned char>(tag_text[pos]);
    const bool space = b < 0x80 ? (++pos, b == 0x20 || (b >= 0x09 && b <= 0x0D))
                                : platform::text::is_white_space(next_code_point(tag_text, pos));
    if (space) {
      tag_text = tag_text.substr(0, here);
      break;
    }
  }
  // Searched after the cut, so a colon in an attribute value is not taken for the prefix's:
  // `dc:title ref="a:b"` gives `title`.
  const std::size_t colon = tag_text.rfind(':');
  return colon == std::string_view::npos ? tag_text : tag_text.substr(colon + 1);
}

// Characters of XML 1.0's Char production.
bool is_xml_char(std::uint64_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c <= 0xD7FF) return true;
  // Surrogates, D800 to DFFF, are not characters: `&#xD800;` stays as written.
  if (c < 0xE000) return false;
  if (c <= 0xFFFD) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// Appends the character of reference `name` (between "&" and ";"); false when
// it is not one to replace.
bool append_reference(std::string& out, std::string_view name) {
  if (name == "lt") return out += '<', true;
  if (name == "gt") return out += '>', true;
  if (name == "amp") return out += '&', true;
  if (name == "quot") return out += '"', true;
  if (name == "apos") return out += '\'', true;
  // The size test also makes the read of digits[0] below valid, since a lone `#` leaves no digits.
  if (name.size() < 2 || name[0] != '#') return false;
  int base = 10;
  std::string_view digits = name.substr(1);
  if (digits[0] == 'x' || digits[0] == 'X') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  // At most 8 digits fit in a name of 9 bytes: no overflow.
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first foreign character without an error, hence the test of `end`:
  // `#65z` reads 65 but is refused, while `#x41` gives "A".
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (!is_xml_char(value)) return false;
  platform::text::append_utf8(out, static_cast<char32_t>(value));
  return true;
}

// `value` counts only when the answer is true: "12a" leaves 12 in it and still gives false. A
// number above 4294967295 is out of range and fails too.
bool is_uint32_digits(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

namespace {

// Walks the tags of `text` in order, skipping comments, CDATA, processing
// instructions and declarations, and calls on_tag(lt, after, tag_text) for
// each, where tag_text is between "<" and ">" and `after` is just past ">".
// An unterminated construct ends the walk.
template <class OnTag>
void each_tag(std::string_view text, OnTag&& on_tag) {
  std::size_t cursor = 0;
  while (true) {
    const std::size_t lt = text.find('<', cursor);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = text.substr(lt);
    // Skips up to and including `mark`, searched from the "<"; false when it is missing.
    const auto skip_past = [&](std::string_view mark) {
      const std::size_t at = rest.find(mark);
      if (at == std::string_view::npos) return false;
      cursor = lt + at + mark.size();
      return true;
    };
    // The longer openings are tested first: a comment and CDATA also start with "<!", and a ">" in
    // their body would end the general skip too early.
    if (rest.starts_with("<!--")) {
      if (!skip_past("-->")) break;
      continue;
    }
    if (rest.starts_with(cdata_open)) {
      if (!skip_past(cdata_close)) break;
      continue;
    }
    if (rest.starts_with("<?")) {
      if (!skip_past("?>")) break;
      continue;
    }
    if (rest.starts_with("<!")) {
      if (!skip_past(">")) break;
      continue;
    }
    const std::size_t gt = rest.find('>');
    if (gt == std::string_view::npos) break;
    cursor = lt + gt + 1;
    // The tag text leaves out both brackets: for `<b/>` gt is 3, so two bytes, `b/`, are passed.
    on_tag(lt, cursor, rest.substr(1, gt - 1));
  }
}

}  // namespace

// The outermost elements of one local name, fed tag by tag.
struct Outermost {
  std::vector<Span> found;
  // Offsets of the element now open, with no meaning while depth is 0. They reach `found` only at
  // the matching end tag.
  Span current;
  std::size_t depth = 0;  // 0: none open

  // Expects the tags of a single local name; nesting of other names does not count.
  // `<a><a></a></a>` takes depth through 1, 2, 1, 0 and gives one span, from the first "<" to the
  // last ">".
  void feed(std::size_t lt, std::size_t after, std::string_view tag_text) {
    const bool end_tag = !tag_text.empty() && tag_text.front() == '/';
    const bool self_closing = !end_tag && !tag_text.empty() && tag_text.back() == '/';
    if (depth == 0) {
      // A stray end tag is dropped here; counting it would wrap the unsigned depth.
      if (end_tag) return;
      if (self_closing) {
        found.push_back({lt, after, after, after});
        return;
      }
      depth = 1;
      current.start = lt;
      current.content_start = after;
      return;
    }
    if (end_tag) {
      if (--depth == 0) {
        current.content_end = lt;
        current.end = after;
        found.push_back(current);
      }
    } else if (!self_closing) {
      // A nested self-closing tag opens nothing to be closed later, so it must leave the depth
      // alone.
      ++depth;
    }
  }
};

std::vector<Span> spans(std::string_view text, std::string_view tag) {
  Outermost elements;
  each_tag(text, [&](std::size_t lt, std::size_t after, std::string_view tag_text) {
    // local_name strips the slashes, so `<a>`, `</a>` and `<a/>` all reach the same counter.
    if (local_name(tag_text) == tag) elements.feed(lt, after, tag_text);
  });
  // A member of a local variable is not moved implicitly on return; without std::move the vector
  // would be copied.
  return std::move(elements.found);
}

// A list while there are few names (an RSS item has about fifteen), a hash
// map beyond.
struct TagIndex::Names {
  static constexpr std::size_t listed = 32;
  // At most one of the two holders has entries: the 33rd distinct name moves the whole list into
  // the map. A non-empty map therefore means that the list is no longer in use.
  std::vector<std::pair<std::string_view, Outermost>> few;
  std::unordered_map<std::string_view, Outermost> by_name;

  Outermost* find(std::string_view name) {
    if (!by_name.empty()) {
      const auto it = by_name.find(name);
      return it == by_name.end() ? nullptr : &it->second;
    }
    for (auto& [n, elements] : few)
      if (n == name) return &elements;
    return nullptr;
  }

  // Finds or creates the entry. The reference must be used before the next call, which may grow
  // the list or empty it into the map.
  Outermost& at(std::string_view name) {
    if (Outermost* found = find(name)) return *found;
    if (by_name.empty()) {
      if (few.size() < listed) return few.emplace_back(name, Outermost{}).second;
      for (auto& [n, elements] : few) by_name.emplace(n, std::move(elements));
      few.clear();
    }
    return by_name[name];
  }
};

TagIndex::TagIndex(std::string_view text) : names_(std::make_unique<Names>()) {
  each_tag(text, [&](std::size_t lt, std::size_t after, std::string_view tag_text) {
    names_->at(local_name(tag_text)).feed(lt, after, tag_text);
  });
}

// Defaulted here, where Names is complete: the unique_ptr needs the full type to delete it.
TagIndex::~TagIndex() = default;
TagIndex::TagIndex(TagIndex&&) noexcept = default;
TagIndex& TagIndex::operator=(TagIndex&&) noexcept = default;

const std::vector<Span>& TagIndex::spans(std::string_view tag) const {
  // Shared empty answer, so a reference can be returned for a name that does not occur.
  static const std::vector<Span> none;
  const Outermost* found = names_->find(tag);
  return found == nullptr ? none : found->found;
}

namespace {

std::vector<Element> elements_of(std::string_view text, const std::vector<Span>& found) {
  std::vector<Element> elements;
  elements.reserve(found.size());
  for (const Span& s : found) {
    // For a self-closing element the three later offsets are equal: its start tag is the whole
    // element and its inner text is empty.
    elements.push_back({text.substr(s.start, s.content_start - s.start),
                        text.substr(s.content_start, s.content_end - s.content_start)});
  }
  return elements;
}

std::optional<std::string> first_text(std::string_view text, const std::vector<Span>& found) {
  if (found.empty()) return std::nullopt;
  const Span& s = found.front();
  // Trimmed after decoding, so white space written as a reference goes too: `&#32;x` gives "x".
  return std::string(platform::text::trim(decode(text.substr(s.content_start, s.content_end - s.content_start))));
}

}  // namespace

std::vector<Element> tagged(std::string_view text, std::string_view tag) { return elements_of(text, spans(text, tag)); }

std::vector<Element> tagged(std::string_view text, const TagIndex& index, std::string_view tag) {
  return elements_of(text, index.spans(tag));
}

std::optional<std::string_view> first(std::string_view text, std::string_view tag) {
  const std::vector<Span> found = spans(text, tag);
  if (found.empty()) return std::nullopt;
  return text.substr(found[0].content_start, found[0].content_end - found[0].content_start);
}

std::optional<std::string> text(std::string_view text, std::string_view tag) { return first_text(text, spans(text, tag)); }

std::optional<std::string> text(std::string_view text, const TagIndex& index, std::string_view tag) {
  return first_text(text, index.spans(tag));
}

std::string without(std::string_view text, std::string_view tag) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const Span& s : spans(text, tag)) {
    // Outermost spans are disjoint and in order, so one pass copies the gaps between them: cutting
    // `b` from `a<b>1</b>c` leaves `ac`.
    out.append(text.substr(from, s.start - from));
    from = s.end;
  }
  out.append(text.substr(from));
  return out;
}

std::optional<std::string> attr(std::string_view start_tag, std::string_view name) {
  // An empty name would be found without moving `from`, and the loop below could repeat forever.
  if (name.empty()) return std::nullopt;
  const std::string_view t = start_tag;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = t.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    // Moved on before the tests, so that each `continue` searches further along.
    from = at + name.size();
    // The name must follow white space or open the text: for `id` in `<a grid="1" id="2">`, the
    // hit inside `grid` is passed over and the value is 2.
    if (at > 0 && platform::text::trailing_white_space(t.substr(0, at)) == 0) continue;
    std::size_t pos = skip_white_space(t, at + name.size());
    // This also drops longer names with the same beginning: `id` in `idref="x"` is followed by
    // "r", not "=".
    if (pos >= t.size() || t[pos] != '=') continue;
    pos = skip_white_space(t, pos + 1);
    if (pos >= t.size()) return std::nullopt;
    const char quote = t[pos];
    if (quote != '"' && quote != '\'') continue;
    // The value ends at the kind of quote that opened it, so the other kind may stand inside.
    const std::size_t close = t.find(quote, pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return decode(t.substr(pos + 1, close - pos - 1));
  }
}

std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '<' && text.substr(i).starts_with(cdata_open)) {
      const std::size_t body = i + cdata_open.size();
      const std::size_t close = text.find(cdata_close, body);
      if (close == std::string_view::npos) {
        // CDATA without its end is copied as written, opening mark included.
        out.append(text.substr(i));
        break;
      }
      // References inside CDATA are plain text and are not replaced: `<![CDATA[a&amp;b]]>` gives
      // `a&amp;b`.
      out.append(text.substr(body, close - body));
      i = close + cdata_close.size();
      continue;
    }
    if (c == '&') {
      // A reference has at most 9 bytes between "&" and ";".
      const std::size_t near = text.substr(i + 1, 10).find(';');
      const std::size_t semi = near == std::string_view::npos ? near : i + 1 + near;
      if (semi != std::string_view::npos && append_reference(out, text.substr(i + 1, semi - i - 1))) {
        // Going on after the ";" keeps the output from being decoded again: `&amp;lt;` gives
        // `&lt;`, not "<".
        i = semi + 1;
        continue;
      }
    }
    // The run up to the next "&" or "<" as it is.
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != '&' && text[j] != '<') ++j;
    // j starts at i + 1, so an "&" or "<" that was not replaced is copied here and the loop moves
    // on by at least one byte.
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string escape(std::string_view text, Quotes quotes) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes == Quotes::none ? "\"" : "&quot;";
        break;
      case '\'':
        out += quotes == Quotes::both ? "&apos;" : "'";
        break;
      default:
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative; without
        // the cast they would pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";  // U+FFFD
        else
          out += c;
    }
  }
  return out;
}

std::vector<Resource> protocol_info_mimes(const std::vector<Element>& res) {
  std::vector<Resource> out;
  for (const Element& e : res) {
    std::string url(platform::text::trim(decode(e.inner)));
    if (url.empty()) continue;
    const std::optional<std::string> info = attr(e.start_tag, "protocolInfo");
    // `http-get:*:audio/mpeg:*` and `http-get:*:*:*` pass, `http-get:*:video/mp4:*` does not.
    if (info && info->find("audio/") == std::string::npos && info->find("*:*") == std::string::npos) continue;
    out.push_back({e.start_tag, std::move(url)});
  }
  return out;
}

std::vector<std::string> child_texts(
    const std::vector<Element>& elements,
    const std::function<bool(const std::optional<std::string>&)>& role_test) {
  std::vector<std::string> out;
  for (const Element& e : elements) {
    // An element without the attribute is not skipped here: the test receives nothing and decides.
    if (!role_test(attr(e.start_tag, "role"))) continue;
    std::string value(platform::text::trim(decode(e.inner)));
    if (!value.empty()) out.push_back(std::move(value));
  }
  return out;
}

std::vector<ContainerFields> container_fields(const std::vector<Element>& containers) {
  std::vector<ContainerFields> out;
  for (const Element& e : containers) {
    std::optional<std::string> id = attr(e.start_tag, "id");
    if (!id) continue;
    ContainerFields fields;
    fields.id = std::move(*id);
    fields.title = xml::text(e.inner, "title").value_or("");
    std::uint32_t count = 0;
    // A count with other characters or beyond 32 bits leaves child_count unset, which stays
    // distinct from a count of 0.
    if (const std::optional<std::string> raw = attr(e.start_tag, "childCount");
        raw && is_uint32_digits(*raw, count)) {
      fields.child_count = count;
    }
    out.push_back(std::move(fields));
  }
  return out;
}

}  // namespace kal::helper::xml

#pragma once
// Reading and writing small XML documents of outside parties (UPnP, SOAP,
// DIDL-Lite, feeds) without a tree: elements are found by local name in the
// raw text. Every function borrows its text, keeps no state and never fails;
// malformed input only gives fewer matches.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::helper::xml {

// Byte offsets of one element: its "<", just after the start tag's ">", the
// "<" of the end tag, just after the end tag's ">". A self-closing element has
// content_start == content_end == end.
struct Span {
  std::size_t start = 0;
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};

// One element as slices of the text: the start tag ("<" to ">" inclusive)
// and the raw inner text (nested markup and entities as written).
struct Element {
  std::string_view start_tag;
  std::string_view inner;
};

// Outermost elements whose local name (prefix dropped) is `tag`, in document
// order. Comments, CDATA, processing instructions and declarations are
// skipped; an element never closed is not reported.
std::vector<Span> spans(std::string_view text, std::string_view tag);

// spans() of every local name at once, in one walk of the text (which must
// outlive the index).
class TagIndex {
 public:
  explicit TagIndex(std::string_view text);
  ~TagIndex();
  TagIndex(TagIndex&&) noexcept;
  TagIndex& operator=(TagIndex&&) noexcept;
  // spans(text, tag); empty when there is none.
  const std::vector<Span>& spans(std::string_view tag) const;

 private:
  struct Names;
  std::unique_ptr<Names> names_;
};

// The same elements as start tag and inner text (slices of `text`).
std::vector<Element> tagged(std::string_view text, std::string_view tag);

// Raw inner text of the first such element.
std::optional<std::string_view> first(std::string_view text, std::string_view tag);

// Inner text of the first such element, decoded and trimmed; "" for an empty one.
std::optional<std::string> text(std::string_view text, std::string_view tag);

// tagged() and text() of `tag` read from `index`, the index of `text`: for
// many names of one element.
std::vector<Element> tagged(std::string_view text, const TagIndex& index, std::string_view tag);
std::optional<std::string> text(std::string_view text, const TagIndex& index, std::string_view tag);

// `text` with every element found by spans() cut out.
std::string without(std::string_view text, std::string_view tag);

// Decoded value of attribute `name` (exact, no prefix handling) in a start
// tag; nothing when absent or unquoted.
std::optional<std::string> attr(std::string_view start_tag, std::string_view name);

// CDATA unwrapped, the five named references and numeric references to XML
// characters replaced, once. Anything else stays as written.
std::string decode(std::string_view text);

// Which quotes escape() replaces besides & < >: none (element content),
// the double quote (attributes between double quotes), or both.
enum class Quotes { none, double_only, both };

// & < > and the chosen quotes replaced by their references (both: fit for
// content and attributes). C0 controls but tab, LF and CR, which XML 1.0
// cannot carry at all, become U+FFFD, so no value makes a document ill-formed.
std::string escape(std::string_view text, Quotes quotes = Quotes::both);

// Playable resource of a DIDL-Lite item: its "res" start tag and URL.
struct Resource {
  std::string_view start_tag;
  std::string url;
};

// The "res" elements with a non-empty URL and an audio (or "*:*") or absent
// protocolInfo, in order.
std::vector<Resource> protocol_info_mimes(const std::vector<Element>& res);

// Decoded, trimmed, non-empty inner texts of the elements whose "role"
// attribute (its value, or nothing) passes `role_test`, in order.
std::vector<std::string> child_texts(const std::vector<Element>& elements,
                                     const std::function<bool(const std::optional<std::string>&)>& role_test);

// What a DIDL-Lite container tells about itself.
struct ContainerFields {
  std::string id;
  std::string title;                         // "" when it has none
  std::optional<std::uint32_t> child_count;  // nothing when absent or not a number
};

// The containers that have an "id" attribute, in order.
std::vector<ContainerFields> container_fields(const std::vector<Element>& containers);

}  // namespace kal::helper::xml

#pragma once
// OPML subscription lists: the feed outlines of a file, read from the start
// tags without a tree, and the document the export writes. Pure functions;
// any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::podcast {

// One feed entry of a list.
struct Outline {
  std::string url;                   // trimmed, decoded, never empty
  std::optional<std::string> title;  // "title", else "text", as read; none when blank
  bool operator==(const Outline&) const = default;
};

// One show of the export.
struct OpmlItem {
  std::string title;
  std::string feed_url;
  std::optional<std::string> link;
};

namespace opml {

// Every "<outline" start tag with a non-blank "xmlUrl" (else "xmlurl"), in
// document order; a url already found is passed over. Nested outlines are
// all found; a folder without an address gives nothing itself.
std::vector<Outline> scan(std::string_view text);

// The OPML 2.0 document of `items`, in their order, values escaped.
std::string document(const std::vector<OpmlItem>& items);

}  // namespace opml
}  // namespace kal::core::podcast

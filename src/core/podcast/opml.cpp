/*
 * Reads feed entries out of an OPML text by looking for start tags, and writes such a text from a
 * list of shows. scan() and document() share no state and do not call each other; both leave
 * attribute syntax to the xml helper.
 */
#include "core/podcast/opml.hpp"

#include <set>

#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::opml {

namespace xml = helper::xml;

std::vector<Outline> scan(std::string_view text) {
  std::vector<Outline> found;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> seen;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find("<outline", pos);
    if (start == std::string_view::npos) break;
    const std::size_t close = text.find('>', start);
    // A last tag cut off before its ">" is still read, up to the end of the text. In both cases
    // end lies past start, so the loop moves on.
    const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
    const std::string_view tag = text.substr(start, end - start);
    pos = end;
    auto address = xml::attr(tag, "xmlUrl");
    if (!address) address = xml::attr(tag, "xmlurl");
    if (!address) continue;
    const std::string_view url = platform::text::trim(*address);
    if (url.empty() || seen.contains(url)) continue;
    seen.emplace(url);
    auto title = xml::attr(tag, "title");
    if (!title) title = xml::attr(tag, "text");
    // A blank "title" gives no title, even when "text" holds one: "text" is read only when "title"
    // is missing.
    if (title && platform::text::trim(*title).empty()) title.reset();
    found.push_back({std::string(url), std::move(title)});
  }
  return found;
}

std::string document(const std::vector<OpmlItem>& items) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<opml version=\"2.0\">\n"
      "  <head><title>Kalvestra</title></head>\n"
      "  <body>\n";
  for (const OpmlItem& item : items) {
    // Escaped once and written twice, as both text and title.
    const std::string title = xml::escape(item.title, xml::Quotes::both);
    out += "    <outline type=\"rss\" text=\"";
    out += title;
    out += "\" title=\"";
    out += title;
    out += "\" xmlUrl=\"";
    out += xml::escape(item.feed_url, xml::Quotes::both);
    out += '"';
    if (item.link) {
      out += " htmlUrl=\"";
      out += xml::escape(*item.link, xml::Quotes::both);
      out += '"';
    }
    out += " />\n";
  }
  out += "  </body>\n</opml>\n";
  return out;
}

}  // namespace kal::core::podcast::opml

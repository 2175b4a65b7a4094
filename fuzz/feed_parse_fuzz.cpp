// The RSS reader on any text. Properties: every episode has a trimmed,
// non-empty audio address and a guid of its own; a summary holds at most
// 281 characters and is the whole description's plain text cut; a duration lies in 1 to 172,799 seconds; inline chapters
// are tidy. The one-walk tag index finds what the element finder finds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/podcast/feed.hpp"
#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace feed = kal::core::podcast::feed;
namespace xml = kal::helper::xml;
namespace text = kal::platform::text;

namespace {

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) text::next_code_point(s, pos);
  return n;
}

// The summary from the plain text of the whole description.
std::optional<std::string> whole_summary(const std::string& description) {
  std::string plain = feed::plain_text(description);
  if (plain.empty()) return std::nullopt;
  std::size_t pos = 0;
  for (int n = 0; n < 280 && pos < plain.size(); ++n) text::next_code_point(plain, pos);
  if (pos >= plain.size()) return plain;
  plain.resize(pos);
  while (const std::size_t n = text::trailing_white_space(plain)) plain.resize(plain.size() - n);
  return plain + "\u2026";
}

void check_chapters(const std::vector<kal::core::podcast::Chapter>& list) {
  if (list.size() == 1) __builtin_trap();
  for (std::size_t i = 1; i < list.size(); ++i)
    if (!(list[i].start - list[i - 1].start >= 0.5)) __builtin_trap();
  for (const auto& c : list)
    if (c.url && !c.url->starts_with("http://") && !c.url->starts_with("https://")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto parsed = feed::parse(input)) {
    std::set<std::string> guids;
    for (const auto& e : parsed->episodes) {
      if (e.audio_url.empty() || text::trim(e.audio_url).size() != e.audio_url.size()) __builtin_trap();
      if (!guids.insert(e.guid).second) __builtin_trap();
      if (e.summary && (e.summary->empty() || chars(*e.summary) > 281)) __builtin_trap();
      if (e.description && e.summary != whole_summary(*e.description)) __builtin_trap();
      if (e.duration && (*e.duration < 1 || *e.duration > 172'799)) __builtin_trap();
      if (e.audio_size && *e.audio_size <= 0) __builtin_trap();
      check_chapters(e.chapters);
    }
    if (parsed->title.find('\n') != std::string::npos) __builtin_trap();
  }
  feed::plain_text(input);
  const xml::TagIndex index(input);
  for (const std::string_view name : {"item", "title", "enclosure", "image", "content", "chapter", "guid"})
    if (index.spans(name) != xml::spans(input, name)) __builtin_trap();
  return 0;
}

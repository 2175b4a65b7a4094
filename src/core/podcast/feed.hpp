#pragma once
// The RSS 2.0 podcast feed reader: a show and its playable episodes, read
// from the text without a tree. Extension elements are known by the prefix
// written in the feed ("itunes", "content", "media", "podcast", "psc"),
// never by namespace URI; there is no Atom reader. Pure functions; any
// thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/podcast/chapters.hpp"
#include "platform/result.hpp"

namespace kal::core::podcast {

using FeedTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct FeedEpisode {
  std::string guid;
  std::string title;
  std::string audio_url;
  std::optional<std::string> audio_type;
  std::optional<std::int64_t> audio_size;  // bytes
  std::optional<std::int64_t> duration;    // seconds
  std::optional<FeedTime> published_at;    // UTC
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::optional<std::string> image_url;
  std::optional<std::string> description;  // markup kept
  std::optional<std::string> summary;      // plain text, at most 280 characters and "…"
  std::optional<std::string> chapters_url;
  std::vector<Chapter> chapters;
  bool operator==(const FeedEpisode&) const = default;
};

struct Feed {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> link;
  std::optional<std::string> language;
  std::vector<FeedEpisode> episodes;  // document order, one per guid
  bool operator==(const Feed&) const = default;
};

namespace feed {

// The show and its episodes. Errors: "pas un flux RSS : élément <channel>
// absent", "flux sans titre"; anything else malformed is left out.
Result<Feed> parse(std::string_view text);

// An HTML or XML fragment as one line of plain text: tags out (block tags
// leave a space; a "<" opens a tag only before a letter, "/", "!" or "?"),
// references decoded, a few HTML entities replaced, white space collapsed.
std::string plain_text(std::string_view html);

// The decoded, trimmed text of the first element `name` with exactly
// `prefix` (none: no prefix) whose content is not blank; none when there is
// none or it decodes to nothing.
std::optional<std::string> field(std::string_view text, std::optional<std::string_view> prefix,
                                 std::string_view name);

// The prefix of a start tag's qualified name ("<itunes:image …" → "itunes").
std::optional<std::string_view> prefix_of(std::string_view start_tag);

// The trimmed href of the first itunes:image that has one; none when blank.
std::optional<std::string> itunes_image(std::string_view text);

// The audio of an item: the first enclosure (any prefix) with a non-blank
// url, else the first media:content whose type is absent or audio/… with
// one. `start_tag` is a slice of the item's text.
struct Enclosure {
  std::string url;  // trimmed
  std::string_view start_tag;
};
std::optional<Enclosure> enclosure(std::string_view item);

// A pubDate: RFC 2822 (lenient), else RFC 3339, else RFC 2822 after the
// first comma. None when no reading succeeds.
std::optional<FeedTime> publication_date(std::string_view text);

// RFC 2822 date-time: an optional day name and comma, a day of 1 or 2
// digits, a month name, a year of 2 or 4 digits, hours and minutes with
// optional seconds, a numeric zone (+hhmm or +hh:mm) or UT, GMT, UTC, Z or a
// US zone;
// comments in parentheses anywhere between. English names, any case.
std::optional<FeedTime> rfc2822(std::string_view text);

// "1:02:03", "62:03", "3723.5" → whole seconds (halves away from zero);
// none unless above 0 and below 48 hours, before and after the rounding.
std::optional<std::int64_t> duration(std::string_view text);

}  // namespace feed
}  // namespace kal::core::podcast

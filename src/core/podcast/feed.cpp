/*
 * Reads a podcast feed by slicing the text: elements are spans of offsets, and a value is cut out,
 * trimmed and decoded when it is asked for. parse takes the channel, lifts the items out so that
 * their fields cannot pass for the show's, reads the show from what remains, then hands each
 * item's content to read_item. An item without playable audio yields nothing, and a guid already
 * taken is dropped. The *_in helpers work on spans found beforehand, so read_item can index an
 * item once, while the public functions scan for themselves and share the same rules.
 */
#include "core/podcast/feed.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "helper/xml/xml.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::feed {
namespace {

namespace xml = helper::xml;
using platform::text::trim;
using Prefix = std::optional<std::string_view>;

constexpr std::size_t summary_chars = 280;
constexpr double duration_limit = 172'800;  // 48 hours, excluded

// The slice from "<" to the start of the content, attributes included, which prefix_of and
// xml::attr then read. A span is a pair of offsets into the text it was found in, so `text` must
// be that same text, here and in the helpers below.
std::string_view start_tag_of(std::string_view text, const xml::Span& s) {
  return text.substr(s.start, s.content_start - s.start);
}

std::string_view content_of(std::string_view text, const xml::Span& s) {
  return text.substr(s.content_start, s.content_end - s.content_start);
}

// Compares optionals, so an absent prefix matches unprefixed names alone: asking for a plain title
// does not accept itunes:title.
bool has_prefix(std::string_view text, const xml::Span& s, Prefix prefix) {
  return prefix_of(start_tag_of(text, s)) == prefix;
}

// field() over elements already found.
std::optional<std::string> field_in(std::string_view text, const std::vector<xml::Span>& found, Prefix prefix) {
  for (const xml::Span& s : found) {
    if (!has_prefix(text, s, prefix)) continue;
    const std::string_view raw = content_of(text, s);
    if (trim(raw).empty()) continue;
    std::string decoded(trim(xml::decode(raw)));
    // Blank elements are passed over, but the first one with content decides: when it decodes to
    // nothing the answer is none, and later elements are not tried.
    if (decoded.empty()) return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

std::optional<std::string> itunes_image_in(std::string_view text, const std::vector<xml::Span>& images) {
  for (const xml::Span& s : images) {
    if (!has_prefix(text, s, "itunes")) continue;
    const std::optional<std::string> href = xml::attr(start_tag_of(text, s), "href");
    // An image without href is skipped, whereas a blank href ends the search with none.
    if (!href) continue;
    const std::string_view value = trim(*href);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<Enclosure> enclosure_in(std::string_view item, const std::vector<xml::Span>& enclosures,
                                      const std::vector<xml::Span>& contents) {
  for (const xml::Span& s : enclosures) {
    const std::string_view tag = start_tag_of(item, s);
    const std::optional<std::string> url = xml::attr(tag, "url");
    if (!url) continue;
    const std::string_view value = trim(*url);
    // A blank url moves on to the next element here, unlike in itunes_image_in. The type is not
    // looked at, so read_item has to refuse video itself. The returned start_tag points into
    // `item`, which must outlive it.
    if (!value.empty()) return Enclosure{std::string(value), tag};
  }
  for (const xml::Span& s : contents) {
    if (!has_prefix(item, s, "media")) continue;
    const std::string_view tag = start_tag_of(item, s);
    const std::optional<std::string> type = xml::attr(tag, "type");
    // media:content may also describe pictures or video, so a stated type must be audio; a type
    // that is present but empty fails this test too.
    if (type && !type->starts_with("audio/")) continue;
    const std::optional<std::string> url = xml::attr(tag, "url");
    if (!url) continue;
    const std::string_view value = trim(*url);
    if (!value.empty()) return Enclosure{std::string(value), tag};
  }
  return std::nullopt;
}

// The address without its query or fragment.
std::string_view before_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

bool is_video_address(std::string_view url) {
  // The query is cut before the ending is tested, so "a.mp3?next=b.mov" is not video. An ".mp4"
  // address passes this test and is refused only through its type.
  const std::string path = platform::text::ascii_lower(before_query(url));
  if (path.size() <= 3) return false;
  for (const std::string_view ext : {".m4v", ".mov", ".webm", ".mkv"})
    if (path.ends_with(ext)) return true;
  return false;
}

std::string title_from_url(std::string_view url) {
  std::string_view name = before_query(url);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string decoded = platform::text::percent_decode(name);
  // Decoded bytes that are not UTF-8 would make a broken title, so the name stays percent-encoded.
  // Otherwise "/shows/a%20b.mp3?x=1" gives "a b.mp3", extension kept; an address ending in "/"
  // gives an empty title.
  if (!platform::text::is_valid_utf8(decoded)) return std::string(name);
  return decoded;
}

// A decimal signed 64-bit integer: an optional sign, then digits only.
std::optional<std::int64_t> read_integer(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Read as unsigned so the most negative value fits too.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t max = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // only after a minus. It is returned as INT64_MIN directly because it does not fit an int64_t
    // that could then be negated.
    if (magnitude > max + 1) return std::nullopt;
    return magnitude == max + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// A decimal floating-point number, an optional sign, fractions and exponents
// allowed; the whole text.
std::optional<double> read_decimal(std::string_view text) {
  // from_chars refuses a leading plus, so it is removed here. The second test is needed because
  // "+-5" would otherwise be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "h:m:s" folded as total × 60 + part; `skip_negative_part` refuses any
// negative part, else only a negative total is refused by the caller.
std::optional<double> fold_clock(std::string_view text, bool skip_negative_part) {
  double total = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = text.find(':', from);
    const std::string_view part =
        trim(text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    const std::optional<double> value = read_decimal(part);
    if (!value || (skip_negative_part && *value < 0)) return std::nullopt;
    // "1:02:03" goes 1, then 62, then 3723. The number of parts is free and a part may exceed 59,
    // so "62:03" gives 3723 as well; an empty part, as in "1::3", refuses the whole text. With
    // negative parts allowed, "1:-30" gives 30.
    total = total * 60 + *value;
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  return total;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, hence code points: "é" is two bytes
  // and counts once.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// plain_text() of `source`, or of a prefix of it when that shows its first
// 281 characters. The plain text of a prefix is the whole one's prefix but
// for its last bytes: a byte gives at most one byte of text, a tag left open
// at the cut only stops the text, and a reference or entity cut short or
// the last word change at most the final 20 bytes.
std::string summary_source(std::string_view source) {
  // Larger than the 20 doubtful bytes at the end of a prefix's text. A prefix is accepted above
  // 280 + 64 = 344 characters, so the first 281 lie well before the part that could still change.
  constexpr std::size_t margin = 64;
  // Tries 1,024 bytes, then 4,096, then 16,384 and so on, so a long description is not converted
  // whole for a short summary. Markup-heavy text may need several rounds.
  for (std::size_t window = 1024; window < source.size(); window *= 4) {
    // The window is smaller than the source, so source[cut] can be read. The cut moves back to the
    // start of a character, then before any "<" that would end the prefix: with nothing after it,
    // plain_text would keep that "<" as text.
    std::size_t cut = window;
    while (cut > 0 && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
    while (cut > 0 && source[cut - 1] == '<') --cut;
    std::string text = plain_text(source.substr(0, cut));
    if (count_chars(text) > summary_chars + margin) return text;
  }
  return plain_text(source);
}

std::optional<std::string> summary_of(const std::optional<std::string>& source) {
  if (!source) return std::nullopt;
  std::string text = summary_source(*source);
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size() && chars < summary_chars) {
    platform::text::next_code_point(text, pos);
    ++chars;
  }
  // The end was reached within 280 characters, so the text is returned whole, without an ellipsis.
  // Otherwise `pos` stands on a character boundary and can serve as the cut; white space left at
  // the end goes, so that the ellipsis touches the last word.
  if (pos >= text.size()) return text;
  text.resize(pos);
  while (const std::size_t n = platform::text::trailing_white_space(text)) text.resize(text.size() - n);
  text += "\u2026";
  return text;
}

std::vector<Chapter> inline_chapters(std::string_view item, const std::vector<xml::Span>& found) {
  std::vector<Chapter> list;
  for (const xml::Span& s : found) {
    if (!has_prefix(item, s, "psc")) continue;
    const std::string_view tag = start_tag_of(item, s);
    const std::optional<std::string> start = xml::attr(tag, "start");
    if (!start) continue;
    const std::optional<double> seconds = fold_clock(*start, false);
    // A start that is missing, unreadable or negative drops this chapter alone. A missing title or
    // href does not drop it.
    if (!seconds || *seconds < 0) continue;
    Chapter c;
    c.start = *seconds;
    if (std::optional<std::string> title = xml::attr(tag, "title")) c.title = std::string(trim(*title));
    c.url = chapters::web_url(xml::attr(tag, "href"));
    list.push_back(std::move(c));
  }
  return chapters::tidy(std::move(list));
}

std::optional<std::string> chapters_address(std::string_view item, const std::vector<xml::Span>& found) {
  for (const xml::Span& s : found) {
    if (!has_prefix(item, s, "podcast")) continue;
    const std::optional<std::string> url = xml::attr(start_tag_of(item, s), "url");
    // The first podcast:chapters with a url attribute decides; whatever web_url makes of it is
    // final.
    if (url) return chapters::web_url(url);
  }
  return std::nullopt;
}

// One item, its elements indexed in one walk; none when it is not playable.
std::optional<FeedEpisode> read_item(std::string_view item) {
  const xml::TagIndex index(item);
  // The index is asked by local name, so "title" yields both title and itunes:title; field_in then
  // picks by prefix.
  const auto field_of = [&](Prefix prefix, std::string_view name) {
    return field_in(item, index.spans(name), prefix);
  };

  std::optional<Enclosure> audio = enclosure_in(item, index.spans("enclosure"), index.spans("content"));
  if (!audio) return std::nullopt;
  FeedEpisode e;
  // Moving the url out leaves audio->start_tag usable, since it is a view into `item`; type and
  // length are read from it below.
  e.audio_url = std::move(audio->url);
  if (std::optional<std::string> type = xml::attr(audio->start_tag, "type"); type && !type->empty())
    e.audio_type = std::move(type);
  // enclosure_in stops at its first usable address, so a video found there drops the whole item,
  // even if an audio enclosure follows.
  if (e.audio_type && e.audio_type->size() > 5 && e.audio_type->starts_with("video/")) return std::nullopt;
  if (is_video_address(e.audio_url)) return std::nullopt;

  // A later source is tried only when the field is absent. A title that becomes empty once its
  // tags are out stays empty.
  if (std::optional<std::string> title = field_of(std::nullopt, "title"))
    e.title = plain_text(*title);
  else if (std::optional<std::string> itunes_title = field_of("itunes", "title"))
    e.title = plain_text(*itunes_title);
  else
    e.title = title_from_url(e.audio_url);

  e.description = field_of("content", "encoded");
  if (!e.description) e.description = field_of(std::nullopt, "description");
  if (!e.description) e.description = field_of("itunes", "summary");
  // The subtitle feeds the summary alone; the description stays absent.
  e.summary = summary_of(e.description ? e.description : field_of("itunes", "subtitle"));

  // parse removes repeats by guid, so items without one count as the same episode when they share
  // an audio address.
  e.guid = field_of(std::nullopt, "guid").value_or(e.audio_url);
  if (std::optional<std::string> date = field_of(std::nullopt, "pubDate")) e.published_at = publication_date(*date);
  if (std::optional<std::string> length = field_of("itunes", "duration")) e.duration = duration(*length);
  if (std::optional<std::string> length = xml::attr(audio->start_tag, "length")) {
    // A length of 0 or less is treated as an unknown size and left absent.
    if (std::optional<std::int64_t> size = read_integer(*length); size && *size > 0) e.audio_size = size;
  }
  e.image_url = itunes_image_in(item, index.spans("image"));
  if (std::optional<std::string> season = field_of("itunes", "season")) e.season = read_integer(*season);
  if (std::optional<std::string> number = field_of("itunes", "episode")) e.episode = read_integer(*number);
  e.chapters_url = chapters_address(item, index.spans("chapters"));
  e.chapters = inline_chapters(item, index.spans("chapter"));
  return e;
}

}  // namespace

std::optional<std::string_view> prefix_of(std::string_view start_tag) {
  while (start_tag.starts_with('<')) start_tag.remove_prefix(1);
  std::size_t pos = 0;
  std::size_t name_end = start_tag.size();
  while (pos < start_tag.size()) {
    if (start_tag[pos] == '/' || start_tag[pos] == '>') {
      name_end = pos;
      break;
    }
    // next_code_point advances `pos`, so the start of the character is kept to end the name before
    // the white space. Ending the name there matters: a colon inside an attribute value must not
    // be taken for a prefix separator.
    const std::size_t here = pos;
    if (platform::text::is_white_space(platform::text::next_code_point(start_tag, pos))) {
      name_end = here;
      break;
    }
  }
  const std::string_view name = start_tag.substr(0, name_end);
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return name.substr(0, colon);
}

std::optional<std::string> field(std::string_view text, Prefix prefix, std::string_view name) {
  return field_in(text, xml::spans(text, name), prefix);
}

std::optional<std::string> itunes_image(std::string_view text) {
  return itunes_image_in(text, xml::spans(text, "image"));
}

std::optional<Enclosure> enclosure(std::string_view item) {
  return enclosure_in(item, xml::spans(item, "enclosure"), xml::spans(item, "content"));
}

std::optional<std::int64_t> duration(std::string_view text) {
  const std::optional<double> total = fold_clock(text, true);
  // Written as a negated range so that a NaN total, which from_chars can read from "nan", is
  // refused too.
  if (!total || !(*total > 0 && *total < duration_limit)) return std::nullopt;
  // Judged again once rounded, so 0.4 s is no duration and 172,799.6 s is not 48 hours.
  const double seconds = std::round(*total);
  if (seconds < 1 || seconds >= duration_limit) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

Result<Feed> parse(std::string_view text) {
  const std::optional<std::string_view> channel = xml::first(text, "channel");
  if (!channel) return fail("pas un flux RSS : élément <channel> absent");

  const std::vector<xml::Span> items = xml::spans(*channel, "item");
  std::string full;
  std::size_t from = 0;
  for (const xml::Span& s : items) {
    // `from` is the end of the previous item, so the pieces between items are joined in document
    // order. The spans stay valid because they refer to *channel, which is not changed.
    full.append(channel->substr(from, s.start - from));
    from = s.end;
  }
  full.append(channel->substr(from));

  // The channel's own fields, with the image block's title out of the way.
  const std::vector<xml::Span> images = xml::spans(full, "image");
  std::string head = full;
  // Erasing from the last block to the first keeps the earlier offsets, found in `full`, valid in
  // the shrinking `head`. The prefix is tested against `full` for the same reason. Prefixed images
  // stay.
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    if (it->content_end == it->content_start || !has_prefix(full, *it, std::nullopt)) continue;
    head.erase(it->start, it->end - it->start);
  }

  Feed feed;
  std::optional<std::string> title = field(head, std::nullopt, "title");
  if (!title) return fail("flux sans titre");
  feed.title = plain_text(*title);
  std::optional<std::string> author = field(head, "itunes", "author");
  if (!author) author = field(head, std::nullopt, "author");
  if (author) feed.author = plain_text(*author);
  feed.description = field(head, std::nullopt, "description");
  if (!feed.description) feed.description = field(head, "itunes", "summary");
  // Images are read from `full`, since `head` has lost the plain image blocks. The itunes image
  // wins; failing that, the first unprefixed block decides, even when it has no url.
  feed.image_url = itunes_image_in(full, images);
  if (!feed.image_url) {
    for (const xml::Span& s : images) {
      if (!has_prefix(full, s, std::nullopt)) continue;
      feed.image_url = field(content_of(full, s), std::nullopt, "url");
      break;
    }
  }
  if (std::optional<std::string> link = field(head, std::nullopt, "link")) {
    const std::string lower = platform::text::ascii_lower(*link);
    // The scheme is tested on a lower-case copy and the link is stored as written. Another scheme
    // leaves the link absent.
    if (lower.starts_with("http://") || lower.starts_with("https://")) feed.link = std::move(link);
  }
  feed.language = field(head, std::nullopt, "language");

  std::unordered_set<std::string> seen;
  feed.episodes.reserve(items.size());
  for (const xml::Span& s : items) {
    std::optional<FeedEpisode> episode = read_item(content_of(*channel, s));
    // An item that is not playable never enters its guid, so a later playable item with the same
    // guid is kept. Among playable ones the first in the document wins.
    if (!episode || !seen.insert(episode->guid).second) continue;
    feed.episodes.push_back(std::move(*episode));
  }
  return feed;
}

}  // namespace kal::core::podcast::feed

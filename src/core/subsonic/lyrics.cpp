/*
 * Converts two shapes of lyrics answer into a `Lyrics` value. `parse_plain` takes one block of
 * text, while `parse_structured` picks a single entry and produces either bare lines or, through
 * `lrc_line`, lines with a time tag. Both give none when nothing but white space is found. Lines
 * stay in the order of the answer; they aren't sorted by time.
 */
#include "core/subsonic/lyrics.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::subsonic::lyrics {
namespace {

using Json = nlohmann::ordered_json;

using platform::json::member;

// Points into the JSON value, without a copy, so the result must not outlive the answer.
const std::string* string_of(const Json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string lrc_line(std::int64_t ms, std::string_view text) {
  ms = std::max<std::int64_t>(ms, 0);
  // Hundredths are cut, not rounded: 83456 ms gives "[01:23.45]". The widths are minimums, so 100
  // minutes print as "[100:00.00]".
  std::string line = fmt::format("[{:02}:{:02}.{:02}]{}", ms / 60000, (ms / 1000) % 60, (ms % 1000) / 10, text);
  // One entry, one line: a break inside the text would leave a line without its time.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

std::int64_t integer_of(const Json* value) noexcept {
  if (value == nullptr) return 0;
  // Unsigned numbers also pass the integer test, so they are kept out here and checked against the
  // signed range below.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(n)
               : 0;
  }
  return 0;
}

std::optional<Lyrics> parse_plain(const Json& response) {
  const std::string* value = string_of(member(member(&response, "lyrics"), "value"));
  if (value == nullptr) return std::nullopt;
  const std::string_view text = platform::text::trim(*value);
  if (text.empty()) return std::nullopt;
  return Lyrics{std::string(text), std::nullopt};
}

std::optional<Lyrics> parse_structured(const Json& response) {
  const Json* entries = member(member(&response, "lyricsList"), "structuredLyrics");
  if (entries == nullptr || !entries->is_array() || entries->empty()) return std::nullopt;
  const auto synced = [](const Json& entry) {
    const Json* flag = member(&entry, "synced");
    return flag != nullptr && flag->is_boolean() && flag->get<bool>();
  };
  const auto chosen = std::ranges::find_if(*entries, synced);
  // `front` is valid because an empty array has already returned. Only this entry is read: if it
  // turns out blank, the others aren't tried.
  const Json& entry = chosen == entries->end() ? entries->front() : *chosen;
  const Json* lines = member(&entry, "line");
  if (lines == nullptr || !lines->is_array()) return std::nullopt;
  std::vector<std::string> values;
  bool any = false;
  // Looks for real text before either form is built. Blank lines are kept as spacing, while lines
  // without a text value are left out of the plain form.
  for (const Json& line : *lines) {
    if (const std::string* value = string_of(member(&line, "value"))) {
      any = any || !platform::text::trim(*value).empty();
      values.push_back(*value);
    }
  }
  if (!any) return std::nullopt;
  if (!synced(entry)) return Lyrics{join_lines(values), std::nullopt};
  // Saturating: a huge offset must not wrap a time around.
  const auto offset = static_cast<__int128>(integer_of(member(&entry, "offset")));
  std::vector<std::string> tagged;
  tagged.reserve(lines->size());
  // Walks the array again, not `values`, since each text must stay with its own start time; a line
  // without text still gets a bare time tag.
  for (const Json& line : *lines) {
    // The sum is formed in 128 bits and then clamped: start 1000 with offset -1500 gives -500,
    // which becomes 0.
    const __int128 at =
        std::clamp<__int128>(static_cast<__int128>(integer_of(member(&line, "start"))) + offset, 0,
                             std::numeric_limits<std::int64_t>::max());
    const std::string* value = string_of(member(&line, "value"));
    tagged.push_back(
        lrc_line(static_cast<std::int64_t>(at), value != nullptr ? std::string_view(*value) : ""));
  }
  return Lyrics{std::nullopt, join_lines(tagged)};
}

}  // namespace kal::core::subsonic::lyrics

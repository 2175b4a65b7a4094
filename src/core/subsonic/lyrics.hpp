#pragma once
// Lyrics from a media server's answers: the classic Subsonic "getLyrics"
// answer, the OpenSubsonic structured lyrics, and the LRC line that synced
// lyrics are written as. Pure; any thread.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::subsonic::lyrics {

// Exactly one of the two is present: plain lines, or LRC lines, joined
// with a line feed.
struct Lyrics {
  std::optional<std::string> plain;
  std::optional<std::string> synced;
  friend bool operator==(const Lyrics&, const Lyrics&) = default;
};

// "[mm:ss.xx]" + text from a time in milliseconds; minutes are not capped
// at 59. A negative time reads as 0.
std::string lrc_line(std::int64_t ms, std::string_view text);

// `lines` joined with a line feed.
std::string join_lines(const std::vector<std::string>& lines);

// A JSON number as a signed 64-bit integer; 0 for a missing value, any
// other type, a fractional number or one out of range.
std::int64_t integer_of(const nlohmann::ordered_json* value) noexcept;

// "lyrics"."value" trimmed, when not empty.
std::optional<Lyrics> parse_plain(const nlohmann::ordered_json& response);

// The first synced entry of "lyricsList"."structuredLyrics" (else the
// first entry): LRC lines at max(start + offset, 0) when it is synced,
// else its line values; none when no value holds more than white space.
std::optional<Lyrics> parse_structured(const nlohmann::ordered_json& response);

}  // namespace kal::core::subsonic::lyrics

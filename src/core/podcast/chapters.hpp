#pragma once
// Chapters of a podcast episode, whatever their source (the feed's inline
// elements, a JSON chapters file, ID3 CHAP frames), and the clean-up every
// list goes through. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::podcast {

struct Chapter {
  double start = 0;  // seconds from the start; finite and >= 0 after tidy()
  std::string title;  // trimmed, possibly empty
  std::optional<std::string> url;  // starts with "http://" or "https://"
  bool operator==(const Chapter&) const = default;
};

namespace chapters {

// The trimmed text when it begins with "https://" or "http://" (lower case).
std::optional<std::string> web_url(std::optional<std::string_view> text);

// Non-finite and negative starts dropped; sorted by start (stable, -0 before
// +0); a chapter less than 0.5 s after the last one kept dropped. Fewer than
// two left: none at all.
std::vector<Chapter> tidy(std::vector<Chapter> list);

// A Podcasting 2.0 chapters file ({"chapters": [{"startTime": …}, …]}) read
// and tidied; entries with "toc" false left out. Any fault of the document
// (syntax, a type, a missing "startTime", a repeated key) gives none; a
// file whose entries tidy away gives an empty list.
std::optional<std::vector<Chapter>> parse_json(std::string_view text);

// The stored form: a compact array of {"start", "title"[, "url"]}.
std::string to_json(const std::vector<Chapter>& list);
// That form read back ("url" may be absent or null, other keys ignored).
Result<std::vector<Chapter>> from_json(std::string_view text);

}  // namespace chapters
}  // namespace kal::core::podcast

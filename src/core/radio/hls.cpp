/*
 * Reads the text of an HLS playlist into records and chooses the variant to play. parse() walks
 * the lines once, holding what a tag says until the address line it belongs to; attribute() takes
 * values out of a tag and join() resolves addresses. A text with at least one variant becomes a
 * Master, any other a Media, and pick() works on the variants of a Master.
 */
#include "core/radio/hls.hpp"

#include <algorithm>
#include <charconv>

#include "platform/http/url.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::radio::hls {

namespace {

namespace txt = platform::text;
using txt::trim;

bool starts(std::string_view line, std::string_view tag) { return line.substr(0, tag.size()) == tag; }

// An unsigned decimal with an optional "+"; none for anything else.
std::optional<std::uint64_t> read_u64(std::string_view value) {
  // std::from_chars takes no "+", so one is removed by hand; "++5" still fails. The end test below
  // refuses "12x", and a number too large for 64 bits gives none as well.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return out;
}

std::optional<double> read_double(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  double out = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return out;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (txt::ascii_lower(a[i]) != txt::ascii_lower(b[i])) return false;
  return true;
}

// Object types 5 and 29 of "mp4a.40" are HE-AAC and HE-AAC v2. A variant that names no codecs
// counts as not HE-AAC.
bool he_aac(const Variant& v) {
  return v.codecs && (v.codecs->find("mp4a.40.5") != std::string::npos ||
                      v.codecs->find("mp4a.40.29") != std::string::npos);
}

}  // namespace

std::string join(std::string_view base, std::string_view reference) {
  return platform::http::join(base, reference);
}

// The result is a view into list and lives only as long as that text. A list that breaks off, with
// no "=" or no closing quote, ends the search with none.
std::optional<std::string_view> attribute(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const auto equals = list.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = trim(list.substr(0, equals));
    std::string_view rest = list.substr(equals + 1);
    std::string_view value;
    // A quoted value may hold commas: in CODECS="mp4a.40.2,avc1",BANDWIDTH=64000 the search for
    // BANDWIDTH skips to the closing quote and past the comma, then reads 64000. Splitting at the
    // first comma would cut the codecs in two.
    if (!rest.empty() && rest.front() == '"') {
      const auto close = rest.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
      while (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    } else {
      const auto comma = rest.find(',');
      value = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (equal_ascii_case(key, name)) return value;
    list = rest;
  }
  return std::nullopt;
}

Result<Playlist> parse(std::string_view text, std::string_view base) {
  if (!starts(trim(text), "#EXTM3U")) return fail(std::string(not_hls_text));
  struct Pending {
    std::uint64_t bandwidth;
    std::optional<std::string> codecs;
  };
  // Set by a stream tag and used up by the next address line. While it is set, that line is a
  // variant; otherwise it is a segment.
  std::optional<Pending> stream;
  std::optional<std::string> title;
  std::vector<Variant> variants;
  Media media;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty()) continue;
    if (starts(line, "#EXT-X-STREAM-INF:")) {
      const auto list = line.substr(18);
      // A missing or unreadable bandwidth becomes 0, and the variant is kept.
      Pending next{read_u64(attribute(list, "BANDWIDTH").value_or("")).value_or(0), std::nullopt};
      if (auto codecs = attribute(list, "CODECS")) next.codecs = std::string(*codecs);
      stream = std::move(next);
    } else if (starts(line, "#EXT-X-TARGETDURATION:")) {
      media.target_duration = read_double(trim(line.substr(22))).value_or(6.0);
    } else if (starts(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      media.media_sequence = read_u64(trim(line.substr(22))).value_or(0);
    } else if (starts(line, "#EXT-X-ENDLIST")) {
      media.end_list = true;
    } else if (starts(line, "#EXT-X-MAP")) {
      media.has_map = true;
    } else if (starts(line, "#EXTINF:")) {
      const auto rest = line.substr(8);
      const auto comma = rest.find(',');
      title.reset();
      if (comma != std::string_view::npos) {
        const auto name = trim(rest.substr(comma + 1));
        // Text with "=" is taken for attributes, not for a title: "10,Artist - Song" gives a
        // title, "10,title=x" gives none.
        if (!name.empty() && name.find('=') == std::string_view::npos) title = std::string(name);
      }
    } else if (line.front() == '#') {
    } else if (stream) {
      variants.push_back({join(base, line), std::move(stream->codecs), stream->bandwidth});
      stream.reset();
    } else {
      media.segments.push_back({join(base, line), std::move(title)});
      // A moved-from optional still holds a value, so without the reset a next segment lacking its
      // own "#EXTINF" would get a leftover title.
      title.reset();
    }
  }
  // One variant is enough: segments and media tags found beside it are dropped.
  if (!variants.empty()) return Master{std::move(variants)};
  return media;
}

// Returns a pointer into the caller's span, valid only as long as that is. Of HE-AAC at 320,000
// and another codec at 128,000, the second is chosen.
const Variant* pick(std::span<const Variant> variants) {
  const bool all_he = std::all_of(variants.begin(), variants.end(), he_aac);
  const Variant* best = nullptr;
  for (const auto& v : variants) {
    if (!all_he && he_aac(v)) continue;
    // With ">=" a later variant of equal bandwidth replaces the earlier one.
    if (!best || v.bandwidth >= best->bandwidth) best = &v;
  }
  return best;
}

}  // namespace kal::core::radio::hls

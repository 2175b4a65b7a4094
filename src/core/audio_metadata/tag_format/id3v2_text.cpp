// Text encodings and the small text rules of ID3v2 frames.
#include <charconv>

#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "core/audio_metadata/text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata::tag_format::id3v2 {

// Joins four 7-bit groups, ignoring the top bit of each byte: 00 00 02 01 gives 2 * 128 + 1 = 257.
// The result fits in 28 bits.
std::uint32_t read_synchsafe(std::span<const std::uint8_t, 4> b) noexcept {
  return (static_cast<std::uint32_t>(b[0] & 0x7F) << 21) | (static_cast<std::uint32_t>(b[1] & 0x7F) << 14) |
         (static_cast<std::uint32_t>(b[2] & 0x7F) << 7) | static_cast<std::uint32_t>(b[3] & 0x7F);
}

std::string decode_utf16_be(std::span<const std::uint8_t> bytes) { return utf16_to_utf8(bytes, true); }

std::string decode_string(std::uint8_t encoding, std::span<const std::uint8_t> bytes) {
  switch (encoding) {
    case 1:
      // Too short to hold even one code unit or a byte order mark.
      if (bytes.size() < 2) return {};
      if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16_to_utf8(bytes.subspan(2), false);
      if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16_to_utf8(bytes.subspan(2), true);
      // Without a byte order mark the text is read as big-endian, and no bytes are skipped.
      return utf16_to_utf8(bytes, true);
    case 2: return decode_utf16_be(bytes);
    case 3: return utf8_lossy(bytes);
    // Encoding 0 and any unknown value are read as Latin-1, which accepts every byte, so decoding
    // has no failure case.
    default: return latin1_to_utf8(bytes);
  }
}

std::string strip_trailing_nulls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Joins repeated values: "A" then "B" gives "A; B". A missing or empty earlier value is replaced,
// so the result does not start with a separator.
std::string append_multi(const std::optional<std::string>& existing, std::string_view text) {
  if (existing && !existing->empty()) {
    std::string joined = *existing;
    joined += "; ";
    joined += text;
    return joined;
  }
  return std::string(text);
}

namespace {

// An unsigned decimal with at most one leading "+", digits only, within T.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for T gives nothing instead of a wrapped or clamped value: "70000" is
  // refused for 16 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Each half is parsed on its own, so one may be absent while the other is set: "3/12" gives 3 and
// 12, "/12" gives only the second, "3" only the first.
std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>> parse_slash_pair(std::string_view text) {
  const auto slash = text.find('/');
  const std::string_view first = text.substr(0, slash);
  std::optional<std::uint16_t> second;
  if (slash != std::string_view::npos) {
    std::string_view rest = text.substr(slash + 1);
    // Drops anything from a second slash on, so "3/12/99" still gives 12.
    rest = rest.substr(0, rest.find('/'));
    second = parse_unsigned<std::uint16_t>(platform::text::trim(rest));
  }
  return {parse_unsigned<std::uint16_t>(platform::text::trim(first)), second};
}

namespace {

// The position is the genre code, so entries must not be reordered or removed; 17 is "Rock".
constexpr std::array<std::string_view, 83> genres = {
    "Blues",          "Classic Rock",     "Country",           "Dance",          "Disco",
    "Funk",           "Grunge",           "Hip-Hop",           "Jazz",           "Metal",
    "New Age",        "Oldies",           "Other",             "Pop",            "R&B",
    "Rap",            "Reggae",           "Rock",              "Techno",         "Industrial",
    "Alternative",    "Ska",              "Death Metal",       "Pranks",         "Soundtrack",
    "Euro-Techno",    "Ambient",          "Trip-Hop",          "Vocal",          "Jazz+Funk",
    "Fusion",         "Trance",           "Classical",         "Instrumental",   "Acid",
    "House",          "Game",             "Sound Clip",        "Gospel",         "Noise",
    "AlternRock",     "Bass",             "Soul",              "Punk",           "Space",
    "Meditative",     "Instrumental Pop", "Instrumental Rock", "Ethnic",         "Gothic",
    "Darkwave",       "Techno-Industrial", "Electronic",       "Pop-Folk",       "Eurodance",
    "Dream",          "Southern Rock",    "Comedy",            "Cult",           "Gangsta",
    "Top 40",         "Christian Rap",    "Pop/Funk",          "Jungle",         "Native American",
    "Cabaret",        "New Wave",         "Psychedelic",       "Rave",           "Showtunes",
    "Trailer",        "Lo-Fi",            "Tribal",            "Acid Punk",      "Acid Jazz",
    "Polka",          "Retro",            "Musical",           "Rock & Roll",    "Hard Rock",
    "Folk",           "Folk-Rock",        "National Folk",
};

}  // namespace

// Reads leading references in parentheses, then prefers the free text after them, then the last
// reference's name, then the trimmed input. "(4)Eurodisco" gives "Eurodisco", "(17)" gives "Rock",
// and "(255)" is beyond the table and comes back as it is. Text not starting with "(", even a bare
// "17", is returned trimmed.
std::string clean_genre(std::string_view text) {
  const std::string_view trimmed = platform::text::trim(text);
  if (trimmed.empty() || trimmed.front() != '(') return std::string(trimmed);
  std::string_view rest = trimmed;
  std::string_view name;  // empty: none remembered
  while (!rest.empty() && rest.front() == '(') {
    const auto close = rest.find(')', 1);
    // An unclosed parenthesis ends the references and stays in rest, so it is treated as free
    // text.
    if (close == std::string_view::npos) break;
    // "()" is removed and ends the references; a name found before it is kept.
    if (close == 1) {
      rest.remove_prefix(2);
      break;
    }
    const std::string_view ref = rest.substr(1, close - 1);
    if (ref == "RX") {
      name = "Remix";
    } else if (ref == "CR") {
      name = "Cover";
    } else if (ref == "+" || ref == "-") {
      // Each reference overrides the one before, so one that names nothing also clears an earlier
      // name: "(17)(+)" is returned whole.
      name = {};
    } else if (auto code = parse_unsigned<std::uint8_t>(ref); code && *code < genres.size()) {
      name = genres[*code];
    } else {
      name = {};
    }
    rest.remove_prefix(close + 1);
  }
  const std::string_view remaining = platform::text::trim(rest);
  if (!remaining.empty()) return std::string(remaining);
  if (!name.empty()) return std::string(name);
  return std::string(trimmed);
}

}  // namespace kal::core::audio_metadata::tag_format::id3v2

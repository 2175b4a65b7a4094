/*
 * Translates between object id texts and ObjectId values. parse_object_id peels an id from the
 * left, first the fixed prefix, then the library number, then the section and its key, and gives
 * none as soon as a part does not fit. Folder keys go through decode_path, which accepts just the
 * texts encode_path can produce, so a folder path has a single encoded spelling.
 */
#include "core/dlna_server/content_directory/object_id.hpp"

#include <charconv>

namespace kal::core::dlna_server {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of `alphabet`, and it must change together with it; -1 marks a character outside the
// set.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// An optional sign, then at least one digit and nothing else, within 64 bits.
std::optional<std::int64_t> parse_library(std::string_view s) {
  // from_chars takes a minus but no plus, so the plus is removed here. "+-5" is refused at once,
  // or it would then pass as -5.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Refuses a number out of range and one with text after it, such as "12x".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string encode_path(std::string_view path) {
  std::string out;
  // The exact length, rounded up: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  out.reserve((path.size() * 4 + 2) / 3);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(path[k]); };
  for (; i + 3 <= path.size(); i += 3) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  // One byte left over fills two characters, its low four bits zero: "a" is 0x61, split into 24
  // and 16, hence "YQ".
  if (path.size() - i == 1) {
    const std::uint32_t v = byte(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (path.size() - i == 2) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> decode_path(std::string_view encoded) {
  // A single character left over carries six bits, too few for a byte.
  if (encoded.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(encoded.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : encoded) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
      // Keeps only the bits not yet written out, at most six, so that acc cannot overflow and the
      // test after the loop sees just the leftover.
      acc &= (1u << bits) - 1;
    }
  }
  // "YQ" leaves four zero bits and gives "a"; "YR" leaves 1 and is refused, or two texts would
  // name the same path.
  if (acc != 0) return std::nullopt;  // unused low bits must be zero
  // A path is bytes: any but NUL, which no file name holds and at which the
  // system would cut the path.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::optional<ObjectId> parse_object_id(std::string_view s) {
  using K = ObjectId::Kind;
  if (s.empty() || s == "0") return ObjectId{};
  if (!s.starts_with("0/lib/")) return std::nullopt;
  const std::string_view rest = s.substr(6);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) {
    const auto library = parse_library(rest);
    if (!library) return std::nullopt;
    return ObjectId{K::Library, *library, {}};
  }
  // An empty library part, as in "0/lib//albums".
  if (slash == 0) return std::nullopt;
  const auto library = parse_library(rest.substr(0, slash));
  if (!library) return std::nullopt;
  const std::string_view t = rest.substr(slash + 1);
  if (t == "artists") return ObjectId{K::Artists, *library, {}};
  if (t == "albums") return ObjectId{K::Albums, *library, {}};
  if (t == "folders") return ObjectId{K::Folders, *library, {}};
  if (t.starts_with("artists/")) return ObjectId{K::Artist, *library, std::string(t.substr(8))};
  if (t.starts_with("albums/")) {
    const auto b = t.substr(7);
    // A track's item id begins with its album's id, so without this test the rest would end up in
    // the album key.
    if (b.find("/tracks/") != std::string_view::npos) return std::nullopt;
    return ObjectId{K::Album, *library, std::string(b)};
  }
  if (t.starts_with("folders/")) {
    const auto e = t.substr(8);
    if (e.find("/tracks/") != std::string_view::npos) return std::nullopt;
    auto path = decode_path(e);
    if (!path) return std::nullopt;
    return ObjectId{K::Folder, *library, std::move(*path)};
  }
  return std::nullopt;
}

}  // namespace kal::core::dlna_server

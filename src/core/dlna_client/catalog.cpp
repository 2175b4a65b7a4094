/*
 * Turns the XML of a media server's listing into songs and folders, using string and number
 * helpers that answer with nothing when a field is unusable. parse_item checks class, id and
 * resource first, then fills the song, falling back from one tag to another where a field is
 * absent. The resource chosen by pick_of supplies both the file type and the technical attributes,
 * so these describe the same file. Everything here works on its arguments alone and keeps no state
 * between calls.
 */
#include "core/dlna_client/catalog.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/dlna_client/client_text.hpp"
#include "core/network_player/control.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_client::catalog {
namespace {

namespace xml = helper::xml;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (platform::text::ascii_lower(a[i]) != platform::text::ascii_lower(b[i])) return false;
  return true;
}

// An empty tag counts as a missing one, so that the fallbacks in parse_item take over, such as
// creator for artist or the id for the title.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Two performers become "A; B". An empty list gives nothing rather than an empty text, which lets
// the caller try its next source.
std::optional<std::string> joined(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

// A plain decimal number: sign, digits, an optional fraction; nothing else.
std::optional<double> read_number(std::string_view text) {
  // The form is checked by hand because strtod alone would also take exponents, hexadecimal, "inf"
  // and trailing text. "12." and ".5" pass, "." and "1e3" do not.
  text = platform::text::trim(text);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i != text.size()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // A run of digits too long for a double comes back as infinity; it becomes the largest finite
  // value so that callers can clamp it, while a negative one is dropped.
  if (!std::isfinite(value)) return value > 0 ? std::optional(std::numeric_limits<double>::max()) : std::nullopt;
  return value;
}

// Zero and negative values are treated like an absent field.
std::optional<double> positive(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  const auto value = read_number(*text);
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// Clamped before the cast, which would be undefined for a value out of range: "70000" gives 65535.
// Fractions are cut off, so "0.5" gives 0.
std::optional<std::uint16_t> small_count(std::optional<std::string> text) {
  const auto value = positive(std::move(text));
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(std::min(*value, 65535.0));
}

std::optional<std::uint32_t> count(std::optional<std::string> text, double factor = 1.0) {
  auto value = positive(std::move(text));
  if (!value) return std::nullopt;
  const double v = std::min(*value * factor, 4294967295.0);
  // A positive value can still scale below 1 and truncate to 0; kept as 0.
  return static_cast<std::uint32_t>(v);
}

std::optional<std::int64_t> bytes(std::optional<std::string> text) {
  const auto value = positive(std::move(text));
  if (!value) return std::nullopt;
  // The literal rounds to 2 to the power 63 as a double, one above the largest int64, so equality
  // must be caught here as well or the cast would be out of range.
  if (*value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(*value);
}

// Reads just the first four bytes, so "1999-05-01" gives 1999 and "1999" alone works too. A sign
// takes one of the four places: "-050" gives -50.
std::optional<std::int64_t> year_of(const std::optional<std::string>& date) {
  if (!date || date->size() < 4) return std::nullopt;
  const std::string_view head = std::string_view(*date).substr(0, 4);
  for (const char c : head)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  // The four bytes before are ASCII, so a UTF-8 continuation byte here means the cut would fall
  // inside a broken character; such a date is refused.
  if (date->size() > 4 && (static_cast<unsigned char>((*date)[4]) & 0xC0) == 0x80) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (head[0] == '+' || head[0] == '-') {
    negative = head[0] == '-';
    i = 1;
  }
  std::int64_t value = 0;
  for (; i < head.size(); ++i) {
    if (head[i] < '0' || head[i] > '9') return std::nullopt;
    value = value * 10 + (head[i] - '0');
  }
  return negative ? -value : value;
}

struct MimeSuffix {
  std::string_view mime, suffix;
};
// The lookup compares whole, lower-cased types, so keys must be lower case and carry no
// parameters. Keep the array size equal to the number of entries: a spare slot would be empty and
// match an empty type.
constexpr std::array<MimeSuffix, 21> mime_suffixes{{
    {"audio/mp3", "mp3"},   {"audio/mpeg", "mp3"},   {"audio/mp4", "m4a"},    {"audio/m4a", "m4a"},
    {"audio/aac", "m4a"},   {"audio/x-m4a", "m4a"},  {"audio/flac", "flac"},  {"audio/x-flac", "flac"},
    {"audio/dsf", "dsf"},   {"audio/dsd", "dsf"},    {"audio/x-dsf", "dsf"},  {"audio/dff", "dff"},
    {"audio/x-dff", "dff"}, {"audio/wav", "wav"},    {"audio/wave", "wav"},   {"audio/x-wav", "wav"},
    {"audio/ogg", "ogg"},   {"audio/x-ogg", "ogg"},  {"audio/aiff", "aiff"},  {"audio/x-aiff", "aiff"},
    {"audio/x-ms-wma", "wma"},
}};

}  // namespace

namespace {

// A resource without protocolInfo counts as unconverted. When all of them are marked as converted,
// the first is taken, so an item with any playable resource still yields one.
std::optional<Res> pick_of(const std::vector<xml::Element>& res) {
  const auto resources = xml::protocol_info_mimes(res);
  if (resources.empty()) return std::nullopt;
  for (const auto& r : resources) {
    const auto info = xml::attr(r.start_tag, "protocolInfo");
    if (!info || info->find("DLNA.ORG_CI=1") == std::string::npos) return Res{std::string(r.start_tag), r.url};
  }
  return Res{std::string(resources.front().start_tag), resources.front().url};
}

}  // namespace

std::optional<Res> pick_res(std::string_view content) { return pick_of(xml::tagged(content, "res")); }

std::optional<std::string> suffix_of(std::string_view url, std::string_view start_tag) {
  // Query and fragment go first, then the directories, so that a dot in either is not mistaken for
  // an extension: "/v1.0/song.FLAC?x=1.2" leaves "song.FLAC" and gives "flac".
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos) {
    const std::string_view ext = path.substr(dot + 1);
    const bool fits = !ext.empty() && ext.size() <= 5 && std::ranges::all_of(ext, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (fits) return platform::text::ascii_lower(ext);
  }
  // The MIME type is the third colon-separated field: "http-get:*:audio/x-flac:*" gives
  // "audio/x-flac" and so "flac". A missing third colon is accepted and the rest of the text is
  // taken.
  const auto info = xml::attr(start_tag, "protocolInfo");
  if (!info) return std::nullopt;
  const std::size_t first = info->find(':');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = info->find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::size_t third = info->find(':', second + 1);
  const std::string mime = platform::text::ascii_lower(
      std::string_view(*info).substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
  for (const auto& [m, s] : mime_suffixes)
    if (m == mime) return std::string(s);
  return std::nullopt;
}

std::string short_hash(std::string_view text) { return helper::library::md5_hex(text).substr(0, 16); }

// The percent sign has to be escaped too, or an id that already contains "%2F" could not be told
// from one with a slash. "a/b%2F" becomes "a%2Fb%252F".
std::string escape_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (const char c : id) {
    if (c == '%')
      out += "%25";
    else if (c == '/')
      out += "%2F";
    else
      out.push_back(c);
  }
  return out;
}

// Undoes escape_id in the opposite order, slashes before percent signs. "a%2Fb%252F" becomes
// "a/b%252F" and then "a/b%2F"; the other order would turn the second part into a slash as well.
// Only the upper-case "%2F" is recognised, which is the form escape_id writes.
std::string unescape_id(std::string_view stored) {
  std::string slashes;
  for (std::size_t i = 0; i < stored.size();) {
    if (stored.substr(i, 3) == "%2F") {
      slashes.push_back('/');
      i += 3;
    } else {
      slashes.push_back(stored[i++]);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < slashes.size();) {
    if (std::string_view(slashes).substr(i, 3) == "%25") {
      out.push_back('%');
      i += 3;
    } else {
      out.push_back(slashes[i++]);
    }
  }
  return out;
}

std::optional<RemoteSong> parse_item(std::string_view start_tag, std::string_view content, std::string_view folder_path,
                                     std::string_view container_id) {
  // One pass over the item; every field read from it.
  const xml::TagIndex index(content);
  const auto cls = xml::text(content, index, "class");
  if (!cls || !cls->starts_with("object.item.audioItem")) return std::nullopt;
  const auto id = xml::attr(start_tag, "id");
  if (!id || id->empty()) return std::nullopt;  // no id, no song to name or fetch again
  const auto res = pick_of(xml::tagged(content, index, "res"));
  if (!res) return std::nullopt;

  RemoteSong song;
  const auto artists = xml::tagged(content, index, "artist");
  // One set of artist tags serves two fields: those with no role or the role "performer" name the
  // artist, those marked "albumartist" the album artist. Other roles are left out of both.
  song.artist = joined(xml::child_texts(artists, [](const std::optional<std::string>& role) {
    return !role || ascii_iequals(*role, "performer");
  }));
  if (!song.artist) song.artist = non_empty(xml::text(content, index, "creator"));
  song.album_artist = joined(xml::child_texts(artists, [](const std::optional<std::string>& role) {
    return role && ascii_iequals(*role, "albumartist");
  }));
  if (!song.album_artist) song.album_artist = non_empty(xml::text(content, index, "albumArtist"));
  song.album = non_empty(xml::text(content, index, "album"));
  song.title = non_empty(xml::text(content, index, "title")).value_or(*id);
  song.suffix = suffix_of(res->url, res->start_tag);
  if (song.album) {
    const std::string& by = song.album_artist ? *song.album_artist : song.artist ? *song.artist : std::string();
    // The separator byte keeps artist and album apart: without it "AB" with "C" and "A" with "BC"
    // would hash to the same album. Changing this text changes the album ids.
    song.album_id = short_hash(by + '\x01' + *song.album);
  } else {
    // Songs without an album share one album id per container listed.
    song.album_id = short_hash(container_id);
  }
  song.year = year_of(xml::text(content, index, "date"));
  song.genre = non_empty(xml::text(content, index, "genre"));
  song.track = small_count(xml::text(content, index, "originalTrackNumber"));
  song.disc = small_count(xml::text(content, index, "originalDiscNumber"));
  if (const auto duration = xml::attr(res->start_tag, "duration"))
    song.duration = network_player::control::parse_time(*duration);
  // DIDL-Lite gives the bit rate in bytes per second; the factor makes it kilobits: 176400 becomes
  // 1411.2 and is stored as 1411.
  song.bit_rate = count(xml::attr(res->start_tag, "bitrate"), 8.0 / 1000.0);
  song.bit_depth = count(xml::attr(res->start_tag, "bitsPerSample"));
  song.sampling_rate = count(xml::attr(res->start_tag, "sampleFrequency"));
  song.channels = count(xml::attr(res->start_tag, "nrAudioChannels"));
  song.size = bytes(xml::attr(res->start_tag, "size"));
  song.cover_art = non_empty(xml::text(content, index, "albumArtURI"));
  // Built from titles, not from the resource URL: folder "Music/Live", title "Intro" and type
  // "flac" give "Music/Live/Intro.flac". The title goes in unescaped, unlike the id below.
  std::string path = std::string(folder_path) + "/" + song.title;
  if (song.suffix) path += "." + *song.suffix;
  song.server_path = std::move(path);
  song.id = escape_id(*id);
  return song;
}

std::vector<Folder> parse_folders(std::string_view didl) {
  std::vector<Folder> out;
  for (const xml::Element& e : xml::tagged(didl, "container")) {
    auto id = xml::attr(e.start_tag, "id");
    // Without an id the container could not be browsed, so it is left out; a missing title is
    // tolerated.
    if (!id) continue;
    Folder folder;
    folder.id = std::move(*id);
    folder.title = xml::text(e.inner, "title").value_or("");
    if (const auto raw = xml::attr(e.start_tag, "childCount")) folder.child_count = client::read_uint32(*raw);
    out.push_back(std::move(folder));
  }
  return out;
}

}  // namespace kal::core::dlna_client::catalog

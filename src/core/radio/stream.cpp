/*
 * Turns a bare stream address into a station record. resolve starts with probe, which opens the
 * address, classifies the answer and either describes it or follows the playlist entry it finds,
 * up to a fixed number of fetches. Records come from the answer's headers through describe, and
 * for HLS lists describe_hls then replaces codec and rate with those of a chosen variant. resolve
 * finally asks the directory for the same stream and prefers that record, keeping the probed
 * address.
 */
#include "core/radio/stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/podcast/fetch.hpp"
#include "core/radio/directory.hpp"
#include "core/radio/hls.hpp"
#include "core/radio/icy.hpp"
#include "core/radio/stations.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/http/url.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::radio::stream {

namespace curl = platform::curl;
namespace txt = platform::text;
using entity::radio::RadioResult;
using namespace std::chrono_literals;

namespace {

constexpr unsigned max_fetches = 4;
constexpr std::chrono::milliseconds fetch_timeout = 12s;
constexpr std::size_t playlist_read = 65'536;
// An unclassified body may be endless audio, so only a small sample is taken to see whether it is
// a playlist after all.
constexpr std::size_t unclassified_read = 4'096;

std::optional<std::string_view> header(const curl::Headers& headers, std::string_view name) {
  return icy::header_text(curl::find_header(headers, name));
}

// Without the stop character find gives npos, and substr then returns the whole text.
std::string_view before(std::string_view text, char stop) { return text.substr(0, text.find(stop)); }

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return text.ends_with(e); });
}

std::optional<std::string> codec_of(std::string_view content_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> table{{
      {"audio/mpeg", "MP3"},
      {"audio/mp3", "MP3"},
      {"audio/aac", "AAC"},
      {"audio/x-aac", "AAC"},
      {"audio/aacp", "AAC+"},
      {"audio/ogg", "OGG"},
      {"application/ogg", "OGG"},
      {"audio/opus", "OPUS"},
      {"audio/flac", "FLAC"},
      {"audio/x-flac", "FLAC"},
  }};
  // The comparison is exact and in lower case after the parameters are cut off, so "audio/mpeg;
  // charset=utf-8" gives "MP3" and "audio/aacp" is not mistaken for "audio/aac".
  const auto type = txt::trim(before(content_type, ';'));
  for (const auto& [name, codec] : table)
    if (type == name) return std::string(codec);
  return std::nullopt;
}

enum class Kind { audio, playlist, page, unclassified };

Kind classify(std::string_view type, std::string_view final_url) {
  const std::string address = txt::ascii_lower(before(before(final_url, '?'), '#'));
  // Playlists must be recognised before the "audio/" test, since types such as "audio/x-mpegurl"
  // and "audio/x-scpls" would otherwise pass as audio. The file ending also wins over the declared
  // type.
  if (type.find("mpegurl") != std::string_view::npos || type.find("scpls") != std::string_view::npos)
    return Kind::playlist;
  if (ends_with_any(address, {".m3u", ".m3u8", ".pls"})) return Kind::playlist;
  if (type.size() < 6) return Kind::unclassified;
  if (type.starts_with("audio/") || type == "application/ogg") return Kind::audio;
  if (type.starts_with("text/html")) return Kind::page;
  return Kind::unclassified;
}

// The first `limit` bytes of the body, or what came before a failure.
std::string read_some(curl::Stream& stream, std::size_t limit) {
  std::string body;
  // One deadline covers the whole read and each wait gets only the time left, so a server that
  // sends a few bytes at a time cannot stretch it.
  const auto until = std::chrono::steady_clock::now() + fetch_timeout;
  while (body.size() < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    auto next = stream.next(left);
    if (!next || next->got != curl::Stream::Got::chunk) break;
    body += next->bytes;
  }
  // The last chunk can run past the limit. The cut may fall inside a multi-byte character, which
  // is why the conversion to UTF-8 comes afterwards.
  if (body.size() > limit) body.resize(limit);
  return txt::to_utf8_lossy(body);
}

// The HLS list's record: the described stream with its variant's codec and rate.
RadioResult describe_hls(std::string_view address, const curl::Headers& headers, std::string_view text) {
  // The empty content type leaves the codec unset. If the text does not parse, or is not a master
  // list, the record stays as the headers describe it.
  RadioResult record = describe(address, headers, "");
  auto parsed = hls::parse(text, address);
  if (parsed) {
    if (const auto* master = std::get_if<hls::Master>(&*parsed)) {
      if (const auto* variant = hls::pick(master->variants)) {
        record.codec = hls_codec(variant->codecs);
        // Once a variant is picked, the rate from the headers no longer applies, even if the
        // variant states no bandwidth. Bandwidth is in bits per second: 128000 becomes 128, and
        // huge values are capped to fit the field.
        record.bitrate.reset();
        if (variant->bandwidth != 0)
          record.bitrate = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(variant->bandwidth / 1000, std::numeric_limits<std::uint32_t>::max()));
      }
    }
  }
  // Codec and rate may have changed since describe made the same call, so it is repeated on the
  // final values.
  return directory::with_quality(std::move(record));
}

// Anything that is not a usable count, including an unsigned number too large for the signed type,
// sorts as 0.
std::int64_t clicks(const platform::json::Json& station) {
  if (!station.is_object()) return 0;
  auto found = station.find("clickcount");
  if (found == station.end()) return 0;
  if (found->is_number_unsigned()) {
    const auto n = found->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(n);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 0;
}

std::optional<RadioResult> known_as(const std::string& address) {
  auto answer = directory::api("/json/stations/byurl", {{"url", address}});
  if (!answer || !answer->is_array()) return std::nullopt;
  platform::json::Json sorted = *answer;
  // Sorting must come before parsing: parse_stations keeps groups in order of first appearance, so
  // its front is the group holding the most clicked usable entry. Stable sorting keeps the
  // directory's order between equal counts.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return clicks(a) > clicks(b); });
  auto stations = directory::parse_stations(sorted);
  if (stations.empty()) return std::nullopt;
  return std::move(stations.front());
}

}  // namespace

RadioResult describe(std::string_view address, const curl::Headers& headers, std::string_view content_type) {
  RadioResult record;
  const auto host = platform::http::host(address);
  const std::string fallback = host ? *host : std::string(address);
  if (auto genre = header(headers, "icy-genre")) {
    std::string tags(txt::trim(*genre));
    // split_tags cuts only at "," and ";", so "Rock/Pop" needs this step to become "rock" and
    // "pop".
    std::replace(tags.begin(), tags.end(), '/', ',');
    if (!tags.empty()) record.tags = split_tags(tags);
  }
  record.bitrate = icy::read_bitrate(header(headers, "icy-br"));
  record.name = fallback;
  if (auto name = header(headers, "icy-name")) {
    const auto trimmed = txt::trim(*name);
    // A name ending like an audio file is taken for a track's file name and ignored, which leaves
    // the host as the station's name.
    if (!trimmed.empty() &&
        !ends_with_any(txt::ascii_lower(trimmed), {".mp3", ".aac", ".ogg", ".m4a", ".opus", ".flac"}))
      record.name = std::string(trimmed);
  }
  record.stream_url = std::string(address);
  if (auto homepage = header(headers, "icy-url")) {
    const auto trimmed = txt::trim(*homepage);
    if (trimmed.starts_with("http")) record.homepage = std::string(trimmed);
  }
  record.codec = codec_of(content_type);
  return directory::with_quality(std::move(record));
}

std::optional<std::string> hls_codec(const std::optional<std::string>& codecs) {
  if (!codecs) return std::nullopt;
  // The first match wins, so the order matters: the bare "mp4a" would match the longer entries too
  // and must stay last. "mp4a.40.2" falls through to it and gives "AAC".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> table{{
      {"mp4a.40.5", "AAC+"},
      {"mp4a.40.29", "AAC+"},
      {"mp4a.40.34", "MP3"},
      {"mp4a.6b", "MP3"},
      {"mp4a", "AAC"},
  }};
  for (const auto& [part, codec] : table)
    if (codecs->find(part) != std::string::npos) return std::string(codec);
  return std::nullopt;
}

std::optional<std::string> playlist_entry(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may have no newline. Without this case npos + 1 would wrap to 0 and the same
    // text would be read forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = txt::trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::string_view candidate = line;
    // Only a key starting with "file" is split off. A bare address with "=" in its query therefore
    // stays whole.
    if (const auto equals = line.find('='); equals != std::string_view::npos) {
      const auto key = txt::trim(line.substr(0, equals));
      if (key.size() >= 4 && txt::ascii_lower(key.substr(0, 4)) == "file") candidate = txt::trim(line.substr(equals + 1));
    }
    if (candidate.starts_with("http://") || candidate.starts_with("https://")) return std::string(candidate);
  }
  return std::nullopt;
}

Result<RadioResult> probe(std::string_view address) {
  auto normal = podcast::fetch::normalize_url(address);
  if (!normal) return fail("adresse de radio invalide");
  std::string current = std::move(*normal);
  for (unsigned fetches = 0;; ++fetches) {
    // The check comes before the request: rounds 0 to 3 fetch, and a fourth playlist in a row ends
    // here. This also stops lists that point at each other.
    if (fetches == max_fetches) return fail("trop de listes imbriquées");
    curl::Request request;
    request.url = current;
    request.headers = {{"Icy-MetaData", "1"}};
    request.timeout = fetch_timeout;
    curl::Stream stream = curl::CLIENT().open(std::move(request));
    auto head = stream.head(fetch_timeout);
    if (!head) return fail("radio injoignable : " + head.error().text);
    // Two levels are checked: the call itself can fail, or it can succeed without any response
    // head.
    if (!*head) return fail("radio injoignable : aucune réponse");
    const curl::Head& answer = **head;
    if (answer.status < 200 || answer.status > 299) return fail(fmt::format("radio refusée : HTTP {}", answer.status));
    const std::string type = txt::ascii_lower(header(answer.headers, "Content-Type").value_or(""));
    // The kind is judged on the address reported with the answer, while the record and the next
    // step use the address that was requested.
    const Kind kind = classify(type, answer.url);
    if (kind == Kind::audio) return describe(current, answer.headers, type);
    if (kind == Kind::page) return fail("cette adresse est une page web, pas un flux audio");
    const std::string text = read_some(stream, kind == Kind::playlist ? playlist_read : unclassified_read);
    // This test must come before playlist_entry, because an HLS list may hold absolute segment
    // addresses that would be followed as if they were streams.
    if (text.find("#EXT-X-") != std::string::npos) return describe_hls(current, answer.headers, text);
    if (auto next = playlist_entry(text)) {
      current = std::move(*next);
      continue;
    }
    // Without an entry, an unclassified answer is taken to be the stream itself, whereas a
    // declared playlist is an error.
    if (kind == Kind::unclassified) return describe(current, answer.headers, type);
    return fail("liste de lecture vide");
  }
}

Result<RadioResult> resolve(std::string_view address) {
  auto probed = probe(address);
  if (!probed) return probed;
  // This reference points into probed, so probed must not be moved from while s is in use.
  const std::string& s = probed->stream_url;
  std::string other = s;  // the same stream in its other scheme
  if (s.starts_with("https://"))
    other = "http://" + s.substr(8);
  else if (const auto at = s.find("http://"); at != std::string::npos)
    other = s.substr(0, at) + "https://" + s.substr(at + 7);
  for (const std::string* form : {&s, static_cast<const std::string*>(&other)}) {
    if (auto known = known_as(*form)) {
      // The directory may list the stream under another address; the one that actually answered is
      // kept.
      known->stream_url = s;
      return std::move(*known);
    }
  }
  return probed;
}

}  // namespace kal::core::radio::stream

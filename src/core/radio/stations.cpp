/*
 * Reads the directory's JSON answer into station records and folds entries that describe the same
 * station into one. Data runs from parse_stations through parse_station for each element, then
 * into a group keyed by lower-cased name and country code, where better picks the main stream. The
 * streams of a group pile up in the main record's variants and settle_variants orders and thins
 * them once the whole list is read. The functions share no mutable state, but input order matters:
 * it sets the output order and decides ties.
 */
#include "core/radio/stations.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "core/radio/directory.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::radio {

namespace {

using entity::radio::RadioResult;
using entity::radio::StreamVariant;
using platform::json::Json;

constexpr std::array<std::string_view, 16> STOP_WORDS = {
    "fm",   "am",   "aac",    "mp3",    "ogg",      "hls",           "aac+", "aacp",
    "opus", "flac", "live",   "radio",  "stream",   "online",        "webradio",
    "internet radio"};

// Only the first character and the ending are looked at, and the ending must be lower case, which
// split_tags ensures by lower-casing first. "128k" matches, while "90s" does not.
bool is_bitrate(std::string_view tag) {
  if (tag.empty() || tag.front() < '0' || tag.front() > '9') return false;
  return tag.ends_with('k') || tag.ends_with("kbps");
}

// The trimmed string at `key`, when it is a string and not blank.
std::optional<std::string> text_at(const Json& element, const char* key) {
  const Json* value = platform::json::member(element, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = platform::text::trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> http_only(std::optional<std::string> text) {
  if (text && !text->starts_with("http")) return std::nullopt;
  return text;
}

StreamVariant variant_of(const RadioResult& station) {
  return {station.stream_url, station.codec, station.bitrate, station.reduced_quality};
}

template <class T>
std::uint32_t rate_of(const T& stream) {
  return stream.bitrate.value_or(0);
}

// Full quality beats reduced quality whatever the rates: 64 at full quality replaces 128 marked as
// reduced. With equal quality the candidate needs a strictly higher rate, so a tie, or a candidate
// without a rate, leaves the current main in place.
bool better(const RadioResult& candidate, const RadioResult& main) {
  if (candidate.reduced_quality == main.reduced_quality)
    return candidate.bitrate && *candidate.bitrate > rate_of(main);
  return main.reduced_quality && !candidate.reduced_quality;
}

// Two missing codecs count as the same, a missing and a known one do not.
bool same_codec(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || platform::text::ascii_lower(*a) == platform::text::ascii_lower(*b);
}

void settle_variants(std::vector<StreamVariant>& variants) {
  if (variants.size() < 2) {
    variants.clear();
    return;
  }
  // The order decides which duplicate survives below: full quality first, then the higher rate,
  // then https. Streams equal on all three stay in their arrival order.
  std::stable_sort(variants.begin(), variants.end(), [](const StreamVariant& a, const StreamVariant& b) {
    if (a.reduced_quality != b.reduced_quality) return !a.reduced_quality;
    if (rate_of(a) != rate_of(b)) return rate_of(a) > rate_of(b);
    return a.stream_url.starts_with("https") && !b.stream_url.starts_with("https");
  });
  std::vector<StreamVariant> kept;
  for (StreamVariant& v : variants) {
    // Quality and scheme are not compared, so an http copy of a 128 MP3 stream is dropped when its
    // https twin has already been kept.
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const StreamVariant& k) {
      return k.bitrate == v.bitrate && same_codec(k.codec, v.codec);
    });
    if (!seen) kept.push_back(std::move(v));
  }
  // A single remaining entry offers no choice, so the list is emptied again.
  if (kept.size() < 2) kept.clear();
  variants = std::move(kept);
}

}  // namespace

std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  // The limit counts kept tags, not pieces read. The "<=" lets an empty last piece through, which
  // is then dropped as blank; after the last piece start becomes size + 1 and the loop ends.
  while (start <= text.size() && tags.size() < 6) {
    const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
    std::string tag = platform::icu::to_lower(platform::text::trim(text.substr(start, end - start)));
    const bool stop = std::find(STOP_WORDS.begin(), STOP_WORDS.end(), tag) != STOP_WORDS.end();
    if (!tag.empty() && !stop && !is_bitrate(tag)) tags.push_back(std::move(tag));
    start = end + 1;
  }
  return tags;
}

std::optional<RadioResult> parse_station(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  std::optional<std::string> address = text_at(element, "url_resolved");
  // The second address is tried only when the first is missing or blank. A first address that is
  // present but does not start with "http" rejects the element.
  if (!address) address = text_at(element, "url");
  if (!address || !address->starts_with("http")) return std::nullopt;
  std::optional<std::string> name = text_at(element, "name");
  if (!name) return std::nullopt;

  RadioResult station;
  station.name = std::move(*name);
  station.stream_url = std::move(*address);
  if (const std::optional<std::string> tags = text_at(element, "tags")) station.tags = split_tags(*tags);
  if (const Json* rate = platform::json::member(element, "bitrate");
      rate != nullptr && rate->is_number_integer()) {
    // The JSON library keeps signed and unsigned integers apart, so each is tested in its own
    // type. Zero and negative rates leave the bitrate unset.
    if (rate->is_number_unsigned() ? rate->get<std::uint64_t>() > 0 : rate->get<std::int64_t>() > 0)
      station.bitrate = static_cast<std::uint32_t>(rate->get<std::uint64_t>());
  }
  bool hls = false;
  if (const Json* flag = platform::json::member(element, "hls"); flag != nullptr && flag->is_number_integer())
    hls = flag->get<std::int64_t>() == 1;
  if (!hls) hls = platform::text::ascii_lower(station.stream_url).find(".m3u8") != std::string::npos;
  station.uuid = text_at(element, "stationuuid");
  station.homepage = http_only(text_at(element, "homepage"));
  station.favicon = http_only(text_at(element, "favicon"));
  station.country_code = text_at(element, "countrycode");
  station.codec = text_at(element, "codec");
  // This must come before the HLS default, so that an "unknown" codec on an HLS stream ends up as
  // "HLS".
  if (station.codec && platform::text::ascii_lower(*station.codec) == "unknown") station.codec.reset();
  if (!station.codec && hls) station.codec = "HLS";
  return directory::with_quality(std::move(station));
}

namespace directory {

std::optional<std::string> country_code(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  std::string code;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    code += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  return code;
}

std::vector<RadioResult> parse_stations(const Json& document) {
  std::vector<RadioResult> out;
  if (!document.is_array()) return out;
  std::map<std::pair<std::string, std::optional<std::string>>, std::size_t> groups;
  for (const Json& element : document) {
    std::optional<RadioResult> station = parse_station(element);
    if (!station) continue;
    auto key = std::make_pair(platform::icu::to_lower(platform::text::trim(station->name)), station->country_code);
    // The stored value is the position the station will take in out. An index stays valid when
    // push_back moves the vector's elements, which a pointer would not.
    const auto [it, fresh] = groups.try_emplace(std::move(key), out.size());
    if (fresh) {
      station->variants = {variant_of(*station)};
      out.push_back(std::move(*station));
      continue;
    }
    RadioResult& main = out[it->second];
    const bool listed = std::any_of(main.variants.begin(), main.variants.end(),
                                    [&](const StreamVariant& v) { return v.stream_url == station->stream_url; });
    if (!listed) main.variants.push_back(variant_of(*station));
    if (better(*station, main)) {
      // The collected variants must be handed over before main is overwritten, or they would be
      // lost. The winner takes the same slot, so the group keeps its place in the list.
      station->variants = std::move(main.variants);
      main = std::move(*station);
    }
  }
  // Settling has to wait for the end, because the loop relies on even a one-entry list to hold the
  // main stream. Rates 128 then 320 give main 320 and variants 320, 128.
  for (RadioResult& station : out) settle_variants(station.variants);
  return out;
}

}  // namespace directory

}  // namespace kal::core::radio

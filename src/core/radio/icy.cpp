/*
 * Separates a station's titles from its audio and interprets the headers of its answer. Splitter
 * is a small state machine: audio_left_ counts down to the next length byte and block_left_ to the
 * end of a metadata block. Both last from call to call, so one Splitter must see all the chunks of
 * a connection in order. Completed blocks go to read_block. The header readers take optionals, so
 * the result of header_text can be passed to them directly, absent or not.
 */
#include "core/radio/icy.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/text/utf8.hpp"

namespace kal::core::radio::icy {

namespace text = platform::text;

void Splitter::split(std::string_view chunk, std::string& audio, std::vector<core::live::TitleAt>& titles) {
  titles.clear();
  // Audio alone, the common chunk.
  if (carried_.empty() && !in_block_ && (interval_ == 0 || chunk.size() <= audio_left_)) {
    audio.assign(chunk);
    // A chunk that ends exactly at the boundary leaves 0 here, and the next chunk then starts with
    // a length byte.
    if (interval_ != 0) audio_left_ -= chunk.size();
    return;
  }
  audio.clear();
  // Titles kept from earlier calls go in first, at offset 0, ahead of those found in this chunk;
  // carried_ receives the emptied vector.
  titles.swap(carried_);
  if (interval_ == 0) {
    audio.append(chunk);
  } else {
    // With an interval of 4, the chunk "abcd", a length byte of 1, 16 bytes of metadata and "ef"
    // gives the audio "abcdef" and a title at offset 4.
    while (!chunk.empty()) {
      if (in_block_) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), block_left_));
        block_.append(chunk.substr(0, n));
        chunk.remove_prefix(n);
        block_left_ -= n;
        // The block goes on in the next chunk; block_ and block_left_ keep the place.
        if (block_left_ > 0) break;
        in_block_ = false;
        audio_left_ = interval_;
        // The offset is the audio gathered so far in this call, so the title takes effect at the
        // first byte after its block.
        if (auto title = read_block(block_)) titles.push_back({audio.size(), std::move(*title)});
      } else if (audio_left_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), audio_left_));
        audio.append(chunk.substr(0, n));
        chunk.remove_prefix(n);
        audio_left_ -= n;
      } else {
        // The cast keeps lengths above 127 from turning negative where char is signed; the largest
        // block is 255 × 16 = 4080 bytes.
        block_left_ = std::uint64_t{static_cast<unsigned char>(chunk.front())} * 16;
        chunk.remove_prefix(1);
        block_.clear();
        in_block_ = block_left_ > 0;
        // A length of 0 means no metadata this time, and the audio count starts again at once.
        if (!in_block_) audio_left_ = interval_;
      }
    }
  }
  // Metadata alone: its titles wait for the next audio, heard from its start.
  if (audio.empty() && !titles.empty()) {
    for (auto& t : titles) t.offset = 0;
    carried_.swap(titles);
    titles.clear();
  }
}

std::optional<std::string> read_block(std::string_view block) {
  const std::string decoded = text::utf8_or_latin1(block);
  constexpr std::string_view key = "StreamTitle='";
  const auto at = decoded.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(decoded).substr(at + key.size());
  std::string_view candidate;
  // The end is the quote and semicolon together, so an apostrophe inside survives:
  // StreamTitle='Don't Stop'; gives Don't Stop. Without that pair, the rest of the block is taken,
  // less its NUL padding and closing quotes.
  if (const auto end = rest.find("';"); end != std::string_view::npos) {
    candidate = rest.substr(0, end);
  } else {
    while (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
    while (!rest.empty() && rest.back() == '\'') rest.remove_suffix(1);
    candidate = rest;
  }
  candidate = text::trim(candidate);
  if (candidate.empty() || candidate == "-") return std::nullopt;
  return std::string(candidate);
}

// The view points into `value`, which must outlive it.
std::optional<std::string_view> header_text(const std::string* value) {
  if (value == nullptr || !text::is_visible_ascii(*value)) return std::nullopt;
  return std::string_view(*value);
}

namespace {

// An optional "+", then decimal digits only, without overflow.
template <class T>
std::optional<T> read_decimal(std::string_view s) {
  // std::from_chars does not accept a leading "+", so it is removed first; a second one fails the
  // digit check.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string_view ascii_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The address in lower case, cut before its query or fragment.
std::string address_path(std::string_view url) {
  return text::ascii_lower(url.substr(0, std::min(url.find_first_of("?#"), url.size())));
}

}  // namespace

std::optional<std::uint32_t> read_bitrate(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  // find gives npos when there is no comma, and min turns that into the whole length. "128,128"
  // gives 128.
  auto rate = read_decimal<std::uint32_t>(ascii_trim(value->substr(0, std::min(value->find(','), value->size()))));
  if (!rate || *rate == 0) return std::nullopt;
  return rate;
}

std::optional<std::uint64_t> read_metaint(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  auto interval = read_decimal<std::uint64_t>(ascii_trim(*value));
  if (!interval || *interval == 0) return std::nullopt;
  return interval;
}

bool is_web_page(std::string_view content_type) { return content_type.starts_with("text/html"); }

bool is_hls(std::string_view content_type, std::string_view final_url) {
  return text::ascii_lower(content_type).find("mpegurl") != std::string::npos ||
         address_path(final_url).ends_with(".m3u8");
}

std::string_view label(std::string_view content_type, std::string_view final_url) {
  // The media type is compared without its parameters: "Audio/MPEG; charset=x" becomes
  // "audio/mpeg".
  const std::string media =
      text::ascii_lower(ascii_trim(content_type.substr(0, std::min(content_type.find(';'), content_type.size()))));
  struct Row {
    std::string_view media, label;
  };
  static constexpr Row table[] = {
      {"audio/aac", "aac"},   {"audio/aacp", "aac"},       {"audio/x-aac", "aac"},   {"audio/mpeg", "mp3"},
      {"audio/mp3", "mp3"},   {"audio/ogg", "ogg"},        {"audio/opus", "ogg"},    {"application/ogg", "ogg"},
      {"audio/flac", "flac"}, {"audio/x-flac", "flac"},
  };
  for (const Row& row : table)
    if (row.media == media) return row.label;
  // An unlisted or empty type falls back to the address's extension, then to mp3.
  const std::string path = address_path(final_url);
  if (path.ends_with(".aac") || path.ends_with(".aacp")) return "aac";
  if (path.ends_with(".ogg") || path.ends_with(".opus")) return "ogg";
  return "mp3";
}

std::optional<std::uint32_t> estimate_bitrate(double elapsed_seconds, std::uint64_t total) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(elapsed_seconds > 8.0)) return std::nullopt;
  // In kilobits per second: 160,000 bytes in 10 s give 128.
  const double rate = static_cast<double>(total) * 8.0 / 1000.0 / elapsed_seconds;
  constexpr double top = std::numeric_limits<std::uint32_t>::max();
  // Clamped before the cast, since converting a double outside the range of the integer is
  // undefined.
  return static_cast<std::uint32_t>(std::clamp(rate, 0.0, top));
}

}  // namespace kal::core::radio::icy

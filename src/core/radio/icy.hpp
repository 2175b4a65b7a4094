#pragma once
// The ICY side of a radio stream: separating the metadata blocks that a
// station interleaves with its audio (every "icy-metaint" bytes, a length
// byte L then L × 16 bytes), reading a block's StreamTitle, and reading the
// answer's headers. Pure; no I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/live/live.hpp"

namespace kal::core::radio::icy {

// Splits one connection's chunks incrementally: a block cut over chunks is
// completed from the next ones, and the audio before it is given at once.
class Splitter {
 public:
  // `interval`: the audio bytes between two blocks; none or 0: all audio.
  explicit Splitter(std::optional<std::uint64_t> interval = std::nullopt)
      : interval_(interval.value_or(0)), audio_left_(interval_) {}

  // The audio of `chunk` into `audio` and the titles completed in it into
  // `titles` (offsets into `audio`), both replaced. A title completed in a
  // chunk without audio is kept for the next audio, at its offset 0.
  void split(std::string_view chunk, std::string& audio, std::vector<core::live::TitleAt>& titles);

 private:
  std::uint64_t interval_;
  std::uint64_t audio_left_;
  bool in_block_ = false;
  std::uint64_t block_left_ = 0;
  std::string block_;
  std::vector<core::live::TitleAt> carried_;
};

// The StreamTitle of one metadata block (UTF-8, else ISO 8859-1); none
// when absent, blank or "-".
std::optional<std::string> read_block(std::string_view block);

// A header value as the task reads it: none when absent or not visible ASCII.
std::optional<std::string_view> header_text(const std::string* value);
// "icy-br": the part before the first ",", a non-zero decimal u32.
std::optional<std::uint32_t> read_bitrate(std::optional<std::string_view> value);
// "icy-metaint": a non-zero decimal u64.
std::optional<std::uint64_t> read_metaint(std::optional<std::string_view> value);

// What an answer is, from its Content-Type (empty when none) and its final address.
bool is_web_page(std::string_view content_type);
bool is_hls(std::string_view content_type, std::string_view final_url);
// The decoder's format label: "aac", "mp3", "ogg" or "flac".
std::string_view label(std::string_view content_type, std::string_view final_url);

// The bit rate a stream shows after `elapsed_seconds` with `total` audio
// bytes: none at 8 s or less.
std::optional<std::uint32_t> estimate_bitrate(double elapsed_seconds, std::uint64_t total);

}  // namespace kal::core::radio::icy

/*
 * Makes seeded DSD noise, works out the DoP words it should become, and parses a captured file
 * back into such words. payload_of and read_capture both yield 24-bit payloads without the marker,
 * frame by frame with channels interleaved, so a test can compare them directly.
 */
#include "support/dop_capture.hpp"

#include <fmt/format.h>

#include <random>

namespace kal::test {

DsdChannels random_audio(std::size_t bytes_per_channel, std::size_t channels, std::uint32_t seed) {
  std::mt19937 gen(seed);
  DsdChannels audio(channels, ByteVector(bytes_per_channel));
  for (auto& channel : audio)
    for (auto& byte : channel) byte = static_cast<std::uint8_t>(gen());
  // Changing the first channel is enough, since read_capture calls a frame silent only when every
  // channel holds the silence payload.
  for (std::size_t i = 0; i + 1 < bytes_per_channel; i += 2)
    if (audio[0][i] == 0x96 && audio[0][i + 1] == 0x96) audio[0][i + 1] = 0x97;
  return audio;
}

DsdChannels random_stereo(double seconds, std::uint32_t rate, std::uint32_t seed) {
  return random_audio(static_cast<std::size_t>(seconds * rate / 8), 2, seed);
}

std::uint32_t mirror(std::uint8_t b) {
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
  return r;
}

DopWords payload_of(const DsdChannels& audio, std::size_t from) {
  DopWords words;
  // A frame takes two bytes per channel, and an odd last byte is left out: 5 bytes give frames 0
  // and 1.
  for (std::size_t f = from; 2 * f + 1 < audio[0].size(); ++f)
    for (const auto& channel : audio) words.push_back(mirror(channel[2 * f]) << 16 | mirror(channel[2 * f + 1]) << 8);
  return words;
}

Capture read_capture(const std::filesystem::path& file, std::size_t channels) {
  const ByteVector bytes = read_bytes(file);
  Capture capture;
  if (bytes.size() % (4 * channels) != 0) capture.fault = "not whole frames";
  capture.frames = bytes.size() / (4 * channels);
  for (std::size_t f = 0; f < capture.frames; ++f) {
    // The marker alternates from 0x05 on frame 0, so the bytes 00 69 69 05 there read as
    // 0x05696900, a valid silent word.
    const std::uint32_t marker = (f % 2 == 0) ? 0x05 : 0xFA;
    bool silent = true;
    DopWords frame;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint8_t* p = bytes.data() + 4 * (f * channels + c);
      const std::uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
      if (capture.fault.empty() && ((word >> 24) != marker || (word & 0xFF) != 0))
        capture.fault = fmt::format("frame {} channel {}: {:08X}", f, c, word);
      silent = silent && (word & 0x00FFFFFF) == 0x00696900;
      frame.push_back(word & 0x00FFFFFF);
    }
    // Silent frames after the first music frame are dropped without being counted, so a gap inside
    // the music doesn't show in payload.
    if (!silent)
      capture.payload.insert(capture.payload.end(), frame.begin(), frame.end());
    else if (capture.payload.empty())
      ++capture.leading_silence;
  }
  return capture;
}

}  // namespace kal::test

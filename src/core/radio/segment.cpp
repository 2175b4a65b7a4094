/*
 * Turns the body of an HLS segment into bare audio bytes. segment_audio tells a transport stream
 * from packed audio; for the former it passes each 188-byte packet to read_packet, which follows
 * the tables from PID 0 to the programme's map and on to the audio PID. Audio payloads gather in
 * the Extractor's pes until the next packet start or the segment's end flushes them. Since the
 * PIDs and codec stay in the Extractor, one playback should use the same one for its segments, in
 * order.
 */
#include "core/radio/segment.hpp"

#include <algorithm>

namespace kal::core::radio {

namespace {

constexpr std::size_t packet_size = 188;

std::uint8_t at(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// A PID has 13 bits, the upper 5 in the low end of the first byte: 0xE1, 0x00 gives 0x100.
std::uint16_t pid_of(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(((high & 0x1F) << 8) | low);
}

std::size_t length12(std::uint8_t high, std::uint8_t low) { return static_cast<std::size_t>(((high & 0x0F) << 8) | low); }

// A table's section after its pointer field, cut at its length less the
// CRC; none when malformed or shorter than `least`.
std::optional<std::string_view> section(std::string_view payload, bool start, std::size_t least) {
  if (start) {
    if (payload.empty()) return std::nullopt;
    const std::size_t pointer = at(payload, 0);
    if (pointer >= payload.size()) return std::nullopt;
    payload.remove_prefix(pointer + 1);
  }
  if (payload.size() < 3) return std::nullopt;
  // The length counts the bytes after the first three, CRC included; a section longer than this
  // packet is cut at the payload's end.
  const std::size_t end = std::min(length12(at(payload, 1), at(payload, 2)) + 3, payload.size());
  // `least` must be 4 or more, or the subtraction below could wrap. The 16 given by read_pmt
  // leaves 12 bytes, enough for its reads at 10 and 11.
  if (end < least) return std::nullopt;
  return payload.substr(0, end - 4);
}

void read_pat(Extractor& x, std::string_view payload, bool start) {
  auto s = section(payload, start, 4);
  if (!s) return;
  for (std::size_t i = 8; i + 4 <= s->size(); i += 4) {
    // Programme number 0 points to network information, not to a programme map.
    if (at(*s, i) == 0 && at(*s, i + 1) == 0) continue;
    x.pmt_pid = pid_of(at(*s, i + 2), at(*s, i + 3));
    return;
  }
}

void read_pmt(Extractor& x, std::string_view payload, bool start) {
  auto s = section(payload, start, 16);
  if (!s) return;
  const std::size_t info = length12(at(*s, 10), at(*s, 11));
  if (info + 17 > s->size()) return;
  // Entries start after the 12 fixed bytes and the programme descriptors; each has 5 bytes plus
  // its own descriptors.
  for (std::size_t i = info + 12; i + 5 <= s->size(); i += 5 + length12(at(*s, i + 3), at(*s, i + 4))) {
    if (x.audio_pid) break;
    const auto type = at(*s, i);
    // MPEG audio (0x03, 0x04) or AAC in ADTS (0x0F); video and other streams are passed over.
    if (type != 0x03 && type != 0x04 && type != 0x0F) continue;
    x.audio_pid = pid_of(at(*s, i + 1), at(*s, i + 2));
    x.codec = type == 0x0F ? "aac" : "mp3";
  }
}

void read_packet(Extractor& x, std::string_view packet, std::string& audio) {
  const bool start = (at(packet, 1) & 0x40) != 0;
  const auto pid = pid_of(at(packet, 1), at(packet, 2));
  std::size_t offset = 0;
  switch ((at(packet, 3) >> 4) & 0x03) {
    case 1: offset = 4; break;
    case 3:
      // With a length of 182 the payload starts at 187, the packet's last byte; anything more
      // leaves no payload.
      if (at(packet, 4) > 182) return;
      offset = at(packet, 4) + 5u;
      break;
    default: return;
  }
  const auto payload = packet.substr(offset);
  if (pid == 0) {
    read_pat(x, payload, start);
  } else if (x.pmt_pid && pid == *x.pmt_pid) {
    read_pmt(x, payload, start);
  } else if (x.audio_pid && pid == *x.audio_pid) {
    // A new PES packet starts here, so the one collected so far is complete.
    if (start) x.flush_into(audio);
    x.pes.append(payload);
  }
}

bool is_transport(std::string_view b) {
  return !b.empty() && at(b, 0) == 0x47 && (b.size() < 189 || at(b, 188) == 0x47);
}

std::string packed(std::string_view b) {
  if (b.size() >= 10 && b.substr(0, 3) == "ID3") {
    // The tag's size has 7 bits per byte: 0, 0, 2, 1 means 257, so with the 10-byte header the
    // audio starts at 267. A footer adds 10 more.
    const std::size_t size = (static_cast<std::size_t>(at(b, 6) & 0x7F) << 21) |
                             (static_cast<std::size_t>(at(b, 7) & 0x7F) << 14) |
                             (static_cast<std::size_t>(at(b, 8) & 0x7F) << 7) | (at(b, 9) & 0x7F);
    const std::size_t tag = 10 + size + ((at(b, 5) & 0x10) ? 10 : 0);
    if (tag >= b.size()) return {};
    return std::string(b.substr(tag));
  }
  return std::string(b);
}

}  // namespace

void Extractor::flush_into(std::string& out) {
  const std::string_view packet = pes;
  // The explicit length 3 is needed because the start code begins with NUL bytes.
  if (packet.size() >= 9 && packet.substr(0, 3) == std::string_view("\0\0\1", 3)) {
    // Byte 8 gives the length of the optional fields: with 5 there, the audio starts at byte 14.
    const std::size_t header = 9u + at(packet, 8);
    if (header <= packet.size()) out.append(packet.substr(header));
  }
  // Cleared even when the header was unusable, so stray bytes never join the next packet.
  pes.clear();
}

std::string Extractor::flush() {
  std::string out;
  flush_into(out);
  return out;
}

std::string segment_audio(Extractor& x, std::string_view body) {
  std::string audio;
  if (body.empty()) return audio;
  if (is_transport(body)) {
    audio.reserve(body.size());
    std::size_t p = 0;
    while (p + packet_size <= body.size()) {
      if (at(body, p) != 0x47) {
        // Out of step, it moves one byte at a time until a sync byte turns up.
        ++p;
        continue;
      }
      read_packet(x, body.substr(p, packet_size), audio);
      p += packet_size;
    }
    // No later packet start will flush the segment's last PES packet, so it is done here.
    x.flush_into(audio);
  } else {
    audio = packed(body);
  }
  // Without a codec from the tables, the frame header decides by its layer bits: 0xFF 0xFB has
  // them set and gives mp3, 0xFF 0xF1 has them at zero and gives aac.
  if (!x.codec && audio.size() >= 2 && at(audio, 0) == 0xFF && at(audio, 1) >= 0xE0)
    x.codec = (at(audio, 1) & 0x06) ? "mp3" : "aac";
  return audio;
}

}  // namespace kal::core::radio

#pragma once
// What an AirPlay receiver shows of the playing track: the DMAP text, the
// cover as JPEG and the duration, prepared off the play thread and taken by
// the engine from NOW_PLAYING.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::sender {

struct NowPlaying {
  std::optional<double> duration;  // seconds
  std::vector<std::uint8_t> dmap;
  std::optional<std::vector<std::uint8_t>> artwork;  // JPEG within 600 × 600
};

struct NowPlayingSlot {
  std::mutex mutex;
  std::optional<NowPlaying> value;
};
NowPlayingSlot& NOW_PLAYING();
// now_playing calls that started a thread; only the latest thread stores.
extern std::atomic<std::uint64_t> NOW_PLAYING_GEN;

// Appends one DMAP item: tag, 4-byte big-endian length, data.
void dmap_tag(std::vector<std::uint8_t>& out, std::string_view tag, std::string_view data);
// One "mlit" item of "minm", "asar" and "asal" (each only when not empty).
std::vector<std::uint8_t> dmap_body(std::string_view title, std::optional<std::string_view> artist,
                                    std::optional<std::string_view> album);

// Starts a detached thread that reads `path`'s metadata and cover and
// leaves the result in NOW_PLAYING. Returns at once. The caller has checked
// that a receiver is chosen.
void now_playing_thread(std::string path);

}  // namespace kal::core::sender

/*
 * Reads a track's metadata and cover on a detached thread and leaves the DMAP text, JPEG and
 * duration in one process-wide slot. Each start takes a new generation number, and a thread that
 * finds its number overtaken once it has finished reading drops its result.
 */
#include "core/sender/now_playing.hpp"

#include <thread>

#include "core/audio_metadata/injector/image_prep.hpp"
#include "core/network_player/session/read_meta.hpp"

namespace kal::core::sender {

std::atomic<std::uint64_t> NOW_PLAYING_GEN{0};

NowPlayingSlot& NOW_PLAYING() {
  // Not deleted, so a detached thread still running at exit does not meet a destroyed mutex.
  static NowPlayingSlot* slot = new NowPlayingSlot;  // lives until the process ends
  return *slot;
}

void dmap_tag(std::vector<std::uint8_t>& out, std::string_view tag, std::string_view data) {
  // Takes exactly four bytes, so a shorter tag is not allowed.
  out.insert(out.end(), tag.begin(), tag.begin() + 4);
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> dmap_body(std::string_view title, std::optional<std::string_view> artist,
                                    std::optional<std::string_view> album) {
  std::vector<std::uint8_t> items;
  if (!title.empty()) dmap_tag(items, "minm", title);
  if (artist && !artist->empty()) dmap_tag(items, "asar", *artist);
  if (album && !album->empty()) dmap_tag(items, "asal", *album);
  std::vector<std::uint8_t> body;
  body.reserve(8 + items.size());
  // The length comes before the data, so the items are built first: the title "Hello" alone makes
  // a 13-byte item and a 21-byte body.
  dmap_tag(body, "mlit", std::string_view(reinterpret_cast<const char*>(items.data()), items.size()));
  return body;
}

void now_playing_thread(std::string path) {
  // Taken on the caller's thread, so the order of calls decides which is latest, not the
  // scheduling of the threads.
  const std::uint64_t generation = NOW_PLAYING_GEN.fetch_add(1) + 1;
  std::thread([path = std::move(path), generation] {
    const auto info = network_player::session::read_meta(path);
    NowPlaying np;
    if (info.meta.duration) np.duration = *info.meta.duration;
    if (info.cover) {
      auto jpeg = audio_metadata::injector::image_prep::thumbnail(info.cover->bytes, 600);
      if (jpeg) np.artwork = std::move(*jpeg);
    }
    np.dmap = dmap_body(info.meta.title, info.meta.artist, info.meta.album);
    if (NOW_PLAYING_GEN.load() != generation) return;
    auto& slot = NOW_PLAYING();
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(np);
  }).detach();
}

}  // namespace kal::core::sender

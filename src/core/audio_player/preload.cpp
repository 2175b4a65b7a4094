#include "core/audio_player/preload.hpp"

#include <mutex>
#include <utility>

#include "platform/log/log.hpp"

namespace kal::core::audio_player::preload {

std::atomic<bool> GAPLESS_ENABLED{true};
std::atomic<std::uint64_t> GENERATION{0};

namespace {

struct State {
  std::mutex mutex;
  std::optional<std::string> announced;
  std::optional<PreloadedTrack> ready;
};

struct PromotionSlot {
  std::mutex mutex;
  std::optional<Promotion> waiting;
  std::optional<std::string> spent_announcement;  // freed by the collector, not the callback
};

State STATE;
PromotionSlot PROMOTION;

void bump_generation() noexcept { GENERATION.fetch_add(1, std::memory_order_relaxed); }

// The next component of `p` from `pos` on, skipping separators and ".".
std::string_view next_component(std::string_view p, std::size_t& pos) noexcept {
  for (;;) {
    while (pos < p.size() && p[pos] == '/') ++pos;
    const std::size_t start = pos;
    while (pos < p.size() && p[pos] != '/') ++pos;
    const std::string_view part = p.substr(start, pos - start);
    if (part != ".") return part;
  }
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) noexcept {
  if (a == b) return true;
  const bool a_root = !a.empty() && a.front() == '/';
  const bool b_root = !b.empty() && b.front() == '/';
  if (a_root != b_root) return false;
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    const std::string_view x = next_component(a, i);
    const std::string_view y = next_component(b, j);
    if (x != y) return false;
    if (x.empty()) return true;
  }
}

void announce_next(std::optional<std::string> path) {
  std::optional<PreloadedTrack> dropped;
  {
    std::lock_guard lock(STATE.mutex);
    const auto& old = STATE.announced;
    if (!path && !old) return;
    if (path && old && same_path(*path, *old)) return;
    STATE.announced = path;
    dropped = std::exchange(STATE.ready, std::nullopt);
  }
  bump_generation();
  if (path)
    log::debug("⏭  Piste suivante annoncée : {}", *path);
  else
    log::debug("⏭  Plus de piste suivante annoncée");
}

std::optional<std::string> announced_next() {
  std::lock_guard lock(STATE.mutex);
  return STATE.announced;
}

bool store_ready(PreloadedTrack track, std::uint64_t generation) {
  std::lock_guard lock(STATE.mutex);
  if (!STATE.announced || !same_path(*STATE.announced, track.path) ||
      GENERATION.load(std::memory_order_relaxed) != generation)
    return false;
  STATE.ready = std::move(track);
  return true;
}

bool is_ready() {
  std::lock_guard lock(STATE.mutex);
  return STATE.ready.has_value();
}

bool promote_from_callback(std::vector<float>& samples) noexcept {
  std::unique_lock promotion(PROMOTION.mutex, std::try_to_lock);
  if (!promotion.owns_lock() || PROMOTION.waiting) return false;
  std::unique_lock state(STATE.mutex, std::try_to_lock);
  if (!state.owns_lock()) return false;
  if (!STATE.ready || !STATE.announced || !same_path(STATE.ready->path, *STATE.announced)) return false;
  // Moved, not copied: the emptied track left in the slot frees nothing.
  PreloadedTrack& track = *STATE.ready;
  std::string path = std::move(track.path);
  const replay_gain::ReplayGainInfo info = track.replay_gain;
  const double duration = track.duration_seconds;
  samples.swap(track.samples);
  std::vector<float> previous = std::move(track.samples);
  STATE.ready.reset();
  PROMOTION.spent_announcement = std::exchange(STATE.announced, std::nullopt);
  state.unlock();
  bump_generation();
  replay_gain::promote(info);
  PROMOTION.waiting.emplace(Promotion{std::move(path), std::move(previous), duration});
  return true;
}

std::optional<Promotion> take_promotion() {
  std::optional<std::string> spent;
  std::lock_guard lock(PROMOTION.mutex);
  spent = std::exchange(PROMOTION.spent_announcement, std::nullopt);
  return std::exchange(PROMOTION.waiting, std::nullopt);
}

void forget_promotion() {
  std::optional<Promotion> dropped = take_promotion();
}

}  // namespace kal::core::audio_player::preload

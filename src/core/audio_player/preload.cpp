#include "core/audio_player/preload.hpp"

#include <filesystem>
#include <mutex>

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

State& STATE() {
  static State state;
  return state;
}

struct PromotionSlot {
  std::mutex mutex;
  std::optional<Promotion> promotion;
};

PromotionSlot& PROMOTION() {
  static PromotionSlot slot;
  return slot;
}

bool same_optional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return same_path(*a, *b);
}

}  // namespace

bool same_path(const std::string& a, const std::string& b) {
  // Components compared one by one: "a//b" and "a/b/" are "a/b".
  auto components = [](const std::string& text) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(text)) {
      if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
  };
  return components(a) == components(b);
}

void announce_next(std::optional<std::string> path) {
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    if (same_optional(state.announced, path)) return;
    state.announced = path;
    state.ready.reset();
  }
  GENERATION.fetch_add(1);
  if (path) {
    log::debug("⏭  Piste suivante annoncée : {}", *path);
  } else {
    log::debug("⏭  Plus de piste suivante annoncée");
  }
}

std::optional<std::string> announced_next() {
  State& state = STATE();
  std::lock_guard lock(state.mutex);
  return state.announced;
}

bool is_ready() {
  State& state = STATE();
  std::lock_guard lock(state.mutex);
  return state.ready.has_value();
}

std::optional<PreloadedTrack> take_ready() {
  std::optional<PreloadedTrack> track;
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    if (!state.announced) return std::nullopt;
    track = std::move(state.ready);
    state.ready.reset();
    if (!track) return std::nullopt;
    if (!same_path(track->path, *state.announced)) return std::nullopt;
    state.announced.reset();
  }
  GENERATION.fetch_add(1);
  return track;
}

void abort_current_decode() {
  std::optional<PreloadedTrack> dropped;
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    dropped = std::move(state.ready);
    state.ready.reset();
  }
  GENERATION.fetch_add(1);
  forget_promotion();
}

void forget_promotion() {
  std::optional<Promotion> dropped;
  PromotionSlot& slot = PROMOTION();
  std::lock_guard lock(slot.mutex);
  dropped = std::move(slot.promotion);
  slot.promotion.reset();
}

std::optional<Promotion> take_promotion() {
  PromotionSlot& slot = PROMOTION();
  std::lock_guard lock(slot.mutex);
  std::optional<Promotion> taken = std::move(slot.promotion);
  slot.promotion.reset();
  return taken;
}

bool promotion_pending() {
  PromotionSlot& slot = PROMOTION();
  std::lock_guard lock(slot.mutex);
  return slot.promotion.has_value();
}

std::optional<std::thread> start_preload(PreloadStart /*start*/) {
  // No preload decoder yet: the next track is never made ready.
  return std::nullopt;
}

}  // namespace kal::core::audio_player::preload

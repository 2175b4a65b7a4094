#pragma once
// The events a playback sends, recorded in order. Given the player, each
// event also holds the state of the player's session when it was sent.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio_player/audio_player.hpp"
#include "helper/event/emitter.hpp"

namespace kal::test {

struct PlayerEvent {
  std::string name;
  std::string payload;
  bool thread_running = false;  // of the player's session when it was sent
  bool playing = false;
};

class PlayerEvents {
 public:
  PlayerEvents() = default;
  explicit PlayerEvents(const kal::core::audio_player::AudioPlayer& player) : player_(&player) {}

  kal::helper::event::Emitter emitter() {
    return [this](std::string_view name, std::string payload) {
      PlayerEvent event{std::string(name), std::move(payload)};
      if (player_ != nullptr) {
        if (const auto session = player_->current_session()) {
          event.thread_running = session->thread_running.load();
          event.playing = session->playing.load();
        }
      }
      std::lock_guard lock(mutex_);
      list_.push_back(std::move(event));
    };
  }
  std::vector<PlayerEvent> list() const {
    std::lock_guard lock(mutex_);
    return list_;
  }
  std::vector<std::string> payloads(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : list())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  // The payload of the first or the last event `name`; "" without one.
  std::string first_payload(const std::string& name) const {
    const auto all = payloads(name);
    return all.empty() ? "" : all.front();
  }
  std::string last_payload(const std::string& name) const {
    const auto all = payloads(name);
    return all.empty() ? "" : all.back();
  }
  int count(const std::string& name) const { return static_cast<int>(payloads(name).size()); }
  void clear() {
    std::lock_guard lock(mutex_);
    list_.clear();
  }

 private:
  const kal::core::audio_player::AudioPlayer* player_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<PlayerEvent> list_;
};

}  // namespace kal::test

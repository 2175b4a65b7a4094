#include "platform/shell/answers.hpp"

#include <array>
#include <cstdint>

#include "platform/random/uuid.hpp"

namespace kal::platform::shell {

std::string AnswerStore::put(std::string answer) {
  std::array<std::uint8_t, 16> bytes{};
  random::fill_random(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 0x0f];
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  drop_old(now);
  entries_.push_back({token, std::move(answer), now});
  while (entries_.size() > max_count_) entries_.pop_front();
  return token;
}

std::optional<std::string> AnswerStore::take(std::string_view token) {
  std::lock_guard lock(mutex_);
  drop_old(std::chrono::steady_clock::now());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->token != token) continue;
    std::string answer = std::move(it->answer);
    entries_.erase(it);
    return answer;
  }
  return std::nullopt;
}

std::size_t AnswerStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void AnswerStore::drop_old(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().at > max_age_) entries_.pop_front();
}

}  // namespace kal::platform::shell

/*
 * Counts the elements of a JSON array without building a document, and keeps large answers under
 * random tokens until they are fetched. put appends to one deque and take erases the matching
 * entry, both dropping expired entries first under the same mutex. The counter shares no state
 * with the store.
 */
#include "platform/shell/answers.hpp"

#include <array>
#include <cstdint>

#include "platform/random/uuid.hpp"

namespace kal::platform::shell {

std::optional<std::size_t> json_array_length(std::string_view json) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < json.size() && blank(json[i])) ++i;
  if (i == json.size() || json[i] != '[') return std::nullopt;
  std::size_t depth = 0, commas = 0;
  bool any = false;
  for (; i < json.size(); ++i) {
    const char c = json[i];
    // Commas and brackets inside a string are text, so the whole string is passed over before
    // counting goes on.
    if (c == '"') {
      // To the closing quote; a backslash escapes the next byte.
      for (++i; i < json.size() && json[i] != '"'; ++i)
        if (json[i] == '\\') ++i;
      any = true;
    } else if (c == '[' || c == '{') {
      if (depth > 0) any = true;
      ++depth;
    } else if (c == ']' || c == '}') {
      // Commas at depth 1 separate the elements: [1,[2,3],4] has two, which gives 3. An empty []
      // has none either, but any stays false and the result is 0.
      if (--depth == 0) return any ? commas + 1 : 0;
    } else if (c == ',') {
      if (depth == 1) ++commas;
    } else if (!blank(c)) {
      any = true;
    }
  }
  return std::nullopt;
}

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

// The caller must hold mutex_. Entries stand in insertion order, so dropping stops at the first
// one still young enough.
void AnswerStore::drop_old(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().at > max_age_) entries_.pop_front();
}

}  // namespace kal::platform::shell

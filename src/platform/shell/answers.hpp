#pragma once
// Command answers too large for the script-message reply. Handing a string of
// megabytes back through the reply makes the GTK main thread convert it to
// UTF-16 and the web process copy it; instead the reply carries a token and
// the page fetches the answer from the application scheme (large_answer_path
// + token) as one raw deflate stream of its UTF-8 bytes, compressed on the
// answering threads (bridge.cpp) and inflated natively in the page.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kal::platform::shell {

// Answers of at least this many bytes go through the scheme.
inline constexpr std::size_t large_answer_bytes = 2u << 20;
// What such a reply holds: this prefix, then the token. JSON text never
// starts with a control character, so no answer is mistaken for it.
inline constexpr std::string_view large_answer_marker = "\x01kv-answer:";
// The application-scheme path of an answer, followed by its token.
inline constexpr std::string_view large_answer_path = "/__kv_answer/";

// The number of elements of `json` when it is a JSON array, else nothing.
// `json` must be valid JSON (as every command answer is); only its strings
// and nesting are followed. A page that needs only how many rows an answer
// holds asks for this instead of the rows.
std::optional<std::size_t> json_array_length(std::string_view json);

// The answers waiting to be fetched. Each is handed out once; an answer not
// fetched within `max_age`, or beyond the `max_count` newest, is dropped.
// Thread-safe.
class AnswerStore {
 public:
  explicit AnswerStore(std::size_t max_count = 16, std::chrono::seconds max_age = std::chrono::seconds(120))
      : max_count_(max_count), max_age_(max_age) {}

  // Keeps `answer`; returns its token (32 random hexadecimal digits).
  std::string put(std::string answer);
  // The answer of `token`, removed from the store; nothing for an unknown,
  // already taken or dropped token.
  std::optional<std::string> take(std::string_view token);
  std::size_t size() const;

 private:
  struct Entry {
    std::string token;
    std::string answer;
    std::chrono::steady_clock::time_point at;
  };
  void drop_old(std::chrono::steady_clock::time_point now);

  const std::size_t max_count_;
  const std::chrono::seconds max_age_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace kal::platform::shell

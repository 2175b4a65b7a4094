#pragma once
// The engine behind every Client: one thread ("kal-curl") owning a
// curl_multi, a curl_share of TLS sessions and names, and every easy handle.
// Other threads hand it transfers, cancels and resumes through a locked
// queue and wake it with curl_multi_wakeup; they read a transfer's outcome
// under the transfer's own mutex.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/curl/client.hpp"

typedef void CURL;
struct curl_slist;

namespace kal::platform::curl::detail {

// Above this many bytes waiting for a stream's reader the transfer pauses;
// it resumes when the reader left fewer than half.
inline constexpr std::size_t stream_queue_limit = std::size_t{4} << 20;

struct Transfer {
  // Fixed before it is handed to the engine.
  Request request;
  std::shared_ptr<const ClientOptions> options;
  ReadBody read_body;
  std::size_t cap = 0;
  bool streamed = false;

  // The engine thread's alone.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Headers pending;  // the head being read
  bool head_seen = false;
  std::uint64_t over_cap = 0;
  std::uint64_t received = 0;  // body bytes of a stream so far
  char error[256] = {};

  // Shared, under `mutex`; `changed` is notified after each change.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Head> head;
  std::string data;          // body bytes not yet taken (streamed), or the whole body (buffered)
  bool paused = false;       // the engine paused it for a full queue
  bool finished = false;     // no more bytes will come
  bool stopped_at_head = false;
  std::optional<TransferError> failure;
};

class Engine {
 public:
  // The process's engine, started on first use; the error of its start
  // (kept) when it cannot run. Any thread.
  static Result<std::shared_ptr<Engine>> shared();

  // Starts `transfer`. Any thread; never blocks on the network.
  void submit(std::shared_ptr<Transfer> transfer);
  // Ends `transfer` (a stop error when it had not finished). Any thread.
  void cancel(std::shared_ptr<Transfer> transfer);
  // Resumes a paused `transfer`. Any thread.
  void resume(std::shared_ptr<Transfer> transfer);

  struct State;
  explicit Engine(std::unique_ptr<State> state);
  ~Engine();

 private:
  std::unique_ptr<State> state_;
};

// The error of a transfer ended by its caller's stop flag.
TransferError stop_error(Stage stage);

}  // namespace kal::platform::curl::detail

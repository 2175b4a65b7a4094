#pragma once
// Progressive downloads: one shared Download a target file, written by one
// transfer task while readers read the growing partial file, wait on it, or
// take 256 KiB blocks fetched by range requests; and the registry ACTIVE
// through which they find a running download by its target path.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::podcast::download {

inline constexpr std::uint64_t block_size = 262'144;
inline constexpr std::size_t max_blocks = 48;

// The durations of the engine, in one record so tests can shorten them.
struct Durations {
  std::chrono::milliseconds transfer{86'400'000};  // the whole GET
  std::chrono::milliseconds head{30'000};          // from sending to the head
  std::chrono::milliseconds chunk{30'000};         // without a chunk of the body
  std::chrono::milliseconds last_block{3'000};     // the transfer waits for the last block
  std::chrono::milliseconds range{20'000};         // one range request
  std::chrono::milliseconds reader{30'000};        // a reader without growth of the file
};
// Process-wide; set before downloads start (tests).
Durations& durations();

struct DownloadState {
  std::optional<std::uint64_t> total;  // the announced length; the bytes written once done
  std::optional<std::string> error;
  std::uint64_t written = 0;  // bytes in `partial`, every one readable
  bool done = false;          // `partial` renamed to `target`
};

using Block = std::vector<std::uint8_t>;

class Download : public std::enable_shared_from_this<Download> {
 public:
  Download(std::filesystem::path target, std::optional<double> duration);

  const std::optional<double> duration;  // seconds, from the caller
  const std::filesystem::path target;
  const std::filesystem::path partial;  // target + ".part"
  std::atomic<std::uint64_t> expected{0};  // the source's announced size; 0: none
  std::atomic<bool> cancelled{false};
  std::atomic<bool> ranges_ok{true};

  // Applies `change` under the state lock, then wakes every waiter.
  void update(const std::function<void(DownloadState&)>& change);
  // (written, total), consistent.
  std::pair<std::uint64_t, std::optional<std::uint64_t>> progress() const;
  // A copy of the state.
  DownloadState snapshot() const;
  // Blocks until `wanted` bytes are written (the largest value: until the
  // end), the transfer ended, `timeout` passed or `stop` rose. Fails with
  // the transfer's error (even with the bytes there), else with
  // "téléchargement trop lent" when the bytes did not come.
  Result<void> wait_for(std::uint64_t wanted, std::chrono::nanoseconds timeout,
                        const std::atomic<bool>* stop = nullptr) const;
  // Waits while `written` ≤ `pos`, not done and no error, at most `limit`
  // without growth of `written`; false when that limit ran out. For readers.
  bool wait_past(std::uint64_t pos, std::chrono::milliseconds limit, const std::atomic<bool>* stop) const;

  std::optional<std::string> final_url() const;
  void set_final_url(std::string url);

  // The cached block `k`, or null.
  std::shared_ptr<const Block> cached_block(std::uint64_t k) const;
  // Block `k` fetched by one range request of the final URL (cached): none
  // when no usable answer came (the reader waits for the transfer instead);
  // an error when a usable answer's body failed. Blocking, up to the range
  // time-out; `stop` rising ends it with none.
  std::expected<std::shared_ptr<const Block>, std::string> fetch_block(std::uint64_t k,
                                                                       const std::atomic<bool>* stop = nullptr);

 private:
  mutable std::mutex state_mutex_;
  mutable std::condition_variable changed_;
  DownloadState state_;
  mutable std::mutex url_mutex_;
  std::optional<std::string> final_url_;
  mutable std::mutex blocks_mutex_;
  std::map<std::uint64_t, std::shared_ptr<const Block>> blocks_;
};

// The registry: running downloads by path_key of their target.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<Download>> downloads;
};
Registry& ACTIVE();

// The download running for `path` (any written form of it), or null.
std::shared_ptr<Download> get(const std::filesystem::path& path);

// The `cancelled` flag of the download running for `path`, kept alive with
// it; null when none runs.
std::shared_ptr<std::atomic<bool>> cancel_flag(const std::filesystem::path& path);

// Called once when a new download ended: the target, or the error text.
using OnDone = std::function<void(Result<std::filesystem::path>)>;

// The download of `target`: the one running for it (this `url`, `duration`
// and `on_done` then dropped), or a new one whose transfer task starts on
// the blocking pool. Never fails: failures reach `error`, waiters and
// `on_done`.
std::shared_ptr<Download> start(std::string url, std::filesystem::path target, std::optional<double> duration,
                                OnDone on_done);

// The transfer of `download` from `url`. Blocking; run once per download.
Result<void> fetch_into(const std::string& url, Download& download);

}  // namespace kal::core::podcast::download

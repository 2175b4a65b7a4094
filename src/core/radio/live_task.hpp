#pragma once
// The task that fills a live stream's buffer from the station: one streamed
// GET at a time with "Icy-MetaData: 1", its audio and titles pushed as they
// come, reconnection after a drop (at once, then after 1 to 5 s), a bit-rate
// estimate when the station announces none, and one start report.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/live/live.hpp"
#include "platform/curl/client.hpp"

namespace kal::core::radio::live {

using core::live::Live;
using core::live::Report;

struct RunOptions {
  const platform::curl::Client* client = nullptr;  // null: the program-wide client
  std::chrono::milliseconds chunk_wait{20'000};    // for the answer's head, then each chunk
  std::chrono::milliseconds retry_step{1'000};     // the wait before reconnection n is n steps
  // The HLS mode's waits between loads: whether a stop came. Empty: the
  // stream's own wait_stop.
  std::function<bool(const Live&, std::chrono::milliseconds)> hls_wait{};
};

// The body of live::start's task. Ends on the stream's stop (silently) or
// when it gives up: its text goes to the report while it is held, else to
// Live::fail. Blocking; the blocking pool.
void run(std::shared_ptr<Live> live, Report report, const RunOptions& options = {});

// The HLS mode, entered from a playlist answer with the report still held
// or not: the playlist of the stream's address loaded again and again, a
// master's variant followed, each new segment's audio pushed with its
// title. Ends on the stop, at the sixth failure in a row, on a form it
// cannot play, or at the end of a finished playlist. Blocking.
void run_hls(const std::shared_ptr<Live>& live, std::optional<Report>& report, const RunOptions& options);

namespace detail {
// Gives up with `text`: silently after a stop; else logged, then to the
// report while held, or to the readers.
void give_up(Live& live, std::optional<Report>& report, const std::string& text, bool hls);
// "HTTP 404 Not Found", without the phrase when the status has none.
std::string status_text(long status, std::string_view reason);
}  // namespace detail

}  // namespace kal::core::radio::live

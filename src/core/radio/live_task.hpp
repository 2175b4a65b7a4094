#pragma once
// The task that fills a live stream's buffer from the station: one streamed
// GET at a time with "Icy-MetaData: 1", its audio and titles pushed as they
// come, reconnection after a drop (at once, then after 1 to 5 s), a bit-rate
// estimate when the station announces none, and one start report.
#include <chrono>
#include <memory>
#include <optional>

#include "core/live/live.hpp"
#include "platform/curl/client.hpp"

namespace kal::core::radio::live {

using core::live::Live;
using core::live::Report;

struct RunOptions {
  const platform::curl::Client* client = nullptr;  // null: the program-wide client
  std::chrono::milliseconds chunk_wait{20'000};    // for the answer's head, then each chunk
  std::chrono::milliseconds retry_step{1'000};     // the wait before reconnection n is n steps
};

// The body of live::start's task. Ends on the stream's stop (silently) or
// when it gives up: its text goes to the report while it is held, else to
// Live::fail. Blocking; the blocking pool.
void run(std::shared_ptr<Live> live, Report report, const RunOptions& options = {});

// The HLS mode, entered from a playlist answer with the report still held
// or not. Until it lands it gives up at once with "liste HLS illisible :
// mode HLS absent".
void run_hls(const std::shared_ptr<Live>& live, std::optional<Report>& report, const RunOptions& options);

}  // namespace kal::core::radio::live

/*
 * Keeps a live stream fed from its station until it is stopped or given up. run owns the retry
 * loop and asks Task::connect for one connection at a time; connect examines the answer's head,
 * then hands over to Task::read, to run_hls for a playlist, or returns how to go on. The Task
 * outlives the connections, so the attempt count, the byte total, the last error text and the
 * start report carry over. The report is settled once, by the first audio or by a failure, and its
 * being empty afterwards tells give_up to address the stream instead.
 */
#include "core/radio/live_task.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/radio/icy.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/log/log.hpp"

namespace kal::core::radio::live {

namespace curl = platform::curl;

namespace detail {

void give_up(Live& live, std::optional<Report>& report, const std::string& text, bool hls) {
  if (live.is_stopped()) return;
  if (hls)
    log::warn("📻 Radio HLS perdue : {}", text);
  else
    log::warn("📻 Radio perdue : {}", text);
  if (report) {
    // The report is emptied right after its value is set, so it cannot be set twice.
    report->set_value(fail(text));
    report.reset();
  } else {
    live.fail(text);
  }
}

std::string status_text(long status, std::string_view reason) {
  if (reason.empty()) return fmt::format("HTTP {}", status);
  return fmt::format("HTTP {} {}", status, reason);
}

}  // namespace detail

namespace {

using detail::give_up;

constexpr unsigned max_retries = 5;
// A live stream has no natural end, so the request gets a year; silence is caught by chunk_wait
// instead.
constexpr std::chrono::milliseconds stream_timeout{std::chrono::hours(24) * 365};

using Clock = std::chrono::steady_clock;

// The stream's state across connections.
struct Task {
  // The options and the client are held by reference and must outlive the Task.
  Task(std::shared_ptr<Live> stream, Report start, const RunOptions& given)
      : live(std::move(stream)),
        report(std::move(start)),
        options(given),
        client(given.client ? *given.client : curl::CLIENT()) {}

  std::shared_ptr<Live> live;
  std::optional<Report> report;
  const RunOptions& options;
  const curl::Client& client;
  // Set once for the task, like total, so the estimated bit rate covers all connections and the
  // waits between them.
  Clock::time_point started = Clock::now();
  unsigned attempts = 0;  // connections since audio last came
  std::uint64_t total = 0;
  std::string last;
  std::string audio;  // reused from chunk to chunk
  std::vector<core::live::TitleAt> titles;

  enum class Next { reconnect, give_up, ended };
  Next connect();
  Next read(curl::Stream& stream, std::optional<std::uint64_t> interval);
};

Task::Next Task::connect() {
  curl::Request request;
  request.url = live->url();
  request.headers = {{"Icy-MetaData", "1"}};
  request.timeout = stream_timeout;
  request.stop = &live->stopped_flag();
  curl::Stream stream = client.open(std::move(request));
  auto head = stream.head(options.chunk_wait);
  // Tested before the error, so that a stop during the wait ends quietly and is not taken for a
  // failed connection.
  if (live->is_stopped()) return Next::ended;
  if (!head) {
    last = "radio injoignable : " + head.error().text;
    return Next::reconnect;
  }
  // The wait succeeded but brought no head within chunk_wait.
  if (!*head) {
    last = "radio injoignable : aucune réponse";
    return Next::reconnect;
  }
  const curl::Head& answer = **head;
  if (answer.status >= 400 && answer.status <= 599) {
    last = "radio injoignable : " + detail::status_text(answer.status, answer.reason);
    return Next::reconnect;
  }
  const std::string_view type = icy::header_text(curl::find_header(answer.headers, "Content-Type")).value_or("");
  if (icy::is_web_page(type)) {
    last = "cette adresse est une page web, pas un flux audio";
    // Another attempt would meet the same page, so this skips the retries.
    return Next::give_up;
  }
  if (icy::is_hls(type, answer.url)) {
    // The report goes along by reference: run_hls settles it and does its own giving up, which is
    // why run has nothing left to do after `ended`.
    run_hls(live, report, options);
    return Next::ended;
  }
  live->set_hint(std::string(icy::label(type, answer.url)));
  if (auto rate = icy::read_bitrate(icy::header_text(curl::find_header(answer.headers, "icy-br"))))
    live->bitrate.store(*rate);
  const auto interval = icy::read_metaint(icy::header_text(curl::find_header(answer.headers, "icy-metaint")));
  return read(stream, interval);
}

Task::Next Task::read(curl::Stream& stream, std::optional<std::uint64_t> interval) {
  // A new Splitter for each connection, because the interval is counted from the start of each
  // answer's body; a block cut by a drop is discarded.
  icy::Splitter splitter(interval);
  for (;;) {
    if (live->is_stopped()) return Next::ended;
    auto next = stream.next(options.chunk_wait);
    if (live->is_stopped()) return Next::ended;
    if (!next) {
      last = "flux interrompu : " + next.error().text;
      return Next::reconnect;
    }
    if (next->got == curl::Stream::Got::idle) {
      last = std::string(core::live::silent_text);
      return Next::reconnect;
    }
    if (next->got == curl::Stream::Got::end) {
      last = "la radio a coupé le flux";
      return Next::reconnect;
    }
    splitter.split(next->bytes, audio, titles);
    // Metadata alone neither resets the attempts nor settles the report; the splitter holds its
    // titles until audio comes.
    if (audio.empty()) continue;
    attempts = 0;
    total += audio.size();
    // An announced rate or an earlier estimate is kept; 0 means that none is known yet.
    if (live->bitrate.load() == 0) {
      const std::chrono::duration<double> elapsed = Clock::now() - started;
      if (auto rate = icy::estimate_bitrate(elapsed.count(), total)) live->bitrate.store(*rate);
    }
    live->push({reinterpret_cast<const std::uint8_t*>(audio.data()), audio.size()}, titles);
    // The start counts as successful after the first audio has been pushed, not when the
    // connection opens.
    if (report) {
      report->set_value({});
      report.reset();
    }
  }
}

}  // namespace

void run(std::shared_ptr<Live> live, Report report, const RunOptions& options) {
  Task task(live, std::move(report), options);
  for (;;) {
    if (live->is_stopped()) return;
    // With no audio at all, this allows one connection and five retries: attempts reaches 6 after
    // the last failure. At the default step the waits are 1, 2, 3, 4 and 5 s.
    if (task.attempts > max_retries) return give_up(*live, task.report, task.last, false);
    // Audio sets attempts back to 0, so the first reconnection after a working stream skips the
    // wait.
    if (task.attempts > 0) {
      if (live->wait_stop(options.retry_step * task.attempts)) return;
      log::info("📻 Reconnexion à la radio ({}/{})", task.attempts, max_retries);
    }
    // Counted before connecting, so that read can reset it to 0 once audio arrives.
    ++task.attempts;
    switch (task.connect()) {
      case Task::Next::reconnect: break;
      case Task::Next::give_up: return give_up(*live, task.report, task.last, false);
      case Task::Next::ended: return;
    }
  }
}

}  // namespace kal::core::radio::live

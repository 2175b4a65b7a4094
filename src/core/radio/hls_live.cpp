// The live task's HLS mode (see live_task.hpp).
#include <algorithm>
#include <variant>

#include "core/radio/hls.hpp"
#include "core/radio/icy.hpp"
#include "core/radio/live_task.hpp"
#include "core/radio/segment.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::radio::live {

namespace curl = platform::curl;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds playlist_timeout = 10s;
constexpr std::chrono::milliseconds segment_timeout = 20s;
constexpr std::chrono::milliseconds playlist_retry = 2s;
constexpr std::size_t playlist_cap = 2 * 1024 * 1024;
constexpr std::size_t segment_cap = 16 * 1024 * 1024;
// The sixth failure without a segment fetched in between ends the stream.
constexpr unsigned max_errors = 5;
// Loads in a row ending below the last fetched number that mean the
// encoder started its numbering again.
constexpr unsigned restart_loads = 3;

// The state of one run. run() loads the playlist again and again, fetch_new() works out which
// segments are new and fetch() pushes their audio to the Live. The members up to client are
// references, so what they refer to must outlive the run.
struct Hls {
  Hls(Live& stream, std::optional<Report>& start, const RunOptions& given)
      : live(stream),
        report(start),
        options(given),
        client(given.client ? *given.client : curl::CLIENT()),
        address(stream.url()) {}

  Live& live;
  std::optional<Report>& report;
  const RunOptions& options;
  const curl::Client& client;
  // The playlist to load next, and the base for the addresses in it. After a master list it
  // becomes the chosen variant's and stays so, even after errors.
  std::string address;
  std::optional<std::uint64_t> last;  // the last fetched sequence number
  // Failed playlists and failed segments count together. Only a fetched segment sets it back to 0;
  // a playlist that loads does not.
  unsigned errors = 0;
  unsigned below = 0;  // loads in a row that ended below `last`
  Clock::time_point started = Clock::now();
  std::uint64_t total = 0;
  std::string failure;
  Extractor extractor;
  std::vector<core::live::TitleAt> titles;

  // Whether a stop came during the wait.
  bool wait(std::chrono::milliseconds span) const {
    return options.hls_wait ? options.hls_wait(live, span) : live.wait_stop(span);
  }

  std::expected<curl::Response, curl::TransferError> get(const std::string& url, std::chrono::milliseconds timeout,
                                                         std::size_t cap) const {
    curl::Request request;
    request.url = url;
    request.timeout = timeout;
    request.body_cap = cap;
    // Ties the transfer to the stop flag, so that a stop need not wait for the time-out.
    request.stop = &live.stopped_flag();
    return client.send(request, [](long status) { return status < 400 || status > 599; });
  }

  // The playlist, or none with the failure counted.
  std::optional<hls::Playlist> load();
  enum class Pass { done, stopped };
  Pass fetch_new(const hls::Media& media);
  bool fetch(const hls::Segment& segment, std::uint64_t number);
  void run();
};

std::optional<hls::Playlist> Hls::load() {
  auto answer = get(address, playlist_timeout, playlist_cap);
  if (!answer) {
    failure = (answer.error().stage == curl::Stage::body ? "liste HLS illisible : " : "liste HLS injoignable : ") +
              answer.error().text;
  } else if (answer->status >= 400 && answer->status <= 599) {
    failure = "liste HLS injoignable : " + detail::status_text(answer->status, answer->reason);
  } else if (!platform::text::is_valid_utf8(answer->body)) {
    failure = "liste HLS illisible : texte non UTF-8";
  } else if (auto playlist = hls::parse(answer->body, address)) {
    return std::move(*playlist);
  } else {
    failure = playlist.error();
  }
  ++errors;
  return std::nullopt;
}

bool Hls::fetch(const hls::Segment& segment, std::uint64_t number) {
  auto answer = get(segment.url, segment_timeout, segment_cap);
  if (!answer || (answer->status >= 400 && answer->status <= 599)) {
    if (!answer)
      failure = (answer.error().stage == curl::Stage::body ? "segment HLS interrompu : " : "segment HLS injoignable : ") +
                answer.error().text;
    else
      failure = "segment HLS injoignable : " + detail::status_text(answer->status, answer->reason);
    ++errors;
    return false;
  }
  // Noted before the audio is looked at, so a segment without any is not fetched again.
  last = number;
  errors = 0;
  const std::string audio = segment_audio(extractor, answer->body);
  if (extractor.codec && !live.hint()) live.set_hint(std::string(*extractor.codec));
  if (audio.empty()) return true;
  total += audio.size();
  // Only while no rate is known; a bandwidth from the master list has priority over this estimate.
  if (live.bitrate.load() == 0) {
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    if (auto rate = icy::estimate_bitrate(elapsed.count(), total)) live.bitrate.store(*rate);
  }
  titles.clear();
  // Position 0 puts the title at the start of this segment's audio.
  if (segment.title) titles.push_back({0, *segment.title});
  live.push({reinterpret_cast<const std::uint8_t*>(audio.data()), audio.size()}, titles);
  // The start is reported only once audio has been pushed, and the reset makes that happen a
  // single time.
  if (report) {
    report->set_value({});
    report.reset();
  }
  return true;
}

Hls::Pass Hls::fetch_new(const hls::Media& media) {
  const std::uint64_t first = media.media_sequence;
  const std::uint64_t count = media.segments.size();
  // The count test keeps an empty list starting at 0 from wrapping below zero. With last at 500
  // and a list of 0 to 4, two loads fetch nothing; the third forgets last and starts at 2.
  if (last && count > 0 && first + count - 1 < *last) {
    if (++below >= restart_loads) last.reset();
  } else {
    below = 0;
  }
  // Without a last number, playback starts with the three newest segments: a list of 100 to 105
  // gives 103.
  const std::uint64_t wanted = last ? *last + 1 : (first + count > 3 ? first + count - 3 : 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (first + i < wanted) continue;
    if (live.is_stopped()) return Pass::stopped;
    // Stops instead of skipping ahead, so that audio stays in order. As last has not moved, the
    // next load tries the same number again if it is still listed.
    if (!fetch(media.segments[i], first + i)) break;
    if (live.is_stopped()) return Pass::stopped;
  }
  return Pass::done;
}

void Hls::run() {
  for (;;) {
    if (live.is_stopped()) return;
    if (errors > max_errors) return detail::give_up(live, report, failure, true);
    auto playlist = load();
    // Comes before the failure is handled, so that a transfer ended by a stop is not treated as an
    // error.
    if (live.is_stopped()) return;
    if (!playlist) {
      if (wait(playlist_retry)) return;
      continue;
    }
    if (auto* master = std::get_if<hls::Master>(&*playlist)) {
      const hls::Variant* variant = hls::pick(master->variants);
      if (!variant) return detail::give_up(live, report, "liste HLS sans variante", true);
      // From bit/s to kbit/s, 128,000 giving 128, and limited before the cast so that a huge value
      // does not wrap.
      if (live.bitrate.load() == 0 && variant->bandwidth > 0)
        live.bitrate.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(variant->bandwidth / 1000, UINT32_MAX)));
      address = variant->url;
      // The variant's list is loaded at once, without a pause.
      continue;
    }
    const auto& media = std::get<hls::Media>(*playlist);
    if (media.has_map) return detail::give_up(live, report, "HLS en fragments MP4 : pas encore pris en charge", true);
    if (fetch_new(media) == Pass::stopped) return;
    // An ended list is left only when its last segment has been fetched: with sequence 10 and four
    // segments, last must be 13. Until then the loop goes on and retries.
    if (media.end_list && last && *last + 1 >= media.media_sequence + media.segments.size())
      return detail::give_up(live, report, "la radio a terminé sa diffusion", true);
    // Half the target duration, kept between 1 and 10 s: 6 gives 3 s, 30 gives 10 s. An absurd
    // value in the playlist can thus cause neither a busy loop nor a long silence.
    const double pause = std::min(10.0, std::max(1.0, media.target_duration * 0.5));
    if (wait(std::chrono::milliseconds(static_cast<long long>(pause * 1000)))) return;
  }
}

}  // namespace

// Blocks until a stop or a final failure.
void run_hls(const std::shared_ptr<Live>& live, std::optional<Report>& report, const RunOptions& options) {
  Hls(*live, report, options).run();
}

}  // namespace kal::core::radio::live

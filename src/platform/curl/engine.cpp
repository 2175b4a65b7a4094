/*
 * Drives HTTP transfers from a single thread around one curl multi handle. submit, cancel and
 * resume append a command to a locked queue and wake the poll; run then drains the queue, lets
 * curl progress and settles what completed. While curl works, on_header and on_body fill the
 * Transfer, and its mutex guards the part that waiting threads read. An easy handle lives from
 * start to release, and `running` holds a reference to its Transfer for that time, so the raw
 * pointers given to curl stay valid.
 */
#include "platform/curl/engine.hpp"

#include <curl/curl.h>
#include <fmt/core.h>
#include <pthread.h>
#include <strings.h>

#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/text/utf8.hpp"

namespace kal::platform::curl::detail {

enum class Order { submit, cancel, resume };

struct Command {
  Order order;
  std::shared_ptr<Transfer> transfer;
};

namespace {

// A bare "\r\n" comes out empty, which is how on_header recognises the end of a head.
std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Moves the collected headers out of `pending`, so a second call for the same head would find
// none. It asks the easy handle for the address and length, so it must run before release.
Head final_head(Transfer& t, long status) {
  Head head;
  head.status = status;
  head.reason = std::string(reason_phrase(status));
  head.headers = std::move(t.pending);
  t.pending.clear();
  char* url = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) head.url = url;
  // curl reports -1 for an unknown length; head.length then stays unset, which differs from a
  // known length of 0.
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    head.length = static_cast<std::uint64_t>(length);
  return head;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // A status line opens a new head. Headers left from an earlier one, such as a followed redirect,
  // must not leak into it.
  if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
    t.pending.clear();
    return n;
  }
  // The blank line closes the head; the status then decides whether it is the final one or is
  // dropped.
  if (trim_line(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    bool has_location = false;
    for (const auto& [name, value] : t.pending) has_location |= iequals(name, "location");
    // A redirect that is followed is not the final head.
    const bool followed = t.options->redirects > 0 && status >= 300 && status < 400 && has_location;
    // Interim answers such as 100 or 103 fail the first test, and their headers are cleared below.
    if (status >= 200 && !followed) {
      Head head = final_head(t, status);
      // Set before any return of 0, because error_of and the cancel order derive the stage from
      // it: an abort from here on counts as one in the body.
      t.head_seen = true;
      const auto length = head.length;
      bool stop = false;
      {
        std::lock_guard lock(t.mutex);
        t.head = std::move(head);
        // read_body runs on the engine thread with the transfer's mutex held, so it must not lock
        // that mutex again, and a slow one delays every other transfer.
        if (t.read_body && !t.read_body(status)) {
          t.stopped_at_head = true;
          stop = true;
        }
      }
      t.changed.notify_all();
      // Returning fewer bytes than were given makes curl abort the transfer with an error.
      // stopped_at_head tells finish that this end was chosen by the caller and is no failure.
      if (stop) return 0;
      // An announced length over the cap is refused before any of it is read.
      if (length && *length > t.cap) {
        t.over_cap = *length;
        return 0;
      }
      return n;
    }
    t.pending.clear();
    return n;
  }
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    const std::string_view value = trim_line(line.substr(colon + 1));
    // A line without a colon and a value that is_visible_ascii rejects are skipped; n is still
    // returned, so the transfer goes on without that header.
    if (text::is_visible_ascii(value)) t.pending.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return n;
}

// Appends the body under the lock, in one of two ways. A buffered transfer gathers it whole and
// wakes nobody, as finish announces the end; a streamed one wakes its reader after each piece.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  {
    std::lock_guard lock(t.mutex);
    if (!t.streamed) {
      // The cap is inclusive: with a cap of 100 and 90 bytes held, 10 more are accepted and 11 are
      // refused. over_cap keeps the size that would have been reached.
      if (t.data.size() + n > t.cap) {
        t.over_cap = t.data.size() + n;
        return 0;
      }
      t.data.append(data, n);
      return n;
    }
    // Tested before appending, so the queue can pass the limit by one piece: at one byte under 4
    // MiB a 16 KiB piece still goes in, and the next one pauses.
    if (t.data.size() >= stream_queue_limit) {
      t.paused = true;
      // curl keeps these bytes and delivers them again after the pause, so neither `received` nor
      // `data` may count them now.
      return CURL_WRITEFUNC_PAUSE;
    }
    // The reader takes bytes out of `data`, so its size says nothing of the total; `received`
    // counts the whole stream against the cap.
    if (t.received + n > t.cap) {
      t.over_cap = t.received + n;
      return 0;
    }
    t.received += n;
    t.data.append(data, n);
  }
  t.changed.notify_all();
  return n;
}

// The write error caused by a callback that returns 0 has no case here: error_of looks at over_cap
// first, and finish drops the failure of a transfer stopped at its head.
Cause cause_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cause::resolve;
    case CURLE_COULDNT_CONNECT:
      return Cause::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Cause::certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return Cause::tls;
    case CURLE_OPERATION_TIMEDOUT:
      return Cause::timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Cause::cut;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Cause::scheme;
    case CURLE_TOO_MANY_REDIRECTS:
      return Cause::redirects;
    default:
      return Cause::other;
  }
}

// over_cap outranks curl's code, which would tell only of an aborted write. A time-out before the
// head gives before_head, unreachable and timeout; a Content-Length over the cap gives body,
// bad_answer and cap.
TransferError error_of(const Transfer& t, CURLcode code) {
  TransferError e;
  e.stage = t.head_seen ? Stage::body : Stage::before_head;
  e.over_cap = t.over_cap;
  e.kind = e.stage == Stage::body || t.over_cap != 0 ? Failure::bad_answer : Failure::unreachable;
  if (t.over_cap != 0) {
    e.cause = Cause::cap;
    e.text = fmt::format("réponse de plus de {} octets", t.cap);
  } else {
    e.cause = cause_of(code);
    // curl does not fill the error buffer for every failure; the general text of the code stands
    // in when it is empty.
    e.text = t.error[0] != '\0' ? std::string(t.error) : std::string(curl_easy_strerror(code));
  }
  return e;
}

bool starts_with_http(std::string_view url) {
  // The size test comes first because a string_view need not end in a zero byte, and strncasecmp
  // could read past it.
  return url.size() >= 7 && strncasecmp(url.data(), "http://", 7) == 0;
}

}  // namespace

TransferError stop_error(Stage stage) {
  TransferError e;
  e.stage = stage;
  e.kind = stage == Stage::body ? Failure::bad_answer : Failure::unreachable;
  e.cause = Cause::stop;
  e.text = "transfert arrêté";
  return e;
}

struct Engine::State {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  curl_slist* aliases = nullptr;  // "ICY 200 OK" read as "HTTP/1.0 200 OK"
  // Guards `queue` alone and is never held together with a transfer's mutex.
  std::mutex queue_mutex;
  std::vector<Command> queue;
  // Holds an entry from a successful curl_multi_add_handle until release, and keeps the Transfer
  // alive although its submitter may have let go of it.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;  // the engine thread's alone

  void run();
  void drain();
  void start(const std::shared_ptr<Transfer>& t);
  bool set_up(Transfer& t);
  void release(Transfer& t);
  void finish(CURL* easy, CURLcode code);
  void end_early(Transfer& t, TransferError error);
};

// Returns false when curl refuses the URL or a header cannot be added; start then gives up the
// transfer. curl copies most string options, but not the body, the header list, the alias list or
// the error buffer, so those must stay in place until the handle is cleaned up.
bool Engine::State::set_up(Transfer& t) {
  CURL* h = t.easy;
  const ClientOptions& o = *t.options;
  const Request& r = t.request;
  curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
  // Keeps curl from using signals for time-outs, which does not go with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, o.redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, o.redirects);
  // The request's own time-out wins over the client's; curl takes 0 as no limit.
  const auto total = r.timeout.value_or(o.total_timeout);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  if (o.connect_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.ca_file.c_str());
  if (!o.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
  // For other URLs the option stays unset, which leaves curl to its own reading of the proxy
  // variables.
  if (!o.http_proxy.empty() && starts_with_http(r.url)) curl_easy_setopt(h, CURLOPT_PROXY, o.http_proxy.c_str());
  if (!o.no_proxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, o.no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_HTTP200ALIASES, aliases);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (curl_easy_setopt(h, CURLOPT_URL, r.url.c_str()) != CURLE_OK) return false;

  // A GET with a body goes to the last branch: POSTFIELDS would turn it into a POST, and
  // CUSTOMREQUEST puts the name GET back. A DELETE without a body sets just its name, and a POST
  // without one still sends an empty body.
  if (r.method == "GET" && r.body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (r.method == "POST" || !r.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.data());
      // The explicit size lets the body hold zero bytes; without it curl would measure it with
      // strlen.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  bool ok = true;
  const auto add = [&](const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list intact, so header_list
    // must keep it for release to free.
    curl_slist* next = curl_slist_append(t.header_list, line.c_str());
    if (next == nullptr) ok = false;
    else t.header_list = next;
  };
  // An "Expect:" without a value removes the header curl may add by itself, so the body is sent
  // without waiting for a 100 answer.
  if (!r.body.empty()) add("Expect:");
  for (const auto& [name, value] : r.headers) add(name + ": " + value);
  if (t.header_list != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.header_list);
  return ok;
}

// Erasing from `running` may drop a reference to `t`, so the caller must hold its own, as finish
// and drain do. The handle leaves the multi before its cleanup, and the header list it points to
// is freed last. A second call finds null pointers and does nothing.
void Engine::State::release(Transfer& t) {
  if (t.easy != nullptr) {
    running.erase(t.easy);
    curl_multi_remove_handle(multi, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  if (t.header_list != nullptr) {
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
  }
}

void Engine::State::end_early(Transfer& t, TransferError error) {
  {
    std::lock_guard lock(t.mutex);
    // The first outcome stands: a cancel that comes after finish changes neither the result nor
    // the failure.
    if (!t.finished) {
      t.finished = true;
      t.failure = std::move(error);
    }
  }
  t.changed.notify_all();
}

void Engine::State::start(const std::shared_ptr<Transfer>& t) {
  TransferError broken;
  broken.cause = Cause::unavailable;
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    broken.text = "curl_easy_init failed";
    return end_early(*t, std::move(broken));
  }
  if (!set_up(*t)) {
    broken.text = "requête invalide";
    broken.cause = Cause::scheme;
    curl_easy_cleanup(t->easy);
    // The handle never joined the multi, so it is cleaned up directly; with `easy` null, release
    // frees just the header list.
    t->easy = nullptr;
    release(*t);
    return end_early(*t, std::move(broken));
  }
  if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
    broken.text = "curl_multi_add_handle failed";
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    release(*t);
    return end_early(*t, std::move(broken));
  }
  running.emplace(t->easy, t);
}

void Engine::State::drain() {
  std::vector<Command> orders;
  {
    std::lock_guard lock(queue_mutex);
    // Swapping keeps the lock short, and other threads can queue more meanwhile. Orders run as
    // they were queued, so a cancel queued after its submit finds the transfer started.
    orders.swap(queue);
  }
  for (Command& c : orders) {
    Transfer& t = *c.transfer;
    switch (c.order) {
      case Order::submit:
        start(c.transfer);
        break;
      case Order::cancel: {
        const bool had_head = t.head_seen;
        // Released first, so no callback can add bytes once end_early has marked the transfer
        // finished.
        release(t);
        end_early(t, stop_error(had_head ? Stage::body : Stage::before_head));
        break;
      }
      case Order::resume:
        // curl may call on_body from inside this call to deliver the bytes it kept, so the
        // transfer's mutex must not be held here. A transfer that has already ended has a null
        // handle and is skipped.
        if (t.easy != nullptr) curl_easy_pause(t.easy, CURLPAUSE_CONT);
        break;
    }
  }
}

void Engine::State::finish(CURL* easy, CURLcode code) {
  auto found = running.find(easy);
  if (found == running.end()) return;
  // release erases the map's entry, which may be the last other owner; this copy keeps `t` valid
  // to the end.
  std::shared_ptr<Transfer> keep = found->second;
  Transfer& t = *keep;
  std::optional<Head> bare;
  // curl can report success without on_header having met a final head. One is then built from what
  // the handle knows, before release frees it.
  if (code == CURLE_OK && !t.head_seen) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    bare = final_head(t, status);
  }
  std::optional<TransferError> failure;
  if (code != CURLE_OK) failure = error_of(t, code);
  release(t);
  {
    std::lock_guard lock(t.mutex);
    t.finished = true;
    if (bare && !t.head) t.head = std::move(bare);
    if (failure && !t.stopped_at_head) t.failure = std::move(failure);
  }
  t.changed.notify_all();
}

void Engine::State::run() {
  pthread_setname_np(pthread_self(), "kal-curl");
  for (;;) {
    drain();
    int still = 0;
    curl_multi_perform(multi, &still);
    // A CURLMsg is no longer valid once its handle is removed, which finish does through release,
    // so the results are copied out first.
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE) done.emplace_back(m->easy_handle, m->data.result);
    for (const auto& [easy, code] : done) finish(easy, code);
    // Removed handles may leave room for transfers held by the per-host limit, so curl gets
    // another turn before the thread sleeps.
    if (!done.empty()) continue;
    // One second is the longest sleep; socket activity, curl's own timers and curl_multi_wakeup
    // end it sooner.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

Engine::Engine(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined where State is complete, as unique_ptr needs that to delete it.
Engine::~Engine() = default;

Result<std::shared_ptr<Engine>> Engine::shared() {
  // Made once and never destroyed: its thread runs until the process ends.
  static Result<std::shared_ptr<Engine>>* slot = [] {
    auto* made = new Result<std::shared_ptr<Engine>>(fail("moteur non démarré"));
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      *made = fail("curl_global_init failed");
      return made;
    }
    auto state = std::make_unique<State>();
    state->multi = curl_multi_init();
    state->share = curl_share_init();
    state->aliases = curl_slist_append(nullptr, "ICY 200 OK");
    if (state->multi == nullptr || state->share == nullptr || state->aliases == nullptr) {
      *made = fail("curl_multi_init failed");
      return made;
    }
    // No lock callbacks are set, so the share must stay with handles driven by the engine thread.
    curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    // Further transfers to a host that has 16 connections wait inside curl.
    curl_multi_setopt(state->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
    curl_multi_setopt(state->multi, CURLMOPT_MAXCONNECTS, 64L);
    // Moving the unique_ptr into the Engine leaves the State at the same address, so the thread's
    // pointer holds.
    State* raw = state.get();
    try {
      std::thread([raw] { raw->run(); }).detach();
    } catch (const std::exception& e) {
      *made = fail(e.what());
      return made;
    }
    *made = std::make_shared<Engine>(std::move(state));
    return made;
  }();
  return *slot;
}

void Engine::submit(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(state_->queue_mutex);
    state_->queue.push_back({Order::submit, std::move(transfer)});
  }
  // curl allows this call from any thread. A wake-up sent before the poll begins still ends that
  // poll at once, so a command queued after drain does not wait out the second.
  curl_multi_wakeup(state_->multi);
}

void Engine::cancel(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(state_->queue_mutex);
    state_->queue.push_back({Order::cancel, std::move(transfer)});
  }
  curl_multi_wakeup(state_->multi);
}

void Engine::resume(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(state_->queue_mutex);
    state_->queue.push_back({Order::resume, std::move(transfer)});
  }
  curl_multi_wakeup(state_->multi);
}

}  // namespace kal::platform::curl::detail

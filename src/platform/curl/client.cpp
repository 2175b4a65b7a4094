/*
 * Hands HTTP requests to the shared engine and lets the calling thread wait for the results.
 * prepare() turns a request into a Transfer, the object that caller and engine share; its mutex
 * guards the head, the data and the finished flag, and its condition variable wakes the waiter.
 * send() waits for the end and moves the whole response out, while open() returns a Stream that
 * takes the body piece by piece. The engine is called only with that mutex released.
 */
#include "platform/curl/client.hpp"

#include <strings.h>

#include <limits>

#include "platform/curl/engine.hpp"

namespace kal::platform::curl {

namespace {

using Clock = std::chrono::steady_clock;
using detail::Transfer;

enum class Waited { ready, timed_out, stopped };

// How often a waiter with a stop flag looks at it.
constexpr std::chrono::milliseconds stop_poll{50};

// Waits under `lock` until `ready()`, `until` or a raised `stop`.
template <class Ready>
Waited wait(Transfer& t, std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until,
            const std::atomic<bool>* stop, Ready ready) {
  // The order matters: a raised stop wins even over a finished transfer, and ready() is tried
  // before the deadline, so a wait of zero still picks up what has arrived.
  for (;;) {
    if (stop != nullptr && stop->load()) return Waited::stopped;
    if (ready()) return Waited::ready;
    const auto now = Clock::now();
    if (until && now >= *until) return Waited::timed_out;
    // Nothing ties the flag to the condition variable, so raising it may wake nobody; sleeping in
    // slices of 50 ms at most bounds how late it is seen.
    if (stop != nullptr) {
      auto slice = now + stop_poll;
      if (until && *until < slice) slice = *until;
      t.changed.wait_until(lock, slice);
    } else if (until) {
      t.changed.wait_until(lock, *until);
    } else {
      t.changed.wait(lock);
    }
  }
}

TransferError unavailable_error(const std::string& reason) {
  TransferError e;
  e.cause = Cause::unavailable;
  e.text = "client HTTP indisponible : " + reason;
  return e;
}

Clock::time_point after(std::chrono::milliseconds wait) {
  const auto now = Clock::now();
  // Adding a huge wait, such as milliseconds::max(), would overflow the clock, so it becomes the
  // latest time point.
  if (wait > std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
    return Clock::time_point::max();
  return now + wait;
}

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) noexcept {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
  return nullptr;
}

Result<Client> Client::make(ClientOptions options) {
  auto engine = detail::Engine::shared();
  if (!engine) return fail("client HTTP indisponible : " + engine.error());
  return Client(std::make_shared<const ClientOptions>(std::move(options)), *engine, {});
}

Client Client::unavailable(ClientOptions options, std::string reason) {
  return Client(std::make_shared<const ClientOptions>(std::move(options)), nullptr, std::move(reason));
}

namespace {
thread_local std::optional<std::chrono::steady_clock::time_point> thread_deadline;
}  // namespace

DeadlineScope::DeadlineScope(std::chrono::steady_clock::time_point deadline) noexcept : outer_(thread_deadline) {
  thread_deadline = outer_ ? std::min(*outer_, deadline) : deadline;
}

// Puts back the enclosing deadline, so nested scopes must end in reverse order, as locals do.
DeadlineScope::~DeadlineScope() { thread_deadline = outer_; }

std::shared_ptr<Transfer> Client::prepare(Request request, const ReadBody& read_body, bool streamed) const {
  auto t = std::make_shared<Transfer>();
  t->options = options_;
  t->read_body = read_body;
  t->streamed = streamed;
  const std::size_t own = streamed ? std::numeric_limits<std::size_t>::max() : options_->body_cap;
  // A request can only lower a buffered cap: with 16 MiB for the client, asking 20 MiB stays at
  // 16. A stream ignores the client's cap, so there the 20 MiB count.
  t->cap = request.body_cap ? std::min(*request.body_cap, own) : own;
  t->request = std::move(request);
  if (thread_deadline) {
    using std::chrono::milliseconds;
    // Rounded up and kept at 1 ms or more, even past the deadline, because libcurl reads a
    // time-out of 0 as none. With 1200.4 ms left and a 30 s time-out, 1201 ms are used.
    const auto left = std::chrono::ceil<milliseconds>(*thread_deadline - std::chrono::steady_clock::now());
    const auto own = t->request.timeout.value_or(options_->total_timeout);
    t->request.timeout = std::min(own, std::max(left, milliseconds(1)));
  }
  // Born finished, so a Stream without an engine reports this failure from head() and next() at
  // once.
  if (!engine_) {
    t->finished = true;
    t->failure = unavailable_error(broken_);
  }
  return t;
}

std::expected<Response, TransferError> Client::get(const std::string& url, const ReadBody& read_body) const {
  Request request;
  request.url = url;
  return send(request, read_body);
}

std::expected<Response, TransferError> Client::send(const Request& request, const ReadBody& read_body) const {
  if (!engine_) return std::unexpected(unavailable_error(broken_));
  auto t = prepare(request, read_body, false);
  engine_->submit(t);
  std::unique_lock lock(t->mutex);
  if (wait(*t, lock, std::nullopt, request.stop, [&] { return t->finished; }) == Waited::stopped) {
    // Taken while the mutex is still held, since the engine may set the head at any moment.
    const Stage stage = t->head ? Stage::body : Stage::before_head;
    lock.unlock();
    engine_->cancel(t);
    return std::unexpected(detail::stop_error(stage));
  }
  if (t->failure) return std::unexpected(std::move(*t->failure));
  Response r;
  if (t->head) {
    r.status = t->head->status;
    r.reason = std::move(t->head->reason);
    r.headers = std::move(t->head->headers);
    r.url = std::move(t->head->url);
  }
  if (t->stopped_at_head) {
    r.body_read = false;
  } else {
    r.body = std::move(t->data);
  }
  return r;
}

Stream Client::open(Request request) const {
  auto t = prepare(std::move(request), {}, true);
  if (engine_) engine_->submit(t);
  return Stream(std::move(t), engine_);
}

Stream::Stream(std::shared_ptr<detail::Transfer> transfer, std::shared_ptr<detail::Engine> engine)
    : transfer_(std::move(transfer)), engine_(std::move(engine)) {}

Stream::Stream(Stream&& other) noexcept = default;

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    cancel();
    transfer_ = std::move(other.transfer_);
    engine_ = std::move(other.engine_);
  }
  return *this;
}

Stream::~Stream() { cancel(); }

void Stream::cancel() noexcept {
  if (!transfer_ || !engine_) return;
  bool finished;
  {
    std::lock_guard lock(transfer_->mutex);
    finished = transfer_->finished;
  }
  if (!finished) engine_->cancel(transfer_);
  transfer_.reset();
}

std::expected<std::optional<Head>, TransferError> Stream::head(std::chrono::milliseconds wait_for) {
  // A moved-from Stream has no transfer, so it must not be asked.
  Transfer& t = *transfer_;
  std::unique_lock lock(t.mutex);
  const Waited w = wait(t, lock, after(wait_for), t.request.stop, [&] { return t.head || t.finished; });
  if (w == Waited::stopped) {
    const Stage stage = t.head ? Stage::body : Stage::before_head;
    lock.unlock();
    if (engine_) engine_->cancel(transfer_);
    return std::unexpected(detail::stop_error(stage));
  }
  // Copied, so a later call gets it again. An error that came after the head is left for next() to
  // tell.
  if (t.head) return t.head;
  if (t.finished) {
    if (t.failure) return std::unexpected(*t.failure);
    TransferError e;
    e.text = "réponse sans en-tête";
    return std::unexpected(std::move(e));
  }
  return std::optional<Head>();
}

std::expected<Stream::Next, TransferError> Stream::next(std::chrono::milliseconds wait_for) {
  Transfer& t = *transfer_;
  std::unique_lock lock(t.mutex);
  const Waited w =
      wait(t, lock, after(wait_for), t.request.stop, [&] { return !t.data.empty() || t.finished; });
  if (w == Waited::stopped) {
    lock.unlock();
    if (engine_) engine_->cancel(transfer_);
    return std::unexpected(detail::stop_error(Stage::body));
  }
  // Data goes before the failure, so bytes received ahead of a cut still reach the reader and a
  // later call tells the error.
  if (!t.data.empty()) {
    Next chunk{Got::chunk, std::move(t.data)};
    // A moved-from string has no promised content, and the wait above relies on data being empty.
    t.data = std::string();
    const bool resume = t.paused;
    t.paused = false;
    lock.unlock();
    if (resume && engine_) engine_->resume(transfer_);
    return chunk;
  }
  if (t.finished) {
    if (t.failure) return std::unexpected(*t.failure);
    return Next{Got::end, {}};
  }
  return Next{Got::idle, {}};
}

std::string redact_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url.substr(0, url.find_first_of("?#")));
  const std::size_t start = scheme_end + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  // The last at sign counts, so an unescaped one inside a password is dropped too. Only the
  // authority is searched, as a path may hold one.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view path = url.substr(end);
  path = path.substr(0, path.find_first_of("?#"));
  std::string out(url.substr(0, start));
  out += authority;
  out += path;
  return out;
}

}  // namespace kal::platform::curl

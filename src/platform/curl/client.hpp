#pragma once
// The program's one libcurl layer. Every transfer runs on one engine thread
// ("kal-curl") that owns a curl_multi and all easy handles; a Client is a
// cheap copyable handle (its options and the engine), usable from any thread
// at once. Only http and https, also across redirects; TLS verified against
// the system CA store (or the options' own file); a total time-out and a body
// cap per client, either replaced per request; no User-Agent unless the
// client has one; no Accept-Encoding, no cookies.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/curl/failure.hpp"
#include "platform/result.hpp"

namespace kal::platform::curl {

namespace detail {
struct Transfer;
class Engine;
}  // namespace detail

struct ClientOptions {
  std::string user_agent;                           // empty: no User-Agent header
  std::chrono::milliseconds total_timeout{30'000};  // connection, request and the whole body
  std::chrono::milliseconds connect_timeout{0};     // name, TCP and TLS of one connection; 0: within the total only
  long redirects = 5;                               // followed in a row at most; 0: a 3xx is the answer
  std::size_t body_cap = 16 * 1024 * 1024;          // bytes of a buffered body
  std::string ca_file;  // certificates trusted in place of the system store (tests); empty: the system's
  // The proxy of http:// requests in place of libcurl's reading of the
  // environment (which skips HTTP_PROXY); empty: libcurl's.
  std::string http_proxy;
  // Hosts reached without a proxy, NO_PROXY's syntax; empty: the environment's.
  std::string no_proxy;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name` (ASCII case ignored), or null.
const std::string* find_header(const Headers& headers, std::string_view name) noexcept;

struct Request {
  std::string method = "GET";  // any; HEAD reads no body
  std::string url;
  Headers headers;   // sent as given, after the client's own
  std::string body;  // sent when not empty
  // The whole exchange in place of the client's total (up to 365 days).
  std::optional<std::chrono::milliseconds> timeout;
  // A lower cap than the client's on the body (buffered or streamed).
  std::optional<std::size_t> body_cap;
  // Raised: the waits of this request end and its transfer is cancelled. It
  // must outlive the call (a stream: the Stream). Read only by the waiting
  // thread, never by the engine.
  const std::atomic<bool>* stop = nullptr;
};

// The head of a final response (after the redirects followed). Header
// values holding a byte other than visible ASCII or tab are left out.
struct Head {
  long status = 0;
  std::string reason;  // the standard phrase of the status, empty for an unknown one
  Headers headers;     // in the order sent, names as sent
  std::string url;     // the address answered, after redirects
  std::optional<std::uint64_t> length;  // Content-Length when announced
};

struct Response {
  long status = 0;
  std::string reason;  // the standard phrase of the status ("Not Found"), empty for an unknown one
  Headers headers;     // of the final response, names as sent
  std::string body;
  bool body_read = true;  // false when the caller stopped at the head
  std::string url;        // the address answered, after redirects
};

// Where a transfer failed: before a final response head came (name
// resolution, connection, TLS, redirects, time-out), or while its body was
// read (cut, time-out, over the cap).
enum class Stage { before_head, body };

// What failed. A status is never one: it is a response.
// `certificate`: the peer's certificate was refused (not trusted, wrong
// host, pinned key); `tls`: any other failure of the TLS handshake.
enum class Cause { resolve, connect, tls, certificate, timeout, cut, cap, scheme, redirects, stop, unavailable, other };

struct TransferError {
  Stage stage = Stage::before_head;
  // unreachable before the head, bad_answer for a body cut, timed out or
  // over the cap.
  Failure kind = Failure::unreachable;
  Cause cause = Cause::other;
  std::string text;  // libcurl's description, or ours for a cap, a stop or no engine
  // Over the cap: the announced length when there was one, else the bytes
  // received when the body was stopped; 0 otherwise.
  std::uint64_t over_cap = 0;
};

// Given the final status, whether to read the body.
using ReadBody = std::function<bool(long status)>;

// A streamed response. At most about 4 MiB wait for the reader: the
// transfer pauses above that and resumes once the reader took half. One
// thread at a time; dropping it cancels the transfer.
class Stream {
 public:
  enum class Got { chunk, end, idle };
  struct Next {
    Got got = Got::idle;
    std::string bytes;  // the chunk (all bytes received since the last one)
  };

  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // The final head, waiting at most `wait` for it: none when it has not come
  // by then. Fails when the transfer failed before it, or on `stop`.
  // Blocking.
  std::expected<std::optional<Head>, TransferError> head(std::chrono::milliseconds wait);
  // The next chunk, the end of the body, or idle when nothing came within
  // `wait`. Fails when the transfer failed (a cut, the time-out, the cap) or
  // on `stop`. Blocking.
  std::expected<Next, TransferError> next(std::chrono::milliseconds wait);

 private:
  friend class Client;
  Stream(std::shared_ptr<detail::Transfer> transfer, std::shared_ptr<detail::Engine> engine);
  void cancel() noexcept;
  std::shared_ptr<detail::Transfer> transfer_;
  std::shared_ptr<detail::Engine> engine_;
};

class Client {
 public:
  // A client over the process's engine, started on first use. Error:
  // "client HTTP indisponible : {}" when the engine cannot start.
  static Result<Client> make(ClientOptions options);
  // A client whose every request fails with "client HTTP indisponible : {reason}".
  static Client unavailable(ClientOptions options, std::string reason);

  // A GET of `url`. Redirects are followed. When `read_body` answers false
  // for the final status, the transfer ends there: the response has that
  // status and no body. Blocking, up to the total time-out. Any thread.
  std::expected<Response, TransferError> get(const std::string& url, const ReadBody& read_body = {}) const;
  // `request` with its body read whole into memory, within the cap.
  // Blocking. Any thread.
  std::expected<Response, TransferError> send(const Request& request, const ReadBody& read_body = {}) const;
  // `request` started, its body read by the caller through the stream.
  // Never blocks; failures come through the stream.
  Stream open(Request request) const;

  const ClientOptions& options() const noexcept { return *options_; }

 private:
  Client(std::shared_ptr<const ClientOptions> options, std::shared_ptr<detail::Engine> engine,
         std::string broken)
      : options_(std::move(options)), engine_(std::move(engine)), broken_(std::move(broken)) {}
  std::shared_ptr<detail::Transfer> prepare(Request request, const ReadBody& read_body, bool streamed) const;

  std::shared_ptr<const ClientOptions> options_;
  std::shared_ptr<detail::Engine> engine_;  // null when unavailable
  std::string broken_;                      // why it is unavailable
};

// While it lives, every request started on this thread ends by `deadline`
// at the latest: its time-out becomes the time left when that is shorter.
// Scopes nest; the earliest deadline counts. One thread only.
class DeadlineScope {
 public:
  explicit DeadlineScope(std::chrono::steady_clock::time_point deadline) noexcept;
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> outer_;
};

// "404" → "Not Found"; empty for a code without a standard phrase.
std::string_view reason_phrase(long status) noexcept;

// `url` fit for a log line or an error text: scheme, host, port and path,
// without user info, query or fragment.
std::string redact_url(std::string_view url);

}  // namespace kal::platform::curl

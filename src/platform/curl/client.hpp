#pragma once
// The program's one libcurl layer: a move-only easy handle and one setup
// through which every transfer passes. Only http and https, also across
// redirects (at most 5); TLS verified against the system CA store; a total
// time-out and a body cap per client; no User-Agent unless the client has
// one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/curl/failure.hpp"
#include "platform/result.hpp"

typedef void CURL;

namespace kal::platform::curl {

// Owns one easy handle; frees it on destruction.
class Easy {
 public:
  // Error: the reason the handle could not be made.
  static Result<Easy> make();
  ~Easy();
  Easy(Easy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Easy& operator=(Easy&& other) noexcept;
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  CURL* get() const noexcept { return handle_; }

 private:
  explicit Easy(CURL* handle) noexcept : handle_(handle) {}
  CURL* handle_ = nullptr;
};

struct ClientOptions {
  std::string user_agent;                           // empty: no User-Agent header
  std::chrono::milliseconds total_timeout{30'000};  // connection, request and the whole body
  std::size_t body_cap = 16 * 1024 * 1024;          // bytes
  std::string ca_file;  // certificates trusted in place of the system store (tests); empty: the system's
};

struct Response {
  long status = 0;
  std::string reason;  // the standard phrase of the status ("Not Found"), empty for an unknown one
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response, names as sent
  std::string body;
  bool body_read = true;  // false when the caller stopped at the head
};

// Where a transfer failed: before a final response head came (name
// resolution, connection, TLS, redirects, time-out), or while its body was
// read (cut, time-out, over the cap).
enum class Stage { before_head, body };

struct TransferError {
  Stage stage = Stage::before_head;
  // unreachable before the head, bad_answer for a body cut, timed out or
  // over the cap.
  Failure kind = Failure::unreachable;
  std::string text;  // libcurl's description
  // Over the cap: the announced length when there was one, else the bytes
  // received when the body was stopped; 0 otherwise.
  std::uint64_t over_cap = 0;
};

// Given the final status, whether to read the body.
using ReadBody = std::function<bool(long status)>;

// One caller's transfers, in turn: a client is never used by two threads at
// once. Its handle is reused, so consecutive requests to one host may share a
// connection.
class Client {
 public:
  // Error: "curl_easy_init failed" when libcurl cannot make a handle.
  static Result<Client> make(ClientOptions options);

  // A GET of `url`. Redirects are followed. When `read_body` answers false
  // for the final status, the transfer ends there: the response has that
  // status and no body. Blocking, up to the total time-out.
  std::expected<Response, TransferError> get(const std::string& url, const ReadBody& read_body = {});

  const ClientOptions& options() const noexcept { return options_; }

 private:
  Client(Easy easy, ClientOptions options) : easy_(std::move(easy)), options_(std::move(options)) {}
  Easy easy_;
  ClientOptions options_;
};

// "404" → "Not Found"; empty for a code without a standard phrase.
std::string_view reason_phrase(long status) noexcept;

}  // namespace kal::platform::curl

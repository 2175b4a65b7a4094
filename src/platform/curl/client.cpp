#include "platform/curl/client.hpp"

#include <curl/curl.h>
#include <fmt/core.h>
#include <strings.h>

#include <cstdint>
#include <mutex>

namespace kal::platform::curl {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one transfer, seen by the callbacks.
struct Transfer {
  CURL* handle = nullptr;
  const ClientOptions* options = nullptr;
  const ReadBody* read_body = nullptr;
  Response response;
  std::vector<std::pair<std::string, std::string>> pending_headers;
  bool head_done = false;  // a final response head has ended
  bool stopped = false;    // the caller stopped at the head
  std::uint64_t over_cap = 0;  // the announced or received size past the cap
};

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.pending_headers.clear();
    return n;
  }
  if (trim_line(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are always followed: a 3xx with a Location is not the final head.
    bool has_location = false;
    for (const auto& [name, value] : t.pending_headers)
      has_location |= name.size() == 8 && strncasecmp(name.c_str(), "location", 8) == 0;
    const bool followed = status >= 300 && status < 400 && has_location;
    if (status >= 200 && !followed) {
      t.head_done = true;
      t.response.status = status;
      t.response.reason = std::string(reason_phrase(status));
      t.response.headers = std::move(t.pending_headers);
      if (*t.read_body && !(*t.read_body)(status)) {
        t.stopped = true;
        return 0;
      }
      // An announced length over the cap is refused before any of it is read.
      curl_off_t length = -1;
      curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && static_cast<std::uint64_t>(length) > t.options->body_cap) {
        t.over_cap = static_cast<std::uint64_t>(length);
        return 0;
      }
    }
    t.pending_headers.clear();
    return n;
  }
  if (auto colon = line.find(':'); colon != std::string_view::npos)
    t.pending_headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim_line(line.substr(colon + 1))));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.response.body.size() + n > t.options->body_cap) {
    t.over_cap = t.response.body.size() + n;
    return 0;
  }
  t.response.body.append(data, n);
  return n;
}

// The one setup of every transfer.
void set_up(CURL* h, const ClientOptions& options, Transfer& transfer) {
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
}

}  // namespace

Result<Easy> Easy::make() {
  global_init();
  CURL* h = curl_easy_init();
  if (h == nullptr) return fail("curl_easy_init failed");
  return Easy(h);
}

Easy::~Easy() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

Easy& Easy::operator=(Easy&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Result<Client> Client::make(ClientOptions options) {
  auto easy = Easy::make();
  if (!easy) return fail(std::move(easy.error()));
  return Client(std::move(*easy), std::move(options));
}

std::expected<Response, TransferError> Client::get(const std::string& url, const ReadBody& read_body) {
  Transfer t;
  t.handle = easy_.get();
  t.options = &options_;
  t.read_body = &read_body;
  char error[CURL_ERROR_SIZE] = {};
  set_up(t.handle, options_, t);
  curl_easy_setopt(t.handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(t.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.handle, CURLOPT_HTTPGET, 1L);
  const CURLcode code = curl_easy_perform(t.handle);
  curl_easy_setopt(t.handle, CURLOPT_ERRORBUFFER, nullptr);
  if (t.stopped) {
    t.response.body.clear();
    t.response.body_read = false;
    return std::move(t.response);
  }
  if (code == CURLE_OK) {
    if (!t.head_done) curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
  }
  TransferError e;
  e.stage = t.head_done ? Stage::body : Stage::before_head;
  e.over_cap = t.over_cap;
  e.kind = e.stage == Stage::body || t.over_cap != 0 ? Failure::bad_answer : Failure::unreachable;
  if (t.over_cap != 0)
    e.text = fmt::format("réponse de plus de {} octets", options_.body_cap);
  else
    e.text = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
  return std::unexpected(std::move(e));
}

std::string_view reason_phrase(long status) noexcept {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

}  // namespace kal::platform::curl

#pragma once
// What the program's HTTP servers hand their handlers and get back. Free of
// Beast: only server.cpp sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kal::platform::http {

struct Request {
  std::string method;    // as sent: "GET", "HEAD", ...
  std::string target;    // the request target as sent: "/cover/a%20b.jpg?x"
  std::string host{};    // the Host field; empty when absent
  std::string range{};   // the Range field; empty when absent
  std::vector<std::pair<std::string, std::string>> headers{};  // every field, as sent, in order
  std::string body{};                                          // within Options::body_limit
  std::string peer{};                                          // the peer's address ("10.0.0.2", "::1")

  // The value of the first field named `name` (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
};

// An open file descriptor, closed with the object.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Bytes [offset, offset + length) of a file, streamed as the body.
struct FileSlice {
  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> fields;  // Content-Type, Content-Range, Allow, ...
  std::string body;                                         // a small body, when `file` is empty
  std::optional<FileSlice> file;                            // a file body
  std::optional<std::uint64_t> head_length;                 // HEAD: the length a GET would send, no body

  // Sets field `name` (ASCII case ignored), replacing any of that name.
  void set(std::string_view name, std::string value);
  // The first field named `name` (ASCII case ignored).
  std::optional<std::string_view> field(std::string_view name) const;
};

// A small text/plain answer.
Response text_response(unsigned status, std::string text);

// A status with no body and no Content-Type.
Response empty_response(unsigned status);

// ASCII case-insensitive equality, as field names compare.
bool iequals(std::string_view a, std::string_view b) noexcept;

}  // namespace kal::platform::http

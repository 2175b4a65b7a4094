#pragma once
// What the program's HTTP servers hand their handlers and get back. Free of
// Beast: only server.cpp sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kal::platform::http {

struct Request {
  std::string method;  // as sent: "GET", "HEAD", ...
  std::string target;  // the request target as sent: "/cover/a%20b.jpg?x"
  std::string host;    // the Host field; empty when absent
  std::string range;   // the Range field; empty when absent
};

// An open file descriptor, closed with the object.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }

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
};

// A small text/plain answer.
Response text_response(unsigned status, std::string text);

}  // namespace kal::platform::http

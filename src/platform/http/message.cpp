/*
 * Carries out descriptor ownership and the field lookups on requests and responses. Lookups go
 * through iequals and return views into the object's own strings, valid until those change.
 */
#include "platform/http/message.hpp"

#include <unistd.h>

#include <algorithm>

namespace kal::platform::http {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken; the self-assignment test above
    // keeps it from closing the one it should keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

void Response::set(std::string_view name, std::string value) {
  // Removes duplicates too, so one field of that name remains, at the end of the list.
  std::erase_if(fields, [&](const auto& f) { return iequals(f.first, name); });
  fields.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string_view> Response::field(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

Response text_response(unsigned status, std::string text) {
  Response response;
  response.status = status;
  response.fields.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(text);
  return response;
}

Response empty_response(unsigned status) {
  Response response;
  response.status = status;
  return response;
}

}  // namespace kal::platform::http

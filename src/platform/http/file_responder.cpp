#include "platform/http/file_responder.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>

#include <fmt/core.h>

namespace kal::platform::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Digits only (no sign, no blank), within uint64.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct TypeByExtension {
  std::string_view extension, type;
};
constexpr TypeByExtension types[] = {
    {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"png", "image/png"},   {"gif", "image/gif"},
    {"webp", "image/webp"}, {"avif", "image/avif"}, {"heic", "image/heic"}, {"heif", "image/heif"},
    {"tif", "image/tiff"},  {"tiff", "image/tiff"}, {"html", "text/html"},  {"htm", "text/html"},
    {"mp3", "audio/mpeg"},  {"flac", "audio/flac"}, {"m4a", "audio/mp4"},   {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},  {"wav", "audio/wav"},   {"aif", "audio/aiff"},  {"aiff", "audio/aiff"},
    {"dsf", "audio/x-dsf"}, {"dff", "audio/x-dff"},
};

}  // namespace

ByteRange parse_range(std::string_view field, std::uint64_t size) {
  field = trim(field);
  const auto eq = field.find('=');
  if (eq == std::string_view::npos || !iequals(trim(field.substr(0, eq)), "bytes")) return {};
  const std::string_view spec = trim(field.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return {};  // several ranges: the whole file
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view from = trim(spec.substr(0, dash));
  const std::string_view to = trim(spec.substr(dash + 1));
  if (from.empty()) {  // the last n bytes
    const auto suffix = number(to);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {RangeKind::unsatisfiable};
    return {RangeKind::part, size - std::min(*suffix, size), size - 1};
  }
  const auto first = number(from);
  if (!first) return {};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    const auto end = number(to);
    if (!end || *end < *first) return {};
    last = std::min(*end, last);
  }
  if (*first >= size) return {RangeKind::unsatisfiable};
  return {RangeKind::part, *first, last};
}

std::string_view content_type_for(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& t : types) {
    if (iequals(extension, t.extension)) return t.type;
  }
  return "application/octet-stream";
}

Response method_not_allowed() {
  Response response = text_response(405, "Method Not Allowed");
  response.fields.emplace_back("Allow", "GET, HEAD");
  return response;
}

Response respond_file(const Request& request, UniqueFd file, std::uint64_t size, std::string_view content_type) {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return method_not_allowed();
  const ByteRange range = request.range.empty() ? ByteRange{} : parse_range(request.range, size);
  if (range.kind == RangeKind::unsatisfiable) {
    Response response = text_response(416, "Range Not Satisfiable");
    response.fields.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    return response;
  }
  Response response;
  response.fields.emplace_back("Content-Type", std::string(content_type));
  response.fields.emplace_back("Accept-Ranges", "bytes");
  response.fields.emplace_back("X-Content-Type-Options", "nosniff");
  std::uint64_t offset = 0, length = size;
  if (range.kind == RangeKind::part) {
    response.status = 206;
    offset = range.first;
    length = range.last - range.first + 1;
    response.fields.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, size));
  }
  if (head)
    response.head_length = length;
  else
    response.file = FileSlice{std::move(file), offset, length};
  return response;
}

}  // namespace kal::platform::http

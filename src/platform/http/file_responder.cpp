/*
 * Answers GET and HEAD for one file from its descriptor, without reading the content. The path
 * overload opens the file, takes the type from its name and passes the descriptor to the other
 * overload, which calls fstat once and derives entity tag and Last-Modified from that. Conditions
 * are settled first (412, then 304); Range counts only after them, through parse_range and
 * If-Range. For GET the descriptor then moves into the response, on other answers it closes on
 * return. The helpers share no state, and the string views they return point into their argument
 * or into literals.
 */
#include "platform/http/file_responder.hpp"

#include <date/date.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <vector>

namespace kal::platform::http {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the same characters and lives only as long as they do.
std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Digits only, no leading zero but "0" itself, within uint64.
std::optional<std::uint64_t> number(std::string_view s) {
  // An empty text is no number, which is also what refuses a lone "-" in parse_piece. "0" is
  // taken, "007" is not.
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports a value past 64 bits through ec, so 18446744073709551616, one above the
  // largest, is refused rather than wrapped.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// One range as written, before it meets the file size. parse_piece sets at least one of the two;
// when first is none, last is set and above zero, and parse_range dereferences it on that ground.
struct Piece {
  std::optional<std::uint64_t> first;  // none: a suffix
  std::optional<std::uint64_t> last;   // the end, or the suffix length
};

std::optional<Piece> parse_piece(std::string_view raw) {
  if (!raw.empty() && blank(raw.back())) return std::nullopt;
  std::size_t blanks = 0;
  // Blanks are counted over the whole piece: "0-1, 5-9" passes with one blank after the comma, two
  // there refuse it. A single blank inside, as in "1 -5", survives trim and fails in number.
  for (const char c : raw) blanks += blank(c) ? 1 : 0;
  if (blanks > 1) return std::nullopt;
  const std::string_view piece = trim(raw);
  const auto dash = piece.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view from = piece.substr(0, dash);
  const std::string_view to = piece.substr(dash + 1);
  Piece out;
  if (from.empty()) {
    out.last = number(to);
    if (!out.last || *out.last == 0) return std::nullopt;
    return out;
  }
  out.first = number(from);
  if (!out.first) return std::nullopt;
  // "500-" leaves last empty, which parse_range reads as up to the end of the file. Whether first
  // exceeds last is not looked at here.
  if (!to.empty()) {
    out.last = number(to);
    if (!out.last) return std::nullopt;
  }
  return out;
}

bool visible(std::string_view s) {
  for (const unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

struct TypeByExtension {
  std::string_view extension, type;
};
// content_type_for compares with iequals, so an entry stands without its dot and matches in either
// case.
constexpr TypeByExtension types[] = {
    {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"png", "image/png"},      {"gif", "image/gif"},
    {"webp", "image/webp"}, {"avif", "image/avif"}, {"heic", "image/heic"},    {"heif", "image/heif"},
    {"tif", "image/tiff"},  {"tiff", "image/tiff"}, {"bmp", "image/bmp"},      {"html", "text/html"},
    {"htm", "text/html"},   {"txt", "text/plain"},  {"xml", "text/xml"},       {"json", "application/json"},
    {"mp3", "audio/mpeg"},  {"flac", "audio/flac"}, {"m4a", "audio/m4a"},      {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},   {"opus", "audio/ogg"},     {"wav", "audio/wav"},
    {"aif", "audio/aiff"},  {"aiff", "audio/aiff"}, {"wma", "audio/x-ms-wma"}, {"mp4", "video/mp4"},
};

// Entity tags of an If-Match / If-None-Match list, quotes respected.
std::vector<std::string_view> tag_list(std::string_view value) {
  std::vector<std::string_view> tags;
  std::size_t start = 0;
  bool quoted = false;
  // i runs one past the last character so that the final tag is pushed too; the size test comes
  // first and keeps value[i] in bounds.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || (value[i] == ',' && !quoted)) {
      const auto tag = trim(value.substr(start, i - start));
      if (!tag.empty()) tags.push_back(tag);
      start = i + 1;
    } else if (value[i] == '"') {
      // A comma between quotes belongs to the tag: "a,b", W/"c" gives two tags, not three.
      quoted = !quoted;
    }
  }
  return tags;
}

std::string_view strip_weak(std::string_view tag) {
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

// The comparison for If-Match: a weak tag in the list does not match, even when the text after its
// W/ is the same.
bool strong_match(std::string_view list, const std::optional<std::string>& etag) {
  if (!etag) return false;
  if (trim(list) == "*") return true;
  for (const auto tag : tag_list(list))
    if (!tag.starts_with("W/") && tag == *etag) return true;
  return false;
}

// The comparison for If-None-Match: W/ is dropped on both sides, so W/"x" matches "x".
bool weak_match(std::string_view list, const std::optional<std::string>& etag) {
  if (!etag) return false;
  if (trim(list) == "*") return true;
  for (const auto tag : tag_list(list))
    if (strip_weak(tag) == strip_weak(*etag)) return true;
  return false;
}

template <class Duration>
bool parse_with(std::string_view text, const char* format, std::chrono::sys_seconds& out) {
  std::istringstream in{std::string(text)};
  // Day and month names in HTTP dates are English, whatever the global locale of the process is.
  in.imbue(std::locale::classic());
  date::sys_time<Duration> time;
  in >> date::parse(format, time);
  if (in.fail()) return false;
  // peek reaches the end-of-file state when nothing is left, so text after the date refuses the
  // whole.
  in.peek();
  if (!in.eof()) return false;
  out = std::chrono::time_point_cast<std::chrono::seconds>(time);
  return true;
}

}  // namespace

ByteRange parse_range(std::string_view field, std::uint64_t size) {
  if (field.empty() || !visible(field)) return {};
  const auto eq = field.find('=');
  if (eq == std::string_view::npos || field.substr(0, eq) != "bytes") return {};  // another unit: ignored
  const std::string_view spec = field.substr(eq + 1);
  if (spec.empty() || blank(spec.front())) return {RangeKind::malformed};
  std::vector<Piece> pieces;
  std::size_t start = 0;
  // Each piece is parsed before their number counts, so "bytes=0-1,x" is malformed, not multipart.
  // A trailing comma leaves an empty piece, which is malformed as well.
  while (true) {
    const auto comma = spec.find(',', start);
    const auto piece =
        parse_piece(spec.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!piece) return {RangeKind::malformed};
    pieces.push_back(*piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (pieces.size() > 1) return {RangeKind::multipart};
  if (size == 0) return {RangeKind::unsatisfiable};  // an empty file holds no byte to serve
  const Piece& p = pieces.front();
  const std::uint64_t end = size == 0 ? 0 : size - 1;
  std::uint64_t first = 0;
  std::uint64_t last = end;
  if (!p.first) {
    // The test also keeps the subtraction below from wrapping. Of 1000 bytes, "-200" gives 800 to
    // 999.
    if (*p.last > size) return {RangeKind::unsatisfiable};
    first = size - *p.last;
  } else {
    first = *p.first;
    // Of 1000 bytes, "900-5000" is cut to 900 to 999; without an end, last stays at 999.
    if (p.last) last = std::min(*p.last, end);
  }
  // Catches a start past the file ("1000-" of 1000 bytes compares 999 with 1000) and reversed
  // numbers such as "5-2".
  if (last < first) return {RangeKind::unsatisfiable};
  return {RangeKind::part, first, last};
}

std::string_view content_type_for(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto slash = name.rfind('/');
  // A dot in a folder name starts no extension: in "/a.b/cover" the last dot comes before the last
  // slash.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& t : types) {
    if (iequals(extension, t.extension)) return t.type;
  }
  return "application/octet-stream";
}

std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::chrono::sys_seconds out;
  // Each try parses the text from its start with a stream of its own, and out is written only by
  // the one that succeeds.
  if (parse_with<std::chrono::seconds>(text, "%a, %d %b %Y %H:%M:%S GMT", out)) return out;
  if (parse_with<std::chrono::seconds>(text, "%A, %d-%b-%y %H:%M:%S GMT", out)) return out;
  if (parse_with<std::chrono::seconds>(text, "%a %b %e %H:%M:%S %Y", out)) return out;
  return std::nullopt;
}

std::optional<std::string> format_http_date(std::chrono::sys_seconds time) {
  const auto day = date::floor<date::days>(time);
  const date::year_month_day ymd{day};
  // From the year 10000 on, a fifth digit would break the fixed-length form.
  if (ymd.year() < date::year{1970} || ymd.year() > date::year{9999}) return std::nullopt;
  return date::format("%a, %d %b %Y %H:%M:%S GMT", time);
}

std::optional<std::string> entity_tag(std::int64_t seconds, std::int64_t nanoseconds, std::uint64_t size) {
  if (seconds < 0 || nanoseconds < 0) return std::nullopt;
  // Nanoseconds stay below one billion and so fit eight hex digits. 16 s, 255 ns and 4096 bytes
  // give "10.000000ff-1000", quotes included.
  return fmt::format("\"{:x}.{:08x}-{:x}\"", seconds, nanoseconds, size);
}

Response method_not_allowed() {
  Response response = empty_response(405);
  response.fields.emplace_back("Allow", "GET,HEAD");
  return response;
}

Response serve_file(const Request& request, UniqueFd file, std::string_view content_type) {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return method_not_allowed();
  struct stat st {};
  // Asked of the open descriptor, not of a path, so size and time belong to the file that is sent
  // even if its name passes to another one meanwhile.
  if (::fstat(file.get(), &st) != 0) return empty_response(500);
  if (!S_ISREG(st.st_mode)) return empty_response(404);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto etag = entity_tag(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, size);
  // HTTP dates carry no fraction. With the nanoseconds kept, a client returning our own
  // Last-Modified would seem to hold an older file.
  const std::chrono::sys_seconds modified{std::chrono::seconds(st.st_mtim.tv_sec)};
  const auto last_modified = format_http_date(modified);

  const auto validators = [&](Response& r) {
    if (last_modified) r.fields.emplace_back("Last-Modified", *last_modified);
    if (etag) r.fields.emplace_back("ETag", *etag);
  };
  const auto date_header = [&](std::string_view name) -> std::optional<std::chrono::sys_seconds> {
    const auto v = request.header(name);
    // A date that does not parse counts as an absent field: its condition is dropped, not answered
    // with an error.
    return v ? parse_http_date(trim(*v)) : std::nullopt;
  };

  // If-Match, when present, decides alone; If-Unmodified-Since is read only without it.
  if (const auto if_match = request.header("If-Match")) {
    if (!strong_match(*if_match, etag)) return empty_response(412);
  } else if (const auto since = date_header("If-Unmodified-Since");
             since && last_modified && modified > *since) {
    return empty_response(412);
  }
  // If-None-Match likewise shuts out If-Modified-Since even when no tag matches: a file changed
  // twice within one second keeps its date but can differ in its tag.
  bool not_modified = false;
  if (const auto if_none = request.header("If-None-Match"))
    not_modified = weak_match(*if_none, etag);
  else if (const auto since = date_header("If-Modified-Since"); since && last_modified)
    not_modified = modified <= *since;
  if (not_modified) {
    Response response = empty_response(304);
    validators(response);
    return response;
  }

  const auto range_field = request.header("Range");
  ByteRange range = range_field ? parse_range(*range_field, size) : ByteRange{};
  // A range of another version is not joined to this one: the whole file.
  if (range.kind != RangeKind::none) {
    if (const auto if_range = request.header("If-Range")) {
      const auto value = trim(*if_range);
      // Stays false for a weak tag or an unreadable date, and a date must equal the modification
      // second, not just be later. The reset then turns even a malformed range into a plain 200.
      bool same = false;
      if (value.starts_with('"'))
        same = etag && value == *etag;
      else if (!value.starts_with("W/"))
        if (const auto when = parse_http_date(value)) same = last_modified && *when == modified;
      if (!same) range = {};
    }
  }

  Response response;
  response.fields.emplace_back("Content-Type", std::string(content_type));
  response.fields.emplace_back("Accept-Ranges", "bytes");
  validators(response);
  if (range.kind == RangeKind::multipart || range.kind == RangeKind::malformed ||
      range.kind == RangeKind::unsatisfiable) {
    response.status = 416;
    // The file's type was set above, but a 416 has either no body or the plain text below.
    std::erase_if(response.fields, [](const auto& f) { return f.first == "Content-Type"; });
    response.fields.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    if (range.kind == RangeKind::multipart) {
      response.fields.emplace_back("Content-Type", "text/plain; charset=utf-8");
      response.body = "Cannot serve multipart range requests";
    }
    return response;
  }
  std::uint64_t offset = 0, length = size;
  if (range.kind == RangeKind::part) {
    response.status = 206;
    offset = range.first;
    // Both ends are inclusive, so 800 to 999 is 200 bytes.
    length = size == 0 ? 0 : range.last - range.first + 1;
    response.fields.emplace_back("Content-Range",
                                 fmt::format("bytes {}-{}/{}", range.first, range.last, size));
  }
  // HEAD leaves the descriptor in the parameter, which closes it on return; for GET the response
  // owns it until the slice has been sent.
  if (head)
    response.head_length = length;
  else
    response.file = FileSlice{std::move(file), offset, length};
  return response;
}

Response serve_file(const Request& request, const std::string& path) {
  // Checked before the open, so that another method does not touch the file system.
  if (request.method != "HEAD" && request.method != "GET") return method_not_allowed();
  // c_str() ends at the first NUL for open, which would then open a shorter path than the one
  // asked for.
  if (path.find('\0') != std::string::npos) return empty_response(404);
  // O_NOFOLLOW makes a symbolic link in last place fail with ELOOP; links earlier in the path are
  // followed. Folders and devices that do open are turned away by the S_ISREG test.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    // Errors that come from the path are 404; others, such as running out of descriptors (EMFILE),
    // are 500.
    const bool missing = e == ENOENT || e == EACCES || e == EPERM || e == ENOTDIR || e == EINVAL ||
                         e == ELOOP || e == ENAMETOOLONG;
    return empty_response(missing ? 404 : 500);
  }
  UniqueFd file(fd);
  // Blocking reads from here on; the descriptor was opened without blocking
  // so that a FIFO put in the file's place cannot hang the open.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return serve_file(request, std::move(file), content_type_for(path));
}

}  // namespace kal::platform::http

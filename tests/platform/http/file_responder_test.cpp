// The shared file responder and the URL pieces as pure functions: ranges,
// media types, HEAD and methods, segment encoding and target decoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/http/file_responder.hpp"
#include "platform/http/url.hpp"

namespace {

namespace http = kal::platform::http;
using http::RangeKind;

TEST(FileResponder, RangesAgainstTheFileSize) {
  struct Case {
    const char* field;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  };
  const Case cases[] = {
      {"bytes=0-99", 1000, RangeKind::part, 0, 99},
      {"bytes=100-", 1000, RangeKind::part, 100, 999},
      {"bytes=-50", 1000, RangeKind::part, 950, 999},
      {"bytes=-5000", 1000, RangeKind::part, 0, 999},
      {"bytes=990-2000", 1000, RangeKind::part, 990, 999},
      {"Bytes = 5 - 6", 1000, RangeKind::part, 5, 6},
      {"bytes=1000-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::unsatisfiable, 0, 0},
      {"bytes=5-4", 1000, RangeKind::whole, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeKind::whole, 0, 0},
      {"items=0-1", 1000, RangeKind::whole, 0, 0},
      {"bytes=a-b", 1000, RangeKind::whole, 0, 0},
      {"bytes=+1-2", 1000, RangeKind::whole, 0, 0},
      {"bytes=99999999999999999999-", 1000, RangeKind::whole, 0, 0},
  };
  for (const auto& c : cases) {
    const auto range = http::parse_range(c.field, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.field;
    if (c.kind == RangeKind::part) {
      EXPECT_EQ(range.first, c.first) << c.field;
      EXPECT_EQ(range.last, c.last) << c.field;
    }
  }
}

TEST(FileResponder, MediaTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"},    {"a.png", "image/png"},
      {"a.webp", "image/webp"}, {"dir.png/a", "application/octet-stream"}, {"a", "application/octet-stream"},
      {"a.svg", "application/octet-stream"}, {"a.flac", "audio/flac"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(http::content_type_for(name), type) << name;
}

struct Opened {
  http::UniqueFd fd;
  std::uint64_t size;
};

Opened ten_bytes() {
  char path[] = "/tmp/kal-responder-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  EXPECT_EQ(write(fd, "0123456789", 10), 10);
  return {http::UniqueFd(fd), 10};
}

std::string field(const http::Response& r, const std::string& name) {
  for (const auto& [k, v] : r.fields)
    if (k == name) return v;
  return "";
}

TEST(FileResponder, AnswersByMethodAndRange) {
  struct Case {
    const char* method;
    const char* range;
    unsigned status;
    bool body;                 // a file slice to stream
    std::uint64_t offset, length;
    const char* content_range;
  };
  const Case cases[] = {
      {"GET", "", 200, true, 0, 10, ""},
      {"GET", "bytes=2-5", 206, true, 2, 4, "bytes 2-5/10"},
      {"GET", "bytes=-3", 206, true, 7, 3, "bytes 7-9/10"},
      {"HEAD", "", 200, false, 0, 10, ""},
      {"HEAD", "bytes=2-5", 206, false, 0, 4, "bytes 2-5/10"},
      {"GET", "bytes=10-", 416, false, 0, 0, "bytes */10"},
      {"POST", "", 405, false, 0, 0, ""},
      {"PUT", "", 405, false, 0, 0, ""},
      {"get", "", 405, false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto f = ten_bytes();
    const auto r = http::respond_file({c.method, "/x", "", c.range}, std::move(f.fd), f.size, "image/png");
    const std::string what = std::string(c.method) + " " + c.range;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(field(r, "Content-Range"), c.content_range) << what;
    EXPECT_EQ(r.file.has_value(), c.body) << what;
    if (r.file) {
      EXPECT_EQ(r.file->offset, c.offset) << what;
      EXPECT_EQ(r.file->length, c.length) << what;
    }
    if (c.status < 300) {
      EXPECT_EQ(field(r, "Content-Type"), "image/png") << what;
      EXPECT_EQ(field(r, "Accept-Ranges"), "bytes") << what;
      if (!c.body) {
        EXPECT_EQ(r.head_length, c.length) << what;
      }
    }
    if (c.status == 405) {
      EXPECT_EQ(field(r, "Allow"), "GET, HEAD") << what;
    }
  }
}

TEST(Url, SegmentsEncodeAndDecodeBackToTheirBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b#c%d?.jpg", "a%20b%23c%25d%3F.jpg"},
      {"x/y", "x%2Fy"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"raw\xff", "raw%FF"},
      {"a+b=c&d@e:f", "a+b=c&d@e:f"},
      {"..", ".."},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(http::encode_segment(raw), encoded);
    const auto segments = http::target_segments("/cover/" + encoded);
    ASSERT_TRUE(segments) << encoded;
    EXPECT_EQ(*segments, (std::vector<std::string>{"cover", raw}));
  }
  EXPECT_EQ(*http::target_segments("/cover/a/%2e%2e/b?x=1"), (std::vector<std::string>{"cover", "a", "..", "b"}));
  EXPECT_FALSE(http::target_segments("*"));
  EXPECT_FALSE(http::target_segments("http://evil.example/cover/x"));
  EXPECT_FALSE(http::target_segments("/bad%zz"));
}

}  // namespace

// The shared file answer on a 1,000-byte file, each case checked twice: as
// serve_file answers it, and as curl receives it from a real server. Then
// the grammar pieces as pure functions: media types, dates, URL segments.
#include "platform/http/file_responder.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/http/server.hpp"
#include "platform/http/url.hpp"
#include "support/process.hpp"

namespace {

namespace http = kal::platform::http;
namespace fs = std::filesystem;
using kal::test::read_file;
using kal::test::run_process;

// 2024-03-01 12:00:00.123456789 UTC.
constexpr std::int64_t mtime_seconds = 1709294400;
constexpr long mtime_nanoseconds = 123456789;
// Seconds, nanoseconds and size in hexadecimal: 1709294400 is 65e1c340, 123456789 is 075bcd15 and
// 1000 is 3e8. A change to the mtime constants or to the 1,000-byte length has to be repeated
// here.
const std::string etag = "\"65e1c340.075bcd15-3e8\"";
// The same mtime cut to whole seconds, since an HTTP date has no room for the fraction.
const std::string last_modified = "Fri, 01 Mar 2024 12:00:00 GMT";

// Gives each test a temporary folder, a 1,000-byte file with a fixed mtime and a running server
// that serves this file whatever the target is. A test can call serve_file itself or go through
// fetch, and hold both against content_.
class FileResponderTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so the tests use server_ without
  // checking it again.
  void SetUp() override {
    file_ = dir_.path() / "track.flac";
    // Byte i is the letter i % 26: offset 500 holds 'g' (500 - 19 * 26 = 6) and offset 900 holds
    // 'q' (900 - 34 * 26 = 16). The slices expected below at 0, 500, 800 and 900 thus begin with
    // different letters.
    for (int i = 0; i < 1000; ++i) content_ += static_cast<char>('a' + i % 26);
    // The temporary stream closes the file at the end of this statement. The bytes must be written
    // before the times are set, because a later write would replace the mtime.
    std::ofstream(file_, std::ios::binary) << content_;
    const timespec times[2] = {{mtime_seconds, mtime_nanoseconds}, {mtime_seconds, mtime_nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    auto server = http::Server::start({}, [file = file_.string()](const http::Request& request) {
      return http::serve_file(request, file);
    });
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
  }

  // What curl saw. status is the HTTP code, or the negated process status when curl itself failed,
  // so a failed run cannot pass for an HTTP answer.
  struct Fetched {
    int status = 0;
    std::string head;
    std::string body;
  };
  // Runs curl against server_ and collects the answer from three places: the code from stdout
  // through -w, the head from the file of -D, the body from the file of -o. With head set it sends
  // HEAD through -I and leaves body empty.
  Fetched fetch(const std::vector<std::pair<std::string, std::string>>& headers, bool head = false) {
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-sS",
                                     "--max-time",
                                     "30",
                                     "-D",
                                     (dir_.path() / "head").string(),
                                     "-o",
                                     (dir_.path() / "body").string(),
                                     "-w",
                                     "%{http_code}"};
    if (head) argv.push_back("-I");
    for (const auto& [k, v] : headers) argv.insert(argv.end(), {"-H", k + ": " + v});
    argv.push_back(fmt::format("http://127.0.0.1:{}/x", server_->port()));
    // The body file has the same name in each call. If curl writes none, as can happen with an
    // empty 304 or 412, the body of the previous case would otherwise be read as this one's.
    fs::remove(dir_.path() / "body");
    const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
    Fetched f;
    // The comma operator runs the two assignments from left to right and then yields f as the
    // return value.
    if (head)
      return f.status = r.status == 0 ? std::stoi(r.out) : -r.status,
             f.head = read_file(dir_.path() / "head"), f;
    // stoi throws on text without digits, so stdout is parsed only after curl has ended with
    // status 0.
    f.status = r.status == 0 ? std::stoi(r.out) : -r.status;
    f.head = read_file(dir_.path() / "head");
    f.body = read_file(dir_.path() / "body");
    return f;
  }

  // Members are destroyed in reverse order: server_ goes first and dir_ last, so the folder
  // outlives the server that reads from it.
  kal::test::TempDir dir_;
  fs::path file_;
  std::string content_;
  std::unique_ptr<http::Server> server_;
};

// Returns the value of the first field with this name, in any letter case, or "" when there is
// none. An absent field and an empty one look the same to the caller.
std::string head_field(const std::string& head, const std::string& name) {
  // The leading line break ties the name to the start of a line, so "Range" does not match inside
  // "Accept-Ranges" or "Content-Range".
  const std::string key = "\r\n" + name + ": ";
  auto lower = [](std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Lowering keeps the length, so a position found in the lowered copy is valid in the original
  // head, from which the value is cut with its case intact.
  const auto at = lower(head).find(lower(key));
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

TEST_F(FileResponderTest, RangesConditionsAndValidatorsAsServedAndAsReceived) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  constexpr std::size_t none = std::string::npos;
  // One request and the answer expected from it. An empty content_range means that the field must
  // be absent or empty.
  struct Case {
    Headers headers;
    unsigned status;
    std::string content_range;
    std::size_t first, length;  // the body's slice of the file; first = none: `text`
    std::string text = "";
  };
  // Exactly one day before the file's mtime.
  const std::string earlier = "Thu, 29 Feb 2024 12:00:00 GMT";
  const std::string multipart = "Cannot serve multipart range requests";
  // A range is inclusive: 0-499 has 500 bytes. A suffix counts from the end, so -200 starts at
  // 1000 - 200 = 800, and an end past the file is clipped, so 900-5000 gives 100 bytes. Dates
  // compare in whole seconds: last_modified counts as unmodified despite the file's extra
  // .123456789. A weak tag (W/) matches in If-None-Match but not in If-Match or If-Range. Where a
  // tag condition and a date condition meet, the tag decides and the date is ignored.
  const Case cases[] = {
      {{}, 200, "", 0, 1000},
      {{{"Range", "bytes=0-499"}}, 206, "bytes 0-499/1000", 0, 500},
      {{{"Range", "bytes=500-"}}, 206, "bytes 500-999/1000", 500, 500},
      {{{"Range", "bytes=-200"}}, 206, "bytes 800-999/1000", 800, 200},
      {{{"Range", "bytes=900-5000"}}, 206, "bytes 900-999/1000", 900, 100},
      {{{"Range", "bytes=0-0"}}, 206, "bytes 0-0/1000", 0, 1},
      {{{"Range", "bytes=1000-"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=-1001"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=-0"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=5-2"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=01-5"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=+1-5"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes= 0-5"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=-"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=99999999999999999999-"}}, 416, "bytes */1000", none, 0},
      {{{"Range", "bytes=0-1,5-6"}}, 416, "bytes */1000", none, 0, multipart},
      {{{"Range", "bytes=0-1, 5-6"}}, 416, "bytes */1000", none, 0, multipart},
      {{{"Range", "bytes=0-1,x"}}, 416, "bytes */1000", none, 0},
      // Another unit is ignored (RFC 9110 §14.2), as is a value with a byte outside ASCII.
      {{{"Range", "items=0-5"}}, 200, "", 0, 1000},
      {{{"Range", "bytes=0-\x80"}}, 200, "", 0, 1000},
      // If-Range: the range only when the validator is this version's.
      {{{"Range", "bytes=0-9"}, {"If-Range", etag}}, 206, "bytes 0-9/1000", 0, 10},
      {{{"Range", "bytes=0-9"}, {"If-Range", last_modified}}, 206, "bytes 0-9/1000", 0, 10},
      {{{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}}, 200, "", 0, 1000},
      {{{"Range", "bytes=0-9"}, {"If-Range", "W/" + etag}}, 200, "", 0, 1000},
      {{{"Range", "bytes=0-9"}, {"If-Range", earlier}}, 200, "", 0, 1000},
      // Conditions.
      {{{"If-None-Match", etag}, {"Range", "bytes=0-9"}}, 304, "", none, 0},
      {{{"If-None-Match", "\"a\", W/" + etag}}, 304, "", none, 0},
      {{{"If-None-Match", "*"}}, 304, "", none, 0},
      {{{"If-None-Match", "\"other\""}}, 200, "", 0, 1000},
      {{{"If-Modified-Since", last_modified}}, 304, "", none, 0},
      {{{"If-Modified-Since", earlier}}, 200, "", 0, 1000},
      {{{"If-Modified-Since", "yesterday"}}, 200, "", 0, 1000},
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", last_modified}}, 200, "", 0, 1000},
      {{{"If-Match", "\"other\""}}, 412, "", none, 0},
      {{{"If-Match", "W/" + etag}}, 412, "", none, 0},
      {{{"If-Match", "\"x\", " + etag}}, 200, "", 0, 1000},
      {{{"If-Match", "*"}}, 200, "", 0, 1000},
      {{{"If-Unmodified-Since", earlier}}, 412, "", none, 0},
      {{{"If-Unmodified-Since", last_modified}}, 200, "", 0, 1000},
      {{{"If-Match", etag}, {"If-Unmodified-Since", earlier}}, 200, "", 0, 1000},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& [k, v] : c.headers) what += k + ": " + v + "; ";
    SCOPED_TRACE(what);
    // substr throws when the start lies past the end, so the marker none must not reach it.
    const std::string expected_body = c.first == none ? c.text : content_.substr(c.first, c.length);

    // First pass: serve_file is called directly, which shows the chosen slice before any byte is
    // sent.
    http::Request request{"GET", "/x"};
    request.headers = c.headers;
    const auto r = http::serve_file(request, file_.string());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.field("Content-Range").value_or(""), c.content_range);
    // A file answer carries its bytes as an offset and a length in r.file; the other answers have
    // no file and hold their text in r.body.
    if (c.first == none) {
      EXPECT_FALSE(r.file);
      EXPECT_EQ(r.body, c.text);
    } else {
      // An ASSERT, because the next lines dereference r.file. Its failure ends the whole test,
      // including the cases still to come.
      ASSERT_TRUE(r.file);
      EXPECT_EQ(r.file->offset, c.first);
      EXPECT_EQ(r.file->length, c.length);
    }
    // The validators are asked for on 304 as well, though it has no body. For 412 and 416 nothing
    // is claimed about them.
    if (c.status == 200 || c.status == 206 || c.status == 304) {
      EXPECT_EQ(r.field("ETag").value_or(""), etag);
      EXPECT_EQ(r.field("Last-Modified").value_or(""), last_modified);
    }
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r.field("Accept-Ranges").value_or(""), "bytes");
      EXPECT_EQ(r.field("Content-Type").value_or(""), "audio/flac");
    }
    // A 416 without text has no body to describe. The multipart refusal has one, and its type is
    // left unchecked.
    if (c.status == 416 && c.text.empty()) { EXPECT_FALSE(r.field("Content-Type")); }

    // Second pass: the same headers through curl and the socket, where the body is compared with
    // the real bytes.
    const auto got = fetch(c.headers);
    EXPECT_EQ(got.status, static_cast<int>(c.status)) << got.head;
    EXPECT_EQ(head_field(got.head, "Content-Range"), c.content_range);
    // Comparing inside EXPECT_TRUE keeps up to 1,000 bytes of each side out of a failure message;
    // the size is printed instead.
    EXPECT_TRUE(got.body == expected_body) << got.body.size() << " bytes";
  }
}

// The length must be that of the body a GET would send: 1000 for the whole file and 500 for the
// range, although no body follows.
TEST_F(FileResponderTest, HeadAnswersTheHeadOfGet) {
  const auto whole = fetch({}, true);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(head_field(whole.head, "Content-Length"), "1000");
  const auto part = fetch({{"Range", "bytes=0-499"}}, true);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(head_field(part.head, "Content-Range"), "bytes 0-499/1000");
  EXPECT_EQ(head_field(part.head, "Content-Length"), "500");
}

TEST_F(FileResponderTest, MissingRefusedAndOtherMethods) {
  const auto status = [](const std::string& method, const std::string& path) {
    return http::serve_file(http::Request{method, "/x"}, path).status;
  };
  // The link points at the file that is served under its own name, so the 404 below comes from the
  // link itself and not from a missing target.
  fs::create_symlink(file_, dir_.path() / "link.flac");
  EXPECT_EQ(status("GET", (dir_.path() / "missing.flac").string()), 404u);
  EXPECT_EQ(status("GET", (file_ / "below").string()), 404u);  // through a file
  EXPECT_EQ(status("GET", dir_.path().string()), 404u);        // a folder
  EXPECT_EQ(status("GET", (dir_.path() / "link.flac").string()), 404u);
  // The same path as in the fixture, to show that the 404s above depend on the path and not on the
  // way status builds its request.
  EXPECT_EQ(status("HEAD", file_.string()), 200u);
  const auto post = http::serve_file(http::Request{"POST", "/x"}, file_.string());
  EXPECT_EQ(post.status, 405u);
  EXPECT_EQ(post.field("Allow").value_or(""), "GET,HEAD");
  EXPECT_EQ(post.body, "");
  // Blanks at the end of a piece never reach us through HTTP (they are not
  // part of a field value), but the grammar refuses them.
  http::Request request{"GET", "/x"};
  // Set on the request directly, since this value cannot be produced by way of curl.
  request.headers = {{"Range", "bytes=0-5 "}};
  EXPECT_EQ(http::serve_file(request, file_.string()).status, 416u);
  // An empty file has no byte a range could name.
  const fs::path empty = dir_.path() / "empty.flac";
  // Opening the stream creates the file, and nothing is written, so its size stays 0.
  std::ofstream(empty, std::ios::binary).flush();
  // Even the suffix form -5 is refused here. The size after the slash in Content-Range is then 0.
  for (const char* range : {"bytes=0-9", "bytes=0-0", "bytes=-0", "bytes=-5"}) {
    request.headers = {{"Range", range}};
    const auto r = http::serve_file(request, empty.string());
    EXPECT_EQ(r.status, 416u) << range;
    EXPECT_EQ(r.field("Content-Range").value_or(""), "bytes */0") << range;
  }
  // Without a Range field the empty file is an ordinary 200 with no bytes.
  request.headers = {};
  EXPECT_EQ(http::serve_file(request, empty.string()).status, 200u);
}

TEST(FileResponder, MediaTypeByExtension) {
  // The extension is matched in any letter case and looked for in the last path component only:
  // "dir.png/a" has none. Extensions without a type of their own, such as svg, dsf or ape, fall
  // back to application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.png", "image/png"},
      {"a.webp", "image/webp"},
      {"dir.png/a", "application/octet-stream"},
      {"a", "application/octet-stream"},
      {"a.svg", "application/octet-stream"},
      {"a.flac", "audio/flac"},
      {"a.mp3", "audio/mpeg"},
      {"a.m4a", "audio/m4a"},
      {"a.aac", "audio/aac"},
      {"a.wav", "audio/wav"},
      {"a.aif", "audio/aiff"},
      {"a.aiff", "audio/aiff"},
      {"a.ogg", "audio/ogg"},
      {"a.oga", "audio/ogg"},
      {"a.opus", "audio/ogg"},
      {"a.wma", "audio/x-ms-wma"},
      {"a.dsf", "application/octet-stream"},
      {"a.dff", "application/octet-stream"},
      {"a.ape", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(http::content_type_for(name), type) << name;
}

TEST(FileResponder, HttpDatesAndEntityTags) {
  const std::chrono::sys_seconds t{std::chrono::seconds(784111777)};
  EXPECT_EQ(http::format_http_date(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // One instant in the three date forms HTTP knows. The second has a two-digit year, where 94 must
  // become 1994, and the third pads the day with a blank.
  for (const char* text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(http::parse_http_date(text), t) << text;
  // The whole text has to be a date: a trailing " x" spoils an otherwise good one, and a day of 32
  // is refused instead of rolling over into December.
  for (const char* text :
       {"", "06 Nov 1994", "Sun, 06 Nov 1994 08:49:37 GMT x", "Sun, 32 Nov 1994 08:49:37 GMT"})
    EXPECT_FALSE(http::parse_http_date(text)) << text;
  // One second before 1970 gives no date at all, and below a negative mtime gives no tag. Both
  // functions return a value that can be empty, which callers have to check.
  EXPECT_FALSE(http::format_http_date(std::chrono::sys_seconds{std::chrono::seconds(-1)}));
  EXPECT_EQ(http::entity_tag(mtime_seconds, mtime_nanoseconds, 1000), etag);
  // Only the nanoseconds are padded, to eight digits; seconds and size are written as short as
  // they are.
  EXPECT_EQ(http::entity_tag(0, 0, 0), "\"0.00000000-0\"");
  EXPECT_FALSE(http::entity_tag(-1, 0, 0));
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
  // Encoding is compared with the literal, then decoding must lead back to the raw bytes, also for
  // "raw\xff", which is not valid UTF-8.
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(http::encode_segment(raw), encoded);
    const auto segments = http::target_segments("/cover/" + encoded);
    ASSERT_TRUE(segments) << encoded;
    // Splitting comes before decoding: "x%2Fy" stays one segment that contains a slash. Decoding
    // first would yield three segments here.
    EXPECT_EQ(*segments, (std::vector<std::string>{"cover", raw}));
  }
  // The query is cut off, and an encoded ".." is decoded but not applied to the path. Whoever uses
  // the segments receives it as an ordinary element.
  EXPECT_EQ(*http::target_segments("/cover/a/%2e%2e/b?x=1"),
            (std::vector<std::string>{"cover", "a", "..", "b"}));
  // A slash at the end yields a last, empty segment, so this target differs from the one without
  // it.
  EXPECT_EQ(*http::target_segments("/description.xml/"), (std::vector<std::string>{"description.xml", ""}));
  // A target has to start with a slash: the asterisk and the absolute form give no result. Neither
  // does an escape whose digits are not hexadecimal.
  EXPECT_FALSE(http::target_segments("*"));
  EXPECT_FALSE(http::target_segments("http://evil.example/cover/x"));
  EXPECT_FALSE(http::target_segments("/bad%zz"));
}

TEST(Url, ReferencesResolveAgainstTheirBase) {
  const std::string base = "http://host:8080/shows/feed.xml?x=1";
  // A relative name replaces the part after the last slash of the base path, "?y=2" replaces just
  // the query, and the empty reference keeps both. A reference with its own scheme comes back as
  // written, with its capitals.
  const std::pair<std::string, std::string> cases[] = {
      {"ep1.mp3", "http://host:8080/shows/ep1.mp3"},
      {"../media/ep 1.mp3", "../media/ep 1.mp3"},  // does not parse: as written
      {"../media/ep%201.mp3", "http://host:8080/media/ep%201.mp3"},
      {"/root.mp3?t=2", "http://host:8080/root.mp3?t=2"},
      {"//cdn.example/a.mp3", "http://cdn.example/a.mp3"},
      {"?y=2", "http://host:8080/shows/feed.xml?y=2"},
      {"HTTPS://Other.example/A.mp3", "HTTPS://Other.example/A.mp3"},
      {"", "http://host:8080/shows/feed.xml?x=1"},
  };
  for (const auto& [reference, resolved] : cases) EXPECT_EQ(http::resolve(base, reference), resolved) << reference;
  // With a base that does not parse there is nothing to resolve against, and the reference is
  // returned unchanged.
  EXPECT_EQ(http::resolve("not a base", "ep.mp3"), "ep.mp3");
}

// A body partly out of the page cache (sent from the cache, then read from
// the disk for the rest) arrives whole, and so does a range across the gap.
TEST_F(FileResponderTest, ABodyPartlyOutOfThePageCacheArrivesWhole) {
  const fs::path big = dir_.path() / "big.flac";
  // 5,243,003 bytes: well past the 2 MB mark used below and not a multiple of a page.
  std::string bytes(5 * 1024 * 1024 + 123, '\0');
  std::uint32_t x = 2463534242u;
  // A xorshift generator: the three steps update x and the last value gives the byte. The seed
  // must not be 0, since x would then stay 0. The bytes are the same on each run and do not repeat
  // like the fixture's alphabet, so a piece sent twice or from a wrong offset shows.
  for (char& c : bytes) c = static_cast<char>((x ^= x << 13, x ^= x >> 17, x ^= x << 5));
  std::ofstream(big, std::ios::binary) << bytes;
  // The fixture's server is bound to the small file, so this one needs its own.
  auto server = http::Server::start({}, [file = big.string()](const http::Request& request) {
    return http::serve_file(request, file);
  });
  ASSERT_TRUE(server) << server.error();
  const std::string url = fmt::format("http://127.0.0.1:{}/x", (*server)->port());
  // The range runs across the cut at 2,097,152 bytes. Both ends count: 4500000 - 1000000 + 1 =
  // 3500001.
  for (const auto& [range, from, length] : {std::tuple<std::string, std::size_t, std::size_t>{"", 0, bytes.size()},
                                            {"bytes=1000000-4500000", 1000000, 3500001}}) {
    SCOPED_TRACE(range);
    // Written back, then the part after the first 2 MB dropped (on a disk;
    // a tmpfs keeps it, which serves it whole from the cache).
    const int fd = ::open(big.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Pages not yet written back are not dropped by the advice that follows, so the sync has to
    // come first. Both are repeated in each pass, because the download before has read the file
    // into the cache again.
    ASSERT_EQ(::fdatasync(fd), 0);
    ::posix_fadvise(fd, 2 * 1024 * 1024, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "60",
                                     "-o", (dir_.path() / "got").string(), url};
    // Inserted before the last element, so the URL stays at the end.
    if (!range.empty()) argv.insert(argv.end() - 1, {"-H", "Range: " + range});
    const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
    // Without -f curl ends with 0 for an HTTP error too, so this proves a finished transfer; the
    // size and the bytes below prove the right one.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string got = read_file(dir_.path() / "got");
    EXPECT_EQ(got.size(), length);
    EXPECT_TRUE(got == bytes.substr(from, length));
  }
}

}  // namespace

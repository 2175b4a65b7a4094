// The renderers' media server on loopback, fetched by curl: the first start
// (8201 held by another listener, publishes racing), the URLs and MIME types
// of published files, the stream and cover routes with their statuses and
// headers, and the bounded table.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/network_player/media/media.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace media = core::network_player::media;
using core::network_player::Ipv4;

constexpr Ipv4 loopback = 0x7f000001;
// Compared as a whole string with the contentFeatures.dlna.org header, so a change to any one
// field of it fails the stream tests.
constexpr const char* features =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

// ASCII only, which is enough for header names. HTTP ignores their case, so they are stored in
// lower case and looked up that way.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  // The name must be given in lower case, as stored. The first match is returned, and an absent
  // header stays distinct from one with an empty value.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::nullopt;
  }
};

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller publishes or fetches it.
void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Everything the tests share: the server is the process's, started once.
struct Suite {
  TempDir dir;
  // Created with the suite, before the first publish, so that the server's start line is among
  // those captured.
  LogLines log;
  int holder = -1;  // a listener on 8201, when this process got it
  std::optional<std::uint16_t> port_before;
  std::vector<Result<media::Published>> racing;
  fs::path flac;
  // Numbers the output files, so that a fetch can't read the head or body left by an earlier one.
  int fetches = 0;

  // One request by curl; HEAD through --head.
  Reply fetch(const std::string& url, const std::string& method = "GET",
              const std::vector<std::string>& fields = {}) {
    const fs::path head = dir.path() / fmt::format("head-{}", fetches);
    const fs::path body = dir.path() / fmt::format("body-{}", fetches++);
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-sS",
                                     "--max-time",
                                     "30",
                                     "-D",
                                     head.string(),
                                     "-o",
                                     method == "HEAD" ? "/dev/null" : body.string(),
                                     "-w",
                                     "%{http_code}"};
    // With --head curl knows that no body follows; with -X HEAD it would wait for the bytes
    // announced by Content-Length. GET is curl's default and needs no option.
    if (method == "HEAD")
      argv.push_back("--head");
    else if (method != "GET")
      argv.insert(argv.end(), {"-X", method});
    for (const auto& f : fields) argv.insert(argv.end(), {"-H", f});
    argv.push_back(url);
    const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
    Reply reply;
    // curl prints 000 when no answer came, which reads as status 0 and so matches none of the
    // statuses expected here.
    reply.status = std::atoi(r.out.c_str());
    const std::string text = read_file(head);
    // The search starts at the end of the status line, which is thereby left out. Each pass takes
    // the text between two line ends and stops at the empty line. With "HTTP/1.1 200 OK", "ETag:
    // x" and an empty line, at is 15 and next is 24, then at is 24 and next is 26, which is at +
    // 2, so the loop ends.
    std::size_t at = text.find("\r\n");
    while (at != std::string::npos) {
      const std::size_t next = text.find("\r\n", at + 2);
      if (next == std::string::npos || next == at + 2) break;
      const std::string line = text.substr(at + 2, next - at - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // For a value made only of blanks the search gives npos, and erase then clears the whole
        // string.
        value.erase(0, value.find_first_not_of(" \t"));
        reply.headers.emplace_back(lower(line.substr(0, colon)), value);
      }
      at = next;
    }
    // curl may leave no output file when an answer has no body, so a missing file is read as an
    // empty body.
    if (method != "HEAD" && fs::exists(body)) reply.body = read_file(body);
    return reply;
  }

  // Reads the port without checking it, so the server must have started; the publishes in
  // SetUpTestSuite see to that.
  std::string base() const { return fmt::format("http://127.0.0.1:{}", *media::port()); }
};

// GoogleTest makes a new fixture object for each test, so what has to last across tests hangs from
// this pointer, which is set from SetUpTestSuite to TearDownTestSuite.
Suite* suite = nullptr;

// Throws instead of recording an expectation, so that the setup stops here and the tests don't go
// on without their audio file.
void run_or_fail(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

// A listener on 0.0.0.0:8201 (another program holding the port).
int hold_preferred_port() {
  // Close-on-exec keeps the listener out of the ffmpeg and curl processes started later.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR lets the bind succeed while old connections on the port are still in TIME_WAIT;
  // on Linux it does not let a second socket listen there as well.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(media::preferred_port);
  // Bound on every local address, so the port is taken whichever address the server tries.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    // Not an error for the tests: if another program has the port, the server finds it taken all
    // the same.
    return -1;  // taken already
  }
  return fd;
}

class MediaServerTest : public ::testing::Test {
 protected:
  // The order matters: the port is read before anything can start the server, and 8201 is occupied
  // before the first publish, since the server picks its port once for the whole process.
  static void SetUpTestSuite() {
    suite = new Suite;
    suite->port_before = media::port();
    suite->holder = hold_preferred_port();
    suite->flac = suite->dir.path() / "a.flac";
    // Makes one second of a stereo tone, a real FLAC file long enough for the range requests.
    run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                 "-ac", "2", suite->flac.string()});
    // Four first publishes at once, of the same file.
    constexpr int racers = 4;
    // Sized in advance so that each thread assigns its own slot and the vector never reallocates
    // under them. A slot left unwritten shows up later as the error "not run".
    suite->racing.resize(racers, std::unexpected(std::string("not run")));
    std::latch go(racers);
    std::vector<std::thread> threads;
    for (int i = 0; i < racers; ++i)
      threads.emplace_back([&, i] {
        // Holds each thread until all four have arrived, so that the publishes overlap and really
        // compete to start the server.
        go.arrive_and_wait();
        suite->racing[i] = media::publish(suite->flac.string(), std::nullopt, loopback);
      });
    for (auto& t : threads) t.join();
  }
  static void TearDownTestSuite() {
    // Negative when the port was already taken; then there is no descriptor of ours to close.
    if (suite->holder >= 0) ::close(suite->holder);
    delete suite;
    suite = nullptr;
  }

  // A publish that must succeed, on the server's one port.
  static media::Published publish(const fs::path& file,
                                  std::optional<core::network_player::session::Cover> art,
                                  Ipv4 ip = loopback) {
    auto p = media::publish(file.string(), std::move(art), ip);
    EXPECT_TRUE(p) << p.error();
    // The failure is already recorded above. ASSERT macros need a function returning void, so an
    // empty value is returned instead of dereferencing a failed result.
    if (!p) return {};
    EXPECT_TRUE(p->url.starts_with(suite->base() + "/stream/")) << p->url;
    return *p;
  }
  // Takes what lies between the last slash and the next dot: "/stream/ab12.flac" gives "ab12".
  // Without a dot find returns npos, and the oversized length makes substr run to the end.
  static std::string token_of(const media::Published& p) {
    const auto at = p.url.rfind('/') + 1;
    return p.url.substr(at, p.url.find('.', at) - at);
  }
};

// Fetches the tokens published during setup, so it has to run before the table test at the end,
// whose publishes push those older entries out.
TEST_F(MediaServerTest, StartsOnceOnAnotherPortWhenThePreferredOneIsTaken) {
  EXPECT_FALSE(suite->port_before);
  ASSERT_TRUE(media::port());
  const std::uint16_t port = *media::port();
  EXPECT_NE(port, media::preferred_port);
  std::vector<std::string> tokens;
  for (const auto& r : suite->racing) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->url.starts_with(fmt::format("http://127.0.0.1:{}/stream/", port))) << r->url;
    EXPECT_TRUE(r->url.ends_with(".flac")) << r->url;
    EXPECT_EQ(r->mime, "audio/flac");
    EXPECT_FALSE(r->art_url);
    const std::string token = token_of(*r);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << token;
    tokens.push_back(token);
    // The same file published again and again: each token streams it.
    const Reply got = suite->fetch(r->url);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == read_file(suite->flac));
  }
  std::sort(tokens.begin(), tokens.end());
  // After sorting, equal tokens would be neighbours and unique would return an earlier position;
  // getting the end back proves that all four differ.
  EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
  // Asking again once the server runs must give the same port and, as the count below shows, no
  // second start line in the log.
  const auto later = media::ensure_started();
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, port);
  const std::string line = fmt::format("📡 Serveur de diffusion réseau : port {}", port);
  const auto lines = suite->log.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.starts_with("📡 Serveur de diffusion réseau"); }),
      1);
  EXPECT_TRUE(suite->log.contains(line));
}

TEST_F(MediaServerTest, PublishedURLsCarryTheExtensionAndTheTypeFindsTheFile) {
  // The suffix is what follows the token in the URL, and the dot is there even when the extension
  // is empty. A name that only begins or ends with a dot has no extension, nor has one whose
  // extension is not valid UTF-8. "W A%V" is lower-cased and then escaped: the space becomes %20
  // and the percent sign %25.
  const struct {
    std::string name, suffix, mime;
  } rows[] = {
      {"b.flac", ".flac", "audio/flac"},
      {"Loud.MP3", ".mp3", "audio/mpeg"},
      {"noext", ".", "application/octet-stream"},
      {".hidden", ".", "application/octet-stream"},
      {"trail.", ".", "application/octet-stream"},
      {"odd.W A%V", ".w%20a%25v", "application/octet-stream"},
      {"bad.\xff\xfe", ".", "application/octet-stream"},
      {"two.tar.ogg", ".ogg", "audio/ogg"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = suite->dir.path() / row.name;
    write_file(file, "bytes of " + row.name);
    const auto p = publish(file, std::nullopt);
    EXPECT_TRUE(p.url.ends_with(token_of(p) + row.suffix)) << p.url;
    EXPECT_EQ(p.mime, row.mime);
    // The URL, the bare token and the token with any other extension.
    for (const std::string& url : {p.url, suite->base() + "/stream/" + token_of(p),
                                   suite->base() + "/stream/" + token_of(p) + ".mp3.x"}) {
      // The route reads the token up to the first dot and takes the type from the entry, so
      // ".mp3.x" neither breaks the lookup nor changes the type.
      const Reply got = suite->fetch(url);
      EXPECT_EQ(got.status, 200) << url;
      EXPECT_EQ(got.header("content-type"), row.mime) << url;
      EXPECT_EQ(got.body, "bytes of " + row.name) << url;
    }
    const auto entry = media::find(token_of(p));
    ASSERT_TRUE(entry);
    // The entry holds the resolved path, so the expected one is resolved too; the temporary
    // directory may itself be reached through a link.
    EXPECT_EQ(entry->path, fs::canonical(file).string());
    EXPECT_EQ(entry->mime, row.mime);
  }
}

TEST_F(MediaServerTest, StreamRoutesAnswerWithTheEntrysTypeAndTheDlnaHeaders) {
  const std::string whole = read_file(suite->flac);
  // Stops here if the file is too short, since the range rows below cut out bytes 100 to 199.
  ASSERT_GT(whole.size(), 1000u);
  const auto flac = publish(suite->flac, std::nullopt);
  // A link is served as the file it names.
  const fs::path link = suite->dir.path() / "link.flac";
  fs::create_symlink(suite->flac, link);
  const auto linked = publish(link, std::nullopt);
  const fs::path gone = suite->dir.path() / "gone.flac";
  write_file(gone, "soon gone");
  const auto deleted = publish(gone, std::nullopt);
  // Removed only after publishing, so the entry outlives its file. Its 404 still carries the
  // entry's type and the DLNA headers, unlike the 404 for an unknown token.
  fs::remove(gone);
  const std::string token = token_of(flac);
  const std::string size = std::to_string(whole.size());
  // Has the shape of a real token, 32 hexadecimal digits, so the 404 comes from the lookup and not
  // from the form of the path.
  const std::string unknown = "/stream/0123456789abcdef0123456789abcdef";

  // Byte ranges include both ends, so 100-199 is 100 bytes. The path is matched before the method:
  // POST on "/stream" alone is a 404, while POST on a stream URL is a 405. The method in turn
  // comes before the lookup: PUT on the art route gives 405 although this entry has no cover.
  const struct {
    std::string what, method, target;
    std::vector<std::string> fields;
    int status;
    std::optional<std::string> type;  // Content-Type, none when absent
    bool dlna;
    std::optional<std::string> body;  // none: not checked
    std::vector<std::pair<std::string, std::string>> more;
  } rows[] = {
      {"whole",
       "GET",
       "/stream/" + token + ".flac",
       {},
       200,
       "audio/flac",
       true,
       whole,
       {{"content-length", size}, {"accept-ranges", "bytes"}}},
      {"mp3 suffix", "GET", "/stream/" + token + ".mp3", {}, 200, "audio/flac", true, whole, {}},
      {"range",
       "GET",
       "/stream/" + token,
       {"Range: bytes=100-199"},
       206,
       "audio/flac",
       true,
       whole.substr(100, 100),
       {{"content-range", "bytes 100-199/" + size}, {"content-length", "100"}}},
      {"past the end",
       "GET",
       "/stream/" + token,
       {"Range: bytes=99999999-"},
       416,
       "audio/flac",
       true,
       "",
       {{"content-range", "bytes */" + size}}},
      {"through a link",
       "GET",
       "/stream/" + token_of(linked) + ".flac",
       {},
       200,
       "audio/flac",
       true,
       whole,
       {}},
      {"deleted file", "GET", "/stream/" + token_of(deleted) + ".flac", {}, 404, "audio/flac", true, "", {}},
      {"unknown token", "GET", unknown + ".flac", {}, 404, std::nullopt, false, "", {}},
      {"unknown token, HEAD", "HEAD", unknown, {}, 404, std::nullopt, false, std::nullopt, {}},
      {"post",
       "POST",
       "/stream/" + token + ".flac",
       {},
       405,
       std::nullopt,
       false,
       "",
       {{"allow", "GET,HEAD"}}},
      {"put on art", "PUT", "/art/" + token, {}, 405, std::nullopt, false, "", {{"allow", "GET,HEAD"}}},
      {"root", "GET", "/", {}, 404, std::nullopt, false, "", {}},
      {"no token", "GET", "/stream/", {}, 404, std::nullopt, false, "", {}},
      {"route alone", "POST", "/stream", {}, 404, std::nullopt, false, "", {}},
      {"deeper", "GET", "/stream/" + token + "/x", {}, 404, std::nullopt, false, "", {}},
      {"other route", "GET", "/media/" + token, {}, 404, std::nullopt, false, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Reply got = suite->fetch(suite->base() + row.target, row.method, row.fields);
    EXPECT_EQ(got.status, row.status);
    // Both sides are optional, so a row without a type requires the header to be absent, not
    // merely different.
    EXPECT_EQ(got.header("content-type"), row.type);
    EXPECT_EQ(got.header("transfermode.dlna.org"),
              row.dlna ? std::optional<std::string>("Streaming") : std::nullopt);
    EXPECT_EQ(got.header("contentfeatures.dlna.org"),
              row.dlna ? std::optional<std::string>(features) : std::nullopt);
    if (row.body) {
      // Compared inside EXPECT_TRUE so that a failure prints the length received and not the
      // binary audio.
      EXPECT_TRUE(got.body == *row.body) << got.body.size();
    }
    for (const auto& [name, value] : row.more) EXPECT_EQ(got.header(name), value) << name;
  }
  // The requests were logged with their ranges.
  const std::string path = fs::canonical(suite->flac).string();
  // The resolved path is logged, and "aucune" takes the place of the range when the request has
  // none.
  EXPECT_TRUE(suite->log.contains(fmt::format("📡 Lecteur réseau : {} (plage aucune)", path)));
  EXPECT_TRUE(suite->log.contains(fmt::format("📡 Lecteur réseau : {} (plage bytes=100-199)", path)));
}

TEST_F(MediaServerTest, HeadAnswersTheHeadOfTheGetAndConditionsKeepTheDlnaHeaders) {
  const auto flac = publish(suite->flac, std::nullopt);
  // No range, the first 500 bytes, and the last 200 counted from the end.
  const std::vector<std::vector<std::string>> cases = {{}, {"Range: bytes=0-499"}, {"Range: bytes=-200"}};
  for (const auto& fields : cases) {
    SCOPED_TRACE(fields.empty() ? "no range" : fields[0]);
    const Reply get = suite->fetch(flac.url, "GET", fields);
    const Reply head = suite->fetch(flac.url, "HEAD", fields);
    EXPECT_EQ(head.status, get.status);
    // Date is dropped because the two requests may fall in different seconds, and the rest is
    // sorted so that the order of the headers doesn't matter.
    auto sorted = [](auto h) {
      std::erase_if(h, [](const auto& f) { return f.first == "date"; });
      std::sort(h.begin(), h.end());
      return h;
    };
    EXPECT_EQ(sorted(head.headers), sorted(get.headers));
    // Ties the announced length to the bytes really received; as the HEAD headers equal these, its
    // length is checked too.
    EXPECT_EQ(get.header("content-length"), std::to_string(get.body.size()));
  }
  const Reply first = suite->fetch(flac.url);
  const auto etag = first.header("etag");
  ASSERT_TRUE(etag);
  // Both headers are sent to fix which one decides: the matching ETag gives 304, where the range
  // alone would have given 206.
  const Reply again = suite->fetch(flac.url, "GET", {"If-None-Match: " + *etag, "Range: bytes=0-9"});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.header("etag"), etag);
  EXPECT_EQ(again.header("transfermode.dlna.org"), "Streaming");
  EXPECT_EQ(again.header("content-type"), "audio/flac");
  // A tag that can't match the file makes the precondition fail, and even this refusal keeps the
  // DLNA headers.
  const Reply refused = suite->fetch(flac.url, "GET", {"If-Match: \"other\""});
  EXPECT_EQ(refused.status, 412);
  EXPECT_EQ(refused.header("contentfeatures.dlna.org"), features);
}

TEST_F(MediaServerTest, CoverRoutesAnswerTheCoverBytes) {
  // The length is given because the bytes contain a NUL, at which the plain constructor would
  // stop. The space after \xff is needed as well: "c" is a hexadecimal digit and would be read as
  // part of the escape.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff cover", 16);
  const auto cover = [&](std::string mime) {
    return core::network_player::session::Cover{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), mime};
  };
  const auto with = publish(suite->flac, cover("image/png"));
  const auto tabbed = publish(suite->flac, cover("image/png;\tq=1"));
  // The publish itself succeeds with this type; the error appears only when the cover is fetched.
  // A line break can't stand in a header value, while the tab of the case above can.
  const auto broken = publish(suite->flac, cover("image/png\r\nX-Other: 1"));
  const auto without = publish(suite->flac, std::nullopt);
  ASSERT_TRUE(with.art_url);
  EXPECT_EQ(*with.art_url, suite->base() + "/art/" + token_of(with));
  EXPECT_FALSE(without.art_url);
  const struct {
    std::string what, method, url;
    int status;
    std::optional<std::string> type;
    std::string body;
  } rows[] = {
      {"cover", "GET", *with.art_url, 200, "image/png", bytes},
      {"cover, HEAD", "HEAD", *with.art_url, 200, "image/png", ""},
      {"a tab in the type", "GET", *tabbed.art_url, 200, "image/png;\tq=1", bytes},
      {"a line break in the type", "GET", *broken.art_url, 500, "text/plain; charset=utf-8",
       "failed to parse header value"},
      {"no cover", "GET", suite->base() + "/art/" + token_of(without), 404, std::nullopt, ""},
      {"unknown token", "GET", suite->base() + "/art/0123456789abcdef0123456789abcdef", 404, std::nullopt,
       ""},
      {"post", "POST", *with.art_url, 405, std::nullopt, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Reply got = suite->fetch(row.url, row.method);
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.header("content-type"), row.type);
    // For the HEAD row the body is empty because fetch doesn't read one; the length check below
    // shows that the 16 bytes are still announced.
    EXPECT_TRUE(got.body == row.body);
    EXPECT_FALSE(got.header("transfermode.dlna.org"));
    // Shows that the line break in the type did not turn the rest of it into a header of its own.
    EXPECT_FALSE(got.header("x-other"));
    if (row.status == 200) {
      EXPECT_EQ(got.header("content-length"), std::to_string(bytes.size()));
    }
  }
}

TEST_F(MediaServerTest, TheTableKeepsTheNewestEntriesAndTheNewestCovers) {
  // Entries left by earlier tests are older than all those published here, so they are pushed out
  // first and don't disturb the counts.
  const auto cover = [] { return core::network_player::session::Cover{{1, 2, 3}, "image/jpeg"}; };
  const auto first = publish(suite->flac, cover());
  const auto second = publish(suite->flac, cover());
  // The index is the number published so far: starting from 2 and ending at max_covers + 1 leaves
  // exactly one cover too many.
  for (std::size_t i = 2; i < media::max_covers + 1; ++i) publish(suite->flac, cover());
  // Nine with covers: the first keeps its stream, not its cover.
  EXPECT_EQ(suite->fetch(*first.art_url).status, 404);
  EXPECT_EQ(suite->fetch(first.url).status, 200);
  EXPECT_EQ(suite->fetch(*second.art_url).status, 200);
  ASSERT_TRUE(media::find(token_of(first)));
  // The cover is gone from the entry itself, not just refused by the route.
  EXPECT_FALSE(media::find(token_of(first))->art);
  // Goes on from the same count up to max_entries + 1 in all, so that exactly one entry of this
  // test, the oldest, falls out.
  for (std::size_t i = media::max_covers + 1; i < media::max_entries + 1; ++i)
    publish(suite->flac, std::nullopt);
  // Sixty-five: the first is gone from both routes, the second still streams.
  EXPECT_FALSE(media::find(token_of(first)));
  EXPECT_EQ(suite->fetch(first.url).status, 404);
  EXPECT_EQ(suite->fetch(*first.art_url).status, 404);
  EXPECT_EQ(suite->fetch(second.url).status, 200);
  // This cover was still served after the first loop, and the publishes since then had none. They
  // pushed it out all the same, so a cover lasts as long as its entry is among the newest
  // max_covers entries, with or without covers.
  EXPECT_EQ(suite->fetch(*second.art_url).status, 404);
}

}  // namespace
}  // namespace kal::test

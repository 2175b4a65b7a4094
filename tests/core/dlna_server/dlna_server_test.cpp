// The media server over a real database and real files, read by curl,
// ffmpeg and xmllint: its lifecycle, routes, descriptions, tracks and covers
// with ranges and seeks, and what it refuses (files outside the library,
// foreign hosts, oversized heads and bodies, ill-formed ids).
#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/dlna_server/http/description.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/asset_scope.hpp"
#include "repository/library/track_seed.hpp"
#include "support/process.hpp"
#include "support/raw_http.hpp"
#include "support/slow_reader.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dlna = core::dlna_server;

// Each test gets its own server on a port picked by the kernel, over a temporary music directory
// and a seeded database that also holds rows which must be refused. Most requests go through the
// fixture's curl(), which returns status, head and body to be compared with the files on disk;
// ffmpeg and a raw socket reader cover seeking and a download cut short. Some tests change rows by
// SQL while the server runs and expect the next request to follow the change. The library roots
// are shared by the process, so TearDown clears them.
const std::string features = "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

// Binding to port 0 lets the kernel choose a free port, and getsockname tells which. The socket is
// closed again because the server has to bind the number itself.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address stands for port 0 on all interfaces.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Comparing digests keeps a failed expectation down to two lines of 64 characters, where the
// bodies would print a whole audio file.
std::string sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  // The width of two keeps leading zeros: a byte of 10 becomes 0a, not a.
  for (const unsigned char c : digest) hex += fmt::format("{:02x}", c);
  return hex;
}

// The search runs on lower-case copies, since header names ignore case, but the value is cut from
// the original head. Lower-casing byte by byte keeps every offset the same in both. The leading
// line break in the key ties the match to the start of a line, so asking for Type does not find
// Content-Type. A missing header and an empty one both give an empty string.
std::string field_of(const std::string& head, const std::string& name) {
  std::string lower_head = head, key = "\r\n" + name + ": ";
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char can hold.
  for (auto* s : {&lower_head, &key})
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower_head.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

// Throwing also ends the callers, such as the decode lambda below, which would otherwise read an
// output file that ffmpeg did not write.
void run_or_fail(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

class DlnaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = dir_.path() / "music";
    outside_ = dir_.path() / "outside";
    fs::create_directories(music_);
    fs::create_directories(outside_);
    // Both files last six seconds, so the seek test can take one second from 2.5 without running
    // into the end.
    for (const auto& [file, extra] :
         {std::pair{music_ / "a.flac", std::vector<std::string>{}},
          std::pair{music_ / "b.mp3", std::vector<std::string>{"-b:a", "128k"}}}) {
      std::vector<std::string> argv = {"/usr/bin/ffmpeg",
                                       "-v",
                                       "error",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:duration=6:sample_rate=44100",
                                       "-ac",
                                       "2"};
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.push_back(file.string());
      run_or_fail(argv);
    }
    run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32", "-frames:v", "1",
                 (music_ / "cover.jpg").string()});
    // The extension says picture and the content does not; the cover test uses it to make the
    // server fall back to a thumbnail.
    std::ofstream(music_ / "fake.jpg") << "not a picture";
    // These bytes are no real audio, so the audio/mp4 expected later cannot depend on decoding
    // them.
    std::ofstream(music_ / "c.m4a") << "m4a bytes";
    // A 2 GiB sparse DSD file with a mark in its last bytes.
    {
      std::ofstream(music_ / "big.dsf", std::ios::binary) << "DSD ";
      // Each stream is a temporary that closes at the end of its statement, so the sizes are
      // settled step by step: 4 bytes, then big_size - 4 with a hole of zeros, then 4 more
      // appended, which makes exactly big_size.
      fs::resize_file(music_ / "big.dsf", big_size - 4);
      std::ofstream(music_ / "big.dsf", std::ios::binary | std::ios::app) << "END!";
    }
    // The target exists and has an audio extension, so a 404 for the link to it cannot be put down
    // to a missing file or a wrong type.
    std::ofstream(outside_ / "x.flac") << "outside";
    fs::create_symlink("/etc/passwd", music_ / "passwd.flac");
    fs::create_symlink(outside_ / "x.flac", music_ / "out.flac");
    const std::string roots[] = {music_.string()};
    // Only music_ is a root; outside_ lies beside it in the same temporary directory.
    platform::shell::set_library_roots(roots);

    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    TrackSeeder seed(*pool_);
    const auto lib = seed.library("L");
    artist_ = seed.artist("Nina");
    seed.link_artist(lib, artist_);
    album_ = seed.album(lib, artist_, "Album", (music_ / "cover.jpg").string(), music_.string());
    // Only flac_ is given a thumbnail. The cover test relies on that: it is the picture an album
    // can fall back to, and mp3_ must have no cover of its own.
    const auto track = [&](const fs::path& path, std::optional<std::string> thumbnail = std::nullopt) {
      return seed
          .track(lib, {.artist_id = artist_,
                       .album_id = album_,
                       .path = path.string(),
                       .thumbnail_path = std::move(thumbnail)})
          .id;
    };
    flac_ = track(music_ / "a.flac", (music_ / "cover.jpg").string());
    mp3_ = track(music_ / "b.mp3");
    m4a_ = track(music_ / "c.m4a");
    dsf_ = track(music_ / "big.dsf");
    passwd_ = track(music_ / "passwd.flac");
    out_ = track(music_ / "out.flac");
    // This row names the file directly, where passwd_ reaches it through a link inside the
    // library.
    raw_ = track("/etc/passwd");
    remote_ = track("remote://server/x.flac");

    port_ = free_port();
    // The name holds all five characters that XML escapes and one outside ASCII, for the
    // byte-exact description test.
    config_ = {"Salon <Kal> & \"Co\" l'été", "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", port_, "0.0.0.0"};
    server_ =
        std::make_unique<dlna::DlnaServer>(config_, std::make_shared<dlna::SqliteLibraryProvider>(pool_));
    auto started = server_->start();
    ASSERT_TRUE(started) << started.error().display();
  }
  void TearDown() override {
    // The server shares the pool through its provider, so it is destroyed before the pool is
    // closed.
    server_.reset();
    const std::string none[] = {std::string()};
    // The array only lends its address; the count of 0 makes the span empty, so no root is left
    // for the next test.
    platform::shell::set_library_roots(std::span<const std::string>(none, 0));
    pool_->close();
  }

  struct Got {
    // An HTTP status, or the negated exit code when curl itself failed: -7 is a connection that
    // could not be made.
    int status = 0;
    std::string head;
    std::string body;
  };
  // Head and body go to separate files, which leaves the status code alone on standard output.
  // With --path-as-is curl sends dot segments as written; without it /media/../etc/passwd would be
  // shortened before it reached the server. The two files are reused by each call, so whoever
  // reads them directly must do so before the next one.
  Got curl(const std::string& target, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-sS",
                                     "--max-time",
                                     "60",
                                     "--path-as-is",
                                     "-D",
                                     (dir_.path() / "head").string(),
                                     "-o",
                                     (dir_.path() / "body").string(),
                                     "-w",
                                     "%{http_code}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url(target));
    // curl may write no file for an empty response, and the body of the previous call would then
    // be read as this one's.
    fs::remove(dir_.path() / "body");
    const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
    Got g;
    // The printed code is parsed only when curl succeeded, so a refused connection gives a value
    // that no HTTP status can equal.
    g.status = r.status == 0 ? std::stoi(r.out) : -r.status;
    g.head = read_file(dir_.path() / "head");
    g.body = read_file(dir_.path() / "body");
    return g;
  }
  std::string url(const std::string& target) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, target);
  }

  // 2147483648 is one more than a signed 32-bit integer can hold, so a size kept in one would show
  // in the range test. The operand is widened before the shift because the same shift on an int
  // would not fit.
  static constexpr std::uint64_t big_size = std::uint64_t{2} << 30;
  TempDir dir_;
  fs::path music_, outside_;
  std::shared_ptr<platform::db::Pool> pool_;
  // The first two of these are an artist and an album, the rest tracks. Requests for passwd_,
  // out_, raw_ and remote_ must end in 404 although their rows exist.
  std::string artist_, album_, flac_, mp3_, m4a_, dsf_, passwd_, out_, raw_, remote_;
  std::uint16_t port_ = 0;
  dlna::DlnaConfig config_;
  std::unique_ptr<dlna::DlnaServer> server_;
};

TEST_F(DlnaServerTest, StartsOnceStopsOnceAndRestartsOnTheSamePort) {
  // The second start must fail without disturbing the running server, which the request after it
  // confirms.
  auto again = server_->start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "DLNA server is already running");
  EXPECT_EQ(curl("/description.xml").status, 200);
  ASSERT_TRUE(server_->stop());
  auto twice = server_->stop();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(), "DLNA server is not running");
  EXPECT_EQ(curl("/description.xml").status, -7);  // refused
  ASSERT_TRUE(server_->start());                   // address reuse: at once, on the same port
  EXPECT_EQ(server_->port(), port_);
  EXPECT_EQ(curl("/description.xml").status, 200);

  // Another server on the taken port fails, and starts once it is free.
  dlna::DlnaServer other(config_, std::make_shared<dlna::SqliteLibraryProvider>(pool_));
  auto busy = other.start();
  ASSERT_FALSE(busy);
  // The caller can tell a failed bind from a wrong state by the kind; the text of the system error
  // is kept in the message.
  EXPECT_EQ(busy.error().kind(), dlna::DlnaError::Kind::Io);
  EXPECT_NE(busy.error().display().find("Address already in use"), std::string::npos)
      << busy.error().display();
  // A failed start leaves the object stopped and usable: the same one is started again below once
  // the port is free.
  EXPECT_FALSE(other.running());
  ASSERT_TRUE(server_->stop());
  auto freed = other.start();
  ASSERT_TRUE(freed) << freed.error().display();
  EXPECT_EQ(curl("/description.xml").status, 200);
  EXPECT_TRUE(other.stop());
}

TEST_F(DlnaServerTest, RoutesMethodsAndHead) {
  // An empty allow means that the response must carry no Allow header, as field_of returns an
  // empty string for a missing one.
  struct Case {
    std::vector<std::string> args;
    std::string target;
    int status;
    std::string allow;
  };
  const Case cases[] = {
      {{}, "/description.xml/", 404, ""},
      {{}, "/media/", 404, ""},
      {{}, "/", 404, ""},
      {{}, "/nothing", 404, ""},
      {{}, "/event/ContentDirectory", 404, ""},
      {{"-X", "SUBSCRIBE"}, "/event/ContentDirectory", 404, ""},
      {{"-X", "POST"}, "/description.xml", 405, "GET,HEAD"},
      {{"-X", "DELETE"}, "/media/" + flac_, 405, "GET,HEAD"},
      {{}, "/control/ContentDirectory", 405, "POST"},
      {{"--data", "<x/>"}, "/control/ContentDirectory", 500, ""},  // no SOAPAction: a UPnP fault
  };
  for (const auto& c : cases) {
    const auto got = curl(c.target, c.args);
    EXPECT_EQ(got.status, c.status) << c.target;
    EXPECT_EQ(field_of(got.head, "Allow"), c.allow) << c.target;
    // An unknown route has an empty body, which sets it apart from a 404 written by a handler;
    // /media/ is left out of this check.
    if (c.status == 404 && c.target != "/media/") { EXPECT_EQ(got.body, "") << c.target; }
  }
  // The option -I sends a HEAD, which must announce the length and features of the full file
  // without sending it.
  const auto head = curl("/media/" + flac_, {"-I"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(field_of(head.head, "Content-Length"), std::to_string(fs::file_size(music_ / "a.flac")));
  EXPECT_EQ(field_of(head.head, "contentFeatures.dlna.org"), features);
  // A HEAD with a range answers the range's head.
  const auto part = curl("/media/" + flac_, {"-I", "-r", "0-99"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(field_of(part.head, "Content-Length"), "100");
}

TEST_F(DlnaServerTest, DescriptionsAreByteExactAndWellFormed) {
  // The comparison covers every byte, including the indentation and the final line break, so a
  // change to the template has to be made here too.
  const std::string expected = R"(<?xml version="1.0" encoding="utf-8"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion>
    <major>1</major>
    <minor>0</minor>
  </specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
    <friendlyName>Salon &lt;Kal&gt; &amp; &quot;Co&quot; l&apos;été</friendlyName>
    <manufacturer>Zembraloque</manufacturer>
    <manufacturerURL>https://kalvestra.app</manufacturerURL>
    <modelDescription>Kalvestra — HD Music Player &amp; Media Server</modelDescription>
    <modelName>Kalvestra Media Server</modelName>
    <modelNumber>1</modelNumber>
    <modelURL>https://kalvestra.app</modelURL>
    <serialNumber>1</serialNumber>
    <UDN>uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e</UDN>
    <dlna:X_DLNADOC xmlns:dlna="urn:schemas-dlna-org:device-1-0">DMS-1.50</dlna:X_DLNADOC>
    <serviceList>
      <service>
        <serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>
        <SCPDURL>/service/ContentDirectory.xml</SCPDURL>
        <controlURL>/control/ContentDirectory</controlURL>
        <eventSubURL>/event/ContentDirectory</eventSubURL>
      </service>
      <service>
        <serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>
        <SCPDURL>/service/ConnectionManager.xml</SCPDURL>
        <controlURL>/control/ConnectionManager</controlURL>
        <eventSubURL>/event/ConnectionManager</eventSubURL>
      </service>
    </serviceList>
  </device>
</root>
)";
  const auto device = curl("/description.xml");
  EXPECT_EQ(device.status, 200);
  EXPECT_EQ(field_of(device.head, "Content-Type"), "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(device.body, expected);
  const std::string browse =
      R"(    <action>
      <name>Browse</name>
      <argumentList>
        <argument><name>ObjectID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_ObjectID</relatedStateVariable></argument>
)";
  const std::string flag =
      R"(    <stateVariable sendEvents="no"><name>A_ARG_TYPE_BrowseFlag</name><dataType>string</dataType><allowedValueList><allowedValue>BrowseMetadata</allowedValue><allowedValue>BrowseDirectChildren</allowedValue></allowedValueList></stateVariable>
)";
  // The line paired with /description.xml is not looked for, because that body was already
  // compared whole; the entry is there for the checks on the XML declaration, the ending and
  // xmllint.
  for (
      const auto& [target, line] :
      {std::pair<std::string, std::string>{"/description.xml", "<UDN>"},
       {"/service/ContentDirectory.xml", browse},
       {"/service/ContentDirectory.xml", flag},
       {"/service/ConnectionManager.xml",
        R"(    <stateVariable sendEvents="yes"><name>SourceProtocolInfo</name><dataType>string</dataType></stateVariable>)"}}) {
    const auto got = curl(target);
    EXPECT_EQ(got.status, 200) << target;
    EXPECT_TRUE(got.body.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")) << target;
    EXPECT_TRUE(got.body.ends_with(">\n")) << target;
    if (target != "/description.xml") {
      // Looking for the first line alone and then for the whole text shows whether a mismatch
      // begins at the top or further down. The ConnectionManager text has no line break, so find
      // gives npos and substr keeps all of it.
      EXPECT_NE(got.body.find(line.substr(0, line.find('\n'))), std::string::npos) << target;
      EXPECT_NE(got.body.find(line), std::string::npos) << target;
    }
    // The file is the one curl() has just written, so this has to come before another request.
    const auto lint = run_process({"/usr/bin/xmllint", "--noout", (dir_.path() / "body").string()}, {});
    EXPECT_EQ(lint.status, 0) << target << ": " << lint.err;
  }
  // Service names are matched with their case.
  EXPECT_EQ(curl("/service/contentdirectory.xml").body, "Unknown service");
}

TEST_F(DlnaServerTest, TracksStreamWholeInRangesAndWithTheirAnnouncedType) {
  const std::string flac = read_file(music_ / "a.flac");
  auto got = curl("/media/" + flac_);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(sha256(got.body), sha256(flac));
  EXPECT_EQ(field_of(got.head, "Content-Type"), "audio/flac");
  EXPECT_EQ(field_of(got.head, "Accept-Ranges"), "bytes");
  EXPECT_EQ(field_of(got.head, "transferMode.dlna.org"), "Streaming");
  EXPECT_EQ(field_of(got.head, "contentFeatures.dlna.org"), features);
  EXPECT_NE(field_of(got.head, "ETag"), "");
  EXPECT_NE(field_of(got.head, "Last-Modified"), "");

  got = curl("/media/" + flac_, {"-r", "0-1023"});
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(field_of(got.head, "Content-Range"), fmt::format("bytes 0-1023/{}", flac.size()));
  EXPECT_EQ(got.body, flac.substr(0, 1024));
  // A range without a start counts from the end, so this asks for the last 100 bytes.
  got = curl("/media/" + flac_, {"-r", "-100"});
  EXPECT_EQ(got.body, flac.substr(flac.size() - 100));
  // Offsets start at 0, so a start equal to the size is one past the last byte: in a file of 10
  // bytes the last is 9, and 10- selects nothing.
  got = curl("/media/" + flac_, {"-r", fmt::format("{}-", flac.size())});
  EXPECT_EQ(got.status, 416);
  EXPECT_EQ(field_of(got.head, "contentFeatures.dlna.org"), features);
  got = curl("/media/" + flac_, {"-r", "0-1,5-6"});
  // Several ranges are refused as a whole; the server does not fall back to the first one or to
  // the full file.
  EXPECT_EQ(got.status, 416);
  EXPECT_EQ(got.body, "Cannot serve multipart range requests");

  EXPECT_EQ(field_of(curl("/media/" + mp3_, {"-I"}).head, "Content-Type"), "audio/mpeg");
  EXPECT_EQ(field_of(curl("/media/" + m4a_, {"-I"}).head, "Content-Type"), "audio/mp4");

  // Near the end of a 2 GiB file.
  got = curl("/media/" + dsf_, {"-r", fmt::format("{}-", big_size - 100)});
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(field_of(got.head, "Content-Type"), "audio/x-dsd");
  // With the numbers filled in, this is bytes 2147483548-2147483647/2147483648.
  EXPECT_EQ(field_of(got.head, "Content-Range"),
            fmt::format("bytes {}-{}/{}", big_size - 100, big_size - 1, big_size));
  // The last 100 bytes are 96 zeros from the hole and the 4 bytes of the mark, so an offset wrong
  // by even one byte would show.
  EXPECT_EQ(got.body, std::string(96, '\0') + "END!");

  got = curl("/media/no-such-track");
  EXPECT_EQ(got.status, 404);
  EXPECT_EQ(got.body, "Track no-such-track not found");
  // The feature header goes with a known track, even on a 416, but not with an unknown one.
  EXPECT_EQ(field_of(got.head, "contentFeatures.dlna.org"), "");
}

TEST_F(DlnaServerTest, FfmpegSeeksInTracksAsInTheLocalFiles) {
  for (const auto& [id, file] : {std::pair{flac_, music_ / "a.flac"}, std::pair{mp3_, music_ / "b.mp3"}}) {
    // The seek comes before the input, so ffmpeg has to jump within the remote file by range
    // requests, as it does within the local one. Fixing channels and rate gives both outputs the
    // same raw layout.
    const auto decode = [&](const std::string& input, const fs::path& out) {
      run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-y", "-ss", "2.5", "-i", input, "-t", "1", "-f",
                   "s16le", "-ac", "2", "-ar", "44100", out.string()});
      return read_file(out);
    };
    const auto local = decode(file.string(), dir_.path() / "local.raw");
    const auto remote = decode(url("/media/" + id), dir_.path() / "remote.raw");
    // One second is 44100 × 2 × 2 = 176400 bytes, so two empty or truncated outputs cannot pass as
    // equal.
    EXPECT_GT(local.size(), 100000u) << file;
    EXPECT_TRUE(local == remote) << file << ": " << local.size() << " against " << remote.size();
  }
}

TEST_F(DlnaServerTest, NoFileOutsideTheLibraryIsServed) {
  // The expected body tells how far a request got. A plain /../ matches no route and gets an empty
  // 404. An encoded slash stays inside one path segment and reaches the track handler, which
  // answers such ids, a zero byte and 65 characters without repeating the id, unlike the
  // no-such-track case above. A known track whose file is refused also gets an empty body.
  const std::pair<std::string, std::string> cases[] = {
      {"/media/../etc/passwd", ""},
      {"/media/%2e%2e%2fetc%2fpasswd", "Track not found"},
      {"/media/..%2f..%2fetc%2fpasswd", "Track not found"},
      {"/media/%00", "Track not found"},
      {"/media/" + std::string(65, 'a'), "Track not found"},
      {"/media/" + passwd_, ""},  // a link in the library to /etc/passwd
      {"/media/" + out_, ""},     // a link leading out of the library
      {"/media/" + raw_, ""},     // a row repointed at /etc/passwd
      {"/media/" + remote_, ""},
  };
  for (const auto& [target, body] : cases) {
    const auto got = curl(target);
    EXPECT_EQ(got.status, 404) << target;
    EXPECT_EQ(got.body, body) << target;
    // The text root: would be the sign that the content of /etc/passwd had come through.
    EXPECT_EQ(got.body.find("root:"), std::string::npos) << target;
  }
  // Not an audio file, even inside the library.
  exec(*pool_, fmt::format("UPDATE library_files SET path = '{}' WHERE path = '{}'",
                           (music_ / "cover.jpg").string(), (music_ / "b.mp3").string()));
  // The picture exists and lies under the root, so the refusal comes from what kind of file it is.
  // The running server has to follow the changed row without a restart.
  EXPECT_EQ(curl("/media/" + mp3_).status, 404);
}

TEST_F(DlnaServerTest, CoversOfAlbumsArtistsAndTracks) {
  const std::string jpeg = read_file(music_ / "cover.jpg");
  // All three lead to the same picture by different ways: the album by its cover_url, the track by
  // its thumbnail, while the artist was seeded with a name only.
  for (const std::string& target :
       {"/cover/album:" + album_, "/cover/track:" + flac_, "/cover/artist:" + artist_}) {
    const auto got = curl(target);
    EXPECT_EQ(got.status, 200) << target;
    EXPECT_EQ(field_of(got.head, "Content-Type"), "image/jpeg") << target;
    EXPECT_TRUE(got.body == jpeg) << target;
    EXPECT_EQ(field_of(got.head, "contentFeatures.dlna.org"), "") << target;
  }
  // A kind that is absent or in the wrong case is a 400; a well-formed request without a picture
  // is a 404. The id is all that follows the first colon, so an extra :x makes an unknown id, not
  // a bad request. mp3_ belongs to an album with a cover and still gets 404: a track does not
  // borrow its album's picture.
  const std::pair<std::string, std::pair<int, std::string>> refused[] = {
      {"/cover/Album:" + album_, {400, "expected <kind>:<id>"}},
      {"/cover/" + album_, {400, "expected <kind>:<id>"}},
      {"/cover/album:", {404, "cover not found"}},
      {"/cover/album:nope", {404, "cover not found"}},
      {"/cover/track:" + mp3_, {404, "cover not found"}},
      {"/cover/album:" + album_ + ":x", {404, "cover not found"}},
  };
  for (const auto& [target, answer] : refused) {
    const auto got = curl(target);
    EXPECT_EQ(got.status, answer.first) << target;
    EXPECT_EQ(got.body, answer.second) << target;
  }
  // A cover_url that is no picture: the tracks' thumbnail; one outside the library: none.
  exec(*pool_, fmt::format("UPDATE library_albums SET cover_url = '{}'", (music_ / "fake.jpg").string()));
  // The picture now comes from flac_, the only track seeded with a thumbnail.
  EXPECT_TRUE(curl("/cover/album:" + album_).body == jpeg);
  exec(*pool_, "UPDATE library_albums SET cover_url = '/etc/hosts'");
  // With the thumbnails gone no fallback can hide what happens to the path outside the library.
  exec(*pool_, "UPDATE library_cache SET thumbnail_path = NULL");
  const auto none = curl("/cover/album:" + album_);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "cover not found");
  exec(*pool_, fmt::format("UPDATE library_albums SET cover_url = 'https://example.org/c.jpg'"));
  // A web address is neither fetched nor answered with a redirect, and the thumbnails are still
  // NULL, so nothing is left to serve.
  EXPECT_EQ(curl("/cover/album:" + album_).status, 404);
}

TEST_F(DlnaServerTest, RefusesForeignHostsHugeHeadsAndBodies) {
  EXPECT_EQ(curl("/description.xml", {"-H", "Host: evil.example"}).status, 421);
  // The right port does not help a foreign name, while localhost is accepted even without a port.
  EXPECT_EQ(curl("/description.xml", {"-H", fmt::format("Host: evil.example:{}", port_)}).status, 421);
  EXPECT_EQ(curl("/description.xml", {"-H", "Host: localhost"}).status, 200);
  // This header alone is 17408 bytes.
  EXPECT_EQ(curl("/description.xml", {"-H", "X-Big: " + std::string(17 * 1024, 'x')}).status, 431);
  const fs::path big = dir_.path() / "big.xml";
  // The body is one byte over 2 MiB, 2097153 in all. The temporary stream closes with the
  // statement, so curl finds the complete file.
  std::ofstream(big) << std::string(2 * 1024 * 1024 + 1, 'x');
  const auto body = curl("/control/ContentDirectory", {"--data-binary", "@" + big.string()});
  EXPECT_EQ(body.status, 413);
  EXPECT_EQ(body.body, "Failed to buffer the request body: length limit exceeded");
  // After all these refusals the server must still answer an ordinary request.
  EXPECT_EQ(curl("/description.xml").status, 200);
}

TEST_F(DlnaServerTest, AStopDuringASlowDownloadReturnsAndCutsIt) {
  SlowReader reader(port_);
  // The 2 GiB track is far more than socket buffers hold, so the transfer is still under way when
  // the server is stopped.
  ASSERT_TRUE(
      reader.request(fmt::format("GET /media/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", dsf_, port_)));
  // Some bytes must have arrived first, otherwise the stop could come before the stream had begun.
  ASSERT_GT(reader.read_some(), 0u);
  ASSERT_TRUE(server_->stop());
  EXPECT_TRUE(reader.read_to_end());
  // A complete answer would count at least big_size bytes, so a smaller total proves that the stop
  // cut it and did not wait for its end.
  EXPECT_LT(reader.total(), big_size);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

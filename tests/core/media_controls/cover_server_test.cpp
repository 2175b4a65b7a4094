// The loopback cover server fetched by curl: only the covers folder, only to
// loopback clients that name it by its address, and a stop that refuses new
// connections while a download under way completes.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "core/media_controls/media_controls_fixture.hpp"
#include "support/images.hpp"
#include "support/raw_http.hpp"
#include "support/service.hpp"
#include "support/test_files.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

KAL_TEST_ENVIRONMENT(new LogEnvironment);

// Adds a running server and one known cover to MediaControlsTest: SetUp switches the controls on,
// has magick write a real JPEG two levels down in the covers folder, and keeps its bytes as the
// expected body.
class CoverServerTest : public MediaControlsTest {
 protected:
  // The order matters: the base SetUp provides the bus and covers_, and port() can be read only
  // once enabling has started the server.
  void SetUp() override {
    MediaControlsTest::SetUp();
    ASSERT_EQ(call("enable_media_controls"), "null");
    cover_ = covers_ / "albums/full/x.jpg";
    fs::create_directories(cover_.parent_path());
    ASSERT_EQ(magick({"-size", "64x48", "xc:red", cover_.string()}), "");
    bytes_ = read_file(cover_);
    origin_ = fmt::format("http://127.0.0.1:{}", port());
  }
  // "<status> <type>" of a GET of `target` (sent as it is).
  std::string fetch(const std::string& target, std::vector<std::string> extra = {}) {
    // Without --path-as-is curl would squash dot segments itself and send /cover/../secret.txt as
    // /secret.txt, so the server's own check would go untested. A failed transfer yields text such
    // as "curl exit 7", which matches no expected status.
    extra.insert(extra.begin(), {"--path-as-is", origin_ + target});
    const auto r = curl(extra, home_.path() / "body");
    return r.status == 0 ? r.out : fmt::format("curl exit {}", r.status);
  }
  std::string body() { return read_file(home_.path() / "body"); }

  fs::path cover_;
  std::string bytes_;
  // Kept as text because base_url() turns empty once the controls are off, and the test that
  // disables them still needs an address to try.
  std::string origin_;
};

TEST_F(CoverServerTest, ServesACoverItsHeadAndARange) {
  const auto url = mc::cover_url_for_path(cover_.string());
  ASSERT_EQ(url, base_url() + "/albums/full/x.jpg");
  EXPECT_EQ(curl({*url}, home_.path() / "body").out, "200 image/jpeg");
  EXPECT_EQ(body(), bytes_);

  // With -I curl sends HEAD and writes the response headers to the output file, so body() holds
  // headers here.
  const auto head = curl({"-I", *url}, home_.path() / "body");
  EXPECT_EQ(head.out, "200 image/jpeg");
  EXPECT_NE(body().find(fmt::format("Content-Length: {}\r\n", bytes_.size())), std::string::npos) << body();

  // Byte ranges include both ends: 2-5 is four bytes, hence substr(2, 4).
  EXPECT_EQ(curl({"-r", "2-5", *url}, home_.path() / "body").out, "206 image/jpeg");
  EXPECT_EQ(body(), bytes_.substr(2, 4));
  // The last byte sits at size - 1, so a range that starts at size has nothing to give.
  EXPECT_EQ(curl({"-r", fmt::format("{}-", bytes_.size()), *url}, home_.path() / "body").out.substr(0, 3), "416");

  // A folder answers its index.html.
  write_file(covers_ / "albums/index.html", "<p>covers</p>");
  EXPECT_EQ(fetch("/cover/albums/"), "200 text/html");
  EXPECT_EQ(body(), "<p>covers</p>");
}

TEST_F(CoverServerTest, NamesWithBlanksHashesAndPercentsRoundTrip) {
  // The 0xff byte is not valid UTF-8, so escaping has to work on bytes. In a?b%20c.jpg the %20
  // belongs to the name: left unescaped, it would be decoded to a blank and lead to another file.
  for (const char* name : {"a b.jpg", "a#b.jpg", "100%.jpg", "a?b%20c.jpg", "caf\xc3\xa9.jpg", "raw\xff.jpg",
                           "back\\slash.jpg"}) {
    const fs::path file = covers_ / "albums/full" / name;
    write_file(file, std::string("bytes of ") + name);
    const auto url = mc::cover_url_for_path(file.string());
    ASSERT_TRUE(url) << name;
    // The search starts at /cover/ and looks for characters that must not appear raw; the percent
    // sign is not in the set since it introduces the escapes.
    EXPECT_EQ(url->find_first_of(" #?\\\xff", url->find("/cover/")), std::string::npos) << *url;
    EXPECT_EQ(curl({*url}, home_.path() / "body").out, "200 image/jpeg") << *url;
    EXPECT_EQ(body(), std::string("bytes of ") + name);
  }
}

TEST_F(CoverServerTest, RefusesWhatLiesOutsideTheCoversFolder) {
  // Both targets exist, so a 404 on them means refusal and not a missing file. secret.txt lies one
  // level above the covers folder, where the dot segments lead; outside.jpg is reached through the
  // links.
  write_file(covers_.parent_path() / "secret.txt", "secret");
  write_file(home_.path() / "outside.jpg", "outside");
  fs::create_symlink(home_.path() / "outside.jpg", covers_ / "albums/out.jpg");
  fs::create_symlink(home_.path(), covers_ / "albums/home");
  // This link stays within the folder and is served: what counts is where a link leads.
  fs::create_symlink(cover_, covers_ / "albums/in.jpg");
  // The encoded forms decode to the same paths as the plain ones, for example
  // albums%2f..%2f..%2fsecret.txt to albums/../../secret.txt. The /coverx row shows that a shared
  // prefix is not enough.
  const std::pair<std::string, std::string> cases[] = {
      {"/cover/../secret.txt", "404"},
      {"/cover/albums/../../secret.txt", "404"},
      {"/cover/%2e%2e/secret.txt", "404"},
      {"/cover/%2E%2E/secret.txt", "404"},
      {"/cover/albums%2f..%2f..%2fsecret.txt", "404"},
      {"/cover/..%2fsecret.txt", "404"},
      {"/cover/albums/out.jpg", "404"},
      {"/cover/albums/home/outside.jpg", "404"},
      {"/cover/x%00.jpg", "404"},
      {"/cover/albums/full/missing.jpg", "404"},
      {"/cover", "404"},
      {"/cover/", "404"},
      {"/other", "404"},
      {"/coverx/albums/full/x.jpg", "404"},
      {"/cover/albums/in.jpg", "200"},
      {"/cover//albums/full/x.jpg?size=2", "200"},
  };
  for (const auto& [target, status] : cases) EXPECT_EQ(fetch(target).substr(0, 3), status) << target;
  EXPECT_EQ(fetch("/cover/albums/in.jpg"), "200 image/jpeg");
  EXPECT_EQ(body(), bytes_);
}

TEST_F(CoverServerTest, RefusesOtherMethodsForeignHostsAndHugeHeads) {
  const std::string target = "/cover/albums/full/x.jpg";
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"})
    EXPECT_EQ(fetch(target, {"-X", method}).substr(0, 3), "405") << method;
  EXPECT_EQ(fetch(target, {"--data", "x"}).substr(0, 3), "405");
  // The Host must give the address and the port exactly: localhost is refused, and so are the bare
  // address and a neighbouring port.
  for (const std::string& host : {fmt::format("evil.example:{}", port()), fmt::format("localhost:{}", port()),
                                 std::string("127.0.0.1"), fmt::format("127.0.0.1:{}", port() + 1)})
    EXPECT_EQ(fetch(target, {"-H", "Host: " + host}).substr(0, 3), "421") << host;
  // An empty value after the colon tells curl to leave the header out.
  EXPECT_EQ(fetch(target, {"-H", "Host:"}).substr(0, 3), "421") << "no Host at all";
  EXPECT_EQ(fetch(target, {"-H", "X-Big: " + std::string(20000, 'x')}).substr(0, 3), "431");
  EXPECT_EQ(fetch(target), "200 image/jpeg");
}

TEST_F(CoverServerTest, ListensOnLoopbackOnly) {
  // The port on other addresses: nobody answers.
  std::vector<std::string> others = {"127.0.0.2"};
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (!std::string(text).starts_with("127.")) others.emplace_back(text);
  }
  freeifaddrs(list);
  for (const auto& address : others) {
    const auto r = curl({fmt::format("http://{}:{}/cover/albums/full/x.jpg", address, port())}, home_.path() / "body");
    EXPECT_EQ(r.status, 7) << address << ": " << r.out;  // could not connect
  }
  // The kernel's table: one listener on the port, on 127.0.0.1.
  const std::string port_hex = fmt::format(":{:04X} ", port());
  std::vector<std::string> listeners;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(read_file(table));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is LISTEN; sockets on the same port in other states are passed over.
      if (state == "0A" && (local + " ").ends_with(port_hex)) listeners.push_back(local);
    }
  }
  EXPECT_EQ(listeners, (std::vector<std::string>{fmt::format("0100007F{}", port_hex.substr(0, 5))}));
}

// Each hostile request gets an answer or a closed connection, and the server
// goes on: an honest request after it still gets its 404.
TEST_F(CoverServerTest, NoRequestStopsTheServer) {
  // Carries its own CRLF, so a case can repeat the whole field or cut its last two characters to
  // get a bare LF.
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port());
  const auto get = [&](const std::string& target) { return "GET " + target + " HTTP/1.1\r\n" + host + "\r\n"; };
  const std::string honest = get("/cover/none.jpg");
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // Strings with a zero byte need an explicit length: /cover/a, the zero and b make 10, and
  // without the count the string would end after /cover/a.
  const Case cases[] = {
      {"dot segments", get("/cover/../../../../etc/passwd"), 404},
      {"encoded dots", get("/cover/%2e%2e/%2e%2e/etc/passwd"), 404},
      {"encoded slash", get("/cover/..%2f..%2fetc/passwd"), 404},
      {"double slash", get("//etc/passwd"), 404},
      {"encoded nul", get("/cover/%00"), 404},
      {"raw nul", get(std::string("/cover/a\0b", 10)), 400},
      {"100 KB target", get("/cover/" + std::string(100 * 1024, 'a')), 414},
      {"1 MiB header", "GET /cover/none.jpg HTTP/1.1\r\n" + host + "X-Big: " + std::string(1 << 20, 'x') + "\r\n\r\n",
       431},
      {"two Host fields", "GET /cover/none.jpg HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"foreign Host", "GET /cover/none.jpg HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421},
      {"POST", "POST /cover/none.jpg HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 405},
      {"body on GET", "GET /cover/none.jpg HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 404},
      {"huge body", "GET /cover/none.jpg HTTP/1.1\r\n" + host + "Content-Length: 99999999999\r\n\r\n", 413},
      {"chunked garbage", "GET /cover/none.jpg HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"bare LF", "GET /cover/none.jpg HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 400},
      {"HTTP/0.9", "GET /cover/none.jpg\r\n", 400},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(static_cast<std::uint16_t>(port()));
    ASSERT_TRUE(connection.connected());
    connection.send(c.request);  // a server that answers early may refuse the rest
    const std::string answer = connection.response();
    EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 200);
    EXPECT_EQ(status_of(round_trip(static_cast<std::uint16_t>(port()), honest)), 404);
  }
  // Two requests on one connection, the second after the first's answer.
  RawConnection kept(static_cast<std::uint16_t>(port()));
  ASSERT_TRUE(kept.send(honest));
  EXPECT_EQ(status_of(kept.response()), 404);
  ASSERT_TRUE(kept.send(get("/cover/albums/full/x.jpg")));
  EXPECT_EQ(status_of(kept.response()), 200);
}

// A client that sends a byte a second and hundreds of idle connections leave
// room for an honest request; the controls then go off at once.
TEST_F(CoverServerTest, SlowAndIdleClientsNeitherBlockRequestsNorTheStop) {
  const auto port16 = static_cast<std::uint16_t>(port());
  const std::string honest = fmt::format("GET /cover/none.jpg HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port());
  RawConnection slow(port16);
  ASSERT_TRUE(slow.connected());
  // G, E and T go out a second apart, so this request stays incomplete while others are served;
  // the rest from offset 3 then completes it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(slow.send(honest.substr(static_cast<std::size_t>(i), 1)));
    EXPECT_EQ(status_of(round_trip(port16, honest)), 404);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_TRUE(slow.send(honest.substr(3)));
  EXPECT_EQ(status_of(slow.response()), 404);

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(port16));
  // Far below the 30 s read deadline: the oldest idle connections made room.
  EXPECT_EQ(status_of(round_trip(port16, honest, std::chrono::seconds(10))), 404);

  // A synchronous command: it must not wait on the teardown of connections.
  auto disabled = std::async(std::launch::async, [&] { return call("disable_media_controls"); });
  ASSERT_EQ(disabled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(disabled.get(), "null");
  for (auto& connection : idle) EXPECT_TRUE(connection->closed_by_peer());
}

TEST_F(CoverServerTest, AfterDisablingNewConnectionsAreRefusedWhileADownloadCompletes) {
  const fs::path big = covers_ / "albums/full/big.jpg";
  // 12 MiB at 2 MiB a second takes about six seconds, so the stop falls within the transfer.
  std::string content(12 << 20, '\0');
  // The bytes vary along the file, so lost or misplaced pieces show in the comparison: byte 0 is
  // 0, byte 1 is 158 and byte 2 is 60.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 2654435761u >> 24);
  write_file(big, content);
  // The URL is fetched while the controls are on; once they are off the same call yields nullopt.
  const auto url = mc::cover_url_for_path(big.string());
  ASSERT_TRUE(url);
  const fs::path out = home_.path() / "big";
  ProcessResult download;
  std::thread slow([&] { download = curl({"--limit-rate", "2M", *url}, out); });
  // Bytes on disk prove that the download is under way; disabling sooner could refuse its
  // connection.
  const bool started = wait_until([&] {
    std::error_code ec;
    return fs::exists(out, ec) && fs::file_size(out, ec) > 0;
  });
  // EXPECT and not ASSERT, since returning while the thread is still joinable would end the
  // process through std::terminate.
  EXPECT_TRUE(started);
  EXPECT_EQ(call("disable_media_controls"), "null");
  EXPECT_EQ(mc::cover_url_for_path(big.string()), std::nullopt);
  const auto refused = curl({origin_ + "/cover/albums/full/x.jpg"}, home_.path() / "body");
  EXPECT_EQ(refused.status, 7) << refused.out;
  slow.join();
  EXPECT_EQ(download.status, 0) << download.err;
  EXPECT_EQ(download.out, "200 image/jpeg");
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not 12 MiB of content.
  EXPECT_TRUE(read_file(out) == content) << "got " << read_file(out).size() << " bytes";
}

}  // namespace
}  // namespace kal::test

// The program-wide client against nginx, the fake catalogue and tinyproxy on
// loopback. Its environment (HTTP_PROXY to tinyproxy, NO_PROXY=localhost) is
// set before its first use, which two threads make at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/curl/program_client.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace {

namespace fs = std::filesystem;
using kal::platform::curl::Cause;
using kal::platform::curl::CLIENT;
using kal::platform::curl::Client;
using kal::platform::curl::find_header;
using kal::platform::curl::Request;
using kal::platform::curl::Stage;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// One set of servers shared by the whole suite, because the client under test is built once per
// process and fixes its settings then. Members are destroyed in reverse order, so the servers end
// before the directory holding their files goes.
struct Peers {
  kal::test::TempDir dir;
  std::unique_ptr<kal::test::TestCa> ca;
  std::unique_ptr<kal::test::Nginx> nginx;
  std::unique_ptr<kal::test::FakeCatalogue> fake;
  kal::test::Service proxy;
  int proxy_port = 0;
  std::string local;  // nginx through "localhost", reached without the proxy

  // Order matters here: the files and the CA come before nginx, which serves the first and is
  // handed the second, and the environment is set last, once the proxy's port is known and
  // answering.
  Peers() {
    const fs::path www = dir.path() / "www";
    fs::create_directories(www / "slow");
    fs::create_directories(www / "gz");
    std::ofstream(www / "file.txt") << std::string(2000, 'a');
    std::ofstream(www / "slow" / "file.bin") << std::string(60'000, 'b');
    std::ofstream(www / "gz" / "page.txt") << std::string(5000, 'c');
    ca = std::make_unique<kal::test::TestCa>(dir.path());
    nginx = std::make_unique<kal::test::Nginx>(
        dir.path(), www,
        "location /slow/ { limit_rate 20k; }\n"
        "location /gz/ { gzip on; gzip_types *; gzip_min_length 1; }\n"
        "location = /cookie { add_header Set-Cookie \"k=v; Path=/\"; return 200 \"c\"; }\n",
        ca.get());
    local = "http://localhost:" + std::to_string(nginx->port());
    fake = std::make_unique<kal::test::FakeCatalogue>(dir.path());
    proxy_port = kal::test::free_loopback_port();
    // The temporary stream closes at the end of the statement, so the configuration is complete
    // before tinyproxy starts and reads it.
    std::ofstream(dir.path() / "tinyproxy.conf")
        << "Port " << proxy_port << "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nMaxClients 20\n"
        << "LogFile \"" << (dir.path() / "tinyproxy.log").string() << "\"\nAllow 127.0.0.1\n";
    // -d keeps tinyproxy in the foreground, so the process held by the Service is the proxy itself
    // and not a parent that has already left.
    proxy = kal::test::Service({"/usr/bin/tinyproxy", "-d", "-c", (dir.path() / "tinyproxy.conf").string()},
                               {"PATH=/usr/bin:/bin"}, dir.path() / "tinyproxy.out");
    // Starting a process doesn't mean that its port is open; without this wait the first proxied
    // request could be refused.
    if (!kal::test::wait_until([&] { return kal::test::accepts(proxy_port); }))
      throw std::runtime_error("tinyproxy did not start");
    // Clears what the developer's own shell may have set, so that the two variables below decide
    // alone. libcurl by itself ignores HTTP_PROXY in capitals, so its effect here has to come from
    // the program's client.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
      unsetenv(name);
    setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(proxy_port)).c_str(), 1);
    setenv("NO_PROXY", "localhost", 1);
    kal::platform::curl::set_program_ca_file(ca->ca_cert.string());
  }
};

Peers* peers = nullptr;

class ProgramClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peers = new Peers();
    const Client* seen[2] = {};
    // Each thread writes its own slot, and the joins make both writes visible here. Equal
    // addresses mean that both got the same object.
    std::thread a([&] { seen[0] = &CLIENT(); }), b([&] { seen[1] = &CLIENT(); });
    a.join();
    b.join();
    ASSERT_EQ(seen[0], seen[1]);
  }
  static void TearDownTestSuite() {
    delete peers;
    peers = nullptr;
  }
};

TEST_F(ProgramClientTest, IsBuiltOnceWithTheProgramsSettings) {
  // Two threads raced for the first use in the suite's set-up, and the count must still be one.
  EXPECT_EQ(kal::platform::curl::program_client_builds(), 1u);
  const auto& o = CLIENT().options();
  EXPECT_EQ(o.user_agent, "Kalvestra/0.4.3 (+https://kalvestra.zembraloque.com)");
  EXPECT_EQ(o.connect_timeout, 10s);
  EXPECT_EQ(o.total_timeout, 45s);
  EXPECT_EQ(o.redirects, 10);
  // 64 shifted by 20 is 67,108,864 bytes, or 64 MiB.
  EXPECT_EQ(o.body_cap, std::size_t{64} << 20);
}

TEST_F(ProgramClientTest, SendsItsAgentAcceptsAnythingAndKeepsNoCookieNorEncoding) {
  // Has to come first: its answer sets a cookie for the whole site, which a client with a cookie
  // store would send with the next request.
  ASSERT_TRUE(CLIENT().get(peers->local + "/cookie"));
  auto plain = CLIENT().get(peers->local + "/file.txt");
  ASSERT_TRUE(plain) << plain.error().text;
  Request gz;
  gz.url = peers->local + "/gz/page.txt";
  // The caller asks for gzip itself. The client must then pass on the header and the compressed
  // bytes untouched, leaving the decoding to the caller.
  gz.headers = {{"Accept-Encoding", "gzip"}};
  auto zipped = CLIENT().send(gz);
  ASSERT_TRUE(zipped) << zipped.error().text;
  ASSERT_NE(find_header(zipped->headers, "Content-Encoding"), nullptr);
  ASSERT_GE(zipped->body.size(), 2u);
  EXPECT_EQ(zipped->body.substr(0, 2), "\x1f\x8b");  // reaches the caller compressed

  // nginx writes a dash for a value that is empty, so the two at the end stand for things the
  // /file.txt request didn't send, even after the cookie was offered.
  const std::string log = peers->nginx->access_log();
  EXPECT_NE(log.find("/file.txt|Kalvestra/0.4.3 (+https://kalvestra.zembraloque.com)|*/*|-|-"),
            std::string::npos)
      << log;
}

TEST_F(ProgramClientTest, FollowsTenRedirectsNotElevenAndOnlyHttp) {
  Json routes = {{"/end", {{"body", "end"}}}, {"/to-file", {{"redirect", "file:///etc/hostname"}}}};
  // The chain runs /r1 -> ... -> /r11 -> /end: ten redirects when entered at /r2, eleven at /r1.
  for (int i = 1; i <= 11; ++i)
    routes["/r" + std::to_string(i)] = {{"redirect", i == 11 ? "/end" : "/r" + std::to_string(i + 1)}};
  peers->fake->set_fixture({{"routes", routes}});
  // Spelled with localhost so that the requests go straight to the fake catalogue and not through
  // tinyproxy.
  const std::string base = "http://localhost:" + std::to_string(peers->fake->port());
  auto ten = CLIENT().get(base + "/r2");
  ASSERT_TRUE(ten) << ten.error().text;
  EXPECT_EQ(ten->body, "end");
  // url is the address that finally answered, not the one asked for.
  EXPECT_EQ(ten->url, base + "/end");
  struct Case {
    std::string url;
    Cause cause;
  } refused[] = {{base + "/r1", Cause::redirects}, {base + "/to-file", Cause::scheme}, {"file:///etc/hostname", Cause::scheme}};
  for (const Case& k : refused) {
    auto r = CLIENT().get(k.url);
    ASSERT_FALSE(r) << k.url;
    EXPECT_EQ(r.error().cause, k.cause) << k.url << ": " << r.error().text;
  }
}

TEST_F(ProgramClientTest, HttpProxyIsUsedOutsideNoProxyAndTlsSpeaksHttp2) {
  auto proxied = CLIENT().get(peers->nginx->base() + "/file.txt");
  ASSERT_TRUE(proxied) << proxied.error().text;
  EXPECT_EQ(proxied->status, 200);
  // The query marks this request so that it can be told apart in the proxy's log.
  ASSERT_TRUE(CLIENT().get(peers->local + "/file.txt?direct"));
  // The log belongs to another process and may lag behind the answer. Waiting for the proxied
  // request to show up also proves that the log is being written, without which the absence of
  // "direct" would mean nothing.
  ASSERT_TRUE(kal::test::wait_until(
      [] { return kal::test::read_file(peers->dir.path() / "tinyproxy.log").find("/file.txt") != std::string::npos; }));
  const std::string proxy_log = kal::test::read_file(peers->dir.path() / "tinyproxy.log");
  EXPECT_EQ(proxy_log.find("direct"), std::string::npos) << proxy_log;

  // HTTPS_PROXY was unset, so this goes straight to nginx, whose certificate is accepted through
  // the CA file given to the program.
  auto tls = CLIENT().get(peers->nginx->tls_base() + "/file.txt?h2");
  ASSERT_TRUE(tls) << tls.error().text;
  // nginx writes its log line after the answer has gone out.
  EXPECT_TRUE(kal::test::wait_until(
      [] { return peers->nginx->access_log().find("HTTP/2.0 200 2000 /file.txt?h2") != std::string::npos; }))
      << peers->nginx->access_log();
}

TEST_F(ProgramClientTest, ARequestsOwnLimitReplacesTheWholeOneNotTheConnectOne) {
  // 60 kB at 20 kB/s: past a 1 s limit of its own, within the client's 45 s.
  Request quick;
  quick.url = peers->local + "/slow/file.bin";
  quick.timeout = 1s;
  auto cut = CLIENT().send(quick);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().cause, Cause::timeout);
  // The head had arrived before the second was up, so the time-out falls in the body.
  EXPECT_EQ(cut.error().stage, Stage::body);
  // The same address without a limit of its own falls back to the client's, and the slow body
  // arrives whole.
  auto whole = CLIENT().get(peers->local + "/slow/file.bin");
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->body.size(), 60'000u);

  // A listener whose accept queue is full takes no connection: the connect
  // limit ends the request whatever its own whole limit (scaled to 1 s).
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 for bind, which makes the kernel choose a free one; getsockname then writes
  // it back for the address below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  // The descriptors are kept open to the end: closing one early could free the place it takes in
  // the queue.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because once the queue is full a plain connect would hang this thread. The
    // results are ignored, as the point is only to take the places.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  // The program's settings with a shorter connect limit, given to a separate client, so the shared
  // one isn't touched.
  auto options = kal::platform::curl::program_client_options();
  options.connect_timeout = 1s;
  // A star exempts every host from the proxy. Otherwise the connection would be made to tinyproxy,
  // which accepts at once, and the connect limit wouldn't be tested.
  options.no_proxy = "*";
  Request long_one;
  long_one.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  // An hour, so that if this limit replaced the connect limit as well, the request would hang
  // instead of ending after 1 s.
  long_one.timeout = 3600s;
  auto never = Client::make(options).value().send(long_one);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().stage, Stage::before_head);
  EXPECT_EQ(never.error().cause, Cause::timeout) << never.error().text;
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

}  // namespace

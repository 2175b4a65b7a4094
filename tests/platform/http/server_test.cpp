// The HTTP server's limits with real sockets: handlers on the blocking pool
// (503 past the cap), the peer check at accept, the connection caps, the
// body cap and its text, the requests of a kept connection, a connection for
// each request, literal hosts, a slow head, and a stop that waits for the
// connections it cuts.
#include "platform/http/server.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/file_responder.hpp"
#include "platform/http/request_parser.hpp"
#include "support/process.hpp"
#include "support/raw_http.hpp"
#include "support/service.hpp"
#include "support/slow_reader.hpp"

namespace kal::test {
namespace {

namespace http = platform::http;
namespace fs = std::filesystem;

// A handler that holds every request until released.
struct Gate {
  // Guards open and waiting, which the handler threads and the test thread share.
  std::mutex mutex;
  // Serves both directions, handlers waiting for open and the test waiting for a count. As the
  // waiters have different conditions, each change wakes all of them.
  std::condition_variable changed;
  bool open = false;
  // Counts the arrivals and is not lowered when a request passes.
  int waiting = 0;

  // Runs on the handler's thread and blocks it there. The wait gives up the mutex meanwhile, so
  // further requests can enter and be counted. Once the gate is open, later calls pass straight
  // through.
  http::Response pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    return http::text_response(200, "passed");
  }
  // Returns false when fewer than n requests have arrived by the deadline, so a test fails instead
  // of hanging.
  bool wait_for_waiting(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, event_deadline, [&] { return waiting >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Throws when the server does not start, which GoogleTest reports as a failure of the running
// test. The tests can therefore use the pointer unchecked.
std::unique_ptr<http::Server> start(http::Options options, http::Handler handler) {
  auto server = http::Server::start(options, std::move(handler));
  if (!server) throw std::runtime_error(server.error());
  return std::move(*server);
}

// Asks for no close, so as HTTP/1.1 the connection stays open for a further request.
std::string get(std::uint16_t port, const std::string& target = "/") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", target, port);
}

TEST(HttpServer, HandlersRunOffTheIoThreadsAndPastTheCapGet503) {
  // The handler holds its own share of the gate, so the mutex lives as long as a handler may be
  // waiting on it.
  auto gate = std::make_shared<Gate>();
  http::Options options;
  options.max_handlers = 4;
  auto server = start(options, [gate](const http::Request&) { return gate->pass(); });
  const auto port = server->port();
  // Keeps the four connections open until their answers are read.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(held.back()->send(get(port)));
  }
  // Sending does not mean that the handler has started. Without this wait the request below could
  // take one of the four places and block at the gate.
  ASSERT_TRUE(gate->wait_for_waiting(4));
  // The I/O threads are free: a fifth request is answered at once, 503.
  EXPECT_EQ(status_of(round_trip(port, get(port))), 503);
  gate->release();
  for (auto& c : held) EXPECT_EQ(status_of(c->response()), 200);
  // The places are given back after use, and the open gate lets this request through at once.
  EXPECT_EQ(status_of(round_trip(port, get(port))), 200);
}

TEST(HttpServer, RequestCarriesFieldsBodyAndPeerAndTheBodyCapAnswersItsText) {
  http::Options options;
  // The body below has 1001 bytes, one more than allowed.
  options.body_limit = 1000;
  options.body_limit_text = "too big";
  auto server = start(options, [](const http::Request& r) {
    // Each field is asked for in another letter case than it is sent in: X-One as x-one and x-two
    // as X-TWO.
    return http::text_response(200, fmt::format("{}|{}|{}|{}", r.peer, r.header("x-one").value_or("-"),
                                                r.header("X-TWO").value_or("-"), r.body));
  });
  const auto port = server->port();
  const std::string post = fmt::format(
      "POST /p HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-One: 1\r\nx-two: 2\r\nContent-Length: 5\r\n\r\nhello",
      port);
  const auto answer = round_trip(port, post);
  EXPECT_NE(answer.find("127.0.0.1|1|2|hello"), std::string::npos) << answer;
  const auto big =
      round_trip(port, fmt::format("POST /p HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 1001\r\n\r\n{}",
                                   port, std::string(1001, 'x')));
  EXPECT_EQ(status_of(big), 413);
  EXPECT_TRUE(big.ends_with("\r\n\r\ntoo big")) << big;
}

// However the next request of a kept connection arrives (right after the
// answer, pipelined behind another, split by a pause, refused by the rules),
// it is answered in order on the same connection.
TEST(HttpServer, AKeptConnectionAnswersEveryNextRequestInOrder) {
  // The handler echoes method, target and body, so each answer names the request it belongs to and
  // a swapped order would show.
  http::Options options;
  options.body_limit = 1000;
  options.body_limit_text = "too big";
  auto server = start(options, [](const http::Request& r) {
    return http::text_response(200, fmt::format("{} {} {}", r.method, r.target, r.body));
  });
  const auto port = server->port();
  const auto post = [&](const std::string& target, const std::string& body) {
    return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: {}\r\n\r\n{}", target, port,
                       body.size(), body);
  };
  // One exchange on the kept connection. The number of parts and of answers may differ: two
  // requests sent in one part have two answers.
  struct Step {
    std::vector<std::string> parts;  // sent one after the other, a pause between
    std::vector<std::string> answers;
    int status = 200;
  };
  // The body of /five is declared with 9 bytes and arrives as "nine" and " more", 4 + 5. An answer
  // to a request without a body ends in a blank, as in "GET /one ". The refused request has to be
  // the last step, since the connection is closed after it.
  const Step steps[] = {
      {{get(port, "/one")}, {"GET /one "}},
      {{get(port, "/two") + post("/three", "body")}, {"GET /two ", "POST /three body"}},
      {{"GET /fo", "ur HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"}, {"GET /four "}},
      {{"POST /five HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 9\r\n\r\nnine", " more"},
       {"POST /five nine more"}},
      {{post("/six", std::string(1001, 'x'))}, {"too big"}, 413},
  };
  // One connection for all steps; opening one inside the loop would no longer test the reuse.
  RawConnection c(port);
  for (const Step& step : steps) {
    for (std::size_t i = 0; i < step.parts.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the answering thread's wait
      ASSERT_TRUE(c.send(step.parts[i]));
    }
    for (const auto& text : step.answers) {
      const auto answer = c.response();
      EXPECT_EQ(status_of(answer), step.status) << text;
      // Matching from the blank line on compares the entire body and not just its end.
      EXPECT_TRUE(answer.ends_with("\r\n\r\n" + text)) << answer;
    }
  }
  EXPECT_TRUE(c.closed_by_peer());
}

// A client that opens a connection for each request (curl with
// "Connection: close", one URL after the other) gets every answer whole,
// small ones, ones the socket takes at once and ones past its buffer, each
// on its own connection; after the stop the port refuses connections.
TEST(HttpServer, AnswersOnAFreshConnectionEachArriveWholeThenTheConnectionCloses) {
  // Marks every 997th byte with a letter that depends on its position: offset 0 has 'a' and offset
  // 997 has 'j' (997 % 26 = 9). A lost or moved piece shifts the marks, which a body of equal
  // bytes would hide.
  const auto body_of = [](std::size_t size) {
    std::string body(size, 'x');
    for (std::size_t i = 0; i < size; i += 997) body[i] = static_cast<char>('a' + i % 26);
    return body;
  };
  auto server = start({}, [&](const http::Request& r) {
    // The target is the wanted size: "/40000" gives a body of 40,000 bytes.
    return http::text_response(200, body_of(std::stoul(r.target.substr(1))));
  });
  const auto port = server->port();
  TempDir dir;
  const std::size_t sizes[] = {5, 40'000, 6'000'000, 40'000, 5, 6'000'000, 5, 5, 40'000, 40'000};
  // num_connects is the number of connections curl opened for that transfer. A 1 on each line
  // proves that none was reused.
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "60", "-H", "Connection: close",
                                   "-w", "%{http_code} %{num_connects}\n"};
  // Each URL is followed by its own -o, so the answers land in files named by their index. Sizes
  // repeat in the list and could not serve as names.
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    argv.insert(argv.end(), {fmt::format("http://127.0.0.1:{}/{}", port, sizes[i]), "-o",
                             (dir.path() / std::to_string(i)).string()});
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"}, std::chrono::seconds(90));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (std::size_t i = 0; i < std::size(sizes); ++i) expected += "200 1\n";
  EXPECT_EQ(r.out, expected);
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    // Read back in binary and compared with a freshly built body, the size first, so a cut answer
    // is told apart from a garbled one.
    std::ifstream in(dir.path() / std::to_string(i), std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), sizes[i]) << i;
    EXPECT_TRUE(got == body_of(sizes[i])) << i;
  }
  server->stop(std::chrono::milliseconds(2000));
  EXPECT_FALSE(RawConnection(port).connected());
}

TEST(HttpServer, LiteralHostsOnly) {
  http::Options options;
  options.literal_host = true;
  auto server = start(options, [](const http::Request&) { return http::text_response(200, "ok"); });
  const auto port = server->port();
  // An address must be written in full, so "127.1" is refused. A port may be left out, but a colon
  // needs one from 1 to 65535 without a leading zero: 65535 passes while 0, 65536 and 08200 do
  // not. Of the names only the exact "localhost" passes, not "LOCALHOST" or "localhost.".
  const std::pair<std::string, int> cases[] = {
      {"127.0.0.1", 200},
      {fmt::format("127.0.0.1:{}", port), 200},
      {"localhost", 200},
      {"localhost:80", 200},
      {"[::1]", 200},
      {"[::1]:8200", 200},
      {"10.0.0.1:65535", 200},
      {"evil.example", 421},
      {"evil.example:8200", 421},
      {"127.0.0.1.nip.io", 421},
      {"127.1", 421},
      {"127.0.0.1:", 421},
      {"127.0.0.1:0", 421},
      {"127.0.0.1:65536", 421},
      {"127.0.0.1:08200", 421},
      {"[::1", 421},
      {"[evil]", 421},
      {"", 421},
      {"localhost.", 421},
      {"LOCALHOST", 421},
  };
  for (const auto& [host, status] : cases) {
    const auto answer = round_trip(port, fmt::format("GET / HTTP/1.1\r\nHost: {}\r\n\r\n", host));
    EXPECT_EQ(status_of(answer), status) << host;
    // The function on its own must agree with the server for each host, so the two cannot drift
    // apart.
    EXPECT_EQ(http::is_literal_host(host), status == 200) << host;
  }
}

TEST(HttpServer, RefusedPeersAreClosedAtAccept) {
  http::Options options;
  // Atomic, since the server may call accept_peer from another thread. It is declared before the
  // server, which uses it by reference, and so outlives it.
  std::atomic<int> asked{0};
  options.accept_peer = [&](std::string_view peer) {
    ++asked;
    return peer != "127.0.0.1";
  };
  auto server = start(options, [](const http::Request&) { return http::text_response(200, "ok"); });
  RawConnection c(server->port());
  // The system completes the TCP connection before the server sees it, so the client is connected
  // even though it is about to be refused.
  ASSERT_TRUE(c.connected());
  // The result is ignored: the server may have closed the connection already, and either outcome
  // is fine.
  c.send(get(server->port()));
  // Closed without a word: no status line is sent to a refused peer.
  EXPECT_EQ(c.response(), "");
  EXPECT_TRUE(c.closed_by_peer());
  EXPECT_EQ(asked.load(), 1);
}

TEST(HttpServer, APeersSeventeenthBusyConnectionIsRefusedAndIdleOnesMakeRoom) {
  auto gate = std::make_shared<Gate>();
  http::Options options;
  // The per-peer cap is the one under test. The total of 64 is out of reach, and 16 handlers are
  // enough to keep the first 16 requests from a 503.
  options.max_per_peer = 16;
  options.max_connections = 64;
  options.max_handlers = 16;
  auto server = start(options, [gate](const http::Request&) { return gate->pass(); });
  const auto port = server->port();
  std::vector<std::unique_ptr<RawConnection>> busy;
  for (int i = 0; i < 16; ++i) {
    busy.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(busy.back()->send(get(port)));
  }
  // From here on all 16 connections are inside a handler, so none is idle and could be closed to
  // make room.
  ASSERT_TRUE(gate->wait_for_waiting(16));
  RawConnection seventeenth(port);
  seventeenth.send(get(port));
  EXPECT_EQ(seventeenth.response(), "");
  EXPECT_TRUE(seventeenth.closed_by_peer());
  gate->release();
  for (auto& c : busy) EXPECT_EQ(status_of(c->response()), 200);

  // 64 idle connections, then a 65th: the oldest idle one goes.
  http::Options many;
  // Raised to the total, so that the 65th connection meets the total cap; with 16 the per-peer cap
  // would come first.
  many.max_per_peer = 64;
  many.max_connections = 64;
  auto other = start(many, [](const http::Request&) { return http::text_response(200, "ok"); });
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<RawConnection>(other->port()));
    ASSERT_TRUE(idle.back()->send(get(other->port())));
    // Reading the answer makes the connection idle before the next one opens, which also fixes
    // their order by age.
    ASSERT_EQ(status_of(idle.back()->response()), 200);
  }
  EXPECT_EQ(status_of(round_trip(other->port(), get(other->port()))), 200);
  EXPECT_TRUE(idle.front()->closed_by_peer());
}

TEST(HttpServer, AHeadDribbledAByteASecondEndsAtTheReadTimeout) {
  http::Options options;
  // Longer than the one-second gap between two bytes. A timeout that started anew with each byte
  // would not fire, so the close proves that the limit covers the head as a whole.
  options.read_timeout = std::chrono::seconds(2);
  auto server = start(options, [](const http::Request&) { return http::text_response(200, "ok"); });
  const auto port = server->port();
  RawConnection slow(port);
  const std::string request = get(port);
  bool closed = false;
  // The last byte is held back so the head cannot become complete, and 20 rounds bound the test at
  // about 20 seconds.
  for (std::size_t i = 0; i < request.size() - 1 && i < 20; ++i) {
    // A send that fails also means that the server has closed the connection.
    if (!slow.send(request.substr(i, 1))) {
      closed = true;
      break;
    }
    // Both the check and the pace: it waits up to a second for the close before the next byte goes
    // out.
    if (slow.closed_by_peer(std::chrono::seconds(1))) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed);
  // The slow connection has cost the server nothing lasting; the same request sent in one piece is
  // answered.
  EXPECT_EQ(status_of(round_trip(port, request)), 200);
}

TEST(HttpServer, AStopWithADrainCutsASlowDownloadAndReturnsOnceItIsClosed) {
  TempDir dir;
  const fs::path file = dir.path() / "big.bin";
  // Far more than the sockets of both sides buffer, so the answer is still
  // being written when the stop comes.
  std::ofstream(file, std::ios::binary) << "x";
  // Grows the file from 1 byte to 268,435,456 without writing them; the added part reads as zeros.
  fs::resize_file(file, std::uintmax_t{256} << 20);
  auto server = start({}, [file](const http::Request& r) { return http::serve_file(r, file.string()); });
  SlowReader reader(server->port());
  ASSERT_TRUE(reader.request(get(server->port(), "/big.bin")));
  // Bytes must have arrived before the stop, or it could come before the answer has begun.
  ASSERT_GT(reader.read_some(), 0u);
  server->stop(std::chrono::milliseconds(500));
  // Cut: what the small receive buffer still holds, then the end.
  EXPECT_TRUE(reader.read_to_end());
  // Fewer bytes than the file has: the download was cut and did not run to its end within the 500
  // ms.
  EXPECT_LT(reader.total(), std::size_t{256} << 20);
  EXPECT_FALSE(RawConnection(server->port()).connected());
}

}  // namespace
}  // namespace kal::test

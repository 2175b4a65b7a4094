// The RTSP client and its worker against a scripted receiver on loopback:
// request bytes, the answers it reads or refuses, stale answers, merging,
// the call's wait and the drop.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>

#include "core/sender/rtsp.hpp"
#include "rtsp_peer.hpp"
#include "support/log_lines.hpp"

namespace {

namespace rtsp = kal::core::sender::rtsp;
using kal::test::Gate;
using kal::test::RtspPeer;

constexpr rtsp::Ipv4 loopback = 0x7f000001;

rtsp::Rtsp connect(const RtspPeer& peer) {
  auto r = rtsp::Rtsp::connect(loopback, peer.port());
  if (!r) ADD_FAILURE() << r.error();
  return std::move(*r);
}

// Compares whole requests byte for byte, which also pins the header order, the line ends and a
// CSeq that starts at 1 and rises by one per request.
TEST(AirplayRtsp, RequestBytes) {
  RtspPeer peer([](const std::string& request, int) { return RtspPeer::ok(request); });
  auto c = connect(peer);
  ASSERT_TRUE(c.request("OPTIONS", "*", {}, std::nullopt));
  // Set between the two requests, so the Session header must be absent from the first and present
  // in the second, right after the identity headers.
  c.session = "ABC";
  // Without a target the request line carries c.uri. The caller's headers come before the two
  // headers that describe the body.
  ASSERT_TRUE(c.request("SET_PARAMETER", std::nullopt, {{"RTP-Info", "rtptime=5"}},
                        rtsp::Body{"text/parameters", {'h', 'i'}}));
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string identity = "User-Agent: iTunes/7.6.2 (Windows; N;)\r\nClient-Instance: " + c.client_instance +
                               "\r\nDACP-ID: " + c.dacp_id + "\r\nActive-Remote: " + c.active_remote + "\r\n";
  EXPECT_EQ(requests[0], "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n" + identity + "\r\n");
  EXPECT_EQ(requests[1], "SET_PARAMETER " + c.uri + " RTSP/1.0\r\nCSeq: 2\r\n" + identity +
                             "Session: ABC\r\nRTP-Info: rtptime=5\r\nContent-Type: text/parameters\r\n"
                             "Content-Length: 2\r\n\r\nhi");
  // The identifiers come from one number n: hex, hex rotated by 17, decimal of its halves.
  const std::uint64_t n = std::stoull(c.client_instance, nullptr, 16);
  // The hex form is padded to 16 digits, so a small n keeps its leading zeros.
  EXPECT_EQ(c.client_instance.size(), 16u);
  // A 64-bit rotation, since 17 + 47 = 64: the top 17 bits come back at the bottom. For n = 1 the
  // result is 0x20000.
  EXPECT_EQ(std::stoull(c.dacp_id, nullptr, 16), n << 17 | n >> 47);
  // The upper 32 bits in decimal; the lower 32 bits end the URI. For n = 0x0000000200000005 that
  // gives "2" here and "/5" in c.uri.
  EXPECT_EQ(c.active_remote, std::to_string(n >> 32));
  EXPECT_EQ(c.uri, "rtsp://127.0.0.1/" + std::to_string(n & 0xffffffffu));
}

TEST(AirplayRtsp, AnswersReadOrRefused) {
  struct Case {
    std::string answer;  // "{cseq}" stands for the request's
    std::string error;   // empty: accepted
    std::string body = "";
  };
  // What the table fixes: extra spaces around the status line's parts are accepted, as is a signed
  // code such as +200, while another protocol name or a code that is no number makes the answer
  // unreadable. An answer without a CSeq still counts for the request. Content-Length matches in
  // any case, a line without a colon is skipped, and a length that is no number gives an empty
  // body.
  const std::vector<Case> cases = {
      {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\n", ""},
      {"  RTSP/1.0   200   OK  \r\nCSeq: {cseq}\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\n\r\n", "GET : réponse illisible : HTTP/1.1 200 OK"},
      {"RTSP/1.0 +200 OK\r\n\r\n", ""},
      {"RTSP/1.0 2x0 OK\r\n\r\n", "GET : réponse illisible : RTSP/1.0 2x0 OK"},
      {"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\ncontent-length: 3\r\n\r\nabc", "GET refusé (401)"},
      {"RTSP/1.0 453 Not Enough Bandwidth\r\n\r\n", "GET refusé (453)"},
      {"RTSP/1.0 200 OK\r\ncontent-LENGTH: 4\r\nno colon here\r\n\r\nbody", "", "body"},
      {"RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      {"RTSP/1.0 200 OK\r\nContent-Length: x\r\n\r\n", ""},
  };
  // Each case gets its own peer and connection, so bytes left over from a refused answer cannot
  // reach the next case.
  for (const auto& c : cases) {
    RtspPeer peer([&](const std::string& request, int) {
      // An answer without the marker passes through unchanged, which is how the cases without a
      // CSeq are sent.
      return std::regex_replace(c.answer, std::regex("\\{cseq\\}"), RtspPeer::cseq(request));
    });
    auto conn = connect(peer);
    auto r = conn.request("GET", std::nullopt, {}, std::nullopt);
    if (c.error.empty()) {
      // The streamed r.error() is evaluated only when the assertion fails, so it is not called on
      // a successful result.
      ASSERT_TRUE(r) << c.answer << " " << r.error();
      EXPECT_EQ(std::string(r->body.begin(), r->body.end()), c.body);
    } else {
      ASSERT_FALSE(r) << c.answer;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  RtspPeer peer([](const std::string& request, int) {
    // Two Session headers that differ in case: the lookup ignores case and the first one wins.
    // Blanks are trimmed at both ends, but those inside the value stay.
    return RtspPeer::ok(request, "Session:   A B ;x  \r\nsession: second\r\n");
  });
  auto conn = connect(peer);
  auto r = conn.request("SETUP", std::nullopt, {}, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("session"), "A B ;x");
  EXPECT_EQ(r->header("Transport"), std::nullopt);
}

TEST(AirplayRtsp, StaleAnswersAreDropped) {
  // The answer to request 1 comes only once request 2 is written, ahead of
  // request 2's own (refused) answer; request 2 must read its own.
  RtspPeer peer([](const std::string& request, int index) -> std::string {
    // An empty answer makes the peer send nothing, so the first request runs into its read
    // time-out.
    if (index == 0) return "";
    // The stale answer is a 200 and the right one a 451. Had the client taken the stale one, the
    // second request would succeed, so the refusal proves that it was skipped.
    return "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\nRTSP/1.0 451 Wrong\r\nCSeq: " + RtspPeer::cseq(request) + "\r\n\r\n";
  });
  auto conn = connect(peer);
  auto first = conn.request("FLUSH", std::nullopt, {}, std::nullopt);  // waits out the read time-out
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().starts_with("FLUSH : ")) << first.error();
  auto second = conn.request("TEARDOWN", std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "TEARDOWN refusé (451)");
}

TEST(AirplayRtsp, TransportParam) {
  // The plus sign before 6002 is deliberate input: the number may carry one.
  const std::string t = "RTP/AVP/UDP;unicast;mode=record;server_port=6000;control_port=6001;timing_port=+6002";
  EXPECT_EQ(rtsp::transport_param(t, "server_port"), 6000);
  EXPECT_EQ(rtsp::transport_param(t, "control_port"), 6001);
  EXPECT_EQ(rtsp::transport_param(t, "timing_port"), 6002);
  // Each value fails as a whole: a range, a blank before the equals sign, no digits, a negative
  // number, a number above 65535, a name in another case, or letters. None is cut down to a usable
  // part.
  for (const char* none : {"server_port=6000-6001", "server_port =6000", "server_port=", "server_port=+",
                           "server_port=-1", "server_port=70000", "Server_port=1", "x;server_port=a"})
    EXPECT_EQ(rtsp::transport_param(none, "server_port"), std::nullopt) << none;
  // An entry with an unusable value does not end the search, and the blank after the semicolon is
  // not part of the next name.
  EXPECT_EQ(rtsp::transport_param("server_port=x; server_port=7", "server_port"), 7);
}

TEST(AirplayRtspWorker, MergesWaitingMessagesByKey) {
  Gate gate;
  RtspPeer peer([&](const std::string& request, int index) {
    // Runs on the peer's thread and holds back the first answer, so the worker stays busy while
    // the test queues more messages.
    if (index == 0) gate.wait();
    return RtspPeer::ok(request);
  });
  auto worker = rtsp::Worker::spawn(connect(peer));
  ASSERT_TRUE(worker);
  worker->send("OPTIONS", "keepalive", {}, std::nullopt, true);
  // Once the peer has this request it is no longer waiting in the queue, so the messages below can
  // only merge with one another.
  ASSERT_TRUE(peer.wait_requests(1));  // the slow one
  for (const char* n : {"1", "2", "3"})
    worker->send("SET_PARAMETER", "text/parameters", {{"N", n}}, std::nullopt, false);
  // Same method but another key, so it must not replace the waiting text message.
  worker->send("SET_PARAMETER", "image/jpeg", {{"N", "art"}}, std::nullopt, false);
  // call() blocks until its answer, which cannot come before the gate opens; it therefore runs on
  // a second thread.
  auto answer = std::async(std::launch::async, [&] { return worker->call("FLUSH", {}); });
  gate.open();
  ASSERT_TRUE(answer.get());
  const auto requests = peer.requests();
  // OPTIONS, the last of the three text messages, the image and FLUSH make four; N: 1 and N: 2
  // were replaced while they waited.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[0].starts_with("OPTIONS * RTSP/1.0\r\n"));
  EXPECT_NE(requests[1].find("N: 3\r\n"), std::string::npos);
  EXPECT_NE(requests[2].find("N: art\r\n"), std::string::npos);
  EXPECT_TRUE(requests[3].starts_with("FLUSH "));
}

TEST(AirplayRtspWorker, CallWithoutAnswerAndRememberedFailure) {
  kal::test::LogLines log;
  RtspPeer peer([](const std::string&, int index) -> std::string {
    if (index == 0) return "RTSP/1.0 500 Oops\r\nCSeq: 1\r\n\r\n";
    return "";  // never answers
  });
  auto worker = rtsp::Worker::spawn(connect(peer));
  ASSERT_TRUE(worker);
  worker->send("OPTIONS", "keepalive", {}, std::nullopt, true);
  // behind a message that waits out its 5 s read, the call's 6 s run out
  worker->send("SET_PARAMETER", "text/parameters", {}, std::nullopt, false);
  // The message ahead uses up about 5 s, so FLUSH has roughly 1 s of its wait left when its turn
  // comes, too little for its own read time-out to report first.
  auto call = worker->call("FLUSH", {});
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), "FLUSH : pas de réponse");
  // SET_PARAMETER has failed too by now, yet the OPTIONS failure is the one returned. Taking it
  // clears it, so the next call finds none.
  EXPECT_EQ(worker->take_failure(), "OPTIONS refusé (500)");
  EXPECT_EQ(worker->take_failure(), std::nullopt);
  EXPECT_TRUE(log.contains("📡 AirPlay : OPTIONS sans succès (OPTIONS refusé (500))"));
  EXPECT_TRUE(log.contains("📡 AirPlay : SET_PARAMETER sans succès (SET_PARAMETER : "));
}

TEST(AirplayRtspWorker, DropEndsAWaitingRequest) {
  // Never answers, so only the drop can end the first request before its read time-out.
  RtspPeer peer([](const std::string&, int) { return std::string(); });
  {
    auto worker = rtsp::Worker::spawn(connect(peer));
    ASSERT_TRUE(worker);
    worker->send("SET_PARAMETER", "a", {}, std::nullopt, false);
    worker->send("SET_PARAMETER", "b", {}, std::nullopt, false);
    // Makes sure a request is in flight when the worker goes out of scope.
    ASSERT_TRUE(peer.wait_requests(1));
  }  // shuts the connection: the waiting request fails, the thread ends
  EXPECT_TRUE(peer.wait_closed());
  // The keys differ, so both messages were queued. Whether the second was still written is left
  // open.
  EXPECT_LE(peer.requests().size(), 2u);
}

}  // namespace

// The SSDP texts and the answer to one datagram as tables, and the reply
// budgets on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/dlna_server/ssdp/budget.hpp"
#include "core/dlna_server/ssdp/message.hpp"
#include "core/network_player/interfaces.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace ssdp = kal::core::dlna_server::ssdp;
namespace np = kal::core::network_player;
using namespace std::chrono_literals;

// Both the targets and the literal texts the tests compare them with carry this id, and the
// literals spell it out, so a change here has to be repeated in them.
constexpr const char* uuid = "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e";

// Gives the address as a number with the first octet in the top byte, which is what lets a test
// shift it by 24 to read that octet or add a small number to get a neighbour. The parse result is
// dereferenced unchecked, so pass well-formed literals only.
np::Ipv4 ip(const char* text) {
  return *np::parse_ipv4(text);
}

TEST(SsdpTargets, FiveInTableOrder) {
  const auto targets = ssdp::build_usns(uuid);
  const std::pair<std::string, std::string> expected[] = {
      {"upnp:rootdevice", "uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::upnp:rootdevice"},
      {"uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", "uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e"},
      {"urn:schemas-upnp-org:device:MediaServer:1",
       "uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::urn:schemas-upnp-org:device:MediaServer:1"},
      {"urn:schemas-upnp-org:service:ContentDirectory:1",
       "uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::urn:schemas-upnp-org:service:ContentDirectory:1"},
      {"urn:schemas-upnp-org:service:ConnectionManager:1",
       "uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::urn:schemas-upnp-org:service:ConnectionManager:1"},
  };
  // Fatal, since the loop indexes both lists up to 4 and would read past a shorter one.
  ASSERT_EQ(targets.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(targets[i].nt, expected[i].first);
    EXPECT_EQ(targets[i].usn, expected[i].second);
  }
}

TEST(SsdpMessages, ByteExact) {
  // Index 2 is the MediaServer device target, a place the table order test above pins down.
  const auto target = ssdp::build_usns(uuid)[2];
  const std::string location = ssdp::location_for(ip("192.168.1.20"), 8200);
  EXPECT_EQ(location, "http://192.168.1.20:8200/description.xml");
  EXPECT_EQ(ssdp::alive_message(location, target),
            "NOTIFY * HTTP/1.1\r\n"
            "HOST: 239.255.255.250:1900\r\n"
            "CACHE-CONTROL: max-age=1800\r\n"
            "LOCATION: http://192.168.1.20:8200/description.xml\r\n"
            "NT: urn:schemas-upnp-org:device:MediaServer:1\r\n"
            "NTS: ssdp:alive\r\n"
            "SERVER: Kalvestra/1.0 UPnP/1.0\r\n"
            "USN: uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::urn:schemas-upnp-org:device:MediaServer:1\r\n"
            "\r\n");
  // A withdrawal names just the target: no LOCATION, CACHE-CONTROL or SERVER line, so the function
  // takes no location.
  EXPECT_EQ(ssdp::byebye_message(target),
            "NOTIFY * HTTP/1.1\r\n"
            "HOST: 239.255.255.250:1900\r\n"
            "NT: urn:schemas-upnp-org:device:MediaServer:1\r\n"
            "NTS: ssdp:byebye\r\n"
            "USN: uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::urn:schemas-upnp-org:device:MediaServer:1\r\n"
            "\r\n");
  // The reply carries the type under ST where the announcements use NT, and has neither HOST nor
  // NTS.
  EXPECT_EQ(ssdp::search_response(location, target),
            "HTTP/1.1 200 OK\r\n"
            "CACHE-CONTROL: max-age=1800\r\n"
            "EXT:\r\n"
            "LOCATION: http://192.168.1.20:8200/description.xml\r\n"
            "SERVER: Kalvestra/1.0 UPnP/1.0\r\n"
            "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n"
            "USN: uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e::urn:schemas-upnp-org:device:MediaServer:1\r\n"
            "\r\n");
}

// Closes the header block with the blank line itself, so each header passed in must end with its
// own CRLF. An empty argument gives a search without an ST.
std::string search(const std::string& headers) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n" +
         headers + "\r\n";
}

// The ST of each response, in order.
std::vector<std::string> answered(const std::string& datagram) {
  std::vector<std::string> sts;
  const auto answers = ssdp::answer_datagram(datagram, {false, ip("192.168.1.77")}, uuid, 8200,
                                             ip("10.0.0.5"), [](np::Ipv4) { return ip("192.168.1.20"); });
  for (const auto& a : answers) {
    EXPECT_NE(a.find("LOCATION: http://192.168.1.20:8200/description.xml\r\n"), std::string::npos) << a;
    // A response has no HOST line, whose name also ends in ST, so the first match is the ST header
    // itself. The value runs from four characters further on up to the next CRLF.
    const auto at = a.find("ST: ") + 4;
    sts.push_back(a.substr(at, a.find("\r\n", at) - at));
  }
  return sts;
}

// Search types match without regard to case and with blanks around them trimmed, yet the answer
// carries the spelling of the table. The first ST decides even when it matches nothing:
// MediaRenderer followed by ssdp:all gets no answer. The method must be exactly M-SEARCH on a line
// of its own, bare LF line ends are accepted, and a header with the bytes FF FE silences the whole
// datagram although its ST is good.
TEST(SsdpAnswer, WhichTargetsADatagramGets) {
  const auto targets = ssdp::build_usns(uuid);
  std::vector<std::string> all;
  for (const auto& t : targets) all.push_back(t.nt);
  const struct {
    std::string datagram;
    std::vector<std::string> sts;
  } cases[] = {
      {search("ST: ssdp:all\r\n"), all},
      {search("ST: SSDP:ALL\r\n"), all},
      {search("st: UPNP:ROOTDEVICE\r\n"), {"upnp:rootdevice"}},
      {search("ST: urn:schemas-upnp-org:device:MediaServer:1\r\n"), {targets[2].nt}},
      {search("ST: urn:schemas-upnp-org:device:mediaserver:1\r\n"), {targets[2].nt}},
      {search(std::string("ST: uuid:") + uuid + "\r\n"), {targets[1].nt}},
      {search("ST:   urn:schemas-upnp-org:service:ContentDirectory:1 \t\r\n"), {targets[3].nt}},
      {search("ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"), {}},
      {search("ST: upnp:rootdevice\r\nST: ssdp:all\r\n"), {"upnp:rootdevice"}},
      {search("ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nST: ssdp:all\r\n"), {}},
      {search("ST:\r\n"), {}},
      {search("ST:   \r\n"), {}},
      {search("USER-AGENT: x\r\n"), {}},
      {"m-search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", {}},
      {"NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\n\r\n", {}},
      {"M-SEARCH * HTTP/1.1\nST: ssdp:all\n\n", all},
      {"M-SEARCH * HTTP/1.1\r\nX: \xff\xfe\r\nST: ssdp:all\r\n\r\n", {}},
      {"M-SEARC", {}},
      {"M-SEARCH", {}},
      {"M-SEARCHST:ssdp:all", {}},
      {"M-SEARCH\nST:ssdp:all", all},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(answered(c.datagram), c.sts) << c.datagram;
}

TEST(SsdpAnswer, LocationTowardTheSender) {
  // A single type is asked for, so exactly one answer is due and index 0 is the one to look at.
  const auto datagram = search("ST: upnp:rootdevice\r\n");
  const auto toward = [](np::Ipv4 peer) -> std::optional<np::Ipv4> {
    if ((peer >> 24) == 192) return ip("192.168.1.20");
    return std::nullopt;
  };
  const struct {
    ssdp::Sender sender;
    const char* location;
  } cases[] = {
      {{false, ip("192.168.1.77")}, "LOCATION: http://192.168.1.20:8200/description.xml\r\n"},
      {{false, ip("172.16.0.9")}, "LOCATION: http://10.0.0.5:8200/description.xml\r\n"},
      {{true, 0}, "LOCATION: http://10.0.0.5:8200/description.xml\r\n"},
  };
  for (const auto& c : cases) {
    const auto answers = ssdp::answer_datagram(datagram, c.sender, uuid, 8200, ip("10.0.0.5"), toward);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find(c.location), std::string::npos) << answers[0];
  }
}

TEST(SsdpBudget, SendersOfTheAnnouncedSubnetsOnly) {
  const std::vector<np::interfaces::InterfaceAddress> networks = {
      {ip("192.168.1.20"), true, ip("255.255.255.0")}, {ip("10.77.0.1"), true, ip("255.255.0.0")}};
  const std::pair<const char*, bool> cases[] = {
      {"192.168.1.77", true}, {"192.168.2.77", false}, {"10.77.200.3", true}, {"10.78.0.2", false},
      {"127.0.0.1", true},    {"127.9.9.9", true},     {"8.8.8.8", false},
  };
  for (const auto& [sender, allowed] : cases)
    EXPECT_EQ(ssdp::sender_allowed(ip(sender), networks), allowed) << sender;
  // With no announced network there is nothing to match, so the sender accepted above is now
  // refused.
  EXPECT_FALSE(ssdp::sender_allowed(ip("192.168.1.77"), {}));
}

using Clock = ssdp::ReplyBudget::Clock;

// How many of `n` datagrams from `source` at `at` the budget lets through.
int taken(ssdp::ReplyBudget& budget, np::Ipv4 source, Clock::time_point at, int n) {
  int count = 0;
  // Keeps asking after a refusal, so a count below n also shows that refused datagrams do not wear
  // the budget down further.
  for (int i = 0; i < n; ++i) count += budget.take(source, at) ? 1 : 0;
  return count;
}

TEST(SsdpBudget, PerSourceBurstThenRate) {
  ssdp::ReplyBudget budget;
  // The budget learns the time only from the argument of take, so minutes pass here without any
  // sleeping.
  const auto t0 = Clock::time_point() + 1000s;
  const auto a = ip("10.0.0.2");
  EXPECT_EQ(taken(budget, a, t0, 50), 20);
  // Half a second at ten a second brings back five, and the 30 refusals before it cost nothing.
  EXPECT_EQ(taken(budget, a, t0 + 500ms, 50), 5);
  EXPECT_EQ(taken(budget, ip("10.0.0.3"), t0 + 500ms, 50), 20);  // another source has its own
  // A whole second at the rate: ten.
  int per_second = 0;
  // The budget is empty at the start, and each 10 ms step earns a tenth of a reply. Ten of the
  // hundred attempts therefore pass, which they could not if the fraction were dropped between
  // calls.
  for (int i = 1; i <= 100; ++i) per_second += taken(budget, a, t0 + 500ms + i * 10ms, 1);
  EXPECT_EQ(per_second, 10);
  EXPECT_EQ(taken(budget, a, t0 + 60s, 50), 20);  // refilled up to the burst only
}

TEST(SsdpBudget, TotalRateOverManySources) {
  ssdp::ReplyBudget budget;
  const auto t0 = Clock::time_point() + 1000s;
  int first = 0;
  // Each of the 40 sources stays within its own burst of 20, so 800 datagrams are allowed by that
  // rule and only the total can stop them at 200.
  for (np::Ipv4 s = 1; s <= 40; ++s) first += taken(budget, ip("10.1.0.0") + s, t0, 20);
  EXPECT_EQ(first, 200);
  // Each later second lets about 200 more through, however many ask.
  for (int second = 1; second <= 3; ++second) {
    int got = 0;
    // Ticks run from 100 ms to 1 s after the start of each second, so the three windows join
    // without overlapping. A tick asks for 40 * 5 = 200 replies, and 40 sources at ten a second
    // could earn 400, so the total rate stays the limit.
    for (int tick = 1; tick <= 10; ++tick)
      for (np::Ipv4 s = 1; s <= 40; ++s)
        got += taken(budget, ip("10.1.0.0") + s, t0 + second * 1s - 1s + tick * 100ms, 5);
    // One reply of slack either way allows for a fraction carried across the edge of a window.
    EXPECT_LE(got, 201) << second;
    EXPECT_GE(got, 199) << second;
  }
}

TEST(SsdpBudget, TheSourceTableIsBounded) {
  // Only the table size is changed; the rates and bursts keep their defaults.
  ssdp::ReplyBudget budget({.max_sources = 4});
  const auto t0 = Clock::time_point() + 1000s;
  for (np::Ipv4 s = 1; s <= 4; ++s) EXPECT_TRUE(budget.take(s, t0));
  EXPECT_FALSE(budget.take(5, t0));  // the table is full of active sources
  EXPECT_EQ(budget.sources(), 4u);
  EXPECT_TRUE(budget.take(1, t0));  // a known source goes on
  // Once the first four have their full burst back they are forgotten.
  EXPECT_TRUE(budget.take(5, t0 + 10s));
  // One rather than five: the refused try at t0 left no entry, and taking in source 5 cleared out
  // the four idle ones.
  EXPECT_EQ(budget.sources(), 1u);
}

}  // namespace KAL_UNITY_ID
}  // namespace

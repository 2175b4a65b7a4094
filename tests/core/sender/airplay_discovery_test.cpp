// The multicast DNS reader and the receivers' capability rules, as tables of
// hand-made datagrams and TXT records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/sender/device.hpp"
#include "core/sender/mdns.hpp"
#include "support/log_lines.hpp"

namespace {

namespace mdns = kal::core::sender::mdns;
namespace device = kal::core::sender::device;
using Bytes = std::vector<std::uint8_t>;

// The two addresses differ so that a test can tell which one a service ended up with: source_ip is
// passed as the sender of a datagram, host_ip is what the A record carries.
constexpr mdns::Ipv4 source_ip = 0x0a4d0002;  // 10.77.0.2
constexpr mdns::Ipv4 host_ip = 0x0a4d0009;    // 10.77.0.9

// Writes a name in DNS wire form, each label behind its length byte and a zero byte at the end.
// {"salon", "local"} becomes 5 salon 5 local 0, 13 bytes. Labels must stay within 63 bytes,
// because DNS keeps the top two bits of the length byte for pointers.
Bytes name(std::vector<std::string> labels) {
  Bytes out;
  for (const auto& l : labels) {
    out.push_back(static_cast<std::uint8_t>(l.size()));
    out.insert(out.end(), l.begin(), l.end());
  }
  out.push_back(0);
  return out;
}

// The owner and data are already encoded; the class, time to live and length are added by
// packet().
struct Record {
  Bytes owner;
  std::uint16_t type;
  Bytes data;
};

// Priority and weight stay zero and the port follows with its high byte first, so 7000 (0x1B58)
// gives 0x1B 0x58. The target must already be encoded by name().
Bytes srv_data(std::uint16_t port, const Bytes& target) {
  Bytes d{0, 0, 0, 0, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  d.insert(d.end(), target.begin(), target.end());
  return d;
}

// Each string is stored behind one length byte, so it may hold at most 255 bytes. An empty string
// still leaves a single zero byte in the data.
Bytes txt_data(std::vector<std::string> strings) {
  Bytes d;
  for (const auto& s : strings) {
    d.push_back(static_cast<std::uint8_t>(s.size()));
    d.insert(d.end(), s.begin(), s.end());
  }
  return d;
}

// The default flags 0x8400 mark an authoritative response; passing 0 makes the same bytes a query.
// The record count fills only the low byte of the answer count, at offset 7, so a packet can hold
// at most 255 records.
Bytes packet(std::vector<Record> records, std::uint16_t flags = 0x8400) {
  Bytes p{0, 0, static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags), 0, 0, 0,
          static_cast<std::uint8_t>(records.size()), 0, 0, 0, 0};
  for (const auto& r : records) {
    p.insert(p.end(), r.owner.begin(), r.owner.end());
    // After the type come class 0x8001 (IN with the multicast DNS cache-flush bit), a time to live
    // of 120 seconds and the data length, the numbers with their high byte first.
    p.insert(p.end(), {static_cast<std::uint8_t>(r.type >> 8), static_cast<std::uint8_t>(r.type), 0x80, 1, 0, 0, 0,
                       120, static_cast<std::uint8_t>(r.data.size() >> 8), static_cast<std::uint8_t>(r.data.size())});
    p.insert(p.end(), r.data.begin(), r.data.end());
  }
  return p;
}

// The records form a chain: the PTR of type_name leads to instance, its SRV leads to host, and the
// A record of host gives the address. Leaving one out of a packet breaks the chain at that link.
const Bytes type_name = name({"_raop", "_tcp", "local"});
const Bytes instance = name({"00AA@Salon", "_raop", "_tcp", "local"});
const Bytes host = name({"salon", "local"});
Record ptr() { return {type_name, 12, instance}; }
Record srv() { return {instance, 33, srv_data(7000, host)}; }
// The address is split from the high byte down, so 0x0a4d0009 goes out as 10, 77, 0, 9.
Record a(mdns::Ipv4 ip = host_ip) {
  return {host, 1, {static_cast<std::uint8_t>(ip >> 24), static_cast<std::uint8_t>(ip >> 16),
                    static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)}};
}

TEST(AirplayMdns, QueryIsThePtrQuestion) {
  const Bytes expected = [] {
    // The only non-zero header byte is the question count of 1; the question ends with type 12
    // (PTR) and class 1 (IN).
    Bytes q{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    const Bytes n = name({"_raop", "_tcp", "local"});
    q.insert(q.end(), n.begin(), n.end());
    q.insert(q.end(), {0, 12, 0, 1});
    return q;
  }();
  EXPECT_EQ(mdns::build_query("_raop._tcp.local"), expected);
  EXPECT_EQ(mdns::build_query("_raop._tcp.local."), expected);
  // 12 header bytes, 18 for the name and 4 for type and class.
  EXPECT_EQ(expected.size(), 34u);
}

TEST(AirplayMdns, NamesWithPointersAndLimits) {
  // "a" at 0, then "b" followed by a pointer back to 0, then a self-pointer.
  const Bytes p = {1, 'a', 0, 1, 'b', 0xC0, 0, 0xC0, 7};
  // Reading from 3 takes "b", then follows the pointer at 5 back to "a". The next offset is 7,
  // just after the two pointer bytes and not where the pointed-to name ends, since a record goes
  // on from there.
  auto back = mdns::read_name(p, 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->labels, (mdns::Labels{"b", "a"}));
  EXPECT_EQ(back->next, 7u);
  EXPECT_FALSE(mdns::read_name(p, 7));   // points to itself
  EXPECT_FALSE(mdns::read_name(p, 9));   // past the end
  EXPECT_FALSE(mdns::read_name(Bytes{3, 'a'}, 0));  // label runs out
  // Each label "x" takes two bytes, so 64 of them plus the final zero are 129 bytes, well within
  // the 255 bytes DNS allows a name. It is therefore the number of labels that gets the second
  // name refused.
  for (const auto& [labels, reads] : std::vector<std::pair<int, bool>>{{63, true}, {64, false}}) {
    Bytes many;
    for (int i = 0; i < labels; ++i) many.insert(many.end(), {1, 'x'});
    many.push_back(0);
    EXPECT_EQ(mdns::read_name(many, 0).has_value(), reads) << labels;
  }
  // Joined names are lowered, accented letters included, so that they can be compared whatever
  // case a receiver uses.
  EXPECT_EQ(mdns::join({"Salon", "LOCAL"}), "salon.local");
  EXPECT_EQ(mdns::join({"ÉTÉ"}), "été");
}

TEST(AirplayMdns, RecordsTieIntoServices) {
  struct Case {
    const char* what;
    std::vector<Bytes> datagrams;
    // An address and its mask, which decide whether an A record or the datagram's source may be
    // used. Without a subnet no address is ruled out in these cases.
    std::optional<mdns::Subnet> subnet;
    std::vector<std::pair<std::string, std::optional<mdns::Ipv4>>> expected;  // name, address
  };
  Bytes self_pointing = packet({ptr(), srv()});
  // Offset 7 is the low byte of the answer count, which must cover the extra record or the reader
  // would have no reason to look at it.
  self_pointing[7] = 3;  // one more record, whose owner points at itself
  // The pointer is written as 0xC0 and one offset byte, so this size must stay below 256. It is
  // 127 here: 12 for the header, 57 for the PTR record and 58 for the SRV record.
  const std::size_t at = self_pointing.size();
  self_pointing.insert(self_pointing.end(),
                       {0xC0, static_cast<std::uint8_t>(at), 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4});
  const Bytes upper_type = name({"_RAOP", "_TCP", "LOCAL"});
  const Bytes upper_instance = name({"00AA@Salon", "_RAOP", "_tcp", "Local"});
  const std::vector<Case> cases = {
      {"complete", {packet({ptr(), srv(), a()})}, std::nullopt, {{"00AA@Salon", host_ip}}},
      {"query bit", {packet({ptr(), srv(), a()}, 0x0000)}, std::nullopt, {}},
      {"short", {Bytes{0, 0, 0x84, 0}}, std::nullopt, {}},
      {"self pointer keeps earlier records", {self_pointing}, std::nullopt, {{"00AA@Salon", source_ip}}},
      {"two answers, one service", {packet({ptr(), srv()}), packet({ptr(), srv(), a()})}, std::nullopt,
       {{"00AA@Salon", host_ip}}},
      {"PTR without SRV", {packet({ptr(), a()})}, std::nullopt, {}},
      {"no A: the source", {packet({ptr(), srv()})}, std::nullopt, {{"00AA@Salon", source_ip}}},
      {"mixed case", {packet({{upper_type, 12, upper_instance}, {upper_instance, 33, srv_data(7000, host)}, a()})},
       std::nullopt, {{"00AA@Salon", host_ip}}},
      {"A off the subnet: the source", {packet({ptr(), srv(), a(0x0a4e0002)})},
       mdns::Subnet{0x0a4d0001, 0xffffff00}, {{"00AA@Salon", source_ip}}},
      {"source off the subnet: only its A", {packet({ptr(), srv(), a()})}, mdns::Subnet{0x0a4d0901, 0xffff0000},
       {{"00AA@Salon", host_ip}}},
      {"source off the subnet, no A: no address", {packet({ptr(), srv()})}, mdns::Subnet{0x0a4e0001, 0xffffff00},
       {{"00AA@Salon", std::nullopt}}},
  };
  for (const auto& c : cases) {
    // Records gathers what several datagrams say, so each case starts with an empty one and feeds
    // all its datagrams to it before asking for services.
    mdns::Records records;
    for (const auto& d : c.datagrams) records.read_packet(d, source_ip, c.subnet);
    const auto services = records.services("_raop._tcp.local.");
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(services.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < services.size(); ++i) {
      EXPECT_EQ(services[i].name, c.expected[i].first) << c.what;
      EXPECT_EQ(services[i].address, c.expected[i].second) << c.what;
      EXPECT_EQ(services[i].port, 7000) << c.what;
    }
  }
}

TEST(AirplayMdns, MissingRecordsAreAskedFor) {
  mdns::Records records;
  records.read_packet(packet({ptr()}), source_ip);
  using Ask = std::vector<std::pair<std::string, std::uint16_t>>;
  // With only the PTR known, a single question of type 255 (any) asks for everything about the
  // instance, under its lowered name.
  EXPECT_EQ(records.missing("_raop._tcp.local"), (Ask{{"00aa@salon._raop._tcp.local", 255}}));
  // The SRV and TXT records arrive together, so the host's address, type 1, is the one thing left
  // to ask for.
  records.read_packet(packet({srv(), {instance, 16, txt_data({"tp=UDP"})}}), source_ip);
  EXPECT_EQ(records.missing("_raop._tcp.local"), (Ask{{"salon.local", 1}}));
  records.read_packet(packet({a()}), source_ip);
  EXPECT_TRUE(records.missing("_raop._tcp.local").empty());
  const auto q = mdns::build_query("salon.local", 1);
  // The last four bytes are type 1 and class 1, so the second argument replaces the PTR type.
  EXPECT_EQ(Bytes(q.end() - 4, q.end()), (Bytes{0, 1, 0, 1}));
}

TEST(AirplayMdns, TxtStrings) {
  mdns::Records records;
  // The strings cover the parsing rules: an empty one is skipped, one without an equals sign gets
  // an empty value, and only the first equals sign splits, so "x=a=b" gives x and "a=b".
  records.read_packet(packet({ptr(), srv(), {instance, 16, txt_data({"tp=UDP", "", "flag", "md=0,1,2", "x=a=b"})}}),
                      source_ip);
  const auto services = records.services("_raop._tcp.local");
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].txt, (mdns::TxtPairs{{"tp", "UDP"}, {"flag", ""}, {"md", "0,1,2"}, {"x", "a=b"}}));
  // a string running past its record ends the list
  Bytes cut = txt_data({"et=0"});
  // The length byte announces 9 bytes but a single one follows.
  cut.push_back(9);
  cut.push_back('z');
  // The same Records is used again, so this also shows that a later TXT record replaces the
  // earlier pairs instead of adding to them.
  records.read_packet(packet({{instance, 16, cut}}), source_ip);
  EXPECT_EQ(records.services("_raop._tcp.local")[0].txt, (mdns::TxtPairs{{"et", "0"}}));
}

TEST(AirplayDevice, CapabilityRules) {
  struct Case {
    mdns::TxtPairs txt;
    const char* refusal;  // null: accepted
    // The defaults are what a receiver without any TXT keys gets: accepted, unencrypted, with text
    // but neither artwork nor progress.
    bool encrypted = false;
    bool text = true, artwork = false, progress = false;
  };
  // Keys match in any case and the first of two wins: "Md" with 2 beats "md" with 0. The value of
  // pw is compared in any case, but "udp" does not count as UDP. A missing key refuses nothing.
  // For et, 0 means plain even beside 1, while 1 without 0 means encrypted. For md, 0 is text, 1
  // artwork and 2 progress.
  const std::vector<Case> cases = {
      {{}, nullptr},
      {{{"pw", "TRUE"}}, "protégé par mot de passe"},
      {{{"pw", "1"}, {"PW", "true"}}, nullptr},
      {{{"pw", "false"}}, nullptr},
      {{{"tp", "TCP, UDP"}}, nullptr},
      {{{"tp", "udp"}}, "transport UDP absent"},
      {{{"cn", "0,1"}}, nullptr},
      {{{"cn", "0,2"}}, "ALAC non accepté"},
      {{{"et", "0,1"}}, nullptr},
      {{{"et", "1,3"}}, nullptr, true},
      {{{"et", "3,5"}}, "chiffrement non pris en charge"},
      {{{"md", "0,1,2"}}, nullptr, false, true, true, true},
      {{{"md", "1"}}, nullptr, false, false, true, false},
      {{{"Md", "2"}, {"md", "0"}}, nullptr, false, false, false, true},
  };
  for (const auto& c : cases) {
    kal::test::LogLines log;
    const mdns::Service service{"00AA@Salon", c.txt, 7000, source_ip};
    const auto d = device::from_service(service);
    if (c.refusal) {
      EXPECT_FALSE(d);
      EXPECT_TRUE(log.contains(std::string("📡 AirPlay ignoré (00AA@Salon) : ") + c.refusal)) << c.refusal;
      // A refused service yields no device, so there are no fields to compare.
      continue;
    }
    ASSERT_TRUE(d);
    EXPECT_EQ(d->encrypted, c.encrypted);
    EXPECT_EQ(d->metadata_text, c.text);
    EXPECT_EQ(d->metadata_artwork, c.artwork);
    EXPECT_EQ(d->metadata_progress, c.progress);
  }
  kal::test::LogLines log;
  // This service has both a password and no address; the message expected below shows that the
  // missing address is reported first.
  EXPECT_FALSE(device::from_service({"Nowhere", {{"pw", "true"}}, 7000, std::nullopt}));
  EXPECT_TRUE(log.contains("📡 AirPlay ignoré (Nowhere) : adresse inconnue"));
  const auto named = device::from_service({"00AA@Salon", {{"am", "Pi"}}, 7000, source_ip});
  ASSERT_TRUE(named);
  // The id keeps the whole label, while the shown name is the part after the at sign.
  EXPECT_EQ(named->id, "airplay:00AA@Salon");
  EXPECT_EQ(named->name, "Salon");
  EXPECT_EQ(named->model, "Pi");
  EXPECT_EQ(named->address, source_ip);
  EXPECT_EQ(named->port, 7000);
  // Without an at sign the whole label serves as the name.
  const auto plain = device::from_service({"Cuisine", {}, 5000, source_ip});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->id, "airplay:Cuisine");
  EXPECT_EQ(plain->name, "Cuisine");
}

}  // namespace

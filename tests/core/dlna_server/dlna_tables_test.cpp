// The DLNA server's pure rules as tables: base URLs from Host values, the
// LAN address choice and the interface lists over injected interfaces, the
// peer check, ids, MIME guesses, track records, XML escapes, error texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "core/dlna_server/error.hpp"
#include "core/dlna_server/http/description.hpp"
#include "core/dlna_server/http/router.hpp"
#include "core/dlna_server/library/provider.hpp"
#include "core/dlna_server/net.hpp"
#include "core/dlna_server/xml.hpp"
#include "core/network_player/discovery.hpp"
#include "core/network_player/interfaces.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace dlna = kal::core::dlna_server;
namespace np = kal::core::network_player;
namespace ifs = kal::core::network_player::interfaces;

// Dereferences the parse result unchecked, so pass only well-formed dotted IPv4 literals; a typo
// here would be undefined behaviour, not a failed expectation.
np::Ipv4 ip(const char* text) {
  return *np::parse_ipv4(text);
}

TEST(DlnaBaseUrl, FromTheHostOrTheLanAddress) {
  dlna::router::AppState state{std::make_shared<const dlna::DlnaConfig>(dlna::DlnaConfig{"n", "u", 8200}),
                               nullptr, ip("192.168.1.20"), nullptr};
  const std::string fallback = "http://192.168.1.20:8200";
  // Outer whitespace is trimmed, including the UTF-8 forms of U+00A0 and U+3000. That literal is
  // split in two because a hex escape takes every hex digit after it, so an unsplit \xa0 would
  // swallow the 192. Blank, missing, non-ASCII and over-long hosts take the fallback; the limit
  // lies between 255 and 256 characters.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"192.168.1.5:8200", "http://192.168.1.5:8200"},
      {"192.168.1.5", "http://192.168.1.5:8200"},
      {"  192.168.1.5\t", "http://192.168.1.5:8200"},
      {"\xc2\xa0"
       "192.168.1.5\xe3\x80\x80",
       "http://192.168.1.5:8200"},
      {"[fe80::1]", "http://[fe80::1]"},
      {"media-box.local", "http://media-box.local:8200"},
      {"a_b", fallback},
      {"a/b", fallback},
      {"a@b", fallback},
      {"a b", fallback},
      {"caf\xc3\xa9", fallback},
      {std::string(256, 'a'), fallback},
      {std::string(255, 'a'), "http://" + std::string(255, 'a') + ":8200"},
      {"", fallback},
      {"   ", fallback},
      {std::nullopt, fallback},
  };
  for (const auto& [host, url] : cases) EXPECT_EQ(state.base_url_for(host), url) << host.value_or("(none)");
}

// Tests that replace the interface reader must use this fixture, because the reader is shared
// state behind ifs::set_reader and outlives a single test.
class InjectedInterfaces : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT has left the test body early, so an injected list never leaks
  // into the next test.
  void TearDown() override { ifs::set_reader({}); }
  void use(std::vector<ifs::RawEntry> entries) {
    // The lambda holds its own copy of the entries, so it stays valid after use() returns. The
    // optional is always filled here; tests that need a reader with no list at all install one
    // that returns an empty optional.
    ifs::set_reader([entries] { return std::optional(entries); });
  }
  // Builds an entry that is up and carries IPv4, with a /24 mask unless told otherwise. Tests get
  // rejected entries by adding flags through extra or by changing one field of the result.
  static ifs::RawEntry up(const char* name, const char* address, const char* mask = "255.255.255.0",
                          unsigned extra = 0) {
    return {name, IFF_UP | extra, true, true, ip(address), ip(mask)};
  }
};

TEST_F(InjectedInterfaces, LocalAddressChoice) {
  struct Case {
    std::vector<ifs::RawEntry> entries;
    std::string chosen;
  };
  const Case cases[] = {
      {{up("tun0", "10.8.0.2"), up("eth0", "203.0.113.7")}, "203.0.113.7"},
      {{up("tun0", "10.8.0.2"), up("eth0", "203.0.113.7"), up("wlan0", "192.168.1.20")}, "192.168.1.20"},
      {{up("wlan0", "192.168.1.20"), up("tun0", "10.8.0.2"), up("eth0", "203.0.113.7")}, "192.168.1.20"},
      {{up("tun0", "10.8.0.2")}, "10.8.0.2"},
      {{up("kt1", "10.77.0.2", "255.255.255.0")}, "10.77.0.2"},
  };
  for (const auto& c : cases) {
    use(c.entries);
    EXPECT_EQ(np::ipv4_text(dlna::detect_local_ipv4()), c.chosen);
  }
  // With loopback as the only entry there is nothing to choose, so the result depends on the
  // machine running the test. It can only be checked for being non-zero, then reused as the
  // expected value below.
  use({up("lo", "127.0.0.1", "255.0.0.0")});
  const auto fallback = dlna::detect_local_ipv4();  // the outgoing route's, or loopback
  EXPECT_NE(fallback, 0u);
  // A reader that yields no list must end in the same fallback as a list without a usable entry.
  ifs::set_reader([] { return std::optional<std::vector<ifs::RawEntry>>(); });
  EXPECT_EQ(dlna::detect_local_ipv4(), fallback);
}

TEST_F(InjectedInterfaces, UsableLocalAndLanLists) {
  const auto texts = [](const std::vector<np::Ipv4>& ips) {
    std::vector<std::string> out;
    for (const auto i : ips) out.push_back(np::ipv4_text(i));
    return out;
  };
  // An excluded name does not make an interface unusable: docker0 stays in the usable and local
  // lists and only loses its lan mark, which drops it from lan_ipv4s.
  use({up("docker0", "172.17.0.1"), up("eth0", "192.168.1.10")});
  auto usable = ifs::usable();
  // ASSERT rather than EXPECT, since the next lines index the vector.
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_FALSE(usable[0].lan);
  EXPECT_TRUE(usable[1].lan);
  EXPECT_EQ(texts(ifs::local_ipv4s()), (std::vector<std::string>{"172.17.0.1", "192.168.1.10"}));
  EXPECT_EQ(texts(ifs::lan_ipv4s()), (std::vector<std::string>{"192.168.1.10"}));

  // When every usable interface has an excluded name, lan_ipv4s returns them all instead of an
  // empty list, so a machine reachable only through a tunnel still has addresses.
  use({up("wg0", "10.8.0.2"), up("tailscale0", "100.64.0.7")});
  EXPECT_EQ(texts(ifs::lan_ipv4s()), (std::vector<std::string>{"10.8.0.2", "100.64.0.7"}));

  ifs::RawEntry down = up("eth2", "192.168.9.9");
  down.flags = 0;
  ifs::RawEntry v6 = up("eth3", "192.168.8.8");
  v6.ipv4 = false;
  use({up("lo", "127.0.0.1"), up("eth0", "169.254.3.4"), up("eth0", "0.0.0.0"), down, v6,
       up("eth1", "10.0.0.5"), up("eth4", "10.0.0.5"), up("eth5", "9.255.255.255")});
  usable = ifs::usable();
  EXPECT_EQ(usable.size(), 3u);
  EXPECT_EQ(texts(ifs::local_ipv4s()), (std::vector<std::string>{"9.255.255.255", "10.0.0.5"}));

  // The point-to-point flag costs an interface its lan mark even with an ordinary name and a
  // private address.
  use({up("eth1", "10.1.0.1", "255.255.255.0", IFF_POINTOPOINT)});
  EXPECT_FALSE(ifs::usable().at(0).lan);
  ifs::set_reader([] { return std::optional<std::vector<ifs::RawEntry>>(); });
  EXPECT_TRUE(ifs::usable().empty());
  EXPECT_TRUE(ifs::lan_ipv4s().empty());
}

TEST(Interfaces, ExcludedNamePrefixes) {
  // Matching is by prefix and case-sensitive, so loopback1 falls under lo while Docker0 passes.
  // The hyphen in br- matters: br-1a2b is excluded, a plain bridge br0 is not. Names shorter than
  // a prefix, and the empty name, must be handled without a match.
  const std::pair<const char*, bool> cases[] = {
      {"lo", true},     {"lo0", true},      {"loopback1", true}, {"wg0", true},      {"tun0", true},
      {"tap1", true},   {"utun3", true},    {"ipsec0", true},    {"ppp0", true},     {"tailscale0", true},
      {"zt7", true},    {"docker0", true},  {"veth12", true},    {"br-1a2b", true},  {"virbr0", true},
      {"vmnet8", true}, {"vboxnet0", true}, {"br0", false},      {"Docker0", false}, {"eth0", false},
      {"kt0", false},   {"kt1", false},     {"l", false},        {"", false},
  };
  for (const auto& [name, excluded] : cases) EXPECT_EQ(ifs::excluded_name(name), excluded) << name;
}

TEST(Discovery, SocketsOnALocalAddressOnly) {
  auto socket = np::discovery::open_socket(ip("127.0.0.1"));
  ASSERT_TRUE(socket) << socket.error().message();
  boost::system::error_code ec;
  const auto local = socket->local_endpoint(ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(local.address().to_string(), "127.0.0.1");
  // A non-zero port shows that the socket is already bound, with a port picked by the system.
  EXPECT_NE(local.port(), 0);
  // Non-blocking is a file status flag and close-on-exec a descriptor flag, hence the two
  // different fcntl queries.
  EXPECT_TRUE(fcntl(socket->native_handle(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(socket->native_handle(), F_GETFD) & FD_CLOEXEC);
  // Not an address of this machine: the system's error, no socket.
  const auto refused = np::discovery::open_socket(ip("203.0.113.7"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::address_not_available);
}

TEST(DlnaPeers, LoopbackAndTheAnnouncedSubnetsOnly) {
  const std::vector<ifs::InterfaceAddress> lan = {{ip("10.77.0.1"), true, ip("255.255.255.0")},
                                                  {ip("192.168.1.20"), true, ip("255.255.0.0")}};
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},       {"127.9.9.9", true},        {"::1", true},           {"10.77.0.2", true},
      {"10.77.0.254", true},     {"::ffff:10.77.0.9", true}, {"192.168.200.1", true}, {"10.77.1.2", false},
      {"10.78.0.2", false},      {"8.8.8.8", false},         {"fe80::1", false},      {"", false},
      {"::ffff:8.8.8.8", false}, {"10.77.0", false},
  };
  for (const auto& [peer, allowed] : cases) EXPECT_EQ(dlna::peer_allowed(peer, lan), allowed) << peer;
}

TEST(DlnaIds, OnlyShortPlainIdsReachTheDatabase) {
  // The length limit is 64 inclusive. The percent sign is refused as it stands, without decoding,
  // and the explicit length 3 keeps the embedded NUL in the string, which a plain literal would
  // cut to the valid id "a".
  const std::pair<std::string, bool> cases[] = {
      {"0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", true},
      {"a", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"..", false},
      {"a%2F", false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", false},
      {"x'; DROP TABLE", false},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(dlna::valid_id(id), ok) << id;
}

TEST(DlnaMime, ByExtension) {
  // Extensions come without a dot and match in any case; an unknown or empty one gives
  // application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"flac", "audio/flac"},
      {"FLAC", "audio/flac"},
      {"Flac", "audio/flac"},
      {"aiff", "audio/aiff"},
      {"aif", "audio/aiff"},
      {"opus", "audio/ogg"},
      {"ogg", "audio/ogg"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/mp4"},
      {"ape", "audio/x-ape"},
      {"wma", "audio/x-ms-wma"},
      {"dsf", "audio/x-dsd"},
      {"dff", "audio/x-dsd"},
      {"m4b", "application/octet-stream"},
      {"wv", "application/octet-stream"},
      {"alac", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [ext, mime] : cases) EXPECT_EQ(dlna::guess_mime_from_extension(ext), mime) << ext;
}

TEST(DlnaTrackRecord, FromATrackView) {
  using View = kal::mapper::library::TrackListView;
  // Each record starts from the same minimal view, and edit sets only the fields under test, so
  // whatever it leaves alone shows how unset values convert.
  const auto record = [](auto edit) {
    View v;
    v.id = "t1";
    v.title = "Title";
    v.extension = "flac";
    edit(v);
    return dlna::track_view_to_dlna(std::move(v));
  };
  auto t = record([](View& v) {
    // An empty artist stays present as an empty string, unlike the unset artist of the next
    // record, which stays absent.
    v.artist = "";
    v.album = "Album";
    v.track_number = 3;
    v.mime_type = "audio/x-flac";
    v.file_size = 1234;
    v.duration = 215.5;
    v.bitrate = 900;
    v.sample_rate = 44100;
    v.bits_per_sample = 16;
    v.channels = 2;
    v.thumbnail_path = "/covers/t.jpg";
  });
  EXPECT_EQ(t.id, "t1");
  EXPECT_EQ(t.artist, "");
  EXPECT_EQ(t.album, "Album");
  EXPECT_EQ(t.track_number, 3);
  EXPECT_EQ(t.mime, "audio/x-flac");
  EXPECT_EQ(t.size, 1234u);
  // 215.5 seconds become 216, so the fraction is not simply cut off.
  EXPECT_EQ(t.duration_secs, 216u);
  EXPECT_EQ(t.bitrate_kbps, 900u);
  EXPECT_EQ(t.channels, 2);
  EXPECT_TRUE(t.has_cover);

  t = record([](View& v) {
    v.mime_type = "";  // an empty MIME falls back to the extension's
    // Numbers that are negative or too large for their field become absent rather than wrapped or
    // clamped. The duration has no absent state here, so its -3.0 becomes 0.
    v.track_number = 70000;
    v.file_size = -1;
    v.duration = -3.0;
    v.bitrate = -1;
    v.channels = 300;
    // A thumbnail that is a web address does not count as a cover, while the path in the first
    // record does.
    v.thumbnail_path = "https://example.org/t.jpg";
  });
  EXPECT_EQ(t.mime, "audio/flac");
  EXPECT_FALSE(t.track_number);
  EXPECT_FALSE(t.size);
  EXPECT_EQ(t.duration_secs, 0u);
  EXPECT_FALSE(t.bitrate_kbps);
  EXPECT_FALSE(t.channels);
  EXPECT_FALSE(t.has_cover);
  EXPECT_FALSE(t.artist);

  t = record([](View& v) {
    v.extension = "DSF";
    v.duration = 1e12;
    v.thumbnail_path = "http:";
  });
  EXPECT_EQ(t.mime, "audio/x-dsd");
  // 1e12 seconds saturate at the largest 32-bit unsigned value; converting an out-of-range double
  // directly would be undefined behaviour.
  EXPECT_EQ(t.duration_secs, 4294967295u);
  EXPECT_TRUE(t.has_cover);  // "http:" alone is no web address
}

TEST(DlnaXml, EscapesAndControlCharacters) {
  // The three forms differ only in quotes: text leaves both kinds, attr escapes the double quote,
  // and all escapes the apostrophe too. Existing entities are not recognised, so &lt; becomes
  // &amp;lt;.
  EXPECT_EQ(dlna::xml_text("a & <b> \"q\" 'a'"), "a &amp; &lt;b&gt; \"q\" 'a'");
  EXPECT_EQ(dlna::xml_attr("a & <b> \"q\" 'a'"), "a &amp; &lt;b&gt; &quot;q&quot; 'a'");
  EXPECT_EQ(dlna::xml_all("&lt; \"q\" 'a' <é>"), "&amp;lt; &quot;q&quot; &apos;a&apos; &lt;é&gt;");
  // Tab, line feed and carriage return pass through, while other control characters, NUL included,
  // become U+FFFD. The literals are split because b and f are hex digits that the escapes before
  // them would absorb, and the length 13 carries the text past its NUL.
  EXPECT_EQ(dlna::xml_text(std::string("a\x01"
                                       "b\tc\nd\re\x1f"
                                       "f\0g",
                                       13)),
            "a\xEF\xBF\xBD"
            "b\tc\nd\re\xEF\xBF\xBD"
            "f\xEF\xBF\xBDg");
  EXPECT_EQ(dlna::xml_attr("\x7f"), "\x7f");
}

// The appenders scan sixteen bytes a step: every escape at every place of a
// block, and UTF-8 (valid or not) found late, give what the string forms give.
TEST(DlnaXml, AppendersMatchTheStringForms) {
  // The lone \xc3 is a lead byte without its continuation: it meets a letter in the middle of the
  // text and the end of the string in its last place.
  const std::string pieces[] = {"&", "<", ">", "\"", "'", "\x01", "\t", "\xc3\xa9", "\xe2\x82\xac", "\xff", "\xc3"};
  for (const auto& piece : pieces)
    for (std::size_t at = 0; at < 40; ++at) {
      // Offsets 0 to 39 move the piece through two whole sixteen-byte blocks and into a third. The
      // filler always adds up to 40 letters, so the closing escapes and second piece stay put for
      // a given piece.
      std::string text(at, 'a');
      text += piece;
      text += std::string(40 - at, 'b') + "<&>" + piece;
      // The leading x proves that the appenders keep what the string already holds.
      std::string attr = "x", body = "x";
      dlna::append_xml_attr(attr, text);
      dlna::append_xml_text(body, text);
      EXPECT_EQ(attr, "x" + dlna::xml_attr(text)) << at << " " << piece;
      EXPECT_EQ(body, "x" + dlna::xml_text(text)) << at << " " << piece;
    }
}

TEST(DlnaError, Texts) {
  EXPECT_EQ(dlna::DlnaError::library("list_artists: database is locked").display(),
            "Library access error: list_artists: database is locked");
  // The part after the prefix is the system's own message for the error code, so this expectation
  // relies on the platform's wording.
  EXPECT_EQ(dlna::DlnaError::io(std::make_error_code(std::errc::address_in_use)).display(),
            "I/O error: Address already in use");
  EXPECT_EQ(dlna::DlnaError::not_running().display(), "DLNA server is not running");
  EXPECT_EQ(dlna::DlnaError::already_running().display(), "DLNA server is already running");
  EXPECT_EQ(dlna::DlnaError::invalid_config("x").display(), "Invalid config: x");
  EXPECT_EQ(dlna::DlnaError::http("x").display(), "HTTP error: x");
  EXPECT_EQ(dlna::DlnaError::internal("x").display(), "Internal error: x");
}

TEST(DlnaDescriptions, ServiceNames) {
  // At most one .xml suffix is removed, and case counts in both the name and the suffix:
  // ContentDirectory.xml.xml still ends in .xml after the removal and matches no service.
  const std::pair<const char*, unsigned> cases[] = {
      {"ContentDirectory.xml", 200}, {"ContentDirectory", 200},         {"ConnectionManager.xml", 200},
      {"contentdirectory.xml", 404}, {"ContentDirectory.xml.xml", 404}, {"ContentDirectory.XML", 404},
      {"AVTransport.xml", 404},
  };
  for (const auto& [name, status] : cases) {
    const auto r = dlna::router::service_description(name);
    EXPECT_EQ(r.status, status) << name;
    if (status == 404) {
      EXPECT_EQ(r.body, "Unknown service");
    }
  }
  // Both spellings must return the same document, not merely the same status.
  EXPECT_EQ(dlna::router::service_description("ContentDirectory.xml").body,
            dlna::router::service_description("ContentDirectory").body);
}

}  // namespace KAL_UNITY_ID
}  // namespace

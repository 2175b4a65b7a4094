// A station known by its address: the description from the answer's
// headers, the codecs of HLS variants, the PLS and M3U entries followed; the
// probe and the directory lookup against stand-ins on loopback (streams over
// plain HTTP, the directory over TLS).
#include "core/radio/stream.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/radio/directory.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/json/text.hpp"
#include "platform/text/percent.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/icecast.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/web_peers.hpp"

namespace {

namespace stream = kal::core::radio::stream;
namespace directory = kal::core::radio::directory;
using kal::entity::radio::RadioResult;
using kal::platform::curl::Headers;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// A record's fields as the tests give them (every member defaulted).
struct Want {
  // The empty defaults let a table name just the fields it expects, with the rest taken as unset.
  std::string name{}, stream_url{};
  std::optional<std::string> homepage{};
  std::vector<std::string> tags{};
  std::optional<std::string> codec{};
  std::optional<std::uint32_t> bitrate{};
  bool reduced_quality = false;
};
// The uuid, favicon, country code and variants keep their defaults, so comparing with this record
// also checks that the probe left them unset.
RadioResult record(const Want& w) {
  RadioResult r;
  r.name = w.name;
  r.stream_url = w.stream_url;
  r.homepage = w.homepage;
  r.tags = w.tags;
  r.codec = w.codec;
  r.bitrate = w.bitrate;
  r.reduced_quality = w.reduced_quality;
  return r;
}

TEST(StreamDescribe, Table) {
  struct Case {
    const char* name;
    std::string address;
    Headers headers;
    std::string type;
    Want want;
  };
  // The capitals and the port are there for the fallback name, which is the host in lower case
  // without its port.
  const std::string a = "http://Radio.Example:8000/live";
  // Header names match in any case. "128,128" gives 128, while "0", "abc" and an empty bitrate
  // give none. A blank name or one that looks like a file, such as track01.MP3, gives way to the
  // host, or to the whole address when it is not a URL. A homepage without a scheme is dropped,
  // and parameters after the media type are ignored.
  for (const auto& c : std::initializer_list<Case>{
           {"all headers",
            a,
            {{"ICY-NAME", " My Station "}, {"icy-br", "128,128"}, {"icy-genre", "Rock/Pop; 80s"},
             {"Icy-Url", "http://radio.example"}},
            "audio/mpeg;charset=utf-8",
            {.name = "My Station", .stream_url = a, .homepage = "http://radio.example",
             .tags = {"rock", "pop", "80s"}, .codec = "MP3", .bitrate = 128}},
           {"file name", a, {{"icy-name", "track01.MP3"}, {"icy-br", " 96 "}}, "audio/aacp",
            {.name = "radio.example", .stream_url = a, .codec = "AAC+", .bitrate = 96, .reduced_quality = true}},
           {"accented name", a, {{"icy-name", "Caf\xC3\xA9"}, {"icy-br", "0"}, {"icy-genre", "Radio / FM / 128k"}},
            "application/octet-stream", {.name = "radio.example", .stream_url = a}},
           {"blank", a, {{"icy-name", "  "}, {"icy-br", "abc"}, {"icy-url", "www.example"}}, "",
            {.name = "radio.example", .stream_url = a}},
           {"not a URL", "radio", {{"icy-br", ""}}, "audio/ogg", {.name = "radio", .stream_url = "radio", .codec = "OGG"}},
           {"flac", a, {}, " audio/x-flac ", {.name = "radio.example", .stream_url = a, .codec = "FLAC"}},
       }) {
    EXPECT_EQ(stream::describe(c.address, c.headers, c.type), record(c.want)) << c.name;
  }
}

TEST(StreamHlsCodec, Table) {
  struct Case {
    std::optional<std::string> codecs, want;
  };
  // The codec is looked for within the list, so a video codec before it does no harm. The object
  // types 5 and 29 are the HE-AAC forms and give "AAC+", 34 is MP3, and the match is
  // case-sensitive: "MP4A.40.2" gives nothing.
  for (const auto& c : std::initializer_list<Case>{{"mp4a.40.5", "AAC+"},
                                                   {"avc1,mp4a.40.29", "AAC+"},
                                                   {"mp4a.40.34", "MP3"},
                                                   {"mp4a.6b", "MP3"},
                                                   {"mp4a.40.2", "AAC"},
                                                   {"MP4A.40.2", std::nullopt},
                                                   {"opus", std::nullopt},
                                                   {std::nullopt, std::nullopt}})
    EXPECT_EQ(stream::hls_codec(c.codecs), c.want) << c.codecs.value_or("(none)");
}

TEST(StreamPlaylistEntry, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  // The address in Title1 comes first but must not be taken; only the File key counts, in any case
  // and with spaces around the sign. Relative entries are passed over, and the scheme must be
  // lower-case http or https.
  for (const auto& c : std::initializer_list<Case>{
           {"[playlist]\r\nTitle1=http://title.example/\r\nFile1=http://a.example/s\r\nNumberOfEntries=1\r\n",
            "http://a.example/s"},
           {"#EXTM3U\n#EXTINF:-1,x\nrelative.mp3\n  https://b.example/s  \n", "https://b.example/s"},
           {"file = http://c.example/", "http://c.example/"},
           {"fil=http://d.example/", std::nullopt},
           {"HTTP://e.example/\nftp://f.example/", std::nullopt},
           {"", std::nullopt},
       })
    EXPECT_EQ(stream::playlist_entry(c.text), c.want) << c.text;
}

struct Shared {
  // The directory is declared before the authority because the authority writes into it; members
  // are built in this order.
  kal::test::TempDir dir;
  kal::test::TestCa ca{dir.path()};
  Shared() { kal::platform::curl::set_program_ca_file(ca.ca_cert.string()); }
};
Shared& shared() {
  // Built on first use and kept until the program ends, so all tests share one authority.
  static Shared s;
  return s;
}

class StreamProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    shared();
    directory::reset_for_tests();
    directory::set_timing({5s, 5s, {}, {}});
    directory::set_endpoints({dir_host(), {dir_host(), dir_host(), dir_host()}});
  }
  std::string dir_host() const { return "127.0.0.1:" + std::to_string(directory_.port()); }
  std::string base() const { return streams_.base(); }
  static Json typed(const std::string& type, const std::string& body, Json headers = Json::object()) {
    headers["Content-Type"] = type;
    return {{"body", body}, {"headers", headers}};
  }
  // The routes contain the server's own address, whose port is known only once it runs, so they
  // are built here. The lists form a chain, g0 to h1 to h2 to h3 to the audio: from h1 three lists
  // are followed, from g0 it would take four. Some lists are served as text/plain and can be known
  // only by their ending.
  void serve() {
    const std::string b = base();
    streams_.set_fixture({{"routes",
                           {{"/audio", typed("audio/mpeg", "xxxx", {{"icy-name", "Ma Radio"}, {"icy-br", "128"}})},
                            {"/list.pls", typed("audio/x-scpls", "[playlist]\nTitle1=" + b + "/page\nFile1=" + b +
                                                                      "/audio\nNumberOfEntries=1\n")},
                            {"/list.m3u", typed("audio/x-mpegurl", "#EXTM3U\nrelative.mp3\n" + b + "/audio\n")},
                            {"/bin", typed("application/octet-stream", "junk\n" + b + "/audio\n")},
                            {"/bin2", typed("application/octet-stream", "\x01\x02 no address")},
                            {"/x.PLS", typed("text/plain", "File1=" + b + "/audio\n")},
                            {"/UP.M3U", typed("text/plain", b + "/audio\n")},
                            {"/h1.m3u", typed("text/plain", b + "/h2.m3u\n")},
                            {"/h2.m3u", typed("text/plain", b + "/h3.m3u\n")},
                            {"/h3.m3u", typed("text/plain", b + "/audio\n")},
                            {"/g0.m3u", typed("text/plain", b + "/h1.m3u\n")},
                            {"/empty.m3u", typed("audio/x-mpegurl", "#EXTM3U\n# nothing\nrelative.mp3\n")},
                            {"/page", typed("text/html; charset=utf-8", "<html></html>")},
                            {"/master.m3u8",
                             typed("application/vnd.apple.mpegurl",
                                   "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nhe.m3u8\n"
                                   "#EXT-X-STREAM-INF:BANDWIDTH=48000,CODECS=\"mp4a.40.2\"\nlc.m3u8\n")},
                            {"/media.m3u8", typed("application/vnd.apple.mpegurl",
                                                  "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns.ts\n",
                                                  {{"icy-name", "HLS FM"}})}}}});
  }
  // Counts the requests for one path, which lets a test prove that something was not fetched.
  std::size_t asked(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& e : streams_.log()) n += e["path"] == path;
    return n;
  }

  // Creates the directory and returns its path, so it can be used inside the member initialisers
  // below.
  static std::filesystem::path made(std::filesystem::path dir) {
    std::filesystem::create_directories(dir);
    return dir;
  }
  // Must stay ahead of the two servers: both are built from its path, and it is removed only after
  // they are destroyed.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue streams_{made(dir_.path() / "streams")};
  // The certificate and key make this server speak TLS. Calling shared() here also means that the
  // authority exists before SetUp runs.
  kal::test::FakeCatalogue directory_{made(dir_.path() / "directory"), shared().ca.server_cert, shared().ca.server_key};
};

TEST_F(StreamProbe, FollowsPlaylistsToTheStream) {
  serve();
  const std::string audio = base() + "/audio";
  struct Case {
    std::string address, stream_url;
  };
  // "/x.PLS?x=1" shows that the ending is read from the path, in any case and without the query.
  // "/bin" has no telling name or type, yet the address in its body is followed.
  for (const auto& c : std::initializer_list<Case>{{audio, audio},
                                                   {base() + "/list.pls", audio},
                                                   {base() + "/list.m3u", audio},
                                                   {base() + "/bin", audio},
                                                   {base() + "/x.PLS?x=1", audio},
                                                   {base() + "/UP.M3U", audio},
                                                   {base() + "/h1.m3u", audio}}) {
    auto got = stream::probe(c.address);
    ASSERT_TRUE(got) << c.address << ": " << got.error();
    // The record holds the address at the end of the chain, not that of the list that was asked
    // for.
    EXPECT_EQ(got->stream_url, c.stream_url) << c.address;
    EXPECT_EQ(got->name, "Ma Radio") << c.address;
    EXPECT_EQ(got->codec, "MP3");
    EXPECT_EQ(got->bitrate, 128u);
  }
  // Every request asked for ICY metadata.
  for (const auto& e : streams_.log()) EXPECT_EQ(e["headers"]["Icy-MetaData"], "1");
  // Octet-stream without an address: the stream itself.
  auto bin = stream::probe(base() + "/bin2");
  ASSERT_TRUE(bin);
  // A body without an address is described as the stream. Its generic type gives no codec, and
  // with no icy-name the host serves as name.
  EXPECT_EQ(*bin, record({.name = "127.0.0.1", .stream_url = base() + "/bin2"}));
}

// For HLS the list's own address is kept as the stream, since the player has to read the list
// itself.
TEST_F(StreamProbe, HlsListsAreDescribedWithTheirVariant) {
  serve();
  auto master = stream::probe(base() + "/master.m3u8");
  ASSERT_TRUE(master) << master.error();
  // The plain AAC variant is described although the HE-AAC one has more bandwidth, so full quality
  // outranks bitrate. 48000 bits per second become 48.
  EXPECT_EQ(*master, record({.name = "127.0.0.1", .stream_url = base() + "/master.m3u8", .codec = "AAC",
                                  .bitrate = 48}));
  auto media = stream::probe(base() + "/media.m3u8");
  ASSERT_TRUE(media) << media.error();
  // A media list names no variants, so codec and bitrate stay unset, but its icy-name is still
  // used.
  EXPECT_EQ(*media, record({.name = "HLS FM", .stream_url = base() + "/media.m3u8"}));
  // The list alone is enough for the description: neither variants nor segments are requested.
  EXPECT_EQ(asked("/lc.m3u8") + asked("/he.m3u8") + asked("/s.ts"), 0u);
}

TEST_F(StreamProbe, Refusals) {
  serve();
  // A port that was just free has no listener, so the connection is refused at once.
  const int closed = kal::test::free_loopback_port();
  struct Case {
    std::string address, error;  // the error, or its beginning
  };
  for (const auto& c : std::initializer_list<Case>{
           {base() + "/g0.m3u", "trop de listes imbriquées"},
           {base() + "/missing", "radio refusée : HTTP 404"},
           {base() + "/page", "cette adresse est une page web, pas un flux audio"},
           {base() + "/empty.m3u", "liste de lecture vide"},
           {"http://127.0.0.1:" + std::to_string(closed) + "/", "radio injoignable : "},
           // Without a scheme the address is taken as https, which this server does not speak.
           {base().substr(7) + "/audio", "radio injoignable : "},
           {"ftp://example.org/x", "adresse de radio invalide"},
           {"", "adresse de radio invalide"},
       }) {
    auto got = stream::probe(c.address);
    ASSERT_FALSE(got) << c.address;
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.address << ": " << got.error();
  }
  EXPECT_EQ(asked("/audio"), 0u);  // the fourth list's address is not fetched
}

// resolve asks the directory for the address as given and, when that finds nothing, for its http
// twin. Only the http form has a route here, so the station can be found by the second question
// alone.
TEST_F(StreamProbe, TheDirectoryNamesTheStreamByEitherForm) {
  const std::string https = "https://" + dir_host() + "/tls-audio";
  const std::string http = "http://" + dir_host() + "/tls-audio";
  const auto station = [](const char* name, Json clicks) {
    Json s = {{"stationuuid", std::string("uuid-") + name}, {"name", name}, {"url", "http://x.example/a"},
              {"codec", "MP3"}, {"bitrate", 128}, {"countrycode", "FR"}};
    // A null leaves the key out, so "Unclicked" stands for an entry without any count.
    if (!clicks.is_null()) s["clickcount"] = clicks;
    return s;
  };
  // Four stations share the address. "High" must win with 50 clicks over 5, and neither a missing
  // count nor the text "a lot" may beat it or break the choice. The same server also provides the
  // stream, since the address under test is https.
  directory_.set_fixture(
      {{"routes",
        {{"/json/servers", {{"json", Json::array({{{"name", dir_host()}}})}}},
         {"/tls-audio", typed("audio/mpeg", "x", {{"icy-name", "Probed"}})},
         {"/json/stations/byurl?url=" + kal::platform::text::form_encode(http),
          {{"json", Json::array({station("Unclicked", nullptr), station("Low", 5), station("High", 50),
                                 station("Huge", "a lot")})}}}}}});
  auto got = stream::resolve(https);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->name, "High");
  EXPECT_EQ(got->uuid, "uuid-High");
  EXPECT_EQ(got->country_code, "FR");
  // The directory's entry gives its own url, but the address the user asked for is kept.
  EXPECT_EQ(got->stream_url, https);
  std::vector<std::string> asked;
  const auto log = kal::platform::curl::CLIENT().get("https://" + dir_host() + "/_log");
  ASSERT_TRUE(log);
  const Json entries = kal::platform::json::parse(log->body).value();
  for (const auto& e : entries)
    if (e["path"] == "/json/stations/byurl") asked.push_back(e["query"]);
  // Both the number and the order of the questions are checked: https first, then http, each once.
  EXPECT_EQ(asked, (std::vector<std::string>{"url=" + kal::platform::text::form_encode(https),
                                             "url=" + kal::platform::text::form_encode(http)}));
  // Without the directory, the probed record.
  directory::reset_for_tests();
  // With every endpoint on a port where nobody listens, the lookup fails, and that must not fail
  // the station: the probe alone still describes it.
  const std::string gone = "127.0.0.1:" + std::to_string(kal::test::free_loopback_port());
  directory::set_endpoints({gone, {gone, gone, gone}});
  auto alone = stream::resolve(https);
  ASSERT_TRUE(alone) << alone.error();
  // The stream's own server still answers, so name and codec come from its headers; the
  // directory's uuid and country are absent.
  EXPECT_EQ(*alone, record({.name = "Probed", .stream_url = https, .codec = "MP3"}));
}

// icecast2's own M3U of a mount leads to the mount, described by the icy-*
// headers its source announced.
TEST_F(StreamProbe, AnIcecastMountThroughItsM3u) {
  kal::test::AudioFixture f;
  f.codec = "libmp3lame";
  f.extension = "mp3";
  // A constant 128k stream without Xing frame or ID3 tag, so the source sends plain MP3 frames.
  f.codec_args = {"-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"};
  f.seconds = 6.0;
  f.name = "mount.mp3";
  std::string error;
  const auto file = kal::test::make_audio_fixture(f, &error);
  ASSERT_FALSE(file.empty()) << error;
  kal::test::Icecast server(dir_.path(), {{"/mount.mp3"}});
  kal::test::Service source;
  // The mount exists only while a source feeds it, so the feed has to be running before the probe.
  ASSERT_TRUE(server.feed(source, file, "/mount.mp3", "audio/mpeg", "mp3",
                          {"-ice_name", "Kalvestra FM", "-ice_genre", "Rock/Pop", "-ice_url", "http://kalvestra.example"}));
  auto got = stream::probe(server.base() + "/mount.mp3.m3u");
  // Stopped after the probe but before the checks, so a failed ASSERT cannot skip it.
  source.stop();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->stream_url, server.base() + "/mount.mp3");
  EXPECT_EQ(got->name, "Kalvestra FM");
  EXPECT_EQ(got->tags, (std::vector<std::string>{"rock", "pop"}));
  EXPECT_EQ(got->homepage, "http://kalvestra.example");
  EXPECT_EQ(got->codec, "MP3");
}

}  // namespace

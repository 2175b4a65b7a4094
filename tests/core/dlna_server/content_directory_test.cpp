// Object ids, the DIDL-Lite builder, the SOAP reader and the answer cache
// as pure functions.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>

#include "core/dlna_server/content_directory/browse_cache.hpp"
#include "core/dlna_server/content_directory/didl.hpp"
#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/content_directory/soap_reader.hpp"
#include "core/dlna_server/xml.hpp"

namespace kal::test {
namespace {

namespace dlna = core::dlna_server;
using K = dlna::ObjectId::Kind;

TEST(ObjectIdTest, ParsesTheGrammar) {
  // A `want` of nullopt means the id must be refused; a default ObjectId is the root, which both
  // "" and "0" name.
  struct Case {
    std::string id;
    std::optional<dlna::ObjectId> want;
  };
  // Folder ids carry an encoded path because a raw "/music/Jazz" would bring its own slashes into
  // an id that is split on them.
  const std::string jazz = dlna::encode_path("/music/Jazz");
  // A trailing slash changes the kind: "artists" is the list, "artists/" one artist with an empty
  // key. An artist key takes the whole rest, slashes included, so "a/tracks/b" is a key, while
  // album and folder ids refuse a further "/tracks/T". The library number takes one sign and must
  // fit in 64 bits.
  const Case cases[] = {
      {"", dlna::ObjectId{}},
      {"0", dlna::ObjectId{}},
      {"1", std::nullopt},
      {"00", std::nullopt},
      {"0/", std::nullopt},
      {"0/lib", std::nullopt},
      {"0/lib/", std::nullopt},
      {"0/lib/7", dlna::ObjectId{K::Library, 7, ""}},
      {"0/lib/+7", dlna::ObjectId{K::Library, 7, ""}},
      {"0/lib/-3", dlna::ObjectId{K::Library, -3, ""}},
      {"0/lib/+", std::nullopt},
      {"0/lib/-", std::nullopt},
      {"0/lib/+-3", std::nullopt},
      {"0/lib/9223372036854775807", dlna::ObjectId{K::Library, INT64_MAX, ""}},
      {"0/lib/9223372036854775808", std::nullopt},
      {"0/lib/7x", std::nullopt},
      {"0/lib/7/artists", dlna::ObjectId{K::Artists, 7, ""}},
      {"0/lib/7/Artists", std::nullopt},
      {"0/lib/7/artists/", dlna::ObjectId{K::Artist, 7, ""}},
      {"0/lib/7/artists/a/tracks/b", dlna::ObjectId{K::Artist, 7, "a/tracks/b"}},
      {"0/lib/7/albums", dlna::ObjectId{K::Albums, 7, ""}},
      {"0/lib/7/albums/", dlna::ObjectId{K::Album, 7, ""}},
      {"0/lib/7/albums/B", dlna::ObjectId{K::Album, 7, "B"}},
      {"0/lib/7/albums/B/tracks/T", std::nullopt},
      {"0/lib/7/folders", dlna::ObjectId{K::Folders, 7, ""}},
      {"0/lib/7/folders/" + jazz, dlna::ObjectId{K::Folder, 7, "/music/Jazz"}},
      {"0/lib/7/folders/" + jazz + "=", std::nullopt},
      {"0/lib/7/folders/" + jazz + "/tracks/T", std::nullopt},
      {"0/lib/7/folders/L3", std::nullopt},  // non-zero trailing bits
      {"0/lib/7/folders/a+b", std::nullopt},
      {"0/lib//artists", std::nullopt},
      {"0/lib/7/", std::nullopt},
      {"0/lib/7/albumsX", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dlna::parse_object_id(c.id), c.want) << c.id;
}

TEST(ObjectIdTest, PathsRoundTripAndStrictDecodingRefusesTheRest) {
  // The short paths of one to four bytes cover each possible remainder of a three-byte base64
  // group, where unpadded encoding is easiest to get wrong.
  for (const std::string path : {"/music/Jazz", "/m/Beyonc\xc3\xa9 & Jay-Z/l'\xc3\xa9t\xc3\xa9 ", "/", "/a",
                                 "/ab", "/abc", "/m/\xe2\x99\xab?=+/"}) {
    const auto e = dlna::encode_path(path);
    // "/" would split the object id, and "=" and "+" are refused by the decoder, so the encoder
    // must not produce any of the three.
    EXPECT_EQ(e.find_first_of("=+/"), std::string::npos) << path;
    EXPECT_EQ(dlna::decode_path(e), path) << path;
  }
  EXPECT_EQ(dlna::encode_path("/music/Jazz"), "L211c2ljL0pheno");
  // A path is bytes: names that are not UTF-8 come back as they went.
  for (const std::string path : {"/m/Caf\xe9 Latin", "/m/\xff\xfe/\x80", "/m/a\nb/100%25"}) {
    EXPECT_EQ(dlna::decode_path(dlna::encode_path(path)), path) << path;
    // The outer parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as separating macro arguments.
    EXPECT_EQ(dlna::parse_object_id("0/lib/7/folders/" + dlna::encode_path(path)),
              (dlna::ObjectId{K::Folder, 7, path}));
  }
  // The valid text has 15 characters, that is 90 bits for 11 bytes and two spare bits. Seventeen
  // characters leave one alone in its group, which can't hold a byte.
  EXPECT_EQ(dlna::decode_path("L211c2ljL0phenoAA"), std::nullopt);  // 1 char past a group
  EXPECT_EQ(dlna::decode_path("L211c2ljL0phenoA"), std::nullopt);   // a NUL byte
  // Ending in "p" instead of "o" sets one of the two spare bits. Accepting it would give one
  // folder two different ids, so the decoder refuses whatever the encoder wouldn't write.
  EXPECT_EQ(dlna::decode_path("L211c2ljL0phenp"), std::nullopt);    // low bits set
  EXPECT_EQ(dlna::decode_path("L211c2ljL0phen=="), std::nullopt);
  EXPECT_EQ(dlna::decode_path(""), "");
}

// The start is compared byte for byte, so the order and spacing of the namespace declarations are
// fixed along with their values.
constexpr std::string_view header =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
// A std::string and not a string_view, so that the expected documents below can join it to
// literals with +.
const std::string flags = "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

// Strips what every document shares, so that a case spells out just its elements. The 12 is the
// length of "</DIDL-Lite>".
std::string body_of(std::string doc) {
  EXPECT_TRUE(doc.starts_with(header));
  EXPECT_TRUE(doc.ends_with("</DIDL-Lite>"));
  return doc.substr(header.size(), doc.size() - header.size() - 12);
}

TEST(DidlBuilderTest, WritesEachElementKind) {
  EXPECT_EQ(header.size(), 209u);
  // A builder with nothing added still gives a complete document, header and closing tag, 221
  // bytes in all.
  EXPECT_EQ(dlna::DidlBuilder("http://h:1").build().size(), 209u + 12);
  {
    dlna::DidlBuilder b("http://h:1");
    // Text and attributes are escaped differently: in the title "&", "<" and ">" are replaced
    // while both kinds of quotes stay as they are.
    b.add_container("0/lib/1/artists", "0", "Tom & \"Jerry\" <l'ami>", 4, "object.container");
    EXPECT_EQ(
        body_of(std::move(b).build()),
        "<container id=\"0/lib/1/artists\" parentID=\"0\" childCount=\"4\" restricted=\"1\">"
        "<dc:title>Tom &amp; \"Jerry\" &lt;l'ami&gt;</dc:title><upnp:class>object.container</upnp:class>"
        "</container>");
  }
  {
    dlna::DidlBuilder b("http://h:1");
    // The id is made from the library number and the encoded path, while the parent id is written
    // as given. The call passes no child count, and the element says 1.
    b.add_folder(2, "Jazz", "/music/Jazz", "0/lib/2/folders");
    EXPECT_EQ(
        body_of(std::move(b).build()),
        "<container id=\"0/lib/2/folders/L211c2ljL0pheno\" parentID=\"0/lib/2/folders\" childCount=\"1\" "
        "restricted=\"1\"><dc:title>Jazz</dc:title><upnp:class>object.container.storageFolder</upnp:class>"
        "</container>");
  }
  {
    dlna::DidlBuilder b("http://h:1");
    // A missing artist is written as "Unknown" in both creator and artist, whereas a missing year
    // or cover leaves its element out. The quote in the id sits in an attribute, so here it does
    // become &quot;.
    b.add_album(3,
                {.id = "b\"1",
                 .title = "A<B>",
                 .artist = std::nullopt,
                 .year = std::nullopt,
                 .track_count = 9,
                 .has_cover = false},
                "0/lib/3/albums");
    // The album is listed under an artist, yet its id stays under 0/lib/3/albums: one album keeps
    // one id whichever way it was reached. The year isn't padded, so 987 gives "987-01-01".
    b.add_album(
        3, {.id = "b2", .title = "T", .artist = "Nina", .year = 987, .track_count = 1, .has_cover = true},
        "0/lib/3/artists/x");
    EXPECT_EQ(
        body_of(std::move(b).build()),
        "<container id=\"0/lib/3/albums/b&quot;1\" parentID=\"0/lib/3/albums\" childCount=\"9\" "
        "restricted=\"1\"><dc:title>A&lt;B&gt;</dc:title><upnp:class>object.container.album.musicAlbum"
        "</upnp:class><dc:creator>Unknown</dc:creator><upnp:artist>Unknown</upnp:artist></container>"
        "<container id=\"0/lib/3/albums/b2\" parentID=\"0/lib/3/artists/x\" childCount=\"1\" "
        "restricted=\"1\"><dc:title>T</dc:title><upnp:class>object.container.album.musicAlbum</upnp:class>"
        "<dc:creator>Nina</dc:creator><upnp:artist>Nina</upnp:artist><dc:date>987-01-01</dc:date>"
        "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h:1/cover/album:b2</upnp:albumArtURI>"
        "</container>");
  }
  {
    dlna::DidlBuilder b("http://h:1");
    // Sets just the fields the element can't do without, to show that each unset value drops its
    // attribute or element instead of being written as 0 or empty.
    dlna::DlnaTrack bare;
    bare.id = "t1";
    bare.title = "Bare";
    bare.mime = "audio/flac";
    b.add_track(bare, "0/lib/1/albums/B");
    // A track's id, unlike an album's, is built on its parent: the parent id, "/tracks/", then the
    // track id. The media URL uses the bare track id.
    EXPECT_EQ(body_of(std::move(b).build()),
              "<item id=\"0/lib/1/albums/B/tracks/t1\" parentID=\"0/lib/1/albums/B\" restricted=\"1\">"
              "<dc:title>Bare</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
              "<dc:creator>Unknown</dc:creator><upnp:artist>Unknown</upnp:artist>"
              "<res protocolInfo=\"http-get:*:audio/flac:" +
                  flags + "\">http://h:1/media/t1</res></item>");
  }
  {
    dlna::DidlBuilder b("http://h:1");
    // An empty artist is not a missing one, so it is written empty and not as "Unknown". The
    // control character 0x0b isn't allowed in XML 1.0 and becomes U+FFFD.
    b.add_track({.id = "t&2",
                 .title = "Full\x0b",
                 .artist = "",
                 .album = "Al",
                 .track_number = 3,
                 .mime = "audio/mpeg",
                 .size = 1234,
                 .duration_secs = 3725,
                 .bitrate_kbps = 320,
                 .sample_rate = 44100,
                 .bits_per_sample = 16,
                 .channels = 2,
                 .has_cover = true},
                "P");
    // The bitrate goes out in bytes per second: 320 * 1000 / 8 = 40000. The duration of 3725
    // seconds is 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(
        body_of(std::move(b).build()),
        "<item id=\"P/tracks/t&amp;2\" parentID=\"P\" restricted=\"1\"><dc:title>Full\xef\xbf\xbd</dc:title>"
        "<upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:creator></dc:creator><upnp:artist>"
        "</upnp:artist><upnp:album>Al</upnp:album><upnp:originalTrackNumber>3</upnp:originalTrackNumber>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:" +
            flags +
            "\" size=\"1234\" duration=\"1:02:05.000\" bitrate=\"40000\" sampleFrequency=\"44100\" "
            "bitsPerSample=\"16\" nrAudioChannels=\"2\">http://h:1/media/t&amp;2</res>"
            "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h:1/cover/track:t&amp;2</upnp:albumArtURI>"
            "</item>");
  }
}

// The escaped form is the head and the plain document escaped as text, byte
// for byte, whatever the values hold (markup, quotes, controls, bytes that
// are not UTF-8).
TEST(DidlBuilderTest, EscapedFormIsThePlainDocumentEscaped) {
  // Holds one of each awkward thing, including a ready-made "&amp;" that must be escaped again
  // like any other text, since treating it as already done would change the value.
  const std::string odd = "Tom & \"Jerry\" <l'ami>\x0b\t \xc3\xa9 \xff\xfe &amp;";
  // Both builders get the very same calls, so the two outputs can differ just by the escaping.
  const auto fill = [&](dlna::DidlBuilder& b) {
    b.add_container("0/lib/1/\"a&", "0<", odd, 4, "object.container");
    b.add_folder(2, odd, "/music/\xff<Jazz>", "0/lib/2/folders");
    b.add_album(3, {.id = odd, .title = odd, .artist = odd, .year = 1971, .track_count = 9, .has_cover = true},
                odd);
    b.add_album(3, {.id = "b", .title = "", .artist = std::nullopt}, "P");
    b.add_track({.id = odd,
                 .title = odd,
                 .artist = odd,
                 .album = odd,
                 .track_number = 3,
                 .mime = odd,
                 .size = 1234,
                 .duration_secs = 3725,
                 .bitrate_kbps = 320,
                 .sample_rate = 44100,
                 .bits_per_sample = 16,
                 .channels = 2,
                 .has_cover = true},
                odd);
    b.add_track({.id = "t", .title = "T", .mime = "audio/flac"}, "P");
  };
  dlna::DidlBuilder plain("http://h:1/&<x>");
  fill(plain);
  // The head is written as it stands, even in escaped form, so the opening tag of Result remains
  // markup around the escaped document.
  dlna::DidlBuilder escaped("http://h:1/&<x>", {.head = "<Result>", .escaped = true});
  fill(escaped);
  std::string want = "<Result>";
  // Values in the plain document are already escaped once, so an "&" in a title ends up as
  // "&amp;amp;" here. Appending to `want` keeps the head in front, untouched.
  dlna::append_xml_text(want, std::move(plain).build());
  EXPECT_EQ(std::move(escaped).build(), want);
}

TEST(DidlBuilderTest, FormatsDurations) {
  // Hours aren't padded while minutes and seconds take two digits: 215 is 3 * 60 + 35, hence
  // "0:03:35.000". The input is whole seconds, so the milliseconds are zeros.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "0:00:00.000"}, {215, "0:03:35.000"}, {3725, "1:02:05.000"}, {36000, "10:00:00.000"}};
  for (const auto& [secs, text] : cases) EXPECT_EQ(dlna::didl_duration(secs), text);
}

// `inner` is inserted unescaped, which lets the tests place markup, entities or broken XML inside
// the action.
std::string envelope(std::string_view inner) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">" +
         std::string(inner) + "</u:Browse></s:Body></s:Envelope>";
}

TEST(SoapReaderTest, ReadsArgumentsByLocalName) {
  // Prefixes and attributes don't matter, so u:BrowseFlag is found as "BrowseFlag". Text is
  // trimmed and its entities decoded, and when ObjectID comes twice the first one counts.
  const auto args =
      dlna::soap_arguments(envelope("<ObjectID> 0/lib/1/albums/a&amp;b </ObjectID><u:BrowseFlag "
                                    "xsi:type=\"string\">BrowseMetadata</u:BrowseFlag>"
                                    "<StartingIndex>+5</StartingIndex><ObjectID>second</ObjectID><Filter/>"));
  EXPECT_EQ(args.at("ObjectID"), "0/lib/1/albums/a&b");
  EXPECT_EQ(args.at("BrowseFlag"), "BrowseMetadata");
  // The value stays text with its sign; turning it into a number is left to parse_u32_argument.
  EXPECT_EQ(args.at("StartingIndex"), "+5");
  // An empty element is present with an empty value, which differs from an argument that wasn't
  // sent.
  EXPECT_EQ(args.at("Filter"), "");
  // A header before the body and arguments outside the action are ignored.
  const auto headed = dlna::soap_arguments(
      "<s:Envelope xmlns:s=\"x\"><s:Header><ObjectID>h</ObjectID></s:Header><s:Body><u:Browse xmlns:u=\"y\">"
      "<ObjectID>b</ObjectID></u:Browse><u:Other xmlns:u=\"y\"><RequestedCount>9</RequestedCount></u:Other>"
      "</s:Body></s:Envelope>");
  // Neither the ObjectID in the header nor the argument of the second action is counted: reading
  // stops at the first action in the body.
  EXPECT_EQ(headed.size(), 1u);
  EXPECT_EQ(headed.at("ObjectID"), "b");
}

// A refused body gives an empty map and not the arguments read so far, so a caller can't act on
// half a request.
TEST(SoapReaderTest, RefusedBodiesGiveNoArguments) {
  const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                          envelope("<ObjectID>&x;</ObjectID>");
  // Each entity repeats the one before it ten times. Starting from ten characters in "a", nine
  // more levels make "j" stand for 10^10 characters, far too many to expand in memory.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    // Subtracting from a char gives an int, which fmt would print as a number; the cast keeps it a
    // letter.
    const std::string ref = fmt::format("&{};", static_cast<char>(c - 1));
    laughs += fmt::format("<!ENTITY {} \"", c);
    for (int i = 0; i < 10; ++i) laughs += ref;
    laughs += "\">";
  }
  laughs += "]>" + envelope("<ObjectID>&j;</ObjectID>");
  std::string deep = envelope("<ObjectID>x</ObjectID>");
  std::string nested;
  // These elements are opened inside the action and not closed. The reader has to give up without
  // using up the stack on 100000 levels.
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  deep.insert(deep.find("<ObjectID>"), nested);
  std::string many;
  // Every name is different, so the count really reaches 65 instead of collapsing into one
  // argument by the first-wins rule.
  for (int i = 0; i < 65; ++i) many += fmt::format("<A{}>v</A{}>", i, i);
  // The long value is 65537 characters, one past what is accepted. The cut at 150 falls within the
  // start tag of Browse, before any argument.
  const std::string cases[] = {
      xxe,
      laughs,
      deep,
      envelope(many),
      envelope("<ObjectID>" + std::string(64 * 1024 + 1, 'x') + "</ObjectID>"),
      envelope("<ObjectID>x</ObjectID>").substr(0, 150),  // cut short
      envelope("<ObjectID>&undefined;</ObjectID>"),
      "",
  };
  // Some of these inputs are hundreds of kilobytes long, so a failure message shows no more than
  // the first 120 characters.
  for (const auto& c : cases) EXPECT_TRUE(dlna::soap_arguments(c).empty()) << c.substr(0, 120);
  // The other side of the limit: a value of exactly 65536 characters still goes through.
  EXPECT_EQ(dlna::soap_arguments(envelope("<ObjectID>" + std::string(64 * 1024, 'x') + "</ObjectID>")).size(),
            1u);
}

TEST(SoapReaderTest, ReadsUnsignedArguments) {
  // A bad number gives nullopt and not 0, so the caller can tell it from a real zero. Blanks are
  // refused here because soap_arguments has already trimmed the text.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {{"5", 5},
                                                                        {"+5", 5},
                                                                        {"-1", std::nullopt},
                                                                        {"5x", std::nullopt},
                                                                        {"", std::nullopt},
                                                                        {"4294967295", UINT32_MAX},
                                                                        {"4294967296", std::nullopt},
                                                                        {"++5", std::nullopt},
                                                                        {" 5", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(dlna::parse_u32_argument(text), want) << text;
}

// Kept answers stay within the budget, the least recently used leaving
// first; a newer generation drops them all, an older one is never kept.
TEST(BrowseCacheTest, KeepsWithinItsBudgetAndOneGeneration) {
  // An entry costs its key plus its value, here 1 + 9 = 10 bytes. Two fit in 29, and a third would
  // make 30.
  dlna::BrowseCache cache(29);
  cache.store("a", 1, std::string(9, 'a'));
  cache.store("b", 1, std::string(9, 'b'));
  // This lookup is part of the setup: without it "a" would be the oldest entry and leave in place
  // of "b".
  EXPECT_EQ(cache.find("a", 1), std::string(9, 'a'));  // a is now the most recent
  cache.store("c", 1, std::string(9, 'c'));             // 30 bytes would pass: b leaves
  EXPECT_EQ(cache.find("b", 1), std::nullopt);
  EXPECT_EQ(cache.find("a", 1), std::string(9, 'a'));
  EXPECT_EQ(cache.find("c", 1), std::string(9, 'c'));
  EXPECT_EQ(cache.bytes(), 20u);
  // The entry would cost 3 + 40 = 43 bytes. It is turned away before anything is evicted, so the
  // two smaller answers remain.
  cache.store("big", 1, std::string(40, 'x'));  // alone past the budget: not kept
  EXPECT_EQ(cache.size(), 2u);

  // A lookup alone is enough to move the cache to the newer generation; no store is needed to drop
  // the old answers.
  EXPECT_EQ(cache.find("a", 2), std::nullopt);  // generation 2 seen: all dropped
  EXPECT_EQ(cache.size(), 0u);
  // An answer computed before the change may arrive after it. Keeping it would bring outdated
  // content back, so the store is ignored.
  cache.store("a", 1, "late answer of generation 1");
  EXPECT_EQ(cache.find("a", 2), std::nullopt);
  cache.store("a", 2, "fresh");
  EXPECT_EQ(cache.find("a", 2), "fresh");
  // A lookup for an older generation finds nothing, even though the key is present for the current
  // one.
  EXPECT_EQ(cache.find("a", 1), std::nullopt);
}

}  // namespace
}  // namespace kal::test

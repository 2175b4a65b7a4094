// The DLNA client's readers as pure functions: description addresses,
// device descriptions, rebased URLs, the probe summary, Browse counters,
// DIDL-Lite items, resources and containers.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/client_text.hpp"

namespace kal::core::dlna_client {
namespace {

using catalog::Folder;
using catalog::RemoteSong;

TEST(DlnaClient, Candidates) {
  using List = std::vector<std::string>;
  // The list is compared element by element, so the order of the three file names is part of what
  // the test fixes.
  const auto three = [](std::string origin) {
    return List{origin + "/rootDesc.xml", origin + "/description.xml", origin + "/DeviceDescription.xml"};
  };
  const std::pair<std::string_view, List> cases[] = {
      {"10.0.0.5:8200", three("http://10.0.0.5:8200")},
      {"  10.0.0.5:8200///  ", three("http://10.0.0.5:8200")},
      {"nas.lan:8200", three("http://nas.lan:8200")},
      {"https://nas.lan", three("https://nas.lan")},
      {"http://10.0.0.5:8200/desc.xml", {"http://10.0.0.5:8200/desc.xml"}},
      {"localhost:8200/rootDesc.xml", {"http://127.0.0.1:8200/rootDesc.xml"}},
      {"http://LocalHost:8200/a/", {"http://127.0.0.1:8200/a"}},
      {"localhost.lan:8200", three("http://localhost.lan:8200")},
      {"http://mylocalhost:1/x", {"http://mylocalhost:1/x"}},
      {"http://user@localhost/x", {"http://user@127.0.0.1/x"}},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(client::candidates(typed), want) << typed;
}

// The text of `extra` lands directly under root, before device, which is where URLBase belongs.
// Both arguments are inserted raw, so callers pass finished XML.
std::string description(std::string_view services, std::string_view extra = "") {
  return fmt::format(R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">{}<device>
<UDN>uuid:abc</UDN><friendlyName>Salon &amp; co</friendlyName><modelName>minidlna</modelName>
<modelNumber>1.3.0</modelNumber><serviceList>{}</serviceList></device></root>)",
                     extra, services);
}

// This service has a usable controlURL but the wrong type. Placed ahead of the ContentDirectory,
// it shows that the choice is made by service type and not by taking the first controlURL found.
constexpr std::string_view manager =
    "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
    "<controlURL>/ctl/CM</controlURL></service>";
constexpr std::string_view directory =
    "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
    "<controlURL>/ctl/CD</controlURL></service>";

TEST(DlnaClient, ParseDescription) {
  const auto d = client::parse_description(description(fmt::format("{}{}", manager, directory)),
                                           "http://10.0.0.5:8200/rootDesc.xml");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->udn, "uuid:abc");
  EXPECT_EQ(d->friendly_name, "Salon & co");
  EXPECT_EQ(d->model_name, "minidlna");
  EXPECT_EQ(d->model_number, "1.3.0");
  EXPECT_EQ(d->control_url, "http://10.0.0.5:8200/ctl/CD");

  // A ContentDirectory without controlURL gives way to a later one.
  const std::string bare = "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType></service>";
  // The service type here has another URN prefix and version 2, and is still taken as a
  // ContentDirectory.
  const auto later = client::parse_description(
      description(bare + "<service><serviceType>urn:x:ContentDirectory:2</serviceType><controlURL>cd</controlURL></service>"),
      "http://10.0.0.5:8200/dev/desc.xml");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->control_url, "http://10.0.0.5:8200/cd");  // relative to the origin (the base)
  // One service has a URL but the wrong type, the other the right type but no URL. The two halves
  // must not be combined, so there is no description at all.
  EXPECT_FALSE(client::parse_description(description(std::string(manager) + bare), "http://h/d.xml"));
  EXPECT_FALSE(client::parse_description("not xml", "http://h/d.xml"));

  // Without a namespace the elements are still found. A missing name gets the default label, and a
  // blank modelNumber counts as absent rather than as a space.
  const auto defaults = client::parse_description(
      "<root><device><modelNumber> </modelNumber><serviceList>" + std::string(directory) + "</serviceList></device></root>",
      "http://h:1/d.xml");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->friendly_name, "Serveur DLNA");
  EXPECT_EQ(defaults->udn, "");
  EXPECT_EQ(defaults->model_number, std::nullopt);
  // The description keeps a missing UDN as an empty string, whereas info_of turns it into nullopt,
  // so users of the info can tell "no id" from an id.
  EXPECT_EQ(client::info_of(*defaults).server_version, std::nullopt);
  EXPECT_EQ(client::info_of(*defaults).unique_id, std::nullopt);

  // URLBase wins over the location; the control URL is then rebased on the location's host.
  const auto based = client::parse_description(
      description("<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
                  "<controlURL>ctl/CD</controlURL></service>",
                  "<URLBase>http://172.17.0.2:8200/base/</URLBase>"),
      "http://10.0.0.5:8200/rootDesc.xml");
  ASSERT_TRUE(based);
  EXPECT_EQ(based->control_url, "http://10.0.0.5:8200/base/ctl/CD");

  const auto info = client::info_of(*d);
  EXPECT_EQ(info.server_type, "DLNA");
  EXPECT_EQ(info.server_version, "1.3.0");
  EXPECT_EQ(info.display_name, "Salon & co");
  EXPECT_EQ(info.unique_id, "uuid:abc");
  EXPECT_FALSE(info.open_subsonic);
  EXPECT_TRUE(info.extensions.empty());
}

// The host of the base replaces that of the URL when their effective ports agree. Scheme, port,
// path, query and fragment stay those of the URL, so an explicit ":80" or ":443" survives.
// Anything that can't be compared, such as a relative path or a URN, comes back unchanged.
TEST(DlnaClient, Rebase) {
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"http://10.0.0.5:8200/d.xml", "http://172.17.0.2:8200/MediaItems/1.flac", "http://10.0.0.5:8200/MediaItems/1.flac"},
      {"http://10.0.0.5:8200/d.xml", "http://172.17.0.2:9000/x", "http://172.17.0.2:9000/x"},  // another port
      {"http://10.0.0.5:8200/d.xml", "http://10.0.0.5:9000/x", "http://10.0.0.5:9000/x"},
      {"http://10.0.0.5/d.xml", "http://172.17.0.2:80/x?a=1#f", "http://10.0.0.5:80/x?a=1#f"},  // 80 == default
      {"https://nas/d.xml", "https://10.1.1.1:443/x", "https://nas:443/x"},
      {"http://10.0.0.5/d.xml", "https://172.17.0.2/x", "https://172.17.0.2/x"},  // 80 against 443
      {"http://10.0.0.5:8200/d.xml", "http://10.0.0.5:8200/x", "http://10.0.0.5:8200/x"},
      {"not a url", "http://a/x", "http://a/x"},
      {"http://10.0.0.5/d.xml", "/relative", "/relative"},
      {"urn:x:y", "urn:a:b", "urn:a:b"},
  };
  for (const auto& [base, url, want] : cases) EXPECT_EQ(client::rebase(base, url), want) << base << " " << url;
}

// A counter that can't be read is 0, not an error: a minus sign, a stray letter, a leading blank
// or a value past 4294967295 all end there. One leading plus and leading zeros are accepted.
TEST(DlnaClient, Counters) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"12", 12},  {"+12", 12}, {"-1", 0}, {"", 0}, {"+", 0}, {"1a", 0}, {" 7", 0},
      {"4294967295", 4294967295u}, {"4294967296", 0}, {"99999999999999999999", 0}, {"0012", 12},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(client::read_counter(text), want) << text;

  const auto page = client::read_page(
      "<s:Envelope><s:Body><u:BrowseResponse><Result>&lt;DIDL-Lite&gt;&lt;/DIDL-Lite&gt;</Result>"
      "<NumberReturned> +12 </NumberReturned><TotalMatches>-1</TotalMatches></u:BrowseResponse></s:Body></s:Envelope>");
  // The Result text is unescaped once, which turns it back into a DIDL-Lite document ready for the
  // catalog readers.
  EXPECT_EQ(page.didl, "<DIDL-Lite></DIDL-Lite>");
  // read_counter refuses a leading blank, as " 7" shows above, so read_page has to trim the
  // element's text before " +12 " can give 12.
  EXPECT_EQ(page.returned, 12u);
  EXPECT_EQ(page.total, 0u);
  EXPECT_EQ(client::read_page("<x/>"), client::Page{});
}

// Wraps a body in an item tag the way parse_item receives them, as two separate pieces. The last
// argument matters when the item has no album, since the album id is then derived from the
// container.
std::optional<RemoteSong> item(std::string_view body, std::string_view id = "64$1", std::string_view path = "Music",
                               std::string_view container = "64") {
  const std::string tag = fmt::format(R"(<item id="{}" parentID="64" restricted="1">)", id);
  return catalog::parse_item(tag, body, path, container);
}

// The numbers are chosen so that a wrong unit shows: bitrate is in bytes per second, so 40000 * 8
// / 1000 gives 320 kbit/s, and 0:03:25.500 is 3 * 60 + 25.5 = 205.5 seconds.
constexpr std::string_view flac_res =
    R"(<res protocolInfo="http-get:*:audio/x-flac:*" size="1234" duration="0:03:25.500" bitrate="40000" )"
    R"(bitsPerSample="24" sampleFrequency="96000" nrAudioChannels="2">http://10.0.0.5/M/1.flac</res>)";

TEST(DlnaCatalog, ParseItemFields) {
  const auto song = item(fmt::format(
      "<dc:title>Song</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
      "<upnp:artist role=\"Performer\">A</upnp:artist><upnp:artist>B</upnp:artist>"
      "<upnp:artist role=\"AlbumArtist\">C</upnp:artist><upnp:artist role=\"Composer\">Z</upnp:artist>"
      "<dc:creator>Cr</dc:creator><upnp:album>Al</upnp:album><dc:date>1997-05-12</dc:date>"
      "<upnp:genre>Jazz</upnp:genre><upnp:genre>Blues</upnp:genre>"
      "<upnp:originalTrackNumber>3</upnp:originalTrackNumber><upnp:originalDiscNumber>99999</upnp:originalDiscNumber>"
      "<upnp:albumArtURI>http://10.0.0.5/c.jpg</upnp:albumArtURI>{}",
      flac_res));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->id, "64$1");
  EXPECT_EQ(song->title, "Song");
  // The artist without a role and the Performer are joined in document order. AlbumArtist goes to
  // its own field, Composer is left out, and dc:creator isn't needed once an artist was found.
  EXPECT_EQ(song->artist, "A; B");
  EXPECT_EQ(song->album_artist, "C");
  EXPECT_EQ(song->album, "Al");
  // The hash covers album artist, a 0x01 separator and album. The literal is split in two because
  // "\x01Al" would be read as the single byte 0x1A followed by "l".
  EXPECT_EQ(song->album_id, catalog::short_hash("C\x01" "Al"));
  EXPECT_EQ(song->year, 1997);
  EXPECT_EQ(song->genre, "Jazz");
  EXPECT_EQ(song->track, 3);
  // A disc number too large for 16 bits is clamped to 65535 instead of wrapping around.
  EXPECT_EQ(song->disc, 65535);
  EXPECT_EQ(song->duration, 205.5);
  EXPECT_EQ(song->bit_rate, 320u);
  EXPECT_EQ(song->bit_depth, 24u);
  EXPECT_EQ(song->sampling_rate, 96000u);
  EXPECT_EQ(song->channels, 2u);
  EXPECT_EQ(song->size, 1234);
  EXPECT_EQ(song->suffix, "flac");
  EXPECT_EQ(song->cover_art, "http://10.0.0.5/c.jpg");
  // The path is built from the container's path, the title and the suffix, not from the resource's
  // URL, which ends in 1.flac.
  EXPECT_EQ(song->server_path, "Music/Song.flac");
  EXPECT_EQ(song->user_rating, std::nullopt);
  EXPECT_FALSE(song->starred);
}

TEST(DlnaCatalog, ParseItemEdges) {
  const std::string res(flac_res);
  // Leaves out the title and the album on purpose, so each case shows the fallbacks unless `extra`
  // supplies them.
  const auto audio = [&](std::string extra) {
    return "<upnp:class>object.item.audioItem</upnp:class>" + extra + res;
  };
  EXPECT_TRUE(item(audio("")));
  // An audio resource isn't enough: the class must say audioItem, and an item with no class is
  // refused as well.
  EXPECT_FALSE(item("<upnp:class>object.item.videoItem</upnp:class>" + res));
  EXPECT_FALSE(item(res));
  EXPECT_FALSE(catalog::parse_item("<item>", audio(""), "", "c"));
  EXPECT_FALSE(item(audio(""), ""));  // an empty id names nothing to fetch again
  EXPECT_FALSE(item("<upnp:class>object.item.audioItem</upnp:class>"
                    "<res protocolInfo=\"http-get:*:image/jpeg:*\">http://h/c.jpg</res>"));

  // Only a composer: the creator; no album: the container's hash, the id as title.
  const auto composer = item(audio("<upnp:artist role=\"composer\">Z</upnp:artist><dc:creator>Cr</dc:creator>"), "a/b%c");
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->artist, "Cr");
  EXPECT_EQ(composer->album_artist, std::nullopt);
  EXPECT_EQ(composer->album_id, catalog::short_hash("64"));
  EXPECT_EQ(composer->title, "a/b%c");
  // Both "/" and "%" are escaped. Escaping "%" too is what makes the step reversible: "%252F"
  // decodes in a single pass to the text "%2F", not to a slash.
  EXPECT_EQ(composer->id, "a%2Fb%25c");
  EXPECT_EQ(catalog::unescape_id("a%2Fb%252F"), "a/b%2F");
  EXPECT_EQ(catalog::unescape_id(catalog::escape_id("x/%2F%/")), "x/%2F%/");

  // The same album and album artist under two containers: one album id.
  const std::string album = audio("<upnp:album>Al</upnp:album><upnp:albumArtist>AA</upnp:albumArtist>");
  EXPECT_EQ(item(album, "1", "p", "c1")->album_id, item(album, "2", "q", "c2")->album_id);
  EXPECT_EQ(item(audio(""), "1", "p", "c1")->album_id, item(audio(""), "2", "p", "c1")->album_id);

  // Just the first four characters are read, and they must form a number: "+997x" gives 997 and
  // "-500" gives -500, while "199" is too short.
  const std::pair<std::string, std::optional<std::int64_t>> dates[] = {
      {"1997-05-12", 1997}, {"199", std::nullopt}, {"A997", std::nullopt}, {"+997x", 997}, {"-500", -500},
  };
  for (const auto& [date, want] : dates)
    EXPECT_EQ(item(audio("<dc:date>" + date + "</dc:date>"))->year, want) << date;

  // Fractions are cut off, not rounded, so "3.9" is track 3. Zero and negative numbers mean no
  // track number.
  const std::pair<std::string, std::optional<std::uint16_t>> tracks[] = {
      {"3", 3}, {"3.9", 3}, {"0", std::nullopt}, {"-2", std::nullopt}, {"x", std::nullopt}, {" 7 ", 7},
  };
  for (const auto& [t, want] : tracks)
    EXPECT_EQ(item(audio("<upnp:originalTrackNumber>" + t + "</upnp:originalTrackNumber>"))->track, want) << t;
}

TEST(DlnaCatalog, PickResAndSuffix) {
  const std::string transcoded = "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_CI=1\">http://h/t.mp3</res>";
  const std::string source = "<res protocolInfo=\"http-get:*:audio/x-flac:*\">http://h/s.flac</res>";
  // CI=1 marks a converted stream, so the source wins even when listed second. With nothing but
  // converted ones, the first in the document is taken.
  EXPECT_EQ(catalog::pick_res(transcoded + source)->url, "http://h/s.flac");
  const std::string transcoded2 = "<res protocolInfo=\"http-get:*:audio/L16:DLNA.ORG_CI=1\">http://h/t2</res>";
  EXPECT_EQ(catalog::pick_res(transcoded + transcoded2)->url, "http://h/t.mp3");
  // A resource with no protocolInfo, or with wildcards, still qualifies, whereas a stated image
  // type or a blank URL rules it out.
  EXPECT_EQ(catalog::pick_res("<res>  http://h/a.mp3 </res>")->url, "http://h/a.mp3");
  EXPECT_EQ(catalog::pick_res("<res protocolInfo=\"*:*:*:*\">http://h/a</res>")->url, "http://h/a");
  EXPECT_FALSE(catalog::pick_res("<res protocolInfo=\"http-get:*:image/png:*\">http://h/a.png</res>"));
  EXPECT_FALSE(catalog::pick_res("<res protocolInfo=\"http-get:*:audio/mpeg:*\"> </res>"));
  EXPECT_FALSE(catalog::pick_res(""));

  // The URL's extension comes first, lowercased and without the query; the MIME type is the
  // fallback. "toolong" and "b-c" don't pass as extensions, nor does a dot in a directory name or
  // a fragment.
  const std::tuple<std::string_view, std::string_view, std::optional<std::string>> cases[] = {
      {"http://h/track.FLAC?x=1", "", "flac"},
      {"http://h/12345", "<res protocolInfo=\"http-get:*:audio/x-flac:*\">", "flac"},
      {"http://h/12345", "<res protocolInfo=\"http-get:*:AUDIO/MPEG\">", "mp3"},
      {"http://h/12345", "<res protocolInfo=\"http-get:*:audio/L16;rate=44100:*\">", std::nullopt},
      {"http://h/a.toolong", "<res protocolInfo=\"http-get:*:audio/x-dsf:*\">", "dsf"},
      {"http://h/a.b-c", "", std::nullopt},
      {"http://h/x.y/z#a.mp3", "", std::nullopt},
  };
  for (const auto& [url, tag, want] : cases) EXPECT_EQ(catalog::suffix_of(url, tag), want) << url;

  const auto plain = item("<upnp:class>object.item.audioItem</upnp:class><dc:title>T</dc:title>"
                          "<res protocolInfo=\"http-get:*:audio/x-unknown:*\">http://h/12345</res>");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->suffix, std::nullopt);
  // With no suffix known, the path ends at the title, without a trailing dot.
  EXPECT_EQ(plain->server_path, "Music/T");
}

TEST(DlnaCatalog, ShortHashAndFolders) {
  EXPECT_EQ(catalog::short_hash(""), "d41d8cd98f00b204");
  // The expected text is the first sixteen hex digits of the MD5 digest of "abc", half of its
  // usual length.
  EXPECT_EQ(catalog::short_hash("abc"), "900150983cd24fb0");
  // A container without an id is skipped, since nothing could be browsed with it, and items are
  // passed over. An unreadable childCount leaves the folder in the list with an unknown count,
  // unlike read_counter's 0.
  const auto folders = catalog::parse_folders(
      R"(<DIDL-Lite><container id="1" childCount="+7"><dc:title>A &amp; B</dc:title></container>)"
      R"(<container childCount="3"><dc:title>no id</dc:title></container>)"
      R"(<container id="2" childCount="-1"/><item id="i"/><container id="3" childCount="x"></container></DIDL-Lite>)");
  const std::vector<Folder> want{{"1", "A & B", 7}, {"2", "", std::nullopt}, {"3", "", std::nullopt}};
  EXPECT_EQ(folders, want);
  EXPECT_TRUE(catalog::parse_folders("").empty());
  EXPECT_TRUE(catalog::parse_folders("<DIDL-Lite><item id=\"1\"/></DIDL-Lite>").empty());
}

}  // namespace
}  // namespace kal::core::dlna_client

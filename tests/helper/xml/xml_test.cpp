/*
 * Pins the behaviour of a small XML reader through tables of input and expected output. Searches
 * locate elements by name and give back offsets, raw slices or decoded text; the decode, escape
 * and attribute tables fix how single values are read and written. The last tests feed the
 * elements found by tagged() into the queries that pick resources, child texts and containers.
 * Text lookup and spans are each run twice, by direct scan and through a TagIndex built over the
 * same text, and both ways must agree.
 */
#include "helper/xml/xml.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xml = kal::helper::xml;

namespace {

using Opt = std::optional<std::string>;

TEST(XmlSearch, TextOfFirstElement) {
  struct Case {
    std::string text;
    std::string tag;
    Opt expected;
  };
  // Element names are compared without their prefix and with case: `title` finds `<dc:title>`,
  // while asking for `dc:title` finds nothing. Comments, CDATA sections and processing
  // instructions are skipped as units, so a `</title>` inside CDATA does not end the element, and
  // one that is never closed hides all that follows it. An element that is present but empty gives
  // an empty text; one that is absent or never closed gives nullopt.
  static const Case cases[] = {
      {"<dc:title>A</dc:title><upnp:album>B</upnp:album>", "title", "A"},
      {"<dc:title>A</dc:title><upnp:album>B</upnp:album>", "album", "B"},
      {"<dc:title>A</dc:title><upnp:album>B</upnp:album>", "dc:title", std::nullopt},
      {"<x:title>A</y:title>", "title", "A"},
      {"</title><title>A</title>", "title", "A"},
      {"<title/>", "title", ""},
      {"<title />", "title", ""},
      {"<title></title>", "title", ""},
      {"<Title>A</Title>", "title", std::nullopt},
      {"<!-- <title>X</title> --><title>Y</title>", "title", "Y"},
      {"<title><![CDATA[a < b & c]]></title>", "title", "a < b & c"},
      {"<title><![CDATA[</title>]]></title>", "title", "</title>"},
      {"<title>A &amp; B</title>", "title", "A & B"},
      {"<title>  \n A \u00A0</title>", "title", "A"},
      {"<a><b>1</b>", "a", std::nullopt},
      {"<?xml version=\"1.0\"?><!DOCTYPE x><title>T</title>", "title", "T"},
      {"<title lang='fr' x=\"1\">T</title>", "title", "T"},
      {"<title\n>T</title\n>", "title", "T"},
      {"<titles>X</titles><title>T</title>", "title", "T"},
      {"<!-- never closed <title>T</title>", "title", std::nullopt},
      {"<![CDATA[ never closed <title>T</title>", "title", std::nullopt},
      {"<? never closed <title>T</title>", "title", std::nullopt},
      {"<title>T</title", "title", std::nullopt},
      {"", "title", std::nullopt},
      {"no markup", "title", std::nullopt},
      {"<title>A</title><title>B</title>", "title", "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml::text(c.text, c.tag), c.expected) << c.text << " / " << c.tag;
    // Read from the one-walk index, the same.
    EXPECT_EQ(xml::text(c.text, xml::TagIndex(c.text), c.tag), c.expected) << c.text << " / " << c.tag;
  }
}

TEST(XmlSearch, Spans) {
  struct Case {
    std::string text;
    std::string tag;
    std::vector<xml::Span> expected;
  };
  // A span holds four offsets, ends exclusive: the start tag's begin and end, then the end tag's.
  // In the second case `<a>` covers 0 to 3 and `</a>` 4 to 8. A self-closing tag has no end tag,
  // so its last three offsets are equal, as in {18, 22, 22, 22}. Inner elements of the same name
  // are counted to find the matching end tag but get no span of their own, and a stray end tag
  // before the first start tag is passed over.
  static const Case cases[] = {
      {"<item><item>A</item></item>", "item", {{0, 6, 20, 27}}},
      {"<a>1</a>x<b>2</b>y<a/>z", "a", {{0, 3, 4, 8}, {18, 22, 22, 22}}},
      {"<res/>", "res", {{0, 6, 6, 6}}},
      {"<item id='1' />", "item", {{0, 15, 15, 15}}},
      {"<i><i/></i>", "i", {{0, 3, 7, 11}}},
      {"<p:i>x</q:i>", "i", {{0, 5, 6, 12}}},
      {"<a><a></a>", "a", {}},
      {"<a><b>1</b><a>2</a></a><b/>", "b", {{3, 6, 7, 11}, {23, 27, 27, 27}}},
      {"</b><a>x</a><b>y</b>", "b", {{12, 15, 16, 20}}},
      {"<a x='1'>1</a><a\t>2</a>", "a", {{0, 9, 10, 14}, {14, 18, 19, 23}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml::spans(c.text, c.tag), c.expected) << c.text;
    EXPECT_EQ(xml::TagIndex(c.text).spans(c.tag), c.expected) << c.text;
  }
}

TEST(XmlSearch, TaggedFirstAndNested) {
  const std::string doc =
      "<DIDL-Lite><item id=\"1\"><dc:title>One</dc:title><res protocolInfo='http-get:*:audio/flac:*'>u1</res>"
      "</item><item id='2'/><item id=\"3\"><item>inner</item></item></DIDL-Lite>";
  const std::vector<xml::Element> items = xml::tagged(doc, "item");
  // Four `<item` start tags but three results: the nested one stays inside its parent's `inner`.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].start_tag, "<item id=\"1\">");
  EXPECT_EQ(items[0].inner, "<dc:title>One</dc:title><res protocolInfo='http-get:*:audio/flac:*'>u1</res>");
  EXPECT_EQ(items[1].start_tag, "<item id='2'/>");
  EXPECT_EQ(items[1].inner, "");
  EXPECT_EQ(items[2].inner, "<item>inner</item>");
  EXPECT_EQ(xml::first(doc, "title"), std::optional<std::string_view>("One"));
  EXPECT_EQ(xml::first(doc, "album"), std::nullopt);
  // first() returns the inner text as written, with `&amp;` intact, where text() would decode and
  // trim it.
  EXPECT_EQ(xml::first("<t>a &amp; b</t>", "t"), std::optional<std::string_view>("a &amp; b"));
}

TEST(XmlSearch, Without) {
  struct Case {
    std::string text;
    std::string tag;
    std::string expected;
  };
  // Removal takes the whole element, tags included, and joins what was on either side, so `y<a/>z`
  // becomes `yz`. A start tag without its end forms no element, and the text comes back unchanged.
  static const Case cases[] = {
      {"<a>1</a>x<b>2</b>y<a/>z", "a", "x<b>2</b>yz"},
      {"no element", "a", "no element"},
      {"<r><desc>x</desc><t>1</t><desc/></r>", "desc", "<r><t>1</t></r>"},
      {"<a>never closed", "a", "<a>never closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml::without(c.text, c.tag), c.expected) << c.text;
}

TEST(XmlDecode, References) {
  struct Case {
    std::string text;
    std::string expected;
  };
  using namespace std::string_literals;
  // Decoding is a single pass whose output is not read again: `&amp;lt;` gives `&lt;`, not `<`. A
  // reference that cannot be resolved stays as written instead of failing; this covers unknown
  // names, surrogates, values above 10FFFF and characters XML forbids. Decimal references are
  // accepted up to eight digits, so the nine-digit form of 65 is left alone although its value is
  // valid. A closed CDATA section loses its wrapper and its content is copied undecoded.
  static const Case cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&nosuch;", "&nosuch;"},
      {"&#65;&#x41;&#X41;&#x6a;&#x6A;", "AAAjj"},
      {"&#233;&#x1F3B5;&#x10FFFF;", "é🎵\U0010FFFF"},
      {"&#xD800;", "&#xD800;"},
      {"&#xDFFF;", "&#xDFFF;"},
      {"&#x110000;", "&#x110000;"},
      {"&amp;lt;", "&lt;"},
      {"&LT;", "&LT;"},
      {"&#;&#x;&#xG1;&#-1;&#+1;", "&#;&#x;&#xG1;&#-1;&#+1;"},
      {"&#00000065;", "A"},
      {"&#000000065;", "&#000000065;"},
      {"&amp", "&amp"},
      {"a & b", "a & b"},
      {"&&amp;", "&&"},
      {"x<![CDATA[&amp; <b>]]>y&amp;", "x&amp; <b>y&"},
      {"<![CDATA[never closed &amp;", "<![CDATA[never closed &amp;"},
      // Not XML characters: left as written.
      {"&#0;", "&#0;"},
      {"&#x0;", "&#x0;"},
      {"&#1;&#8;&#11;&#12;&#31;&#x1F;", "&#1;&#8;&#11;&#12;&#31;&#x1F;"},
      {"&#xFFFE;&#xFFFF;", "&#xFFFE;&#xFFFF;"},
      {"&#9;&#10;&#13;&#32;&#xFFFD;&#x10000;", "\t\n\r \uFFFD\U00010000"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(xml::decode(c.text), c.expected) << c.text;
}

TEST(XmlEscape, RoundTrip) {
  const std::string text = "a<b & \"c\" 'd'";
  EXPECT_EQ(xml::escape(text), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;");
  EXPECT_EQ(xml::decode(xml::escape(text)), text);
  EXPECT_EQ(xml::escape("é>🎵"), "é&gt;🎵");
  EXPECT_EQ(xml::escape(""), "");
  // Control characters that XML cannot carry become U+FFFD, the bytes EF BF BD, while a tab
  // passes. Such a text does not survive the round trip checked above.
  EXPECT_EQ(xml::escape("a\x01\tb\x1f", xml::Quotes::none), "a\xEF\xBF\xBD\tb\xEF\xBF\xBD");
  EXPECT_EQ(xml::escape("\"'", xml::Quotes::double_only), "&quot;'");
}

TEST(XmlAttr, Table) {
  struct Case {
    std::string text;
    std::string name;
    Opt expected;
  };
  // Unlike element names, attribute names are matched whole, so `dc:id` is not `id`. Values must
  // be quoted, are decoded but not trimmed, and may contain the other kind of quote. A bare name
  // without `=` is stepped over, which is why `<i id id='2'>` still gives 2. An empty value is a
  // result; a missing or unclosed one is nullopt.
  static const Case cases[] = {
      {"xid='1' id='2'", "id", "2"},
      {"id = '3'", "id", "3"},
      {"id=3", "id", std::nullopt},
      {"id=", "id", std::nullopt},
      {"id= ", "id", std::nullopt},
      {"title='a &amp; b'", "title", "a & b"},
      {"dc:id='4'", "id", std::nullopt},
      {"<item id=\"5\" parentID='0'>", "id", "5"},
      {"<item id=\"5\" parentID='0'>", "parentID", "0"},
      {"<i a=\"it's\" b='say \"hi\"'>", "a", "it's"},
      {"<i a=\"it's\" b='say \"hi\"'>", "b", "say \"hi\""},
      {"<i a='  spaced  '>", "a", "  spaced  "},
      {"<i a=''>", "a", ""},
      {"<i a='never closed>", "a", std::nullopt},
      {"<i\ta\n=\n'x'>", "a", "x"},
      {"<i\u00A0a='x'>", "a", "x"},
      {"<i ID='x'>", "id", std::nullopt},
      {"<i idx='1' id='2'>", "id", "2"},
      {"<i id id='2'>", "id", "2"},
      {"<i role=artist id='2'>", "role", std::nullopt},
      {"<i a='&#0;'>", "a", "&#0;"},
      {"<i>", "id", std::nullopt},
      {"<i id='1'>", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(xml::attr(c.text, c.name), c.expected) << c.text << " / " << c.name;
}

TEST(XmlQueries, ProtocolInfoMimes) {
  const std::string item =
      "<item>"
      "<res protocolInfo=\"http-get:*:video/mp4:*\">http://h/v.mp4</res>"
      "<res protocolInfo=\"http-get:*:audio/flac:DLNA.ORG_CI=1\">http://h/t.flac?a=1&amp;b=2</res>"
      "<res protocolInfo=\"http-get:*:audio/mpeg:*\">  </res>"
      "<res>http://h/plain</res>"
      "<res protocolInfo='*:*:*:*'> http://h/any </res>"
      "<res protocolInfo='http-get:*:image/jpeg:*'>http://h/c.jpg</res>"
      "</item>";
  const std::vector<xml::Resource> found = xml::protocol_info_mimes(xml::tagged(item, "res"));
  // Six resources go in and three come out. The video and image types are dropped, and so is the
  // audio one whose address is blank. A resource without protocolInfo and one with wildcards are
  // both kept, with the address trimmed and decoded.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].url, "http://h/t.flac?a=1&b=2");
  EXPECT_EQ(found[0].start_tag, "<res protocolInfo=\"http-get:*:audio/flac:DLNA.ORG_CI=1\">");
  EXPECT_EQ(found[1].url, "http://h/plain");
  EXPECT_EQ(found[2].url, "http://h/any");
}

TEST(XmlQueries, ChildTexts) {
  const std::string item =
      "<upnp:artist role=\"Composer\">Bach</upnp:artist><upnp:artist>Gould</upnp:artist>"
      "<upnp:artist role='Performer'> Anna &amp; Co </upnp:artist><upnp:artist role='Performer'> "
      "</upnp:artist>";
  const auto artists = xml::tagged(item, "artist");
  // The filter receives the role attribute, or nullopt when there is none, so `Gould` passes here
  // only because of `!role`. The last performer passes the filter too but holds only a blank, and
  // blank texts are left out.
  const auto performers = xml::child_texts(
      artists, [](const std::optional<std::string>& role) { return !role || *role == "Performer"; });
  EXPECT_EQ(performers, (std::vector<std::string>{"Gould", "Anna & Co"}));
  const auto composers =
      xml::child_texts(artists, [](const std::optional<std::string>& role) { return role == "Composer"; });
  EXPECT_EQ(composers, (std::vector<std::string>{"Bach"}));
}

TEST(XmlQueries, ContainerFields) {
  const std::string didl =
      "<DIDL-Lite>"
      "<container id=\"1$2\" childCount=\"12\"><dc:title>Rock &amp; Roll</dc:title></container>"
      "<container childCount='3'><dc:title>No id</dc:title></container>"
      "<container id='a' childCount='-1'></container>"
      "<container id='b' childCount='4294967296'><title> T </title></container>"
      "<container id='c' childCount='4294967295'/>"
      "<container id='d' childCount=' 7'/>"
      "</DIDL-Lite>";
  const auto fields = xml::container_fields(xml::tagged(didl, "container"));
  // Six containers give five records: the one without an id is skipped, so fields[1] is already
  // `a`. A child count must be plain digits that fit 32 unsigned bits: 4294967295 is taken, while
  // 4294967296, `-1` and ` 7` leave it empty without dropping the container.
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].id, "1$2");
  EXPECT_EQ(fields[0].title, "Rock & Roll");
  EXPECT_EQ(fields[0].child_count, 12u);
  EXPECT_EQ(fields[1].id, "a");
  EXPECT_EQ(fields[1].title, "");
  EXPECT_EQ(fields[1].child_count, std::nullopt);
  EXPECT_EQ(fields[2].title, "T");
  EXPECT_EQ(fields[2].child_count, std::nullopt);
  EXPECT_EQ(fields[3].child_count, 4294967295u);
  EXPECT_EQ(fields[4].child_count, std::nullopt);
}

}  // namespace

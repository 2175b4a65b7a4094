// HLS playlists: the master and media forms, their tags and defaults, the
// attribute lists, the address resolution and the variant chosen.
#include "core/radio/hls.hpp"

#include <gtest/gtest.h>

namespace {

namespace hls = kal::core::radio::hls;

constexpr std::string_view base = "http://radio.example/live/index.m3u8";

// Reports a refused text or a master list as a test failure and then still returns an empty Media.
// The caller therefore goes on with default values, where std::get on the wrong alternative would
// throw. ASSERT macros cannot be used here because they return void.
hls::Media media_of(std::string_view text) {
  auto parsed = hls::parse(text, base);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed || !std::holds_alternative<hls::Media>(*parsed)) {
    ADD_FAILURE() << "not a media list: " << text;
    return {};
  }
  return std::get<hls::Media>(*parsed);
}

TEST(HlsParse, RefusesWhatDoesNotStartWithTheHeader) {
  // The header has to be the first thing after blank space. The byte order mark and the leading
  // #EXTINF each put something before it and are refused, while the text accepted at the end of
  // this test has just blank lines and a space in front.
  for (std::string_view text : {"", "\xEF\xBB\xBF#EXTM3U\nseg.ts\n", "#EXTINF:1,\n#EXTM3U\n", "<html>", "seg.ts"}) {
    auto parsed = hls::parse(text, base);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), "ce n'est pas une liste HLS");
  }
  EXPECT_TRUE(hls::parse("\n  \t\n #EXTM3U\n", base).has_value());
}

TEST(HlsParse, MediaListWithItsTagsAndTitles) {
  const std::string lf =
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:100\n\n"
      "#EXTINF:10.0,Artist - Song\nseg1.ts\n"
      "#EXTINF:10.0,\n/a/seg2.ts\n"
      "#EXTINF:10.0\n../b.ts\n"
      "#EXTINF:10.0,title=\"Name\"\nhttp://OTHER.example:8000/c.ts\n"
      "#EXT-X-UNKNOWN:1\n  //cdn.example/d.ts  \n#EXT-X-ENDLIST\n";
  std::string crlf;
  // Each line feed becomes two CRLF pairs, so this copy has carriage returns and also a blank line
  // between every #EXTINF and its address. It must parse to the same result as the plain text,
  // which shows that a blank line does not use up a pending title.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n\r\n") : std::string(1, c);
  for (const auto& text : {lf, crlf}) {
    const auto m = media_of(text);
    EXPECT_EQ(m.target_duration, 4.0);
    EXPECT_EQ(m.media_sequence, 100u);
    EXPECT_TRUE(m.end_list);
    EXPECT_FALSE(m.has_map);
    // Addresses resolve against /live/index.m3u8: a bare name stays under /live/, a leading slash
    // replaces the whole path, ../ climbs to the root, and // keeps just the scheme. A title is
    // kept when free text follows the comma; an empty one, a missing comma and the title="Name"
    // form each give none.
    const std::vector<hls::Segment> want{
        {"http://radio.example/live/seg1.ts", "Artist - Song"},
        {"http://radio.example/a/seg2.ts", std::nullopt},
        {"http://radio.example/b.ts", std::nullopt},
        {"http://other.example:8000/c.ts", std::nullopt},
        {"http://cdn.example/d.ts", std::nullopt},
    };
    EXPECT_EQ(m.segments, want);
  }
}

TEST(HlsParse, MediaDefaults) {
  struct Case {
    std::string_view text;
    double target;
    std::uint64_t sequence;
    bool map;
  };
  // A value that cannot be read leaves the default, 6 seconds or sequence 0. This covers abc, the
  // negative -1 and 99999999999999999999, which is above the 64-bit limit of 18446744073709551615.
  // A repeated tag takes the later value, so 2 then 1.5 gives 1.5, with the spaces around it
  // ignored.
  for (const auto& c : std::initializer_list<Case>{
           {"#EXTM3U\n", 6.0, 0, false},
           {"#EXTM3U\n#EXT-X-TARGETDURATION:abc\n#EXT-X-MEDIA-SEQUENCE:-1\n", 6.0, 0, false},
           {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-TARGETDURATION: 1.5 \n#EXT-X-MEDIA-SEQUENCE:+7\n", 1.5, 7, false},
           {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n#EXT-X-MAP:URI=\"init.mp4\"\n", 6.0, 0, true},
       }) {
    const auto m = media_of(c.text);
    EXPECT_EQ(m.target_duration, c.target) << c.text;
    EXPECT_EQ(m.media_sequence, c.sequence) << c.text;
    EXPECT_EQ(m.has_map, c.map) << c.text;
    EXPECT_TRUE(m.segments.empty());
  }
}

TEST(HlsParse, MasterListTakesOverSegments) {
  // One #EXT-X-STREAM-INF makes the result a master, even after a segment was read. Of two such
  // tags in a row the second counts, hence 128000 and not 1 for hi.m3u8. Bandwidths of abc and
  // 2^64 become 0, and last.ts is left out because no such tag announces it.
  const auto parsed = hls::parse(
      "#EXTM3U\n#EXTINF:2,Kept\nfirst.ts\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=abc\nlow/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-STREAM-INF:BANDWIDTH=+128000,CODECS=\"mp4a.40.2,avc1\"\nhi.m3u8\n"
      "#EXTINF:2,Pending\n#EXT-X-STREAM-INF:BANDWIDTH=18446744073709551616\nhttps://x.example/v\nlast.ts\n",
      base);
  ASSERT_TRUE(parsed && std::holds_alternative<hls::Master>(*parsed));
  const std::vector<hls::Variant> want{
      {"http://radio.example/live/low/index.m3u8", std::nullopt, 0},
      {"http://radio.example/live/hi.m3u8", "mp4a.40.2,avc1", 128000},
      {"https://x.example/v", std::nullopt, 0},
  };
  EXPECT_EQ(std::get<hls::Master>(*parsed).variants, want);
}

TEST(HlsAttribute, Table) {
  const std::string_view list = "BANDWIDTH=1,CODECS=\"mp4a.40.2,avc1.4d401e\",RESOLUTION=1x1";
  struct Case {
    std::string_view list, name;
    std::optional<std::string_view> want;
  };
  // Names match in any case, and a comma inside quotes does not end the value. An unclosed quote
  // loses its own attribute and those after it, so B is not found while A, which comes earlier,
  // still reads 1. Spaces around a name are dropped but those of an unquoted value are kept.
  for (const auto& c : std::initializer_list<Case>{
           {list, "codecs", "mp4a.40.2,avc1.4d401e"},
           {list, "RESOLUTION", "1x1"},
           {list, "bandwidth", "1"},
           {list, "FRAME-RATE", std::nullopt},
           {"BANDWIDTH=\"128000\"", "BANDWIDTH", "128000"},
           {" KEY = v ,B=2", "KEY", " v "},
           {"A=1,CODECS=\"mp4a,B=2", "CODECS", std::nullopt},
           {"A=1,CODECS=\"mp4a,B=2", "B", std::nullopt},
           {"A=1,CODECS=\"mp4a,B=2", "A", "1"},
           {"noequals", "noequals", std::nullopt},
           {"", "A", std::nullopt},
       })
    EXPECT_EQ(hls::attribute(c.list, c.name), c.want) << c.list << " " << c.name;
}

TEST(HlsJoin, Table) {
  struct Case {
    std::string_view base, reference, want;
  };
  // Scheme and host come out in lower case, while path and query keep theirs; a host alone gains a
  // slash. When the base or the reference cannot be parsed, the reference comes back unchanged, as
  // for "not a url" and "bad ref".
  for (const auto& c : std::initializer_list<Case>{
           {base, "seg1.ts", "http://radio.example/live/seg1.ts"},
           {base, "/a/seg1.ts", "http://radio.example/a/seg1.ts"},
           {base, "../b.ts", "http://radio.example/b.ts"},
           {base, "//CDN.example/x.ts?a=1", "http://cdn.example/x.ts?a=1"},
           {base, "HTTPS://Other.Example", "https://other.example/"},
           {base, "file:///etc/passwd", "file:///etc/passwd"},
           {"https://Radio.Example:8443/x/", "y.ts", "https://radio.example:8443/x/y.ts"},
           {"not a url", "seg1.ts", "seg1.ts"},
           {"/live/index.m3u8", "http://a.example/s.ts", "http://a.example/s.ts"},
           {base, "bad ref", "bad ref"},
       })
    EXPECT_EQ(hls::join(c.base, c.reference), c.want) << c.base << " + " << c.reference;
}

TEST(HlsPick, Table) {
  using V = hls::Variant;
  struct Case {
    std::vector<V> variants;
    std::optional<std::size_t> want;
  };
  // An mp4a.40.2 variant wins over mp4a.40.5 even at half its bandwidth, and over one without
  // codecs at the same bandwidth. Among the three without it, 96000 is chosen over both 64000 and
  // 200000. A lone variant with bandwidth 0 is still taken.
  for (const auto& c : std::initializer_list<Case>{
           {{}, std::nullopt},
           {{V{"a", "mp4a.40.5", 128000}, V{"b", "mp4a.40.2", 64000}}, 1},
           {{V{"a", "mp4a.40.5", 64000}, V{"b", "mp4a.40.29", 96000}}, 1},
           {{V{"a", std::nullopt, 64000}, V{"b", "mp4a.40.2", 64000}}, 1},
           {{V{"a", std::nullopt, 64000}, V{"b", "MP4A.40.5", 96000}, V{"c", "mp4a.40.5", 200000}}, 1},
           {{V{"a", "mp4a.40.2", 0}}, 0},
       }) {
    // The expectation compares addresses, so the result must point into the vector passed in. It
    // is valid just as long as that vector is.
    const auto* got = hls::pick(c.variants);
    if (!c.want)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_EQ(got, &c.variants[*c.want]);
  }
}

}  // namespace

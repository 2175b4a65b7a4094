// The ICY reading: metadata blocks separated from the audio however the
// chunks fall, a block's title, the answer's headers and labels, the estimate.
#include "core/radio/icy.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace icy = kal::core::radio::icy;
using kal::core::live::TitleAt;

// One metadata block of `text`, padded with NULs to a multiple of 16.
std::string block(const std::string& text) {
  // The length byte counts units of 16, rounded up. The 29 characters of title_block("X") give 2,
  // so the block is 33 bytes with its length byte. Text above 255 * 16 = 4080 bytes would not fit
  // that byte.
  const std::size_t l = (text.size() + 15) / 16;
  std::string out(1, static_cast<char>(l));
  out += text;
  out.resize(1 + l * 16, '\0');
  return out;
}

std::string title_block(const std::string& title) { return block("StreamTitle='" + title + "';StreamUrl='';"); }

// A recorded ICY stream: `pieces` audio pieces of `interval` bytes, each but
// the first preceded by a block; the audio and the titles at their positions.
struct Recording {
  std::string wire, audio;
  std::vector<TitleAt> titles;  // absolute positions in `audio`
};

Recording record(std::size_t interval, int pieces) {
  Recording r;
  // A fixed seed gives the same audio on each run. Its bytes take any value, quotes and NULs
  // included, so the splitter has to go by counts and not by content.
  std::mt19937 random(3);
  for (int i = 0; i < pieces; ++i) {
    if (i > 0) {
      if (i % 3 == 0) {
        r.wire += std::string(1, '\0');  // L = 0: no block
      } else {
        const std::string title = "Artist " + std::to_string(i) + " - Song";
        r.wire += title_block(title);
        // The position is taken before the piece is added, because a title applies from the audio
        // that follows it. The first one is thus at one interval, 16000 in the test below.
        r.titles.push_back({r.audio.size(), title});
      }
    }
    std::string piece(interval, '\0');
    for (char& c : piece) c = static_cast<char>(random());
    r.wire += piece;
    r.audio += piece;
  }
  return r;
}

// Splits `wire` in chunks of the given sizes (cycled): all audio, all titles
// at absolute positions.
Recording split(const std::string& wire, std::size_t interval, const std::vector<std::size_t>& sizes) {
  // One splitter serves the whole wire, since it must remember between calls how far it is in an
  // interval or a block.
  icy::Splitter splitter(interval);
  Recording out;
  std::string audio;
  std::vector<TitleAt> titles;
  std::size_t at = 0;
  for (std::size_t i = 0; at < wire.size(); ++i) {
    // The last chunk is cut to what remains. The list must not be empty, and needs a size above 0,
    // or the loop would not advance.
    const std::size_t n = std::min(sizes[i % sizes.size()], wire.size() - at);
    // Each call replaces the contents of both outputs, so they can be reused here without clearing
    // them.
    splitter.split(std::string_view(wire).substr(at, n), audio, titles);
    at += n;
    // Offsets count from the start of the chunk's own audio. They become absolute by adding the
    // audio gathered so far, which is why this runs before the new audio is appended.
    for (auto& t : titles) out.titles.push_back({out.audio.size() + t.offset, t.title});
    out.audio += audio;
  }
  return out;
}

bool same_titles(const std::vector<TitleAt>& a, const std::vector<TitleAt>& b) {
  // Checked first so that the loop below does not index past the end of the shorter list.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].offset != b[i].offset || a[i].title != b[i].title) return false;
  return true;
}

TEST(IcySplitter, GivesOneStreamHoweverTheChunksFall) {
  const std::size_t interval = 16000;
  const Recording r = record(interval, 12);
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> size(1, 64 * 1024);
  // Chunks of 1 cut at every possible place. With an interval of 16000, the first chunk of that
  // size ends just before a length byte and one of 16001 just after it, while 64 KiB spans several
  // blocks at once.
  std::vector<std::vector<std::size_t>> cuts = {{1}, {2}, {17}, {interval}, {interval + 1}, {64 * 1024}};
  for (int i = 0; i < 20; ++i) {
    std::vector<std::size_t> sizes;
    for (int k = 0; k < 50; ++k) sizes.push_back(size(random));
    cuts.push_back(sizes);
  }
  for (const auto& sizes : cuts) {
    const Recording got = split(r.wire, interval, sizes);
    // Compared inside ASSERT_TRUE so that a failure does not print two strings of 192000 bytes.
    ASSERT_TRUE(got.audio == r.audio) << sizes.front();
    ASSERT_TRUE(same_titles(got.titles, r.titles)) << sizes.front();
  }
}

TEST(IcySplitter, PlacesTitlesInTheirChunk) {
  std::string audio;
  std::vector<TitleAt> titles;
  {
    // No interval: every byte is audio.
    icy::Splitter none(std::nullopt);
    none.split(title_block("X"), audio, titles);
    EXPECT_EQ(audio, title_block("X"));
    EXPECT_TRUE(titles.empty());
  }
  // A block over three chunks, completed at offset 0 of the last one's audio.
  icy::Splitter s(4);
  const std::string b = title_block("Artist - Song");
  // The block is 49 bytes: a length of 3 and 48 of padded text. This chunk ends after the length
  // byte and four characters, the next brings ten more, and the third the remaining 34.
  s.split("abcd" + b.substr(0, 5), audio, titles);
  EXPECT_EQ(audio, "abcd");
  EXPECT_TRUE(titles.empty());
  s.split(b.substr(5, 10), audio, titles);
  EXPECT_EQ(audio, "");
  // After the block come four audio bytes, a zero length that adds no title, and the first two
  // bytes of the next interval.
  s.split(b.substr(15) + "efgh" + std::string(1, '\0') + "ij", audio, titles);
  EXPECT_EQ(audio, "efghij");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].offset, 0u);
  EXPECT_EQ(titles[0].title, "Artist - Song");
  // A chunk of metadata only: its title waits for the next audio, at 0.
  s.split("kl" + title_block("Next"), audio, titles);
  EXPECT_EQ(audio, "kl");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].offset, 2u);
  // A full interval of four, so that the next chunk starts exactly on a length byte.
  s.split("mnop", audio, titles);
  s.split(title_block("Alone"), audio, titles);
  EXPECT_EQ(audio, "");
  EXPECT_TRUE(titles.empty());
  s.split("qr", audio, titles);
  EXPECT_EQ(audio, "qr");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].offset, 0u);
  EXPECT_EQ(titles[0].title, "Alone");
}

TEST(IcyBlock, ReadsTheStreamTitle) {
  struct Case {
    std::string block;
    std::optional<std::string> title;
  } cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='http://x';", "Artist - Song"},
      {std::string("StreamTitle='Song") + std::string(7, '\0'), "Song"},
      {std::string("StreamTitle='Song''") + std::string(3, '\0'), "Song"},
      {"StreamTitle='';", std::nullopt},
      {"StreamTitle=' - ';", std::nullopt},
      {"StreamTitle='  spaced  ';", "spaced"},
      {"StreamUrl='x';", std::nullopt},
      {"StreamTitle='Caf\xE9';", "Caf\xC3\xA9"},          // ISO 8859-1
      {"StreamTitle='Caf\xC3\xA9';", "Caf\xC3\xA9"},      // UTF-8
      {"StreamTitle='It's';", "It's"},
      {"", std::nullopt},
  };
  // A title ends at the quote before the semicolon, which keeps the apostrophe of "It's", or at
  // the padding when the semicolon is missing. Blank titles and a lone dash give none. Bytes that
  // are not valid UTF-8 are read as ISO 8859-1, so E9 becomes C3 A9, while valid UTF-8 is left as
  // it is.
  for (const Case& c : cases) EXPECT_EQ(icy::read_block(c.block), c.title) << c.block;
}

TEST(IcyHeaders, ReadTheAnswer) {
  using V = std::optional<std::string_view>;
  struct Rate {
    V value;
    std::optional<std::uint32_t> rate;
  } rates[] = {{"128,128", 128}, {" 64 ", 64}, {"+96", 96}, {"0", std::nullopt}, {"x", std::nullopt},
               {"4294967296", std::nullopt}, {std::nullopt, std::nullopt}, {"", std::nullopt}};
  // The first number of a list is taken, so "128,128" gives 128. Zero counts as no rate, and so
  // does 4294967296, one more than 32 bits hold.
  for (const Rate& c : rates) EXPECT_EQ(icy::read_bitrate(c.value), c.rate) << c.value.value_or("(none)");
  struct Interval {
    V value;
    std::optional<std::uint64_t> interval;
  } intervals[] = {{"16000", 16000}, {" 8192\t", 8192}, {"0", std::nullopt}, {"16000,1", std::nullopt},
                   {"abc", std::nullopt}, {std::nullopt, std::nullopt}};
  // Stricter than the bitrate: "16000,1" is refused as a whole. An interval of 0 gives none.
  for (const Interval& c : intervals) EXPECT_EQ(icy::read_metaint(c.value), c.interval);
  const std::string bad = "caf\xC3\xA9";
  // Bytes beyond ASCII make the header count as absent even when they are valid UTF-8, just as a
  // null pointer does.
  EXPECT_FALSE(icy::header_text(&bad).has_value());
  EXPECT_FALSE(icy::header_text(nullptr).has_value());

  struct Kind {
    std::string_view type, url;
    bool web, hls;
    std::string_view label;
  } kinds[] = {
      {"text/html; charset=utf-8", "http://r/x", true, false, "mp3"},
      {"TEXT/HTML", "http://r/x.ogg", false, false, "ogg"},
      {"application/vnd.apple.mpegurl", "http://r/live", false, true, "mp3"},
      {"audio/x-mpegurl", "http://r/live", false, true, "mp3"},
      {"", "http://r/Live.M3U8?x=1", false, true, "mp3"},
      {"audio/mpeg", "http://r/x?f=a.m3u8", false, false, "mp3"},
      {"audio/mpeg; charset=x", "http://r/x", false, false, "mp3"},
      {"audio/aacp", "http://r/x", false, false, "aac"},
      {"application/octet-stream", "http://r/x.aacp?y=1", false, false, "aac"},
      {"application/octet-stream", "http://r/x", false, false, "mp3"},
      {" Audio/Ogg ;", "http://r/x", false, false, "ogg"},
      {"audio/opus", "http://r/x", false, false, "ogg"},
      {"audio/x-flac", "http://r/x", false, false, "flac"},
      {"", "http://r/x.opus#t", false, false, "ogg"},
  };
  // An HTML type is not a web page when the path ends in .ogg. The .m3u8 ending counts in the
  // path, in any case, but not in the query. The label comes from the type, then from the path as
  // in x.aacp, and falls back to mp3.
  for (const Kind& k : kinds) {
    EXPECT_EQ(icy::is_web_page(k.type), k.web) << k.type;
    EXPECT_EQ(icy::is_hls(k.type, k.url), k.hls) << k.type << " " << k.url;
    EXPECT_EQ(icy::label(k.type, k.url), k.label) << k.type << " " << k.url;
  }
}

TEST(IcyEstimate, WaitsEightSeconds) {
  struct Case {
    double seconds;
    std::uint64_t total;
    std::optional<std::uint32_t> rate;
  } cases[] = {{10.0, 1'250'000, 1000}, {8.0, 1'250'000, std::nullopt}, {-1.0, 5, std::nullopt},
               {9.0, 0, 0}, {8.5, 1'000'000'000'000'000ull, 0xFFFFFFFFu}};
  // 1,250,000 bytes in 10 seconds are 1000 kbit/s. Exactly 8.0 seconds is still too early, and no
  // bytes after 9 seconds give a rate of 0 and not an absent one. A result too large for 32 bits
  // is held at the maximum.
  for (const Case& c : cases) EXPECT_EQ(icy::estimate_bitrate(c.seconds, c.total), c.rate) << c.seconds;
}

}  // namespace

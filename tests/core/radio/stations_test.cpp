// The directory's answer read into stations: tags, country codes, one
// element's fields and the merging of one station's streams.
#include <gtest/gtest.h>

#include "core/radio/stations.hpp"

namespace {

using kal::core::radio::parse_station;
using kal::core::radio::split_tags;
using kal::entity::radio::RadioResult;
using kal::entity::radio::StreamVariant;
using kal::platform::json::Json;
namespace directory = kal::core::radio::directory;

using Tags = std::vector<std::string>;

// Tags are split at commas and semicolons but not at slashes, then trimmed and put in lower case,
// accented letters included. Empty ones, format words and bitrates are dropped, repeats are kept,
// and the list stops at six.
TEST(Stations, SplitTags) {
  // A leading digit does not make a bitrate: "128k" and "320KBPS" go, while "80s" and "1live"
  // stay.
  const struct {
    const char* text;
    Tags tags;
  } cases[] = {
      {"Pop, ROCK;  ; Radio;128k;80s;Jazz/Blues", {"pop", "rock", "80s", "jazz/blues"}},
      {"a,b,c,d,e,f,g,h", {"a", "b", "c", "d", "e", "f"}},
      {"320KBPS,64k,k-pop,1live", {"k-pop", "1live"}},
      {"FM;am;aac;mp3;ogg;hls;aac+;aacp;opus;flac;live;radio;stream;online;webradio;Internet Radio", {}},
      {"ÉTÉ, jazz, jazz", {"été", "jazz", "jazz"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_tags(c.text), c.tags) << c.text;
}

// The text must be exactly two letters and is not trimmed. "é" takes two bytes in UTF-8, so
// checking the length alone would let it through.
TEST(Stations, CountryCode) {
  const struct {
    const char* text;
    std::optional<std::string> code;
  } cases[] = {{"fr", "FR"}, {"Fr", "FR"}, {"FR", "FR"}, {"FRA", {}}, {"F", {}},
               {"1A", {}},   {" fr", {}},  {"é", {}},    {"", {}}};
  for (const auto& c : cases) EXPECT_EQ(directory::country_code(c.text), c.code) << c.text;
}

// A valid station that each case alters: a given key replaces the default or is added, so a case
// shows just what it tests.
Json element(Json fields) {
  Json e = {{"stationuuid", "u1"}, {"name", "Radio"}, {"url", "http://a/s"}};
  for (auto& [k, v] : fields.items()) e[k] = v;
  return e;
}

TEST(Stations, OneElement) {
  struct Case {
    const char* what;
    Json element;
    std::optional<std::string> url;  // nothing: left out
    // A case that names no codec or bitrate expects the station to have none.
    std::optional<std::string> codec = {};
    std::optional<std::uint32_t> bitrate = {};
  };
  // A blank url_resolved falls back to url, but one that is filled in is final: with rtsp the
  // station is left out although its url is usable. "HLS" is used only when the codec is unknown,
  // by the hls flag or a .m3u8 ending in either case. A bitrate must be a positive JSON integer,
  // so 128.0 and "128" are ignored.
  const Case cases[] = {
      {"blank url_resolved", element({{"url_resolved", "  "}}), "http://a/s"},
      {"url_resolved first, trimmed", element({{"url_resolved", " https://b/s "}}), "https://b/s"},
      {"rtsp chosen", element({{"url_resolved", "rtsp://b/s"}}), {}},
      {"no address", Json{{"name", "R"}}, {}},
      {"blank name", element({{"name", " "}}), {}},
      {"name not text", element({{"name", 3}}), {}},
      {"not an object", Json::array({1}), {}},
      {"unknown, hls 1", element({{"codec", "UNKNOWN"}, {"hls", 1}}), "http://a/s", "HLS"},
      {"hls 0, .M3U8", element({{"codec", "unknown"}, {"hls", 0}, {"url", "http://a/L.M3U8"}}), "http://a/L.M3U8",
       "HLS"},
      {"hls 0, plain", element({{"codec", "unknown"}, {"hls", 0}}), "http://a/s"},
      {"codec kept", element({{"codec", " MP3 "}, {"hls", 1}}), "http://a/s", "MP3"},
      {"bitrate 0", element({{"bitrate", 0}}), "http://a/s"},
      {"bitrate -1", element({{"bitrate", -1}}), "http://a/s"},
      {"bitrate 128.0", element({{"bitrate", 128.0}}), "http://a/s"},
      {"bitrate text", element({{"bitrate", "128"}}), "http://a/s"},
      {"bitrate 128", element({{"bitrate", 128}}), "http://a/s", {}, 128},
  };
  for (const Case& c : cases) {
    const std::optional<RadioResult> station = parse_station(c.element);
    ASSERT_EQ(station.has_value(), c.url.has_value()) << c.what;
    // A station rightly left out has no fields to compare, and reading them would dereference an
    // empty optional.
    if (!station) continue;
    EXPECT_EQ(station->stream_url, *c.url) << c.what;
    EXPECT_EQ(station->codec, c.codec) << c.what;
    EXPECT_EQ(station->bitrate, c.bitrate) << c.what;
  }
}

TEST(Stations, ElementFields) {
  const Json full = element({{"homepage", " https://home "}, {"favicon", "ftp://logo"}, {"countrycode", " fr "},
                             {"tags", " Rock,mp3 "}, {"codec", "AAC+"}, {"name", " Radio X "}});
  const std::optional<RadioResult> station = parse_station(full);
  ASSERT_TRUE(station);
  EXPECT_EQ(station->uuid, "u1");
  EXPECT_EQ(station->name, "Radio X");
  EXPECT_EQ(station->homepage, "https://home");
  // A logo that is not a web address is dropped without losing the station.
  EXPECT_EQ(station->favicon, std::nullopt);
  // The code is trimmed here but keeps its case, unlike the result of country_code(); merging
  // relies on the exact text.
  EXPECT_EQ(station->country_code, "fr");
  EXPECT_EQ(station->tags, Tags{"rock"});
  EXPECT_TRUE(station->reduced_quality);
  EXPECT_TRUE(station->variants.empty());
  // Tags of the wrong type count as none; they do not make the station invalid.
  const std::optional<RadioResult> bare = parse_station(Json{{"name", "R"}, {"url", "http://a"}, {"tags", 5}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->uuid, std::nullopt);
  EXPECT_TRUE(bare->tags.empty());
}

Json entry(const char* name, const char* country, const char* url, const char* codec, int bitrate) {
  Json e = {{"name", name}, {"url", url}, {"codec", codec}, {"bitrate", bitrate}};
  // A null country leaves the key out, which is how a station without a country is given.
  if (country != nullptr) e["countrycode"] = country;
  return e;
}

// Entries are one station when their names match, trimmed and without regard to case, and their
// countries match exactly: "FR" joins neither "fr" nor a missing country. The stations come out in
// the order of their first entries.
TEST(Stations, Merging) {
  using Variants = std::vector<StreamVariant>;
  struct Case {
    const char* what;
    Json answer;
    // The variants stay empty when only one stream is left; otherwise they list all streams, the
    // main one included.
    std::vector<std::pair<std::string, Variants>> results;  // main stream, variants
  };
  // Full quality ranks before reduced, then the higher bitrate wins: Radio X gives 320, 128, 64,
  // but MP3 at 64 beats AAC+ at 320. An address seen twice counts once even if its codec differs,
  // and so does an address that differs only in http or https when codec and bitrate agree.
  const Case cases[] = {
      {"Radio X",
       Json::array({entry("Radio X", "FR", "http://x/128", "MP3", 128),
                    entry("radio x ", "FR", "http://x/64", "AAC+", 64),
                    entry("RADIO X", "FR", "http://x/320", "MP3", 320)}),
       {{"http://x/320",
         {{"http://x/320", "MP3", 320, false},
          {"http://x/128", "MP3", 128, false},
          {"http://x/64", "AAC+", 64, true}}}}},
      {"FR and BE",
       Json::array({entry("R", "FR", "http://a", "MP3", 1), entry("R", "BE", "http://b", "MP3", 2)}),
       {{"http://a", {}}, {"http://b", {}}}},
      {"FR and none",
       Json::array({entry("R", "FR", "http://a", "MP3", 1), entry("R", nullptr, "http://b", "MP3", 2)}),
       {{"http://a", {}}, {"http://b", {}}}},
      {"FR and fr",
       Json::array({entry("R", "FR", "http://a", "MP3", 1), entry("R", "fr", "http://b", "MP3", 2)}),
       {{"http://a", {}}, {"http://b", {}}}},
      {"same address",
       Json::array({entry("R", "FR", "http://a", "MP3", 1), entry("R", "FR", "http://a", "AAC", 2)}),
       {{"http://a", {}}}},
      {"http and https",
       Json::array({entry("R", "FR", "http://a", "MP3", 128), entry("R", "FR", "https://a", "mp3", 128)}),
       {{"http://a", {}}}},
      {"reduced replaced by full",
       Json::array({entry("R", "FR", "http://a", "AAC+", 320), entry("R", "FR", "http://b", "MP3", 64)}),
       {{"http://b", {{"http://b", "MP3", 64, false}, {"http://a", "AAC+", 320, true}}}}},
      {"not an array", Json::object(), {}},
  };
  for (const Case& c : cases) {
    const std::vector<RadioResult> got = directory::parse_stations(c.answer);
    // The size must match before the loop, which indexes both lists.
    ASSERT_EQ(got.size(), c.results.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].stream_url, c.results[i].first) << c.what;
      EXPECT_EQ(got[i].variants, c.results[i].second) << c.what;
    }
  }
  const std::vector<RadioResult> x = directory::parse_stations(cases[0].answer);
  // The name is that of the entry whose stream was chosen, the third one, and not of the first
  // entry met.
  EXPECT_EQ(x[0].name, "RADIO X");
  EXPECT_EQ(x[0].bitrate, 320u);
}

}  // namespace

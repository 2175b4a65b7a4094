// Tags written by mutagen, read back by our ID3v2 reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "entity/audio/audio_json.hpp"
#include "support/mutagen.hpp"
#include "support/process.hpp"

namespace {
namespace id3v2 = kal::core::audio_metadata::tag_format::id3v2;
using kal::platform::json::Json;

// One round trip: the frames go to mutagen as JSON and the expected keys are compared with the
// parsed result. Fields that the expected object leaves out are not checked, so a case has to name
// each key it cares about.
struct Case {
  const char* name;
  int version;
  const char* frames;    // JSON array of mutagen_tag.py frames
  const char* expected;  // JSON object: the AudioTags keys to compare
};

// The same two artists give different text by version: version 4 keeps them apart with a zero
// character, while version 3 holds one string joined by a slash. The genre case needs the raw
// string delimiter j because its text contains a closing parenthesis followed by a quote, which
// would end a plain raw string early.
const Case cases[] = {
    {"v4 utf-8 and multi-values", 4,
     R"([{"id":"TIT2","encoding":3,"text":["Caf\u00e9 \ud83c\udfb5"]},{"id":"TPE1","encoding":3,"text":["A","B"]},
         {"id":"TPE2","encoding":3,"text":["Band"]},{"id":"TALB","encoding":3,"text":["Album"]}])",
     R"({"id3_version":"ID3v2.4","title":"Caf\u00e9 \ud83c\udfb5","artist":"A\u0000B","album_artist":"Band",
         "album":"Album"})"},
    {"v3 joins multi-values with a slash", 3, R"([{"id":"TPE1","encoding":1,"text":["A","B"]}])",
     R"({"id3_version":"ID3v2.3","artist":"A/B"})"},
    {"utf-16 with byte-order mark", 4,
     R"([{"id":"TIT2","encoding":1,"text":["\u00e9t\u00e9 \ud83d\ude00"]},{"id":"TCOM","encoding":1,"text":["C"]}])",
     R"({"title":"\u00e9t\u00e9 \ud83d\ude00","composer":"C"})"},
    {"utf-16 big endian", 4, R"([{"id":"TIT2","encoding":2,"text":["\u4e2d\u6587"]}])", R"({"title":"\u4e2d\u6587"})"},
    {"latin-1", 3, R"([{"id":"TIT2","encoding":0,"text":["d\u00e9j\u00e0"]}])", R"({"title":"d\u00e9j\u00e0"})"},
    {"numbers and dates v4", 4,
     R"([{"id":"TRCK","text":["3/10"]},{"id":"TPOS","text":["1/2"]},{"id":"TDRC","text":["2004-05-01"]},
         {"id":"TBPM","text":["128"]},{"id":"TCMP","text":["1"]}])",
     R"({"track_number":3,"total_tracks":10,"disc_number":1,"total_discs":2,"year":"2004","bpm":"128",
         "compilation":true})"},
    {"numbers and dates v3", 3,
     R"([{"id":"TRCK","text":["3/10"]},{"id":"TPOS","text":["1/2"]},{"id":"TDRC","text":["2004-05-01"]}])",
     R"({"track_number":3,"total_tracks":10,"disc_number":1,"total_discs":2,"year":"2004"})"},
    {"genre reference", 3, R"j([{"id":"TCON","encoding":0,"text":["(17)"]}])j", R"({"genre":"Rock"})"},
    {"user texts and urls", 4,
     R"([{"id":"TXXX","encoding":1,"desc":"REPLAYGAIN_TRACK_GAIN","text":["-6.50 dB"]},
         {"id":"TXXX","encoding":3,"desc":"ARTISTS","text":["A","B"]},
         {"id":"WOAR","url":"https://artist.example/"},{"id":"WXXX","encoding":1,"desc":"d","url":"https://x.example/"},
         {"id":"TSOP","text":["Sort"]}])",
     R"({"custom_tags":[["REPLAYGAIN_TRACK_GAIN","-6.50 dB"],["ARTISTS","A\u0000B"],["WXXX","https://x.example/"],
                        ["TSOP","Sort"]],"official_artist_url":"https://artist.example/"})"},
    {"comments, lyrics, rating", 3,
     R"([{"id":"COMM","encoding":1,"lang":"eng","desc":"iTunNORM","text":["0000"]},
         {"id":"COMM","encoding":1,"lang":"eng","desc":"","text":["Nice"]},
         {"id":"COMM","encoding":1,"lang":"fra","desc":"","text":["Bien"]},
         {"id":"USLT","encoding":1,"lang":"eng","desc":"","text":["la la\nla"]},
         {"id":"POPM","email":"me@example.org","rating":196,"count":3}])",
     R"({"comment":"Nice","unsynchronised_lyrics":"la la\nla","rating":4.0})"},
};

TEST(Id3v2Mutagen, TagsReadBackAsWritten) {
  kal::test::TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own file in the shared directory: tag0.id3, tag1.id3 and so
    // on.
    const auto file = dir.path() / ("tag" + std::to_string(n++) + ".id3");
    // The frames text is already a JSON array, so it is spliced in without quotes, giving for
    // example {"version":4,"frames":[...]}.
    const std::string spec = std::string(R"({"version":)") + std::to_string(c.version) + R"(,"frames":)" + c.frames + "}";
    // An empty string means success; other text is shown as the failure. Stopping here keeps the
    // parser from running on a file that was not written.
    ASSERT_EQ(kal::test::mutagen_tag("id3", file, spec), "") << c.name;
    // The parser gets a view into this string, so the string is kept as a local that lives until
    // the last use of the tag.
    const std::string raw = kal::test::read_file(file);
    auto tag = id3v2::parse(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    ASSERT_TRUE(tag.has_value()) << c.name << ": " << tag.error().text();
    EXPECT_EQ(tag->version, c.version) << c.name;
    // The conversion to JSON goes through the AudioTags serialiser, so this test covers the key
    // names as well as the values.
    const Json got = id3v2::to_audio_tags(*tag);
    const Json expected = Json::parse(c.expected);
    for (const auto& [key, value] : expected.items()) {
      if (key == "custom_tags") {
        // mutagen orders frames its own way when it saves.
        auto got_pairs = got.at(key).get<std::vector<std::vector<std::string>>>();
        auto want_pairs = value.get<std::vector<std::vector<std::string>>>();
        // Sorting both sides makes the comparison independent of order but still strict about
        // content: a missing, extra or duplicated pair fails. The pairs sort by name first, so
        // ARTISTS comes before REPLAYGAIN_TRACK_GAIN, TSOP and WXXX.
        std::sort(got_pairs.begin(), got_pairs.end());
        std::sort(want_pairs.begin(), want_pairs.end());
        EXPECT_EQ(got_pairs, want_pairs) << c.name;
      } else {
        EXPECT_EQ(got.at(key), value) << c.name << ": " << key;
      }
    }
  }
}

TEST(Id3v2Mutagen, PicturesAndChapters) {
  // The same sixteen bytes stand here as hex for the JSON spec and below as a vector for the
  // comparison. Both must be changed together.
  const std::string png_hex = "89504e470d0a1a0a0000000d49484452";
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
                                         0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52};
  for (int version : {3, 4}) {
    // The directory is made anew for each version because both passes use the same file name.
    kal::test::TempDir dir;
    const auto file = dir.path() / "tag.id3";
    // The chapters are listed out of time order on purpose: c2 starts at 60000, c1 at 0 and c3 at
    // 90000. The title " Second " carries spaces that must be trimmed, and c3 has no title at all.
    const std::string spec = R"({"version":)" + std::to_string(version) + R"(,"frames":[
        {"id":"APIC","encoding":1,"mime":"image/png","type":3,"desc":"Front","data_hex":")" + png_hex + R"("},
        {"id":"APIC","encoding":0,"mime":"image/png","type":4,"desc":"","data_hex":")" + png_hex + R"("},
        {"id":"CHAP","element_id":"c2","start":60000,"end":90000,"encoding":1,"title":" Second "},
        {"id":"CHAP","element_id":"c1","start":0,"end":60000,"encoding":3,"title":"First"},
        {"id":"CHAP","element_id":"c3","start":90000,"end":99000}]})";
    ASSERT_EQ(kal::test::mutagen_tag("id3", file, spec), "");
    const std::string raw = kal::test::read_file(file);
    auto tag = id3v2::parse(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    ASSERT_TRUE(tag.has_value()) << tag.error().text();
    auto tags = id3v2::to_audio_tags(*tag);
    // The count has to be right before the elements are indexed below, so this check is fatal.
    ASSERT_EQ(tags.attached_images.size(), 2u) << version;
    // Mutagen may save the two pictures in either order. Sorting by type puts type 3, the front
    // cover, before type 4, the back cover; this gives a fixed order only because the two types
    // differ.
    std::sort(tags.attached_images.begin(), tags.attached_images.end(),
              [](const auto& a, const auto& b) { return a.image_type < b.image_type; });
    EXPECT_EQ(tags.attached_images[0].image_type, kal::entity::audio::ImageType::CoverFront);
    EXPECT_EQ(tags.attached_images[0].description, "Front");
    EXPECT_EQ(tags.attached_images[0].mime_type, "image/png");
    EXPECT_EQ(tags.attached_images[0].bytes, png);
    EXPECT_EQ(tags.attached_images[0].image_src,
              "data:image/png;base64," + kal::core::audio_metadata::base64_encode(png));
    EXPECT_EQ(tags.attached_images[1].image_type, kal::entity::audio::ImageType::CoverBack);
    // An empty description is reported as absent, not as an empty string.
    EXPECT_EQ(tags.attached_images[1].description, std::nullopt);
    // Chapters come back in order of start time, in the unit given to mutagen. The end times from
    // the spec have no place in the result, and the untitled chapter is kept with an empty title.
    const std::vector<id3v2::Chapter> expected = {{0, "First"}, {60000, "Second"}, {90000, ""}};
    EXPECT_EQ(id3v2::chapters(*tag), expected) << version;
  }
}

}  // namespace

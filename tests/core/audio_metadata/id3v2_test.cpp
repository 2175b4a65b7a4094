// The ID3v2 reader over hand-made tags: header faults, unsynchronisation,
// extended headers, frame bodies, the mapping onto AudioTags and chapters.
#include "core/audio_metadata/tag_format/id3v2.hpp"

#include <gtest/gtest.h>

#include "core/audio_metadata/data_url.hpp"
#include "entity/audio/audio_json.hpp"
#include "support/id3_bytes.hpp"

namespace {
namespace KAL_UNITY_ID {
namespace id3v2 = kal::core::audio_metadata::tag_format::id3v2;
using kal::core::audio_metadata::base64_encode;
using kal::entity::audio::AudioTags;
using kal::entity::audio::ImageType;
using kal::platform::json::Json;
using namespace kal::test::id3;

// Parses and maps in one step. The check is EXPECT and not ASSERT because a fatal assertion works
// only in a function returning void. After a failed parse the caller gets empty tags and carries
// on, so one broken case does not stop the rest of a table.
AudioTags tags_of(const Bytes& tag_bytes) {
  auto tag = id3v2::parse(tag_bytes);
  EXPECT_TRUE(tag.has_value()) << (tag ? "" : tag.error().text());
  return tag ? id3v2::to_audio_tags(*tag) : AudioTags{};
}

// Frames below 128 bytes have the same size bytes in versions 3 and 4.
const Bytes& small(const Bytes& frame) {
  // The limit is the ten header bytes plus a body below 128. A body of 127 has the size bytes 00
  // 00 00 7F in both versions, but 128 is 00 00 00 80 in version 3 and 00 00 01 00 in version 4.
  // The argument comes back by reference, so a caller must use or copy it within the same full
  // expression.
  EXPECT_LT(frame.size(), 138u);
  return frame;
}

// Flag 0x40 announces an extended header. In the version 4 overflow case it claims 40 bytes in a
// body of 10. In the version 3 case the length 7 leaves out its own four bytes, so 11 bytes are
// needed where 10 exist. The two-byte body cannot even hold the length field. A declared tag size
// of 1000 with only 490 bytes behind the header counts as truncation, not as an invalid tag.
TEST(Id3v2Parse, HeaderFaultsGiveTheirErrors) {
  struct Case {
    const char* name;
    // Literals with zero bytes are passed with an explicit length, as a string_view made from the
    // bare literal would stop at the first zero.
    Bytes input;
    const char* text;
  } cases[] = {
      {"nine bytes", bytes(std::string_view("ID3\x04\x00\x00\x00\x00\x00", 9)), "File truncated unexpectedly"},
      {"no magic", bytes(std::string_view("TAG\x04\x00\x00\x00\x00\x00\x00", 10)), "Invalid tags: Missing ID3 magic"},
      {"version 2.2", bytes(std::string_view("ID3\x02\x00\x00\x00\x00\x00\x00", 10)),
       "Invalid tags: Unsupported ID3v2 version: 2.2"},
      {"version 2.5", bytes(std::string_view("ID3\x05\x00\x00\x00\x00\x00\x00", 10)),
       "Invalid tags: Unsupported ID3v2 version: 2.5"},
      {"size past the buffer", cat({bytes("ID3"), Bytes{4, 0, 0}, synchsafe(1000), Bytes(490, 0)}),
       "File truncated unexpectedly"},
      {"short extended header", tag(Bytes{0, 0}, 4, 0x40), "Invalid tags: Truncated extended header"},
      {"v4 extended header overflow", tag(cat({synchsafe(40), Bytes(6, 0)}), 4, 0x40),
       "Invalid tags: Extended header overflow"},
      {"v3 extended header overflow", tag(cat({be32(7), Bytes(6, 0)}), 3, 0x40),
       "Invalid tags: Extended header overflow"},
  };
  for (const auto& c : cases) {
    auto tag = id3v2::parse(c.input);
    ASSERT_FALSE(tag.has_value()) << c.name;
    EXPECT_EQ(tag.error().text(), c.text) << c.name;
  }
  // Nine zero bytes lack the magic as well as the tenth header byte. The Truncated kind shows that
  // the length is tested first.
  EXPECT_EQ(id3v2::parse(Bytes(9, 0)).error().kind(), kal::entity::audio::ExtractError::Kind::Truncated);
}

// Bytes 6 to 9 hold the tag size with seven bits each. If the top bit of byte 6 were counted, the
// size would run to hundreds of millions and the tag would be refused as truncated.
TEST(Id3v2Parse, SizeBytesWithHighBitsAreMasked) {
  Bytes t = tag(text_frame("TIT2", "x"));
  t[6] |= 0x80;
  t[7] |= 0x80;
  t[8] |= 0x80;
  EXPECT_EQ(tags_of(t).title, "x");
}

TEST(Id3v2Parse, UnsynchronisationIsUndoneBeforeFramesAreCounted) {
  // Restored PRIV bodies: 01 FF E0 02 and FF 00; stored with a 00 after each FF.
  const Bytes body = cat({bytes("PRIV"), synchsafe(4), Bytes{0, 0}, Bytes{0x01, 0xFF, 0x00, 0xE0, 0x02},
                          bytes("PRIV"), synchsafe(2), Bytes{0, 0}, Bytes{0xFF, 0x00, 0x00},
                          small(text_frame("TIT2", "after"))});
  for (int version : {3, 4}) {
    // The helper needs its full name here because the new variable is already in scope in its own
    // initialiser, where a plain tag would mean the variable.
    auto tag = id3v2::parse(kal::test::id3::tag(body, version, 0x80));
    ASSERT_TRUE(tag.has_value());
    ASSERT_EQ(tag->frames.size(), 3u) << version;
    EXPECT_EQ(std::get<id3v2::OpaqueFrame>(tag->frames[0].kind).body, (Bytes{0x01, 0xFF, 0xE0, 0x02}));
    EXPECT_EQ(std::get<id3v2::OpaqueFrame>(tag->frames[1].kind).body, (Bytes{0xFF, 0x00}));
    EXPECT_EQ(std::get<id3v2::TextFrame>(tag->frames[2].kind).text, "after");
  }
}

// The filler bytes 0xAA are not valid frame data, so the title is found only if exactly the right
// number of bytes is skipped. Version 3 skips 4 + 6 = 10 and version 4 skips 6. Using the version
// 3 rule on the version 4 header would land four bytes inside the title frame.
TEST(Id3v2Parse, ExtendedHeaderLengthsDifferByVersion) {
  const Bytes title = small(text_frame("TIT2", "T"));
  // Version 3: the length does not count its own four bytes (frames at 10).
  EXPECT_EQ(tags_of(tag(cat({be32(6), Bytes(6, 0xAA), title}), 3, 0x40)).title, "T");
  // Version 4: synchsafe and counting the whole header (frames at 6).
  EXPECT_EQ(tags_of(tag(cat({synchsafe(6), Bytes(2, 0xAA), title}), 4, 0x40)).title, "T");
}

TEST(Id3v2Parse, FrameListEndsAtOverrunOrPadding) {
  const Bytes a = text_frame("TIT2", "A");
  // The frame claims 100 bytes, more than all that is left in the tag. The frame is dropped and
  // nothing after it is read, but the frames before it stay and the parse succeeds.
  const Bytes overrun = cat({bytes("TALB"), synchsafe(100), Bytes{0, 0}, text_body("short")});
  auto tag = id3v2::parse(kal::test::id3::tag(cat({a, overrun, text_frame("TPE1", "never")})));
  ASSERT_TRUE(tag.has_value());
  ASSERT_EQ(tag->frames.size(), 1u);

  // A zero byte where a frame id should start marks padding, and reading ends there for good, even
  // with a well-formed frame further on.
  tag = id3v2::parse(kal::test::id3::tag(cat({a, Bytes(20, 0), text_frame("TPE1", "after padding")})));
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(tag->frames.size(), 1u);

  tag = id3v2::parse(kal::test::id3::tag(cat({Bytes(1, 0), a})));
  ASSERT_TRUE(tag.has_value());
  EXPECT_TRUE(tag->frames.empty());
  // A tag without frames is still valid. Comparing the whole object shows that the version is set
  // and that no other field is filled by accident.
  AudioTags only_version;
  only_version.id3_version = "ID3v2.4";
  EXPECT_EQ(id3v2::to_audio_tags(*tag), only_version);
}

TEST(Id3v2Parse, BytesAfterTheTagAreIgnored) {
  // The size in the header covers only the first frame, so the artist frame lies outside the tag
  // although it directly follows it.
  Bytes t = cat({tag(text_frame("TIT2", "in")), text_frame("TPE1", "out")});
  auto tags = tags_of(t);
  EXPECT_EQ(tags.title, "in");
  EXPECT_EQ(tags.artist, std::nullopt);
}

// Text decoding has a result for every input here: a bad UTF-8 byte or a lone surrogate becomes
// U+FFFD, an odd last byte is dropped, an unknown encoding is read as Latin-1, and UTF-16 without
// a byte-order mark is taken as big endian. Structured frames that lack a needed part, such as a
// picture without its type, come back as OpaqueFrame with the raw bytes.
TEST(Id3v2Frames, BodiesDecodeByKind) {
  using K = id3v2::Id3v2FrameKind;
  struct Case {
    const char* name;
    const char* id;
    // Empty bodies differ by frame: TIT2 gives empty text and WXXX an empty URL, but TXXX becomes
    // opaque. A missing terminator also differs: in TXXX and WXXX the whole rest is the value,
    // while in COMM it is the description and the text stays empty. With UTF-16 the description
    // ends in two zero bytes, but the URL of WXXX is still read one byte per character.
    Bytes body;
    K expected;
  } cases[] = {
      {"empty text", "TIT2", {}, id3v2::TextFrame{}},
      {"latin-1 text", "TIT2", {0, 'c', 0xE9}, id3v2::TextFrame{"c\xC3\xA9"}},
      {"utf-16 le bom", "TIT2", {1, 0xFF, 0xFE, 'h', 0, 'i', 0, 0, 0}, id3v2::TextFrame{"hi"}},
      {"utf-16 be bom", "TIT2", {1, 0xFE, 0xFF, 0, 'h', 0, 'i'}, id3v2::TextFrame{"hi"}},
      {"utf-16 without bom", "TIT2", {1, 0, 'H', 0, 'i'}, id3v2::TextFrame{"Hi"}},
      {"utf-16 be surrogate pair", "TIT2", {2, 0xD8, 0x3D, 0xDE, 0x00}, id3v2::TextFrame{"\xF0\x9F\x98\x80"}},
      {"unpaired surrogate", "TIT2", {2, 0xD8, 0x3D, 0, 'a'}, id3v2::TextFrame{"\xEF\xBF\xBD" "a"}},
      {"odd utf-16 byte", "TIT2", {2, 0, 'a', 0}, id3v2::TextFrame{"a"}},
      {"invalid utf-8", "TIT2", {3, 'a', 0xC3, 'b'}, id3v2::TextFrame{"a\xEF\xBF\xBD" "b"}},
      {"unknown encoding as latin-1", "TIT2", {9, 0xFF}, id3v2::TextFrame{"\xC3\xBF"}},
      {"v4 multi-value", "TPE1", {3, 'A', 0, 'B', 0}, id3v2::TextFrame{std::string("A\0B", 3)}},
      {"user text", "TXXX", {3, 'K', 0, 'v', 0}, id3v2::UserTextFrame{"K", "v"}},
      {"user text utf-16", "TXXX", {1, 0xFF, 0xFE, 'K', 0, 0, 0, 0xFF, 0xFE, 'v', 0},
       id3v2::UserTextFrame{"K", "v"}},
      {"user text without terminator", "TXXX", {3, 'v'}, id3v2::UserTextFrame{"", "v"}},
      {"empty user text", "TXXX", {}, id3v2::OpaqueFrame{}},
      {"comment", "COMM", {3, 'e', 'n', 'g', 'd', 0, 't', 0}, id3v2::CommentFrame{{'e', 'n', 'g'}, "d", "t"}},
      {"comment without terminator", "COMM", {3, 'e', 'n', 'g', 'd'}, id3v2::CommentFrame{{'e', 'n', 'g'}, "d", ""}},
      {"short comment", "COMM", {3, 'e', 'n'}, id3v2::OpaqueFrame{{3, 'e', 'n'}}},
      {"picture", "APIC", {0, 'i', '/', 'p', 0, 3, 'd', 0, 1, 2}, id3v2::PictureFrame{"i/p", 3, "d", {1, 2}}},
      {"picture utf-16 description", "APIC", {1, 0, 3, 0xFF, 0xFE, 'd', 0, 0, 0, 9},
       id3v2::PictureFrame{"", 3, "d", {9}}},
      {"picture without mime end", "APIC", {0, 'i', '/', 'p'}, id3v2::OpaqueFrame{{0, 'i', '/', 'p'}}},
      {"picture without type", "APIC", {0, 'i', 0}, id3v2::OpaqueFrame{{0, 'i', 0}}},
      {"picture without description end", "APIC", {0, 0, 3, 'd'}, id3v2::OpaqueFrame{{0, 0, 3, 'd'}}},
      {"popularimeter", "POPM", {'m', 0, 128, 0, 0, 0, 5}, id3v2::PopularimeterFrame{"m", 128, {0, 0, 0, 5}}},
      {"popularimeter without rating", "POPM", {'m', 0}, id3v2::OpaqueFrame{{'m', 0}}},
      {"url", "WOAR", {'h', 't', 0, 'x'}, id3v2::UrlFrame{"ht"}},
      {"user url", "WXXX", {3, 'd', 0, 'u', 'r', 'l'}, id3v2::UrlFrame{"url"}},
      {"user url utf-16", "WXXX", {1, 0xFF, 0xFE, 'd', 0, 0, 0, 'u'}, id3v2::UrlFrame{"u"}},
      {"user url without terminator", "WXXX", {3, 'u'}, id3v2::UrlFrame{"u"}},
      {"empty user url", "WXXX", {}, id3v2::UrlFrame{}},
      {"other frame", "PRIV", {1, 2, 3}, id3v2::OpaqueFrame{{1, 2, 3}}},
  };
  for (const auto& c : cases) {
    auto parsed = id3v2::parse(tag(frame(c.id, c.body)));
    ASSERT_TRUE(parsed.has_value()) << c.name;
    ASSERT_EQ(parsed->frames.size(), 1u) << c.name;
    EXPECT_EQ(parsed->frames[0].frame_id, id3v2::frame_id(c.id)) << c.name;
    // The index in the message tells a frame of the wrong kind from one of the right kind with
    // wrong content.
    EXPECT_TRUE(parsed->frames[0].kind == c.expected) << c.name << ": variant " << parsed->frames[0].kind.index();
  }
}

// The fields of to_json(AudioTags) that a case names.
struct MappingCase {
  const char* name;
  // Only the frames; the test wraps them in a version 4 header.
  Bytes frames;
  const char* expected;  // JSON object: the keys to compare
};

// Repeated frames follow different rules. Artists and album artists are joined with "; ", the last
// title wins, and the first comment that is not iTunNORM is kept. A later track or date frame
// replaces the earlier result completely, so "07/12" followed by "8" loses the total, and an
// unusable date clears a good year. A null in the expected object demands that the field is unset,
// which is not the same as an empty title or a false compilation flag.
TEST(Id3v2Mapping, FramesMapOntoTheirFields) {
  const MappingCase cases[] = {
      {"artists join", cat({text_frame("TPE1", "Artist A"), text_frame("TPE1", "Artist B")}),
       R"({"artist":"Artist A; Artist B"})"},
      {"album artists join", cat({text_frame("TPE2", "X"), text_frame("TPE2", "Y")}), R"({"album_artist":"X; Y"})"},
      {"empty first artist", cat({text_frame("TPE1", ""), text_frame("TPE1", "B")}), R"({"artist":"B"})"},
      {"last title wins", cat({text_frame("TIT2", "X"), text_frame("TIT2", "Y")}), R"({"title":"Y"})"},
      {"empty title is set", text_frame("TIT2", ""), R"({"title":""})"},
      {"v4 zero separated", frame("TPE1", Bytes{3, 'A', 0, 'B', 0}), R"({"artist":"A\u0000B"})"},
      {"track of total", text_frame("TRCK", "07/12"), R"({"track_number":7,"total_tracks":12})"},
      {"later track clears total", cat({text_frame("TRCK", "07/12"), text_frame("TRCK", "8")}),
       R"({"track_number":8,"total_tracks":null})"},
      {"track too large", text_frame("TRCK", "70000"), R"({"track_number":null})"},
      {"disc", text_frame("TPOS", "1/2"), R"({"disc_number":1,"total_discs":2,"part_of_set":null})"},
      {"compilation spaced one", text_frame("TCMP", " 1 "), R"({"compilation":true})"},
      {"compilation zero", text_frame("TCMP", "0"), R"({"compilation":false})"},
      {"compilation yes", text_frame("TCMP", "yes"), R"({"compilation":false})"},
      {"no compilation", text_frame("TIT2", "t"), R"({"compilation":null})"},
      {"genre reference", text_frame("TCON", "(17)"), R"({"genre":"Rock"})"},
      {"recording date", text_frame("TDRC", "2004-05-01"), R"({"year":"2004"})"},
      {"short year", text_frame("TYER", "04"), R"({"year":null})"},
      {"unusable year clears", cat({text_frame("TYER", "1999"), text_frame("TDRC", "x")}), R"({"year":null})"},
      {"itunes comment skipped",
       cat({frame("COMM", cat({Bytes{0}, bytes("eng"), bytes("iTunNORM"), Bytes{0}, bytes("0000")})),
            frame("COMM", cat({Bytes{0}, bytes("eng"), Bytes{0}, bytes("Nice")})),
            frame("COMM", cat({Bytes{0}, bytes("fra"), Bytes{0}, bytes("Third")}))}),
       R"({"comment":"Nice"})"},
      {"lyrics", frame("USLT", cat({Bytes{3}, bytes("eng"), bytes("d"), Bytes{0}, bytes("la la")})),
       R"({"unsynchronised_lyrics":"la la","lyrics":null})"},
      {"text fields",
       cat({text_frame("TALB", "al"), text_frame("TCOM", "co"), text_frame("TCOP", "cp"), text_frame("TBPM", "120"),
            text_frame("TENC", "en"), text_frame("TEXT", "ly"), text_frame("TFLT", "ft"), text_frame("TIT3", "st"),
            text_frame("TKEY", "Am"), text_frame("TLAN", "fra"), text_frame("TMED", "CD"), text_frame("TMOO", "mo"),
            text_frame("TOPE", "oa"), text_frame("TPE3", "cn"), text_frame("TPE4", "rx"), text_frame("TPUB", "pu"),
            text_frame("TRSN", "rn"), text_frame("TRSO", "ro"), text_frame("TSRC", "is"), text_frame("TSSE", "es")}),
       R"({"album":"al","composer":"co","copyright":"cp","bpm":"120","encoded_by":"en","lyricist":"ly",
           "file_type":"ft","subtitle":"st","key":"Am","language":"fra","media_type":"CD","mood":"mo",
           "original_artist":"oa","conductor":"cn","remix_artist":"rx","publisher":"pu",
           "internet_radio_station_name":"rn","internet_radio_station_owner":"ro","isrc":"is",
           "encoding_settings":"es","custom_tags":[]})"},
      {"urls",
       cat({frame("WOAS", bytes("s")), frame("WOAF", bytes("f")), frame("WOAR", bytes("a")), frame("WPAY", bytes("p")),
            frame("WPUB", bytes("u")), frame("WXXX", cat({Bytes{0}, bytes("d"), Bytes{0}, bytes("x")})),
            frame("WCOM", bytes("c"))}),
       R"({"official_audio_source_url":"s","official_audio_file_url":"f","official_artist_url":"a",
           "payment_url":"p","publisher_url":"u","custom_tags":[["WXXX","x"],["WCOM","c"]]})"},
      {"other frames as custom tags",
       cat({text_frame("TSOP", "Name"), frame("TXXX", cat({Bytes{3}, bytes("REPLAYGAIN_TRACK_GAIN"), Bytes{0},
                                                            bytes("-6.50 dB")})),
            frame("PRIV", bytes("owner\0data")), frame("TXXX", Bytes{})}),
       R"({"custom_tags":[["TSOP","Name"],["REPLAYGAIN_TRACK_GAIN","-6.50 dB"]]})"},
      {"listed id of the wrong kind", frame("COMM", Bytes{0, 'e'}), R"({"comment":null,"custom_tags":[]})"},
      {"never set by this reader", text_frame("TIT2", "t"),
       R"({"part_of_set":null,"duration":null,"arranged_by":null,"interpreted_by":null,"lyrics":null})"},
  };
  for (const auto& c : cases) {
    const Json got = tags_of(tag(c.frames));
    const Json expected = Json::parse(c.expected);
    // Only the keys named by the case are compared, and the message names the key, since one case
    // can cover twenty fields.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(got.at(key), value) << c.name << ": " << key;
  }
}

// The byte does not scale evenly to stars: 128 gives 3.0, not 2.5. The pairs 17 and 18, 41 and 42,
// 79 and 80, 105 and 106, 143 and 144 sit on both sides of a step; from 174 on the values are
// samples within a step. A zero byte gives a rating of 0.0 and not an absent one.
TEST(Id3v2Mapping, PopularimeterStars) {
  const std::pair<std::uint8_t, double> cases[] = {
      {0, 0.0}, {1, 1.0}, {17, 1.0}, {18, 1.5}, {41, 1.5}, {42, 2.0}, {79, 2.0}, {80, 2.5}, {105, 2.5},
      {106, 3.0}, {128, 3.0}, {143, 3.0}, {144, 3.5}, {174, 4.0}, {196, 4.0}, {210, 4.5}, {240, 5.0}, {255, 5.0},
  };
  for (const auto& [byte, stars] : cases) {
    // The body ends right after the rating byte, so these cases also show that the play counter
    // may be left out.
    const auto tags = tags_of(tag(frame("POPM", Bytes{'a', '@', 'b', 0, byte})));
    // Whole and half stars are exact in a double, so plain equality is enough. The cast prints the
    // byte as a number instead of a character.
    EXPECT_EQ(tags.rating, stars) << int(byte);
  }
}

TEST(Id3v2Mapping, PicturesBecomeAttachedImages) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  const auto apic = [&](std::string_view mime, std::uint8_t type, std::string_view desc) {
    // The body is built in the order the frame needs: encoding, MIME text, zero, picture type,
    // description, zero, image bytes. The description is declared as UTF-8 by the leading 3.
    return frame("APIC", cat({Bytes{3}, bytes(mime), Bytes{0, type}, bytes(desc), Bytes{0}, png}));
  };
  // Picture type 21 lies just past the last type the ID3v2 standard defines and must map to Other,
  // as type 0 does. The pictures keep the order of the tag, which the indexes below rely on.
  const auto tags = tags_of(tag(cat({apic("image/png", 3, ""), apic("image/png", 21, "back"), apic("", 0, ""),
                                     apic("text/html", 8, ""), apic("image/png\";x=,<b>", 4, "")})));
  ASSERT_EQ(tags.attached_images.size(), 5u);
  const std::string b64 = base64_encode(png);
  const auto& first = tags.attached_images[0];
  EXPECT_EQ(first.image_type, ImageType::CoverFront);
  EXPECT_EQ(first.mime_type, "image/png");
  EXPECT_EQ(first.description, std::nullopt);
  EXPECT_EQ(first.bytes, png);
  EXPECT_EQ(first.image_src, "data:image/png;base64," + b64);
  EXPECT_EQ(tags.attached_images[1].image_type, ImageType::Other);
  EXPECT_EQ(tags.attached_images[1].description, "back");
  EXPECT_EQ(tags.attached_images[2].image_type, ImageType::Other);
  // The MIME text stays as read; the data URL carries a checked type.
  EXPECT_EQ(tags.attached_images[2].mime_type, "");
  EXPECT_EQ(tags.attached_images[2].image_src, "data:image/png;base64," + b64);
  EXPECT_EQ(tags.attached_images[3].mime_type, "text/html");
  EXPECT_EQ(tags.attached_images[3].image_src, "data:image/png;base64," + b64);
  // This MIME text contains a semicolon and a comma, the characters that separate the parts of a
  // data URL. Copied into the URL, it would move the point where the data begins, so the URL falls
  // back to image/png while mime_type keeps the text.
  EXPECT_EQ(tags.attached_images[4].mime_type, "image/png\";x=,<b>");
  EXPECT_EQ(tags.attached_images[4].image_src, "data:image/png;base64," + b64);
}

TEST(Id3v2Chapters, ChaptersAreSortedAndTitled) {
  const auto chap = [](std::string_view element, std::uint32_t start, const Bytes& subframes) {
    // The fields are the element id with its zero, the start and end times, two byte offsets and
    // then the nested frames. The offsets are all ones, which the chapter format defines as not
    // used.
    return frame("CHAP", cat({bytes(element), Bytes{0}, be32(start), be32(start + 1000), be32(0xFFFFFFFF),
                              be32(0xFFFFFFFF), subframes}));
  };
  const Bytes title_b = frame("TIT2", text_body("  Second  "));
  const Bytes title_a = frame("TIT2", text_body("First"));
  const Bytes overrun = cat({bytes("TIT2"), synchsafe(90), Bytes{0, 0}, text_body("x")});
  // Six chapter frames go in and four come out. The one with an overrunning title frame is dropped
  // whole, as is the last, which ends before its times. Zero padding or no nested frames at all
  // only leave the title empty, and a TPE1 ahead of the title is passed over.
  const Bytes body = cat({chap("b", 60000, title_b), chap("a", 0, cat({frame("TPE1", text_body("p")), title_a})),
                          chap("n", 30000, Bytes(12, 0)), chap("bad", 1, overrun), chap("c", 60000, Bytes{}),
                          frame("CHAP", Bytes{'x', 0, 0, 0})});
  auto tag = id3v2::parse(kal::test::id3::tag(body));
  ASSERT_TRUE(tag.has_value());
  // Chapters "b" and "c" both start at 60000 and keep their order from the tag, so sorting must
  // not swap equal times.
  const std::vector<id3v2::Chapter> expected = {{0, "First"}, {30000, ""}, {60000, "Second"}, {60000, ""}};
  EXPECT_EQ(id3v2::chapters(*tag), expected);
}

// Each side is judged alone: "65535/65536" keeps the first number and drops the second, which no
// longer fits in 16 bits. Spaces around a number and one plus sign are allowed, but "1 2", "++1"
// and "-1" give nothing. Parts after a second slash are ignored, and "0" is a number, not an
// absent value.
TEST(Id3v2Support, SlashPairs) {
  using P = std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>>;
  const std::pair<const char*, P> cases[] = {
      {"5/12", {5, 12}},         {"5", {5, std::nullopt}},   {"/12", {std::nullopt, 12}},
      {"1/2/3", {1, 2}},         {"", {}},                    {" 3 / 4 ", {3, 4}},
      {"+7", {7, std::nullopt}}, {"-1", {}},                  {"65535/65536", {65535, std::nullopt}},
      {"1 2", {}},               {"++1", {}},                 {"0", {0, std::nullopt}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(id3v2::parse_slash_pair(text), expected) << text;
}

// Text after the references wins over them, and of several references the last one counts, so
// "(17)(RX)" gives Remix. A single unknown reference leaves the whole text as it was, even after a
// known one, as in "(17)(-)". Number 82 still has a name while 83 does not.
TEST(Id3v2Support, Genres) {
  const std::pair<const char*, const char*> cases[] = {
      {"(17)", "Rock"},   {"(17)Rock & Roll", "Rock & Roll"}, {"(RX)", "Remix"},     {"(CR)", "Cover"},
      {"(200)", "(200)"}, {"()Jazz", "Jazz"},                 {"(17", "(17"},        {"  Blues ", "Blues"},
      {"", ""},           {"(17)(RX)", "Remix"},              {"(82)", "National Folk"}, {"(83)", "(83)"},
      {"(+17)", "Rock"},  {"(17)(-)", "(17)(-)"},             {"(0) ", "Blues"},     {"Ambient", "Ambient"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(id3v2::clean_genre(text), expected) << text;
}

TEST(Id3v2Support, SmallOperations) {
  // Each byte adds seven bits: 2 * 128 + 1 = 257. With all bits set, the top bit of each byte is
  // masked away and 4 * 7 = 28 one bits remain.
  const std::uint8_t ss[4] = {0x00, 0x00, 0x02, 0x01};
  EXPECT_EQ(id3v2::read_synchsafe(std::span<const std::uint8_t, 4>(ss)), 257u);
  const std::uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(id3v2::read_synchsafe(std::span<const std::uint8_t, 4>(high)), (1u << 28) - 1);
  // The lengths are explicit because the strings contain zeros. Only those at the end go; the
  // inner one separates values and must survive.
  EXPECT_EQ(id3v2::strip_trailing_nulls(std::string("a\0b\0\0", 5)), std::string("a\0b", 3));
  EXPECT_EQ(id3v2::append_multi(std::nullopt, "B"), "B");
  // An empty string counts as no value yet, so the result does not start with a separator.
  EXPECT_EQ(id3v2::append_multi(std::string(), "B"), "B");
  EXPECT_EQ(id3v2::append_multi(std::string("A"), "B"), "A; B");
  // One byte is only half of a UTF-16 unit, so nothing is decoded and the result is empty rather
  // than a replacement character.
  EXPECT_EQ(id3v2::decode_string(1, Bytes{0xFF}), "");
  EXPECT_EQ(id3v2::decode_utf16_be(Bytes{0x00, 0xE9}), "\xC3\xA9");
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The analyser's rules as pure functions: tag mapping, formats, header bit
// rates, picture roles, ALAC cookies, Vorbis comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_analyser/tag_blocks.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using kal::core::audio_analyser::alac_cookie_bit_depth;
using kal::core::audio_analyser::AudioAnalyser;
using kal::core::audio_analyser::MetadataRevision;
using kal::core::audio_analyser::MetaPicture;
using kal::core::audio_analyser::MetaTag;
using kal::core::audio_analyser::StandardKey;
using kal::entity::audio::AudioFormat;
using kal::entity::audio::AudioTags;
using kal::entity::audio::ImageType;
namespace blocks = kal::core::audio_analyser::blocks;

// The numeric field stays 0 here, so a text tag is told from a counted one by its standard key and
// number, not just by its value.
MetaTag text(std::string key, std::string value, std::optional<StandardKey> standard = std::nullopt) {
  return MetaTag{std::move(key), std::move(value), standard, 0};
}
// The value is rebuilt from n, so an expected tag for the input " 07 " carries the value "7",
// without the padding or leading zero.
MetaTag number(std::string key, std::uint64_t n, StandardKey standard) {
  return MetaTag{std::move(key), std::to_string(n), standard, n};
}
// Order matters: the reader takes the tags in vector order, and many cases below turn on which of
// two competing tags comes first. The first argument is left empty, so all results come from this
// one revision.
AudioTags read(std::vector<MetaTag> tags, bool mp4_family = false) {
  MetadataRevision revision;
  revision.tags = std::move(tags);
  return AudioAnalyser::tags_reader({}, revision, mp4_family);
}
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Two merge policies meet here. Repeated artists and album artists accumulate with "; " between
// them, while a repeated title overwrites the earlier one, so "X" is lost and "Y" stays.
TEST(TagsReader, JoinsArtistsAndReplacesTitles) {
  const auto tags =
      read({text("TPE1", "A", StandardKey::Artist), text("TPE1", "B", StandardKey::Artist),
            text("TIT2", "X", StandardKey::TrackTitle), text("TIT2", "Y", StandardKey::TrackTitle),
            text("TPE2", "C", StandardKey::AlbumArtist), text("TPE2", "D", StandardKey::AlbumArtist)});
  EXPECT_EQ(tags.artist, "A; B");
  EXPECT_EQ(tags.title, "Y");
  EXPECT_EQ(tags.album_artist, "C; D");
}

// Unlike titles, the first date that yields a year wins: 2001 beats a later 1999. A date that
// yields none, such as "21", doesn't block the next one. A numeric year of 87 is not widened to
// 1987 but leaves the field absent.
TEST(TagsReader, YearsFromTheFirstUsableDate) {
  struct Case {
    std::vector<MetaTag> tags;
    std::optional<std::string> year;
  } cases[] = {
      {{text("DATE", "2021-03-04", StandardKey::Date)}, "2021"},
      {{text("DATE", "21", StandardKey::Date), text("DATE", "1999", StandardKey::Date)}, "1999"},
      {{text("DATE", "2001", StandardKey::Date), text("DATE", "1999", StandardKey::Date)}, "2001"},
      {{number("year", 1987, StandardKey::Year), text("DATE", "1999", StandardKey::Date)}, "1987"},
      {{number("year", 87, StandardKey::Year)}, std::nullopt},
      {{text("DATE", "", StandardKey::Date)}, std::nullopt},
  };
  // The failure message reads the first tag's value, so each case needs at least one tag.
  for (const auto& c : cases) EXPECT_EQ(read(c.tags).year, c.year) << c.tags.front().value;
}

// A rating of 1,000,000 stands for five stars, and the result is rounded to the nearest half and
// capped at 5. For 740,000 the scale gives 3.7 stars, or 7.4 halves, which rounds to 7 halves and
// 3.5. For 50,000 it gives exactly half a step, which rounds up to 0.5, while 40,000 falls to 0.
// Half steps are exact in binary, so comparing doubles for equality works.
TEST(TagsReader, RatingsInHalfStars) {
  const std::pair<std::uint64_t, double> cases[] = {
      {0, 0.0},      {500'000, 2.5}, {999'999, 5.0}, {2'000'000, 5.0},
      {50'000, 0.5}, {40'000, 0.0},  {740'000, 3.5},
  };
  for (const auto& [value, stars] : cases)
    EXPECT_EQ(read({number("POPM", value, StandardKey::Rating)}).rating, stars) << value;
}

// The largest value kept is 65,535. An oversized number also clears what an earlier tag had set:
// track 5 is read first, then 70,000 makes the track number absent again rather than leaving 5 or
// a wrapped value.
TEST(TagsReader, NumbersAbove16BitsLeaveTheFieldAbsent) {
  const auto tags =
      read({number("TRCK", 5, StandardKey::TrackNumber), number("TRCK", 12, StandardKey::TrackTotal),
            number("TRCK", 70'000, StandardKey::TrackNumber), number("TPOS", 65'535, StandardKey::DiscNumber),
            number("TPOS", 65'536, StandardKey::DiscTotal), number("TBPM", 128, StandardKey::Bpm)});
  EXPECT_EQ(tags.track_number, std::nullopt);
  EXPECT_EQ(tags.total_tracks, 12);
  EXPECT_EQ(tags.disc_number, 65'535);
  EXPECT_EQ(tags.total_discs, std::nullopt);
  EXPECT_EQ(tags.bpm, "128");
}

// The explicit length of 7 keeps the embedded NUL, where a plain literal would end at "B". Newline
// and NUL both separate pieces, pieces are trimmed (" C " gives "C"), and empty ones vanish, so
// "\n\n" adds nothing. The iTunes key is reported as ARTISTS, but "MY ARTISTS" is matched as a
// whole name and keeps its own key.
TEST(TagsReader, ArtistsTagsSplitIntoPieces) {
  const auto tags =
      read({text("ARTISTS", std::string("A\nB\0 C ", 7)), text("----:com.apple.iTunes:Artists", "D"),
            text("artists", "\n\n"), text("MY ARTISTS", "E")});
  EXPECT_EQ(
      tags.custom_tags,
      (Pairs{{"ARTISTS", "A"}, {"ARTISTS", "B"}, {"ARTISTS", "C"}, {"ARTISTS", "D"}, {"MY ARTISTS", "E"}}));
}

// In the MP4 family a writer fills the composer only while that field is free. A real composer tag
// replaces it when it comes later, and when it came first the writer is kept as a custom tag
// instead. Outside that family the writer goes to the custom tags.
TEST(TagsReader, WriterIsComposerOnlyInTheMp4Family) {
  const std::vector<MetaTag> writer_then_composer = {text("\u00A9wrt", "W", StandardKey::Writer),
                                                     text("TCOM", "C", StandardKey::Composer)};
  EXPECT_EQ(read({text("\u00A9wrt", "W", StandardKey::Writer)}, true).composer, "W");
  EXPECT_EQ(read(writer_then_composer, true).composer, "C");
  const auto other = read({text("\u00A9wrt", "W", StandardKey::Writer)}, false);
  EXPECT_EQ(other.composer, std::nullopt);
  EXPECT_EQ(other.custom_tags, (Pairs{{"\u00A9wrt", "W"}}));
  const auto later =
      read({text("TCOM", "C", StandardKey::Composer), text("\u00A9wrt", "W", StandardKey::Writer)}, true);
  EXPECT_EQ(later.composer, "C");
  EXPECT_EQ(later.custom_tags, (Pairs{{"\u00A9wrt", "W"}}));
}

TEST(TagsReader, OtherMeaningsAndCustomTags) {
  const auto tags =
      read({text("TENC", "E", StandardKey::EncodedBy), text("TSSE", "LAME", StandardKey::Encoder),
            text("TCON", "Rock", StandardKey::Genre), text("COMM", "Nice", StandardKey::Comment),
            text("TCOP", "(c)", StandardKey::Copyright), text("TPE3", "Cond"),
            text("REPLAYGAIN_TRACK_GAIN", "-6.5 dB"), text("TPE3", "")});
  // Encoder and encoded-by tags share one field, and the later tag replaces the earlier one, so
  // "E" gives way to "LAME".
  EXPECT_EQ(tags.encoded_by, "LAME");
  EXPECT_EQ(tags.genre, "Rock");
  EXPECT_EQ(tags.comment, "Nice");
  EXPECT_EQ(tags.copyright, "(c)");
  // Tags are mapped by their standard key, not by their name: TPE3 arrives without one, so it sets
  // no conductor and stays custom. Custom tags keep input order, duplicates and empty values.
  EXPECT_EQ(tags.conductor, std::nullopt);
  EXPECT_EQ(tags.custom_tags, (Pairs{{"TPE3", "Cond"}, {"REPLAYGAIN_TRACK_GAIN", "-6.5 dB"}, {"TPE3", ""}}));
}

// Only the first two parts around "/" count, so "1/2/3" gives 1 and 2, and a part that is no
// number is dropped. If neither part gives a number, the raw text is kept without a standard key.
// The 16-bit limit is not applied at this stage: 70000 passes through, and the tag reader discards
// it later.
TEST(TagBlocks, NumberPairsAndBpm) {
  struct Case {
    std::string_view text;
    std::vector<MetaTag> expected;
  } cases[] = {
      {"5/12", {number("K", 5, StandardKey::TrackNumber), number("K", 12, StandardKey::TrackTotal)}},
      {" 07 ", {number("K", 7, StandardKey::TrackNumber)}},
      {"/12", {number("K", 12, StandardKey::TrackTotal)}},
      {"1/2/3", {number("K", 1, StandardKey::TrackNumber), number("K", 2, StandardKey::TrackTotal)}},
      {"+3/x", {number("K", 3, StandardKey::TrackNumber)}},
      {"70000", {number("K", 70000, StandardKey::TrackNumber)}},
      {"A1", {text("K", "A1")}},
      {"", {text("K", "")}},
  };
  for (const auto& c : cases) {
    // The helpers append to the revision they are given, so each case needs a fresh one for the
    // whole-list comparison to hold.
    MetadataRevision out;
    blocks::add_number_pair(out, "K", c.text, StandardKey::TrackNumber, StandardKey::TrackTotal);
    EXPECT_EQ(out.tags, c.expected) << c.text;
  }
  MetadataRevision bpm;
  blocks::add_bpm(bpm, "TBPM", "120");
  blocks::add_bpm(bpm, "TBPM", "99.5");
  blocks::add_bpm(bpm, "TBPM", "fast");
  ASSERT_EQ(bpm.tags.size(), 3u);
  EXPECT_EQ(bpm.tags[0].number, 120u);
  // A fractional tempo is rounded to a whole number, here 99.5 to 100. Text that isn't a number
  // survives as a plain tag.
  EXPECT_EQ(bpm.tags[1].number, 100u);
  EXPECT_EQ(bpm.tags[2], text("TBPM", "fast"));
}

// Compressed codecs map by name alone, so Opus in a .mka file is still OGG. Accepted PCM codecs
// map by extension, ignoring case and byte order: the AIFF family gives AIFF and other or absent
// extensions give WAV. The name ".aiff" is a bare dot file and ".." has no extension, so both
// count as having none. PCM variants such as pcm_alaw are Unknown whatever the extension.
TEST(CodecFormat, CodecsAndPcmByExtension) {
  struct Case {
    std::string_view codec, path;
    AudioFormat format;
  } cases[] = {
      {"vorbis", "a.ogg", AudioFormat::OGG},
      {"opus", "a.mka", AudioFormat::OGG},
      {"mp3", "a.mp3", AudioFormat::MP3},
      {"aac", "a.m4a", AudioFormat::AAC},
      {"flac", "a.flac", AudioFormat::FLAC},
      {"alac", "a.m4a", AudioFormat::ALAC},
      {"pcm_s16be", "x.AIF", AudioFormat::AIFF},
      {"pcm_s16le", "x.wav", AudioFormat::WAV},
      {"pcm_s16le", "x", AudioFormat::WAV},
      {"pcm_s24be", "/m/x.aifc", AudioFormat::AIFF},
      {"pcm_f64le", "x.Aiff", AudioFormat::AIFF},
      {"pcm_u8", "x.wav", AudioFormat::WAV},
      {"pcm_s16le", "/m/.aiff", AudioFormat::WAV},
      {"pcm_s16le", "/m/x.aiff/..", AudioFormat::WAV},
      {"pcm_u32le", "x.wav", AudioFormat::Unknown},
      {"pcm_alaw", "x.wav", AudioFormat::Unknown},
      {"pcm_mulaw", "x.aiff", AudioFormat::Unknown},
      {"mp2", "x.mp2", AudioFormat::Unknown},
      {"wavpack", "x.wv", AudioFormat::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AudioAnalyser::map_codec_to_format(c.codec, c.path), c.format) << c.codec << " " << c.path;
}

// GoogleTest builds a new fixture for each test, so the temporary folder and the counter start
// afresh, and the counter keeps file names distinct within one test.
class HeaderBitrate : public ::testing::Test {
 protected:
  std::string write(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = dir_.path() / ("f" + std::to_string(count_++));
    // The stream is a temporary that closes at the end of this statement, which flushes the bytes
    // before the path is handed to the reader.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return file.string();
  }
  kal::test::TempDir dir_;
  int count_ = 0;
};

// The reader has two layers: an error for I/O trouble, and an empty optional for a readable file
// with no usable rate. This helper folds both into nullopt, so the expectation is what keeps an
// I/O error from passing as "no rate".
std::optional<std::uint32_t> rate_of(const std::string& file) {
  auto rate = AudioAnalyser::read_audio_header_bitrate(file);
  // The streamed part is evaluated only when the check fails, so error() isn't called on a result
  // that holds a value.
  EXPECT_TRUE(rate.has_value()) << rate.error();
  return rate ? *rate : std::nullopt;
}

// ID3v2 sizes use seven bits per byte and leave out the ten-byte header itself. Bytes 0, 0, 2, 1
// therefore mean 2 * 128 + 1 = 257.
std::vector<std::uint8_t> id3_header(std::uint8_t s6, std::uint8_t s7, std::uint8_t s8, std::uint8_t s9) {
  return {'I', 'D', '3', 4, 0, 0, s6, s7, s8, s9};
}

TEST_F(HeaderBitrate, MpegScanFromTheEndOfTheId3Tag) {
  // Size bytes 00 00 02 01: the scan starts at 10 + 257 = 267.
  std::vector<std::uint8_t> bytes = id3_header(0, 0, 2, 1);
  // Padding to exactly 267 bytes puts the next appended byte where the scan begins. The decoy uses
  // index 14, which would give 320, so a scan that starts too early shows up in the result.
  bytes.resize(267, 0);
  // A decoy Layer III header inside the tag is never seen.
  bytes[100] = 0xFF, bytes[101] = 0xFB, bytes[102] = 0xE0, bytes[103] = 0x00;
  // Junk, a Layer II header (skipped), then MPEG-1 Layer III, index 9: 128.
  bytes.insert(bytes.end(), {0x12, 0xFF, 0xFD, 0x90, 0x00, 0xFF, 0xFB, 0x90, 0x64});
  EXPECT_EQ(rate_of(write(bytes)), std::optional<std::uint32_t>(128));
}

// In the second byte, 0xFB, 0xF3 and 0xE3 differ only in the version bits, and the high half of
// the third byte is the bit-rate index. A rejected or free-format header doesn't end the scan: in
// the two-header case the first gives 0 and the second, index 1, supplies 32.
TEST_F(HeaderBitrate, MpegTablesAndRejectedHeaders) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> rate;
  } cases[] = {
      {{0xFF, 0xFB, 0xE0, 0x00}, 320},           // MPEG-1, index 14
      {{0xFF, 0xF3, 0x90, 0x00}, 80},            // MPEG-2, index 9
      {{0xFF, 0xE3, 0x50, 0x00}, 40},            // MPEG-2.5, index 5
      {{0xFF, 0xEB, 0x90, 0x00}, std::nullopt},  // reserved version
      {{0xFF, 0xFB, 0xF0, 0x00}, std::nullopt},  // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, std::nullopt},  // sampling index 3
      {{0xFF, 0xFB, 0x00, 0x00}, std::nullopt},  // free format gives 0: no value
      {{0xFF, 0xFB, 0x00, 0x00, 0xFF, 0xFB, 0x10, 0x00}, 32},
      {{'R', 'I', 'F', 'F', 0, 0}, std::nullopt},  // any other start
  };
  // The loop copies each case because the padding below changes its bytes.
  for (auto c : cases) {
    c.bytes.resize(std::max<std::size_t>(c.bytes.size(), 10), 0);  // the MPEG branch reads 10 bytes first
    EXPECT_EQ(rate_of(write(c.bytes)), c.rate);
  }
  // The window refills: a header far into the file is found.
  std::vector<std::uint8_t> far = {0xFF, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0};
  // The leading 0xFF selects the MPEG branch although the byte after it is no frame sync. The
  // filler 0x11 can't form a header, so the only match is at offset 200,000.
  far.resize(200'000, 0x11);
  far.insert(far.end(), {0xFF, 0xFB, 0x90, 0x64});
  EXPECT_EQ(rate_of(write(far)), std::optional<std::uint32_t>(128));
}

TEST_F(HeaderBitrate, VorbisNominalRate) {
  std::vector<std::uint8_t> page(128, 0);
  std::memcpy(page.data(), "OggS", 4);
  const std::size_t at = 28;
  page[at] = 1;
  std::memcpy(page.data() + at + 1, "vorbis", 6);
  // Counted from the "v" of "vorbis", the nominal rate follows the name (6 bytes), version (4),
  // channels (1), sample rate (4) and maximum rate (4), which makes 19 and puts it at offset 48
  // here.
  const std::size_t nominal = at + 1 + 19;
  const std::uint32_t bits = 112'000;
  // The field is little-endian and in bits per second, while the result is in kilobits: 112,000
  // becomes 112.
  for (int i = 0; i < 4; ++i) page[nominal + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  EXPECT_EQ(rate_of(write(page)), std::optional<std::uint32_t>(112));

  // A nominal rate of zero means that none is stated, so it is reported as no value rather than as
  // 0.
  auto zero = page;
  for (int i = 0; i < 4; ++i) zero[nominal + i] = 0;
  EXPECT_EQ(rate_of(write(zero)), std::nullopt);
  auto opus = page;
  std::memcpy(opus.data() + at + 1, "OpusHe", 6);
  EXPECT_EQ(rate_of(write(opus)), std::nullopt);
  // The field must lie within the first 128 bytes.
  auto late = page;
  std::memcpy(late.data() + 105, "vorbis", 6);
  std::memcpy(late.data() + at + 1, "xxxxxx", 6);
  EXPECT_EQ(rate_of(write(late)), std::nullopt);
}

// Each branch reads a fixed block before it looks for a rate, and a file shorter than that is an
// error, not an empty result.
TEST_F(HeaderBitrate, ShortFilesAndMissingFilesAreIoErrors) {
  EXPECT_EQ(AudioAnalyser::read_audio_header_bitrate(write({0xFF, 0xFB})).error(), "unexpected end of file");
  EXPECT_EQ(AudioAnalyser::read_audio_header_bitrate(write({'O', 'g', 'g', 'S', 0})).error(),
            "unexpected end of file");
  EXPECT_EQ(AudioAnalyser::read_audio_header_bitrate(write({'I', 'D', '3', 4, 0})).error(),
            "unexpected end of file");
  // The first four bytes form a valid 128 kbit/s header, yet five bytes are fewer than the ten
  // read up front, so the error wins.
  EXPECT_EQ(AudioAnalyser::read_audio_header_bitrate(write({0xFF, 0xFB, 0x90, 0x64, 0})).error(),
            "unexpected end of file");
  // This wording is the system's own text for a missing file, so the check relies on a platform
  // that phrases it this way.
  EXPECT_EQ(AudioAnalyser::read_audio_header_bitrate((dir_.path() / "none").string()).error(),
            "No such file or directory");
}

// Picture types are the numbers shared by ID3 and FLAC. Several fold into one role, such as 7, 8
// and 10 into Artist, and a number past 20 or a missing type becomes Other.
TEST(AttachedImage, RolesMimeTypesAndDescriptions) {
  const std::pair<std::optional<std::uint8_t>, ImageType> roles[] = {
      {0, ImageType::Other},
      {1, ImageType::Other},
      {2, ImageType::Other},
      {3, ImageType::CoverFront},
      {4, ImageType::CoverBack},
      {5, ImageType::LeafletPage},
      {6, ImageType::MediaLabel},
      {7, ImageType::Artist},
      {8, ImageType::Artist},
      {9, ImageType::Conductor},
      {10, ImageType::Artist},
      {11, ImageType::Composer},
      {12, ImageType::LyricistTextWriter},
      {13, ImageType::RecordingLocation},
      {14, ImageType::DuringRecording},
      {15, ImageType::DuringPerformance},
      {16, ImageType::MovieVideoScreenCapture},
      {17, ImageType::Other},
      {18, ImageType::Illustration},
      {19, ImageType::PublisherStudioLogo},
      {20, ImageType::PublisherStudioLogo},
      {21, ImageType::Other},
      {std::nullopt, ImageType::Other},
  };
  for (const auto& [type, expected] : roles) {
    const auto image = AudioAnalyser::attached_image(MetaPicture{"image/png", {1, 2}, type, {}}, true);
    // The cast to int makes the message print a number, since a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(image.image_type, expected) << (type ? int(*type) : -1);
  }
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto full = AudioAnalyser::attached_image(MetaPicture{std::nullopt, png, 3, "front"}, false);
  EXPECT_EQ(full.mime_type, "image/unknown");
  EXPECT_EQ(full.description, "front");
  EXPECT_EQ(full.bytes, png);
  // Passing false as the last argument builds the data URI; true leaves it empty but still fills
  // the bytes. The URI says image/png even though mime_type is image/unknown, so the two must not
  // be assumed to agree.
  EXPECT_EQ(full.image_src, "data:image/png;base64,iVBORw0KGgo=");
  const auto light = AudioAnalyser::attached_image(MetaPicture{"image/jpeg", png, 3, ""}, true);
  EXPECT_EQ(light.mime_type, "image/jpeg");
  EXPECT_EQ(light.description, std::nullopt);
  EXPECT_EQ(light.bytes, png);
  EXPECT_EQ(light.image_src, "");
}

TEST(AlacCookie, BitDepthWithAndWithoutAtomHeaders) {
  // This is the bare 24-byte ALAC configuration: a four-byte frame length, the compatible version
  // at index 4, the bit depth at index 5, and the sample rate in the last four bytes (172 * 256 +
  // 68 = 44,100).
  std::vector<std::uint8_t> config = {0, 0, 16, 0, 0, 24, 40, 10, 14, 2, 0,   255,
                                      0, 0, 0,  0, 0, 0,  0,  0,  0,  0, 172, 68};
  EXPECT_EQ(alac_cookie_bit_depth(config), 24u);
  // The atom size of 36 covers its own 12-byte header (size, name, version and flags) plus the 24
  // configuration bytes. A cookie may also start with a 12-byte frma atom, which has to be skipped
  // first.
  std::vector<std::uint8_t> atom = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0};
  atom.insert(atom.end(), config.begin(), config.end());
  EXPECT_EQ(alac_cookie_bit_depth(atom), 24u);
  std::vector<std::uint8_t> frma = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c'};
  frma.insert(frma.end(), atom.begin(), atom.end());
  EXPECT_EQ(alac_cookie_bit_depth(frma), 24u);
  // Zero is the "unknown" answer: 20 bytes already include the depth at index 5, but an incomplete
  // configuration is refused as a whole.
  EXPECT_EQ(alac_cookie_bit_depth(std::span(config).first(20)), 0u);
  auto newer = config;
  newer[4] = 1;  // a compatible version we cannot read
  EXPECT_EQ(alac_cookie_bit_depth(newer), 0u);
}

// Builds a comment block with little-endian lengths: vendor, field count, then the fields. The
// bias makes the stated count larger than the number of fields written.
std::vector<std::uint8_t> vorbis_comment(const std::vector<std::string>& fields,
                                         std::uint32_t count_bias = 0) {
  std::vector<std::uint8_t> out;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::string vendor = "test";
  put32(vendor.size());
  out.insert(out.end(), vendor.begin(), vendor.end());
  put32(static_cast<std::uint32_t>(fields.size()) + count_bias);
  for (const auto& f : fields) {
    put32(f.size());
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

TEST(VorbisComment, NamesAsWrittenInFileOrder) {
  MetadataRevision out;
  blocks::read_vorbis_comment(
      vorbis_comment({"title=T", "Artist=A", "ARTISTS=A", "replaygain_track_gain=-3 dB", "TRACKNUMBER=3/9",
                      "DISCTOTAL=2", "novalue", "=x", "Empty="}),
      8, out);
  // Names keep the case they were written in, yet "title" and "Artist" still find their standard
  // keys, so the lookup ignores case. "3/9" becomes two tags under one name. Fields with no "=" or
  // with an empty name are dropped, while an empty value is kept.
  const std::vector<MetaTag> expected = {
      text("title", "T", StandardKey::TrackTitle),
      text("Artist", "A", StandardKey::Artist),
      text("ARTISTS", "A"),
      text("replaygain_track_gain", "-3 dB"),
      number("TRACKNUMBER", 3, StandardKey::TrackNumber),
      number("TRACKNUMBER", 9, StandardKey::TrackTotal),
      number("DISCTOTAL", 2, StandardKey::DiscTotal),
      text("Empty", ""),
  };
  EXPECT_EQ(out.tags, expected);
  // A count beyond the fields present stops at the end without failing.
  MetadataRevision truncated;
  // The block claims six fields but holds one, and the single extra byte is too short to be a
  // length. The field read before the end must survive.
  auto bytes = vorbis_comment({"TITLE=T"}, 5);
  bytes.push_back(0xFF);
  blocks::read_vorbis_comment(bytes, 8, truncated);
  EXPECT_EQ(truncated.tags, (std::vector<MetaTag>{text("TITLE", "T", StandardKey::TrackTitle)}));
}

// FLAC picture blocks store numbers big-endian, the reverse of the Vorbis comment builder above,
// so the two put32 helpers can't be swapped.
std::vector<std::uint8_t> flac_picture(std::uint32_t type, std::string mime, std::string description,
                                       std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(type);
  put32(static_cast<std::uint32_t>(mime.size()));
  out.insert(out.end(), mime.begin(), mime.end());
  put32(static_cast<std::uint32_t>(description.size()));
  out.insert(out.end(), description.begin(), description.end());
  // Width, height, colour depth and colour count are fillers that the reader has to step over to
  // reach the data length.
  for (int i = 0; i < 4; ++i) put32(16);
  put32(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(FlacPicture, BlockFieldsAndTruncation) {
  MetadataRevision out;
  blocks::read_flac_picture(flac_picture(4, "image/png", "Dos", {1, 2, 3}), 8, out);
  // Type 300 doesn't fit in eight bits and must become absent, not wrap to 44. Empty data still
  // makes a picture.
  blocks::read_flac_picture(flac_picture(300, "", "", {}), 8, out);
  auto cut = flac_picture(3, "image/jpeg", "", {1, 2, 3, 4});
  cut.pop_back();  // the data is one byte short: no picture
  blocks::read_flac_picture(cut, 8, out);
  // The limit counts pictures already in the revision, not those added by this call. Two are
  // present by now, as the cut block added none.
  blocks::read_flac_picture(flac_picture(3, "image/jpeg", "", {9}), 2, out);  // a third one is over the limit
  ASSERT_EQ(out.pictures.size(), 2u);
  EXPECT_EQ(out.pictures[0], (MetaPicture{"image/png", {1, 2, 3}, 4, "Dos"}));
  EXPECT_EQ(out.pictures[1], (MetaPicture{"", {}, std::nullopt, ""}));
}

// Quotes, backslashes and control characters are escaped, and bytes that aren't valid UTF-8 appear
// one by one as \xFF. The last case holds a genuine U+FFFD, which is valid text and must pass
// unchanged rather than be taken for a decoding failure.
TEST(QuotedPath, EscapesAndBytesThatAreNotUtf8) {
  // A \x escape in C++ swallows every hex digit after it, so a new case with a letter from a to f
  // right after one needs its literal split in two.
  const std::pair<std::string, std::string> cases[] = {
      {"/music/a.dsf", "\"/music/a.dsf\""},
      {"/m/\"x\"\\y.dsf", "\"/m/\\\"x\\\"\\\\y.dsf\""},
      {"/m/tab\there\n.dff", "\"/m/tab\\there\\n.dff\""},
      {"/m/\x01\x7f.dsf", "\"/m/\\u{1}\\u{7f}.dsf\""},
      {"/m/\xFF\xFEé.dsf", "\"/m/\\xFF\\xFEé.dsf\""},
      {"/m/\xEF\xBF\xBD.dsf", "\"/m/\xEF\xBF\xBD.dsf\""},
  };
  for (const auto& [path, quoted] : cases)
    EXPECT_EQ(kal::core::audio_analyser::quoted_path(path), quoted) << path;
}

}  // namespace

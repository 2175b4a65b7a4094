// The analyser on real files: made by ffmpeg, tagged by ffmpeg or mutagen,
// and checked against ffprobe (properties) and mutagen (tags, pictures).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cmath>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/data_url.hpp"
#include "entity/audio/audio_json_text.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using kal::core::audio_analyser::AudioAnalyser;
using kal::entity::audio::AttachedImage;
using kal::entity::audio::AudioFile;
using kal::entity::audio::AudioFormat;
using kal::entity::audio::AudioTags;
using kal::entity::audio::ImageType;
using kal::test::AudioFixture;
using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A fixture that cannot be built is reported here and comes back as an empty path. The test goes
// on, so a loop over many files has to check for the empty path itself.
fs::path made(const AudioFixture& fixture) {
  std::string error;
  fs::path file = kal::test::make_audio_fixture(fixture, &error);
  EXPECT_FALSE(file.empty()) << error;
  return file;
}

// Google Test evaluates the streamed message only on failure, so record.error() is not touched
// when there is a value. A failed analysis returns an empty AudioFile, and the caller's own
// expectations then fail as well. Tests that expect an error call analyse_inner directly.
AudioFile analyse(const fs::path& file, bool light = false, bool folder_cover = false) {
  auto record = AudioAnalyser::analyse_inner(file, light, folder_cover);
  EXPECT_TRUE(record.has_value()) << file << ": " << record.error();
  return record ? std::move(*record) : AudioFile{};
}

std::string json_of(const AudioTags& tags) {
  return kal::entity::audio::to_json_text(tags);
}

// Gives the lower-case hexadecimal form, 40 characters for 20 bytes, to match the text mutagen's
// side reports.
std::string sha1(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(bytes.data(), bytes.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  // The high half of the byte comes first: 0xA7 appends "a7".
  for (unsigned char b : digest) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

// An empty text means mutagen could not read the file. It is reported here and not passed to
// json::parse, which would throw on it.
json mutagen(const fs::path& file) {
  const std::string text = kal::test::mutagen_read(file);
  EXPECT_FALSE(text.empty()) << "mutagen cannot read " << file;
  return text.empty() ? json::object() : json::parse(text);
}

// Every picture's bytes are those mutagen reads, in file order; with
// `custom`, every custom tag (other than the split ARTISTS pieces) is a tag
// mutagen reads under the same name with the same value.
void expect_as_mutagen(const fs::path& file, const AudioTags& tags, bool custom = true) {
  const json read = mutagen(file);
  // The sizes must agree before the loop indexes both lists. ASSERT leaves only this helper: the
  // calling test carries on after a failure here.
  ASSERT_EQ(tags.attached_images.size(), read["pictures"].size()) << file;
  for (std::size_t i = 0; i < tags.attached_images.size(); ++i)
    EXPECT_EQ(sha1(tags.attached_images[i].bytes), read["pictures"][i]["sha1"].get<std::string>())
        << file << " #" << i;
  if (!custom) return;
  for (const auto& [name, value] : tags.custom_tags) {
    // The analyser gives these pieces the name ARTISTS whatever the file calls them, such as
    // "Artists" in an APE tag or "----:com.apple.iTunes:ARTISTS" in MP4, so a lookup by name would
    // not find them on mutagen's side.
    if (name == "ARTISTS") continue;
    bool found = false;
    // Each entry is a name followed by a list of values. The search does not stop at the first
    // entry with the right name, because a name can occur more than once.
    for (const auto& tag : read["tags"]) {
      if (tag[0].get<std::string>() != name) continue;
      for (const auto& v : tag[1])
        if (v.get<std::string>() == value) found = true;
    }
    EXPECT_TRUE(found) << file << ": mutagen has no " << name << " = " << value << "\n" << read.dump();
  }
}

// Makes the "file" member of a picture in a tag_spec. Dumping the path through json adds the
// quotes and escapes characters that would break the surrounding JSON text.
std::string file_spec(const fs::path& picture) {
  return "\"file\":" + json(picture.string()).dump();
}

// ---- Properties -----------------------------------------------------------

struct PropertyCase {
  const char* label;
  AudioFixture fixture;
  AudioFormat format;
  // The expected depth, or 0 where the analyser reports none, as for the lossy codecs. With 0, the
  // depths given by ffprobe and mutagen are not compared.
  std::uint32_t bits;
};

// The defaults give 44.1 kHz stereo. Opus cases pass 48000 explicitly.
AudioFixture sine(std::string codec, std::string extension, std::vector<std::string> args = {},
                  int rate = 44100, int channels = 2) {
  AudioFixture f;
  f.codec = std::move(codec);
  f.extension = std::move(extension);
  f.codec_args = std::move(args);
  f.sample_rate = rate;
  f.channels = channels;
  return f;
}

// The same fixture with an empty codec and the sox flag set. The arguments are then sox options,
// such as "-b 24" for the depth or "-e a-law" for the encoding.
AudioFixture sox(std::string extension, std::vector<std::string> args = {}, int rate = 44100,
                 int channels = 2) {
  AudioFixture f = sine("", std::move(extension), std::move(args), rate, channels);
  f.sox = true;
  return f;
}

// The table is built once, on first use, and lives until the program ends, so references to its
// cases stay valid. Some expectations follow the codec and not the container: FLAC inside Ogg is
// FLAC, and Opus inside Matroska is OGG. A-law and unsigned 32-bit PCM are Unknown, but the latter
// still reports its 32 bits.
const std::vector<PropertyCase>& property_cases() {
  static const std::vector<PropertyCase> cases = {
      {"mp3 cbr", sine("libmp3lame", "mp3", {"-b:a", "128k"}), AudioFormat::MP3, 0},
      {"mp3 vbr", sine("libmp3lame", "mp3", {"-q:a", "4"}), AudioFormat::MP3, 0},
      {"mp3 mono 22 kHz", sine("libmp3lame", "mp3", {"-b:a", "32k"}, 22050, 1), AudioFormat::MP3, 0},
      {"mp3 without xing frame", sine("libmp3lame", "mp3", {"-b:a", "128k", "-write_xing", "0"}),
       AudioFormat::MP3, 0},
      {"flac 16", sox("flac", {"-b", "16"}), AudioFormat::FLAC, 16},
      {"flac 24 at 96 kHz", sox("flac", {"-b", "24"}, 96000), AudioFormat::FLAC, 24},
      {"flac 5.1", sox("flac", {"-b", "16"}, 48000, 6), AudioFormat::FLAC, 16},
      {"flac in ogg", sine("flac", "oga"), AudioFormat::FLAC, 16},
      {"alac 24", sine("alac", "m4a", {"-sample_fmt", "s32p"}, 48000), AudioFormat::ALAC, 24},
      {"aac in mp4", sine("aac", "m4a", {"-b:a", "128k"}), AudioFormat::AAC, 0},
      {"aac adts", sine("aac", "aac"), AudioFormat::AAC, 0},
      {"opus", sine("libopus", "opus", {}, 48000), AudioFormat::OGG, 0},
      {"opus in matroska", sine("libopus", "mka", {}, 48000), AudioFormat::OGG, 0},
      {"vorbis", sox("ogg"), AudioFormat::OGG, 0},
      {"wav s16", sox("wav", {"-b", "16"}), AudioFormat::WAV, 16},
      {"wav s24 at 192 kHz", sox("wav", {"-b", "24"}, 192000), AudioFormat::WAV, 24},
      {"wav u8 mono", sox("wav", {"-e", "unsigned-integer", "-b", "8"}, 8000, 1), AudioFormat::WAV, 8},
      {"wav f64 in 8 channels", sox("wav", {"-e", "floating-point", "-b", "64"}, 48000, 8), AudioFormat::WAV,
       64},
      {"wav a-law", sox("wav", {"-e", "a-law"}, 8000, 1), AudioFormat::Unknown, 0},
      {"aiff s24", sox("aif", {"-b", "24"}, 88200), AudioFormat::AIFF, 24},
      {"pcm u32", sine("pcm_u32le", "nut"), AudioFormat::Unknown, 32},
  };
  return cases;
}

// Multiplies the stream's tick count by its time base, which is more exact than the decimal text
// ffprobe prints. The caller compares floats for equality, so that precision counts. The
// container's duration is the fallback when the stream states no ticks.
double ffprobe_duration(const json& stream, const json& format) {
  if (stream.contains("duration_ts") && stream.contains("time_base")) {
    const std::string tb = stream["time_base"];
    // The time base is a fraction in text: "1/44100" gives 1 and 44100, so 88200 ticks are 2
    // seconds.
    const auto slash = tb.find('/');
    const double num = std::stod(tb.substr(0, slash)), den = std::stod(tb.substr(slash + 1));
    return static_cast<double>(stream["duration_ts"].get<std::int64_t>()) * num / den;
  }
  return std::stod(format["duration"].get<std::string>());
}

// Hands over all fixtures in one call. The property test and the concurrency test both run it
// before they ask for single files with made(), so either can run alone or first.
void make_property_fixtures() {
  std::vector<AudioFixture> fixtures;
  for (const auto& c : property_cases()) fixtures.push_back(c.fixture);
  const std::string error = kal::test::make_audio_fixtures(fixtures);
  EXPECT_EQ(error, "");
}

TEST(AnalyserFiles, PropertiesAgreeWithFfprobe) {
  make_property_fixtures();
  // The peers' readings, one process per file, all at once.
  std::vector<std::future<std::pair<std::string, std::string>>> readings;
  for (const auto& c : property_cases()) {
    // made() runs in the capture, on the test's own thread, so its expectations are checked there.
    // Only the two peer programs run in the worker. The async policy is given explicitly, since
    // the default one may put the work off until get().
    readings.push_back(std::async(std::launch::async, [file = made(c.fixture)] {
      return std::make_pair(kal::test::ffprobe_json(file), kal::test::mutagen_read(file));
    }));
  }
  for (std::size_t n = 0; n < property_cases().size(); ++n) {
    const PropertyCase& c = property_cases()[n];
    SCOPED_TRACE(c.label);
    const fs::path file = made(c.fixture);
    // A future can be read only once, and case n must take reading n, as the futures were queued
    // in table order.
    const auto [probe_text, mutagen_text] = readings[n].get();
    // made() has already reported the missing file, so the other cases can still run.
    if (file.empty()) continue;
    const AudioFile record = analyse(file);
    const json probe = json::parse(probe_text);
    // Takes the first audio stream and ignores later ones.
    const json* audio = nullptr;
    for (const auto& s : probe["streams"])
      if (s["codec_type"] == "audio" && !audio) audio = &s;
    // This guards the dereferences below. A failure ends the whole test, not just this case.
    ASSERT_NE(audio, nullptr);

    EXPECT_EQ(record.path, file.string());
    EXPECT_EQ(record.audio_format, c.format);
    EXPECT_EQ(record.file_size, fs::file_size(file));
    EXPECT_EQ(record.sample_rate, std::stoul((*audio)["sample_rate"].get<std::string>()));
    EXPECT_EQ(record.channels, (*audio)["channels"].get<std::uint64_t>());
    EXPECT_EQ(record.bits_per_sample, c.bits);
    // ffprobe gives this value as text, and not for every codec, hence the check for its presence
    // and the comparison as strings.
    if (audio->contains("bits_per_raw_sample") && c.bits != 0) {
      EXPECT_EQ(std::to_string(record.bits_per_sample), (*audio)["bits_per_raw_sample"].get<std::string>());
    }
    const double duration = ffprobe_duration(*audio, probe["format"]);
    // Exact equality on purpose: the analyser has to arrive at the same float as the tick
    // calculation narrowed from double.
    EXPECT_EQ(record.duration, static_cast<float>(duration)) << duration;
    // ffprobe writes the stream id in hexadecimal, as "0x1", so it is parsed in base 16. For a
    // stream without an id the analyser is expected to report 0, not an empty value.
    EXPECT_EQ(record.track_id,
              audio->contains("id") ? std::stoul((*audio)["id"].get<std::string>(), nullptr, 16) : 0);
    // The other formats get their rate from file size and duration, in kbit/s, rounded: 176444
    // bytes over 1 second are 1411.552, so 1412. MP3 and OGG are checked in the test on header bit
    // rates.
    if (c.format != AudioFormat::MP3 && c.format != AudioFormat::OGG) {
      EXPECT_EQ(record.bitrate,
                static_cast<std::uint32_t>(std::round(record.file_size * 8.0 / record.duration / 1000)));
    }

    // mutagen, where it knows the format, agrees on rate, channels and depth.
    // mutagen_text is empty where mutagen has no reader.
    const json info = mutagen_text.empty() ? json::object() : json::parse(mutagen_text)["info"];
    // Each reading is used only if mutagen gives it. An empty object from a format it cannot read
    // passes through all three checks without comparing anything.
    if (info.contains("sample_rate") && c.fixture.codec != "libopus") {
      EXPECT_EQ(record.sample_rate, info["sample_rate"].get<std::uint32_t>());
    }
    if (info.contains("channels")) {
      EXPECT_EQ(record.channels, info["channels"].get<std::uint64_t>());
    }
    if (info.contains("bits_per_sample") && c.bits != 0) {
      EXPECT_EQ(record.bits_per_sample, info["bits_per_sample"].get<std::uint32_t>());
    }
  }
}

// The first Layer III frame header after the ID3 tag, decoded here on its own.
std::uint32_t first_frame_rate(const fs::path& file) {
  const auto bytes = kal::test::read_bytes(file);
  std::size_t p = 0;
  // The tag length is stored in four bytes of seven bits each and leaves out the 10-byte header.
  // The bytes 0, 0, 2, 1 give 2 × 128 + 1 = 257, so the search for audio starts at 267. Skipping
  // the tag matters, because picture data inside it can look like a frame header.
  if (bytes.size() > 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
    p = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
  // Layer III rates in kbit/s by header index, for MPEG-1 here and for MPEG-2 and 2.5 below. Index
  // 0 means a free rate and index 15 is invalid. Both are rejected before the lookup, which keeps
  // the index within the 15 entries.
  static const int v1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int v2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  for (; p + 4 <= bytes.size(); ++p) {
    // A frame starts with eleven set bits: a full 0xFF and the top three bits of the next byte.
    if (bytes[p] != 0xFF || (bytes[p + 1] & 0xE0) != 0xE0) continue;
    // For the bytes FF FB 90, the version is 3 (MPEG-1), the layer field 1 (Layer III) and the
    // index 9, which gives 128 kbit/s.
    const int version = (bytes[p + 1] >> 3) & 3, layer = (bytes[p + 1] >> 1) & 3, index = bytes[p + 2] >> 4;
    // Reserved values mean that the sync bits were a coincidence, so the scan moves on by one
    // byte.
    if (version == 1 || layer != 1 || index == 15 || ((bytes[p + 2] >> 2) & 3) == 3 || index == 0) continue;
    return version == 3 ? v1[index] : v2[index];
  }
  return 0;
}

TEST(AnalyserFiles, HeaderBitRatesOfMp3AndVorbis) {
  // For a constant rate the first frame speaks for the whole file.
  const fs::path cbr = made(sine("libmp3lame", "mp3", {"-b:a", "128k"}));
  EXPECT_EQ(analyse(cbr).bitrate, 128u);
  const fs::path vbr = made(sine("libmp3lame", "mp3", {"-q:a", "4"}));
  // With a variable rate the analyser reports the rate of the first frame, not an average over the
  // file.
  EXPECT_EQ(analyse(vbr).bitrate, first_frame_rate(vbr));
  const fs::path vorbis = made(sine("libvorbis", "ogg", {"-b:a", "96k"}));
  // mutagen gives bits per second and the analyser kilobits. The integer division drops the
  // remainder.
  EXPECT_EQ(analyse(vorbis).bitrate, mutagen(vorbis)["info"]["bitrate"].get<std::uint32_t>() / 1000);
  // Opus states no Vorbis rate: the size gives it.
  const AudioFile opus = analyse(made(sine("libopus", "opus", {}, 48000)));
  EXPECT_EQ(opus.bitrate,
            static_cast<std::uint32_t>(std::round(opus.file_size * 8.0 / opus.duration / 1000)));
}

// ---- Tags of each format ------------------------------------------------------

TEST(AnalyserFiles, Id3v24OfMp3) {
  const fs::path png = kal::test::make_picture(16, 16, "png");
  const fs::path jpg = kal::test::make_picture(24, 16, "jpg");
  AudioFixture f = sine("libmp3lame", "mp3", {"-b:a", "128k"});
  f.tag_mode = "id3";
  // Several frames test a choice or a conversion. Two TPE1 values are joined with "; ", genre
  // number 17 becomes "Rock", the date keeps only its year, "5/12" splits into track and total,
  // and a POPM rating of 196 becomes 4.0. Of the comments, "Nice" is taken. The iTunNORM one and
  // the French one appear nowhere in the result, not even among the custom tags.
  f.tag_spec = R"({"version": 4, "frames": [
      {"id": "TIT2", "text": ["First"]}, {"id": "TIT2", "text": ["Title"]},
      {"id": "TPE1", "text": ["A", "B"]}, {"id": "TALB", "text": ["Album"]},
      {"id": "TPE2", "text": ["Band"]}, {"id": "TCOM", "text": ["Composer"]},
      {"id": "TCON", "text": ["17"]}, {"id": "TDRC", "text": ["2021-03-04"]},
      {"id": "TRCK", "text": ["5/12"]}, {"id": "TPOS", "text": ["1/2"]}, {"id": "TBPM", "text": ["120"]},
      {"id": "TCOP", "text": ["(c) Label"]}, {"id": "TSSE", "text": ["LAME 3.100"]},
      {"id": "POPM", "email": "x@y", "rating": 196},
      {"id": "COMM", "desc": "iTunNORM", "text": [" 0000"]}, {"id": "COMM", "desc": "", "text": ["Nice"]},
      {"id": "COMM", "desc": "", "lang": "fra", "text": ["Bien"]},
      {"id": "TXXX", "desc": "ARTISTS", "text": ["A", "B"]},
      {"id": "TXXX", "desc": "REPLAYGAIN_TRACK_GAIN", "text": ["-6.50 dB"]},
      {"id": "TPE3", "text": ["Conductor"]}, {"id": "TSRC", "text": ["XX0000000001"]},
      {"id": "WOAR", "url": "https://example.org/artist"}, {"id": "USLT", "text": ["La la"]},
      {"id": "APIC", "type": 3, "mime": "image/png", "desc": "front", )" +
               file_spec(png) + R"(},
      {"id": "APIC", "type": 4, "mime": "image/jpeg", "desc": "", )" +
               file_spec(jpg) + R"(}]})";
  const fs::path file = made(f);
  const AudioFile record = analyse(file);

  // The expected record is written out in full. Fields left unset keep their defaults, so the
  // comparison also catches a field the analyser fills without cause.
  AudioTags expected;
  expected.title = "Title";
  expected.artist = "A; B";
  expected.album = "Album";
  expected.album_artist = "Band";
  expected.composer = "Composer";
  expected.genre = "Rock";
  expected.year = "2021";
  expected.track_number = 5;
  expected.total_tracks = 12;
  expected.disc_number = 1;
  expected.total_discs = 2;
  expected.bpm = "120";
  expected.copyright = "(c) Label";
  expected.encoded_by = "LAME 3.100";
  expected.rating = 4.0;
  expected.comment = "Nice";
  // In the frame order of the file (mutagen orders frames as it writes them).
  expected.custom_tags = {{"TPE3", "Conductor"},
                          {"USLT", "La la"},
                          {"ARTISTS", "A"},
                          {"ARTISTS", "B"},
                          {"TSRC", "XX0000000001"},
                          {"WOAR", "https://example.org/artist"},
                          {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"}};
  AttachedImage front;
  front.image_type = ImageType::CoverFront;
  front.mime_type = "image/png";
  front.description = "front";
  front.bytes = kal::test::read_bytes(png);
  front.image_src = kal::core::audio_metadata::image_data_url("image/png", front.bytes);
  // No description is set, to match the empty one in the tag.
  AttachedImage back;
  back.image_type = ImageType::CoverBack;
  back.mime_type = "image/jpeg";
  back.bytes = kal::test::read_bytes(jpg);
  back.image_src = kal::core::audio_metadata::image_data_url("image/jpeg", back.bytes);
  expected.attached_images = {front, back};
  // The JSON text comes first because a mismatch in it is readable. The next line then compares
  // the structures themselves.
  EXPECT_EQ(json_of(record.tags), json_of(expected));
  EXPECT_EQ(record.tags, expected);
  // The expectations above were written by hand. This compares pictures and custom tags with an
  // independent reader.
  expect_as_mutagen(file, record.tags);

  // Light: the first picture only, with its bytes and no data URL.
  const AudioFile light = analyse(file, true);
  // ASSERT protects the index below, which would read past the end of an empty list.
  ASSERT_EQ(light.tags.attached_images.size(), 1u);
  EXPECT_EQ(light.tags.attached_images[0].bytes, front.bytes);
  EXPECT_EQ(light.tags.attached_images[0].image_src, "");
}

TEST(AnalyserFiles, Id3v23FramesAndOtherMpegBlocks) {
  AudioFixture v23 = sine("libmp3lame", "mp3", {"-b:a", "96k"});
  v23.tag_mode = "id3";
  // Encoding 1 stores the title as UTF-16, which tests the conversion of its accented letters. In
  // "(17)Rock & Roll" the written name wins over the number.
  v23.tag_spec = R"({"version": 3, "frames": [{"id": "TIT2", "encoding": 1, "text": ["Été"]},
      {"id": "TYER", "text": ["1999"]}, {"id": "TCON", "text": ["(17)Rock & Roll"]},
      {"id": "TRCK", "text": ["70000"]}, {"id": "TPE1", "text": ["A/B"]}]})";
  const AudioTags tags = analyse(made(v23)).tags;
  EXPECT_EQ(tags.title, "Été");
  EXPECT_EQ(tags.year, "1999");
  EXPECT_EQ(tags.genre, "Rock & Roll");
  // 70000 is refused as a track number, and the field stays empty. The raw text is not kept as a
  // custom tag either, since that list is expected to be empty.
  EXPECT_EQ(tags.track_number, std::nullopt);
  // The slash is part of the name here and does not separate two artists.
  EXPECT_EQ(tags.artist, "A/B");
  EXPECT_EQ(tags.custom_tags, Pairs{});

  // No ID3v2: the ID3v1 tag at the end.
  AudioFixture v1 = sine("libmp3lame", "mp3", {"-b:a", "96k"});
  v1.tag_mode = "id3v1";
  // An ID3v1 tag stores the genre as a single number, so "Jazz" has to come back through the genre
  // table.
  v1.tag_spec = R"({"frames": [{"id": "TIT2", "text": ["Old"]}, {"id": "TPE1", "text": ["Band"]},
      {"id": "TALB", "text": ["LP"]}, {"id": "TDRC", "text": ["1988"]}, {"id": "TRCK", "text": ["3"]},
      {"id": "TCON", "text": ["Jazz"]}]})";
  const AudioTags old = analyse(made(v1)).tags;
  EXPECT_EQ(old.title, "Old");
  EXPECT_EQ(old.artist, "Band");
  EXPECT_EQ(old.album, "LP");
  EXPECT_EQ(old.year, "1988");
  EXPECT_EQ(old.track_number, 3);
  EXPECT_EQ(old.genre, "Jazz");

  // No ID3v2 but an APE tag: the APE tag, keys as written.
  AudioFixture ape = sine("libmp3lame", "mp3", {"-b:a", "96k", "-id3v2_version", "0"});
  // The fixture is encoded with "-id3v2_version 0" so that no ID3v2 tag stands beside the APE tag.
  ape.tag_mode = "ape";
  ape.tag_spec = R"({"fields": [["Title", "Ape title"], ["Artist", "X"], ["Track", "2/9"], ["Year", "2004"],
      ["Album Artist", "VA"], ["Catalog", "C-1"], ["Artists", "X"]]})";
  const fs::path ape_file = made(ape);
  const AudioTags apes = analyse(ape_file).tags;
  EXPECT_EQ(apes.title, "Ape title");
  EXPECT_EQ(apes.artist, "X");
  EXPECT_EQ(apes.track_number, 2);
  EXPECT_EQ(apes.total_tracks, 9);
  EXPECT_EQ(apes.year, "2004");
  EXPECT_EQ(apes.album_artist, "VA");
  // The comparison depends on order: ARTISTS comes first although the spec lists Catalog before
  // it. Its name is normalised to capitals, while "Catalog" keeps its spelling.
  EXPECT_EQ(apes.custom_tags, (Pairs{{"ARTISTS", "X"}, {"Catalog", "C-1"}}));
  expect_as_mutagen(ape_file, apes);
}

TEST(AnalyserFiles, VorbisCommentsOfFlacInFileOrderWithPictures) {
  const fs::path png = kal::test::make_picture(16, 16, "png");
  const fs::path jpg = kal::test::make_picture(24, 16, "jpg");
  AudioFixture f = sox("flac", {"-b", "16"});
  f.tag_mode = "vorbis";
  // The field names mix upper and lower case on purpose. "ARTIST" and "Artist" count as one field
  // with two values, and "title" still gives the title. The total comes from a field of its own
  // for tracks (TRACKTOTAL) and from the "2/3" form for discs, so both ways are covered.
  f.tag_spec = R"({"fields": [["title", "Titre"], ["ARTIST", "A"], ["Artist", "B"], ["ALBUMARTIST", "VA"],
      ["ALBUM", "Album"], ["DATE", "2010-01-02"], ["TRACKNUMBER", "3"], ["TRACKTOTAL", "9"],
      ["DISCNUMBER", "2/3"], ["GENRE", "Jazz"], ["COMMENT", "c1"], ["DESCRIPTION", "c2"], ["BPM", "90"],
      ["replaygain_track_gain", "-3.20 dB"], ["ARTISTS", "A"], ["ARTISTS", "B"], ["Mood", "calm"],
      ["COMPOSER", "Comp"], ["ENCODER", "enc"], ["ORIGINALDATE", "1970"]],
      "pictures": [{"type": 3, "mime": "image/png", "desc": "front", )" +
               file_spec(png) + R"(}, {"type": 8, "mime": "image/jpeg", )" + file_spec(jpg) + R"(},
      {"type": 19, "mime": "image/png", )" +
               file_spec(png) + R"(}]})";
  const fs::path file = made(f);
  const AudioFile record = analyse(file);
  const AudioTags& t = record.tags;
  EXPECT_EQ(t.title, "Titre");
  EXPECT_EQ(t.artist, "A; B");
  EXPECT_EQ(t.album_artist, "VA");
  // The year comes from DATE. ORIGINALDATE does not replace it and stays a custom tag.
  EXPECT_EQ(t.year, "2010");
  EXPECT_EQ(t.track_number, 3);
  EXPECT_EQ(t.total_tracks, 9);
  EXPECT_EQ(t.disc_number, 2);
  EXPECT_EQ(t.total_discs, 3);
  // With both COMMENT and DESCRIPTION present, the value of DESCRIPTION is the one kept.
  EXPECT_EQ(t.comment, "c2");
  EXPECT_EQ(t.bpm, "90");
  EXPECT_EQ(t.composer, "Comp");
  EXPECT_EQ(t.encoded_by, "enc");
  EXPECT_EQ(t.custom_tags, (Pairs{{"replaygain_track_gain", "-3.20 dB"},
                                  {"ARTISTS", "A"},
                                  {"ARTISTS", "B"},
                                  {"Mood", "calm"},
                                  {"ORIGINALDATE", "1970"}}));
  ASSERT_EQ(t.attached_images.size(), 3u);
  // The picture types 3, 8 and 19 from the spec must reach the matching enumerators, so a shifted
  // enumeration would show up here.
  EXPECT_EQ(t.attached_images[0].image_type, ImageType::CoverFront);
  EXPECT_EQ(t.attached_images[0].description, "front");
  EXPECT_EQ(t.attached_images[1].image_type, ImageType::Artist);
  EXPECT_EQ(t.attached_images[1].mime_type, "image/jpeg");
  EXPECT_EQ(t.attached_images[2].image_type, ImageType::PublisherStudioLogo);
  // Each data URL must be built from the picture's own type and bytes. A mix-up between the PNG
  // and JPEG entries would fail.
  for (const auto& image : t.attached_images)
    EXPECT_EQ(image.image_src, kal::core::audio_metadata::image_data_url(image.mime_type, image.bytes));
  expect_as_mutagen(file, t);

  // The folder cover is allowed here too, but the embedded front picture must still be the one
  // returned.
  const AudioFile light = analyse(file, true, true);
  ASSERT_EQ(light.tags.attached_images.size(), 1u);
  EXPECT_EQ(light.tags.attached_images[0].bytes, t.attached_images[0].bytes);
  EXPECT_EQ(light.tags.attached_images[0].image_src, "");
}

TEST(AnalyserFiles, VorbisCommentsOfOggStreams) {
  const fs::path png = kal::test::make_picture(16, 16, "png");
  const std::string spec = R"({"fields": [["TITLE", "T"], ["artist", "A"], ["TRACKNUMBER", "4/5"],
      ["REPLAYGAIN_ALBUM_GAIN", "1.00 dB"]], "pictures": [{"type": 3, "mime": "image/png", )" +
                           file_spec(png) + "}]}";
  const AudioFixture sources[] = {sox("ogg"), sine("libopus", "opus", {}, 48000), sine("flac", "oga")};
  // The loop copies each fixture, so the tag settings change only the copy.
  for (AudioFixture f : sources) {
    SCOPED_TRACE(f.codec);
    f.tag_mode = "vorbis";
    f.tag_spec = spec;
    const fs::path file = made(f);
    const AudioTags t = analyse(file).tags;
    EXPECT_EQ(t.title, "T");
    EXPECT_EQ(t.artist, "A");
    EXPECT_EQ(t.track_number, 4);
    EXPECT_EQ(t.total_tracks, 5);
    EXPECT_EQ(t.custom_tags, (Pairs{{"REPLAYGAIN_ALBUM_GAIN", "1.00 dB"}}));
    ASSERT_EQ(t.attached_images.size(), 1u);
    EXPECT_EQ(t.attached_images[0].bytes, kal::test::read_bytes(png));
    // Only the pictures are compared with mutagen here. The custom tags were checked by hand
    // above.
    expect_as_mutagen(file, t, false);
  }
}

TEST(AnalyserFiles, Mp4AtomsOfAacAndAlac) {
  const fs::path png = kal::test::make_picture(16, 16, "png");
  const fs::path jpg = kal::test::make_picture(24, 16, "jpg");
  const std::string spec = R"({"fields": [["\u00a9nam", "Name"], ["\u00a9ART", "A"], ["\u00a9ART", "B"],
      ["aART", "VA"], ["\u00a9alb", "Album"], ["\u00a9wrt", "Writer"], ["\u00a9day", "2015-06-07T00:00:00Z"],
      ["trkn", "5/12"], ["disk", "1/2"], ["tmpo", "128"], ["cpil", "1"], ["\u00a9gen", "Pop"],
      ["\u00a9cmt", "Comment"], ["\u00a9too", "tool"], ["\u00a9grp", "Group"],
      ["----:com.apple.iTunes:ARTISTS", "A"], ["----:com.apple.iTunes:ARTISTS", "B"],
      ["----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "-2.00 dB"]],
      "pictures": [{"mime": "image/jpeg", )" +
                           file_spec(jpg) + R"(}, {"mime": "image/png", )" + file_spec(png) + "}]}";
  for (AudioFixture f : {sine("aac", "m4a"), sine("alac", "m4a")}) {
    SCOPED_TRACE(f.codec);
    f.tag_mode = "mp4";
    f.tag_spec = spec;
    const fs::path file = made(f);
    const AudioTags t = analyse(file).tags;
    EXPECT_EQ(t.title, "Name");
    EXPECT_EQ(t.artist, "A; B");
    EXPECT_EQ(t.album_artist, "VA");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.composer, "Writer");
    // The full timestamp in the day atom is cut down to its year.
    EXPECT_EQ(t.year, "2015");
    EXPECT_EQ(t.track_number, 5);
    EXPECT_EQ(t.total_tracks, 12);
    EXPECT_EQ(t.disc_number, 1);
    EXPECT_EQ(t.total_discs, 2);
    EXPECT_EQ(t.bpm, "128");
    EXPECT_EQ(t.genre, "Pop");
    EXPECT_EQ(t.comment, "Comment");
    EXPECT_EQ(t.encoded_by, "tool");
    // TagLib keeps atoms sorted by name.
    EXPECT_EQ(t.custom_tags, (Pairs{{"ARTISTS", "A"},
                                    {"ARTISTS", "B"},
                                    {"----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "-2.00 dB"},
                                    {"cpil", "1"},
                                    {"\u00A9grp", "Group"}}));
    ASSERT_EQ(t.attached_images.size(), 2u);
    // MP4 cover atoms carry no picture type. The first one is taken as the front cover and the
    // later one as Other, so their order in the file decides.
    EXPECT_EQ(t.attached_images[0].image_type, ImageType::CoverFront);
    EXPECT_EQ(t.attached_images[0].mime_type, "image/jpeg");
    EXPECT_EQ(t.attached_images[1].image_type, ImageType::Other);
    EXPECT_EQ(t.attached_images[1].mime_type, "image/png");
    // Custom names such as "cpil" and the full REPLAYGAIN atom name are kept as stored, so they
    // can be found under the same name in mutagen's reading.
    expect_as_mutagen(file, t);
  }
}

TEST(AnalyserFiles, RiffAndAiffBlocks) {
  // The WAV and the AIFF case share this tag. The description of the TXXX frame, CATALOG, becomes
  // the name of the custom tag.
  const std::string id3 = R"({"version": 4, "frames": [{"id": "TIT2", "text": ["Chunk"]},
      {"id": "TPE1", "text": ["Singer"]}, {"id": "TXXX", "desc": "CATALOG", "text": ["K1"]}]})";
  AudioFixture wav = sine("pcm_s16le", "wav");
  wav.tag_mode = "wav";
  wav.tag_spec = id3;
  // An INFO chunk as well: the ID3 chunk wins.
  wav.metadata = {{"title", "Info title"}};
  const AudioTags w = analyse(made(wav)).tags;
  EXPECT_EQ(w.title, "Chunk");
  EXPECT_EQ(w.artist, "Singer");
  EXPECT_EQ(w.custom_tags, (Pairs{{"CATALOG", "K1"}}));

  AudioFixture info = sine("pcm_s16le", "wav");
  // IENG has no field of its own in the record, so it must come out as a custom tag under its
  // chunk name. The other keys fill ordinary fields.
  info.metadata = {{"title", "Info title"},
                   {"artist", "Info artist"},
                   {"date", "2003"},
                   {"comment", "note"},
                   {"IENG", "engineer"}};
  const AudioTags i = analyse(made(info)).tags;
  EXPECT_EQ(i.title, "Info title");
  EXPECT_EQ(i.artist, "Info artist");
  EXPECT_EQ(i.year, "2003");
  EXPECT_EQ(i.comment, "note");
  EXPECT_TRUE(i.encoded_by && i.encoded_by->starts_with("Lavf"));  // ISFT, the muxer's name
  EXPECT_EQ(i.custom_tags, (Pairs{{"IENG", "engineer"}}));

  AudioFixture aiff = sox("aiff", {"-b", "16"});
  aiff.tag_mode = "aiff";
  aiff.tag_spec = id3;
  // The same ID3 text must be found in an AIFF container.
  const AudioTags a = analyse(made(aiff)).tags;
  EXPECT_EQ(a.title, "Chunk");
  EXPECT_EQ(a.custom_tags, (Pairs{{"CATALOG", "K1"}}));
}

TEST(AnalyserFiles, FfmpegDictionariesWhereTagLibHasNoReader) {
  // The option makes ffmpeg write an ID3v2 tag in front of the raw AAC stream, which has no place
  // for metadata of its own.
  AudioFixture adts = sine("aac", "aac", {"-write_id3v2", "1"});
  adts.metadata = {{"title", "Raw"}, {"artist", "A"}, {"track", "7/8"}};
  const AudioTags a = analyse(made(adts)).tags;
  EXPECT_EQ(a.title, "Raw");
  EXPECT_EQ(a.artist, "A");
  EXPECT_EQ(a.track_number, 7);
  EXPECT_EQ(a.total_tracks, 8);

  AudioFixture mka = sine("libopus", "mka", {}, 48000);
  // The newline in ARTISTS separates two names, which come out as two custom tags. DATE_RELEASED
  // supplies the year, and LABEL stays custom.
  mka.metadata = {{"title", "Web"}, {"ARTISTS", "A\nB"}, {"DATE_RELEASED", "2020"}, {"LABEL", "L"}};
  const AudioTags m = analyse(made(mka)).tags;
  EXPECT_EQ(m.title, "Web");
  EXPECT_EQ(m.year, "2020");
  EXPECT_EQ(m.custom_tags, (Pairs{{"LABEL", "L"}, {"ARTISTS", "A"}, {"ARTISTS", "B"}}));  // FFmpeg's order
}

TEST(AnalyserFiles, PicturesAttachedByFfmpeg) {
  const fs::path jpg = kal::test::make_picture(32, 32, "jpg");
  // One case for each way of storing a picture: an ID3 frame, a FLAC block and an MP4 atom.
  for (AudioFixture f : {sine("libmp3lame", "mp3"), sine("flac", "flac"), sine("aac", "m4a")}) {
    SCOPED_TRACE(f.extension);
    f.cover = jpg;
    const fs::path file = made(f);
    const AudioTags t = analyse(file).tags;
    ASSERT_EQ(t.attached_images.size(), 1u);
    EXPECT_EQ(t.attached_images[0].image_type, ImageType::CoverFront);
    EXPECT_EQ(t.attached_images[0].mime_type, "image/jpeg");
    // The bytes must equal the source file exactly, so the picture has to pass through both muxer
    // and analyser without being encoded again.
    EXPECT_EQ(t.attached_images[0].bytes, kal::test::read_bytes(jpg));
    expect_as_mutagen(file, t, false);
  }
}

TEST(AnalyserFiles, LargeCoverBeyondTheProbeWindow) {
  const fs::path big = kal::test::make_picture(600, 600, "png", true);
  // Makes sure that the picture really is large. If it compressed well, the test would pass
  // without reaching past the probe window.
  ASSERT_GT(fs::file_size(big), 400'000u);
  AudioFixture f = sine("libmp3lame", "mp3");
  f.tag_mode = "id3";
  f.tag_spec = R"({"version": 3, "frames": [{"id": "TIT2", "text": ["Big"]},
      {"id": "APIC", "type": 3, "mime": "image/png", )" +
               file_spec(big) + "}]}";
  const fs::path file = made(f);
  // Light mode leaves out the data URL but still returns the whole picture, as the last
  // expectation checks.
  const AudioFile record = analyse(file, true);
  EXPECT_EQ(record.audio_format, AudioFormat::MP3);
  EXPECT_EQ(record.bitrate, first_frame_rate(file));  // found past the 500 KB tag
  EXPECT_EQ(record.tags.title, "Big");
  ASSERT_EQ(record.tags.attached_images.size(), 1u);
  EXPECT_EQ(record.tags.attached_images[0].bytes, kal::test::read_bytes(big));
}

// ---- Folder covers ----------------------------------------------------------------

TEST(AnalyserFiles, FolderCoverWhenTheFileHasNoPicture) {
  kal::test::TempDir dir;
  const fs::path song = dir.path() / "song.flac";
  // The song is copied into an empty directory, so no other picture lies beside it and each step
  // below controls what the folder holds.
  fs::copy_file(made(sox("flac", {"-b", "16"})), song);
  EXPECT_TRUE(analyse(song, false, true).tags.attached_images.empty());  // no cover file yet

  const auto jpg = kal::test::read_bytes(kal::test::make_picture(8, 8, "jpg"));
  // The name is all capitals, so the search for a cover has to ignore case.
  kal::test::write_bytes(dir.path() / "COVER.JPG", jpg);
  const AudioFile folded = analyse(song, false, true);
  ASSERT_EQ(folded.tags.attached_images.size(), 1u);
  EXPECT_EQ(folded.tags.attached_images[0].mime_type, "image/jpeg");  // from the lower-cased extension

  // Both spellings now lie side by side on a case-sensitive file system. They hold the same bytes,
  // so the test does not depend on which one is picked.
  kal::test::write_bytes(dir.path() / "cover.jpg", jpg);
  const AudioFile full = analyse(song, false, true);
  ASSERT_EQ(full.tags.attached_images.size(), 1u);
  const AttachedImage& cover = full.tags.attached_images[0];
  EXPECT_EQ(cover.image_type, ImageType::CoverFront);
  EXPECT_EQ(cover.mime_type, "image/jpeg");
  EXPECT_EQ(cover.bytes, jpg);
  EXPECT_EQ(cover.image_src, kal::core::audio_metadata::image_data_url("image/jpeg", jpg));
  // at() throws if the list is empty, so a missing cover fails the test with an exception instead
  // of reading past the end.
  EXPECT_EQ(analyse(song, true, true).tags.attached_images.at(0).image_src, "");
  // Without the folder flag the same song has no picture, although the cover file is still there.
  EXPECT_TRUE(analyse(song, false, false).tags.attached_images.empty());

  // An embedded picture wins over the folder's.
  const fs::path tagged = dir.path() / "tagged.mp3";
  AudioFixture with_cover = sine("libmp3lame", "mp3");
  // At 32 by 32 this picture differs from the 8 by 8 folder cover, so the bytes below tell the two
  // sources apart.
  with_cover.cover = kal::test::make_picture(32, 32, "jpg");
  fs::copy_file(made(with_cover), tagged);
  const AudioFile embedded = analyse(tagged, false, true);
  ASSERT_EQ(embedded.tags.attached_images.size(), 1u);
  EXPECT_EQ(embedded.tags.attached_images[0].bytes, kal::test::read_bytes(with_cover.cover));
}

// ---- Names, DSD files and failures --------------------------------------------------

TEST(AnalyserFiles, FormatFromTheNameOfPcmFiles) {
  kal::test::TempDir dir;
  const fs::path aiff = made(sox("aiff", {"-b", "16"}));
  const fs::path wav = made(sox("wav", {"-b", "16"}));
  // For PCM the name decides between AIFF and WAV, whatever the bytes are: AIFF data named x.wav
  // counts as WAV. The extension is read without regard to case, and without one the answer is
  // WAV. The name ".flac" is such a case, because std::filesystem treats a leading dot as part of
  // the stem.
  const struct {
    fs::path source;
    const char* name;
    AudioFormat format;
  } cases[] = {
      {aiff, "x.AIF", AudioFormat::AIFF}, {aiff, "x.wav", AudioFormat::WAV},  {aiff, "x", AudioFormat::WAV},
      {wav, ".flac", AudioFormat::WAV},   {wav, "x.aiff", AudioFormat::AIFF},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / c.name;
    fs::copy_file(c.source, file, fs::copy_options::overwrite_existing);
    EXPECT_EQ(analyse(file).audio_format, c.format) << c.name;
  }
}

TEST(AnalyserFiles, DsdFilesGoToTheExtraction) {
  kal::test::TempDir dir;
  // The capitals in the extension check that DSD files are recognised without regard to case.
  const fs::path dsf = dir.path() / "Song.DSF";
  kal::test::write_bytes(dsf, kal::test::make_dsf({}));
  const AudioFile record = analyse(dsf);
  EXPECT_EQ(record.audio_format, AudioFormat::DSF);
  // This is 64 times 44100, the basic DSD rate.
  EXPECT_EQ(record.sample_rate, 2822400u);
  // Empty here, while files read through FFmpeg report 0 when the stream has no id.
  EXPECT_EQ(record.track_id, std::nullopt);

  kal::test::DsfSpec broken;
  // Only the opening magic is altered, so the refusal can be traced to the header check.
  broken.dsd_magic = "XXXX";
  kal::test::write_bytes(dir.path() / "bad.dsf", kal::test::make_dsf(broken));
  // Called directly, since the analyse() helper would count the expected error as a test failure.
  const auto refused = AudioAnalyser::analyse_inner(dir.path() / "bad.dsf", false, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Invalid header: ")) << refused.error();
}

TEST(AnalyserFiles, FailuresGiveTheirTexts) {
  kal::test::TempDir dir;
  // Returns the path, so a file can be created right inside the table of cases below.
  const auto write = [&](const char* name, std::vector<std::uint8_t> bytes) {
    kal::test::write_bytes(dir.path() / name, bytes);
    return dir.path() / name;
  };
  const auto prefix = [](const fs::path& file, std::size_t n) {
    auto bytes = kal::test::read_bytes(file);
    // The minimum keeps a source shorter than n as it is. A plain resize would pad it with zeros.
    bytes.resize(std::min(bytes.size(), n));
    return bytes;
  };
  const fs::path wav = made(sine("pcm_s24le", "wav"));  // a plain fmt chunk
  auto no_channels = kal::test::read_bytes(wav);
  // The channel count lies at bytes 22 and 23: 12 bytes of RIFF header, 8 of chunk header and 2 of
  // format tag come first. That holds only when the fmt chunk comes first in the file.
  no_channels[22] = no_channels[23] = 0;  // the fmt chunk's channel count
  AudioFixture video;
  video.codec = "png";
  video.extension = "mkv";

  const fs::path utf8_source = made(sox("flac", {"-b", "16"}));
  // 0xFF and 0xFE cannot occur in UTF-8, so the path cannot be turned into valid text. The audio
  // behind it is a good FLAC file, which leaves the name as the only cause of the error.
  const fs::path not_utf8 = dir.path() / "\xFF\xFE.flac";
  fs::copy_file(utf8_source, not_utf8);

  // The texts are compared whole, so rewording a message in the analyser breaks this table. The
  // cut files fail differently by format: the short WAV and MP4 give invalid data, the short FLAC
  // an input/output error. An empty file is reported as having no audio track.
  struct Case {
    fs::path file;
    std::string error;
  } cases[] = {
      {dir.path() / "missing.flac", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {write("noise.m4a", std::vector<std::uint8_t>(3000, 0x5A)), "Invalid data found when processing input"},
      {write("cut.m4a", prefix(made(sine("aac", "m4a")), 100)), "Invalid data found when processing input"},
      {write("cut.wav", prefix(wav, 60)), "Invalid data found when processing input"},
      {write("cut.flac", prefix(utf8_source, 40)), "Input/output error"},
      {write("empty.flac", {}), "Aucune piste audio trouvée"},
      {write("nochannels.wav", no_channels), "Pas d'info channels"},
      {not_utf8, "Chemin non-UTF8"},
  };
  for (const auto& c : cases) {
    const auto result = AudioAnalyser::analyse_inner(c.file, false, true);
    // Stops before error() is called on a result that holds a value.
    ASSERT_FALSE(result.has_value()) << c.file;
    EXPECT_EQ(result.error(), c.error) << c.file;
  }
}

TEST(AnalyserFiles, VideoOnlyContainerHasNoAudioTrack) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "clip.mkv";
  // The file is a valid container with a PNG video stream and nothing else, so opening it succeeds
  // and only the search for audio can fail. The text is the same as for the empty file above.
  const auto r = kal::test::run_process({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                         "testsrc=size=32x32:duration=0.2", "-c:v", "png", file.string()},
                                        kal::test::isolated_env(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AudioAnalyser::analyse_inner(file, false, false).error(), "Aucune piste audio trouvée");
}

TEST(AnalyserFiles, ManyAnalysesAtOnceAgree) {
  make_property_fixtures();
  std::vector<fs::path> files;
  for (const auto& c : property_cases()) files.push_back(made(c.fixture));
  std::vector<std::string> expected;
  // The reference results are made one after the other, before any thread starts, so a difference
  // later can only come from running at once.
  for (const auto& f : files) expected.push_back(kal::entity::audio::to_json_text(analyse(f)));
  std::vector<std::thread> threads;
  // One counter per thread, all created before the threads start. Each thread writes only its own
  // element, so no lock or atomic is needed, and the totals are read after the joins.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, because the loop variable changes while the threads
    // run. Everything else is shared by reference and only read, apart from the counters.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < files.size(); ++i) {
          // Each thread starts at a different file: thread 3 begins with files[3] and wraps round
          // at the end. Different files are thus analysed at the same moment, and the same file
          // also comes up in several threads.
          const std::size_t k = (i + t) % files.size();
          auto r = AudioAnalyser::analyse_inner(files[k], false, false);
          // A failed analysis counts as a mismatch, and the check on the left keeps *r from being
          // read in that case.
          if (!r || kal::entity::audio::to_json_text(*r) != expected[k]) ++mismatches[t];
        }
    });
  }
  // All threads must be joined before the counters are read and before the vectors they refer to
  // are destroyed.
  for (auto& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace

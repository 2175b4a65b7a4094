// DSF and DSDIFF files from our writer (tests/support/dsd_writer), tagged by
// mutagen where it can, read by extract; ffprobe checks what the headers say.
#include "core/audio_metadata/extractor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/audio_metadata/file_format.hpp"
#include "entity/audio/audio_json.hpp"
#include "entity/audio/audio_json_text.hpp"
#include "platform/json/text.hpp"
#include "support/dsd_writer.hpp"
#include "support/id3_bytes.hpp"
#include "support/mutagen.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace am = kal::core::audio_metadata;
namespace id3 = kal::test::id3;
using kal::entity::audio::AudioFile;
using kal::entity::audio::AudioFormat;
using kal::entity::audio::ExtractError;
using kal::platform::json::Json;
using kal::test::ByteVector;
using kal::test::DffChunkSpec;
using kal::test::DsfSpec;

// Googletest builds a new fixture object for each test, so dir_ is a separate folder per test and
// a cover image left by one test can't be picked up by another. Within one test the fault tables
// reuse a single name such as x.dsf, which works because each file is read before the next one is
// written.
class Extract : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const ByteVector& bytes) {
    const fs::path file = dir_.path() / name;
    kal::test::write_bytes(file, bytes);
    return file;
  }
  const fs::path& dir() const { return dir_.path(); }

  kal::test::TempDir dir_;
};

// The text of extract's error, or "ok".
std::string error_text(const fs::path& file) {
  // Folds success and failure into one string, so a table can list files that read and files that
  // fail side by side. It drops the record, so tests that need its fields call extract themselves.
  auto r = am::extract(file);
  return r ? "ok" : r.error().text();
}

// The zero defaults are what ffprobe() returns when the output is not JSON, so the comparisons in
// the calling test fail instead of using unset values.
struct Probe {
  std::uint32_t sample_rate = 0;
  std::uint64_t channels = 0;
  double duration = 0;
};

// What ffprobe reads from the file's headers.
Probe ffprobe(const fs::path& file) {
  // Only the two stream fields and the container's duration are requested. The run gets 30 seconds
  // and an environment built from the file's own folder.
  const auto r = kal::test::run_process({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                         "stream=sample_rate,channels:format=duration", "-of", "json", file.string()},
                                        kal::test::isolated_env(file.parent_path()), std::chrono::seconds(30));
  // EXPECT is used because googletest's ASSERT macros need a function returning void. The run
  // therefore goes on after a failure, and the explicit test of json below is what stops it from
  // dereferencing an empty result.
  EXPECT_EQ(r.status, 0) << r.err;
  auto json = kal::platform::json::parse(r.out);
  EXPECT_TRUE(json.has_value()) << r.out;
  Probe p;
  if (!json) return p;
  const auto& stream = (*json)["streams"].at(0);
  // ffprobe prints sample_rate and duration as JSON strings but channels as a number, hence the
  // two ways of reading them.
  p.sample_rate = static_cast<std::uint32_t>(std::stoul(stream["sample_rate"].get<std::string>()));
  p.channels = stream["channels"].get<std::uint64_t>();
  p.duration = std::stod((*json)["format"]["duration"].get<std::string>());
  return p;
}

// The audio chunk holds bytes_per_channel times channels bytes, one bit per sample: the defaults
// give 8192 bytes, or 32768 samples for each of the two channels.
ByteVector dff_file(std::vector<DffChunkSpec> extra = {}, std::uint32_t rate = 2822400, std::uint16_t channels = 2,
                    std::uint64_t bytes_per_channel = 4096) {
  std::vector<DffChunkSpec> chunks = {kal::test::dff_version(), kal::test::dff_prop(rate, channels),
                                      kal::test::dff_audio(bytes_per_channel, channels)};
  // Extra chunks go after the audio, so a tag passed here is found only if the reader steps over
  // the audio chunk by its size.
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  return kal::test::make_dff(chunks);
}

// The extension alone picks the reader, ignoring case, and the magic is then compared with what
// that reader expects. This is why a DFF body named a.DSF is reported as a bad DSF magic rather
// than read as DFF.
TEST_F(Extract, KindAndMagicAreCheckedFirst) {
  const ByteVector dff = dff_file();
  const ByteVector dsf = kal::test::make_dsf(DsfSpec{});
  // The names "dsf" and ".dsf" have no extension in std::filesystem's terms, and only the last one
  // counts in "a.dsf.bak", so all three are Unknown although their bytes are a valid DSF. The
  // three bytes of short.dsf end before the four-byte magic does, which gives an I/O error and not
  // a header error.
  struct Case {
    const char* name;
    ByteVector bytes;
    const char* text;
  } cases[] = {
      {"a.DSF", dff, "Invalid header: Expected DSF magic [68, 83, 68, 32], got [70, 82, 77, 56]"},
      {"a.dff", dsf, "Invalid header: Expected DFF magic [70, 82, 77, 56], got [68, 83, 68, 32]"},
      {"a.wav", dsf, "Unsupported format: Unknown"},
      {"dsf", dsf, "Unsupported format: Unknown"},
      {".dsf", dsf, "Unsupported format: Unknown"},
      {"a.dsf.bak", dsf, "Unsupported format: Unknown"},
      {"short.dsf", {'D', 'S', 'D'}, "I/O error: unexpected end of file"},
      {"Song.DsF", dsf, "ok"},
      {"b.DFF", dff, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(write(c.name, c.bytes)), c.text) << c.name;
  // A file that can't be opened yields the system's message without the path. The kind is checked
  // as well as the text, since callers can tell errors apart by either.
  auto missing = am::extract(dir() / "missing.dsf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ExtractError::Kind::Io);
  EXPECT_EQ(missing.error().text(), "I/O error: No such file or directory");
}

TEST_F(Extract, DsfHeaderFaults) {
  // Builds a valid file with one detail changed. 8 * 4096 samples of one bit are 4096 bytes per
  // channel, exactly one DSF block, so no partial block plays a part in these cases.
  const auto with = [](auto change) {
    DsfSpec spec;
    spec.sample_count = 8 * 4096;
    change(spec);
    return kal::test::make_dsf(spec);
  };
  const ByteVector valid = with([](DsfSpec&) {});
  // The order of the checks is part of what is tested. With both the fmt magic and its size wrong,
  // the magic is the one reported. The truncated case keeps 60 bytes: the 28 of the DSD chunk and
  // 32 of the 52 in fmt, so the magic and size are readable and the failure comes from the fields
  // after them.
  struct Case {
    const char* name;
    ByteVector bytes;
    const char* text;
  } cases[] = {
      {"chunk size", with([](DsfSpec& s) { s.dsd_chunk_size = 29; }), "Invalid header: Expected DSD chunk size 28, got 29"},
      {"fmt magic", with([](DsfSpec& s) { s.fmt_magic = "fmtx"; }),
       "Invalid header: Expected fmt magic 'fmt ', got [102, 109, 116, 120]"},
      {"fmt size", with([](DsfSpec& s) { s.fmt_chunk_size = 60; }), "Invalid header: Expected fmt chunk size 52, got 60"},
      {"format id", with([](DsfSpec& s) { s.format_id = 1; }),
       "Invalid header: Unsupported DSF format ID 1 (only raw DSD = 0 is handled)"},
      {"fmt magic before size", with([](DsfSpec& s) { s.fmt_magic = "FMT "; s.fmt_chunk_size = 1; }),
       "Invalid header: Expected fmt magic 'fmt ', got [70, 77, 84, 32]"},
      {"truncated fmt", ByteVector(valid.begin(), valid.begin() + 60), "I/O error: unexpected end of file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(write("x.dsf", c.bytes)), c.text) << c.name;
}

TEST_F(Extract, DsfPropertiesMatchFfprobe) {
  DsfSpec spec;
  spec.sample_count = 28224000;  // 10 s at 2.8224 MHz
  const fs::path file = write("ten.dsf", kal::test::make_dsf(spec));
  auto record = am::extract(file);
  ASSERT_TRUE(record.has_value()) << record.error().text();
  EXPECT_EQ(record->audio_format, AudioFormat::DSF);
  // Exact float equality is fine here, because 28224000 / 2822400 is 10, which a float holds
  // without rounding.
  EXPECT_EQ(record->duration, 10.0f);
  // 2822400 samples of 1 bit on 2 channels are 5644800 bits per second. In thousands that is
  // 5644.8, cut down to 5644 and not rounded up.
  EXPECT_EQ(record->bitrate, 5644u);
  EXPECT_EQ(record->sample_rate, 2822400u);
  EXPECT_EQ(record->channels, 2u);
  EXPECT_EQ(record->bits_per_sample, 1u);
  EXPECT_EQ(record->track_id, std::nullopt);
  EXPECT_EQ(record->file_size, fs::file_size(file));
  EXPECT_EQ(record->path, file.string());
  // The file has no tag, so the title is the file name without its extension.
  EXPECT_EQ(record->tags.title, "ten");

  const Probe probe = ffprobe(file);
  EXPECT_EQ(probe.sample_rate * 8, record->sample_rate);  // ffprobe counts bytes of 8 DSD samples
  EXPECT_EQ(probe.channels, record->channels);
  // The tolerance covers that padding. 3528000 bytes per channel need 861.3 blocks of 4096, so 862
  // are counted; the extra 2752 bytes are 22016 samples, about 0.008 s.
  EXPECT_NEAR(probe.duration, record->duration, 0.01);  // ffprobe counts the block padding

  // One channel at twice the rate gives the same 5644800 bits per second as before, hence the same
  // bitrate below. 8467200 samples at 5644800 per second last 1.5 s.
  spec.channels = 1;
  spec.sample_rate = 5644800;
  spec.sample_count = 5644800 * 3 / 2;
  const fs::path mono = write("mono.dsf", kal::test::make_dsf(spec));
  record = am::extract(mono);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->duration, 1.5f);
  EXPECT_EQ(record->bitrate, 5644u);
  const Probe mono_probe = ffprobe(mono);
  EXPECT_EQ(mono_probe.channels, 1u);
  EXPECT_EQ(mono_probe.sample_rate * 8, 5644800u);
}

// One spec is changed step by step, so a field set for one case stays set for the next unless it
// is reset. The cases separate what counts as having no tag (the file still reads) from what makes
// extract fail.
TEST_F(Extract, DsfMetadataOffsets) {
  DsfSpec spec;
  spec.sample_count = 4096 * 8;
  EXPECT_EQ(am::extract(write("01 Intro.dsf", kal::test::make_dsf(spec)))->tags.title, "01 Intro");

  // An offset outside the file is treated as if there were no tag, not as an error.
  spec.metadata_offset = 1u << 30;  // beyond the end
  auto beyond = am::extract(write("beyond.dsf", kal::test::make_dsf(spec)));
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(beyond->tags.id3_version, std::nullopt);

  // While this is set it replaces the offset of the real metadata. Without the reset, the cases
  // below would still point past the end and their tags would not be looked at.
  spec.metadata_offset.reset();
  // These 21 bytes are longer than the 10-byte ID3v2 header, so it is the missing "ID3" at the
  // start that rules them out and not their length.
  spec.metadata = id3::bytes("NOT AN ID3 TAG AT ALL");
  auto other = am::extract(write("other.dsf", kal::test::make_dsf(spec)));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->tags.id3_version, std::nullopt);

  // The magic is right but the header is incomplete, and this too counts as no tag.
  spec.metadata = id3::bytes("ID3");  // fewer than 10 bytes
  EXPECT_EQ(error_text(write("short.dsf", kal::test::make_dsf(spec))), "ok");

  // A tag whose declared size runs past the file.
  ByteVector tag = id3::tag(id3::text_frame("TIT2", "Cut"));
  // The size in the tag's header is left as it was, so it promises three bytes more than the file
  // has. Unlike the incomplete header above, this fails the whole file.
  tag.resize(tag.size() - 3);
  spec.metadata = tag;
  EXPECT_EQ(error_text(write("cut.dsf", kal::test::make_dsf(spec))), "File truncated unexpectedly");

  // Only the declared tag is read: bytes after it (a second tag) are not.
  spec.metadata = id3::cat({id3::tag(id3::text_frame("TIT2", "First")), ByteVector(100, 0xEE)});
  auto exact = am::extract(write("exact.dsf", kal::test::make_dsf(spec)));
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->tags.title, "First");

  // A tag that declares more than the cap is skipped; the file still reads.
  spec.metadata = id3::cat({id3::bytes("ID3"), ByteVector{4, 0, 0}, id3::synchsafe((1u << 28) - 1)});
  auto huge = am::extract(write("huge.dsf", kal::test::make_dsf(spec)));
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->tags.id3_version, std::nullopt);

  // An unsupported tag version is an error for the whole file, even though the audio properties
  // could be read without the tag.
  spec.metadata = id3::tag(id3::text_frame("TIT2", "v2"), 2);
  EXPECT_EQ(error_text(write("v22.dsf", kal::test::make_dsf(spec))), "Invalid tags: Unsupported ID3v2 version: 2.2");
}

// The file is built anew for each version, so the second round does not start from the tag left by
// the first.
TEST_F(Extract, DsfTagsWrittenByMutagen) {
  // Sixteen bytes stand in for a picture. The assertions look at the number of images and the
  // start of the data URI, so the data need not be a complete image.
  const std::string png_hex = "89504e470d0a1a0a0000000d49484452";
  for (int version : {3, 4}) {
    DsfSpec spec;
    spec.sample_count = 2822400;
    const fs::path file = write("tagged.dsf", kal::test::make_dsf(spec));
    const std::string frames = std::string(R"({"version":)") + std::to_string(version) + R"(,"frames":[
        {"id":"TIT2","encoding":1,"text":["Titre \u00e9t\u00e9"]},{"id":"TPE1","text":["Artist"]},
        {"id":"TALB","text":["Album"]},{"id":"TRCK","text":["2/9"]},{"id":"COMM","lang":"eng","desc":"","text":["c"]},
        {"id":"TXXX","desc":"REPLAYGAIN_TRACK_GAIN","text":["-3.20 dB"]},
        {"id":"APIC","mime":"image/png","type":3,"desc":"","data_hex":")" + png_hex + R"("}]})";
    // An empty string means mutagen succeeded. Going on after a failure would only test a file
    // without the expected tags.
    ASSERT_EQ(kal::test::mutagen_tag("dsf", file, frames), "");
    auto record = am::extract(file);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    const auto& t = record->tags;
    EXPECT_EQ(t.id3_version, "ID3v2." + std::to_string(version));
    EXPECT_EQ(t.title, "Titre \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.track_number, 2);
    EXPECT_EQ(t.total_tracks, 9);
    EXPECT_EQ(t.comment, "c");
    // For DSF the replay gain frame ends up in custom_tags. The DFF tests below expect the same
    // frame to be dropped.
    ASSERT_EQ(t.custom_tags.size(), 1u);
    EXPECT_EQ(t.custom_tags[0], std::make_pair(std::string("REPLAYGAIN_TRACK_GAIN"), std::string("-3.20 dB")));
    ASSERT_EQ(t.attached_images.size(), 1u);
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts
    // with".
    EXPECT_EQ(t.attached_images[0].image_src.rfind("data:image/png;base64,", 0), 0u);
    // 2822400 samples at 2822400 per second are still one second, so the bytes added by the tag
    // don't count as audio.
    EXPECT_EQ(record->duration, 1.0f);
    EXPECT_EQ(record->file_size, fs::file_size(file));
    // ffprobe still reads the file mutagen rewrote.
    EXPECT_EQ(ffprobe(file).channels, 2u);
  }
}

TEST_F(Extract, DffPropertiesMatchFfprobe) {
  // The length follows from the size of the audio chunk: 7056000 bytes are 56448000 bits, or
  // 28224000 samples per channel, which is 10 s.
  const fs::path file = write("ten.dff", dff_file({}, 2822400, 2, 3528000));  // "DSD " of 7 056 000 bytes
  auto record = am::extract(file);
  ASSERT_TRUE(record.has_value()) << record.error().text();
  EXPECT_EQ(record->audio_format, AudioFormat::DFF);
  EXPECT_EQ(record->duration, 10.0f);
  EXPECT_EQ(record->bitrate, 5644u);
  EXPECT_EQ(record->bits_per_sample, 1u);
  EXPECT_EQ(record->sample_rate, 2822400u);
  EXPECT_EQ(record->channels, 2u);
  EXPECT_EQ(record->file_size, fs::file_size(file));
  EXPECT_EQ(record->tags.title, "ten");
  const Probe probe = ffprobe(file);
  EXPECT_EQ(probe.sample_rate * 8, record->sample_rate);
  EXPECT_EQ(probe.channels, 2u);
  // The tolerance is tighter than for DSF because DSDIFF audio has no block padding to inflate the
  // length.
  EXPECT_NEAR(probe.duration, record->duration, 1e-3);

  // 705600 bytes per channel are 5644800 samples, one second at this rate. Six channels make
  // 33868800 bits per second, cut to 33868 below.
  auto six = am::extract(write("six.dff", dff_file({}, 5644800, 6, 5644800 / 8)));
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->channels, 6u);
  EXPECT_EQ(six->duration, 1.0f);
  EXPECT_EQ(six->bitrate, 33868u);
  EXPECT_EQ(ffprobe(dir() / "six.dff").channels, 6u);
}

TEST_F(Extract, DffStructureFaults) {
  using kal::test::make_dff;
  const auto prop = kal::test::dff_prop(2822400, 2);
  const auto audio = kal::test::dff_audio(16, 2);
  // The PROP data begins with its four-letter type, so changing the first byte turns "SND " into
  // "XND " and leaves the chunk's own id and size valid.
  DffChunkSpec no_snd = prop;
  no_snd.data[0] = 'X';
  // This PROP holds a channel count and no sample rate, and the next one the reverse. Both lead to
  // the same message, so the text does not say which of the two is absent.
  DffChunkSpec no_rate{"PROP", id3::cat({id3::bytes("SND "), kal::test::dff_chunk_bytes({"CHNL", {0, 2}, {}})}), {}};
  DffChunkSpec no_channels{"PROP", id3::cat({id3::bytes("SND "), kal::test::dff_chunk_bytes({"FS  ", id3::be32(44100), {}})}),
                           {}};
  // The compression id is printed with all four characters, which is why "DST " leaves two spaces
  // in the message, and a byte that is not UTF-8 becomes U+FFFD. The literals are split after \xFF
  // because the hex escape would otherwise take in the letters a and b. In the last case the form
  // size is raised to 1 MiB so that the 5000-byte chunk fits the form but not the file: it is
  // listed, and then fails when it is read.
  struct Case {
    const char* name;
    ByteVector bytes;
    const char* text;
  } cases[] = {
      {"form type", make_dff({prop, audio}, {}, "DSX "), "Invalid header: Expected FORM type 'DSD ', got [68, 83, 88, 32]"},
      {"no prop", make_dff({audio}), "Invalid header: DFF: missing PROP chunk"},
      {"small prop", make_dff({{"PROP", {'S', 'N'}, {}}, audio}), "Invalid header: DFF: PROP chunk too small"},
      {"prop type", make_dff({no_snd, audio}), "Invalid header: Expected PROP type 'SND ', got [88, 78, 68, 32]"},
      {"no rate", make_dff({no_rate, audio}), "Invalid header: DFF: PROP missing sample_rate or channel_count"},
      {"no channels", make_dff({no_channels, audio}), "Invalid header: DFF: PROP missing sample_rate or channel_count"},
      {"dst compression", make_dff({kal::test::dff_prop(2822400, 2, "DST "), audio}),
       "Invalid tags: DFF compression DST  not supported (only raw DSD)"},
      {"bad compression text", make_dff({kal::test::dff_prop(2822400, 2, "\xFF" "ab "), audio}),
       "Invalid tags: DFF compression \xEF\xBF\xBD" "ab  not supported (only raw DSD)"},
      {"dst chunk", make_dff({prop, {"DST ", {1, 2}, {}}}), "Invalid tags: DFF: DST-compressed audio not supported"},
      {"no audio", make_dff({prop}), "Invalid header: DFF: missing DSD audio chunk"},
      {"short form", ByteVector{'F', 'R', 'M', '8', 0, 0}, "I/O error: unexpected end of file"},
      {"id3 past the end", make_dff({prop, audio, {"ID3 ", id3::bytes("ID3"), 5000}}, 1u << 20),
       "I/O error: unexpected end of file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(write("x.dff", c.bytes)), c.text) << c.name;
}

TEST_F(Extract, DffChunkListing) {
  using kal::test::make_dff;
  const auto prop = kal::test::dff_prop(2822400, 2);
  const auto audio = kal::test::dff_audio(64, 2);
  // This chunk comes last in the first two files, so the title shows whether the listing got that
  // far: "Listed" if it did, the file name if not.
  const auto diin = kal::test::dff_diin({{"DITI", "Listed"}});

  // An odd-sized chunk is followed by one pad byte.
  auto odd = am::extract(write("odd.dff", make_dff({{"COMT", {1, 2, 3}, {}}, prop, audio, diin})));
  ASSERT_TRUE(odd.has_value()) << odd.error().text();
  EXPECT_EQ(odd->tags.title, "Listed");

  // A size past the form end stops the listing: what came before is used.
  const auto overflow = DffChunkSpec{"COMT", {0, 0}, 1ull << 40};
  // The overflowing chunk ends the listing without an error because PROP and the audio were
  // already found. In stop2.dff the audio comes after it, so the same overflow leaves the file
  // without audio.
  auto stopped = am::extract(write("stop.dff", make_dff({prop, audio, overflow, diin})));
  ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
  EXPECT_EQ(stopped->tags.title, "stop");
  EXPECT_EQ(error_text(write("stop2.dff", make_dff({prop, overflow, audio}))),
            "Invalid header: DFF: missing DSD audio chunk");

  // The chunk parsers on an open file.
  const fs::path file = write("list.dff", make_dff({prop, {"COMT", {9}, {}}, audio}));
  auto open = am::BinaryFile::open(file);
  ASSERT_TRUE(open.has_value());
  auto chunks = am::dff::list_top_chunks(*open);
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 3u);
  // 12 bytes of FRM8 header, 4 of form type and 12 of PROP header come before the data.
  EXPECT_EQ((*chunks)[0].data_offset, 28u);
  EXPECT_EQ((*chunks)[0].size, prop.data.size());
  EXPECT_EQ((*chunks)[1].id, (am::FourCc{'C', 'O', 'M', 'T'}));
  // After the PROP data come the 12-byte COMT header, its single byte with a pad byte, and the
  // 12-byte header of the audio chunk. The listed sizes leave out header and pad, so both must be
  // added to get from one chunk to the next.
  EXPECT_EQ((*chunks)[2].data_offset, 28 + prop.data.size() + 12 + 2 + 12);
  EXPECT_EQ((*chunks)[2].size, 128u);
  // The parser gets its offset and size from the listing, as data positions after the chunk
  // header.
  auto parsed = am::dff::parse_prop(*open, (*chunks)[0].data_offset, (*chunks)[0].size);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->sample_rate, 2822400u);
  EXPECT_EQ(parsed->channels, 2);
  EXPECT_EQ(parsed->compression, (am::FourCc{'D', 'S', 'D', ' '}));
}

TEST_F(Extract, DffTagsFromDiinAndId3) {
  using kal::test::make_dff;
  const auto prop = kal::test::dff_prop(2822400, 2);
  const auto audio = kal::test::dff_audio(64, 2);
  // The unknown DIXX is ignored. The second, empty DITI must not erase the title set by the first
  // one.
  const auto diin = kal::test::dff_diin({{"DIAR", "Diin Artist"}, {"DITI", "Diin Title"}, {"DICP", "(c) D"},
                                         {"DIXX", "ignored"}, {"DITI", ""}});
  // The ID3 tag has an artist but no title, so the merge shows both directions: its artist
  // replaces the one from DIIN, and the DIIN title stays. The comment, the disc total and the
  // custom tag are present here and must be absent from the record, while the disc number of "1/3"
  // is kept.
  const ByteVector id3_tag = id3::tag(id3::cat(
      {id3::text_frame("TPE1", "Id3 Artist"), id3::frame("COMM", id3::cat({ByteVector{0}, id3::bytes("eng"), ByteVector{0},
                                                                           id3::bytes("dropped")})),
       id3::text_frame("TPOS", "1/3"),
       id3::frame("TXXX", id3::cat({ByteVector{0}, id3::bytes("REPLAYGAIN_TRACK_GAIN"), ByteVector{0}, id3::bytes("-1 dB")}))}));
  auto record = am::extract(write("both.dff", make_dff({prop, audio, diin, {"ID3 ", id3_tag, {}}})));
  ASSERT_TRUE(record.has_value()) << record.error().text();
  EXPECT_EQ(record->tags.artist, "Id3 Artist");
  EXPECT_EQ(record->tags.title, "Diin Title");
  EXPECT_EQ(record->tags.copyright, "(c) D");
  EXPECT_EQ(record->tags.comment, std::nullopt);
  EXPECT_EQ(record->tags.disc_number, 1);
  EXPECT_EQ(record->tags.total_discs, std::nullopt);
  EXPECT_TRUE(record->tags.custom_tags.empty());
  EXPECT_EQ(record->tags.id3_version, "ID3v2.4");

  // The 32-bit count form of the DSDIFF document reads too.
  auto wide = am::extract(write("wide.dff", make_dff({prop, audio, kal::test::dff_diin({{"DIAR", "Wide"}}, true)})));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->tags.artist, "Wide");

  // A DIIN text longer than its sub-chunk is skipped.
  DffChunkSpec bad_diin{"DIIN", kal::test::dff_chunk_bytes({"DIAR", {0, 50, 'x'}, {}}), {}};
  auto skipped = am::extract(write("skip.dff", make_dff({prop, audio, bad_diin})));
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->tags.artist, std::nullopt);

  // An ID3 chunk that is not ID3v2 changes nothing; one over the cap is skipped.
  auto other = am::extract(write("other.dff", make_dff({prop, audio, diin, {"ID3 ", id3::bytes("TAG......."), {}}})));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->tags.artist, "Diin Artist");
  EXPECT_EQ(other->tags.id3_version, std::nullopt);
  // The form size of 1 << 40 lets a chunk of 65 MiB be listed. Only three of its bytes exist, so
  // reading it would fail as the 5000-byte chunk does in DffStructureFaults; success here means
  // that it was skipped for its size before any read.
  auto capped = am::extract(write("capped.dff", make_dff({prop, audio, {"ID3 ", id3::bytes("ID3"), 65ull << 20}},
                                                          std::uint64_t{1} << 40)));
  ASSERT_TRUE(capped.has_value()) << capped.error().text();
  EXPECT_EQ(capped->tags.id3_version, std::nullopt);
  auto bad = am::extract(write("bad.dff", make_dff({prop, audio, {"ID3 ", id3::tag({}, 2), {}}})));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "Invalid tags: Unsupported ID3v2 version: 2.2");
}

TEST_F(Extract, DffTagsWrittenByMutagen) {
  const fs::path file = write("tagged.dff", dff_file({}, 2822400, 2, 4096));
  // The raw string needs the delimiter j because the genre "(17)" contains a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  ASSERT_EQ(kal::test::mutagen_tag("dff", file, R"j({"version":4,"frames":[
      {"id":"TIT2","text":["M Title"]},{"id":"TPE2","text":["M Band"]},{"id":"TCON","text":["(17)"]},
      {"id":"TXXX","desc":"REPLAYGAIN_TRACK_GAIN","text":["-3.20 dB"]},{"id":"TPOS","text":["2/2"]}]})j"),
            "");
  auto record = am::extract(file);
  ASSERT_TRUE(record.has_value()) << record.error().text();
  EXPECT_EQ(record->tags.title, "M Title");
  EXPECT_EQ(record->tags.album_artist, "M Band");
  // "(17)" is a reference into the numbered ID3v1 genre list, resolved to its name.
  EXPECT_EQ(record->tags.genre, "Rock");
  EXPECT_EQ(record->tags.disc_number, 2);
  EXPECT_EQ(record->tags.total_discs, std::nullopt);  // not merged from a DSDIFF ID3 chunk
  EXPECT_TRUE(record->tags.custom_tags.empty());       // replay gain is dropped here
  EXPECT_EQ(record->file_size, fs::file_size(file));
  EXPECT_EQ(ffprobe(file).channels, 2u);
}

TEST_F(Extract, FolderCoverAndTitleFallbacks) {
  DsfSpec spec;
  spec.sample_count = 4096 * 8;
  // The same bytes go into both covers, so the MIME type expected below can come only from the
  // extension and not from the content.
  const ByteVector png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 7};
  kal::test::write_bytes(dir() / "folder.png", png);
  kal::test::write_bytes(dir() / "cover.webp", png);
  // A title of spaces alone counts as missing and gives way to the file name.
  spec.metadata = id3::tag(id3::text_frame("TIT2", "   "));
  auto record = am::extract(write("Track.dsf", kal::test::make_dsf(spec)));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->tags.title, "Track");
  // Both folder.png and cover.webp are present, and exactly one image is attached: cover.webp.
  ASSERT_EQ(record->tags.attached_images.size(), 1u);
  const auto& cover = record->tags.attached_images[0];
  EXPECT_EQ(cover.mime_type, "image/webp");
  EXPECT_EQ(cover.bytes, png);
  EXPECT_EQ(cover.image_src.rfind("data:image/webp;base64,", 0), 0u);
  EXPECT_EQ(cover.image_type, kal::entity::audio::ImageType::CoverFront);

  // Found ignoring case, as for every other format, and typed by its extension.
  kal::test::TempDir other;
  kal::test::write_bytes(other.path() / "COVER.JPG", png);
  kal::test::write_bytes(other.path() / "a.dff", dff_file());
  auto dff = am::extract(other.path() / "a.dff");
  ASSERT_TRUE(dff.has_value());
  ASSERT_EQ(dff->tags.attached_images.size(), 1u);
  EXPECT_EQ(dff->tags.attached_images[0].mime_type, "image/jpeg");
  EXPECT_EQ(dff->tags.attached_images[0].image_src.rfind("data:image/jpeg;base64,", 0), 0u);

  // A picture in the tag wins over the folder's.
  spec.metadata = id3::tag(id3::frame("APIC", id3::cat({ByteVector{0}, id3::bytes("image/png"), ByteVector{0, 4, 0}, png})));
  auto tagged = am::extract(write("Tagged.dsf", kal::test::make_dsf(spec)));
  ASSERT_TRUE(tagged.has_value());
  ASSERT_EQ(tagged->tags.attached_images.size(), 1u);
  EXPECT_EQ(tagged->tags.attached_images[0].image_type, kal::entity::audio::ImageType::CoverBack);

  // Names that are not UTF-8: the path text is repaired, the stem is not used.
  spec.metadata.clear();
  const fs::path odd = write("\xFF\xFEname.dsf", kal::test::make_dsf(spec));
  auto bytes = am::extract(odd);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->tags.title, std::nullopt);
  // Each of the two invalid bytes becomes its own U+FFFD. The repaired path is for display and
  // JSON; it no longer names the file on disk.
  EXPECT_EQ(bytes->path, (dir() / "\xEF\xBF\xBD\xEF\xBF\xBDname.dsf").string());
  EXPECT_NE(kal::entity::audio::to_json_text(*bytes).find("\"title\":null"), std::string::npos);
}

TEST_F(Extract, ExactJsonOfADsfRecord) {
  DsfSpec spec;
  // 2116800 samples give exactly 0.75, which a float holds exactly, so the JSON shows it without
  // trailing digits.
  spec.sample_count = 2822400 / 4 * 3;  // 0.75 s
  spec.metadata = id3::tag(id3::cat({id3::text_frame("TIT2", "T"), id3::text_frame("TRCK", "1")}), 3);
  const fs::path file = write("x.dsf", kal::test::make_dsf(spec));
  auto record = am::extract(file);
  ASSERT_TRUE(record.has_value());
  const std::string text = kal::entity::audio::to_json_text(*record);
  // The path is pasted in unescaped, so this holds as long as the temporary folder's name has
  // nothing that JSON would escape.
  const std::string head = R"({"path":")" + file.string() + R"(","audio_format":"DSF","file_size":)" +
                           std::to_string(fs::file_size(file)) +
                           R"(,"duration":0.75,"bits_per_sample":1,"bitrate":5644,"sample_rate":2822400,"channels":2,)"
                           R"("track_id":null,"tags":{"id3_version":"ID3v2.3","title":"T","artist":null,)";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find(R"("track_number":1,)"), std::string::npos);
  EXPECT_NE(text.find(R"("total_tracks":null,)"), std::string::npos);
  // 40 is the length of the expected literal, so the two must be changed together.
  EXPECT_EQ(text.substr(text.size() - 40), R"(,"custom_tags":[],"attached_images":[]}})");
}

// Every prefix and many corruptions of valid tagged files give a record or
// one of the readers' errors, never a crash or a hang.
TEST_F(Extract, CorruptAndTruncatedFilesNeverCrash) {
  DsfSpec spec;
  spec.sample_count = 4096 * 8;
  spec.write_audio = true;
  // The arguments 4 and 0x80 make an ID3v2.4 tag with the unsynchronisation flag, and the
  // picture's description is UTF-16. Both bring extra decoding steps within reach of the damage
  // below.
  spec.metadata = id3::tag(id3::cat({id3::text_frame("TIT2", "T"), id3::frame("APIC", id3::cat({ByteVector{1},
      id3::bytes("image/png"), ByteVector{0, 3, 0xFF, 0xFE, 'd', 0, 0, 0, 1, 2, 3}}))}), 4, 0x80);
  const ByteVector dsf = kal::test::make_dsf(spec);
  const ByteVector dff = dff_file({kal::test::dff_diin({{"DIAR", "A"}}),
                                   {"ID3 ", id3::tag(id3::text_frame("TIT2", "T")), {}}}, 2822400, 2, 64);
  // The fixed seed gives the same stream of numbers in each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (const auto& [name, bytes] : {std::pair{"c.dsf", dsf}, std::pair{"c.dff", dff}}) {
    const fs::path file = dir() / name;
    // Lengths from 0, the empty file, up to 600 are tried one by one, as headers and small tags
    // can break at any byte. Beyond that a step of 97 keeps the number of runs down.
    const std::size_t limit = std::min<std::size_t>(bytes.size(), 600);
    for (std::size_t n = 0; n <= bytes.size(); n += (n < limit ? 1 : 97)) {
      kal::test::write_bytes(file, ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
      (void)am::extract(file);
    }
    for (int round = 0; round < 400; ++round) {
      ByteVector changed = bytes;
      // One to six bytes are overwritten in a fresh copy of the valid file, so damage does not
      // build up from round to round.
      const int flips = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < flips; ++i) {
        // Half of the picks are confined to the first 400 bytes, where the headers are, and the
        // others range over the whole file. The minimum keeps the index inside files shorter than
        // 400 bytes.
        const std::size_t at = random() % std::min<std::size_t>(changed.size(), 400 + (random() % 2) * changed.size());
        changed[at] = static_cast<std::uint8_t>(random());
      }
      kal::test::write_bytes(file, changed);
      auto r = am::extract(file);
      // Both outcomes are accepted. A record that comes out of a damaged file must still turn into
      // JSON, since odd bytes in its texts could fail there.
      if (r) {
        EXPECT_FALSE(kal::entity::audio::to_json_text(*r).empty());
      }
    }
  }
}

}  // namespace

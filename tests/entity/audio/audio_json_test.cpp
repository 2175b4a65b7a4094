// The exact JSON text of the audio records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entity/audio/audio_json_text.hpp"
#include "entity/audio/extract_error.hpp"

namespace {
namespace KAL_UNITY_ID {
using namespace kal::entity::audio;

// Whole text, in key order: unset values are written as null and empty lists as [], with no key
// left out. The AudioFile test nests the same text under "tags", so a change to the tag keys has
// to be made here once for both.
const std::string empty_tags_json =
    R"({"id3_version":null,"title":null,"artist":null,"album":null,"year":null,"comment":null,)"
    R"("track_number":null,"genre":null,"rating":null,"album_artist":null,"composer":null,)"
    R"("original_artist":null,"part_of_set":null,"publisher":null,"encoded_by":null,)"
    R"("encoding_settings":null,"bpm":null,"duration":null,"language":null,"media_type":null,)"
    R"("file_type":null,"copyright":null,"internet_radio_station_name":null,)"
    R"("internet_radio_station_owner":null,"conductor":null,"lyricist":null,"remix_artist":null,)"
    R"("arranged_by":null,"interpreted_by":null,"mood":null,"isrc":null,"disc_number":null,)"
    R"("total_discs":null,"compilation":null,"subtitle":null,"key":null,"total_tracks":null,)"
    R"("lyrics":null,"unsynchronised_lyrics":null,"official_audio_source_url":null,)"
    R"("official_audio_file_url":null,"official_artist_url":null,"payment_url":null,)"
    R"("publisher_url":null,"custom_tags":[],"attached_images":[]})";

TEST(AudioJson, EmptyTagsWriteEveryKey) { EXPECT_EQ(to_json_text(AudioTags{}), empty_tags_json); }

TEST(AudioJson, FieldsInDeclarationOrder) {
  AudioTags tags;
  tags.id3_version = "ID3v2.4";
  // The two escaped bytes are the UTF-8 form of é. The expected text below holds é itself, so
  // non-ASCII letters are written as they are, while the quotes gain backslashes.
  tags.title = "Caf\xC3\xA9 \"Noir\"";
  // Zero here and false for compilation are set values and must not be written as null like an
  // unset field.
  tags.track_number = 0;
  tags.rating = 3.5;
  tags.duration = 215;
  tags.compilation = false;
  tags.total_tracks = 12;
  // The repeated key is deliberate: the tags are written as a list of pairs, which keeps both
  // entries and their order, where a JSON object would have one key twice.
  tags.custom_tags = {{"ARTISTS", "A"}, {"ARTISTS", "B"}};
  AttachedImage big;
  big.image_type = ImageType::CoverBack;
  big.mime_type = "image/png";
  // Only bytes is filled, not image_src, so the picture must appear with an empty image_src. Two
  // million bytes in any encoding would break the size limit at the end of the test.
  big.bytes.assign(2'000'000, 0xAB);
  tags.attached_images.push_back(big);
  tags.attached_images.push_back(AttachedImage::cover("data:image/jpeg;base64,AA=="));
  // image_type stays unset and must be written as null, while the description, null for the other
  // two pictures, is written as text.
  AttachedImage untyped;
  untyped.mime_type = "image/unknown";
  untyped.description = "d";
  tags.attached_images.push_back(untyped);

  const std::string text = to_json_text(tags);
  EXPECT_NE(text.find(R"({"id3_version":"ID3v2.4","title":"Café \"Noir\"","artist":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("track_number":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("rating":3.5,)"), std::string::npos);
  EXPECT_NE(text.find(R"("duration":215,)"), std::string::npos);
  EXPECT_NE(text.find(R"("compilation":false,)"), std::string::npos);
  EXPECT_NE(text.find(R"("total_tracks":12,)"), std::string::npos);
  EXPECT_NE(text.find(R"("custom_tags":[["ARTISTS","A"],["ARTISTS","B"]],)"
                      R"("attached_images":[{"image_type":"CoverBack","mime_type":"image/png","description":null,)"
                      R"("image_src":""},{"image_type":"CoverFront","mime_type":"image/jpeg","description":null,)"
                      R"("image_src":"data:image/jpeg;base64,AA=="},{"image_type":null,)"
                      R"("mime_type":"image/unknown","description":"d","image_src":""}]})"),
            std::string::npos)
      << text;
  EXPECT_LT(text.size(), 2000u);  // no trace of the picture bytes
}

TEST(AudioJson, AudioFileWithNestedTags) {
  AudioFile file;
  file.path = "/music/a.dsf";
  file.audio_format = AudioFormat::DSF;
  // Larger than 4294967295, so a size cut to 32 bits would show up in the text.
  file.file_size = 123456789012ull;
  // As a double this float is about 215.399994. The expected 215.4 requires the shortest text that
  // fits the float, not the digits of the widened value; 0.1f below checks the same.
  file.duration = 215.4f;
  file.bits_per_sample = 1;
  file.bitrate = 5644;
  file.sample_rate = 2822400;
  file.channels = 2;
  EXPECT_EQ(to_json_text(file), R"({"path":"/music/a.dsf","audio_format":"DSF","file_size":123456789012,)"
                                R"("duration":215.4,"bits_per_sample":1,"bitrate":5644,"sample_rate":2822400,)"
                                R"("channels":2,"track_id":null,"tags":)" +
                                    empty_tags_json + "}");
  // An id of 0 is a value and is written as 0; the text above had null for the unset id.
  file.track_id = 0;
  file.duration = 0.1f;
  EXPECT_NE(to_json_text(file).find(R"("duration":0.1,)"), std::string::npos);
  EXPECT_NE(to_json_text(file).find(R"("track_id":0,)"), std::string::npos);
  // JSON has no form for NaN or infinity, so both become null with their keys kept. The float in
  // the file and the double in the nested tags are each checked.
  file.duration = std::numeric_limits<float>::quiet_NaN();
  file.tags.rating = std::numeric_limits<double>::infinity();
  const std::string text = to_json_text(file);
  EXPECT_NE(text.find(R"("duration":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("rating":null,)"), std::string::npos);
}

TEST(AudioJson, BadUtf8IsReplacedNotThrown) {
  AudioTags tags;
  // The byte FF never occurs in valid UTF-8. It must turn into U+FFFD, the bytes EF BF BD, with
  // the letters around it kept. The literal is split because b is a hex digit and would otherwise
  // be read as part of the escape.
  tags.title = "a\xFF" "b";
  EXPECT_NE(to_json_text(tags).find("\"title\":\"a\xEF\xBF\xBD" "b\""), std::string::npos);
}

TEST(AudioRecords, NamesAndPictureTypes) {
  const std::pair<AudioFormat, const char*> formats[] = {
      {AudioFormat::MP3, "MP3"}, {AudioFormat::FLAC, "FLAC"}, {AudioFormat::OGG, "OGG"},   {AudioFormat::ALAC, "ALAC"},
      {AudioFormat::AAC, "AAC"}, {AudioFormat::DFF, "DFF"},   {AudioFormat::DSF, "DSF"},   {AudioFormat::WAV, "WAV"},
      {AudioFormat::AIFF, "AIFF"}, {AudioFormat::Unknown, "Unknown"},
  };
  for (const auto& [format, name] : formats) EXPECT_EQ(audio_format_name(format), name);
  // The numbers are fixed because image_type_from_byte turns a raw byte into a type; inserting an
  // enumerator in the middle would shift the later ones.
  EXPECT_EQ(static_cast<int>(ImageType::CoverFront), 3);
  EXPECT_EQ(static_cast<int>(ImageType::PublisherStudioLogo), 20);
  EXPECT_EQ(image_type_name(ImageType::ABrightColouredFish), "ABrightColouredFish");
  EXPECT_EQ(image_type_from_byte(20), ImageType::PublisherStudioLogo);
  // 20 is the last known type, so 21 is the first byte that must give no value instead of an
  // enumerator out of range.
  EXPECT_EQ(image_type_from_byte(21), std::nullopt);

  // An empty source is kept as it is; the type and the MIME type are set all the same.
  const AttachedImage cover = AttachedImage::cover("");
  EXPECT_EQ(cover.image_type, ImageType::CoverFront);
  EXPECT_EQ(cover.mime_type, "image/jpeg");
  EXPECT_EQ(cover.image_src, "");
  EXPECT_TRUE(cover.bytes.empty());
  EXPECT_EQ(cover.description, std::nullopt);

  AudioTags original;
  original.attached_images.push_back(AttachedImage{ImageType::Artist, "image/png", "x", {1, 2, 3}, "src"});
  AudioTags copy = original;
  // A copy owns its picture bytes: writing 9 into the copy must leave the 1 in the original.
  copy.attached_images[0].bytes[0] = 9;
  EXPECT_EQ(original.attached_images[0].bytes[0], 1);
}

TEST(ExtractErrors, TextAndDebugForms) {
  // text is the readable message; debug names the kind and puts the detail in quotes, escaping
  // quotes inside it. A truncated file has no detail, so its debug form has no parentheses.
  struct Case {
    ExtractError error;
    const char* text;
    const char* debug;
  } cases[] = {
      {ExtractError::unexpected_eof(), "I/O error: unexpected end of file", R"(Io("unexpected end of file"))"},
      {ExtractError::unsupported_format("Unknown"), "Unsupported format: Unknown", R"(UnsupportedFormat("Unknown"))"},
      {ExtractError::invalid_header("x \"y\""), "Invalid header: x \"y\"", R"(InvalidHeader("x \"y\""))"},
      {ExtractError::invalid_tags("t"), "Invalid tags: t", R"(InvalidTags("t"))"},
      {ExtractError::truncated(), "File truncated unexpectedly", "Truncated"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // An error built from a system code takes the system's message for its text, and source() gives
  // back the code itself, so callers can compare it without parsing the message.
  const auto io = ExtractError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.text(), "I/O error: No such file or directory");
  EXPECT_EQ(io.source(), std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace KAL_UNITY_ID
}  // namespace

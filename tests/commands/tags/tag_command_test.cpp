// The tag editor's commands through the dispatcher and the program's table,
// on files made by sox, ffmpeg and the DSD writer, tagged by mutagen, with a
// real library in a migrated database; read back by mutagen, TagLib (through
// the analyser) and ffprobe.
#include "commands/tags/tag_command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "../../core/audio_metadata/tag_writer_checks.hpp"
#include "commands/library/catalogue_command_fixture.hpp"
#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/injector/tag_edit.hpp"
#include "core/tag_edit/convert.hpp"
#include "platform/json/read.hpp"
#include "platform/shell/shell.hpp"
#include "service/library/import/single_file.hpp"

namespace {
namespace fs = std::filesystem;
namespace inj = kal::core::audio_metadata::injector;
namespace te = kal::core::tag_edit;
using kal::platform::json::Json;
using kal::test::AudioFixture;
using kal::test::ByteVector;
using kal::test::tag_writer::audio_md5;
using kal::test::tag_writer::copy_of;
using kal::test::tag_writer::ffprobe_title;
using kal::test::tag_writer::mutagen;
using kal::test::tag_writer::mutagen_text;

// The width and height in a JPEG's first frame header.
std::pair<int, int> jpeg_size(const std::string& data_url) {
  // The commands answer pictures as data URLs, so the base64 text is decoded here before the JPEG
  // is read. A failed prefix check is only recorded: ASSERT cannot be used in a function that
  // returns a value.
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(data_url.starts_with(prefix));
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  ByteVector bytes;
  // acc is never masked. At most 12 of its low bits are still needed, and the older ones fall off
  // the 32-bit shift or the cast to a byte. For example "/9j/" is 63, 61, 35, 63, which gives FF
  // D8 FF.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : data_url.substr(prefix.size())) {
    const auto at = alphabet.find(c);
    // The padding sign '=' is not in the alphabet, so it ends the decoding, and leftover bits that
    // do not fill a byte are dropped.
    if (at == std::string::npos) break;
    acc = (acc << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Starts after the two-byte start-of-image marker and walks from segment to segment. The bound
  // keeps reads up to bytes[i + 8] inside the data. Running out of segments gives {0, 0}, which
  // matches no expected size.
  for (std::size_t i = 2; i + 8 < bytes.size();) {
    if (bytes[i] != 0xFF) return {0, 0};
    const int marker = bytes[i + 1];
    // The big-endian length counts its own two bytes but not the marker's two, hence the step of 2
    // + length below.
    const std::size_t length = (bytes[i + 2] << 8) | bytes[i + 3];
    // C0 to C2 are the baseline, extended and progressive frame headers. The height is stored
    // before the width, at offsets 5 and 7, so the two are swapped to return width first.
    if (marker >= 0xC0 && marker <= 0xC2)
      return {(bytes[i + 7] << 8) | bytes[i + 8], (bytes[i + 5] << 8) | bytes[i + 6]};
    i += 2 + length;
  }
  return {0, 0};
}

// The text must be valid JSON, since the parse result is unwrapped without a check. What the typed
// reader refuses, such as a wrong type or a required field left out, comes back as the error that
// tests look at.
kal::Result<te::TagEditPayload> payload(const std::string& json) {
  return kal::platform::json::read<te::TagEditPayload>(kal::platform::json::parse(json).value());
}

// Covers the two stages an edit passes before any file is touched: the reader checks JSON types,
// then to_tag_edit turns texts into Keep, Clear or Set and resolves the picture sources. Both are
// called directly, so no file or library is needed.
TEST(TagEditConversion, PayloadsBecomeEdits) {
  using Text = inj::TextEdit;
  using Number = inj::NumberEdit;
  struct Case {
    const char* json;
    Text title;
    Number track;
  };
  // An absent or null field keeps the value and a blank one clears it. Other text is set as typed,
  // outer spaces included. Numbers arrive as text: spaces around them, a leading plus and leading
  // zeros are accepted, so " 007 " gives 7. Text that is not a 16-bit number, such as "70000" or
  // "3/12", keeps the old value and raises no error.
  const Case cases[] = {
      {R"({})", inj::Keep{}, inj::Keep{}},
      {R"({"title":null,"track_number":null})", inj::Keep{}, inj::Keep{}},
      {R"({"title":""})", inj::Clear{}, inj::Keep{}},
      {R"({"title":"  \t"})", inj::Clear{}, inj::Keep{}},
      {R"({"title":" Aube "})", inj::Set<std::string>{" Aube "}, inj::Keep{}},
      {R"({"track_number":"+5"})", inj::Keep{}, inj::Set<std::uint16_t>{5}},
      {R"({"track_number":" 007 "})", inj::Keep{}, inj::Set<std::uint16_t>{7}},
      {R"({"track_number":"65535"})", inj::Keep{}, inj::Set<std::uint16_t>{65535}},
      {R"({"track_number":"-1"})", inj::Keep{}, inj::Keep{}},
      {R"({"track_number":"70000"})", inj::Keep{}, inj::Keep{}},
      {R"({"track_number":"5a"})", inj::Keep{}, inj::Keep{}},
      {R"({"track_number":"3/12"})", inj::Keep{}, inj::Keep{}},
      {R"({"track_number":"+"})", inj::Keep{}, inj::Keep{}},
      {R"({"track_number":" "})", inj::Keep{}, inj::Clear{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Not const, because the conversion below takes the payload by move.
    auto p = payload(c.json);
    ASSERT_TRUE(p) << p.error();
    auto edit = te::to_tag_edit(std::move(*p));
    ASSERT_TRUE(edit) << edit.error();
    EXPECT_EQ(edit->title, c.title);
    EXPECT_EQ(edit->track_number, c.track);
    EXPECT_TRUE(edit->images.is_keep());
  }
  // An edit in which nothing is set or cleared counts as empty. The command still accepts one, and
  // the tests below use it to rebuild the library rows.
  EXPECT_TRUE(te::to_tag_edit(*payload("{}"))->is_empty());

  // Pictures.
  auto empty_list = te::to_tag_edit(*payload(R"({"images":[]})"));
  ASSERT_TRUE(empty_list);
  // An empty list is a replacement with no slots, which differs from an absent list: the latter
  // leaves the pictures as they are.
  EXPECT_EQ(empty_list->images.plan, (decltype(empty_list->images.plan){inj::ImagePlan::Replace{}}));
  auto by_id = te::to_tag_edit(
      *payload(R"({"images":[{"id":"e71fa2190541574b","path":"/nowhere/at/all.png","picture_type":4}]})"));
  // The path names no existing file, yet the conversion succeeds: when an id is given it wins and
  // the path is not read.
  ASSERT_TRUE(by_id) << by_id.error();
  const auto& slots = std::get<inj::ImagePlan::Replace>(by_id->images.plan).slots;
  ASSERT_EQ(slots.size(), 1u);
  // A description that was not sent becomes empty text in the slot.
  EXPECT_EQ(slots[0], (inj::ImageSlot{"", inj::ExistingSource{"e71fa2190541574b"}, 4}));
  auto cover =
      te::to_tag_edit(*payload(R"({"cover":{"id":"cbf29ce484222325","picture_type":4,"description":"d"}})"));
  ASSERT_TRUE(cover);
  EXPECT_EQ(std::get<inj::ImagePlan::Cover>(cover->images.plan).slot.description, "d");

  // These payloads pass the reader but fail in the conversion: a list and a common cover together,
  // a picture with neither id nor path, and a path that cannot be read. The messages are compared
  // whole, so a change of wording must be made here too.
  struct Failure {
    const char* json;
    std::string error;
  };
  const Failure failures[] = {
      {R"({"images":[],"cover":{"id":"x","picture_type":3}})",
       "Charge utile incohérente : liste d'images et pochette commune ne peuvent pas être envoyées "
       "ensemble."},
      {R"({"images":[{"picture_type":3}]})", "Image sans origine : ni identifiant, ni chemin"},
      {R"({"cover":{"path":"/nowhere/x.png","picture_type":3}})",
       "Lecture de l'image /nowhere/x.png : No such file or directory"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.json);
    auto edit = te::to_tag_edit(*payload(f.json));
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error(), f.error);
  }
  // Refused by the reader: a number for a number field, a slot without type.
  EXPECT_FALSE(payload(R"({"track_number":5})"));
  // The error has to name the absent field.
  auto no_type = payload(R"({"images":[{"id":"x"}]})");
  ASSERT_FALSE(no_type);
  EXPECT_NE(no_type.error().find("picture_type"), std::string::npos) << no_type.error();

  // The id depends on the picture's bytes alone, and empty input has an id as well. Payloads refer
  // to embedded pictures by these values, so a change of the hash breaks the match between ids
  // read and ids sent back.
  EXPECT_EQ(inj::picture_id(ByteVector{'a', 'b', 'c'}), "e71fa2190541574b");
  EXPECT_EQ(inj::picture_id(ByteVector{}), "cbf29ce484222325");
}

// The twelve fields in a Vorbis comment, and as read_track_tags answers them.
const std::vector<std::pair<std::string, std::string>> vorbis_fields = {
    {"TITLE", "Aube"},    {"ARTIST", "Lune"},   {"ALBUM", "Marées"},  {"ALBUMARTIST", "Lune & co"},
    {"DATE", "1999"},     {"GENRE", "Jazz"},    {"COMMENT", "calme"}, {"COMPOSER", "Sel"},
    {"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1"},  {"DISCTOTAL", "2"}};
// Compared as text in one test, so the key order and the types count: the year is a string, while
// track and disc numbers and totals are numbers.
const char* const twelve_fields =
    R"({"title":"Aube","artist":"Lune","album":"Marées","album_artist":"Lune & co","year":"1999",)"
    R"("genre":"Jazz","comment":"calme","composer":"Sel","track_number":3,"total_tracks":12,)"
    R"("disc_number":1,"total_discs":2})";

// [[name, value], …] as mutagen_tag.py takes fields.
Json pairs(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Starts as an array so that no fields give [] and not null.
  Json out = Json::array();
  for (const auto& [name, value] : fields) out.push_back(Json::array({name, value}));
  return out;
}

// The twelve fields as mutagen writes them in each format, with one front
// cover. `comment_and_discs` false: no comment and no disc count, which the
// DFF reader does not take from its ID3 chunk.
Json id3_spec(const fs::path& picture, bool comment_and_discs = true) {
  // Each text frame takes a list of values, hence the inner braces. TRCK and TPOS hold number and
  // total in one text: "3/12" is read back as track 3 of 12.
  auto frame = [](const char* id, const char* text) { return Json{{"id", id}, {"text", {text}}}; };
  Json frames =
      Json::array({frame("TIT2", "Aube"),
                   frame("TPE1", "Lune"),
                   frame("TALB", "Marées"),
                   frame("TPE2", "Lune & co"),
                   frame("TDRC", "1999"),
                   frame("TCON", "Jazz"),
                   frame("TCOM", "Sel"),
                   frame("TRCK", "3/12"),
                   frame("TPOS", comment_and_discs ? "1/2" : "1"),
                   {{"id", "APIC"}, {"type", 3}, {"mime", "image/png"}, {"file", picture.string()}}});
  if (comment_and_discs) frames.push_back(frame("COMM", "calme"));
  return Json{{"version", 4}, {"frames", frames}};
}
// Vorbis comments have separate fields for the totals, unlike the "3/12" form used for ID3 and
// MP4.
Json vorbis_spec(const fs::path& picture) {
  return Json{{"fields", pairs(vorbis_fields)},
              {"pictures", Json::array({{{"type", 3}, {"mime", "image/png"}, {"file", picture.string()}}})}};
}
// The picture is given no type, since MP4 cover atoms have no place for one. The reading side
// still has to answer type 3 for it.
Json mp4_spec(const fs::path& picture) {
  return Json{{"fields", pairs({{"©nam", "Aube"},
                                {"©ART", "Lune"},
                                {"©alb", "Marées"},
                                {"aART", "Lune & co"},
                                {"©day", "1999"},
                                {"©gen", "Jazz"},
                                {"©cmt", "calme"},
                                {"©wrt", "Sel"},
                                {"trkn", "3/12"},
                                {"disk", "1/2"}})},
              {"pictures", Json::array({{{"mime", "image/png"}, {"file", picture.string()}}})}};
}

// Adds to the catalogue fixture what the tag commands need: audio files tagged from outside, a
// library created on demand, and shortcuts to write through the command and look at the resulting
// rows. Tests make a file, add() it, then write(), as the write command answers an error for a
// file without a library row.
class TagCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  // The base class is constructed before app_, so it can be handed the address here but must not
  // use the app until this constructor has finished.
  TagCommandTest() : CatalogueCommandTest(std::chrono::seconds(60), &app_) {}
  // The base set-up runs first, so the value set here is the one that stays. It points the user
  // data directory at a temporary one and replaces any inherited value, which keeps the tests away
  // from the real user's data.
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
  }
  // Sixteen bits are asked for explicitly because FileTagsNameTheFileAndItsProperties checks the
  // sample size.
  fs::path flac(const fs::path& to) {
    AudioFixture f;
    f.sox = true;
    f.codec_args = {"-b", "16"};
    return copy_of(f, to);
  }
  // A FLAC file with these fields and pictures, by mutagen.
  fs::path tagged_flac(const fs::path& to, const Json& fields, const Json& pictures = Json::array()) {
    // The file must exist before mutagen can tag it. An empty answer from mutagen_tag means
    // success, and any other text is shown by the failed check.
    flac(to);
    EXPECT_EQ(kal::test::mutagen_tag("vorbis", to, Json{{"fields", fields}, {"pictures", pictures}}.dump()),
              "");
    return to;
  }
  // Created on first use and then remembered, with 0 standing for not yet created. There is no
  // lock, so a test that adds files from several threads must call this once before starting them.
  std::int64_t library() {
    if (library_ == 0)
      library_ = ok("create_library", R"({"payload":{"profil_id":1,"name":"Disques"}})")["id"];
    return library_;
  }
  // Imports one file into the test library. A failed ASSERT leaves only this helper, not the test
  // that called it, so later checks still run and may fail as a consequence.
  void add(const fs::path& file) {
    namespace imp = kal::service::library::import;
    auto saved = imp::save_track_to_library(file.string(), std::nullopt, imp::create_context(state_.pool),
                                            library(), false);
    ASSERT_TRUE(saved) << saved.error();
  }
  // Sends the edit through the command and answers the library row as it stands after the resync.
  // An empty object is a valid edit.
  Json write(const fs::path& file, const Json& edit) {
    return ok("write_track_tags", Json{{"path", file.string()}, {"edit", edit}}.dump());
  }
  // The column goes into the SQL as it is, so it needs its alias: t for the track, f for the file,
  // a for the album. The LEFT JOIN keeps tracks without an album, whose album columns are then
  // null.
  std::string track_column(const fs::path& file, const std::string& column) {
    return value("SELECT " + column +
                 " FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                 "LEFT JOIN library_albums a ON a.id = t.library_album_id WHERE f.path = " +
                 q(file.string()));
  }
  static Json path_arg(const fs::path& file) { return Json{{"path", file.string()}}; }

  kal::platform::shell::App app_ = kal::platform::shell::App::detached(nullptr, nullptr);
  kal::test::TempDir data_;
  std::int64_t library_ = 0;
};

// The back cover is stored first and the same front picture twice, so that the answer's order, its
// types and its handling of equal pictures can all be told apart.
TEST_F(TagCommandTest, ReadsFieldsAndPicturesAsMutagenWroteThem) {
  const fs::path front = kal::test::make_picture(40, 30, "png");
  const fs::path back = kal::test::make_picture(30, 20, "jpg");
  const fs::path file = tagged_flac(
      dir_.path() / "a.flac", pairs(vorbis_fields),
      Json::array({{{"type", 4}, {"mime", "image/jpeg"}, {"desc", "   "}, {"file", back.string()}},
                   {{"type", 3}, {"mime", "image/png"}, {"desc", " Recto "}, {"file", front.string()}},
                   {{"type", 3}, {"mime", "image/png"}, {"desc", ""}, {"file", front.string()}}}));
  // dump() turns the answer into text, so the key order is checked along with the values.
  const Json tags = ok("read_track_tags", path_arg(file).dump());
  EXPECT_EQ(tags.dump(), twelve_fields);

  const Json images = ok("read_track_images", path_arg(file).dump());
  ASSERT_EQ(images.size(), 3u);
  const std::string back_id = inj::picture_id(kal::test::read_bytes(back));
  const std::string front_id = inj::picture_id(kal::test::read_bytes(front));
  EXPECT_EQ(keys(images[0]),
            (std::vector<std::string>{"id", "index", "kind", "picture_type", "is_cover", "mime_type",
                                      "description", "bytes", "src", "embedded"}));
  EXPECT_EQ(images[0]["id"], back_id);
  EXPECT_EQ(images[0]["kind"], "CoverBack");
  EXPECT_EQ(images[0]["is_cover"], false);
  // A description of spaces only is answered as null, like an empty one, whereas " Recto " keeps
  // its outer spaces.
  EXPECT_TRUE(images[0]["description"].is_null());
  EXPECT_EQ(images[0]["bytes"], fs::file_size(back));
  EXPECT_TRUE(images[0]["src"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  // Two embedded copies of one picture share an id, because it comes from the bytes. Only the
  // index, and here the description, separates them.
  for (int i : {1, 2}) {
    EXPECT_EQ(images[i]["id"], front_id);
    EXPECT_EQ(images[i]["index"], i);
    EXPECT_EQ(images[i]["picture_type"], 3);
    EXPECT_EQ(images[i]["is_cover"], true);
    EXPECT_EQ(images[i]["mime_type"], "image/png");
    EXPECT_EQ(images[i]["embedded"], true);
  }
  EXPECT_EQ(images[1]["description"], " Recto ");
  EXPECT_TRUE(images[2]["description"].is_null());

  // A file without tags: twelve nulls.
  const fs::path bare = tagged_flac(dir_.path() / "bare.flac", Json::array());
  const Json none = ok("read_track_tags", path_arg(bare).dump());
  EXPECT_EQ(none.size(), 12u);
  for (const auto& [key, v] : none.items()) EXPECT_TRUE(v.is_null()) << key;
  EXPECT_EQ(ok("read_track_images", path_arg(bare).dump()), Json::array());
  EXPECT_FALSE(call("read_track_tags", path_arg(dir_.path() / "missing.flac").dump()));
}

// An image file beside the music serves as a cover for display, but it is no part of the audio
// file. The answer marks it as not embedded, and its id cannot be used as an existing picture in a
// write.
TEST_F(TagCommandTest, FolderCoverIsListedAsNotEmbeddedAndRefusedByItsId) {
  fs::create_directories(dir_.path() / "album");
  const fs::path file = flac(dir_.path() / "album" / "a.flac");
  fs::copy_file(kal::test::make_picture(50, 50, "jpg"), dir_.path() / "album" / "cover.jpg");
  const Json images = ok("read_track_images", path_arg(file).dump());
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]["embedded"], false);
  EXPECT_EQ(images[0]["picture_type"], 3);
  EXPECT_EQ(images[0]["id"], inj::picture_id(kal::test::read_bytes(dir_.path() / "album" / "cover.jpg")));
  const Json info = ok("get_file_tags", path_arg(file).dump());
  EXPECT_TRUE(info["cover"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  // Sending the list back as is names a picture the file does not hold.
  add(file);
  // The file is in the library by now, so the refusal cannot come from an absent row. It comes
  // from looking up the id among the pictures the file itself holds.
  const std::string refused = error(
      "write_track_tags",
      Json{{"path", file.string()}, {"edit", {{"images", {{{"id", images[0]["id"]}, {"picture_type", 3}}}}}}}
          .dump());
  EXPECT_NE(refused.find("image introuvable dans le fichier"), std::string::npos) << refused;

  // A DSF without pictures beside the same cover: listed once, not as its own.
  kal::test::DsfSpec spec;
  // Two channels with one 4096-byte block each, the block size DSF uses.
  spec.audio = {ByteVector(4096, 0x69), ByteVector(4096, 0x69)};
  kal::test::write_bytes(dir_.path() / "album" / "b.dsf", kal::test::make_dsf(spec));
  const Json dsd = ok("read_track_images", path_arg(dir_.path() / "album" / "b.dsf").dump());
  ASSERT_EQ(dsd.size(), 1u) << dsd.dump();
  EXPECT_EQ(dsd[0]["embedded"], false);
}

// Checks the single-file view, which joins facts about the file with its tags and audio
// properties. The key list is compared in order, so adding or moving a field must be matched here.
TEST_F(TagCommandTest, FileTagsNameTheFileAndItsProperties) {
  const fs::path track =
      tagged_flac(dir_.path() / "Track.FLAC", Json::array({{"TITLE", "Aube"}, {"TRACKNUMBER", "4"}}));
  const Json info = ok("get_file_tags", path_arg(track).dump());
  EXPECT_EQ(keys(info), (std::vector<std::string>{"path", "filename", "extension", "size", "title", "artist",
                                                  "album", "album_artist", "year", "genre", "track_number",
                                                  "disc_number", "duration", "bitrate", "sample_rate",
                                                  "bits_per_sample", "channels", "audio_format", "cover"}));
  // The name keeps its case while the extension is lowered: "Track.FLAC" gives "flac".
  EXPECT_EQ(info["filename"], "Track.FLAC");
  EXPECT_EQ(info["extension"], "flac");
  EXPECT_EQ(info["size"], fs::file_size(track));
  EXPECT_EQ(info["title"], "Aube");
  EXPECT_EQ(info["track_number"], 4);
  EXPECT_EQ(info["sample_rate"], 44100);
  EXPECT_EQ(info["channels"], 2);
  EXPECT_EQ(info["bits_per_sample"], 16);
  EXPECT_EQ(info["audio_format"], "FLAC");
  EXPECT_TRUE(info["cover"].is_null());
  // A name that only starts with a dot has no extension, hence the empty text. The read still
  // succeeds, so the format is not taken from the name here.
  const fs::path hidden = flac(dir_.path() / ".hidden");
  EXPECT_EQ(ok("get_file_tags", path_arg(hidden).dump())["extension"], "");
  EXPECT_TRUE(error("get_file_tags", path_arg(dir_.path() / "missing.flac").dump())
                  .starts_with("Failed to read metadata: No such file or directory"));
}

// Asks for many files at once, good and bad mixed, and checks that row i answers path i. A file
// that cannot be read gets a row of nulls in its place and does not make the whole call fail.
TEST_F(TagCommandTest, WorkshopRowsKeepTheOrderAndChooseTheFrontCover) {
  // The two shapes show which picture was chosen. The front cover is smaller than the thumbnail
  // and is enlarged by 2.4, from 40 × 30 to 96 × 72; the back cover shrinks by 0.32, from 300 ×
  // 200 to 96 × 64.
  const fs::path front = kal::test::make_picture(40, 30, "png");
  const fs::path back = kal::test::make_picture(300, 200, "jpg");
  // The back cover comes first in the file, so choosing by position would give the wrong picture.
  const fs::path both =
      tagged_flac(dir_.path() / "both.flac", Json::array({{"TITLE", "Deux"}}),
                  Json::array({{{"type", 4}, {"mime", "image/jpeg"}, {"file", back.string()}},
                               {{"type", 3}, {"mime", "image/png"}, {"file", front.string()}}}));
  // With no front cover in the file, its back cover is expected instead.
  const fs::path back_only =
      tagged_flac(dir_.path() / "back.flac", Json::array({{"TITLE", "Dos"}}),
                  Json::array({{{"type", 4}, {"mime", "image/jpeg"}, {"file", back.string()}}}));
  const fs::path bare = tagged_flac(dir_.path() / "bare.flac", Json::array({{"TITLE", "Nu"}}));
  const fs::path text = dir_.path() / "notes.flac";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // command reads it. The name says FLAC but the content does not.
  std::ofstream(text) << "pas de musique";
  const fs::path missing = dir_.path() / "missing.mp3";
  const std::vector<fs::path> kinds = {both, back_only, bare, text, missing};
  Json paths = Json::array();
  // Steps of 7 over 5 kinds give indexes 0, 2, 4, 1, 3 and then repeat: both, bare, missing, back
  // only, text. Neighbouring rows therefore always differ, and a row in the wrong place is
  // noticed.
  for (int i = 0; i < 300; ++i) paths.push_back(kinds[(i * 7) % kinds.size()].string());
  const Json rows = ok("read_workshop_tracks", Json{{"paths", paths}}.dump());
  ASSERT_EQ(rows.size(), 300u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Json& row = rows[i];
    // ASSERT, because the path decides which of the checks below apply to this row.
    ASSERT_EQ(row["path"], paths[i]);
    EXPECT_EQ(keys(row), (std::vector<std::string>{"path", "tags", "cover", "readable", "writable"}));
    const fs::path p = row["path"].get<std::string>();
    if (p == text || p == missing) {
      EXPECT_EQ(row["readable"], false);
      EXPECT_EQ(row["writable"], false);
      EXPECT_TRUE(row["cover"].is_null());
      for (const auto& [key, v] : row["tags"].items()) EXPECT_TRUE(v.is_null()) << key;
      continue;
    }
    EXPECT_EQ(row["readable"], true);
    EXPECT_EQ(row["writable"], true);
    if (p == bare) {
      EXPECT_TRUE(row["cover"].is_null());
      EXPECT_EQ(row["tags"]["title"], "Nu");
    } else {
      // The front cover (40 × 30) fits as 96 × 72, the back cover (3:2) as 96 × 64.
      EXPECT_EQ(jpeg_size(row["cover"]), (p == both ? std::pair{96, 72} : std::pair{96, 64}));
    }
  }
  // Rows 0 and 5 name the same file, as 5 × 7 % 5 is 0, so repeated paths must get equal answers.
  EXPECT_EQ(rows[0], rows[5]);
  EXPECT_EQ(ok("read_workshop_tracks", R"({"paths":[]})"), Json::array());
}

// Takes the low byte of each generated number. A fixed seed makes the bytes the same on every run,
// and different seeds give channels that differ, so swapped or shifted audio would change its
// checksum.
ByteVector noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  ByteVector bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// One row of the table in ReadWriteAndResyncPerFormat. The functions are called on that format's
// own thread, so they must not change anything shared.
struct Format {
  // Also the name of the format's directory, so it has to be unique in the table.
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;
  const char* tag_mode;  // mutagen_tag.py's
  std::function<Json(const fs::path& picture)> spec;
  const char* title_key;  // mutagen's
  bool ffprobe;           // ffprobe reads the title
};

// Per writable format: mutagen's fields read back, then a write whose values
// mutagen, TagLib (through the analyser), ffprobe and the library all show,
// the audio untouched. The formats run side by side.
TEST_F(TagCommandTest, ReadWriteAndResyncPerFormat) {
  const Format formats[] = {
      {"FLAC", [this](const fs::path& d) { return flac(d / "a.flac"); }, "vorbis", vorbis_spec, "TITLE",
       true},
      {"MP3",
       [](const fs::path& d) {
         AudioFixture f;
         f.codec = "libmp3lame";
         f.extension = "mp3";
         return copy_of(f, d / "a.mp3");
       },
       "id3", [](const fs::path& p) { return id3_spec(p); }, "TIT2", true},
      {"M4A",
       [](const fs::path& d) {
         AudioFixture f;
         f.codec = "aac";
         f.extension = "m4a";
         return copy_of(f, d / "a.m4a");
       },
       "mp4", mp4_spec, "©nam", true},
      {"DSF",
       [](const fs::path& d) {
         // 35280 bytes fill 8 blocks of 4096 and leave 2512 over, so the last DSF block of each
         // channel is only partly used.
         kal::test::DsfSpec spec;
         spec.audio = {noise(35280, 1), noise(35280, 2)};
         kal::test::write_bytes(d / "a.dsf", kal::test::make_dsf(spec));
         return d / "a.dsf";
       },
       "dsf", [](const fs::path& p) { return id3_spec(p); }, "TIT2", false},
      {"DFF",
       [](const fs::path& d) {
         // 35280 bytes are 282240 one-bit samples, which at 2822400 Hz last a tenth of a second.
         kal::test::write_bytes(d / "a.dff",
                                kal::test::make_dff_of({noise(35280, 3), noise(35280, 4)}, 2822400));
         return d / "a.dff";
       },
       "dff", [](const fs::path& picture) { return id3_spec(picture, false); }, "TIT2", false},
  };
  // The two covers differ in size and content, so neither the id nor the byte count of the old one
  // can pass for the new one.
  const fs::path old_cover = kal::test::make_picture(20, 20, "png");
  const fs::path cover = kal::test::make_picture(64, 48, "png");
  // Creates the library before the threads start. From then on they only read library_, which has
  // no lock.
  library();
  // Runs one format from start to end. A failed ASSERT returns from this lambda and so ends that
  // format only.
  auto check = [&](const Format& f) {
    const fs::path d = dir_.path() / f.name;
    fs::create_directories(d);
    const fs::path file = f.make(d);
    ASSERT_EQ(kal::test::mutagen_tag(f.tag_mode, file, f.spec(old_cover).dump()), "");
    Json expected = Json::parse(twelve_fields);
    // The DFF file was tagged without a comment or disc total, so null is expected for both. The
    // std::string makes this a comparison of text, not of pointers.
    if (f.tag_mode == std::string("dff")) expected["comment"] = expected["total_discs"] = nullptr;
    EXPECT_EQ(ok("read_track_tags", path_arg(file).dump()), expected);
    const Json before = ok("read_track_images", path_arg(file).dump());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]["id"], inj::picture_id(kal::test::read_bytes(old_cover)));

    add(file);
    // Taken after mutagen's tagging and just before the command writes, so it measures the effect
    // of that write alone.
    const std::string md5 = audio_md5(file);
    // The empty comment clears, and fields not sent, such as the album artist, stay. Track "4" is
    // sent without a total, so the 12 already in the file must survive. Picture type 0 is sent on
    // purpose: the cover is expected back as type 3.
    const Json row = write(file, {{"title", "Été indien"},
                                  {"artist", "Soleil"},
                                  {"album", "Vagues"},
                                  {"comment", ""},
                                  {"track_number", "4"},
                                  {"disc_number", "2"},
                                  {"cover", {{"path", cover.string()}, {"picture_type", 0}}}});
    EXPECT_EQ(row["title"], "Été indien");
    EXPECT_EQ(row["artist"], "Soleil");
    EXPECT_EQ(row["album"], "Vagues");
    EXPECT_EQ(row["track_number"], 4);
    EXPECT_EQ(row["disc_number"], 2);
    EXPECT_EQ(row["path"], file.string());
    EXPECT_EQ(audio_md5(file), md5);
    const Json read = mutagen(file);
    EXPECT_EQ(mutagen_text(read, f.title_key), "Été indien");
    ASSERT_EQ(read["pictures"].size(), 1u);
    // The same byte count as the source file shows that the small picture was not recompressed.
    EXPECT_EQ(read["pictures"][0]["size"], fs::file_size(cover));
    if (f.ffprobe) { EXPECT_EQ(ffprobe_title(file), "Été indien"); }
    const auto analysed = kal::test::tag_writer::analyse(file);
    EXPECT_EQ(analysed.tags.title, "Été indien");
    EXPECT_EQ(analysed.tags.album_artist, "Lune & co");
    EXPECT_EQ(analysed.tags.comment, std::nullopt);
    EXPECT_EQ(analysed.tags.track_number, 4);
    EXPECT_EQ(analysed.tags.total_tracks, 12);
    // Asks the database directly, so the check does not rest on the row the command answered.
    EXPECT_EQ(track_column(file, "t.title"), "Été indien");
    EXPECT_EQ(track_column(file, "t.track_number"), "4");
    EXPECT_EQ(track_column(file, "a.title"), "Vagues");
    const Json images = ok("read_track_images", path_arg(file).dump());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["picture_type"], 3);
    EXPECT_EQ(images[0]["id"], inj::picture_id(kal::test::read_bytes(cover)));

    // An empty change: no value changes, the rows are rebuilt and answered.
    const Json again = write(file, Json::object());
    EXPECT_EQ(again["title"], "Été indien");
    // The resync keeps the track's id, so the row is not replaced by a new one.
    EXPECT_EQ(again["id"], row["id"]);
  };
  std::vector<std::thread> runs;
  for (const Format& f : formats)
    runs.emplace_back([&, f] {
      // A trace belongs to the thread that sets it, so it has to be set inside the thread to label
      // that format's failures.
      SCOPED_TRACE(f.name);
      try {
        // An exception leaving a thread function would end the whole test program. Here it becomes
        // a failure of this format, and the others run on.
        check(f);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  // The threads hold references to the locals of this test, so all must finish before it returns.
  for (auto& run : runs) run.join();
}

// The file is written first and the library looked up after. An error from the second step
// therefore does not mean that the file is unchanged, and each case below reads the file again to
// show that its new title is there.
TEST_F(TagCommandTest, FailuresAroundTheWrite) {
  // Written, but in no library.
  const fs::path outside = flac(dir_.path() / "outside.flac");
  EXPECT_EQ(error("write_track_tags", Json{{"path", outside.string()}, {"edit", {{"title", "Hors"}}}}.dump()),
            "Fichier absent de la bibliothèque : " + outside.string());
  EXPECT_EQ(mutagen_text(mutagen(outside), "TITLE"), "Hors");
  // The same for an edit already converted, as batches write.
  auto batch = kal::commands::tags::write_and_resync(state_.pool, outside.string(),
                                                     kal::test::tag_writer::title_edit("Lot"));
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), "Fichier absent de la bibliothèque : " + outside.string());
  EXPECT_EQ(mutagen_text(mutagen(outside), "TITLE"), "Lot");
  add(outside);
  ASSERT_TRUE(kal::commands::tags::write_and_resync(state_.pool, outside.string(),
                                                    kal::test::tag_writer::title_edit("Lot 2")));
  EXPECT_EQ(track_column(outside, "t.title"), "Lot 2");
  // Closing the pool makes the library step fail for a file that does have a row. It comes last
  // because no later query could work.
  state_.pool->close();
  EXPECT_TRUE(kal::commands::tags::write_and_resync(state_.pool, outside.string(),
                                                    kal::test::tag_writer::title_edit("Lot 3"))
                  .error()
                  .starts_with("Lecture du fichier en base : "));
  EXPECT_EQ(mutagen_text(mutagen(outside), "TITLE"), "Lot 3");
}

TEST_F(TagCommandTest, RefusedEditsTouchNothing) {
  // A failed conversion or a refused argument touches neither the file nor the rows.
  const fs::path file = tagged_flac(dir_.path() / "in.flac", Json::array({{"TITLE", "Avant"}}));
  add(file);
  // Detects a rewrite even if it had put the same tags back.
  const auto mtime = fs::last_write_time(file);
  const std::string rows_before = track_column(file, "t.title");
  // The three edits clash in their pictures, use a JSON number for a text field, and repeat a key.
  // Each also carries a good title, which must not be written on its own.
  for (const std::string edit :
       {R"({"title":"Après","images":[],"cover":{"id":"x","picture_type":3}})",
        R"({"title":"Après","track_number":5})", R"({"title":"Après","title":"Encore"})"}) {
    SCOPED_TRACE(edit);
    const std::string e =
        error("write_track_tags", R"({"path":)" + Json(file.string()).dump() + R"(,"edit":)" + edit + "}");
    EXPECT_FALSE(e.starts_with("answered")) << e;
  }
  EXPECT_EQ(
      error("write_track_tags",
            Json{{"path", file.string()},
                 {"edit", {{"images", Json::array()}, {"cover", {{"id", "x"}, {"picture_type", 3}}}}}}
                .dump()),
      "Charge utile incohérente : liste d'images et pochette commune ne peuvent pas être envoyées ensemble.");
  EXPECT_EQ(fs::last_write_time(file), mtime);
  EXPECT_EQ(track_column(file, "t.title"), rows_before);
  EXPECT_EQ(mutagen_text(mutagen(file), "TITLE"), "Avant");
}

// Each edit pairs its own title with its own cover. Whichever write comes last, the file must hold
// both halves of one edit, with the audio unchanged and no working files left over.
TEST_F(TagCommandTest, ConcurrentWritesOfOneFileLeaveOneWholeEdit) {
  const fs::path file = flac(dir_.path() / "one.flac");
  add(file);
  const std::string md5 = audio_md5(file);
  const fs::path pictures = dir_.path() / "pictures";
  fs::create_directories(pictures);
  constexpr int writers = 8;
  // About 600 kB of noise each, under the pass-through limits, made side by side.
  std::vector<fs::path> covers(writers);
  {
    std::vector<std::thread> makers;
    for (int i = 0; i < writers; ++i)
      makers.emplace_back([&, i] {
        covers[i] = pictures / ("c" + std::to_string(i) + ".png");
        // Each width differs. At three bytes a pixel, 460 × 460 noise is 634800 bytes and every
        // further column adds 1380, so the file size later tells which cover was embedded.
        fs::copy_file(kal::test::make_picture(460 + i, 460, "png", true), covers[i]);
      });
    for (auto& t : makers) t.join();
  }
  std::vector<std::thread> threads;
  std::vector<std::string> answers(writers);
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&, i] {
      auto r =
          call("write_track_tags", Json{{"path", file.string()},
                                        {"edit",
                                         {{"title", "Version " + std::to_string(i)},
                                          {"cover", {{"path", covers[i].string()}, {"picture_type", 3}}}}}}
                                       .dump());
      // An empty string stands for success. The checks wait until the threads have been joined.
      answers[i] = r ? "" : r.error();
    });
  for (auto& t : threads) t.join();
  // Every file write succeeds. The writer's lock orders writers only, so a
  // resync may read the file while a later write changes it in place.
  for (const auto& a : answers)
    EXPECT_TRUE(a.empty() || a.starts_with("Resynchronisation de la bibliothèque : ")) << a;
  const Json read = mutagen(file);
  const std::string title = mutagen_text(read, "TITLE");
  ASSERT_TRUE(title.starts_with("Version ")) << title;
  // "Version " has 8 characters, so "Version 5" gives 5, the index of the cover that must go with
  // this title. The ASSERT above makes sure the prefix is there.
  const int winner = std::stoi(title.substr(8));
  ASSERT_EQ(read["pictures"].size(), 1u);
  EXPECT_EQ(read["pictures"][0]["size"], fs::file_size(covers[winner]));
  EXPECT_EQ(audio_md5(file), md5);
  // With no other writer left, an empty edit must succeed and bring the row into line with the
  // file, even if an earlier resync had failed.
  EXPECT_EQ(write(file, Json::object())["title"], title);
  // Lists what is left beside the music, to catch temporary files. The database files are dropped
  // by prefix, since SQLite may add its own next to the main one, and the names are sorted because
  // directory order is unspecified.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    left.push_back(entry.path().filename().string());
  std::erase_if(left, [](const std::string& name) { return name.starts_with("kalvestra.db"); });
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"one.flac", "pictures"}));
}

// Covers the helper commands that do not write audio files. clean_tags answers only the pairs
// whose value changed: "x_y" becomes "x y", while "ok" is left out, and the unknown rule "nope" is
// passed over without an error.
TEST_F(TagCommandTest, PreparedPicturesAndCleanedValues) {
  const fs::path small = kal::test::make_picture(800, 600, "png");
  const Json kept = ok("prepare_image", path_arg(small).dump());
  EXPECT_EQ(keys(kept), (std::vector<std::string>{"src", "mime_type", "width", "height", "bytes",
                                                  "original_bytes", "recompressed"}));
  // A picture within the limits is passed through byte for byte, so both sizes equal the file's
  // and the source is its plain base64.
  EXPECT_EQ(kept["recompressed"], false);
  EXPECT_EQ(kept["width"], 800);
  EXPECT_EQ(kept["height"], 600);
  EXPECT_EQ(kept["bytes"], fs::file_size(small));
  EXPECT_EQ(kept["original_bytes"], fs::file_size(small));
  EXPECT_EQ(kept["src"], "data:image/png;base64," +
                             kal::core::audio_metadata::base64_encode(kal::test::read_bytes(small)));

  const fs::path large = kal::test::make_picture(3000, 2000, "jpg");
  const Json scaled = ok("prepare_image", path_arg(large).dump());
  EXPECT_EQ(scaled["recompressed"], true);
  EXPECT_EQ(scaled["mime_type"], "image/jpeg");
  // The longer side is brought down to 1200, a factor of 0.4, which takes 2000 to 800. The size is
  // then checked again in the JPEG itself, not only in the reported fields.
  EXPECT_EQ(scaled["width"], 1200);
  EXPECT_EQ(scaled["height"], 800);
  EXPECT_EQ(scaled["original_bytes"], fs::file_size(large));
  EXPECT_EQ(jpeg_size(scaled["src"]), (std::pair{1200, 800}));

  EXPECT_EQ(error("prepare_image", path_arg(dir_.path() / "missing.png").dump()),
            "Lecture de l'image : No such file or directory");
  // A huge file is refused before any read (a sparse file: no disk used).
  const fs::path huge = dir_.path() / "huge.png";
  // Creates the empty file first, as resize_file needs an existing one. 300 shifted by 20 bits is
  // 314572800, the size quoted in the error.
  std::ofstream(huge).close();
  fs::resize_file(huge, 300ull << 20);
  EXPECT_EQ(error("prepare_image", path_arg(huge).dump()),
            "Lecture de l'image : file too large: 314572800 bytes");

  // The local file named here is not served: a file: address has to end in a download error.
  EXPECT_TRUE(error("prepare_image_from_url", R"({"url":"file:///etc/passwd"})")
                  .starts_with("Téléchargement de l'image : "));

  // Keys are opaque: one holding U+0000 passes.
  EXPECT_EQ(ok("clean_tags", R"({"values":[["a\u0000b","x_y"],["c","ok"]],"rules":["underscores","nope"]})"),
            Json::parse(R"([["a\u0000b","x y"]])"));
  // Each entry must be a key and a value, both text. One entry of another shape refuses the whole
  // call.
  EXPECT_FALSE(call("clean_tags", R"({"values":[["a"]],"rules":["underscores"]})"));
  EXPECT_FALSE(call("clean_tags", R"({"values":[["a",1]],"rules":["underscores"]})"));
}

}  // namespace

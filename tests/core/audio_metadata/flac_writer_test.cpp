// The FLAC writer on real files: made by sox and ffmpeg, tagged by metaflac
// and mutagen or assembled block by block; read back by metaflac, flac -t,
// mutagen, TagLib (through the analyser) and ffmpeg's decoder.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "container_bytes.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "tag_writer_checks.hpp"

namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
namespace inj = kal::core::audio_metadata::injector;
using namespace kal::test::tag_writer;
using namespace kal::test::containers;
using kal::test::AudioFixture;
using kal::test::ByteVector;
using kal::test::read_bytes;
using kal::test::write_bytes;

// getline drops the newline and adds no empty entry for a final one: "A\nB\n" gives two lines, and
// an empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// metaflac's reading: the fields as written, in order.
std::vector<std::string> exported_fields(const fs::path& file) {
  // The name "-" sends the fields to standard output. A value containing a line break would come
  // back as two entries, so the tests use single-line values.
  return lines(tool({"/usr/bin/metaflac", "--export-tags-to=-", file.string()}, file.parent_path()).out);
}

struct Listed {
  int type = 0;
  int length = 0;
  bool operator==(const Listed&) const = default;
};

// metaflac --list: every block's type and length, in order, and the
// other lines of the listing.
std::vector<Listed> listed_blocks(const fs::path& file, std::string* listing = nullptr) {
  const std::string out = tool({"/usr/bin/metaflac", "--list", file.string()}, file.parent_path()).out;
  if (listing) *listing = out;
  std::vector<Listed> blocks;
  bool header = false;
  for (const std::string& line : lines(out)) {
    // Picture blocks print a second "  type: " line for the kind of picture. Only a type line
    // directly after a "METADATA block #" line opens a block, so header is set below this test and
    // describes the previous line. stoi stops at the space, so "4 (VORBIS_COMMENT)" gives 4.
    if (header && line.starts_with("  type: ")) blocks.push_back({std::stoi(line.substr(8)), 0});
    header = line.starts_with("METADATA block #");
    if (line.starts_with("  length: ") && !blocks.empty()) blocks.back().length = std::stoi(line.substr(10));
  }
  return blocks;
}

// With -t flac decodes the whole file without writing output, so damaged frames or wrong metadata
// lengths show up here even if the tag readers are content.
void flac_test_ok(const fs::path& file) {
  tool({"/usr/bin/flac", "-s", "-t", file.string()}, file.parent_path());
}

fs::path base_flac(const fs::path& to) {
  AudioFixture f;
  f.sox = true;
  f.codec_args = {"-b", "16"};
  return copy_of(f, to);
}

// Takes the arguments by value so that the program can be put in front and the file at the end. It
// edits the file in place.
void metaflac(const fs::path& file, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/metaflac");
  args.push_back(file.string());
  tool(args, file.parent_path());
}

// Both cases run the same edit. With 4096 bytes of padding the new metadata fits and the audio
// stays where it is; without padding the file has to be rebuilt. A second edit then has to fit in
// either case.
TEST_F(TagWriter, FlacInPlaceRebuiltAndAgainInPlaceReadByEveryReader) {
  const fs::path back = kal::test::make_picture(30, 20, "png");
  const fs::path front = kal::test::make_picture(40, 30, "png");
  struct Case {
    const char* name;
    int padding;  // 0: none, so the edit rebuilds
  };
  for (const Case& c : {Case{"4096 bytes of padding", 4096}, Case{"no padding", 0}}) {
    SCOPED_TRACE(c.name);
    AudioFixture made;
    made.codec = "flac";
    made.seconds = 2;
    const fs::path file = copy_of(made, dir_.path() / "song.flac");
    // Removing the padding first puts both cases on the same footing, whatever the encoder left in
    // the file. Without --dont-use-padding metaflac could leave padding behind, and the second
    // case would not force a rebuild.
    metaflac(file, {"--remove", "--block-type=PADDING", "--dont-use-padding"});
    metaflac(file,
             {"--remove-all-tags", "--set-tag=TITLE=Old", "--set-tag=ALBUM=Album",
              "--set-tag=TRACKNUMBER=3/12", "--import-picture-from=4|image/png|back||" + back.string()});
    if (c.padding) metaflac(file, {"--add-padding=" + std::to_string(c.padding)});
    const ByteVector before = read_bytes(file);
    const Flac old = parse_flac(before);
    // Taken before the edit, to be compared with the decoded audio afterwards.
    const std::string md5 = audio_md5(file);

    inj::TagEdit edit = title_edit("Nouveau titre €");
    edit.track_number = inj::Set<std::uint16_t>{4};
    edit.images = inj::ImagePlan{inj::ImagePlan::Cover{prepared(read_bytes(front), "image/png", 0, 40, 30)}};
    ASSERT_EQ(inj::detect_writable(file), inj::WritableFormat::Flac);
    const auto written = inj::apply(file, edit);
    ASSERT_TRUE(written) << written.error().display();

    const ByteVector after = read_bytes(file);
    const Flac now = parse_flac(after);
    // The frames are compared from each file's own audio offset, because a rebuild may move them
    // but must not change a byte.
    EXPECT_EQ(tail(after, now.audio_offset), tail(before, old.audio_offset));
    EXPECT_EQ(audio_md5(file), md5);
    EXPECT_EQ(decode_errors(file), "");
    flac_test_ok(file);
    std::string listing;
    const auto blocks = listed_blocks(file, &listing);
    // Expected are STREAMINFO, the comment, two pictures and the padding, as types 0, 4, 6, 6 and
    // 1. The new front cover stands before the back cover that was already there.
    ASSERT_EQ(blocks.size(), 5u) << listing;
    EXPECT_EQ(blocks[0].type, 0);
    EXPECT_EQ(blocks[1].type, 4);
    EXPECT_EQ(blocks[2].type, 6);
    EXPECT_EQ(blocks[3].type, 6);
    EXPECT_EQ(blocks[4].type, 1);
    EXPECT_NE(listing.find("type: 3 (Cover (front))"), std::string::npos);
    EXPECT_NE(listing.find("width: 40"), std::string::npos);
    if (c.padding) {
      EXPECT_EQ(after.size(), before.size());
      EXPECT_EQ(now.audio_offset, old.audio_offset);
    } else {
      // A rebuild leaves 1024 bytes of padding, which is what lets the next edit be made in place.
      EXPECT_EQ(blocks[4].length, 1024);
    }
    // Fields the edit does not touch keep their place, and those it sets go to the end. The old
    // "3/12" held the total as well as the number, so its 12 is saved as TRACKTOTAL before the
    // number is replaced.
    EXPECT_EQ(exported_fields(file), (std::vector<std::string>{"ALBUM=Album", "TRACKTOTAL=12",
                                                               "TITLE=Nouveau titre €", "TRACKNUMBER=4"}));
    const json read = mutagen(file);
    EXPECT_EQ(mutagen_text(read, "TITLE"), "Nouveau titre €");
    ASSERT_EQ(read["pictures"].size(), 2u);
    EXPECT_EQ(read["pictures"][0]["type"], 3);
    EXPECT_EQ(read["pictures"][0]["size"], fs::file_size(front));
    EXPECT_EQ(read["pictures"][1]["type"], 4);
    EXPECT_EQ(read["pictures"][1]["size"], fs::file_size(back));
    const auto record = analyse(file);
    EXPECT_EQ(record.tags.title, "Nouveau titre €");
    EXPECT_EQ(record.tags.track_number, 4);
    EXPECT_EQ(record.tags.total_tracks, 12);
    EXPECT_EQ(ffprobe_title(file), "Nouveau titre €");

    // The next edit fits: only the metadata region changes.
    ASSERT_TRUE(inj::apply(file, title_edit("Deux")));
    // The size and the audio offset must now stay the same in both cases, as the rebuilt file has
    // gained its own padding.
    const ByteVector again = read_bytes(file);
    EXPECT_EQ(again.size(), after.size());
    EXPECT_EQ(tail(again, now.audio_offset), tail(after, now.audio_offset));
    EXPECT_EQ(analyse(file).tags.title, "Deux");
    flac_test_ok(file);
  }
}

TEST_F(TagWriter, FlacFieldTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    inj::TagEdit edit;
    std::vector<std::string> expected;
  };
  inj::TagEdit artist, track, disc, total, title, year;
  artist.artist = inj::Set<std::string>{"C"};
  track.track_number = inj::Set<std::uint16_t>{4};
  disc.disc_number = inj::Set<std::uint16_t>{2};
  total.total_tracks = inj::Set<std::uint16_t>{7};
  title.title = inj::Set<std::string>{"New"};
  // Clearing the year has to remove YEAR as well as DATE, and setting the album artist has to
  // remove the spelling "ALBUM ARTIST", or a reader could still show the old values.
  year.year = inj::Clear{};
  year.album_artist = inj::Set<std::string>{"Y"};
  // Names are matched without regard to case, and one new field replaces all the old spellings:
  // the four disc fields become a single DISCNUMBER. A total inside "3/12" is kept only when there
  // is no TRACKTOTAL yet; beside a total of 10 the 12 is dropped. Fields that are not edited keep
  // their spelling and order.
  const Case cases[] = {
      {"two artists", {{"artist", "A"}, {"ARTIST", "B"}, {"TITLE", "T"}}, artist, {"TITLE=T", "ARTIST=C"}},
      {"3/12 without a total", {{"TRACKNUMBER", "3/12"}}, track, {"TRACKTOTAL=12", "TRACKNUMBER=4"}},
      {"3/12 beside a total",
       {{"TRACKNUMBER", "3/12"}, {"TRACKTOTAL", "10"}},
       track,
       {"TRACKTOTAL=10", "TRACKNUMBER=4"}},
      {"disc names",
       {{"DISCNUMBER", "1"}, {"disknumber", "1"}, {"Disc", "1"}, {"DISK", "1"}, {"X", "y"}},
       disc,
       {"X=y", "DISCNUMBER=2"}},
      {"total in plain decimal", {}, total, {"TRACKTOTAL=7"}},
      {"untouched names and case",
       {{"REPLAYGAIN_TRACK_GAIN", "-6.5 dB"},
        {"lower", "case"},
        {"TITLE", "Old"},
        {"replaygain_album_peak", "0.9"}},
       title,
       {"REPLAYGAIN_TRACK_GAIN=-6.5 dB", "lower=case", "replaygain_album_peak=0.9", "TITLE=New"}},
      {"other names removed",
       {{"YEAR", "1999"}, {"DATE", "2000"}, {"ALBUM ARTIST", "x"}},
       year,
       {"ALBUMARTIST=Y"}},
  };
  const fs::path base = base_flac(dir_.path() / "base.flac");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / "fields.flac";
    // Overwriting with the untouched base gives each case a file without the fields of the one
    // before.
    fs::copy_file(base, file, fs::copy_options::overwrite_existing);
    // The fields are a list of pairs and not an object, so that order and repeated names survive.
    // Starting from json::array() makes the case without fields an empty list instead of null.
    json spec = {{"fields", json::array()}};
    for (const auto& [name, value] : c.fields) spec["fields"].push_back({name, value});
    ASSERT_EQ(kal::test::mutagen_tag("vorbis", file, spec.dump()), "");
    // Read after mutagen has written its tag, so that the later comparison shows only what the
    // edit does to the vendor text.
    const std::string vendor =
        tool({"/usr/bin/metaflac", "--show-vendor-tag", file.string()}, dir_.path()).out;
    ASSERT_TRUE(inj::apply(file, c.edit));
    EXPECT_EQ(exported_fields(file), c.expected);
    EXPECT_EQ(tool({"/usr/bin/metaflac", "--show-vendor-tag", file.string()}, dir_.path()).out, vendor);
  }
}

// Blocks assembled by hand around a sox file's STREAMINFO and frames, with
// a SEEKTABLE and a CUESHEET made by metaflac.
TEST_F(TagWriter, FlacBlocksKeptMendsAndRefusals) {
  const fs::path base = base_flac(dir_.path() / "base.flac");
  const fs::path cue = dir_.path() / "a.cue";
  write_bytes(cue, [] {
    const std::string text = "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    return ByteVector(text.begin(), text.end());
  }());
  // --remove-all leaves STREAMINFO alone, and --dont-use-padding keeps metaflac from leaving the
  // freed room as padding, so the blocks picked out below are only those added next.
  metaflac(base, {"--remove-all", "--dont-use-padding"});
  metaflac(base, {"--add-seekpoint=4x", "--import-cuesheet-from=" + cue.string()});
  const Flac made = parse_flac(read_bytes(base));
  const ByteVector audio = tail(read_bytes(base), made.audio_offset);
  std::vector<Block> kept;
  for (const Block& b : made.blocks)
    if (b.type == 0 || b.type == 3 || b.type == 5) kept.push_back(b);
  // STREAMINFO, SEEKTABLE and CUESHEET must all be there, since the expected lists below index
  // kept by position.
  ASSERT_EQ(kept.size(), 3u);
  kept.push_back({2, {'k', 'a', 'l', 'v', 1, 2, 3, 4, 5}});  // APPLICATION

  // The vendor and the MOOD value are not valid UTF-8 and must come back byte for byte. The entry
  // without an equals sign is not a field and is absent from the expected result.
  const Block odd_comment = comment_block(
      "Ven\xFF"
      "dor",
      {"TITLE=Old", "MOOD=\xC3(bad", "no equals sign", "REPLAYGAIN_TRACK_GAIN=-1 dB"});
  // The MIME length claims 99 bytes and one follows. A title edit must copy this block as it is
  // rather than parse it.
  const Block broken_picture{6, {0, 0, 0, 3, 0, 0, 0, 99, 'i'}};
  const Block picture = picture_block(4, "image/png", noise(3000, 1));
  const Block padding{1, ByteVector(2048, 0)};
  auto with = [&](std::vector<Block> extra) {
    std::vector<Block> blocks = kept;
    blocks.insert(blocks.end(), extra.begin(), extra.end());
    return flac_file(blocks, audio);
  };
  // An empty Replace asks for a file without pictures, which differs from leaving images unset:
  // then the pictures stay.
  inj::TagEdit none;
  none.images = inj::ImagePlan{inj::ImagePlan::Replace{}};
  // A 24-bit length ends at 16777215. The picture block takes 32 bytes of fixed fields, 10 for
  // "image/jpeg" and the 17000000 of data, which makes the 17000042 in the expected message.
  inj::TagEdit huge;
  huge.images = inj::ImagePlan{inj::ImagePlan::Cover{prepared(noise(17'000'000, 2), "image/jpeg", 3)}};

  struct Case {
    const char* name;
    ByteVector file;
    inj::TagEdit edit;
    std::optional<inj::InjectError> error;
    std::vector<Block> expected;  // the blocks before the padding
  };
  // In the undecodable comment an entry claims 5 bytes where 3 are left. In the block past the
  // end, 0x84 is the last-block flag with type 4, and 0x0003E8 announces 1000 bytes where 2
  // follow. A second comment block is dropped, not merged, and removing pictures also removes one
  // that can't be parsed.
  const Case cases[] = {
      {"odd bytes, broken picture and other blocks survive a title edit",
       with({odd_comment, broken_picture, picture, padding}),
       title_edit("New"),
       std::nullopt,
       {kept[0], kept[1], kept[2], kept[3],
        comment_block("Ven\xFF"
                      "dor",
                      {"MOOD=\xC3(bad", "REPLAYGAIN_TRACK_GAIN=-1 dB", "TITLE=New"}),
        broken_picture, picture}},
      {"only the first of two comments",
       with({comment_block("v", {"A=1"}), comment_block("w", {"B=2"}), padding}),
       title_edit("New"),
       std::nullopt,
       {kept[0], kept[1], kept[2], kept[3], comment_block("v", {"A=1", "TITLE=New"})}},
      {"pictures removed: larger padding",
       with({comment_block("v", {}), broken_picture, picture, padding}),
       none,
       std::nullopt,
       {kept[0], kept[1], kept[2], kept[3], comment_block("v", {})}},
      {"undecodable comment",
       with({Block{4, {1, 0, 0, 0, 'v', 5, 0, 0, 0, 3, 0, 0, 0, 'A', '=', '1'}}, padding}),
       title_edit("New"),
       inj::InjectError::malformed("commentaire Vorbis illisible"),
       {}},
      {"block over 24 bits",
       with({comment_block("v", {}), padding}),
       huge,
       inj::InjectError::cannot_apply("bloc FLAC de 17000042 octets : la longueur ne tient pas sur 24 bits"),
       {}},
      {"no block",
       {'f', 'L', 'a', 'C'},
       title_edit("x"),
       inj::InjectError::malformed("bloc FLAC tronqué"),
       {}},
      {"block past the end",
       {'f', 'L', 'a', 'C', 0x84, 0, 0x03, 0xE8, 1, 2},
       title_edit("x"),
       inj::InjectError::malformed("bloc FLAC de type 4 annonce 1000 octets, au-delà de la fin du fichier"),
       {}},
      {"comment first",
       flac_file({comment_block("v", {}), kept[0]}, audio),
       title_edit("x"),
       inj::InjectError::malformed("le premier bloc FLAC n'est pas un STREAMINFO"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / "blocks.flac";
    write_bytes(file, c.file);
    const auto written = inj::apply(file, c.edit);
    // A refused edit must leave the file byte for byte as it was, so the checks that can fail have
    // to come before any write.
    if (c.error) {
      EXPECT_EQ(written.error(), *c.error);
      EXPECT_EQ(read_bytes(file), c.file);
      continue;
    }
    ASSERT_TRUE(written) << written.error().display();
    const ByteVector after = read_bytes(file);
    // The files that succeed here carry 2048 bytes of padding, so the edits fit and the total size
    // can't change; the padding takes up the difference.
    EXPECT_EQ(after.size(), c.file.size());
    Flac now = parse_flac(after);
    ASSERT_FALSE(now.blocks.empty());
    // The padding must be last. It is taken off before the comparison because its length varies
    // with the edit, while the blocks in front of it must match exactly.
    EXPECT_EQ(now.blocks.back().type, 1);
    now.blocks.pop_back();
    EXPECT_EQ(now.blocks, c.expected);
    EXPECT_EQ(tail(after, now.audio_offset), audio);
    flac_test_ok(file);
  }
}

// Two 9 MB pictures removed leave a gap that one 24-bit padding length
// cannot describe: it is split into two padding blocks.
TEST_F(TagWriter, FlacLargeGapBecomesSeveralPaddingBlocks) {
  const fs::path file = base_flac(dir_.path() / "gap.flac");
  const Flac made = parse_flac(read_bytes(file));
  const ByteVector audio = tail(read_bytes(file), made.audio_offset);
  // The empty padding block at the end leaves no spare room at the start, so the gap comes from
  // the pictures alone: a little over 18 million bytes against the 16777215 that one length can
  // hold.
  const ByteVector before =
      flac_file({made.blocks[0], comment_block("v", {}), picture_block(3, "image/jpeg", noise(9'000'000, 3)),
                 picture_block(4, "image/jpeg", noise(9'000'000, 4)), Block{1, {}}},
                audio);
  write_bytes(file, before);
  inj::TagEdit none;
  none.images = inj::ImagePlan{inj::ImagePlan::Replace{}};
  ASSERT_TRUE(inj::apply(file, none));
  const ByteVector after = read_bytes(file);
  EXPECT_EQ(after.size(), before.size());
  const auto blocks = listed_blocks(file);
  // STREAMINFO and the comment remain, followed by the two padding blocks. The unchanged file size
  // above shows that the file was not rebuilt to get rid of the gap.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[2].type, 1);
  EXPECT_EQ(blocks[3].type, 1);
  EXPECT_EQ(tail(after, parse_flac(after).audio_offset), audio);
  flac_test_ok(file);
}

TEST_F(TagWriter, FlacPictureIdsAndPlans) {
  const fs::path a = kal::test::make_picture(20, 20, "png"), b = kal::test::make_picture(24, 20, "png"),
                 c = kal::test::make_picture(28, 20, "jpg");
  const fs::path file = base_flac(dir_.path() / "pictures.flac");
  metaflac(file, {"--import-picture-from=3|image/png|A||" + a.string(),
                  "--import-picture-from=4|image/png|B||" + b.string(),
                  "--import-picture-from=3|image/jpeg|C||" + c.string()});
  // Kept so that the Cover part below can start again from the three pictures.
  const ByteVector original = read_bytes(file);
  const auto record = analyse(file);
  ASSERT_EQ(record.tags.attached_images.size(), 3u);
  // The ids are computed from the picture bytes that the analyser returns, and the writer has to
  // arrive at the same ids from the blocks in the file.
  std::vector<std::string> ids;
  for (const auto& image : record.tags.attached_images) ids.push_back(inj::picture_id(image.bytes));

  // The analyser's ids find their pictures.
  inj::TagEdit swap;
  // The slots give the new order and new descriptions. C is in no slot, so it is removed. Both
  // slots ask for type 3, but only the first gets it: the second comes back as type 0, which keeps
  // a single front cover.
  swap.images =
      inj::ImagePlan{inj::ImagePlan::Replace{{inj::ImageSlot{"was B", inj::ExistingSource{ids[1]}, 3},
                                              inj::ImageSlot{"was A", inj::ExistingSource{ids[0]}, 3}}}};
  ASSERT_TRUE(inj::apply(file, swap));
  json read = mutagen(file);
  ASSERT_EQ(read["pictures"].size(), 2u);
  EXPECT_EQ(read["pictures"][0]["desc"], "was B");
  EXPECT_EQ(read["pictures"][0]["type"], 3);
  EXPECT_EQ(read["pictures"][0]["size"], fs::file_size(b));
  EXPECT_EQ(read["pictures"][1]["type"], 0);
  const auto again = analyse(file);
  ASSERT_EQ(again.tags.attached_images.size(), 2u);
  // The description has changed and the id has not, as it depends on the picture bytes alone.
  EXPECT_EQ(inj::picture_id(again.tags.attached_images[0].bytes), ids[1]);

  // Cover on [front A, back B, front C] gives [new, B]; 600 × 600, depth 24, no colours.
  write_bytes(file, original);
  const ByteVector fresh = noise(5000, 5);
  inj::TagEdit cover;
  // The Cover plan drops both old front covers, A and C, puts the new picture first with type 3
  // and leaves the back cover with its description.
  cover.images = inj::ImagePlan{inj::ImagePlan::Cover{prepared(fresh, "image/jpeg", 0, 600, 600)}};
  ASSERT_TRUE(inj::apply(file, cover));
  read = mutagen(file);
  ASSERT_EQ(read["pictures"].size(), 2u);
  EXPECT_EQ(read["pictures"][0]["type"], 3);
  EXPECT_EQ(read["pictures"][0]["size"], fresh.size());
  EXPECT_EQ(read["pictures"][1]["type"], 4);
  EXPECT_EQ(read["pictures"][1]["desc"], "B");
  std::string listing;
  listed_blocks(file, &listing);
  EXPECT_NE(listing.find("width: 600\n  height: 600\n  depth: 24\n  colors: 0"), std::string::npos)
      << listing;

  inj::TagEdit unknown;
  unknown.images = inj::ImagePlan{
      inj::ImagePlan::Replace{{inj::ImageSlot{"", inj::ExistingSource{"00000000000000ff"}, 3}}}};
  // An id that matches no picture refuses the whole edit instead of skipping that slot, and the
  // file must stay as it was.
  const ByteVector kept = read_bytes(file);
  EXPECT_EQ(inj::apply(file, unknown).error(),
            inj::InjectError::cannot_apply("image introuvable dans le fichier : 00000000000000ff"));
  EXPECT_EQ(read_bytes(file), kept);
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The MP4 writer on real files: AAC and ALAC made by ffmpeg with "moov"
// last, first, with reserved space or fragmented, tagged by mutagen or given
// hand-made item lists; read back by mutagen, TagLib (through the analyser),
// ffprobe (tags, packet positions, chapters) and ffmpeg's decoder.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <random>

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

// Describes the audio file to make: `codec` picks the encoder, and `args` are extra encoder
// arguments, used below to control where "moov" goes.
AudioFixture m4a(const std::string& codec, std::vector<std::string> args = {}) {
  AudioFixture f;
  f.codec = codec;
  f.extension = "m4a";
  f.codec_args = std::move(args);
  return f;
}

// ffprobe's packet positions of the audio stream.
std::vector<long long> packet_positions(const fs::path& file) {
  // The positions ffprobe prints come from the chunk offsets in "moov". Comparing them before and
  // after an edit therefore shows whether the offset tables still match the file.
  const auto r = tool({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "packet=pos", "-of", "csv=p=0", file.string()},
                      file.parent_path());
  std::vector<long long> out;
  std::size_t p = 0;
  while (p < r.out.size()) {
    const std::size_t end = r.out.find('\n', p);
    const std::string line = r.out.substr(p, end - p);
    if (!line.empty()) out.push_back(std::stoll(line));
    // When the last line has no newline, `end` is npos and adding 1 would wrap to 0, starting the
    // loop again for ever. Jumping to the size ends it.
    p = end == std::string::npos ? r.out.size() : end + 1;
  }
  return out;
}

TEST_F(TagWriter, Mp4LayoutsReadByEveryReader) {
  struct Case {
    const char* name;
    AudioFixture fixture;
    bool moov_first;
    bool in_place;
  };
  // The three layouts take different paths. With "moov" last, growth leaves the audio where it is;
  // with "moov" first, the audio moves and each offset must follow; with reserved space, the
  // growth is absorbed and the file keeps its size.
  const Case cases[] = {
      {"AAC, moov last", m4a("aac"), false, false},
      {"AAC, moov first", m4a("aac", {"-movflags", "+faststart"}), true, false},
      {"ALAC, reserved space", m4a("alac", {"-moov_size", "65536"}), true, true},
  };
  const fs::path cover = kal::test::make_picture(160, 160, "png", true);
  const std::string spec = R"({"fields":[["©nam","Old"],["©alb","Album"],["trkn","3/12"],
      ["----:com.apple.iTunes:MOOD","calm"],["tmpo","120"],["cpil","1"]]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = copy_of(c.fixture, dir_.path() / "song.m4a");
    ASSERT_EQ(kal::test::mutagen_tag("mp4", file, spec), "");
    // Taken after mutagen has written its tags, since that step may itself change the size and
    // move the audio. Earlier values would not be a baseline for our own edit.
    const ByteVector before = read_bytes(file);
    const std::string md5 = audio_md5(file);
    const auto positions = packet_positions(file);
    ASSERT_FALSE(positions.empty());
    inj::TagEdit edit = title_edit("Nouveau titre €");
    // Only the number is set, so the total 12 must be read from the old item and written back:
    // "4/12".
    edit.track_number = inj::Set<std::uint16_t>{4};
    edit.images = inj::ImagePlan{inj::ImagePlan::Cover{prepared(read_bytes(cover), "image/png", 0)}};
    ASSERT_EQ(inj::detect_writable(file), inj::WritableFormat::Mp4);
    const auto written = inj::apply(file, edit);
    ASSERT_TRUE(written) << written.error().display();

    const ByteVector after = read_bytes(file);
    EXPECT_EQ(after.size() == before.size(), c.in_place);
    // Both sizes are unsigned, so they are converted before subtracting; a file that shrank would
    // otherwise give a huge positive number.
    const long long growth = static_cast<long long>(after.size()) - static_cast<long long>(before.size());
    auto moved = positions;
    if (c.moov_first)
      for (auto& p : moved) p += growth;
    // If the audio had moved without its offsets, or the reverse, the positions would be wrong
    // here. The hash, the decoder and the "mdat" comparison below confirm that the audio itself is
    // unchanged.
    EXPECT_EQ(packet_positions(file), moved);
    EXPECT_EQ(audio_md5(file), md5);
    EXPECT_EQ(decode_errors(file), "");
    const Box mdat_before = *at_path(before, {"mdat"}), mdat_after = *at_path(after, {"mdat"});
    EXPECT_EQ(bytes_of(after, mdat_after), bytes_of(before, mdat_before));
    const json read = mutagen(file);
    EXPECT_EQ(mutagen_text(read, "©nam"), "Nouveau titre €");
    EXPECT_EQ(mutagen_text(read, "©alb"), "Album");
    EXPECT_EQ(mutagen_text(read, "trkn"), "4/12");
    EXPECT_EQ(mutagen_text(read, "----:com.apple.iTunes:MOOD"), "calm");
    EXPECT_EQ(mutagen_text(read, "tmpo"), "120");
    EXPECT_EQ(mutagen_text(read, "cpil"), "1");
    ASSERT_EQ(read["pictures"].size(), 1u);
    EXPECT_EQ(read["pictures"][0]["mime"], "image/png");
    EXPECT_EQ(read["pictures"][0]["size"], fs::file_size(cover));
    const auto record = analyse(file);
    EXPECT_EQ(record.tags.title, "Nouveau titre €");
    EXPECT_EQ(record.tags.track_number, 4);
    EXPECT_EQ(record.tags.total_tracks, 12);
    ASSERT_EQ(record.tags.attached_images.size(), 1u);
    EXPECT_EQ(record.tags.attached_images[0].bytes, read_bytes(cover));
    EXPECT_EQ(ffprobe_title(file), "Nouveau titre €");

    // The next edit fits: only "moov" and its padding change.
    ASSERT_TRUE(inj::apply(file, title_edit("Deux")));
    const ByteVector again = read_bytes(file);
    ASSERT_EQ(again.size(), after.size());
    const Box moov = *at_path(after, {"moov"});
    // Compares the bytes before "moov", then those after it. The box is measured in the earlier
    // file, which works because the total size has not changed.
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + moov.offset, after.begin()));
    EXPECT_TRUE(std::equal(again.begin() + moov.offset + moov.size, again.end(),
                           after.begin() + moov.offset + moov.size));
    EXPECT_EQ(analyse(file).tags.title, "Deux");
  }
}

TEST_F(TagWriter, Mp4ItemTable) {
  const ByteVector base = read_bytes(copy_of(m4a("aac"), dir_.path() / "base.m4a"));
  // A freeform item: "mean" and "name" start with four zero bytes of version and flags, while
  // "data" starts with its type (1, UTF-8 text) and four locale bytes.
  const ByteVector freeform =
      atom("----", cat({atom("mean", cat({ByteVector(4, 0), text("com.apple.iTunes")})),
                        atom("name", cat({ByteVector(4, 0), text("MOOD")})),
                        atom("data", cat({ByteVector{0, 0, 0, 1, 0, 0, 0, 0}, text("calm")}))}));
  const ByteVector tmpo = item("tmpo", 21, {0, 120}), cpil = item("cpil", 21, {1});
  // A chapter list placed next to the tags under "udta". It is compared byte for byte after each
  // edit, because rewriting the tags must not touch its neighbours.
  const ByteVector chpl = atom("chpl", ByteVector{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'C', 'h'});
  // Noise stands in for pictures: the writer takes the item type from the MIME type and copies the
  // bytes without decoding them.
  const ByteVector png = noise(100, 1), jpg = noise(120, 2);
  struct Case {
    const char* name;
    ByteVector items;
    inj::TagEdit edit;
    ByteVector expected;
  };
  inj::TagEdit composer, genre, clear_total, clear_both, zero, disc, covers, webp, title;
  composer.composer = inj::Set<std::string>{"c"};
  genre.genre = inj::Set<std::string>{"Rock"};
  clear_total.total_tracks = inj::Clear{};
  clear_both.track_number = inj::Clear{};
  clear_both.total_tracks = inj::Clear{};
  // Setting 0 is not the same as Clear: the item is still written, with zeros for both number and
  // total.
  zero.track_number = inj::Set<std::uint16_t>{0};
  disc.disc_number = inj::Set<std::uint16_t>{2};
  // The JPEG is listed second but has type 3, front cover, so it must be written first. Its MIME
  // type is in capitals to check that case is ignored when the type code is chosen.
  covers.images = inj::ImagePlan{
      inj::ImagePlan::Replace{{prepared(png, "image/png", 4), prepared(jpg, "IMAGE/JPEG", 3)}}};
  webp.images = inj::ImagePlan{inj::ImagePlan::Cover{prepared(png, "image/webp", 3)}};
  title = title_edit("New");
  // In "trkn" the number is in bytes 2-3 and the total in bytes 4-5, big-endian, followed by two
  // zero bytes. "disk" has the same start without those last two.
  const ByteVector trkn_3_12 = item("trkn", 0, {0, 0, 0, 3, 0, 12, 0, 0});
  // Items that mean the same field are merged: both composer items become one "©wrt" in the place
  // of the first, and "gnre" with "©gen" becomes one "©gen". "\xA9" is kept apart from "com"
  // because 'c' is a hex digit and would be read as part of the escape. WebP gets type 0, having
  // no code of its own here.
  const Case cases[] = {
      {"composer",
       cat({item("\xA9"
                 "com",
                 1, text("a")),
            item("\xA9wrt", 1, text("b")), item("\xA9nam", 1, text("t"))}),
       composer, cat({item("\xA9wrt", 1, text("c")), item("\xA9nam", 1, text("t"))})},
      {"genre", cat({item("gnre", 0, {0, 17}), item("\xA9gen", 1, text("x"))}), genre,
       item("\xA9gen", 1, text("Rock"))},
      {"total cleared", trkn_3_12, clear_total, item("trkn", 0, {0, 0, 0, 3, 0, 0, 0, 0})},
      {"both cleared", trkn_3_12, clear_both, {}},
      {"number 0 without a total", {}, zero, item("trkn", 0, ByteVector(8, 0))},
      {"disc", item("disk", 0, {0, 0, 0, 1, 0, 3}), disc, item("disk", 0, {0, 0, 0, 2, 0, 3})},
      {"front first",
       {},
       covers,
       atom("covr", cat({atom("data", cat({ByteVector{0, 0, 0, 13, 0, 0, 0, 0}, jpg})),
                         atom("data", cat({ByteVector{0, 0, 0, 14, 0, 0, 0, 0}, png}))}))},
      {"WebP untyped", {}, webp, item("covr", 0, png)},
      {"untouched items", cat({freeform, tmpo, cpil, item("\xA9nam", 1, text("Old"))}), title,
       cat({freeform, tmpo, cpil, item("\xA9nam", 1, text("New"))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / "items.m4a";
    const ByteVector before = with_items(base, c.items, chpl);
    // An atom the writer does not handle, placed at the very end of the file. Its bytes must still
    // be the last ones after the edit.
    const ByteVector uuid = atom("uuid", cat({ByteVector(16, 0xAB), text("kept")}));
    write_bytes(file, cat({before, uuid}));
    ASSERT_TRUE(inj::apply(file, c.edit)) << c.name;
    const ByteVector after = read_bytes(file);
    EXPECT_EQ(ilst_body(after), c.expected);
    EXPECT_EQ(bytes_of(after, *at_path(after, {"moov", "udta", "chpl"})), chpl);
    // Reverse iterators compare from the end of the file, so the check holds whatever the edit did
    // to the size before it.
    EXPECT_TRUE(std::equal(uuid.rbegin(), uuid.rend(), after.rbegin()));
    const Box moov_before = *at_path(before, {"moov"});
    for (const Box& trak : children(before, moov_before)) {
      if (trak.type != "trak") continue;
      const ByteVector bytes = bytes_of(before, trak);
      // Each track is searched for as one block of bytes. In this base "moov" comes after the
      // audio, so even the chunk offsets inside the track must stay the same.
      EXPECT_NE(std::search(after.begin(), after.end(), bytes.begin(), bytes.end()), after.end());
    }
    EXPECT_FALSE(mutagen(file).is_null());
  }
}

std::vector<std::string> types(const std::vector<Box>& list) {
  std::vector<std::string> out;
  for (const Box& b : list) out.push_back(b.type);
  return out;
}

TEST_F(TagWriter, Mp4BudgetAndStructure) {
  const ByteVector base = read_bytes(copy_of(m4a("aac"), dir_.path() / "base.m4a"));
  const fs::path file = dir_.path() / "s.m4a";

  // "moov" grows into the "free" atom after it; the rest is padding in "meta".
  const ByteVector with_free = cat({base, atom("free", ByteVector(2040, 0))});
  write_bytes(file, with_free);
  ASSERT_TRUE(inj::apply(file, title_edit("A longer title than before")));
  ByteVector now = read_bytes(file);
  // The size is unchanged and "moov" is now the last atom, so the free atom was absorbed
  // completely rather than shortened.
  EXPECT_EQ(now.size(), with_free.size());
  EXPECT_EQ(types(boxes(now, 0, now.size())).back(), "moov");
  EXPECT_EQ(types(children(now, *at_path(now, {"moov", "udta", "meta"}))).back(), "free");

  // Without "udta": a new branch at the end of "moov".
  const Box moov = *at_path(base, {"moov"});
  ByteVector body;
  for (const Box& c : children(base, moov))
    if (c.type != "udta") body = cat({body, bytes_of(base, c)});
  // Everything before "moov" is copied at its old position, so the chunk offsets remain valid. The
  // new atom gets a fresh header with the size of the reduced body.
  write_bytes(file, cat({ByteVector(base.begin(), base.begin() + moov.offset), atom("moov", body)}));
  ASSERT_TRUE(inj::apply(file, title_edit("T")));
  now = read_bytes(file);
  EXPECT_EQ(types(children(now, *at_path(now, {"moov"}))).back(), "udta");
  const Box meta = *at_path(now, {"moov", "udta", "meta"});
  EXPECT_EQ(types(children(now, meta)), (std::vector<std::string>{"hdlr", "ilst", "free"}));
  EXPECT_EQ(bytes_of(now, children(now, meta)[0]), hdlr);
  EXPECT_EQ(analyse(file).tags.title, "T");

  // A "moov" 8 or 0 bytes under its budget stays in place; 4 bytes under it, the file is rebuilt.
  const std::size_t padding = children(now, meta)[2].size;
  struct Case {
    std::size_t longer;  // title growth
    bool in_place;
  };
  // Leftover room can only be filled by an atom, which needs at least 8 bytes. Growth by padding -
  // 4 leaves 4 bytes and forces a rebuild, padding - 8 leaves exactly an empty "free", and the
  // full padding leaves nothing to fill.
  for (const Case c : {Case{padding - 4, false}, Case{padding - 8, true}, Case{padding, true}}) {
    SCOPED_TRACE(c.longer);
    const ByteVector start = now;
    write_bytes(file, start);
    // The current title is the single letter "T", so 1 + `longer` characters grow the item by
    // exactly `longer` bytes.
    ASSERT_TRUE(inj::apply(file, title_edit(std::string(1 + c.longer, 't'))));
    const ByteVector after = read_bytes(file);
    EXPECT_EQ(after.size() == start.size(), c.in_place);
    const auto list = children(after, *at_path(after, {"moov", "udta", "meta"}));
    if (!c.in_place) {
      // A rebuild does not reuse the old padding: it writes a new "free" atom of 1024 bytes.
      EXPECT_EQ(list.back().size, 1024u);
    } else if (c.longer == padding - 8) {
      EXPECT_EQ(list.back().size, 8u);
    } else {
      EXPECT_NE(list.back().type, "free");
    }
  }

  struct Refusal {
    const char* name;
    ByteVector file;
    inj::InjectError error;
  };
  const Box ftyp = *at_path(base, {"ftyp"});
  const ByteVector moov_bytes = bytes_of(base, *at_path(base, {"moov"}));
  // The second case appends an 8-byte header that claims 0x100 = 256 bytes, at the position where
  // the base ended. In the third, an empty "mvex" is enough to mark the file as fragmented; adding
  // 8 skips the old "moov" header.
  const Refusal refusals[] = {
      {"two moov", cat({base, moov_bytes}), inj::InjectError::malformed("un seul atome « moov » attendu")},
      {"atom past the end", cat({base, ByteVector{0, 0, 1, 0, 'f', 'r', 'e', 'e'}}),
       inj::InjectError::malformed(fmt::format("atome de 256 octets à la position {}", base.size()))},
      {"mvex",
       cat({bytes_of(base, ftyp),
            atom("moov", cat({atom("mvex", {}), ByteVector(moov_bytes.begin() + 8, moov_bytes.end())}))}),
       inj::InjectError::unsupported("MP4 fragmenté")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    write_bytes(file, r.file);
    EXPECT_EQ(inj::apply(file, title_edit("x")).error(), r.error);
    // A refusal must come before the first write, so the file still has its exact bytes.
    EXPECT_EQ(read_bytes(file), r.file);
  }
  // The same refusal on a file that ffmpeg really fragmented, not just on the hand-made "mvex".
  const fs::path fragmented =
      copy_of(m4a("aac", {"-movflags", "frag_keyframe+empty_moov"}), dir_.path() / "frag.m4a");
  const ByteVector frag_bytes = read_bytes(fragmented);
  EXPECT_EQ(inj::apply(fragmented, title_edit("x")).error(), inj::InjectError::unsupported("MP4 fragmenté"));
  EXPECT_EQ(read_bytes(fragmented), frag_bytes);
}

// A "moov" first with a chapter track and "chpl": both tracks' offsets move
// on a rebuild; an offset pushed past 32 bits is refused.
TEST_F(TagWriter, Mp4ChunkOffsets) {
  const fs::path chapters = dir_.path() / "chapters.txt";
  const std::string meta =
      ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\n"
      "START=500\nEND=1000\ntitle=Two\n";
  write_bytes(chapters, ByteVector(meta.begin(), meta.end()));
  const fs::path file = dir_.path() / "chapters.m4a";
  // The metadata file is the second input, hence "-map_chapters 1". With faststart "moov" comes
  // before the audio, so growth moves the offsets of both tracks.
  tool({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-i", chapters.string(),
        "-map", "0:a", "-map_chapters", "1", "-c:a", "aac", "-movflags", "+faststart", file.string()},
       dir_.path());
  const ByteVector before = read_bytes(file);
  const Box moov = *at_path(before, {"moov"});
  int traks = 0;
  for (const Box& c : children(before, moov)) traks += c.type == "trak";
  // One audio track and one for the chapter titles. Below, the second is taken by its index, so
  // the count has to be certain.
  ASSERT_EQ(traks, 2);
  const ByteVector chpl = bytes_of(before, *at_path(before, {"moov", "udta", "chpl"}));
  const auto positions = packet_positions(file);
  const std::string md5 = audio_md5(file);
  // 3000 letters are meant to exceed any padding, so that the file is rebuilt. The check on
  // `growth` makes sure of it: with no shift, the offset comparisons would prove nothing.
  inj::TagEdit edit = title_edit(std::string(3000, 'g'));
  ASSERT_TRUE(inj::apply(file, edit));
  const ByteVector after = read_bytes(file);
  const long long growth = static_cast<long long>(after.size()) - static_cast<long long>(before.size());
  ASSERT_GT(growth, 0);
  auto moved = positions;
  for (auto& p : moved) p += growth;
  EXPECT_EQ(packet_positions(file), moved);
  EXPECT_EQ(audio_md5(file), md5);
  const std::string probe =
      tool({"/usr/bin/ffprobe", "-v", "error", "-show_chapters", "-of", "json", file.string()}, dir_.path())
          .out;
  const json read = json::parse(probe);
  ASSERT_EQ(read["chapters"].size(), 2u);
  EXPECT_EQ(read["chapters"][1]["tags"]["title"], "Two");
  EXPECT_EQ(bytes_of(after, *at_path(after, {"moov", "udta", "chpl"})), chpl);
  // ffprobe's positions cover only the audio, so the chapter track's table is read by hand. In
  // "stco" the entry count is at body + 4 and the 32-bit offsets start at body + 8.
  auto chapter_offsets = [](const ByteVector& b) {
    std::vector<Box> traks;
    for (const Box& c : children(b, *at_path(b, {"moov"})))
      if (c.type == "trak") traks.push_back(c);
    Box x = traks.at(1);
    for (const char* type : {"mdia", "minf", "stbl", "stco"}) x = *find(children(b, x), type);
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < be(b, x.body + 4, 4); ++i) out.push_back(be(b, x.body + 8 + 4 * i, 4));
    return out;
  };
  auto chapter_moved = chapter_offsets(before);
  ASSERT_FALSE(chapter_moved.empty());
  // Both tracks must move by the same amount, as everything after "moov" shifts as one block.
  for (auto& p : chapter_moved) p += static_cast<std::uint64_t>(growth);
  EXPECT_EQ(chapter_offsets(after), chapter_moved);

  // An entry near 2^32: the shift would leave 32 bits.
  ByteVector near = before;
  const Box stco = *at_path(near, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
  ASSERT_GE(be(near, stco.body + 4, 4), 1u);
  // Writes FF FF FF 00 into the first offset, which is 256 below 2^32. Adding the growth from the
  // long title would overflow the 32-bit entry.
  for (std::size_t i = 0; i < 4; ++i) near[stco.body + 8 + i] = i == 3 ? 0x00 : 0xFF;
  write_bytes(file, near);
  EXPECT_EQ(inj::apply(file, edit).error(),
            inj::InjectError::cannot_apply("audio au-delà de 4 Go : positions 32 bits saturées"));
  // The overflow has to be found before anything is written, leaving the file as it was.
  EXPECT_EQ(read_bytes(file), near);
}

TEST_F(TagWriter, Mp4PictureIdsAndPlans) {
  // Two different pictures, so that their ids differ and each can be recognised by MIME type and
  // size.
  const fs::path a = kal::test::make_picture(20, 20, "png"), b = kal::test::make_picture(24, 20, "jpg");
  const fs::path file = copy_of(m4a("aac"), dir_.path() / "covers.m4a");
  const std::string spec = R"({"pictures":[{"mime":"image/png","file":")" + a.string() +
                           R"("},{"mime":"image/jpeg","file":")" + b.string() + R"("}]})";
  ASSERT_EQ(kal::test::mutagen_tag("mp4", file, spec), "");
  // Kept so that the Cover part can start again from the order A, B after the swap below has
  // changed the file.
  const ByteVector original = read_bytes(file);
  const auto record = analyse(file);
  ASSERT_EQ(record.tags.attached_images.size(), 2u);
  // The ids are computed from the bytes the analyser returns, and the writer must find the same
  // pictures by them. Both sides therefore have to agree on where a picture starts and ends.
  const std::string id_a = inj::picture_id(record.tags.attached_images[0].bytes);
  const std::string id_b = inj::picture_id(record.tags.attached_images[1].bytes);

  inj::TagEdit swap;
  // Both slots refer to pictures already in the file, and both have type 0, so neither is moved to
  // the front and the order of the list decides.
  swap.images = inj::ImagePlan{inj::ImagePlan::Replace{
      {inj::ImageSlot{"", inj::ExistingSource{id_b}, 0}, inj::ImageSlot{"", inj::ExistingSource{id_a}, 0}}}};
  ASSERT_TRUE(inj::apply(file, swap));
  json read = mutagen(file);
  ASSERT_EQ(read["pictures"].size(), 2u);
  EXPECT_EQ(read["pictures"][0]["mime"], "image/jpeg");
  EXPECT_EQ(read["pictures"][1]["mime"], "image/png");
  EXPECT_EQ(inj::picture_id(analyse(file).tags.attached_images[0].bytes), id_b);

  // Cover on [A (front), B]: [new, B].
  write_bytes(file, original);
  const ByteVector fresh = noise(300, 3);
  inj::TagEdit cover;
  cover.images = inj::ImagePlan{inj::ImagePlan::Cover{prepared(fresh, "image/png", 0)}};
  ASSERT_TRUE(inj::apply(file, cover));
  read = mutagen(file);
  ASSERT_EQ(read["pictures"].size(), 2u);
  EXPECT_EQ(read["pictures"][0]["size"], fresh.size());
  EXPECT_EQ(read["pictures"][1]["size"], fs::file_size(b));

  inj::TagEdit unknown;
  // The Cover edit has just replaced A, so its id no longer names a picture in this file. The edit
  // must fail as a whole and leave the bytes alone.
  unknown.images =
      inj::ImagePlan{inj::ImagePlan::Replace{{inj::ImageSlot{"", inj::ExistingSource{id_a}, 3}}}};
  const ByteVector kept = read_bytes(file);
  EXPECT_EQ(inj::apply(file, unknown).error(),
            inj::InjectError::cannot_apply("image introuvable dans le fichier : " + id_a));
  EXPECT_EQ(read_bytes(file), kept);
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The ID3v2 writer and the edit request on tags in memory, read back by our
// ID3v2 reader.
#include "core/audio_metadata/injector/id3v2_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/audio_metadata/injector/tag_edit.hpp"
#include "core/audio_metadata/tag_format/id3v2.hpp"

namespace {
namespace KAL_UNITY_ID {
namespace w = kal::core::audio_metadata::injector::id3v2_writer;
namespace id3v2 = kal::core::audio_metadata::tag_format::id3v2;
using namespace kal::core::audio_metadata::injector;
using w::Bytes;
using w::frame_id;

// Parameters go id first for readability, while RawFrame is built body first. The body is taken by
// value so that temporaries are moved in rather than copied.
w::RawFrame raw(std::string_view id, Bytes body, std::uint16_t flags = 0) {
  return w::RawFrame{std::move(body), frame_id(id), flags};
}

// The leading 0 is the ID3v2 encoding byte for ISO-8859-1. Characters are copied as raw bytes with
// no conversion, so callers pass ASCII: the two UTF-8 bytes of "é" would read back as two
// characters.
Bytes latin1(std::string_view text) {
  Bytes body{0};
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

// The result is the 10-byte tag header, then 10 bytes plus the body for each frame, then `padding`
// bytes. Tests below derive their offsets and sizes from this layout.
Bytes tag_of(std::uint8_t version, std::vector<w::RawFrame> frames, std::size_t padding = 0) {
  auto bytes = w::encode(w::FrameList{version, std::move(frames)}, padding);
  EXPECT_TRUE(bytes.has_value());
  return *bytes;
}

// APIC layout: encoding byte, MIME type ended by 0, picture type, description ended by 0, then the
// image to the end of the frame. The encoding is fixed at 0, so `desc` must stay ASCII.
Bytes apic_body(std::uint8_t type, const Bytes& data, std::string_view desc = "") {
  Bytes body{0, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0, type};
  body.insert(body.end(), desc.begin(), desc.end());
  body.push_back(0);
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

// Gives the first match as a pointer into `list`, so the list has to outlive the pointer. Null
// means that no frame has this id.
const w::RawFrame* find(const w::FrameList& list, std::string_view id) {
  for (const auto& f : list.frames)
    if (f.id == frame_id(id)) return &f;
  return nullptr;
}

// Edits a list of its own, so the caller's frames can serve again for the next edit. A refused
// edit counts as a failure here; refusals are tested by calling apply_edit directly.
w::FrameList edited(std::uint8_t version, std::vector<w::RawFrame> frames, const TagEdit& edit) {
  w::FrameList list{version, std::move(frames)};
  EXPECT_TRUE(w::apply_edit(list, edit).has_value());
  return list;
}

TEST(TagEdit, PictureIdIsFnv1a64) {
  // With no input FNV-1a returns its offset basis, here as 16 lower-case hex digits. The single
  // byte 'a' below adds one round: XOR, then multiply by the prime.
  EXPECT_EQ(picture_id({}), "cbf29ce484222325");
  const Bytes a{'a'};
  EXPECT_EQ(picture_id(a), "af63dc4c8601ec8c");
  TagEdit edit;
  EXPECT_TRUE(edit.is_empty());
  // Clear carries no value but is still a change, so an edit holding nothing else must not count
  // as empty.
  edit.total_discs = Clear{};
  EXPECT_FALSE(edit.is_empty());
  TagEdit copy = edit;
  EXPECT_EQ(copy, edit);
}

TEST(TagEdit, ResolveKeepReplaceCover) {
  const std::vector<ExistingImage> existing = {{"a", "A", 3}, {"b", "B", 4}, {"c", "C", 3}};
  // A default plan keeps the pictures and resolves to no list. That differs from an empty Replace,
  // which resolves to an empty list and so removes every picture.
  EXPECT_FALSE(ImagePlan{}.resolve(existing).has_value());
  const ImageSlot fresh{"new", PreparedSource{{1, 2}, "image/png", 1, 1}, 0};
  const auto replaced = ImagePlan{ImagePlan::Replace{{fresh}}}.resolve(existing);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, std::vector<ImageSlot>{fresh});
  EXPECT_TRUE(ImagePlan{ImagePlan::Replace{}}.resolve(existing)->empty());
  const auto cover = ImagePlan{ImagePlan::Cover{fresh}}.resolve(existing);
  ASSERT_TRUE(cover);
  // Cover drops both type 3 entries, "a" and "c", puts the new picture first and keeps "b". The
  // new slot asked for type 0 but comes out as 3, the front cover.
  ASSERT_EQ(cover->size(), 2u);
  EXPECT_EQ((*cover)[0].picture_type, 3);
  EXPECT_EQ((*cover)[1], (ImageSlot{"B", ExistingSource{"b"}, 4}));
}

TEST(Id3v2Writer, ReadFramesRefusals) {
  struct Case {
    Bytes bytes;
    const char* error;
  };
  // In order: too few bytes for a header, a wrong signature, major version 2, the
  // unsynchronisation flag 0x80, then two extended headers (flag 0x40). The first of those has 2
  // bytes where its size field needs 4; the other declares 9 bytes in a tag whose body holds only
  // 4.
  const Case cases[] = {
      {{'I', 'D', '3'}, "en-tête ID3v2 absent"},
      {{'T', 'A', 'G', 3, 0, 0, 0, 0, 0, 0}, "en-tête ID3v2 absent"},
      {{'I', 'D', '3', 2, 0, 0, 0, 0, 0, 0}, "version ID3v2.2 non prise en charge"},
      {{'I', 'D', '3', 3, 0, 0x80, 0, 0, 0, 0}, "tag désynchronisé : réécriture non prise en charge"},
      {{'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 2, 0, 0}, "en-tête étendu tronqué"},
      {{'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 4, 0, 0, 0, 9}, "en-tête étendu incohérent"},
  };
  for (const Case& c : cases) {
    const auto read = w::read_frames(c.bytes);
    ASSERT_FALSE(read.has_value()) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }
  // A truncated frame ends the list; the frames before it stay.
  Bytes tag = tag_of(3, {raw("TIT2", latin1("T")), raw("TALB", latin1("Album"))});
  tag[10 + 11 + 7] = 200;  // TALB claims 200 bytes
  const auto read = w::read_frames(tag);
  ASSERT_TRUE(read);
  // Only TIT2 is left: TALB's size field now reaches past the end of the tag. Reading still
  // succeeds, so a damaged tail does not cost the user the frames before it.
  ASSERT_EQ(read->frames.size(), 1u);
}

TEST(Id3v2Writer, TextEncodings) {
  struct Case {
    std::uint8_t version;
    const char* text;
    Bytes body;
  };
  // Latin-1 is chosen whenever each character fits it, in both versions. Otherwise version 3 takes
  // UTF-16 with a little-endian byte order mark and version 4 takes UTF-8. U+1F3B5 lies above
  // 0xFFFF and needs the surrogates D83C DFB5, stored as 3C D8 B5 DF. Empty text still has its
  // encoding byte.
  const Case cases[] = {
      {3, "déjà", {0, 'd', 0xE9, 'j', 0xE0}},
      {4, "déjà", {0, 'd', 0xE9, 'j', 0xE0}},
      {3, "5€", {1, 0xFF, 0xFE, '5', 0, 0xAC, 0x20}},
      {4, "5€", {3, '5', 0xE2, 0x82, 0xAC}},
      {3, "\xF0\x9F\x8E\xB5", {1, 0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF}},
      {3, "", {0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w::text_frame(c.version, frame_id("TIT2"), c.text).data, c.body) << c.text;
}

TEST(Id3v2Writer, NumberPairs) {
  struct Case {
    const char* old_text;  // TRCK before, latin-1; null: none
    NumberEdit number;
    NumberEdit total;
    const char* expected;  // null: no frame
  };
  // Number and total share one frame, so editing one must parse and rewrite the other. A cleared
  // number before a kept total becomes 0 ("0/12"), a cleared total drops the slash, and clearing
  // both removes the frame. Old text is read leniently: " +7 / 9 /x" gives 7 and 9, and "x/4" has
  // no number but still gives the total 4.
  const Case cases[] = {
      {"3/12", Keep{}, Set<std::uint16_t>{14}, "3/14"},
      {"3/12", Clear{}, Keep{}, "0/12"},
      {"3/12", Keep{}, Clear{}, "3"},
      {"3/12", Clear{}, Clear{}, nullptr},
      {nullptr, Set<std::uint16_t>{5}, Keep{}, "5"},
      {" +7 / 9 /x", Keep{}, Set<std::uint16_t>{10}, "7/10"},
      {"x/4", Set<std::uint16_t>{2}, Keep{}, "2/4"},
  };
  for (const Case& c : cases) {
    std::vector<w::RawFrame> frames;
    if (c.old_text) frames.push_back(raw("TRCK", latin1(c.old_text)));
    TagEdit edit;
    edit.track_number = c.number;
    edit.total_tracks = c.total;
    const auto list = edited(3, frames, edit);
    const auto* frame = find(list, "TRCK");
    if (!c.expected) {
      EXPECT_EQ(frame, nullptr);
      continue;
    }
    ASSERT_NE(frame, nullptr) << c.expected;
    EXPECT_EQ(frame->data, latin1(c.expected));
  }
  // A UTF-16 frame gives its old values too: editing the total keeps the number.
  w::RawFrame utf16 = w::text_frame(3, frame_id("TPOS"), "2/3€");
  // The body is replaced by hand with "2/3" in little-endian UTF-16 after its byte order mark,
  // because text_frame would write such plain text as Latin-1. Only the frame id is kept from the
  // call above.
  utf16.data = {1, 0xFF, 0xFE, '2', 0, '/', 0, '3', 0};
  TagEdit edit;
  edit.total_discs = Set<std::uint16_t>{4};
  // The temporary list lives until the end of this statement, which keeps the pointer from `find`
  // valid. The new text fits Latin-1, so the frame does not stay UTF-16.
  EXPECT_EQ(find(edited(3, {utf16}, edit), "TPOS")->data, latin1("2/4"));
}

TEST(Id3v2Writer, YearCommentAndUntouchedFrames) {
  const std::vector<w::RawFrame> frames = {
      raw("TXXX", {0, 'k', 0, 'v'}, 0x4000),
      raw("TYER", latin1("1999")),
      raw("USLT", {0, 'e', 'n', 'g', 0, 'l'}),
      raw("TDRC", latin1("1999-01-01")),
      raw("COMM", {0, 'e', 'n', 'g', 'd', 0, 'c'}),
      raw("POPM", {0, 196, 0, 0, 0, 1}),
      raw("PRIV", {'o', 0, 1, 2}),
      raw("CHAP", {'c', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      raw("CTOC", {'t', 0, 3, 1, 'c', 0}),
      raw("XYZW", {9, 9, 9}, 0x0040),
      raw("COMM", {0, 'f', 'r', 'a', 'o', 't', 'h', 'e', 'r', 0, 'x'}),
  };
  TagEdit edit;
  edit.year = Set<std::string>{"2024"};
  edit.comment = Set<std::string>{"Très €"};
  edit.title = Set<std::string>{"New"};
  const auto list = edited(3, frames, edit);
  // Seven of the eleven frames must survive with their order, bodies and flags: the unknown XYZW
  // and the flagged TXXX too. TYER and TDRC both go because either could hold the old year, and
  // both COMM frames go whatever their language or description.
  std::vector<w::RawFrame> kept;
  for (const auto& f : frames)
    if (f.id != frame_id("TYER") && f.id != frame_id("TDRC") && f.id != frame_id("COMM")) kept.push_back(f);
  ASSERT_EQ(list.frames.size(), kept.size() + 3);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), list.frames.begin()));
  EXPECT_EQ(list.frames[kept.size()].data, latin1("New"));
  // The year goes to TYER since the list is version 3. New frames follow the kept ones in the
  // order title, year, comment.
  EXPECT_EQ(list.frames[kept.size() + 1].id, frame_id("TYER"));
  EXPECT_EQ(list.frames[kept.size() + 1].data, latin1("2024"));
  // UTF-16 COMM: encoding 1, language XXX, an empty description (byte order mark and two zero
  // bytes), then a second mark before the text. Each of the two strings carries its own mark.
  const Bytes comm = {1, 'X', 'X', 'X',  0xFF, 0xFE, 0, 0,   0xFF, 0xFE, 'T',
                      0, 'r', 0,   0xE8, 0,    's',  0, ' ', 0,    0xAC, 0x20};
  EXPECT_EQ(list.frames.back().data, comm);
  // The reader sees the edit.
  const auto tag = w::encode(list, 0);
  ASSERT_TRUE(tag);
  const auto parsed = id3v2::parse(*tag);
  ASSERT_TRUE(parsed);
  const auto tags = id3v2::to_audio_tags(*parsed);
  EXPECT_EQ(tags.title, "New");
  EXPECT_EQ(tags.year, "2024");
  EXPECT_EQ(tags.comment, "Très €");
}

TEST(Id3v2Writer, Pictures) {
  const Bytes a{1, 1}, b{2, 2}, c{3, 3};
  // The last APIC has only an encoding byte, so no picture can be read from it. It must vanish
  // whenever the pictures are rewritten.
  const std::vector<w::RawFrame> frames = {raw("APIC", apic_body(3, a, "A")),
                                           raw("APIC", apic_body(4, b, "B")),
                                           raw("APIC", apic_body(3, c, "C")), raw("APIC", {0})};
  TagEdit edit;
  const ImageSlot fresh{"", PreparedSource{{7, 7, 7}, "image/jpeg", 1, 1}, 0};
  edit.images = ImagePlan{ImagePlan::Cover{fresh}};
  auto list = edited(4, frames, edit);
  // Cover removes A and C, both type 3, and the unreadable frame. The new picture comes first, and
  // B follows with its bytes unchanged.
  ASSERT_EQ(list.frames.size(), 2u);
  EXPECT_EQ(list.frames[0].data,
            (Bytes{0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0, 7, 7, 7}));
  EXPECT_EQ(list.frames[1].data, apic_body(4, b, "B"));

  // Two front covers: the second is written as type 0; descriptions with
  // the euro sign go to UTF-16 in v3.
  edit.images = ImagePlan{ImagePlan::Replace{
      {ImageSlot{"€", ExistingSource{picture_id(c)}, 3}, ImageSlot{"", ExistingSource{picture_id(a)}, 3}}}};
  list = edited(3, frames, edit);
  ASSERT_EQ(list.frames.size(), 2u);
  // Only the description is in UTF-16, ended by two zero bytes; the MIME type stays single-byte
  // text ended by one. Slot order is kept, so c comes before a.
  EXPECT_EQ(list.frames[0].data, (Bytes{1, 'i', 'm',  'a',  'g',  'e',  '/', 'p', 'n', 'g',
                                        0, 3,   0xFF, 0xFE, 0xAC, 0x20, 0,   0,   3,   3}));
  EXPECT_EQ(list.frames[1].data, apic_body(0, a));

  // Existing pictures are named by the hash of their bytes. An id that matches no APIC frame fails
  // the whole edit and is quoted in the error.
  edit.images = ImagePlan{ImagePlan::Replace{{ImageSlot{"", ExistingSource{"0123456789abcdef"}, 3}}}};
  w::FrameList untouched{3, frames};
  const auto missing = w::apply_edit(untouched, edit);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            InjectError::cannot_apply("image introuvable dans le fichier : 0123456789abcdef"));
  edit.images = ImagePlan{ImagePlan::Replace{}};
  EXPECT_TRUE(edited(3, frames, edit).frames.empty());
}

TEST(Id3v2Writer, SizedRewriteKeepsTheSizeAndDropsTheFooter) {
  const Bytes old = tag_of(4, {raw("TIT2", latin1("Old")), raw("TALB", latin1("Album"), 0x0002)}, 2048);
  TagEdit edit;
  edit.title = Set<std::string>{"A longer title"};
  // The result has two layers: the outer one reports errors, the inner one is empty when the new
  // tag does not fit the given size. Both are checked before use.
  const auto sized = w::rewrite_sized(old, edit, old.size());
  ASSERT_TRUE(sized && *sized);
  EXPECT_EQ((*sized)->size(), old.size());
  const auto list = w::read_frames(**sized);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->frames.size(), 2u);
  // The untouched TALB keeps its flags and moves to the front, because the edited title is removed
  // and appended again at the end.
  EXPECT_EQ(list->frames[0], raw("TALB", latin1("Album"), 0x0002));
  EXPECT_EQ(list->frames[1].id, frame_id("TIT2"));
  // The edited tag needs 10 + 16 + 25 = 51 bytes before any padding, so 30 is too small. That is
  // an empty inner result, not an error.
  EXPECT_FALSE(*w::rewrite_sized(old, edit, 30));

  // A footer: same total size, no footer flag.
  Bytes footer = tag_of(4, {raw("TIT2", latin1("Old"))}, 30);
  // Flag 0x10 announces a 10-byte footer, so the declared size is 64 although the vector holds 54
  // bytes. The rewrite has to fill all 64, turning the footer's room into part of the tag.
  footer[5] = 0x10;
  EXPECT_EQ(w::declared_tag_size(footer), footer.size() + 10);
  const auto replaced = w::rewrite_sized(footer, edit, footer.size() + 10);
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->size(), footer.size() + 10);
  EXPECT_EQ((**replaced)[5], 0);

  const auto fresh = w::rewrite(std::nullopt, edit);
  ASSERT_TRUE(fresh);
  // Tag header 10, frame header 10, body 15 (encoding byte and 14 letters), then the padding. With
  // no old tag to follow, version 3 is written.
  EXPECT_EQ(fresh->size(), 10 + 10 + 15 + w::fresh_padding);
  EXPECT_EQ((*fresh)[3], 3);
}

TEST(Id3v2Writer, TooLargeForTwentyEightBits) {
  TagEdit edit;
  // The frame header and APIC fields add 23 bytes, so the frame takes 2^28 - 17 bytes and would
  // just fit. The padding of a fresh tag has to be counted too, as the size field holds four
  // groups of 7 bits.
  edit.images = ImagePlan{ImagePlan::Replace{
      {ImageSlot{"", PreparedSource{Bytes((std::size_t{1} << 28) - 40), "image/png", 1, 1}, 3}}}};
  const auto fresh = w::rewrite(std::nullopt, edit);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().kind, InjectError::Kind::CannotApply);
  EXPECT_NE(fresh.error().text.find("la taille ne tient pas sur 28 bits"), std::string::npos);
}

TEST(Id3v2Writer, TrailingId3v1) {
  std::array<std::uint8_t, 128> v1{};
  v1[0] = 'T', v1[1] = 'A', v1[2] = 'G', v1[127] = 17;
  // Filling the fields with 'z' exposes bytes that the sync fails to overwrite. Genre 17 sits in
  // the last byte, which this edit must leave alone.
  std::fill(v1.begin() + 3, v1.begin() + 127, 'z');
  TagEdit edit;
  edit.title = Set<std::string>{std::string(40, 'a') + "€"};
  edit.artist = Set<std::string>{"Ré€"};
  edit.track_number = Set<std::uint16_t>{3};
  const auto tag = w::rewrite(std::nullopt, edit);
  ASSERT_TRUE(tag);
  ASSERT_TRUE(w::sync_trailing_id3v1(v1, *tag));
  EXPECT_EQ(std::string(v1.begin() + 3, v1.begin() + 33), std::string(30, 'a'));
  // "é" becomes the Latin-1 byte E9, "€" has no Latin-1 form and becomes '?', and the rest is
  // zero. The explicit length 4 is needed to compare the zero byte.
  EXPECT_EQ(std::string(v1.begin() + 33, v1.begin() + 37), std::string("R\xE9?\0", 4));
  // The tag has no album or comment, so the old 'z' bytes there are erased. Byte 125 must be 0 for
  // byte 126 to be read as a track number (ID3v1.1).
  EXPECT_EQ(v1[63], 0);
  EXPECT_EQ(v1[97], 0);
  EXPECT_EQ(v1[125], 0);
  EXPECT_EQ(v1[126], 3);
  EXPECT_EQ(v1[127], 17);
  // Without the "TAG" signature the 128 bytes are something else, perhaps audio, and the function
  // reports false.
  std::array<std::uint8_t, 128> not_v1{};
  EXPECT_FALSE(w::sync_trailing_id3v1(not_v1, *tag));
}

}  // namespace KAL_UNITY_ID
}  // namespace

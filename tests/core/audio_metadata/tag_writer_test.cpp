// The tag writer on real files: MP3 made by ffmpeg and tagged by mutagen,
// DSF and DSDIFF made by our test writer; what we write is read back by
// mutagen, TagLib (through the analyser), ffprobe and our own readers, and
// the audio is compared byte for byte and through ffmpeg's decoder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/tags/tag_write_command.hpp"
#include "core/audio_metadata/extractor.hpp"
#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"
#include "tag_writer_checks.hpp"

namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
namespace inj = kal::core::audio_metadata::injector;
namespace aw = inj::atomic_write;
namespace w = inj::id3v2_writer;
using namespace kal::test::tag_writer;
using kal::test::AudioFixture;
using kal::test::ByteVector;
using kal::test::read_bytes;
using kal::test::write_bytes;
using nlohmann::json;

// Length of the ID3v2 tag at the start, its 10-byte header included. It is 0 without a tag, so
// `tail(bytes, declared(bytes))` is then the whole file.
std::uint64_t declared(const ByteVector& bytes) {
  return w::declared_tag_size(bytes).value_or(0);
}

// Builds the JSON that describes the frames mutagen writes. `more_frames` is pasted inside the
// array after the last frame, so it must begin with a comma. Encoding 3 is UTF-8 and 1 is UTF-16,
// which makes the writer meet both kinds in one tag.
std::string mp3_spec(int version, int padding, const std::string& more_frames = "") {
  return R"({"version":)" + std::to_string(version) + R"(,"padding":)" + std::to_string(padding) +
         R"(,"frames":[{"id":"TIT2","encoding":3,"text":["Old"]},{"id":"TALB","encoding":1,"text":["Album"]},
           {"id":"TXXX","encoding":3,"desc":"MOOD","text":["calm"]},{"id":"TRCK","encoding":1,"text":["4/9"]})" +
         more_frames + "]}";
}

// An empty spec leaves the tag mode at its default, so the file carries just what ffmpeg's own
// arguments put there.
AudioFixture mp3(const std::string& spec, std::vector<std::string> args = {}) {
  AudioFixture f;
  f.codec = "libmp3lame";
  f.extension = "mp3";
  f.seconds = 1.0;
  f.codec_args = std::move(args);
  if (!spec.empty()) f.tag_mode = "id3", f.tag_spec = spec;
  return f;
}

// Runs the same edit down both write paths: one overwrites the tag inside its padding, the other
// has to build a larger file. Frames the edit does not name must survive either way.
TEST_F(TagWriter, Mp3InPlaceAndRebuiltReadByEveryReader) {
  struct Case {
    const char* name;
    int version;
    int padding;
    bool in_place;
  };
  // 2048 bytes of padding absorb the longer title, while a tag with none has no room to grow and
  // forces a rebuild.
  const Case cases[] = {{"v4 with padding", 4, 2048, true}, {"v3 without padding", 3, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = copy_of(mp3(mp3_spec(c.version, c.padding)), dir_.path() / "song.mp3");
    const ByteVector before = read_bytes(file);
    const std::string md5 = audio_md5(file);
    // The euro sign does not exist in Latin-1, so the title has to be stored in a Unicode encoding
    // to come back intact.
    inj::TagEdit edit = title_edit("Nouveau titre €");
    // The track number is left unset on purpose. Number and total share one TRCK frame, so "4/9"
    // must become "4/12", with the 4 taken from the old frame.
    edit.total_tracks = inj::Set<std::uint16_t>{12};
    ASSERT_EQ(inj::detect_writable(file), inj::WritableFormat::Mp3);
    const auto written = inj::apply(file, edit);
    ASSERT_TRUE(written) << written.error().display();

    const ByteVector after = read_bytes(file);
    // The tag may change length, so everything after it is compared from each file's own tag end.
    EXPECT_EQ(tail(after, declared(after)), tail(before, declared(before)));
    // An in-place write must keep the file size. A rebuilt tag must be exactly its encoded frames
    // plus the standard fresh padding, with nothing left over from the old tag.
    if (c.in_place)
      EXPECT_EQ(after.size(), before.size());
    else
      EXPECT_EQ(declared(after), w::encoded_size(*w::read_frames(after)) + w::fresh_padding);
    // Byte 3 of an ID3v2 header is the major version: a version 3 tag stays version 3, and a
    // version 4 tag stays version 4.
    EXPECT_EQ(after[3], c.version);
    EXPECT_EQ(audio_md5(file), md5);
    const json read = mutagen(file);
    EXPECT_EQ(mutagen_text(read, "TIT2"), "Nouveau titre €");
    EXPECT_EQ(mutagen_text(read, "TRCK"), "4/12");
    EXPECT_EQ(mutagen_text(read, "TALB"), "Album");
    EXPECT_EQ(mutagen_text(read, "MOOD"), "calm");
    EXPECT_EQ(ffprobe_title(file), "Nouveau titre €");
    const auto record = analyse(file);
    EXPECT_EQ(record.tags.title, "Nouveau titre €");
    EXPECT_EQ(record.tags.total_tracks, 12);
  }
}

// The first half starts from a file with no tag. The second has an ID3v1 block at its end, which
// must follow the edit as far as its fixed-width fields allow.
TEST_F(TagWriter, Mp3WithoutTagGainsAVersion3TagAndKeepsItsId3v1InStep) {
  // These arguments switch off the ID3v2 tag and the Xing header, so the file starts directly with
  // audio frames.
  AudioFixture bare = mp3("", {"-id3v2_version", "0", "-write_xing", "0"});
  const fs::path file = copy_of(bare, dir_.path() / "bare.mp3");
  const ByteVector before = read_bytes(file);
  ASSERT_EQ(inj::detect_writable(file), inj::WritableFormat::Mp3);
  ASSERT_TRUE(inj::apply(file, title_edit("Bare")));
  const ByteVector after = read_bytes(file);
  EXPECT_EQ(after[3], 3);
  // 10 bytes of tag header, 10 of frame header, then 5 of body: one encoding byte and the four
  // letters of "Bare".
  EXPECT_EQ(declared(after), 10 + 10 + 5 + w::fresh_padding);
  // The tag is put in front, and the complete old file follows it unchanged.
  EXPECT_EQ(tail(after, declared(after)), before);

  AudioFixture with_v1 = mp3("", {"-write_id3v1", "1"});
  with_v1.metadata = {{"genre", "Rock"}, {"title", "Old"}};
  const fs::path v1_file = copy_of(with_v1, dir_.path() / "v1.mp3");
  const ByteVector v1_before = read_bytes(v1_file);
  // An ID3v1 block is the last 128 bytes of a file and opens with "TAG". Checking this first
  // proves that the fixture really has one.
  ASSERT_EQ(std::string(v1_before.end() - 128, v1_before.end() - 125), "TAG");
  // Forty characters overflow the 30-byte ID3v1 title field, so this edit also exercises the
  // truncation.
  inj::TagEdit edit = title_edit(std::string(40, 't'));
  edit.track_number = inj::Set<std::uint16_t>{3};
  const std::string md5 = audio_md5(v1_file);
  ASSERT_TRUE(inj::apply(v1_file, edit));
  const ByteVector v1_after = read_bytes(v1_file);
  const ByteVector block(v1_after.end() - 128, v1_after.end());
  // The title field covers bytes 3 to 32 of the block; 30 of the 40 letters fit.
  EXPECT_EQ(std::string(block.begin() + 3, block.begin() + 33), std::string(30, 't'));
  // In ID3v1.1 a zero at byte 125 announces that byte 126 holds the track number, here the 3 from
  // the edit.
  EXPECT_EQ(block[125], 0);
  EXPECT_EQ(block[126], 3);
  // Genre 17 is Rock in the ID3v1 list. The edit does not mention the genre, so the old value must
  // stay.
  EXPECT_EQ(block[127], 17);
  // Leaves out the ID3v2 tag at the front and the ID3v1 block at the end, the two parts allowed to
  // change, and compares all the bytes between them.
  EXPECT_EQ(ByteVector(v1_after.begin() + declared(v1_after), v1_after.end() - 128),
            ByteVector(v1_before.begin() + declared(v1_before), v1_before.end() - 128));
  EXPECT_EQ(audio_md5(v1_file), md5);
}

// Ids computed from the analyser's picture bytes must lead the writer to the same pictures in the
// file. The test swaps the two pictures by id, then checks that each took its new role.
TEST_F(TagWriter, AnalyserPictureIdsFindTheirPictures) {
  const fs::path png = kal::test::make_picture(40, 30, "png");
  const fs::path jpg = kal::test::make_picture(30, 40, "jpg");
  const std::string pictures =
      R"(,{"id":"APIC","encoding":3,"type":3,"mime":"image/png","desc":"front","file":")" + png.string() +
      R"("},{"id":"APIC","encoding":3,"type":4,"mime":"image/jpeg","desc":"back","file":")" + jpg.string() +
      R"("})";
  const fs::path file = copy_of(mp3(mp3_spec(4, 512, pictures)), dir_.path() / "pictures.mp3");
  const auto record = analyse(file);
  ASSERT_EQ(record.tags.attached_images.size(), 2u);
  // Both ids are taken before the edit, while image 0 is still the PNG front and image 1 the JPEG
  // back.
  const std::string front = inj::picture_id(record.tags.attached_images[0].bytes);
  const std::string back = inj::picture_id(record.tags.attached_images[1].bytes);
  inj::TagEdit edit;
  // The plan lists the final pictures in order: the old back becomes type 3 (front cover) with a
  // new description, and the old front becomes type 4 (back cover).
  edit.images =
      inj::ImagePlan{inj::ImagePlan::Replace{{inj::ImageSlot{"now front", inj::ExistingSource{back}, 3},
                                              inj::ImageSlot{"", inj::ExistingSource{front}, 4}}}};
  ASSERT_TRUE(inj::apply(file, edit));
  const json read = mutagen(file);
  ASSERT_EQ(read["pictures"].size(), 2u);
  EXPECT_EQ(read["pictures"][0]["type"], 3);
  // The MIME type travels with the picture data, so the new front is the JPEG that used to be the
  // back.
  EXPECT_EQ(read["pictures"][0]["mime"], "image/jpeg");
  EXPECT_EQ(read["pictures"][0]["desc"], "now front");
  EXPECT_EQ(read["pictures"][1]["type"], 4);
  EXPECT_EQ(read["pictures"][1]["mime"], "image/png");
  const auto again = analyse(file);
  ASSERT_EQ(again.tags.attached_images.size(), 2u);
  // An equal id after the round trip shows that the moved picture still yields the bytes it had
  // before.
  EXPECT_EQ(inj::picture_id(again.tags.attached_images[0].bytes), back);
}

// Covers what happens before any tag is written: edits with nothing to do, paths that are not
// files, and format detection.
TEST_F(TagWriter, ApplyAndDetectEdges) {
  const fs::path missing = dir_.path() / "missing.mp3";
  // An empty edit succeeds although the file does not exist, so having nothing to change takes
  // precedence over the lookup.
  EXPECT_TRUE(inj::apply(missing, inj::TagEdit{}));
  EXPECT_FALSE(kal::commands::tags::can_write_tags(missing.string()));
  EXPECT_EQ(inj::apply(missing, title_edit("x")).error(),
            inj::InjectError::io("fichier introuvable : " + missing.string()));
  // A folder gets the same "not found" error as a missing path.
  EXPECT_EQ(inj::apply(dir_.path(), title_edit("x")).error(),
            inj::InjectError::io("fichier introuvable : " + dir_.path().string()));
  struct Case {
    const char* name;
    ByteVector head;
    std::optional<inj::WritableFormat> format;
    const char* unsupported;  // apply's text when not written
  };
  // Extension and leading bytes must agree. The extension is matched without regard to case, as
  // "a.MP3" and "f.M4B" show. In "b.mp3" the second byte, 0x1F, lacks the three high bits of an
  // MPEG frame sync, and "c.mp3" is too short to judge. The standard library sees no extension in
  // ".mp3", so it counts as unknown just like "noext".
  const Case cases[] = {
      {"a.MP3", {0xFF, 0xFB, 0x90, 0}, inj::WritableFormat::Mp3, nullptr},
      {"b.mp3", {0xFF, 0x1F, 0x90, 0}, std::nullopt, "mp3"},
      {"c.mp3", {0xFF, 0xFB}, std::nullopt, "mp3"},
      {"d.flac", {'O', 'g', 'g', 'S'}, std::nullopt, "flac"},
      {"e.flac", {'f', 'L', 'a', 'C'}, inj::WritableFormat::Flac, nullptr},
      {"f.M4B", {0, 0, 0, 0x20, 'f', 't', 'y', 'p'}, inj::WritableFormat::Mp4, nullptr},
      {"noext", {'I', 'D', '3', 3}, std::nullopt, "inconnu"},
      {".mp3", {'I', 'D', '3', 3}, std::nullopt, "inconnu"},
      {"g.wav", {'R', 'I', 'F', 'F'}, std::nullopt, "wav"},
      {"h.dsf", {'D', 'S', 'D', ' '}, inj::WritableFormat::Dsf, nullptr},
      {"i.dff", {'F', 'R', 'M', '8'}, inj::WritableFormat::Dff, nullptr},
  };
  for (const Case& c : cases) {
    const fs::path file = dir_.path() / c.name;
    // Each file holds nothing but its first bytes. That is enough for detection, so `apply` is
    // called below just for the rows that expect a refusal.
    write_bytes(file, c.head);
    EXPECT_EQ(inj::detect_writable(file), c.format) << c.name;
    // The command's own check must give the same answer as the detection for each row.
    EXPECT_EQ(kal::commands::tags::can_write_tags(file.string()), c.format.has_value()) << c.name;
    if (c.unsupported) {
      EXPECT_EQ(inj::apply(file, title_edit("x")).error(), inj::InjectError::unsupported(c.unsupported))
          << c.name;
    }
  }
}

// kal_tag on FLAC and M4A files, read back by the other readers.
TEST_F(TagWriter, KalTagEditsFlacAndM4a) {
  const fs::path cover = kal::test::make_picture(32, 32, "png");
  AudioFixture flac;
  AudioFixture m4a;
  m4a.codec = "aac";
  m4a.extension = "m4a";
  const fs::path flac_file = copy_of(flac, dir_.path() / "a.flac");
  const fs::path m4a_file = copy_of(m4a, dir_.path() / "a.m4a");
  const std::string flac_md5 = audio_md5(flac_file), m4a_md5 = audio_md5(m4a_file);
  auto env = kal::test::isolated_env(dir_.path());
  // The child runs with the environment built here, so the fixture's data folder has to be passed
  // on explicitly.
  kal::test::set_env(env, "XDG_DATA_HOME", data_.path().string());
  const auto r = kal::test::run_process({kal_tag, "--title", "Titre €", "--track", "5", "--total-tracks", "9",
                                         "--cover", cover.string(), flac_file.string(), m4a_file.string()},
                                        env, std::chrono::seconds(60));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto listing = tool({"/usr/bin/metaflac", "--export-tags-to=-", flac_file.string()}, dir_.path()).out;
  // One search for three adjacent lines checks the values and their order. FLAC keeps number and
  // total in separate fields, while M4A joins them in `trkn`, read below as "5/9".
  EXPECT_NE(listing.find("TITLE=Titre €\nTRACKNUMBER=5\nTRACKTOTAL=9\n"), std::string::npos) << listing;
  EXPECT_EQ(mutagen_text(mutagen(m4a_file), "trkn"), "5/9");
  for (const fs::path& file : {flac_file, m4a_file}) {
    const auto record = analyse(file);
    EXPECT_EQ(record.tags.title, "Titre €") << file;
    EXPECT_EQ(record.tags.track_number, 5) << file;
    ASSERT_EQ(record.tags.attached_images.size(), 1u) << file;
    // The cover must be embedded byte for byte, without being encoded again.
    EXPECT_EQ(record.tags.attached_images[0].bytes, read_bytes(cover)) << file;
    EXPECT_EQ(ffprobe_title(file), "Titre €") << file;
  }
  EXPECT_EQ(audio_md5(flac_file), flac_md5);
  EXPECT_EQ(audio_md5(m4a_file), m4a_md5);
}

// Writing through a link must change the file it points to. Renaming a new file over the link
// itself would turn it into a plain file and leave the target with its old tag.
TEST_F(TagWriter, SymbolicLinksStayLinks) {
  const fs::path target = copy_of(mp3(mp3_spec(4, 2048)), dir_.path() / "real.mp3");
  const fs::path link = dir_.path() / "link.mp3";
  fs::create_symlink(target, link);
  // "short" fits in the 2048 bytes of padding and is written in place; 4000 letters do not, so the
  // second round replaces the file.
  for (const std::string& title : std::vector<std::string>{"short", std::string(4000, 'L')}) {
    ASSERT_TRUE(inj::apply(link, title_edit(title)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(analyse(target).tags.title, title);
  }
  // The target and the link are the sole entries, so neither round left a temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// The folder is opened to everyone, so creating and renaming files in it would succeed. The
// refusal must therefore come from the file's own mode, including on the rebuild path, where a
// rename needs no write permission on the old file.
TEST_F(TagWriter, WriteProtectedFilesAreRefusedUntouched) {
  ::chmod(dir_.path().c_str(), 0777);
  struct Case {
    const char* name;
    int padding;
  };
  for (const Case c : {Case{"fits.mp3", 2048}, Case{"rebuilt.mp3", 0}}) {
    const fs::path file = copy_of(mp3(mp3_spec(4, c.padding)), dir_.path() / c.name);
    ::chmod(file.c_str(), 0444);
    const ByteVector before = read_bytes(file);
    // 300 letters fit in 2048 bytes of padding but not in none, so the two rows take the in-place
    // and the rebuild path.
    std::vector<std::string> argv = {kal_tag, "--title", std::string(300, 'x'), file.string()};
    // Root is not stopped by mode bits, so the tool is started under an unprivileged user and
    // group without extra groups.
    if (::geteuid() == 0)
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    auto env = kal::test::isolated_env(dir_.path());
    // Uses the folder opened to everyone above, because the child may run as a user who cannot
    // write to the fixture's data folder.
    kal::test::set_env(env, "XDG_DATA_HOME", dir_.path().string());
    const auto r = kal::test::run_process(argv, env, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("Erreur d'écriture : Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(file), before);
    struct stat st {};
    ::stat(file.c_str(), &st);
    // The mask drops the file type and keeps the permission bits, which must still be read-only.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  }
}

// Returns the id of a process that has ended and been reaped, so it names no running process
// unless the system reuses it. `_exit` keeps the child from running the test program's exit
// handlers or flushing its copied buffers.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Checks which leftovers a replacement clears away, what it keeps of the old file, and how failing
// writers and failing renames end.
TEST_F(TagWriter, ReplacementTemporariesRenamesAndFailures) {
  const fs::path file = dir_.path() / "song.mp3";
  write_bytes(file, {1, 2, 3});
  ::chmod(file.c_str(), 0640);
  const std::string gone = std::to_string(dead_pid());
  // A temporary's name holds the target's name, a process id and 16 hex digits. This one is a
  // regular file whose process is dead, so the next replacement should remove it.
  const fs::path stale = dir_.path() / ("song.mp3." + gone + "-00000000000000aa.kalvestra-tmp");
  // Has the same name pattern and dead process id, but is a symbolic link and must be left alone.
  const fs::path planted = dir_.path() / ("song.mp3." + gone + "-00000000000000bb.kalvestra-tmp");
  // Carries the suffix without process id or digits, so a writer using one fixed temporary name
  // would write through this link into `victim`.
  const fs::path fixed = dir_.path() / "song.mp3.kalvestra-tmp";
  const fs::path victim = data_.path() / "victim";
  write_bytes(stale, {9});
  write_bytes(victim, {7});
  fs::create_symlink(victim, planted);
  fs::create_symlink(victim, fixed);
  const ByteVector fresh = {4, 5, 6, 7};
  // The callback fills the file behind the descriptor it receives; the target takes on that
  // content once the callback succeeds.
  ASSERT_TRUE(aw::replace_file_with(file, [&](int fd) { return aw::write_bytes(fd, fresh); }));
  EXPECT_EQ(read_bytes(file), fresh);
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_TRUE(fs::is_symlink(fixed));
  // The single byte 7 is still there, so nothing was written through either link.
  EXPECT_EQ(read_bytes(victim), ByteVector{7});
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The replacement is a new file, so the 0640 set above has to be carried over to it.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A failing writer leaves the file and no temporary.
  const auto failed = aw::replace_file_with(file, [](int) -> kal::Result<void> { return kal::fail("boom"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "boom");
  EXPECT_EQ(read_bytes(file), fresh);
  // The song and the two planted links remain; the failed attempt removed its own temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3);

  struct Case {
    const char* name;
    std::vector<int> errors;  // rename results, attempt by attempt
    std::vector<int> waits_ms;
    const char* error;  // null: success
  };
  // Waits start at 40 ms and double. Five attempts have four waits between them, since the last
  // failure returns at once. EBUSY twice and then 0 gives waits of 40 and 80 and a success. EACCES
  // ends in a message about the file being open elsewhere or protected, ENOENT in the system's
  // plain text.
  const Case cases[] = {
      {"fails twice", {EBUSY, EBUSY, 0}, {40, 80}, nullptr},
      {"refused five times",
       {EACCES, EACCES, EACCES, EACCES, EACCES},
       {40, 80, 160, 320},
       "le fichier est ouvert par une autre application, ou protégé en écriture. Sur un partage réseau, une "
       "lecture "
       "en cours suffit à empêcher son remplacement."},
      {"missing folder",
       {ENOENT, ENOENT, ENOENT, ENOENT, ENOENT},
       {40, 80, 160, 320},
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::size_t attempt = 0;
    std::vector<int> waits;
    // The rename and the sleep are both passed in, so the test touches no file and does not really
    // wait. `at` throws if more attempts are made than the row lists.
    const auto r = aw::rename_with_retry(
        "a", "b", [&](const fs::path&, const fs::path&) { return c.errors.at(attempt++); },
        [&](std::chrono::milliseconds ms) { waits.push_back(static_cast<int>(ms.count())); });
    EXPECT_EQ(waits, c.waits_ms) << c.name;
    if (c.error)
      EXPECT_EQ(r.error(), c.error) << c.name;
    else
      EXPECT_TRUE(r) << c.name;
  }

  // A temporary must sit beside its target, so a path needs both a parent folder and a usable file
  // name; ".." does not count as one.
  EXPECT_EQ(aw::temp_path_for("/").error(), "chemin sans dossier parent");
  EXPECT_EQ(aw::temp_path_for("").error(), "chemin sans dossier parent");
  EXPECT_EQ(aw::temp_path_for("a/..").error(), "chemin sans nom de fichier");
  const std::array<aw::Region, 1> regions{{{0, fresh}}};
  // Writing in place needs an existing file: it must fail here and must not create one.
  EXPECT_FALSE(aw::write_in_place(dir_.path() / "vanished", regions));
  EXPECT_FALSE(fs::exists(dir_.path() / "vanished"));
}

// --- DSF and DSDIFF ---------------------------------------------------------

ByteVector small_tag(const std::string& title, std::size_t padding) {
  // A version 4 tag with a single title frame. `padding` decides whether a longer title later fits
  // in place.
  w::FrameList list{4, {w::text_frame(4, w::frame_id("TIT2"), title)}};
  return *w::encode(list, padding);
}

// Reads from the highest byte down, so the byte at `at` ends up lowest. Eight bytes must be
// available from `at`; DSF stores its numbers this way.
std::uint64_t le64_at(const ByteVector& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The same for DSDIFF, whose numbers put the highest byte first.
std::uint64_t be64_at(const ByteVector& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[at + i];
  return v;
}

// Reads through the metadata extractor instead of the full analyser. An absent value can mean a
// failed read, which also fails the test, or a file with no title.
std::optional<std::string> extracted_title(const fs::path& file) {
  const auto record = kal::core::audio_metadata::extract(file);
  EXPECT_TRUE(record.has_value()) << file;
  return record ? record->tags.title : std::nullopt;
}

// A DSF file starts with a 28-byte chunk that holds the total file size at offset 12 and the
// metadata pointer at offset 20. The tag sits at the end of the file, so an edit may touch that
// header and the tail, but nothing in between.
TEST_F(TagWriter, DsfTable) {
  kal::test::DsfSpec base;
  base.sample_count = 28224;
  const ByteVector no_tag = kal::test::make_dsf(base);
  struct Case {
    const char* name;
    ByteVector metadata;
    std::optional<std::uint64_t> pointer;  // default: the writer's
    bool in_place;
    const char* malformed;
  };
  // A pointer of 0, or one past the end, counts as having no tag, and a new one is appended. With
  // a tag present, its padding decides between an in-place write and a rebuild. Data that is not
  // ID3v2 is refused instead of overwritten.
  const Case cases[] = {
      {"pointer 0", {}, 0, false, nullptr},
      {"pointer past the end", {}, no_tag.size() + 100, false, nullptr},
      {"fits", small_tag("Old", 2048), std::nullopt, true, nullptr},
      {"rebuilt", small_tag("Old", 0), std::nullopt, false, nullptr},
      {"not ID3", ByteVector(20, 'x'), std::nullopt, false,
       "le chunk de métadonnées DSF ne contient pas de tag ID3v2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kal::test::DsfSpec spec = base;
    spec.metadata = c.metadata;
    spec.metadata_offset = c.pointer;
    const fs::path file = dir_.path() / "a.dsf";
    write_bytes(file, kal::test::make_dsf(spec));
    const ByteVector before = read_bytes(file);
    // The metadata is the last thing in the file, so the audio ends where it begins, or at the end
    // of the file without any.
    const std::uint64_t audio_end = c.metadata.empty() ? before.size() : before.size() - c.metadata.size();
    const auto written = inj::apply(file, title_edit("Nouveau"));
    const ByteVector after = read_bytes(file);
    if (c.malformed) {
      // A refusal must leave every byte of the file as it was.
      EXPECT_EQ(written.error(), inj::InjectError::malformed(c.malformed));
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(extracted_title(file), "Nouveau");
    EXPECT_EQ(mutagen_text(mutagen(file), "TIT2"), "Nouveau");
    EXPECT_EQ(ffprobe_title(file), "Nouveau");
    // The comparison starts at 28 to skip the header chunk, whose size and pointer a rebuild has
    // to change.
    EXPECT_EQ(ByteVector(after.begin() + 28, after.begin() + audio_end),
              ByteVector(before.begin() + 28, before.begin() + audio_end));
    if (c.in_place) {
      EXPECT_EQ(after.size(), before.size());
      // With the tag's place and the file's length unchanged, the header must not change either.
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 28, after.begin()));
    } else {
      // After a rebuild the pointer names the old end of the audio, the total matches the real
      // file length, and the new tag fills exactly the rest.
      EXPECT_EQ(le64_at(after, 20), audio_end);
      EXPECT_EQ(le64_at(after, 12), after.size());
      EXPECT_EQ(after.size() - audio_end, declared(tail(after, audio_end)));
    }
  }
}

// The 65 MiB added at the end count as metadata, which runs from the pointer to the end of the
// file. The DSF header and the tag still state their small sizes, so the limit has to be checked
// against the real file length.
TEST_F(TagWriter, DsfTagOverTheCapIsRefusedUnread) {
  kal::test::DsfSpec spec;
  spec.sample_count = 2822;
  spec.metadata = small_tag("Old", 0);
  const fs::path file = dir_.path() / "big.dsf";
  write_bytes(file, kal::test::make_dsf(spec));
  fs::resize_file(file, fs::file_size(file) + 65ull * 1024 * 1024);  // sparse
  const auto written = inj::apply(file, title_edit("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, inj::InjectError::Kind::CannotApply);
  EXPECT_NE(written.error().text.find("au-delà de 64 Mio"), std::string::npos);
}

kal::test::DffChunkSpec id3_chunk(const ByteVector& tag) {
  return {"ID3 ", tag, std::nullopt};
}

// A DSDIFF file is one outer form: a 4-byte id, an 8-byte size and a form type, followed by chunks
// with 12-byte headers. Odd-sized chunk data is followed by one padding byte. The rows check that
// the outer size, this padding and any bytes past the form stay consistent.
TEST_F(TagWriter, DffTable) {
  const auto prop = kal::test::dff_prop(2822400, 2);
  const auto audio = kal::test::dff_audio(2822, 2);
  struct Case {
    const char* name;
    std::vector<kal::test::DffChunkSpec> chunks;
    ByteVector trailing;                     // bytes after the form
    std::optional<std::uint64_t> form_size;  // default: the chunks'
    bool in_place;
  };
  // The first two rows differ just in the title chosen in the loop. With two ID3 chunks, the edit
  // goes into the first, which is also the one read back. The last row declares a form of 2^40
  // bytes, far beyond the real file, and must still be written.
  const Case cases[] = {
      {"no ID3 chunk", {kal::test::dff_version(), prop, audio}, {}, std::nullopt, false},
      {"odd tag appended", {kal::test::dff_version(), prop, audio}, {}, std::nullopt, false},
      {"fits in the first of two",
       {kal::test::dff_version(), prop, audio, id3_chunk(small_tag("One", 600)),
        id3_chunk(small_tag("Two", 600))},
       {},
       std::nullopt,
       true},
      {"rebuilt with bytes past the form",
       {kal::test::dff_version(), prop, audio, id3_chunk(small_tag("One", 0))},
       {0xDE, 0xAD, 0xBE, 0xEF, 1},
       std::nullopt,
       false},
      {"form claims too much", {kal::test::dff_version(), prop, audio}, {}, 1ull << 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector bytes = kal::test::make_dff(c.chunks, c.form_size);
    // Added after the form is built, so its size field does not count them.
    bytes.insert(bytes.end(), c.trailing.begin(), c.trailing.end());
    const fs::path file = dir_.path() / "a.dff";
    write_bytes(file, bytes);
    // Frame and tag headers, encoding byte and title take 10 + 10 + 1 + 7 = 28 bytes for "Nouveau"
    // and 23 for "Od". With the same padding added, one tag length is even and the other odd, so
    // both alignments get tested.
    const std::string title = std::string(c.name) == "odd tag appended" ? "Od" : "Nouveau";
    const auto written = inj::apply(file, title_edit(title));
    ASSERT_TRUE(written) << written.error().display();
    const ByteVector after = read_bytes(file);
    EXPECT_EQ(extracted_title(file), title);
    EXPECT_EQ(mutagen_text(mutagen(file), "TIT2"), title);
    const ByteVector audio_bytes = kal::test::dff_chunk_bytes(audio);
    // Searches for the whole audio chunk, header included, because its content must survive but
    // its position is not prescribed.
    EXPECT_NE(std::search(after.begin(), after.end(), audio_bytes.begin(), audio_bytes.end()), after.end());
    if (c.in_place) {
      EXPECT_EQ(after.size(), bytes.size());
      // These 16 bytes are the form's id, size and type, which an in-place write has no reason to
      // change.
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, after.begin()));
      continue;
    }
    // The stored size leaves out the 4-byte id and the 8-byte size field itself, hence the 12.
    const std::uint64_t form_end = be64_at(after, 4) + 12;
    EXPECT_EQ(form_end + c.trailing.size(), after.size());
    EXPECT_TRUE(std::equal(c.trailing.begin(), c.trailing.end(), after.end() - c.trailing.size()));
    // Exact growth is checked where the old size is true, nothing follows the form and no ID3
    // chunk existed: three chunks means version, properties and audio.
    if (!c.form_size && c.trailing.empty() && c.chunks.size() == 3) {
      const std::uint64_t tag_length = w::fresh_padding + 10 + 10 + 1 + title.size();
      // The form grows by the tag, its 12-byte chunk header and one padding byte if the tag length
      // is odd.
      EXPECT_EQ(be64_at(after, 4), be64_at(bytes, 4) + tag_length + 12 + tag_length % 2);
    }
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace

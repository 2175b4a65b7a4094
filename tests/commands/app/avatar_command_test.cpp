// profile_avatar_import through the dispatcher and the program's command
// table, on pictures ImageMagick or vips make in the test; the avatars are
// checked by ImageMagick's identify and by their JPEG markers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <future>
#include <set>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "state/app_state.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace handler = kal::commands::handler;
using kal::platform::json::Json;
using kal::test::identify;
using kal::test::magick;
using namespace std::chrono_literals;

// The segments of a JPEG before its scan: marker and payload.
struct Segment {
  // The second byte of the marker; the 0xff before it is not kept.
  std::uint8_t marker;
  // The bytes after the two length bytes.
  std::vector<std::uint8_t> payload;
};

// Gives an empty list if the start-of-image marker is absent. At a malformed or cut segment it
// stops and returns what it has, so callers look for 0xda at the end to know that the scan was
// reached.
std::vector<Segment> jpeg_segments(const std::vector<std::uint8_t>& bytes) {
  std::vector<Segment> out;
  if (bytes.size() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8) return out;
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size() && bytes[pos] == 0xff) {
    const std::uint8_t marker = bytes[pos + 1];
    // The length is big-endian and counts its own two bytes: 00 10 means 16, which leaves 14 bytes
    // of payload.
    const std::size_t length = (bytes[pos + 2] << 8) | bytes[pos + 3];
    // A length below 2 would put the payload's end before its start, and one past the buffer would
    // read beyond it.
    if (length < 2 || pos + 2 + length > bytes.size()) break;
    out.push_back({marker, {bytes.begin() + pos + 4, bytes.begin() + pos + 2 + length}});
    // Compressed data follows the scan header and has no marker and length form, so the walk
    // cannot go on.
    if (marker == 0xda) break;  // start of scan
    pos += 2 + length;
  }
  return out;
}

// Five bytes are compared, so the NUL that ends the identifier must be there too.
bool has_jfif(const std::vector<Segment>& segments) {
  for (const auto& s : segments)
    if (s.marker == 0xe0 && s.payload.size() >= 5 && std::equal(s.payload.begin(), s.payload.begin() + 5, "JFIF"))
      return true;
  return false;
}

// "" when the file is the avatar form: baseline, 8-bit, three components,
// 512 × 512, no application segment but a JFIF one (no EXIF, no ICC).
std::string avatar_form(const fs::path& file) {
  const auto segments = jpeg_segments(kal::test::read_bytes(file));
  // jpeg_segments also returns partial lists; only one that ends in the scan header shows that all
  // segments before it were read.
  if (segments.empty() || segments.back().marker != 0xda) return "not a JPEG with a scan";
  bool sof0 = false;
  for (const auto& s : segments) {
    // 0xe0 itself passes whatever it holds. An EXIF segment, 0xe1, is reported as "application
    // segment 1".
    if (s.marker > 0xe0 && s.marker <= 0xef) return "application segment " + std::to_string(s.marker - 0xe0);
    // Markers 0xc1 to 0xcf name other frame types, except 0xc4, 0xc8 and 0xcc, which are not frame
    // headers. A progressive file has 0xc2 and gives "not baseline: SOF2".
    if (s.marker >= 0xc1 && s.marker <= 0xcf && s.marker != 0xc4 && s.marker != 0xc8 && s.marker != 0xcc)
      return "not baseline: SOF" + std::to_string(s.marker - 0xc0);
    if (s.marker == 0xc0) {
      const auto& p = s.payload;
      // The first six bytes are precision, height in two bytes, width in two bytes and the
      // component count; 512 is stored as 02 00.
      if (p.size() < 6) return "short SOF0";
      if (p[0] != 8) return "precision " + std::to_string(p[0]);
      if (((p[1] << 8) | p[2]) != 512 || ((p[3] << 8) | p[4]) != 512) return "not 512 × 512";
      if (p[5] != 3) return std::to_string(p[5]) + " components";
      sof0 = true;
    }
  }
  if (!sof0) return "no SOF0";
  // The marker checks read only the headers; here a separate program has to recognise the file and
  // agree on size, format, depth and colour space.
  if (identify(file, "%w %h %m %z %[channels]") != "512 512 JPEG 8 srgb")
    return "identify: " + identify(file, "%w %h %m %z %[channels]");
  if (!identify(file, "%[EXIF:*]").empty()) return "EXIF found";
  return "";
}

// Points the program's data directory at a temporary home, so that the command writes its avatars
// where avatars_ looks. Tests make a source picture with make(), import it with import() or
// call(), and inspect the file that results.
class AvatarImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    // Only the picture folder is made here. The avatars folder is left to the command, and
    // AFolderThatCannotBeMadeAnswersTheSystemText relies on its absence.
    fs::create_directories(pictures_);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variables must not go on naming a
    // directory that is removed with the fixture.
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
  }

  // Turns the dispatcher's callback into a blocking call. A command that does not answer within 60
  // seconds becomes the error "no answer" instead of hanging the test run.
  kal::Result<std::string> call(const fs::path& source) {
    // The callback shares ownership of the promise, so an answer that arrives after the timeout
    // still finds it alive.
    auto answer = std::make_shared<std::promise<kal::Result<std::string>>>();
    auto future = answer->get_future();
    // The three null pointers show that this command is expected to work without application
    // state.
    handler::CommandContext context{nullptr, nullptr, nullptr};
    handler::handle(handler::program_table(), context,
                    {"profile_avatar_import", Json{{"source", source.string()}}.dump(),
                     [answer](kal::Result<std::string> r) { answer->set_value(std::move(r)); }});
    if (future.wait_for(60s) != std::future_status::ready) return kal::fail("no answer");
    return future.get();
  }
  // The avatar's path, or a failure of the test.
  fs::path import(const fs::path& source) {
    // A refused import is recorded as a failure without ending the test, and the empty path tells
    // the caller to stop using the result.
    auto r = call(source);
    if (!r) {
      ADD_FAILURE() << source << ": " << r.error();
      return {};
    }
    // The answer is JSON text, a quoted string, so it is parsed to get the bare path.
    return kal::platform::json::parse(*r).value().get<std::string>();
  }
  // Takes the arguments by value because it completes them with the output file. A last argument
  // "PNG32:" becomes "PNG32:" plus the path; otherwise the path is added as a new argument and its
  // extension chooses the format.
  fs::path make(const std::string& name, std::vector<std::string> args) {
    const fs::path file = pictures_ / name;
    if (!args.empty() && args.back().ends_with(':'))
      args.back() += file.string();  // an output coder such as "PNG32:"
    else
      args.push_back(file.string());
    const std::string failed = magick(args);
    EXPECT_EQ(failed, "") << name;
    return file;
  }
  // A folder that does not exist counts as 0. Nothing is filtered by name, so a leftover temporary
  // file raises the count.
  std::size_t avatar_count() const {
    std::error_code ec;
    if (!fs::exists(avatars_, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(avatars_), fs::directory_iterator()));
  }

  // Must stay declared before the two paths, whose initialisers read it.
  kal::test::TempDir home_;
  fs::path pictures_ = home_.path() / "Pictures";
  fs::path avatars_ = home_.path() / "data" / "com.zembraloque.kalvestra" / "avatars";
};

// Checks the scaling and centre cut on sources of many shapes, depths and formats. In the wide
// case the factor is 1.024, so the bars cover about x 0 to 10 and 502 to 511 of the avatar: the
// probes at 3 and 508 are dark, those at 20 and 490 already white. The colour checks allow a
// margin because JPEG is lossy.
TEST_F(AvatarImportTest, PicturesOfEveryShapeBecomeTheSquare) {
  struct Case {
    const char* name;
    std::vector<std::string> convert;  // the arguments before the output file
    const char* checks;                // identify fx expressions that must all give 1
  };
  // Wide: dark bars at x 250–259 and 740–749 of 1000 land on the edges of
  // the square cut from x = 256 of the 1024 × 512 intermediate.
  const Case cases[] = {
      {"wide.png",
       {"-size", "1000x500", "xc:white", "-fill", "black", "-draw", "rectangle 250,0 259,499", "-draw",
        "rectangle 740,0 749,499"},
       "%[fx:p{3,256}.r<0.3] %[fx:p{508,256}.r<0.3] %[fx:p{20,256}.r>0.9] %[fx:p{256,256}.r>0.9] "
       "%[fx:p{490,256}.r>0.9]"},
      {"tall.png",
       {"-size", "500x1000", "xc:white", "-fill", "black", "-draw", "rectangle 0,250 499,259", "-draw",
        "rectangle 0,740 499,749"},
       "%[fx:p{256,3}.r<0.3] %[fx:p{256,508}.r<0.3] %[fx:p{256,20}.r>0.9] %[fx:p{256,490}.r>0.9]"},
      {"tiny.png", {"-size", "100x100", "xc:#3366cc"},
       "%[fx:abs(mean.r-0.2)<0.03] %[fx:abs(mean.g-0.4)<0.03] %[fx:abs(mean.b-0.8)<0.03]"},
      // 3 × 1 red, green, blue: scaled to 1536 × 512 and cut from x = 512,
      // the middle third, green.
      {"three.png", {"-size", "1x1", "xc:red", "xc:lime", "xc:blue", "+append"},
       "%[fx:p{256,256}.g>0.8] %[fx:p{256,256}.r<0.2] %[fx:p{256,256}.b<0.2]"},
      // Half transparent red: the stored colour, not blended onto a background.
      {"half.png", {"-size", "300x300", "xc:rgba(255,0,0,0.5)", "PNG32:"},
       "%[fx:mean.r>0.95] %[fx:mean.g<0.05] %[fx:mean.b<0.05]"},
      {"deep.png", {"-size", "640x480", "xc:#ffff80000000", "-depth", "16", "PNG48:"},
       "%[fx:mean.r>0.95] %[fx:abs(mean.g-0.5)<0.03] %[fx:mean.b<0.05]"},
      {"grey16.png", {"-size", "200x300", "xc:gray(40%)", "-colorspace", "Gray", "-depth", "16"},
       "%[fx:abs(mean.r-mean.b)<0.01] %[fx:abs(mean.g-0.4)<0.05]"},
      {"deep.tif", {"-size", "320x200", "xc:#0000ffff0000", "-depth", "16"}, "%[fx:mean.g>0.95] %[fx:mean.r<0.05]"},
      {"photo.JPG", {"-size", "800x600", "xc:#808000", "-quality", "95"}, "%[fx:abs(mean.r-0.5)<0.03]"},
      {"anim.gif", {"-size", "64x64", "xc:blue"}, "%[fx:mean.b>0.9]"},
      {"pic.webp", {"-size", "600x700", "xc:yellow"}, "%[fx:mean.r>0.9] %[fx:mean.g>0.9]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = make(c.name, c.convert);
    const fs::path avatar = import(source);
    // import() has already recorded the failure, so the other cases still run.
    if (avatar.empty()) continue;
    EXPECT_EQ(avatar.parent_path(), avatars_);
    EXPECT_EQ(avatar_form(avatar), "");
    std::string all_one;
    // Each expression holds one '%', so counting them gives the number of results: five
    // expressions expect "1 1 1 1 1".
    for (std::size_t i = 0, n = std::count(c.checks, c.checks + std::strlen(c.checks), '%'); i < n; ++i)
      all_one += (i ? " 1" : "1");
    EXPECT_EQ(identify(avatar, c.checks), all_one) << c.checks;
  }
  EXPECT_EQ(avatar_count(), std::size(cases)) << "one file per import, no temporary file left";
}

// A test of its own, because avatar_form() allows a JFIF segment but does not demand one.
TEST_F(AvatarImportTest, AvatarsCarryAJfifHeader) {
  const fs::path avatar = import(make("me.png", {"-size", "64x64", "xc:teal"}));
  ASSERT_FALSE(avatar.empty());
  EXPECT_TRUE(has_jfif(jpeg_segments(kal::test::read_bytes(avatar))));
}

TEST_F(AvatarImportTest, FullyTransparentPixelsShowTheirStoredColour) {
  const fs::path rgb = make("red.png", {"-size", "200x200", "xc:red"});
  const fs::path clear = pictures_ / "clear.png";
  // Adds a constant fourth band of 0, which makes every pixel fully transparent while its red
  // stays stored.
  auto made = kal::test::run_process({"/usr/bin/vips", "bandjoin_const", rgb.string(), clear.string(), "0"},
                                     {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto point = kal::test::run_process({"/usr/bin/vips", "getpoint", clear.string(), "5", "5"}, {"PATH=/usr/bin:/bin"});
  // Confirms the source first: had the tool cleared the colour under alpha 0, the check on the
  // avatar would say nothing about the import.
  ASSERT_EQ(point.out, "255 0 0 0 \n") << "the source stores red under alpha 0";
  const fs::path avatar = import(clear);
  ASSERT_FALSE(avatar.empty());
  EXPECT_EQ(avatar_form(avatar), "");
  // A blend onto white or black would fail at least one of these three.
  EXPECT_EQ(identify(avatar, "%[fx:mean.r>0.95] %[fx:mean.g<0.05] %[fx:mean.b<0.05]"), "1 1 1");
}

TEST_F(AvatarImportTest, NoMetadataIsCarriedOver) {
  // A JPEG with EXIF, an ICC profile and a comment, written by vips.
  const fs::path icc = "/usr/share/color/icc/ghostscript/srgb.icc";
  if (!fs::exists(icc)) GTEST_SKIP() << icc << " is missing";
  const fs::path plain = make("plain.png", {"-size", "700x500", "xc:orange", "-set", "comment", "secret"});
  const fs::path tagged = pictures_ / "tagged.jpg";
  auto made = kal::test::run_process(
      {"/usr/bin/vips", "copy", plain.string(), tagged.string() + "[profile=" + icc.string() + "]"},
      {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::set<int> markers;
  for (const auto& segment : jpeg_segments(kal::test::read_bytes(tagged))) markers.insert(segment.marker);
  // 0xe1 carries EXIF and 0xe2 the ICC profile. If the source lacked them, a clean avatar would
  // prove nothing.
  ASSERT_TRUE(markers.count(0xe1) && markers.count(0xe2)) << "the source carries EXIF and ICC";

  const fs::path avatar = import(tagged);
  ASSERT_FALSE(avatar.empty());
  EXPECT_EQ(avatar_form(avatar), "");
  // A JPEG comment is not an application segment, so avatar_form() would let it through; it is
  // asked for separately.
  EXPECT_EQ(identify(avatar, "%c"), "");
}

TEST_F(AvatarImportTest, FormatsWithoutATrustedLoaderAreUnreadable) {
  struct Case {
    const char* name;
    const char* coder;  // ImageMagick's coder, or nullptr for a hand-made file
  };
  const Case cases[] = {
      {"pic.bmp", "BMP"}, {"pic.ico", "ICO"}, {"pic.tga", "TGA"}, {"pic.dds", "DDS"}, {"pic.hdr", "HDR"},
      {"pic.exr", "EXR"}, {"pic.ppm", "PPM"}, {"pic.pgm", "PGM"}, {"pic.pbm", "PBM"}, {"pic.pnm", "PNM"},
      {"pic.pam", "PAM"}, {"pic.ff", nullptr}, {"pic.svg", nullptr}, {"pic.txt", nullptr}, {"noext", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = pictures_ / c.name;
    if (c.coder != nullptr) {
      // The coder prefix fixes the format that is written, whatever the file name says.
      ASSERT_EQ(magick({"-size", "32x32", "xc:red", std::string(c.coder) + ":" + file.string()}), "");
    } else if (std::string(c.name) == "pic.ff") {
      // farbfeld: magic, width and height, then 16-bit RGBA, all big-endian.
      std::vector<std::uint8_t> ff{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 0, 0, 2, 0, 0, 0, 2};
      for (int i = 0; i < 4; ++i) ff.insert(ff.end(), {0xff, 0xff, 0, 0, 0, 0, 0xff, 0xff});
      kal::test::write_bytes(file, ff);
    } else if (std::string(c.name) == "pic.svg") {
      std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
    } else {
      // pic.txt and noext hold a valid PNG, so their refusal can only come from the name.
      kal::test::write_bytes(file, kal::test::read_bytes(make("as-png.png", {"-size", "32x32", "xc:red"})));
    }
    auto r = call(file);
    ASSERT_FALSE(r) << *r;
    const std::string extension = fs::path(c.name).extension().string();
    // The extension is quoted with its dot, as in ".bmp"; for noext the quotes are empty.
    EXPECT_EQ(r.error(), "image illisible : the file extension \"" + extension + "\" names no readable image format");
  }
  EXPECT_EQ(avatar_count(), 0u);
}

TEST_F(AvatarImportTest, UnreadableSources) {
  const fs::path bmp = make("real.bmp", {"-size", "32x32", "xc:red", "BMP:"});
  const fs::path disguised = pictures_ / "bmp.png";
  fs::copy_file(bmp, disguised);
  const fs::path jpeg_as_png = pictures_ / "jpeg.png";
  // A loadable picture under the wrong extension: the content has to match the format that the
  // name announces.
  fs::copy_file(make("real.jpg", {"-size", "32x32", "xc:red"}), jpeg_as_png);
  const fs::path truncated = pictures_ / "cut.png";
  auto png = kal::test::read_bytes(make("whole.png", {"-size", "400x400", "plasma:fractal"}));
  // The first half keeps the signature and header intact, so the picture starts out as a plausible
  // PNG.
  png.resize(png.size() / 2);
  kal::test::write_bytes(truncated, png);
  const fs::path huge = pictures_ / "huge.png";
  kal::test::write_bytes(huge, kal::test::declared_png(100000, 100000));
  const fs::path fifo = pictures_ / "fifo.png";
  // Opening a FIFO for reading normally waits for a writer, so the command has to look at the file
  // type before it opens the source, or call() would time out.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = pictures_ / "folder.png";
  fs::create_directory(folder);

  struct Case {
    fs::path source;
    std::string error;  // the whole text, or a prefix ending in "…"
  };
  const Case cases[] = {
      {pictures_ / "missing.png", "image illisible : No such file or directory"},
      {disguised, "image illisible : the content is not a PNG picture"},
      {jpeg_as_png, "image illisible : the content is not a PNG picture"},
      {truncated, "image illisible : …"},
      {huge, "image illisible : memory limit exceeded: 100000 × 100000 pixels"},
      {fifo, "image illisible : not a regular file"},
      {folder, "image illisible : not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.filename().string());
    auto r = call(c.source);
    ASSERT_FALSE(r) << *r;
    // "…" takes three bytes in UTF-8, so cutting three leaves the prefix. rfind with position 0
    // can match only at the start, and 0 means that it did.
    if (c.error.ends_with("…"))
      EXPECT_EQ(r.error().rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << r.error();
    else
      EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(avatar_count(), 0u);
}

TEST_F(AvatarImportTest, EachImportMakesANewPrivateFile) {
  const fs::path source = make("me.png", {"-size", "600x400", "xc:teal"});
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    const fs::path avatar = import(source);
    ASSERT_FALSE(avatar.empty());
    const std::string name = avatar.filename().string();
    // 36 characters of UUID and four of ".jpg".
    EXPECT_EQ(name.size(), 40u);
    EXPECT_EQ(name.substr(36), ".jpg");
    // Index 14 follows 8 digits, a dash, 4 digits and a dash, where a UUID keeps its version.
    EXPECT_EQ(name[14], '4') << "a version-4 UUID";
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(avatars_.c_str(), &st), 0);
  // The mask drops the file type bits but keeps the set-ID and sticky bits, so none of those may
  // be set either.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A folder an older version made with a wider mode is narrowed.
  ASSERT_EQ(::chmod(avatars_.c_str(), 0755), 0);
  ASSERT_FALSE(import(source).empty());
  ASSERT_EQ(::stat(avatars_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Two imports in the loop and one after the chmod.
  EXPECT_EQ(avatar_count(), 3u);
}

TEST_F(AvatarImportTest, AFolderThatCannotBeMadeAnswersTheSystemText) {
  const fs::path source = make("me.png", {"-size", "64x64", "xc:teal"});
  fs::create_directories(avatars_.parent_path());
  // With the parent in place, the only obstacle is this regular file where the folder belongs.
  std::ofstream(avatars_) << "a file in the folder's place";
  auto r = call(source);
  ASSERT_FALSE(r);
  // The text comes without the "image illisible" prefix, which is kept for faults of the source
  // picture.
  EXPECT_EQ(r.error(), "Not a directory");
}

}  // namespace

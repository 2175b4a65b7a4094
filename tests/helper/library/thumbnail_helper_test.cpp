// The cover image store and its variants, on pictures made in the test.
#include "helper/library/thumbnail_helper.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "helper/library/image_digest.hpp"
#include "platform/vips/load.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace {

namespace lib = kal::helper::library;
namespace fs = std::filesystem;
using kal::test::identify;
using kal::test::magick;
using kal::test::read_bytes;
using namespace std::chrono_literals;

// Waits, bounded, for a file the thumbnail pool writes.
bool wait_for(const fs::path& file) {
  // 400 rounds of 25 ms bound the wait at about ten seconds, so a variant that never appears fails
  // the test instead of hanging it.
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    // A file that exists with zero bytes counts as not written yet. The error_code overloads keep
    // a file that is not there from throwing.
    if (fs::exists(file, ec) && fs::file_size(file, ec) > 0) {
      // The first bytes may be seen before the last ones are written, so the writer gets a short
      // pause before the caller reads the picture.
      std::this_thread::sleep_for(20ms);
      return true;
    }
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

// Counts the direct entries of any kind, without descending. A folder that cannot be opened sets
// ec in the iterator's constructor, so the loop body never runs and the result is 0.
std::size_t files_in(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Gives each test its own temporary data directory. The store finds its folder through
// XDG_DATA_HOME, so the variable must point there before a test calls into the library.
class ThumbnailHelperTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  fs::path covers;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    // Asked for after the variable is set, because the expected folder lies below the new value.
    covers = lib::covers_dir();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a covers folder outside the temporary directory.
    ASSERT_EQ(covers, dir.path() / "data" / "com.zembraloque.kalvestra" / "covers");
  }

  // Runs ImageMagick with the output path as the last argument and returns that path. The prefix,
  // such as "PNG24:", fixes the written format whatever the file extension says. The check is an
  // EXPECT because ASSERT macros need a function that returns void.
  fs::path make(const std::string& name, std::vector<std::string> args, const std::string& prefix = "") {
    const fs::path file = dir.path() / name;
    args.push_back(prefix + file.string());
    EXPECT_EQ(magick(args), "") << name;
    return file;
  }
};

TEST_F(ThumbnailHelperTest, ShrinkImageKeepsSmallAndHugeInputs) {
  // A 4000 × 4000 noisy JPEG: far above 600,000 bytes.
  const auto big = read_bytes(
      make("big.jpg", {"-size", "4000x4000", "xc:gray", "-seed", "2", "+noise", "Random", "-quality", "95"}));
  // Without this the next call could come back empty merely because the noise had compressed too
  // well.
  ASSERT_GT(big.size(), lib::shrink_min_bytes);
  auto shrunk = lib::shrink_image(big);
  ASSERT_TRUE(shrunk);
  EXPECT_LT(shrunk->size(), big.size());
  kal::test::write_bytes(dir.path() / "shrunk.jpg", *shrunk);
  // 4000 is brought down to 1500 on both sides, and 88 is the JPEG quality that identify reads
  // back.
  EXPECT_EQ(identify(dir.path() / "shrunk.jpg", "%w %h %m %Q"), "1500 1500 JPEG 88");

  // One byte under the threshold: never decoded.
  std::vector<std::uint8_t> under(big.begin(), big.begin() + (lib::shrink_min_bytes - 1));
  // The three refusals must each have their own cause: this input is one byte short, while the
  // non-picture further down is 700,000 bytes long, so its size cannot be what stops it.
  EXPECT_FALSE(lib::shrink_image(under));
  // A header declaring 8000 × 6000 (48,000,000 pixels): never decoded.
  EXPECT_FALSE(lib::shrink_image(kal::test::declared_png(8000, 6000, 700000)));
  // Not a picture.
  EXPECT_FALSE(lib::shrink_image(std::vector<std::uint8_t>(700000, 'x')));
}

TEST_F(ThumbnailHelperTest, ShrinkImageScalesWideAndDropsAlpha) {
  // Random noise hardly compresses, which keeps the PNG above the size threshold. A flat colour of
  // the same dimensions would be far too small to be shrunk.
  const auto wide = read_bytes(
      make("wide.png", {"-size", "3000x1000", "xc:gray", "-seed", "4", "+noise", "Random"}, "PNG24:"));
  auto shrunk = lib::shrink_image(wide);
  ASSERT_TRUE(shrunk);
  kal::test::write_bytes(dir.path() / "w.jpg", *shrunk);
  // The width is halved from 3000 to 1500 and the height follows, 1000 to 500.
  EXPECT_EQ(identify(dir.path() / "w.jpg", "%w %h %m"), "1500 500 JPEG");

  // The width is already 1500, so no scaling is expected and the case isolates the alpha channel.
  // Setting it to 60% makes the picture really translucent, not just opaque with an unused
  // channel.
  const auto alpha =
      read_bytes(make("a.png",
                      {"-size", "1500x1000", "xc:gray", "-seed", "6", "+noise", "Random", "-alpha", "set",
                       "-channel", "A", "-evaluate", "set", "60%", "+channel"},
                      "PNG32:"));
  ASSERT_GT(alpha.size(), 700000u);
  auto jpeg = lib::shrink_image(alpha);
  ASSERT_TRUE(jpeg);
  kal::test::write_bytes(dir.path() / "a.jpg", *jpeg);
  // The channel list reads "srgb" with no alpha behind it, and the dimensions are unchanged.
  EXPECT_EQ(identify(dir.path() / "a.jpg", "%w %h %m %[channels]"), "1500 1000 JPEG srgb");
}

TEST_F(ThumbnailHelperTest, ThumbnailSaverStoresByContent) {
  const std::vector<std::uint8_t> empty;
  // Zero bytes are not refused: they are stored under a content name like any other input and give
  // a file of length 0.
  auto stored = lib::thumbnail_saver(covers, empty);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, (covers / "albums" / "full" / "d41d8cd98f00b204e9800998ecf8427e.jpg").string());
  EXPECT_EQ(fs::file_size(*stored), 0u);

  const auto bytes = read_bytes(make("c.png", {"-size", "300x300", "xc:teal"}));
  auto first = lib::thumbnail_saver(covers, bytes);
  ASSERT_TRUE(first) << first.error();
  // The name depends on the content alone, so storing the same bytes twice leads to the same path.
  EXPECT_EQ(fs::path(*first).filename().string(), lib::md5_hex(bytes) + ".jpg");
  EXPECT_EQ(read_bytes(*first), bytes);  // small: stored unchanged under a .jpg name
  // A present file is never rewritten.
  kal::test::write_bytes(*first, {1, 2, 3});
  // The file now holds 1, 2, 3, which no longer match its name. Getting them back shows that the
  // saver goes by the presence of the path and does not check the content.
  auto again = lib::thumbnail_saver(covers, bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(read_bytes(*again), (std::vector<std::uint8_t>{1, 2, 3}));
  // Only the two stored files: no temporary file is left; no variant folder.
  EXPECT_EQ(files_in(covers / "albums" / "full"), 2u);
  // Saving an album cover makes no variants; they come later, when resolve_thumbnail is asked for
  // one.
  EXPECT_FALSE(fs::exists(covers / "albums" / "1x"));
}

TEST_F(ThumbnailHelperTest, ThumbnailSaverReportsAFolderItCannotMake) {
  // A regular file stands where a parent folder is needed, so creating the folder fails with
  // ENOTDIR for every user, which a test based on permissions would not do for root.
  kal::test::write_bytes(dir.path() / "plain", {0});
  auto stored = lib::thumbnail_saver(dir.path() / "plain" / "covers", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), std::error_code(ENOTDIR, std::generic_category()).message());
}

TEST_F(ThumbnailHelperTest, VariantSizesTruncateButKeepOnePixel) {
  struct Case {
    std::uint32_t w, h, bound, ew, eh;
  };
  // The longer side goes to the bound, also upwards: 100 × 100 becomes 250 × 250. Results are cut,
  // not rounded: 531 × 10 at 500 gives 10 × 500 / 531 = 9.4, so 9, and the long side can land just
  // under the bound, as 499 does here. For 1 × 1000 at 250 the width would be 0.25, cut to 0, and
  // is raised to 1.
  static const Case cases[] = {
      {1000, 500, 250, 250, 125}, {1000, 500, 500, 500, 250}, {100, 100, 250, 250, 250},
      {100, 100, 500, 500, 500},  {277, 100, 250, 249, 90},   {531, 10, 500, 499, 9},
      {1, 1000, 250, 1, 250},     {1000, 1, 500, 500, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib::variant_size(c.w, c.h, c.bound), std::make_pair(c.ew, c.eh))
        << c.w << "x" << c.h << "@" << c.bound;
}

TEST_F(ThumbnailHelperTest, GenerateThumbnailWritesTheDestinationFormat) {
  auto picture = kal::platform::vips::open_file(make("p.png", {"-size", "1000x500", "gradient:red-blue"}));
  ASSERT_TRUE(picture) << picture.error();
  // Decoded once and used for every destination below, so generate_thumbnail must leave its input
  // picture usable.
  auto decoded = kal::platform::vips::decode(picture->image);
  ASSERT_TRUE(decoded);
  struct Case {
    const char* name;
    std::uint32_t bound;
    const char* expected;
  };
  // The extension of the destination picks the format, in either letter case, as b.JPEG shows. The
  // last number is the quality identify reports.
  static const Case cases[] = {
      {"a.jpg", 250, "250 125 JPEG 75"},
      {"b.JPEG", 500, "500 250 JPEG 75"},
      {"c.png", 250, "250 125 PNG 92"},
  };
  for (const auto& c : cases) {
    const fs::path out = dir.path() / "out" / c.name;
    fs::create_directories(out.parent_path());
    auto made = lib::generate_thumbnail(*decoded, c.bound, out);
    ASSERT_TRUE(made) << c.name << ": " << made.error();
    EXPECT_EQ(identify(out, "%w %h %m %Q"), c.expected) << c.name;
  }
  auto unknown = lib::generate_thumbnail(*decoded, 250, dir.path() / "out" / "d.xyz");
  ASSERT_FALSE(unknown);
  // rfind with position 0 is a "starts with" test. Only the prefix is pinned, not the text that
  // follows it.
  EXPECT_EQ(unknown.error().rfind("Erreur save resize: ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "d.xyz"));
  auto noext = lib::generate_thumbnail(*decoded, 250, dir.path() / "out" / "noext");
  EXPECT_FALSE(noext);
}

TEST_F(ThumbnailHelperTest, TransparentPngGivesJpegWithoutAlphaAndLanczosPixels) {
  const fs::path full = covers / "albums" / "full" / "t.jpg";
  fs::create_directories(full.parent_path());
  // PNG bytes with transparency under a .jpg name.
  make("src.png",
       {"-size", "400x400", "radial-gradient:yellow-navy", "-alpha", "set", "-channel", "A", "-evaluate",
        "set", "100%", "+channel"},
       "PNG32:");
  // The content is PNG and the name says .jpg, so the job must recognise the source by its bytes,
  // while the destination is written as JPEG.
  fs::copy_file(dir.path() / "src.png", full);
  // Called directly, the job runs in this thread, so the result can be checked without wait_for.
  // The 1x folder does not exist yet and the job has to create it.
  lib::run_variant_job(covers / "albums" / "1x" / "t.jpg", full, lib::bound_1x);
  const fs::path x1 = covers / "albums" / "1x" / "t.jpg";
  ASSERT_TRUE(fs::exists(x1));
  EXPECT_EQ(identify(x1, "%w %h %m %[channels]"), "250 250 JPEG srgb");
  // The pixels agree with ImageMagick's own Lanczos resize of the same picture.
  const fs::path reference = dir.path() / "reference.png";
  // The "!" forces exactly 250 × 250, and "-alpha off" ignores the channel without blending, so
  // both pictures hold comparable colours.
  ASSERT_EQ(magick({(dir.path() / "src.png").string(), "-alpha", "off", "-filter", "Lanczos", "-resize",
                    "250x250!", reference.string()}),
            "");
  const double difference = kal::test::mean_difference(x1, reference);
  // A negative value would slip through the upper bound alone. The tolerance of 0.02 leaves room
  // for JPEG loss in x1, which the PNG reference does not have.
  EXPECT_GE(difference, 0);
  EXPECT_LT(difference, 0.02);
}

TEST_F(ThumbnailHelperTest, ResolveThumbnailQueuesTheMissingVariant) {
  const fs::path full = covers / "albums" / "full" / "c.jpg";
  fs::create_directories(full.parent_path());
  fs::copy_file(make("c.jpg", {"-size", "1000x500", "xc:green"}), full);
  const std::string x1 = (covers / "albums" / "1x" / "c.jpg").string();
  const std::string x2 = (covers / "albums" / "2x" / "c.jpg").string();

  // While the variant is missing the full-size path is the answer, so the caller has a picture at
  // once and the variant is made in the background.
  EXPECT_EQ(lib::resolve_thumbnail(x1), std::optional<std::string>(full.string()));
  EXPECT_EQ(lib::resolve_thumbnail(x2), std::optional<std::string>(full.string()));
  ASSERT_TRUE(wait_for(x1));
  ASSERT_TRUE(wait_for(x2));
  // The same question gets a different answer once the file exists.
  EXPECT_EQ(lib::resolve_thumbnail(x1), std::optional<std::string>(x1));
  EXPECT_EQ(identify(x1, "%w %h %m"), "250 125 JPEG");
  EXPECT_EQ(identify(x2, "%w %h %m"), "500 250 JPEG");
  // An existing path answers itself, a full-size one too; no marker: none.
  EXPECT_EQ(lib::resolve_thumbnail(full.string()), std::optional<std::string>(full.string()));
  EXPECT_EQ(lib::resolve_thumbnail((covers / "albums" / "full" / "missing.jpg").string()), std::nullopt);
  EXPECT_EQ(lib::resolve_thumbnail((covers / "albums" / "1x" / "missing.jpg").string()), std::nullopt);
}

TEST_F(ThumbnailHelperTest, ResolveThumbnailWritesOnlyInsideTheCoversFolder) {
  // A full-size file outside the covers folder: answered, never written beside.
  const fs::path outside = dir.path() / "elsewhere" / "full" / "c.jpg";
  fs::create_directories(outside.parent_path());
  fs::copy_file(make("c.jpg", {"-size", "100x100", "xc:green"}), outside);
  const fs::path variant = dir.path() / "elsewhere" / "1x" / "c.jpg";
  // The full-size sibling exists, yet the answer is empty because the requested path lies outside
  // the covers folder.
  EXPECT_EQ(lib::resolve_thumbnail(variant.string()), std::nullopt);
  // A variant path climbing out of the covers folder.
  fs::create_directories(covers / "albums" / "full");
  fs::copy_file(outside, covers / "albums" / "full" / "c.jpg");
  // The three ".." steps lead from 1x past albums and covers into the application's data folder,
  // so the path begins with the covers folder as text but ends outside it.
  const std::string climbing = (covers / "albums" / "1x" / ".." / ".." / ".." / "1x" / "c.jpg").string();
  EXPECT_EQ(lib::resolve_thumbnail(climbing), std::nullopt);
  // An unwanted write would come from the pool, after the call has returned, so checking at once
  // would prove nothing.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(variant));
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "com.zembraloque.kalvestra" / "1x"));
}

TEST_F(ThumbnailHelperTest, SaveArtistImageMakesBothVariants) {
  const auto bytes = read_bytes(make("p.png", {"-size", "100x100", "xc:purple"}));
  const fs::path kind = covers / "artists";
  // Here the caller chooses the file name, and both variants are made without anyone resolving
  // them first.
  auto stored = lib::save_artist_image(kind, "abc.jpg", bytes);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, (kind / "full" / "abc.jpg").string());
  ASSERT_TRUE(wait_for(kind / "1x" / "abc.jpg"));
  ASSERT_TRUE(wait_for(kind / "2x" / "abc.jpg"));
  EXPECT_EQ(identify(kind / "1x" / "abc.jpg", "%w %h %m"), "250 250 JPEG");
  EXPECT_EQ(identify(kind / "2x" / "abc.jpg", "%w %h %m"), "500 500 JPEG");
  // Stored again: replaced.
  const auto other = read_bytes(make("q.png", {"-size", "120x60", "xc:orange"}));
  // Unlike thumbnail_saver, a second save under the same name must overwrite, since the name does
  // not depend on the content.
  ASSERT_TRUE(lib::save_artist_image(kind, "abc.jpg", other));
  EXPECT_EQ(read_bytes(kind / "full" / "abc.jpg"), other);
  // None of these names a file directly inside the full folder: one is empty, one is the parent
  // and one leads into a subfolder.
  for (const char* bad : {"", "..", "a/b.jpg"}) {
    auto refused = lib::save_artist_image(kind, bad, bytes);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().rfind("Erreur écriture image artiste: ", 0), 0u);
  }
}

TEST_F(ThumbnailHelperTest, CoverDataUrlPrefersTheTwoXFile) {
  const fs::path full = covers / "albums" / "full" / "x.jpg";
  fs::create_directories(full.parent_path());
  // These bytes are no picture: the file is encoded as it is, without decoding, and labelled
  // image/jpeg.
  kal::test::write_bytes(full, {'f', 'u', 'l', 'l'});
  EXPECT_EQ(lib::cover_data_url(full), std::optional<std::string>("data:image/jpeg;base64,ZnVsbA=="));
  // The 2x path comes from replacing the parent folder's name: albums/full/x.jpg becomes
  // albums/2x/x.jpg.
  fs::create_directories(covers / "albums" / "2x");
  kal::test::write_bytes(covers / "albums" / "2x" / "x.jpg", {'2', 'x'});
  EXPECT_EQ(lib::cover_data_url(full), std::optional<std::string>("data:image/jpeg;base64,Mng="));
  // A cover inside a music folder: music/Album/cover.jpg tries music/2x/cover.jpg.
  const fs::path music = dir.path() / "music";
  fs::create_directories(music / "Album");
  fs::create_directories(music / "2x");
  kal::test::write_bytes(music / "Album" / "cover.jpg", {'a'});
  kal::test::write_bytes(music / "2x" / "cover.jpg", {'b'});
  // The parent is replaced even when it is not called "full", so the answer holds 'b' from 2x and
  // not the file's own 'a'.
  EXPECT_EQ(lib::cover_data_url(music / "Album" / "cover.jpg"),
            std::optional<std::string>("data:image/jpeg;base64,Yg=="));
  EXPECT_EQ(lib::cover_data_url(music / "none.jpg"), std::nullopt);
}

}  // namespace

// Blurred backgrounds of covers, on pictures made in the test.
#include "helper/library/blurred_cover.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "helper/library/image_digest.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/shell/asset_scope.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace {

namespace lib = kal::helper::library;
namespace fs = std::filesystem;
using kal::test::identify;
using kal::test::magick;

// Each test draws its covers with ImageMagick below a temporary data directory, hands a path with
// a saturation and a blur to blurred_cover, and examines the small JPEG it leaves in the flou
// folder or the text of its error. The path and both settings make up a key whose MD5 names that
// JPEG, so equal settings meet in one file. SetUp has to point XDG_DATA_HOME at the temporary
// directory before any library call, because the covers folder is derived from it.
class BlurredCoverTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  fs::path covers, flou;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    covers = lib::covers_dir();
    flou = covers / "flou";
    // Only the source folder is made here; flou is left for blurred_cover to create on its first
    // success.
    fs::create_directories(covers / "albums" / "full");
    // The library roots outlive a test, so they are cleared: a root left behind would let the
    // outside picture of ErrorsNameTheirCause be read.
    kal::platform::shell::set_library_roots({});
  }

  // The extension in `name` picks the format ImageMagick writes, and the returned text is exactly
  // the path that goes into the key.
  std::string cover(const std::string& name, const std::string& spec, const std::string& size = "1000x500") {
    const fs::path file = covers / "albums" / "full" / name;
    EXPECT_EQ(magick({"-size", size, spec, file.string()}), "");
    return file.string();
  }
};

TEST_F(BlurredCoverTest, KeyWritesTwoDecimals) {
  EXPECT_EQ(lib::blur_key("/a/b.jpg", 1.2f, 18.0f), "/a/b.jpg|1.20|18.00");
  // 18.004 rounds to 18.00 while 18.01 below stays apart, so settings that differ by less than the
  // written decimals share a background.
  EXPECT_EQ(lib::blur_key("x", 0.0f, 18.004f), "x|0.00|18.00");
  EXPECT_EQ(lib::blur_key("x", 1.0f, 18.01f), "x|1.00|18.01");
}

TEST_F(BlurredCoverTest, MadeOnceAndSharedByEqualSettings) {
  const std::string path = cover("c.jpg", "gradient:red-blue");
  auto first = lib::blurred_cover(path, 1.2f, 18.0f);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (flou / (lib::md5_hex(path + "|1.20|18.00") + ".jpg")).string());
  // The longer side becomes 64: 1000 × 500 is scaled by 64/1000, which gives 64 × 32.
  EXPECT_EQ(identify(*first, "%w %h %m %Q"), "64 32 JPEG 75");
  // Time and bytes are kept to show that the next call returns this file without writing it again.
  const auto written = fs::last_write_time(*first);
  const auto bytes = kal::test::read_bytes(*first);

  auto same = lib::blurred_cover(path, 1.2f, 18.004f);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *first);
  EXPECT_EQ(fs::last_write_time(*same), written);
  EXPECT_EQ(kal::test::read_bytes(*same), bytes);

  auto other = lib::blurred_cover(path, 1.2f, 18.01f);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  // Two backgrounds, no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(flou), fs::directory_iterator()), 2);
}

TEST_F(BlurredCoverTest, SizesFollowTheCover) {
  struct Case {
    const char* size;
    const char* expected;
  };
  // A cover smaller than 64 is enlarged, and a thin one keeps at least one pixel: 10 × 64/1000 is
  // 0.64, yet the width is 1.
  static const Case cases[] = {{"1000x500", "64 32"}, {"40x40", "64 64"}, {"10x1000", "1 64"}};
  for (const auto& c : cases) {
    const std::string path = cover(std::string(c.size) + ".png", "xc:orange", c.size);
    auto made = lib::blurred_cover(path, 1.0f, 2.0f);
    ASSERT_TRUE(made) << c.size << ": " << made.error();
    EXPECT_EQ(identify(*made, "%w %h"), c.expected) << c.size;
  }
}

TEST_F(BlurredCoverTest, SaturationZeroIsGreyAndOneKeepsColours) {
  const std::string path = cover("red.png", "xc:red", "64x64");
  // A blur of 0 on a flat colour leaves saturation as the only setting that can change the pixels.
  auto grey = lib::blurred_cover(path, 0.0f, 0.0f);
  ASSERT_TRUE(grey) << grey.error();
  // L of pure red: 0.2126 × 255 = 54.
  EXPECT_EQ(
      identify(*grey, "%[fx:abs(mean.r-mean.g)<0.02 && abs(mean.g-mean.b)<0.02 && abs(mean.r-54/255)<0.03]"),
      "1");
  auto kept = lib::blurred_cover(path, 1.0f, 0.0f);
  ASSERT_TRUE(kept);
  EXPECT_EQ(identify(*kept, "%[fx:mean.r>0.9 && mean.g<0.1 && mean.b<0.1]"), "1");
}

TEST_F(BlurredCoverTest, UsesTheOneXFileBesideAFullPath) {
  const std::string full = cover("c.jpg", "xc:red", "500x500");
  fs::create_directories(covers / "albums" / "1x");
  // The 1x file is blue and the full one red, so the colour of the result tells which of them was
  // read.
  ASSERT_EQ(magick({"-size", "250x250", "xc:blue", (covers / "albums" / "1x" / "c.jpg").string()}), "");
  auto made = lib::blurred_cover(full, 1.0f, 1.0f);
  ASSERT_TRUE(made);
  EXPECT_EQ(identify(*made, "%[fx:mean.b>0.8 && mean.r<0.2]"), "1");
  // The key still holds the full-size path.
  EXPECT_EQ(fs::path(*made).filename().string(), lib::md5_hex(full + "|1.00|1.00") + ".jpg");
}

TEST_F(BlurredCoverTest, ErrorsNameTheirCause) {
  const std::string missing = (covers / "albums" / "full" / "missing.jpg").string();
  auto absent = lib::blurred_cover(missing, 1.0f, 1.0f);
  ASSERT_FALSE(absent);
  // rfind with position 0 tests for a prefix; the system's own reason after the colon is left
  // open.
  EXPECT_EQ(absent.error().rfind("ouverture de " + missing + ": ", 0), 0u) << absent.error();

  const std::string path = cover("c.png", "xc:white", "20x20");
  auto negative = lib::blurred_cover(path, 1.0f, -1.0f);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().rfind("pochette floue : ", 0), 0u) << negative.error();

  // Outside the covers folder and every library folder: not read.
  const fs::path outside = dir.path() / "private.png";
  ASSERT_EQ(magick({"-size", "20x20", "xc:white", outside.string()}), "");
  auto refused = lib::blurred_cover(outside.string(), 1.0f, 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ouverture de " + outside.string() + ": accès refusé");
  // Inside a library folder: read.
  const std::string library = dir.path().string();
  // The same path with the same settings was refused just above, so the answer follows the roots
  // in force at the call.
  kal::platform::shell::set_library_roots(std::vector<std::string>{library});
  EXPECT_TRUE(lib::blurred_cover(outside.string(), 1.0f, 1.0f));
  kal::platform::shell::set_library_roots({});

  // The flou folder cannot be made: a file stands in its place.
  const std::string other = cover("d.png", "xc:white", "20x20");
  // The successful call above has made flou as a folder, which must go before a file can take its
  // name.
  fs::remove_all(flou);
  kal::test::write_bytes(flou, {0});
  auto blocked = lib::blurred_cover(other, 1.0f, 1.0f);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("création de " + flou.string() + ": ", 0), 0u) << blocked.error();
}

TEST_F(BlurredCoverTest, NoDataDirectory) {
  ::unsetenv("XDG_DATA_HOME");
  const std::string home = ::getenv("HOME") != nullptr ? ::getenv("HOME") : "";
  ::unsetenv("HOME");
  auto r = lib::blurred_cover("/x.jpg", 1.0f, 1.0f);
  // HOME is put back before the assertions, since a failing ASSERT leaves the test at once and
  // later tests would run without it.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "dossier de données introuvable");
}

}  // namespace

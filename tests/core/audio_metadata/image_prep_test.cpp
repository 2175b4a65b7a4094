// Pictures prepared for embedding, thumbnails and the square avatar, on
// pictures ImageMagick makes in the test and reads back.
#include "core/audio_metadata/injector/image_prep.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vips/ops.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace prep = kal::core::audio_metadata::injector::image_prep;
namespace fs = std::filesystem;
using kal::test::identify;
using kal::test::magick;
using kal::test::read_bytes;

// GoogleTest builds a new fixture object for each test, so each has its own folder. Inside one
// test, files stay until the end and a repeated name overwrites the earlier file.
class ImagePrepTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;

  // A picture made by convert with `args` (the output file last).
  // `prefix` forces the output format (e.g. "PNG32:").
  std::vector<std::uint8_t> make(const std::string& name, std::vector<std::string> args,
                                 const std::string& prefix = "") {
    // The extension of `name` picks the output format unless `prefix` overrides it. The file is
    // left in the folder after its bytes are returned, and some tests open it again by name.
    const fs::path file = dir.path() / name;
    args.push_back(prefix + file.string());
    const std::string error = magick(args);
    EXPECT_EQ(error, "") << name;
    return read_bytes(file);
  }
  std::string identify_bytes(const std::vector<std::uint8_t>& bytes, const std::string& format) {
    // The neutral extension makes ImageMagick recognise the format from the content, so a JPEG
    // labelled as PNG would show. Each call overwrites the last probe.
    const fs::path file = dir.path() / "probe.bin";
    kal::test::write_bytes(file, bytes);
    return identify(file, format);
  }
};

// Noise keeps pictures heavy: the byte limits are crossed with few pixels.
const std::vector<std::string> noise = {"-seed", "7", "+noise", "Random"};

TEST_F(ImagePrepTest, SmallPicturesPassThroughWithTheirType) {
  struct Case {
    const char* name;
    const char* mime;
  };
  static const Case cases[] = {
      {"a.jpg", "image/jpeg"}, {"a.png", "image/png"}, {"a.gif", "image/gif"}, {"a.webp", "image/webp"}};
  for (const auto& c : cases) {
    auto bytes = make(c.name, {"-size", "1500x1000", "gradient:red-blue"});
    ASSERT_FALSE(bytes.empty());
    // Guards the premise: above this limit the picture would be recompressed and the checks below
    // would test another path.
    ASSERT_LE(bytes.size(), prep::pass_through_bytes) << c.name;
    auto prepared = prep::prepare(bytes);
    ASSERT_TRUE(prepared) << c.name << ": " << prepared.error().display();
    // The same bytes come back, although 1500 exceeds the 1200 box used for heavy pictures: a
    // moderate excess in pixels does not trigger scaling on its own. The reported type must then
    // match the real format.
    EXPECT_EQ(prepared->bytes, bytes) << c.name;
    EXPECT_EQ(prepared->mime_type, c.mime) << c.name;
    EXPECT_EQ(prepared->width, 1500u);
    EXPECT_EQ(prepared->height, 1000u);
    EXPECT_FALSE(prepared->recompressed);
    EXPECT_EQ(prepared->original_bytes, bytes.size());
  }
}

TEST_F(ImagePrepTest, HeavyRgbPngIsScaledAndBecomesJpeg) {
  // Random noise barely compresses, so 1400 × 1400 pixels are enough to cross the byte limit.
  // PNG24 forces three channels with no alpha, which is what allows the switch to JPEG.
  auto bytes =
      make("heavy.png", {"-size", "1400x1400", "xc:gray", "-seed", "3", "+noise", "Random"}, "PNG24:");
  ASSERT_GT(bytes.size(), prep::pass_through_bytes);
  auto prepared = prep::prepare(bytes);
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ(prepared->mime_type, "image/jpeg");
  EXPECT_TRUE(prepared->recompressed);
  EXPECT_EQ(prepared->original_bytes, bytes.size());
  EXPECT_EQ(prepared->width, 1200u);
  EXPECT_EQ(prepared->height, 1200u);
  // Reads the size and format from the encoded bytes, so the fields checked above cannot merely
  // agree with each other.
  EXPECT_EQ(identify_bytes(prepared->bytes, "%w %h %m"), "1200 1200 JPEG");
}

TEST_F(ImagePrepTest, AlphaPicturesStayPng) {
  struct Case {
    const char* size;
    const char* expected;
  };
  // Not scaled when only too heavy; scaled into 1200 × 1200 when larger.
  static const Case cases[] = {{"1000x1000", "1000 1000 PNG"}, {"3000x2000", "1200 800 PNG"}};
  for (const auto& c : cases) {
    // One opacity of 50% is set on the whole picture and PNG32 forces the alpha channel into the
    // file. The noise stays in the colours, which keeps the file heavy.
    auto bytes = make("alpha.png",
                      {"-size", c.size, "xc:gray", "-seed", "5", "+noise", "Random", "-alpha", "set",
                       "-channel", "A", "-evaluate", "set", "50%", "+channel"},
                      "PNG32:");
    ASSERT_GT(bytes.size(), prep::pass_through_bytes) << c.size;
    auto prepared = prep::prepare(bytes);
    ASSERT_TRUE(prepared) << prepared.error().display();
    EXPECT_EQ(prepared->mime_type, "image/png");
    EXPECT_TRUE(prepared->recompressed);
    EXPECT_EQ(identify_bytes(prepared->bytes, "%w %h %m"), c.expected);
    // Being a PNG is not proof enough, as a PNG can also be written without alpha; the channel
    // itself is checked.
    EXPECT_EQ(identify_bytes(prepared->bytes, "%A"), "True") << "alpha kept";
  }
}

TEST_F(ImagePrepTest, OtherFormatsAreReencodedNotMislabelled) {
  // TIFF and AVIF decode but are not embedded as they are: their bytes become a JPEG.
  for (const char* name : {"small.tif", "small.avif"}) {
    auto bytes = make(name, {"-size", "800x800", "gradient:green-yellow"});
    auto prepared = prep::prepare(bytes);
    ASSERT_TRUE(prepared) << name << ": " << prepared.error().display();
    EXPECT_TRUE(prepared->recompressed) << name;
    EXPECT_EQ(prepared->mime_type, "image/jpeg");
    // 800 pixels fit the 1200 box, so the format changes but the size does not.
    EXPECT_EQ(identify_bytes(prepared->bytes, "%w %h %m"), "800 800 JPEG") << name;
  }
}

TEST_F(ImagePrepTest, GreyAndSixteenBitAndCmykBecomeRgbJpeg) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // Three inputs whose samples are not plain 8-bit RGB: one grey channel, 16-bit samples, and four
  // CMYK inks in a file that is already a JPEG.
  const Case cases[] = {
      {"grey.png",
       {"-size", "1600x1600", "xc:gray", "-seed", "1", "+noise", "Random", "-colorspace", "Gray"}},
      {"deep.png", {"-size", "1600x1200", "gradient:white-gray", "-depth", "16"}},
      {"cmyk.jpg", {"-size", "1600x1200", "xc:red", "-colorspace", "CMYK", "-quality", "95"}},
  };
  for (const auto& c : cases) {
    auto bytes = make(c.name, c.args);
    auto prepared = prep::prepare(bytes);
    ASSERT_TRUE(prepared) << c.name << ": " << prepared.error().display();
    EXPECT_EQ(prepared->mime_type, "image/jpeg") << c.name;
    const std::string shape = identify_bytes(prepared->bytes, "%m %[colorspace] %[channels]");
    // Only the first ten characters, "JPEG sRGB ", are compared. The channel list after them is
    // there for the failure message.
    EXPECT_EQ(shape.substr(0, 10), "JPEG sRGB ") << c.name << ": " << shape;
  }
  // The bright 16-bit gradient is scaled to 8 bits, not clipped to white.
  auto deep = prep::prepare(read_bytes(dir.path() / "deep.png"));
  ASSERT_TRUE(deep);
  // The mean is brought to the 0-255 scale. White (255) down to a mid grey near 128 averages about
  // 191, inside the range below; samples clipped to white would give 255.
  const std::string mean = identify_bytes(deep->bytes, "%[fx:int(mean*255+0.5)]");
  EXPECT_GE(std::stoi(mean), 180);
  EXPECT_LE(std::stoi(mean), 205);
  // Red stays red through CMYK.
  auto cmyk = prep::prepare(read_bytes(dir.path() / "cmyk.jpg"));
  ASSERT_TRUE(cmyk);
  // The thresholds are loose because neither the CMYK conversion nor JPEG gives exact colours.
  // Inverted inks would still fail them.
  EXPECT_EQ(identify_bytes(cmyk->bytes, "%[fx:mean.r>0.8 && mean.g<0.2 && mean.b<0.2]"), "1");
}

TEST_F(ImagePrepTest, UnreadableContentFails) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>";
  const std::string pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  const std::string text = "this is not a picture at all";
  // BMP, ICO and TGA are real pictures and SVG is a real drawing, yet they are refused like plain
  // text: what counts is the set of accepted formats. Empty input has to give the same error.
  const Case cases[] = {
      {"text", {text.begin(), text.end()}},
      {"svg", {svg.begin(), svg.end()}},
      {"pdf", {pdf.begin(), pdf.end()}},
      {"bmp", make("a.bmp", {"-size", "20x20", "xc:red"})},
      {"ico", make("a.ico", {"-size", "16x16", "xc:red"})},
      {"tga", make("a.tga", {"-size", "20x20", "xc:red"})},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    auto prepared = prep::prepare(c.bytes);
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_EQ(prepared.error().kind, kal::core::audio_metadata::injector::InjectError::Kind::Malformed);
    // rfind with position 0 tests for a prefix. The text after it comes from the decoder and
    // varies with the input, so it is only printed.
    EXPECT_EQ(prepared.error().display().rfind("Fichier illisible ou mal formé : image invalide : ", 0), 0u)
        << c.what << ": " << prepared.error().display();
    // Thumbnails must refuse the same content, so a picture cannot be previewed and then rejected
    // when embedded.
    EXPECT_FALSE(prep::thumbnail(c.bytes, 96)) << c.what;
  }
}

TEST_F(ImagePrepTest, HugeDeclaredPictureIsRefusedFromItsHeader) {
  // Under 1000 bytes of file announce 400 million pixels. The error must name the limit and the
  // size rather than missing data, which shows that the check comes before the pixels are decoded.
  const auto bytes = kal::test::declared_png(20000, 20000);
  ASSERT_LT(bytes.size(), 1000u);
  auto prepared = prep::prepare(bytes);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text, "image invalide : memory limit exceeded: 20000 × 20000 pixels");
}

TEST_F(ImagePrepTest, ThumbnailFitsTheSquare) {
  struct Case {
    const char* size;
    std::uint32_t side;
    const char* expected;
  };
  // Small pictures are enlarged too: 50 × 30 is scaled by 96 / 50 = 1.92, and 57.6 rounds to 58.
  // For 1 × 1000 the width would be 0.096, so it is held at one pixel.
  static const Case cases[] = {
      {"50x30", 96, "96 58 JPEG"}, {"96x96", 96, "96 96 JPEG"},  {"1000x500", 600, "600 300 JPEG"},
      {"1x1000", 96, "1 96 JPEG"}, {"3000x10", 96, "96 1 JPEG"},
  };
  for (const auto& c : cases) {
    auto bytes = make("t.png", {"-size", c.size, "xc:orange"});
    auto jpeg = prep::thumbnail(bytes, c.side);
    ASSERT_TRUE(jpeg) << c.size << ": " << jpeg.error().display();
    EXPECT_EQ(identify_bytes(*jpeg, "%w %h %m"), c.expected) << c.size;
  }
  // An alpha picture loses its alpha; no metadata is written.
  auto alpha = make("a.png", {"-size", "40x40", "xc:rgba(255,0,0,0.5)"});
  auto jpeg = prep::thumbnail(alpha, 96);
  ASSERT_TRUE(jpeg);
  // The two metadata fields expand to nothing, which leaves the channel name and the space after
  // it. An alpha channel would show as "srgba".
  EXPECT_EQ(identify_bytes(*jpeg, "%[channels] %[EXIF:*]%[icc:description]"), "srgb ");
}

TEST_F(ImagePrepTest, EncodeJpegRefusesSidesJpegCannotHold) {
  // One row of 70000 RGB pixels. JPEG stores each side in 16 bits, at most 65535, so no quality
  // setting could make this encodable.
  const std::vector<std::uint8_t> row(70000 * 3, 200);
  auto wide = kal::platform::vips::from_pixels(row, 70000, 1, 3);
  ASSERT_TRUE(wide) << wide.error();
  auto jpeg = prep::encode_jpeg(*wide);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().display().rfind("Fichier illisible ou mal formé : encodage JPEG : ", 0), 0u)
      << jpeg.error().display();
  // prepare scales such a picture into 1200 × 1200 first.
  auto png = kal::platform::vips::save_png(*wide, 6);
  ASSERT_TRUE(png);
  auto prepared = prep::prepare(*png);
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ(prepared->width, 1200u);
  // The height scales to 1200 / 70000, about 0.02, and is kept at one pixel; a height of 0 would
  // be no picture.
  EXPECT_EQ(prepared->height, 1u);
}

TEST_F(ImagePrepTest, FitSizeRoundsAndKeepsOnePixel) {
  struct Case {
    std::uint32_t w, h, box;
    bool cover;
    std::uint32_t ew, eh;
  };
  // Without `cover` the smaller ratio is used and the result fits inside the box; with it the
  // larger ratio is used and the box is filled. For 1024 × 768 over 512 the ratio is 512 / 768,
  // and 682.67 rounds to 683.
  static const Case cases[] = {
      {50, 30, 96, false, 96, 58},          {1400, 1400, 1200, false, 1200, 1200},
      {3000, 2000, 1200, false, 1200, 800}, {1, 1000, 250, false, 1, 250},
      {1024, 768, 512, true, 683, 512},     {768, 1024, 512, true, 512, 683},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prep::fit_size(c.w, c.h, c.box, c.box, c.cover), std::make_pair(c.ew, c.eh))
        << c.w << "x" << c.h;
  }
}

TEST_F(ImagePrepTest, SquareAvatarCutsTheCentre) {
  // Black stripes at both edges, 134 px wide: 89.4 px once scaled to 683 wide,
  // so the square, cut from 85 px in, keeps about 4 px of each.
  const fs::path picture = dir.path() / "wide.png";
  ASSERT_EQ(magick({"-size", "1024x768", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 133,767",
                    "-draw", "rectangle 890,0 1023,767", picture.string()}),
            "");
  // Neither folder of this path exists yet, so square_avatar has to create both.
  const fs::path avatars = dir.path() / "data" / "avatars";
  auto made = prep::square_avatar(picture, avatars);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->parent_path(), avatars);
  const std::string name = made->filename().string();
  // The name is a 36-character UUID and the extension. Index 14 is the first digit of the third
  // group, which holds the version: 4 means random.
  EXPECT_EQ(name.size(), 36u + 4u);
  EXPECT_EQ(name.substr(36), ".jpg");
  EXPECT_EQ(name[14], '4');
  EXPECT_EQ(identify(*made, "%w %h %m"), "512 512 JPEG");
  // Samples the middle row on each side of the stripe edges, at x = 1 and 9 here, then 510 and
  // 502. A cut that is off-centre by a few pixels fails one of them; the margins leave room for
  // JPEG blur.
  EXPECT_EQ(identify(*made, "%[fx:p{1,256}.r<0.3] %[fx:p{9,256}.r>0.7] %[fx:p{256,256}.r>0.9]"), "1 1 1");
  EXPECT_EQ(identify(*made, "%[fx:p{510,256}.r<0.3] %[fx:p{502,256}.r>0.7]"), "1 1");
  // Nothing else is left in the folder (the temporary file is gone).
  EXPECT_EQ(std::distance(fs::directory_iterator(avatars), fs::directory_iterator()), 1);
}

TEST_F(ImagePrepTest, SquareAvatarNeedsAReadableExtension) {
  auto png = make("pic.png", {"-size", "600x600", "xc:blue"});
  // The extension is checked as well as the content. "pic.jpg" has an ordinary picture extension
  // but holds PNG bytes, and that mismatch is refused too.
  for (const char* name : {"pic.bmp", "pic.txt", "pic", "pic.jpg"}) {
    const fs::path file = dir.path() / name;
    kal::test::write_bytes(file, png);  // PNG bytes under every name
    auto made = prep::square_avatar(file, dir.path() / "avatars");
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().rfind("image illisible : ", 0), 0u) << made.error();
  }
  // The same bytes under their true extension succeed, so the refusals above come from the names
  // alone.
  auto ok = prep::square_avatar(dir.path() / "pic.png", dir.path() / "avatars");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(identify(*ok, "%w %h"), "512 512");
  EXPECT_EQ(identify(*ok, "%[fx:mean.b>0.9]"), "1");
}

}  // namespace KAL_UNITY_ID
}  // namespace

// Station logos: the fitting and its area average on pictures ImageMagick
// makes, the refusals, and the downloads from a stand-in over TLS with the
// failed addresses remembered.
#include "service/radio/radio_logo.hpp"

#include <gtest/gtest.h>

#include "platform/curl/program_client.hpp"
#include "platform/json/text.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace radio = service::radio;
using Json = platform::json::Json;

TEST(RadioLogo, FitsInside256ByAnAreaAverage) {
  TempDir dir;
  const struct {
    int w, h;
    // The longer side shrinks to 256 and the other keeps the ratio, but never falls below one
    // pixel: 300x1 would give 0.85 and 1000x3 gives 0.77, both stored as 1. Pictures that already
    // fit are not enlarged.
    std::string stored;
  } cases[] = {{512, 256, "256x128"}, {300, 1, "256x1"}, {1000, 3, "256x1"}, {100, 100, "100x100"}, {100, 50, "100x50"}};
  for (const auto& c : cases) {
    const fs::path source = dir.path() / "source.png";
    ASSERT_EQ(magick({"-size", std::to_string(c.w) + "x" + std::to_string(c.h), "gradient:red-blue", source.string()}), "");
    // Nothing here creates the "out" folder, so save_logo has to make the missing parent itself.
    const fs::path target = dir.path() / "out" / (std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    ASSERT_TRUE(radio::save_logo(read_bytes(source), target)) << c.stored;
    EXPECT_EQ(identify(target, "%wx%h %m"), c.stored + " PNG");
  }
  // A 512×2 checkerboard: each target pixel the mean of two white and two black ones.
  const fs::path board = dir.path() / "board.png";
  // The colour options ask ImageMagick for an ordinary RGB picture instead of the pattern's own
  // gray form.
  ASSERT_EQ(magick({"-size", "512x2", "pattern:gray50", "-colorspace", "sRGB", "-type", "TrueColor", board.string()}), "");
  // Proves that the source really holds pure black and pure white. A board that was already gray
  // would pass the check below without any averaging.
  ASSERT_EQ(identify(board, "%[fx:minima.r*255] %[fx:maxima.r*255]"), "0 255");
  const fs::path small = dir.path() / "board_small.png";
  ASSERT_TRUE(radio::save_logo(read_bytes(board), small));
  // Each 2x2 block averages to (0 + 0 + 255 + 255) / 4 = 127.5, stored as 128. Picking single
  // pixels instead would leave 0 or 255 in the result.
  EXPECT_EQ(identify(small, "%wx%h %[fx:minima.r*255] %[fx:maxima.r*255]"), "256x1 128 128");
  // Transparency stays.
  const fs::path clear = dir.path() / "clear.png";
  // Large enough to be scaled, so the alpha channel has to survive the averaging and not just a
  // plain copy.
  ASSERT_EQ(magick({"-size", "400x400", "xc:rgba(255,0,0,0.5)", clear.string()}), "");
  ASSERT_TRUE(radio::save_logo(read_bytes(clear), dir.path() / "clear_small.png"));
  EXPECT_EQ(identify(dir.path() / "clear_small.png", "%wx%h %A"), "256x256 True");
}

TEST(RadioLogo, IconsThroughOurReader) {
  TempDir dir;
  // An icon can hold several pictures, and the largest must be chosen: "256,32" gives 256x256. The
  // 300x300 source appears in no result, because the icon holds only the listed sizes.
  const struct {
    const char* sizes;
    std::string stored;
  } cases[] = {{"256,32", "256x256"}, {"64,16", "64x64"}, {"48", "48x48"}};
  for (const auto& c : cases) {
    const fs::path icon = dir.path() / "favicon.ico";
    ASSERT_EQ(magick({"-size", "300x300", "xc:rgba(0,0,255,1)", "-define", std::string("icon:auto-resize=") + c.sizes,
                      icon.string()}),
              "");
    const fs::path target = dir.path() / (std::string(c.sizes) + ".png");
    ASSERT_TRUE(radio::save_logo(read_bytes(icon), target)) << c.sizes;
    // Icon bitmaps store blue before red. For a pure blue source the means must be red 0 and blue
    // 255; swapped channels would give 255,0.
    EXPECT_EQ(identify(target, "%wx%h %[fx:round(mean.r*255)],%[fx:round(mean.b*255)]"), c.stored + " 0,255") << c.sizes;
  }
  // A cut directory, and entries outside the file.
  std::vector<std::uint8_t> bad = {0, 0, 1, 0, 2, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xff, 0xff, 0, 0, 22, 0, 0, 0};
  EXPECT_FALSE(radio::save_logo(bad, dir.path() / "bad.png"));
  // Five bytes are one short of the icon header itself.
  bad.resize(5);
  EXPECT_FALSE(radio::save_logo(bad, dir.path() / "bad.png"));
}

TEST(RadioLogo, RefusesWhatIsNotAnAllowedPicture) {
  TempDir dir;
  const fs::path svg = dir.path() / "logo.svg";
  // Well-formed SVG: it is refused for its format, not for being damaged.
  write_bytes(svg, {'<', 's', 'v', 'g', ' ', 'x', 'm', 'l', 'n', 's', '=', '"', 'h', 't', 't', 'p', ':', '/', '/', 'w', 'w',
                    'w', '.', 'w', '3', '.', 'o', 'r', 'g', '/', '2', '0', '0', '0', '/', 's', 'v', 'g', '"', '/', '>'});
  const fs::path bmp = dir.path() / "logo.bmp";
  ASSERT_EQ(magick({"-size", "10x10", "xc:red", bmp.string()}), "");
  // The cases cover two unsupported formats, a PNG made for 10'000 by 5'000 pixels, and three
  // bytes of no format.
  for (const auto& bytes : {read_bytes(svg), read_bytes(bmp), declared_png(10'000, 5'000), std::vector<std::uint8_t>{1, 2, 3}}) {
    EXPECT_FALSE(radio::save_logo(bytes, dir.path() / "out.png"));
    // A refusal must leave nothing at the target. The cases share one path, so a file left by one
    // would also fail those after it.
    EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
  }
}

TEST(RadioLogo, MediaHostThumbnails) {
  const std::string host = "upload.example.org";
  // A null `fetched` means that the address must come back unchanged. The width becomes 330 only
  // on the given host, below a /thumb/ folder, and where digits stand before "px-"; a prefix such
  // as "lossy-page1-" is kept.
  const struct {
    const char* address;
    const char* fetched;
  } cases[] = {
      {"https://upload.example.org/w/thumb/a/ab/Logo.png/120px-Logo.png",
       "https://upload.example.org/w/thumb/a/ab/Logo.png/330px-Logo.png"},
      {"https://upload.example.org/w/thumb/a/ab/Logo.png/lossy-page1-120px-Logo.png",
       "https://upload.example.org/w/thumb/a/ab/Logo.png/lossy-page1-330px-Logo.png"},
      {"https://upload.example.org/w/thumb/a/ab/Logo.png/px-Logo.png", nullptr},
      {"https://upload.example.org/w/thumb/a/ab/Logo.png/apx-Logo.png", nullptr},
      {"https://upload.example.org/w/a/ab/120px-Logo.png", nullptr},
      {"https://other.example.org/w/thumb/a/ab/Logo.png/120px-Logo.png", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(radio::thumbnail_address(c.address, host), c.fetched ? c.fetched : c.address) << c.address;
}

TEST(RadioLogo, DownloadsOnceAndRemembersFailures) {
  TempDir dir;
  const TestCa ca(dir.path());
  platform::curl::set_program_ca_file(ca.ca_cert.string());
  FakeCatalogue site(dir.path(), ca.server_cert, ca.server_key);
  const std::string base = "https://127.0.0.1:" + std::to_string(site.port());
  const fs::path png = dir.path() / "logo.png";
  ASSERT_EQ(magick({"-size", "512x256", "xc:green", png.string()}), "");
  const fs::path big = dir.path() / "big.bin";
  // One byte more than the limit allows.
  write_bytes(big, std::vector<std::uint8_t>(radio::max_logo_bytes + 1, 'x'));
  // /logo.png and /other.png serve the same file, so any difference between their stored logos
  // comes from the address alone.
  site.set_fixture({{"routes",
                     {{"/logo.png", {{"file", png.string()}}},
                      {"/other.png", {{"file", png.string()}}},
                      {"/big.png", {{"file", big.string()}}},
                      {"/cut.png", {{"file", png.string()}, {"cut", true}}},
                      {"/gone.png", {{"status", 404}}}}}});
  radio::set_logo_folder(dir.path() / "radios");
  // Starts with no remembered failures, so the first call for each address below really goes to
  // the server.
  radio::reset_logo_failures();
  const auto requests = [&](const std::string& path) {
    const auto response = platform::curl::CLIENT().get(base + "/_log");
    if (!response) throw std::runtime_error(response.error().text);
    const Json log = platform::json::parse(response->body).value();
    return std::count_if(log.begin(), log.end(), [&](const Json& e) { return e["path"] == path; });
  };

  const auto first = radio::fetch_logo(base + "/logo.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(identify(*first, "%wx%h %m"), "256x128 PNG");
  // The second call returns the same path while the count stays at one, so it was answered from
  // the stored file.
  EXPECT_EQ(radio::fetch_logo(base + "/logo.png"), first);
  EXPECT_EQ(requests("/logo.png"), 1);
  const auto other = radio::fetch_logo(base + "/other.png");
  ASSERT_TRUE(other);
  // Same picture, different address: each address gets its own file.
  EXPECT_NE(*other, *first);

  // Too large, broken off, and status 404. Each is asked for twice but requested once, so the
  // second nullopt comes from the remembered failure and not from the network.
  for (const char* path : {"/big.png", "/cut.png", "/gone.png"}) {
    EXPECT_EQ(radio::fetch_logo(base + path), std::nullopt) << path;
    EXPECT_EQ(radio::fetch_logo(base + path), std::nullopt) << path;
    EXPECT_EQ(requests(path), 1) << path;
  }
  // Neither address begins with an http or https scheme, and both give no logo.
  for (const std::string address : {"data:image/png;base64,AAAA", "//127.0.0.1/logo.png"})
    EXPECT_EQ(radio::fetch_logo(address), std::nullopt);
  // One file for each of the two successful addresses. The extension check would also catch a
  // temporary file left under another name.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "radios")) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2u);  // no partial file of a failure
}

}  // namespace
}  // namespace kal::test

// Pictures downloaded for embedding, from the fake catalogue on loopback:
// statuses, the size cap on announced, exact and endless bodies, refused
// schemes, the copy's name and its private folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <fstream>

#include "commands/tags/image_download_command.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace tags = kal::commands::tags;
using kal::platform::json::Json;

// Each fixture test gives the fake server a table of routes, passes one of its addresses to
// prepare_image_from_url, and checks either the French error text or the returned path and image
// data. SetUp points TMPDIR at a directory of the test's own, so copies() lists just what that
// test left in the per-user folder. Source files live in a separate directory and never count as
// copies. The last test needs no server: it compares download_copy_name with a hash computed by
// Python.
class ImageDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    // Only the path is worked out here; the folder is not created. The name carries the user id
    // and has to match the one the download code uses, as the path comparison further down checks.
    copies_ = tmp_.path() / ("kalvestra-" + std::to_string(::getuid()));
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }
  void routes(const Json& routes) { fake_.set_fixture({{"routes", routes}}); }
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = files_.path() / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned and served or resized.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A sparse file of zeros.
  fs::path sized(const std::string& name, std::uintmax_t size) {
    const fs::path p = file(name, "");
    fs::resize_file(p, size);
    return p;
  }
  // If the folder does not exist, the error code is set and the loop has nothing to visit, so the
  // result is empty. A refused download therefore passes whether or not it created the folder.
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copies_, ec)) out.push_back(e.path().filename().string());
    return out;
  }

  kal::test::TempDir tmp_;
  kal::test::TempDir files_;
  // Declared before fake_, which is built from its path. Members are destroyed in reverse order,
  // so the server goes before its directory.
  kal::test::TempDir server_dir_;
  kal::test::FakeCatalogue fake_{server_dir_.path()};
  fs::path copies_;
};

// First in the binary, so the peak resident size is this download's.
TEST_F(ImageDownloadTest, AnEndlessBodyIsCutAtTheCap) {
  routes({{"/endless", {{"endless", true}}}});
  EXPECT_EQ(tags::prepare_image_from_url(fake_.base() + "/endless").error(), "Image trop lourde (20 Mo).");
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports the peak in kB, so the limit is 102400 kB, or 100 MiB. The peak never falls
  // again, which is why an earlier test with large buffers would spoil this reading.
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "kB";
  EXPECT_TRUE(copies().empty());
}

TEST_F(ImageDownloadTest, StatusesAndTheSizeCap) {
  // The cap is 20 * 1024 * 1024 = 20971520 bytes: "/exact" has that size and "/over" one byte
  // more. "/announced" is 50 * 1024 * 1024 bytes, which gives the "50 Mo" in its message.
  routes({{"/exact", {{"file", sized("exact", 20971520).string()}}},
          {"/over", {{"file", sized("over", 20971521).string()}}},
          {"/announced", {{"file", sized("announced", 52428800).string()}}},
          {"/endless", {{"endless", true}}},
          {"/empty", {{"body", ""}}},
          {"/to-file", {{"redirect", "file:///etc/passwd"}}}});
  EXPECT_EQ(tags::prepare_image_from_url(fake_.base() + "/missing").error(),
            "Téléchargement de l'image : 404 Not Found");
  // Exactly the cap goes on to the preparation, one byte more does not.
  const std::string exact = tags::prepare_image_from_url(fake_.base() + "/exact").error();
  // The body is all zeros and no picture, so failing as unreadable shows that it passed the size
  // check. Only the start is compared, as the rest is the decoder's own wording.
  EXPECT_TRUE(exact.starts_with("Fichier illisible ou mal formé : ")) << exact;
  EXPECT_EQ(tags::prepare_image_from_url(fake_.base() + "/over").error(), "Image trop lourde (20 Mo).");
  // An announced length over the cap is refused with that length, unread.
  EXPECT_EQ(tags::prepare_image_from_url(fake_.base() + "/announced").error(), "Image trop lourde (50 Mo).");
  EXPECT_EQ(tags::prepare_image_from_url(fake_.base() + "/empty").error(), "Image vide.");
  EXPECT_TRUE(
      tags::prepare_image_from_url("file:///etc/passwd").error().starts_with("Téléchargement de l'image : "));
  // The scheme rule must hold for the target of a redirect too, not just for the address passed
  // in.
  EXPECT_TRUE(tags::prepare_image_from_url(fake_.base() + "/to-file")
                  .error()
                  .starts_with("Téléchargement de l'image : "));
  // Covers the "/exact" body as well, which was downloaded in full and failed only afterwards.
  EXPECT_TRUE(copies().empty());
}

TEST_F(ImageDownloadTest, CopiesAreNamedByTheUrlAndKeptPrivately) {
  const fs::path png = kal::test::make_picture(800, 600, "png");
  routes({{"/a.png", {{"file", png.string()}}}});
  const std::string url = fake_.base() + "/a.png";
  // A link planted at the name is replaced, its target untouched.
  fs::create_directories(copies_);
  // Replaces the mode left by the umask with owner-only access. A folder with more than that is
  // refused, as the end of this test shows.
  fs::permissions(copies_, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path victim = file("victim", "keep me");
  // The name depends on the address and the body alone, so it can be computed before the download
  // and used for the link.
  const std::string name = tags::download_copy_name(url, kal::test::read_bytes(png));
  fs::create_symlink(victim, copies_ / name);

  auto first = tags::prepare_image_from_url(url);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, (copies_ / name).string());
  EXPECT_TRUE(first->path.ends_with(".png"));
  // Writing through the link would have changed this file. Together with the next check it shows
  // that the copy took the link's place as a regular file.
  EXPECT_EQ(kal::test::read_file(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(copies_ / name));
  EXPECT_EQ(kal::test::read_bytes(first->path), kal::test::read_bytes(png));
  // An 800 by 600 PNG is kept as it is, so the final size, the original size and the size on disk
  // are all equal.
  EXPECT_EQ(first->image.recompressed, false);
  EXPECT_EQ(first->image.bytes, fs::file_size(png));
  EXPECT_EQ(first->image.original_bytes, fs::file_size(png));
  const Json json = *first;
  EXPECT_EQ(json.begin().key(), "path");
  // Pins the number of keys in the serialized result; adding or removing a field means changing
  // this number.
  EXPECT_EQ(json.size(), 8u);
  auto second = tags::prepare_image_from_url(url);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, first->path);
  // The same address and body give the same name, so the second download replaces the first copy
  // instead of adding one.
  EXPECT_EQ(copies().size(), 1u);

  // The extension follows the body's first bytes, which know neither TIFF
  // nor BMP; BMP is no picture the preparation decodes, so it leaves no copy.
  const fs::path tiff = kal::test::make_picture(40, 30, "tiff");
  const fs::path bmp = kal::test::make_picture(40, 30, "bmp");
  routes({{"/a.png", {{"file", png.string()}}},
          {"/t", {{"file", tiff.string()}}},
          {"/b", {{"file", bmp.string()}}}});
  auto odd = tags::prepare_image_from_url(fake_.base() + "/t");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_TRUE(odd->path.ends_with(".img")) << odd->path;
  EXPECT_EQ(kal::test::read_bytes(odd->path), kal::test::read_bytes(tiff));
  EXPECT_EQ(odd->image.width, 40u);
  EXPECT_TRUE(tags::prepare_image_from_url(fake_.base() + "/b")
                  .error()
                  .starts_with("Fichier illisible ou mal formé : image invalide : "));
  // The PNG and the TIFF remain; the BMP, refused by the preparation, adds nothing.
  EXPECT_EQ(copies().size(), 2u);

  // A folder that is open to others is refused.
  fs::permissions(copies_, fs::perms::owner_all | fs::perms::group_read, fs::perm_options::replace);
  // This address succeeded twice above, so the group's read permission is what makes it fail now.
  EXPECT_TRUE(tags::prepare_image_from_url(url).error().starts_with("Écriture du fichier temporaire : "));
}

TEST(ImageDownloadName, SipHashAndExtensions) {
  const std::string url = "https://example.org/cover.jpg?size=large";
  // Python hashes the address followed by the byte 0xff. Its hash is signed, and the modulo maps
  // it to an unsigned 64-bit value: -2 becomes fffffffffffffffe.
  const auto python = kal::test::run_process(
      {"/usr/bin/python3", "-c",
       "import sys; print('%016x' % (hash(sys.argv[1].encode() + b'\\xff') % 2**64))", url},
      [] {
        auto env = kal::test::isolated_env(fs::temp_directory_path());
        // Turns off Python's per-process hash randomization, without which the digits would differ
        // from run to run.
        env.push_back("PYTHONHASHSEED=0");
        return env;
      }(),
      std::chrono::seconds(30));
  ASSERT_EQ(python.status, 0) << python.err;
  const std::string digits = python.out.substr(0, 16);
  struct Case {
    std::string body;
    const char* extension;
  };
  // The WEBP body is built with an explicit length of 16, because a plain literal would stop at
  // the first zero byte and leave "RIFF", which is the separate "img" case. The empty body checks
  // that short input falls back to "img" too.
  const Case cases[] = {{"\x89PNG....", "png"},
                        {"\xFF\xD8", "jpg"},
                        {"GIF89a", "gif"},
                        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
                        {"BM......", "img"},
                        {"RIFF", "img"},
                        {"", "img"}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> body(c.body.begin(), c.body.end());
    // The digits are the same for all cases because they come from the address alone. Its ".jpg"
    // has no influence: the extension follows the body.
    EXPECT_EQ(tags::download_copy_name(url, body), "kalvestra-cover-" + digits + "." + c.extension)
        << c.extension;
  }
}

}  // namespace

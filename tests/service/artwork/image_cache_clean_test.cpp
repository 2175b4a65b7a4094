// The image cache cleaning on a real covers tree whose file times are set
// by utimensat, against the references of a real database.
#include "service/artwork/image_cache_clean.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helper/library/thumbnail_helper.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace artwork = kal::service::artwork;
using kal::test::exec;

// Each test builds a covers tree with file(), names the pictures in use with reference(), then
// compares the text from clean() and the files left on disk. Temporary directory and database are
// members of the fixture, so no reference passes from one test to the next, which matters because
// an empty set of references is a case of its own.
class ImageCacheCleanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set here. The folder appears with the first call of file(), so a test that
    // never calls it runs the cleaning over a folder this fixture has not created.
    covers_ = dir_.path() / "covers";
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
  }
  void TearDown() override { pool_->close(); }

  // A file of `bytes` bytes (or a copy of `from`) modified `minutes` ago.
  fs::path file(const fs::path& relative, int minutes, std::size_t bytes = 1000, const fs::path& from = {}) {
    const fs::path path = covers_ / relative;
    fs::create_directories(path.parent_path());
    // With a source picture given, `bytes` plays no part, which is why those callers pass 0.
    if (from.empty())
      kal::test::write_bytes(path, std::vector<std::uint8_t>(bytes, 7));
    else
      fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    // The age is set last, since writing or copying the content moves the modification time to the
    // present.
    age(path, minutes);
    return path;
  }
  static void age(const fs::path& path, int minutes) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // 59 minutes puts the time 3540 seconds back and 120 minutes 7200. Access and modification
    // time get the same value.
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    // ASSERT returns from age() alone: file() still goes on and returns its path, with the test
    // already marked as failed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  // The counter makes each name_key differ (k1, k2, ...) within a test. The value is pasted into
  // the SQL text, so it must hold no single quote.
  void reference(const std::string& value) {
    exec(*pool_, "INSERT INTO composer_images (name_key, image_url) VALUES ('k" + std::to_string(++refs_) +
                     "', '" + value + "')");
  }
  // Folds both outcomes into one string, the counts as JSON or the message after "error ", so that
  // a test needs a single comparison.
  std::string clean() {
    auto r = artwork::clean_image_cache(*pool_, covers_);
    return r ? kal::platform::json::Json(*r).dump() : "error " + r.error();
  }

  kal::test::TempDir dir_;
  fs::path covers_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
  int refs_ = 0;
};

// The file is unreferenced and two hours old, which would make it deletable in the other tests. It
// stays because the run is refused when the database names no picture.
TEST_F(ImageCacheCleanTest, NoReferenceAtAllTouchesNothing) {
  const auto kept = file("albums/full/a.jpg", 120);
  EXPECT_EQ(clean(), "error Aucune image référencée : nettoyage annulé par prudence");
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(ImageCacheCleanTest, AnEmptyTreeAnswersZeros) {
  // One reference is needed to get past the refusal for an empty set, even though no such file
  // exists.
  reference("/x/albums/full/a.jpg");
  EXPECT_EQ(clean(), R"({"supprimes":0,"alleges":0,"liberes":0})");
}

TEST_F(ImageCacheCleanTest, KeysFoldersAgesAndLinks) {
  reference("/somewhere/albums/full/Kept.JPG");  // any case, any folder
  reference("C:\\old\\covers\\back.jpg");        // backslashes
  reference("");                                 // no key
  // A second source of references: without the artists table being read, artist_a.jpg would go
  // like artist_b.jpg.
  exec(*pool_,
       "INSERT INTO artists (id, name, name_normalized, sort_name, image_url) "
       "VALUES ('a', 'A', 'a', 'A', '/p/artists/full/artist_a.jpg')");
  struct Entry {
    const char* path;
    int minutes;
    bool stays;
  };
  // The age limit lies above 59 minutes and at or below 120: recent.jpg and old.jpg are both
  // unreferenced and differ only in that. The podcasts and flou entries are old and unreferenced
  // too, yet stay because of their folder.
  const std::vector<Entry> entries = {
      {"albums/full/kept.jpg", 120, true},      {"albums/1x/KEPT.jpg", 120, true},
      {"albums/2x/kept.jpg", 120, true},        {"albums/1x/gone.jpg", 120, false},
      {"albums/full/back.jpg", 120, true},      {"albums/full/recent.jpg", 59, true},
      {"albums/full/old.jpg", 120, false},      {"albums/albums/full/stray.jpg", 120, false},
      {"artists/full/artist_a.jpg", 120, true}, {"artists/2x/artist_b.jpg", 120, false},
      {"podcasts/full/p.jpg", 120, true},       {"flou/x.jpg", 120, true},
  };
  for (const auto& e : entries) file(e.path, e.minutes, 1000);
  const fs::path target = file("elsewhere.jpg", 120);
  fs::create_symlink(target, covers_ / "albums/full/link.jpg");
  // Four entries have `stays` false (gone, old, stray, artist_b) at 1000 bytes each, hence 4000
  // bytes freed.
  EXPECT_EQ(clean(), R"({"supprimes":4,"alleges":0,"liberes":4000})");
  for (const auto& e : entries) EXPECT_EQ(fs::exists(covers_ / e.path), e.stays) << e.path;
  EXPECT_TRUE(fs::is_symlink(covers_ / "albums/full/link.jpg")) << "a link is not deleted";
  EXPECT_TRUE(fs::exists(target)) << "nor followed";
}

TEST_F(ImageCacheCleanTest, LargeReferencedPicturesAreRewrittenInPlaceAtomically) {
  const fs::path big = dir_.path() / "big.jpg";
  // Noise makes the gradient compress badly, so that the file reaches the minimum size for
  // shrinking, which is checked below.
  ASSERT_EQ(kal::test::magick({"-size", "3000x3000", "gradient:red-blue", "-attenuate", "0.4", "+noise",
                               "Gaussian", "-quality", "80", big.string()}),
            "");
  const auto bytes = kal::test::read_bytes(big);
  ASSERT_GE(bytes.size(), kal::helper::library::shrink_min_bytes);
  // The same helper gives the expected bytes, so the later comparison relies on it giving equal
  // output for equal input.
  const auto expected = kal::helper::library::shrink_image(bytes);
  ASSERT_TRUE(expected) << "the picture shrinks";
  const fs::path small = dir_.path() / "small.jpg";
  ASSERT_EQ(kal::test::magick({"-size", "300x300", "xc:teal", small.string()}), "");

  reference("/c/albums/full/big.jpg");
  reference("/c/albums/full/small.jpg");
  // The three copies share one file name, so a single reference protects them all and only the
  // folder decides which one is rewritten.
  const auto full = file("albums/full/big.jpg", 120, 0, big);
  const auto x1 = file("albums/1x/big.jpg", 120, 0, big);
  const auto x2 = file("albums/2x/big.jpg", 120, 0, big);
  const auto kept_small = file("albums/full/small.jpg", 120, 0, small);
  struct stat before {};
  ASSERT_EQ(::stat(full.c_str(), &before), 0);

  // The gain of one file only: had the 1x and 2x copies been shrunk as well, the total would be
  // three times this.
  const auto freed = bytes.size() - expected->size();
  EXPECT_EQ(clean(), R"({"supprimes":0,"alleges":1,"liberes":)" + std::to_string(freed) + "}");
  EXPECT_EQ(kal::test::read_bytes(full), *expected);
  struct stat after {};
  ASSERT_EQ(::stat(full.c_str(), &after), 0);
  // Writing into the existing file would keep its inode number.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(kal::test::read_bytes(x1), bytes) << "thumbnails are never rewritten";
  EXPECT_EQ(kal::test::read_bytes(x2), bytes);
  EXPECT_EQ(kal::test::read_bytes(kept_small), kal::test::read_bytes(small));
  // The two entries are big.jpg and small.jpg.
  EXPECT_EQ(std::distance(fs::directory_iterator(covers_ / "albums/full"), fs::directory_iterator()), 2)
      << "no temporary file left";
}

TEST(ReferenceKey, LastComponentInLowerCase) {
  // Both slash styles separate components and a trailing slash is ignored, so "/a/b/" gives "b".
  // An empty value or a final ".." gives no key, and lower-casing reaches beyond ASCII.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/a/b/Cover.JPG", "cover.jpg"}, {"C:\\x\\Y.png", "y.png"}, {"", std::nullopt},         {"/a/b/", "b"},
      {"/a/..", std::nullopt},         {"ÉTÉ.jpg", "été.jpg"},    {"plain.jpg", "plain.jpg"},
  };
  for (const auto& [value, key] : cases) EXPECT_EQ(artwork::reference_key(value), key) << value;
}

}  // namespace

// Image work on many threads at once, as the import's analysis workers run
// it: variant jobs give readable JPEGs of their own covers, at their sizes,
// and many small resizes give what one thread gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/files/atomic_write.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/vips/ops.hpp"
#include "support/process.hpp"

namespace {

namespace lib = kal::helper::library;
namespace vips = kal::platform::vips;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int cover_count = 200;
constexpr int thread_count = 8;

struct Shape {
  int width, height;
};
// Square, wide and tall covers in turn.
constexpr Shape shapes[] = {{600, 600}, {600, 400}, {400, 600}};

struct Cover {
  fs::path full, variant;
  Shape shape;
  int red, green;  // flat bands; blue is a gradient
};

// A JPEG of flat red and green bands and a blue ramp, different per cover.
Cover make_cover(const fs::path& covers, int i) {
  Cover cover{covers / "full" / ("c" + std::to_string(i) + ".jpg"),
              covers / "1x" / ("c" + std::to_string(i) + ".jpg"), shapes[i % std::size(shapes)],
              20 + (i * 37) % 216, 20 + (i * 91) % 216};
  const auto [w, h] = cover.shape;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(cover.red);
      p[1] = static_cast<std::uint8_t>(cover.green);
      p[2] = static_cast<std::uint8_t>(x * 255 / w);
    }
  auto image = vips::from_pixels(pixels, w, h, 3);
  auto jpeg =
      image ? vips::save_jpeg(*image, 90) : kal::Result<std::vector<std::uint8_t>>(kal::fail(image.error()));
  EXPECT_TRUE(jpeg) << jpeg.error();
  if (jpeg) {
    EXPECT_TRUE(
        kal::helper::files::write_file_atomic(cover.full, *jpeg, kal::helper::files::Existing::replace));
  }
  return cover;
}

// Runs `work` on thread_count threads started together; false when they
// have not all finished by the deadline (they are left running).
template <class Work>
bool on_threads(Work work) {
  // Shared with the threads, so that a timed-out run leaves them nothing dangling.
  struct Run {
    std::latch start{thread_count};
    std::mutex lock;
    std::condition_variable changed;
    int finished = 0;
  };
  auto run = std::make_shared<Run>();
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t)
    threads.emplace_back([run, work] {
      run->start.arrive_and_wait();
      work();
      std::lock_guard hold(run->lock);
      ++run->finished;
      run->changed.notify_all();
    });
  std::unique_lock hold(run->lock);
  const bool done = run->changed.wait_for(hold, 10min, [&] { return run->finished == thread_count; });
  hold.unlock();
  for (auto& thread : threads) done ? thread.join() : thread.detach();
  return done;
}

// The pixels of a small picture resized to 25 × 25.
kal::Result<std::vector<std::uint8_t>> small_resize(const std::vector<std::uint8_t>& samples, int side) {
  auto source = vips::from_pixels(samples, side, side, 3);
  if (!source) return kal::fail(source.error());
  auto small = vips::resize_to(*source, 25, 25, vips::Kernel::lanczos3);
  if (!small) return kal::fail(small.error());
  return vips::pixels(*small);
}

TEST(ThumbnailConcurrencyTest, SmallResizesOnEightThreadsMatchOneThread) {
  // Small pictures: each thread builds and frees resize kernels many times a second.
  constexpr int side = 120, rounds = 400;
  auto samples = std::make_shared<std::vector<std::uint8_t>>(side * side * 3);
  for (std::size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const auto expected = small_resize(*samples, side);
  ASSERT_TRUE(expected) << expected.error();
  ASSERT_EQ(expected->size(), 25u * 25 * 3);

  auto mismatches = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(on_threads([=] {
    for (int i = 0; i < rounds; ++i)
      if (auto got = small_resize(*samples, side); !got || *got != *expected) ++*mismatches;
  })) << "the resizes did not finish";
  EXPECT_EQ(*mismatches, 0);
}

TEST(ThumbnailConcurrencyTest, VariantJobsOnEightThreadsGiveTheirOwnPictures) {
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const fs::path covers = dir.path() / "covers" / "albums";
  fs::create_directories(covers / "full");
  auto jobs = std::make_shared<std::vector<Cover>>();
  for (int i = 0; i < cover_count; ++i) jobs->push_back(make_cover(covers, i));
  ASSERT_FALSE(HasFailure());

  auto next = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(on_threads([next, jobs] {
    for (int i; (i = next->fetch_add(1)) < cover_count;)
      lib::run_variant_job((*jobs)[i].variant, (*jobs)[i].full, lib::bound_1x);
  })) << "the variant jobs did not finish";

  // Read back by ImageMagick in one run: size, format and mean colour per file.
  std::vector<std::string> argv{"/usr/bin/identify", "-format",
                                "%f %w %h %m %[fx:int(255*mean.r+0.5)] "
                                "%[fx:int(255*mean.g+0.5)]\n"};
  for (const auto& cover : *jobs) argv.push_back(cover.variant.string());
  const auto read = kal::test::run_process(argv, {"PATH=/usr/bin:/bin", "LANG=C", "MAGICK_THREAD_LIMIT=1"},
                                           std::chrono::minutes(5));
  ASSERT_EQ(read.status, 0) << read.err;
  std::istringstream lines(read.out);
  int seen = 0;
  for (std::string name, format; lines >> name;) {
    std::uint32_t w = 0, h = 0;
    int red = 0, green = 0;
    lines >> w >> h >> format >> red >> green;
    const Cover& cover = (*jobs)[seen++];
    ASSERT_EQ(name, cover.variant.filename().string());
    const auto expected = lib::variant_size(cover.shape.width, cover.shape.height, lib::bound_1x);
    EXPECT_EQ(std::make_pair(w, h), expected) << name;
    EXPECT_EQ(format, "JPEG") << name;
    EXPECT_NEAR(red, cover.red, 4) << name;
    EXPECT_NEAR(green, cover.green, 4) << name;
  }
  EXPECT_EQ(seen, cover_count);
}

}  // namespace

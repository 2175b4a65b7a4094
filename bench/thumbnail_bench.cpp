// Thumbnails of 500 covers of 1500 × 1500: our variant job (on one thread and
// on the thumbnail pool's thread count) next to vipsthumbnail on the same
// files, with the ratio.
#include <fmt/core.h>
#include <sys/wait.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helper/files/atomic_write.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "helper/library/thumbnail_pool.hpp"
#include "platform/vips/ops.hpp"

namespace fs = std::filesystem;
namespace lib = kal::helper::library;
namespace vips = kal::platform::vips;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int side = 1500;

// 500, or KAL_THUMBNAIL_BENCH_COVERS for a quicker run.
int cover_count() {
  static const int count = [] {
    const char* text = std::getenv("KAL_THUMBNAIL_BENCH_COVERS");
    int value = 0;
    if (text != nullptr) std::from_chars(text, text + std::strlen(text), value);
    return value > 0 ? value : 500;
  }();
  return count;
}

// Smooth colour fields with rings, different for each cover.
std::vector<fs::path> make_covers(const fs::path& folder) {
  std::vector<fs::path> files;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 3);
  std::vector<float> rings(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      rings[static_cast<std::size_t>(y) * side + x] =
          static_cast<float>(std::hypot(x - side / 2.0, y - side / 3.0));
  std::uint8_t wave[1024];
  for (int k = 0; k < 1024; ++k)
    wave[k] = static_cast<std::uint8_t>(127 + 120 * std::sin(k * 2 * M_PI / 1024));
  for (int i = 0; i < cover_count(); ++i) {
    const float scale = 1024.0f / (2 * static_cast<float>(M_PI) * (9.0f + i % 7));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * side + x;
        auto* p = &pixels[at * 3];
        p[0] = wave[(static_cast<int>(rings[at] * scale) + i * 37) & 1023];
        p[1] = static_cast<std::uint8_t>(x * 255 / side);
        p[2] = static_cast<std::uint8_t>((y + i * 3) * 255 / side % 256);
      }
    auto image = vips::from_pixels(pixels, side, side, 3);
    auto jpeg = image ? vips::save_jpeg(*image, 88) : kal::Result<std::vector<std::uint8_t>>();
    if (!image || !jpeg) {
      fmt::print(stderr, "cannot make cover {}\n", i);
      std::exit(1);
    }
    fs::path file = folder / "full" / fmt::format("cover{:03}.jpg", i);
    if (!kal::helper::files::write_file_atomic(file, *jpeg, kal::helper::files::Existing::replace))
      std::exit(1);
    files.push_back(file);
  }
  return files;
}

double ours(const std::vector<fs::path>& files, const fs::path& out, int threads) {
  fs::remove_all(out);
  fs::create_directories(out);
  tbb::task_arena arena(threads, 0);
  const auto start = Clock::now();
  arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      lib::run_variant_job(out / files[i].filename(), files[i], lib::bound_1x);
    });
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return files.size() / seconds;
}

double peer(const std::vector<fs::path>& files, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> args = {"/usr/bin/vipsthumbnail", "-s", "250", "-o",
                                   (out / "%s.jpg[Q=75,strip]").string()};
  for (const auto& f : files) args.push_back(f.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return files.size() / seconds;
}

}  // namespace

int main() {
  // Each line reaches a pipe when printed, also from a run that dies later.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char pattern[] = "/tmp/kal-thumbnail-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root(pattern);
  fs::create_directories(root / "albums" / "full");
  fmt::print("thumbnail_bench: making {} covers of {} × {}…\n", cover_count(), side, side);
  const auto files = make_covers(root / "albums");

  const int pool = static_cast<int>(lib::thumbnail_pool::thread_count());
  const double one = ours(files, root / "albums" / "1x", 1);
  const double many = ours(files, root / "albums" / "1x", pool);
  const double theirs = access("/usr/bin/vipsthumbnail", X_OK) == 0 ? peer(files, root / "peer") : 0;
  fmt::print("thumbnail_bench: ours, 1 thread:          {:8.1f} thumbnails/s\n", one);
  fmt::print("thumbnail_bench: ours, pool of {} threads: {:8.1f} thumbnails/s\n", pool, many);
  if (theirs > 0) {
    fmt::print("thumbnail_bench: vipsthumbnail (1 process, its own threads): {:8.1f} thumbnails/s\n", theirs);
    fmt::print("thumbnail_bench: ratio ours(pool) / vipsthumbnail = {:.2f}\n", many / theirs);
  } else {
    fmt::print("thumbnail_bench: vipsthumbnail not available\n");
  }
  fs::remove_all(root);
  return 0;
}

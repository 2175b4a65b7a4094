// Thumbnails of 500 covers of 1500 × 1500: our variant job (on one thread and
// on the thumbnail pool's thread count) next to vipsthumbnail on the same
// files, with the ratio. Then the radio logo: a 4000 × 3000 JPEG and a
// 2000 × 2000 PNG through save_logo beside vipsthumbnail -s 256, time and
// peak RSS of each in a child process.
#include <fmt/core.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helper/files/atomic_write.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "helper/library/thumbnail_pool.hpp"
#include "platform/vips/ops.hpp"
#include "service/radio/radio_logo.hpp"

namespace fs = std::filesystem;
namespace lib = kal::helper::library;
namespace vips = kal::platform::vips;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int side = 1500;

// 500, or KAL_THUMBNAIL_BENCH_COVERS for a quicker run.
int cover_count() {
  // The static is set on the first call, so every later call gives the same count. from_chars
  // leaves 0 for text that does not start with a number, and anything not above 0 falls back:
  // "abc" and "-5" give 500, "20x" gives 20.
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
  // The distance of each pixel from the centre (750, 500) is the same for all covers, so the 2.25
  // million hypot calls are made once, outside the cover loop.
  std::vector<float> rings(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      rings[static_cast<std::size_t>(y) * side + x] =
          static_cast<float>(std::hypot(x - side / 2.0, y - side / 3.0));
  // One full sine period in 1024 steps, so the pixel loop looks values up instead of calling sin.
  // 127 ± 120 stays within a byte.
  std::uint8_t wave[1024];
  for (int k = 0; k < 1024; ++k)
    wave[k] = static_cast<std::uint8_t>(127 + 120 * std::sin(k * 2 * M_PI / 1024));
  for (int i = 0; i < cover_count(); ++i) {
    // Turns a distance into a step of the table, so that one ring spans 2π(9 + i % 7) pixels. For
    // cover 0 that is about 56.5 pixels and a scale of about 18.1.
    const float scale = 1024.0f / (2 * static_cast<float>(M_PI) * (9.0f + i % 7));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * side + x;
        auto* p = &pixels[at * 3];
        // The mask wraps the index, which works because the table size is a power of two. In cover
        // 0 a distance of 100 gives 1810, and 1810 & 1023 is 786. The term i * 37 shifts the rings
        // from cover to cover.
        p[0] = wave[(static_cast<int>(rings[at] * scale) + i * 37) & 1023];
        p[1] = static_cast<std::uint8_t>(x * 255 / side);
        // The shift by i * 3 can pass the end of the ramp, so it wraps: row 1499 of cover 499
        // gives 509, stored as 253.
        p[2] = static_cast<std::uint8_t>((y + i * 3) * 255 / side % 256);
      }
    auto image = vips::from_pixels(pixels, side, side, 3);
    // The empty Result only gives `jpeg` a value when there is no image; the test below looks at
    // `image` first.
    auto jpeg = image ? vips::save_jpeg(*image, 88) : kal::Result<std::vector<std::uint8_t>>();
    if (!image || !jpeg) {
      fmt::print(stderr, "cannot make cover {}\n", i);
      std::exit(1);
    }
    // The "full" folder is made by main before this call. The number keeps the names distinct,
    // which matters because both contenders name their output after the input.
    fs::path file = folder / "full" / fmt::format("cover{:03}.jpg", i);
    if (!kal::helper::files::write_file_atomic(file, *jpeg, kal::helper::files::Existing::replace))
      std::exit(1);
    files.push_back(file);
  }
  return files;
}

// Gives thumbnails per second. `out` is deleted with all it holds and made anew before the clock
// starts, so the second run into the same folder does not meet the files of the first.
double ours(const std::vector<fs::path>& files, const fs::path& out, int threads) {
  fs::remove_all(out);
  fs::create_directories(out);
  // At most `threads` threads work in this arena, with no slot reserved for the caller. The loop
  // has to start inside execute(), otherwise it would run in the default arena with its own thread
  // count.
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

// One process takes all the files in a single call, and its start is part of the time. A result of
// 0 means that it failed, which main reports like a missing program.
double peer(const std::vector<fs::path>& files, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> args = {"/usr/bin/vipsthumbnail", "-s", "250", "-o",
                                   (out / "%s.jpg[Q=75,strip]").string()};
  for (const auto& f : files) args.push_back(f.string());
  // execv wants writable pointers and a closing null. They point into the strings of `args`, so
  // `args` must not change from here on. The array is built before the fork because little more
  // than exec may be called in the child of a threaded process.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 makes the status check below fail.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return files.size() / seconds;
}

// `args` run `runs` times, each in a new process: seconds a run and the
// peak RSS (MiB). A child forked from this threaded process would not do:
// the library's threads do not survive a fork.
std::pair<double, double> run_each(std::vector<std::string> args, int runs) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double peak = 0;
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // One failed run discards the whole measurement; callers see zeros.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {0, 0};
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. The highest of the runs is kept,
    // while the time returned below is their mean, process start included.
    peak = std::max(peak, usage.ru_maxrss / 1024.0);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count() / runs, peak};
}

// A noisy colour field, so that the JPEG weighs some MiB.
std::vector<std::uint8_t> noisy(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  // A fixed seed, so every run of the bench encodes the same pixels.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < px.size(); ++i) {
    // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus. The low bits of
    // such a generator repeat quickly, so the top seven are used below.
    state = state * 1664525u + 1013904223u;
    // i / 3 is the pixel, so its three channels share one ramp value but get different noise. Ramp
    // and noise each reach at most 127, so the sum of at most 254 fits a byte without wrapping.
    px[i] = static_cast<std::uint8_t>((i / 3 % w) * 255 / w / 2 + (state >> 25));
  }
  return px;
}

void radio_logo_section(const fs::path& root) {
  fmt::print("thumbnail_bench: radio logo\n");
  fs::create_directories(root / "logos");
  const auto big = vips::from_pixels(noisy(4000, 3000), 4000, 3000, 3);
  const auto square = vips::from_pixels(noisy(2000, 2000), 2000, 2000, 3);
  // The message comes from the step that failed: if `big` is there, the error must be that of
  // `square`.
  if (!big || !square) return fmt::print("thumbnail_bench: radio logo: {}\n", big ? square.error() : big.error());
  const auto jpeg = vips::save_jpeg(*big, 80);
  const auto png = vips::save_png(*square, 6);
  if (!jpeg || !png) return fmt::print("thumbnail_bench: radio logo: {}\n", jpeg ? png.error() : jpeg.error());
  const std::pair<const char*, const std::vector<std::uint8_t>*> inputs[] = {{"4000x3000.jpg", &*jpeg},
                                                                             {"2000x2000.png", &*png}};
  const bool peer_here = access("/usr/bin/vipsthumbnail", X_OK) == 0;
  for (const auto& [name, bytes] : inputs) {
    const fs::path file = root / "logos" / name;
    kal::helper::files::write_file_atomic(file, *bytes, kal::helper::files::Existing::replace);
    constexpr int runs = 5;
    // /proc/self/exe starts this same program again, and the four arguments lead it into the
    // --radio-logo branch of main. Both contenders are thus measured as whole processes.
    const auto [ours_s, ours_mb] =
        run_each({"/proc/self/exe", "--radio-logo", file.string(), (root / "logos" / "ours.png").string()}, runs);
    fmt::print("thumbnail_bench: radio logo {} ({:.1f} MiB): save_logo {:.3f} s, peak RSS {:.0f} MiB\n", name,
               bytes->size() / 1048576.0, ours_s, ours_mb);
    if (!peer_here) continue;
    const auto [peer_s, peer_mb] = run_each(
        {"/usr/bin/vipsthumbnail", "-s", "256", "-o", (root / "logos" / "peer.png").string() + "[strip]", file.string()},
        runs);
    // This ratio compares times, so below 1 we are faster: 0.2 s against 0.4 s prints 0.50. The
    // covers ratio in main compares rates and reads the other way round. A failed peer has time 0
    // and prints 0.00 instead of dividing by it.
    fmt::print(
        "thumbnail_bench: radio logo {}: vipsthumbnail -s 256 {:.3f} s, peak RSS {:.0f} MiB; ratio ours / "
        "vipsthumbnail = {:.2f}\n",
        name, peer_s, peer_mb, peer_s > 0 ? ours_s / peer_s : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One logo stored by a process of its own (the radio logo section).
  if (argc == 4 && std::strcmp(argv[1], "--radio-logo") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each of the repeated runs starts without the logo of the previous one; a file that is not
    // there is no error. The exit code tells run_each whether the logo was stored.
    fs::remove(argv[3]);
    return kal::service::radio::save_logo(bytes, argv[3]) ? 0 : 1;
  }
  // Each line reaches a pipe when printed, also from a run that dies later.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A writable array, because mkdtemp puts the final name in place of the X's.
  char pattern[] = "/tmp/kal-thumbnail-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root(pattern);
  fs::create_directories(root / "albums" / "full");
  fmt::print("thumbnail_bench: making {} covers of {} × {}…\n", cover_count(), side, side);
  const auto files = make_covers(root / "albums");

  const int pool = static_cast<int>(lib::thumbnail_pool::thread_count());
  const double one = ours(files, root / "albums" / "1x", 1);
  const double many = ours(files, root / "albums" / "1x", pool);
  // 0 stands both for a program that is not installed and for a run that failed, and either way no
  // ratio is printed.
  const double theirs = access("/usr/bin/vipsthumbnail", X_OK) == 0 ? peer(files, root / "peer") : 0;
  fmt::print("thumbnail_bench: ours, 1 thread:          {:8.1f} thumbnails/s\n", one);
  fmt::print("thumbnail_bench: ours, pool of {} threads: {:8.1f} thumbnails/s\n", pool, many);
  if (theirs > 0) {
    fmt::print("thumbnail_bench: vipsthumbnail (1 process, its own threads): {:8.1f} thumbnails/s\n", theirs);
    fmt::print("thumbnail_bench: ratio ours(pool) / vipsthumbnail = {:.2f}\n", many / theirs);
  } else {
    fmt::print("thumbnail_bench: vipsthumbnail not available\n");
  }
  radio_logo_section(root);
  fs::remove_all(root);
  return 0;
}

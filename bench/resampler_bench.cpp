// The resampler over stereo float input at four rate pairs and every
// profile: times realtime, peak RSS and output length, beside sox's rate
// effect at the matching quality on the same input in the same run. Each
// run is a child process of its own, so its peak RSS is its own.
//
//   resampler_bench [--seconds S] [--dir DIR]    (S = 60 by default; 600 for ten minutes)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/audio_resampler/resampler.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using kal::core::audio_quality::AudioQualityProfile;
using kal::core::audio_resampler::Resampler;
using Clock = std::chrono::steady_clock;

// Samples are interleaved, so frame counts come from dividing by this: a frame is 2 × 4 = 8 bytes.
// The sox command lines spell the channel count out as "2", so a change here has to be made there
// as well.
constexpr std::size_t channels = 2;

// The defaults describe a failed run, so an early return from spawn_and_wait reads as a failure
// without further marking.
struct Run {
  bool ok = false;
  double seconds = 0;        // wall time of the child
  double peak_rss_mb = 0;    // its maximum resident set
  // Set from the byte count in counting mode; otherwise it stays 0 until main parses it from
  // `out`.
  std::uint64_t frames = 0;  // output frames
  std::string out;           // its standard output
};

// Starts argv, reads its standard output to the end (counting the bytes
// when `count_bytes`), and reaps it with its resource usage.
Run spawn_and_wait(const std::vector<std::string>& argv, bool count_bytes) {
  Run run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end; its standard error is not redirected
  // here, so messages do not mix with the figures read back.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The clock starts before the spawn, so process start-up counts in the time of both programs.
  const auto start = Clock::now();
  const pid_t pid = kal::bench::spawn_child(argv, &actions);
  // The actions are needed only for the spawn itself. The parent then drops its write end: while
  // that stayed open, the read loop below would never see the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return run;
  }
  // The child's output is read to the end before it is reaped. A pipe holds a limited amount, so
  // waiting first would hang as soon as the child filled it.
  std::vector<char> buffer(1 << 20);
  std::uint64_t bytes = 0;
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    // A signal can interrupt the read without any data being lost, so it is tried again; 0 (end of
    // stream) or another error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += static_cast<std::uint64_t>(n);
    // In counting mode the audio is dropped at once: 60 s at 48000 Hz is already 23,040,000 bytes,
    // and only their number matters.
    if (!count_bytes) run.out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  const kal::bench::Reaped reaped = kal::bench::reap_child(pid);
  // Taken after the reaping, so the child's exit is part of its time.
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_rss_mb = reaped.peak_rss_mb;
  run.ok = reaped.ok;
  // 23,040,000 bytes / 8 gives 2,880,000 frames. This holds for raw 32-bit float stereo only.
  if (count_bytes) run.frames = bytes / (channels * sizeof(float));
  return run;
}

// Child: resamples FILE in blocks as a decoder would hand them, discarding
// the output; prints the output frame count.
int run_one(std::uint32_t in_rate, std::uint32_t out_rate, int profile, const char* file) {
  auto made = Resampler::maybe_new_with_profile(in_rate, out_rate, channels,
                                                static_cast<AudioQualityProfile>(profile));
  // Two ways to fail: an error with a message, or a success that holds no resampler. Both end the
  // child with status 1.
  if (!made || !*made) {
    std::fprintf(stderr, "%s\n", made ? "no resampler" : made.error().c_str());
    return 1;
  }
  Resampler& r = **made;
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file, "rb"), &std::fclose);
  if (!in) return 1;
  // 4096 frames, or 8192 floats, at a time. The whole input is never in memory, so the child's
  // peak RSS does not include the file's size.
  std::vector<float> block(4096 * channels);
  std::uint64_t frames = 0;
  for (;;) {
    // fread counts floats here, not bytes. The last block may be short, which is why the span
    // below takes n and not the block's size.
    const std::size_t n = std::fread(block.data(), sizeof(float), block.size(), in.get());
    if (n == 0) break;
    frames += r.process_interleaved(std::span<const float>(block.data(), n)).size() / channels;
  }
  // The resampler may still hold a tail once the input ends. It belongs to the total, which main
  // compares with the exact length.
  frames += r.finish().size() / channels;
  // The one line on standard output; main turns it back into a number with std::stoull.
  std::printf("%llu\n", static_cast<unsigned long long>(frames));
  return 0;
}

}  // namespace

// The program plays two roles: started with --one it is the measured child, otherwise the parent
// that makes the inputs, starts the children and prints the table.
int main(int argc, char** argv) {
  double seconds = 60;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Four values must follow: input rate, output rate, profile number and file. The child returns
    // from here, before a temporary folder or a table is made.
    if (arg == "--one" && i + 4 < argc)
      return run_one(static_cast<std::uint32_t>(std::stoul(argv[i + 1])),
                     static_cast<std::uint32_t>(std::stoul(argv[i + 2])), std::stoi(argv[i + 3]),
                     argv[i + 4]);
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::stod(argv[++i]);
    else if (arg == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  // Declared outside the branch so that the folder lives until main ends; with --dir it stays null
  // and the inputs are kept.
  std::unique_ptr<kal::test::TempDir> temp;
  if (dir.empty()) {
    temp = std::make_unique<kal::test::TempDir>();
    dir = temp->path();
  }
  // The path of the running binary itself, so the child is the same program whatever argv[0] or
  // the current folder says.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string duration = std::to_string(seconds);

  // One input per source rate: white noise (left) and a tone (right), raw float.
  auto input_of = [&](std::uint32_t rate) {
    const fs::path file = dir / ("in-" + std::to_string(rate) + ".f32");
    // Rate pairs with the same source rate share one file: 44100 Hz is made for the first pair and
    // reused by the second.
    if (!fs::exists(file)) {
      // Raw output has no header, so the rate, channels and sample format given here must agree
      // with what run_one and the later sox call assume. -D turns dithering off.
      Run made = spawn_and_wait({"/usr/bin/sox",
                                 "-D",
                                 "-n",
                                 "-r",
                                 std::to_string(rate),
                                 "-c",
                                 "2",
                                 "-b",
                                 "32",
                                 "-e",
                                 "floating-point",
                                 "-t",
                                 "raw",
                                 file.string(),
                                 "synth",
                                 duration,
                                 "whitenoise",
                                 "sine",
                                 "1000",
                                 "vol",
                                 "0.4"},
                                false);
      if (!made.ok) {
        std::fprintf(stderr, "sox could not make %s\n", file.c_str());
        std::exit(2);
      }
    }
    return file;
  };

  struct Pair {
    std::uint32_t in, out;
  };
  const Pair pairs[] = {{44100, 48000}, {44100, 96000}, {96000, 44100}, {192000, 48000}};
  struct Profile {
    AudioQualityProfile profile;
    const char* sox_flag;
  };
  // sox's names sit one step higher: its -v is "very high" and stands beside High, down to -l,
  // "low", beside Minimal.
  const Profile profiles[] = {{AudioQualityProfile::High, "-v"},
                              {AudioQualityProfile::Medium, "-h"},
                              {AudioQualityProfile::Low, "-m"},
                              {AudioQualityProfile::Minimal, "-l"}};
  std::printf("resampler: %.0f s of stereo float per case, %s\n", seconds, dir.c_str());
  std::printf("%-16s %-8s | %9s %8s %10s | %9s %8s %10s | %s\n", "rates", "profile", "ours ×rt", "RSS MB",
              "frames", "sox ×rt", "RSS MB", "frames", "ours/sox");
  int failures = 0;
  for (const Pair& p : pairs) {
    const fs::path input = input_of(p.in);
    // The length comes from the file and not from --seconds, so a reused input is measured at its
    // real length.
    const auto frames_in = static_cast<std::uint64_t>(fs::file_size(input) / (channels * sizeof(float)));
    const double audio_seconds = static_cast<double>(frames_in) / p.in;
    // 60 s at 44100 Hz is 2,646,000 frames; × 48000 / 44100 gives 2,880,000. Rounding to the
    // nearest frame settles ratios that do not come out even.
    const auto expected =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(frames_in) * p.out / p.in));
    for (const Profile& q : profiles) {
      Run ours = spawn_and_wait({self, "--one", std::to_string(p.in), std::to_string(p.out),
                                 std::to_string(static_cast<int>(q.profile)), input.string()},
                                false);
      // Parsed only after success, since a failed child may have printed nothing and std::stoull
      // would throw.
      if (ours.ok) ours.frames = std::stoull(ours.out);
      // Here sox writes the audio itself to the pipe, in the input's format, so its frames are
      // counted from bytes. Our child discards its audio and sends just the count.
      Run sox = spawn_and_wait(
          {"/usr/bin/sox", "-D", "-t", "raw", "-r", std::to_string(p.in), "-c", "2", "-b", "32", "-e",
           "floating-point", input.string(), "-t", "raw", "-", "rate", q.sox_flag, std::to_string(p.out)},
          true);
      // Only our length is held to the exact one; sox's is printed for comparison. A failed case
      // is counted, its row still printed, and the remaining cases run.
      if (!ours.ok || !sox.ok || ours.frames != expected) ++failures;
      // Seconds of audio per second of wall time: 60 s done in 0.5 s is 120. The last column
      // divides the two, so above 1 means ours was faster.
      const double ours_rt = audio_seconds / ours.seconds, sox_rt = audio_seconds / sox.seconds;
      std::printf("%6u → %-6u   %-8s | %9.1f %8.1f %10llu | %9.1f %8.1f %10llu | %.2f%s\n", p.in, p.out,
                  std::string(kal::core::audio_quality::debug_name(q.profile)).c_str(), ours_rt,
                  ours.peak_rss_mb, static_cast<unsigned long long>(ours.frames), sox_rt, sox.peak_rss_mb,
                  static_cast<unsigned long long>(sox.frames), ours_rt / sox_rt,
                  ours.frames == expected ? "" : "  (length differs from the exact one)");
      std::fflush(stdout);
    }
  }
  // Speed does not affect the status: 1 means a failed run or a wrong length, while 2 above means
  // an input could not be made.
  return failures == 0 ? 0 : 1;
}

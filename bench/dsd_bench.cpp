// DSD to PCM at 48 kHz: the reader, the converter and the resampler, per
// profile, on DSD64/128/256 stereo and DSD64 5.1 sines, in × real time on
// one core (oneTBB held to one thread), beside ffmpeg's DSD decoder and soxr
// on the same file in the same run, with the converter's own share of our
// time; then each profile's 20 Hz–20 kHz SNR of a 1 kHz sine at −6 dBFS
// beside ffmpeg's. The goal: High at least as fast as ffmpeg everywhere, with
// an SNR equal to ffmpeg's (within 0.1 dB) or better.
//
// Each figure is the best of R runs, as the machine may be shared.
//
//   dsd_bench [--seconds S] [--runs R] [--dir DIR]    (S = 20, R = 3 by default)
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_resampler/resampler.hpp"
#include "core/dsd/dsd_container.hpp"
#include "core/dsd/dsd_converter.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_modulator.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"
#include "support/spectrum.hpp"

namespace {

namespace fs = std::filesystem;
using kal::core::audio_quality::AudioQualityProfile;
using kal::core::audio_resampler::Resampler;
using namespace kal::core::dsd;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t output_rate = 48000;
constexpr AudioQualityProfile profiles[] = {AudioQualityProfile::High, AudioQualityProfile::Medium,
                                            AudioQualityProfile::Low, AudioQualityProfile::Minimal};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The file through reader, converter and resampler; the output when `keep`.
// `converting` gets the seconds spent in the converter.
std::vector<float> decode(const fs::path& file, AudioQualityProfile profile, bool keep, bool& ok,
                          double* converting = nullptr) {
  // Cleared first, so that each early return reports a failure; it becomes true only after the
  // resampler has been drained.
  ok = false;
  double in_converter = 0.0;
  auto reader = open_container(file);
  if (!reader) return {};
  const std::uint32_t rate = (*reader)->sample_rate();
  const std::uint8_t channels = (*reader)->channel_count();
  // The plan sets the PCM rate between the two stages: the converter goes from the DSD rate down
  // to it, and the resampler from there to 48 kHz. Both must be given the same value.
  const ConversionPlan plan = plan_for(rate, profile);
  auto converter = DsdToPcmConverter::create(rate, plan.pcm_rate, channels, plan.taps);
  auto resampler = Resampler::maybe_new_with_profile(plan.pcm_rate, output_rate, channels, profile);
  // Creation can succeed and still hold no resampler. That counts as a failure too, because the
  // loop dereferences it.
  if (!converter || !resampler || !*resampler) return {};
  std::vector<float> out;
  for (;;) {
    auto blocks = (*reader)->read_next_blocks();
    if (!blocks) return {};
    // The outer test above caught a read error; an empty value inside a good result is the normal
    // end of the file.
    if (!*blocks) break;
    // The clock covers process_blocks alone. Reading, interleaving and resampling count in the
    // caller's total but not in the converter's share.
    const auto begin = Clock::now();
    const auto channels_out = converter->process_blocks(**blocks);
    in_converter += seconds_since(begin);
    const auto pcm = (*resampler)->process_interleaved(DsdToPcmConverter::interleave(channels_out));
    // The speed runs pass false, so that growing a large vector isn't part of their time.
    if (keep) out.insert(out.end(), pcm.begin(), pcm.end());
  }
  // Gives out the samples that the resampler still holds, so it must come after the last block and
  // be appended last.
  const auto tail = (*resampler)->finish();
  if (keep) out.insert(out.end(), tail.begin(), tail.end());
  ok = true;
  if (converting) *converting = in_converter;
  return out;
}

// Matches our own path: one thread, the same output rate and 32-bit float samples. The output goes
// to /dev/null, so no disk write is timed.
std::vector<std::string> ffmpeg_args(const fs::path& file) {
  return {"/usr/bin/ffmpeg", "-v", "error", "-threads", "1", "-i", file.string(), "-af",
          "aresample=" + std::to_string(output_rate) + ":resampler=soxr", "-f", "f32le", "-y", "/dev/null"};
}

// The name carries the rate, the channels and the length, as in dsd64-2ch-20s.dsf for 2,822,400 Hz
// (64 × 44,100). A file already in the folder is used as it is, so a folder given with --dir saves
// the modulation on later runs.
fs::path make_file(const fs::path& dir, std::uint32_t rate, std::size_t channels, double seconds) {
  const fs::path file = dir / ("dsd" + std::to_string(rate / 44100) + "-" + std::to_string(channels) + "ch-" +
                               std::to_string(static_cast<int>(seconds)) + "s.dsf");
  if (!fs::exists(file)) {
    // The modulator runs once and each channel gets a copy of its result. The amplitude of 0.5 is
    // the −6 dBFS of the printed heading.
    const auto one = kal::test::dsd_sines(rate, seconds, {1000.0}, 0.5)[0];
    kal::test::write_bytes(file, kal::test::make_dsf_of(std::vector<kal::test::ByteVector>(channels, one), rate));
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  int runs = 3;
  fs::path dir;
  // An option without a value or an unknown argument is passed over. The run count is raised to at
  // least 1, without which the best times would keep their start value of 1e300.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::stod(argv[++i]);
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::stoi(argv[++i]));
    else if (arg == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  // Declared outside the `if`, so that the temporary folder lasts until main returns. With --dir
  // it stays null and the files are kept.
  std::unique_ptr<kal::test::TempDir> temp;
  if (dir.empty()) {
    temp = std::make_unique<kal::test::TempDir>();
    dir = temp->path();
  }
  // The limit holds only while this object lives, so it has to stay in main's scope and come
  // before the first decode.
  const tbb::global_control one_core(tbb::global_control::max_allowed_parallelism, 1);
  // Indexed by the numeric value of the profile, so the order must follow the enum.
  const char* names[] = {"High", "Medium", "Low", "Minimal"};
  struct Input {
    std::uint32_t rate;
    std::size_t channels;
  } inputs[] = {{2822400, 2}, {5644800, 2}, {11289600, 2}, {2822400, 6}};

  std::printf("dsd: %.0f s sines per file, to %u Hz, one core, %s\n", seconds, output_rate, dir.c_str());
  std::printf("%-12s %-8s | %9s %11s %9s | %10s %8s\n", "file", "profile", "ours ×rt", "ffmpeg ×rt",
              "ours/ff", "filter ×rt", "filter %");
  int failures = 0;
  bool speed_met = true, snr_met = true;
  for (const Input& in : inputs) {
    const fs::path file = make_file(dir, in.rate, in.channels, seconds);
    double ff_best = 1e300;
    // ffmpeg is timed once per file, and all four profiles are set beside that result. Its time
    // includes the start of the process.
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      const auto ff = kal::test::run_process(ffmpeg_args(file), {"PATH=/usr/bin:/bin"}, std::chrono::minutes(30));
      ff_best = std::min(ff_best, seconds_since(start));
      if (ff.status != 0) ++failures;
    }
    // Seconds of audio per second of work: 20 s decoded in 0.25 s are 80 × real time.
    const double ff_rt = seconds / ff_best;
    for (const auto profile : profiles) {
      bool ok = false;
      double best = 1e300, best_filter = 1e300;
      for (int r = 0; r < runs; ++r) {
        double filter = 0.0;
        const auto begin = Clock::now();
        decode(file, profile, false, ok, &filter);
        const double took = seconds_since(begin);
        best = std::min(best, took);
        // The two minima are kept apart and may come from different runs, so the converter's
        // percentage is a ratio of best times, not the share within one run.
        best_filter = std::min(best_filter, filter);
        if (!ok) ++failures;
      }
      const double ours_rt = seconds / best;
      const bool high = profile == AudioQualityProfile::High;
      // Only High decides the goal; the other profiles are printed for comparison.
      if (high && ours_rt < ff_rt) speed_met = false;
      std::printf("DSD%-3u %zuch   %-8s | %9.1f %11.1f %9.2f | %10.1f %7.0f%%%s%s\n", in.rate / 44100,
                  in.channels, names[static_cast<int>(profile)], ours_rt, ff_rt, ours_rt / ff_rt,
                  seconds / best_filter, 100.0 * best_filter / best,
                  high ? (ours_rt >= ff_rt ? "  goal met" : "  goal NOT met") : "", ok ? "" : "  FAILED");
    }
  }

  std::printf("\nin-band SNR (20 Hz–20 kHz) of 1 kHz at −6 dBFS, at %u Hz\n", output_rate);
  std::printf("%-8s %-8s | %9s %11s\n", "file", "profile", "ours dB", "ffmpeg dB");
  for (const std::uint32_t rate : {2822400u, 5644800u, 11289600u}) {
    const fs::path file = make_file(dir, rate, 2, 2.0);
    std::string error;
    // The same resampler and output rate as in the speed test, but with the samples kept for
    // measuring.
    const auto theirs = kal::test::ffmpeg_f32le(file, &error, {"-threads", "1"},
                                                {"-af", "aresample=" + std::to_string(output_rate) + ":resampler=soxr"});
    // Measures the first of the two channels, which carry the same signal. Our output goes through
    // the same call with the same arguments, so the two figures can be compared.
    const auto peer = kal::test::measure_tone(kal::test::channel_of(theirs, 2, 0), output_rate, 1000.0, output_rate / 5);
    if (!error.empty()) ++failures;
    for (const auto profile : profiles) {
      bool ok = false;
      const auto ours = decode(file, profile, true, ok);
      const auto m = kal::test::measure_tone(kal::test::channel_of(ours, 2, 0), output_rate, 1000.0, output_rate / 5);
      // The margin of 0.1 dB applies downwards: beside a peer at 120.0 dB, 119.95 passes and 119.8
      // doesn't.
      const bool high = profile == AudioQualityProfile::High, good = m.snr_db >= peer.snr_db - 0.1;
      if (high && !good) snr_met = false;
      std::printf("DSD%-3u   %-8s | %9.1f %11.1f%s\n", rate / 44100, names[static_cast<int>(profile)],
                  m.snr_db, peer.snr_db, high ? (good ? "  goal met" : "  goal NOT met") : "");
    }
  }
  std::printf("\nHigh at least as fast as ffmpeg at every rate and channel count: %s\n",
              speed_met ? "goal met" : "goal NOT met");
  std::printf("High's SNR equal to ffmpeg's (within 0.1 dB) or better: %s\n",
              snr_met ? "goal met" : "goal NOT met");
  // The exit code reflects failed runs only. A missed goal is printed but still ends with 0.
  return failures == 0 ? 0 : 1;
}

// The playback engine beside ffmpeg on the same files in the same run:
// decoding speed per format (the decoder thread into its memory buffer, no
// output), resampling 44.1 -> 48 kHz at High, start-up time per profile,
// peak RSS of long playbacks (each in a child process of its own), the
// gapless hand-over in the render callback, and seek latency. The files are
// made once and kept beside the program, in playback_files/.
//
//   playback_bench [SECTION...]    every figure, or only decoding, startup,
//                                  memory, footprint, handover, seeks
//   playback_bench --rss MODE ...  child: one playback, for its peak RSS
//
// "footprint" is the peak RSS of 10-minute, 1-hour and 2-hour files at
// 44.1 kHz and 192 kHz under each quality profile with the program's own
// memory ceiling (its files, up to 3 GB, are made on first use).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "child_process.hpp"
#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "core/audio_player/decoder_thread.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/playback_session.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "support/log_lines.hpp"
#include "support/null_output_port.hpp"


namespace {

namespace fs = std::filesystem;
namespace ff = kal::platform::ffmpeg;
namespace ap = kal::core::audio_player;
namespace preload = kal::core::audio_player::preload;
using kal::core::audio_quality::AudioQualityProfile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Measures the player's own decoder, start-up, hand-over, seeks and memory use, with whole ffmpeg
// processes as the yardstick for decoding and seeking. The main function makes the audio files
// first, then runs the wanted sections one after another, each printing its own table. Timed
// playbacks go through a null output that records when samples are delivered. The memory sections
// start this same program again with --rss, so that each peak belongs to one playback alone.
// Several checks wait for or search the player's log lines, so the wording of those messages
// matters here.
constexpr double ten_minutes = 600;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Covers all threads of the process, so the difference of two readings includes the decoder
// thread's work.
double process_cpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Sorts its own copy. With an even count it takes the upper of the two middle values (the sixth of
// ten), and an empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The defaults describe a child that never started: not ok, with every figure at zero.
struct ChildRun {
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  double peak_rss_mb = 0;
};

// Runs argv with its standard output on /dev/null; wall time, CPU time and
// peak RSS from its resource usage.
ChildRun run_child(const std::vector<std::string>& argv) {
  ChildRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opens descriptor 1 on /dev/null in the child, so decoded audio written to standard output
  // costs no disk or pipe.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Taken before the spawn, so the wall time includes the start of the process.
  const auto start = Clock::now();
  const pid_t pid = kal::bench::spawn_child(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) return run;
  const kal::bench::Reaped reaped = kal::bench::reap_child(pid);
  run.wall = seconds_since(start);
  run.cpu = reaped.cpu_seconds;
  run.peak_rss_mb = reaped.peak_rss_mb;
  run.ok = reaped.ok;
  return run;
}

// ---- the files ----

struct Format {
  const char* label;
  const char* name;
  // Also chooses the source: 96000 is encoded from the 96 kHz master, the other rates from the
  // 44.1 kHz one, and 48000 adds a resampling step.
  int rate;
  std::vector<std::string> encode;               // ffmpeg output options
  // These go before -i and so act on the decoder; the Opus entry uses them to pick libopus with
  // float output.
  std::vector<std::string> ffmpeg_decode = {};  // more input options of the peer
};

const std::vector<Format>& formats() {
  static const std::vector<Format> list = {
      {"FLAC 16/44.1", "flac16.flac", 44100, {"-c:a", "flac", "-sample_fmt", "s16"}},
      {"FLAC 24/96", "flac24.flac", 96000, {"-c:a", "flac", "-sample_fmt", "s32"}},
      {"ALAC", "alac.m4a", 44100, {"-c:a", "alac", "-sample_fmt", "s16p"}},
      {"MP3 320k", "mp3.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "320k"}},
      {"AAC 256k", "aac.m4a", 44100, {"-c:a", "aac", "-b:a", "256k"}},
      {"Opus 160k", "opus.opus", 48000, {"-c:a", "libopus", "-b:a", "160k"},
       {"-request_sample_fmt", "flt", "-c:a", "libopus"}},
      {"Vorbis q6", "vorbis.ogg", 44100, {"-c:a", "libvorbis", "-q:a", "6"}},
      {"WAV 16/44.1", "wav.wav", 44100, {"-c:a", "pcm_s16le"}},
  };
  return list;
}

// A tone pair with some noise, so the lossless codecs have work to do.
std::vector<std::string> signal(int rate, double seconds) {
  // The bar separates the left and right channels. Each peaks below 0.3 + 0.1 + 0.025 = 0.425, so
  // nothing clips.
  const std::string expr = "0.3*sin(2*PI*440*t)+0.1*sin(2*PI*1250*t)+0.05*(random(0)-0.5)|"
                           "0.3*sin(2*PI*660*t)+0.1*sin(2*PI*1870*t)+0.05*(random(1)-0.5)";
  return {"-f", "lavfi", "-i",
          "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(static_cast<int>(seconds))};
}

// -y lets a partial file left by an interrupted run be overwritten without a question.
bool ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_child(argv).ok;
}

// Makes what is missing under `dir`, several encoders at once.
bool make_files(const fs::path& dir) {
  fs::create_directories(dir);
  auto make = [&](const fs::path& out, std::vector<std::string> args) {
    // A file that is present is taken as complete; to have one made again after changing its
    // options, delete it.
    if (fs::exists(out)) return true;
    // Keeps the real extension at the end, since ffmpeg picks the container from it: flac16.flac
    // is written as flac16.flac.part.flac.
    const fs::path tmp = out.string() + ".part" + out.extension().string();
    args.push_back(tmp.string());
    if (!ffmpeg(args)) return false;
    // The final name appears only after a successful encode, so an interrupted run leaves no half
    // file that the check above would accept.
    fs::rename(tmp, out);
    return true;
  };
  const fs::path m44 = dir / "master44.wav";
  const fs::path m96 = dir / "master96.wav";
  std::vector<std::thread> threads;
  bool ok = true;
  auto masters = signal(44100, ten_minutes);
  masters.insert(masters.end(), {"-c:a", "pcm_s16le"});
  auto masters96 = signal(96000, ten_minutes);
  masters96.insert(masters96.end(), {"-c:a", "pcm_s32le"});
  threads.emplace_back([&] { ok &= make(m44, masters); });
  threads.emplace_back([&] { ok &= make(m96, masters96); });
  // Both masters must be finished here, because every encoder started below reads one of them.
  for (auto& t : threads) t.join();
  threads.clear();
  if (!ok) return false;
  // One slot per format, then two more for the hour-long and the four-minute files.
  std::vector<bool> done(formats().size() + 2, true);
  for (std::size_t i = 0; i < formats().size(); ++i) {
    threads.emplace_back([&, i] {
      const Format& f = formats()[i];
      std::vector<std::string> args = {"-i", (f.rate == 96000 ? m96 : m44).string()};
      if (f.rate == 48000) args.insert(args.end(), {"-ar", "48000"});
      args.insert(args.end(), f.encode.begin(), f.encode.end());
      done[i] = make(dir / f.name, args);
    });
  }
  // An hour for the memory and seek figures, four minutes for the start-up.
  threads.emplace_back([&] {
    // Five repeats after the first pass make six times 600 s, that is 3600 s.
    done[formats().size()] = make(dir / "hour.flac", {"-stream_loop", "5", "-i", m44.string(), "-c:a", "flac"});
  });
  threads.emplace_back([&] {
    done[formats().size() + 1] = make(dir / "four.flac", {"-i", m44.string(), "-t", "240", "-c:a", "flac"});
  });
  for (auto& t : threads) t.join();
  return std::all_of(done.begin(), done.end(), [](bool b) { return b; });
}

// ---- decoding ----

struct Decoded {
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  std::uint64_t samples = 0;
};

// The decoder thread over `file` into its memory buffer; the ring has no
// reader, so nothing waits for an output.
Decoded decode_in_memory(const fs::path& file, std::uint32_t output_rate, AudioQualityProfile profile) {
  Decoded d;
  // The clocks start before the file is opened, so probing and decoder set-up count, as they do in
  // the wall time of an ffmpeg process.
  const auto cpu0 = process_cpu();
  const auto t0 = Clock::now();
  auto bytes = ff::FileSource::open(file.string());
  if (!bytes) return d;
  auto input = ff::FormatInput::open(std::shared_ptr<ff::ByteSource>(std::move(*bytes)),
                                     file.extension().string().substr(1));
  if (!input) return d;
  auto properties = kal::core::audio_analyser::read_audio_properties(*input);
  if (!properties) return d;
  const AVStream* stream = (*input)->streams[properties->stream_index];
  auto decoder = ap::codec_registry().make_decoder(*stream);
  if (!decoder) return d;
  const std::size_t channels = static_cast<std::size_t>(properties->channels);
  // A rate of 0 means the file's own rate, so source and output rates are then equal.
  const std::uint32_t out_rate = output_rate == 0 ? properties->sample_rate : output_rate;
  auto resampler =
      kal::core::audio_resampler::Resampler::maybe_new_with_profile(properties->sample_rate, out_rate, channels, profile);
  if (!resampler) return d;
  auto ring = kal::core::audio_output::SampleRing<float>::create(4096);
  auto job = std::make_shared<ap::DecoderJob>(std::move(*input), std::move(*decoder));
  job->resampler = std::move(*resampler);
  job->ring = std::move(ring.writer);
  job->atomics = kal::core::audio_output::PlaybackAtomics::create();
  job->shared = kal::core::audio_output::DecodeSharedState::create(static_cast<std::uint16_t>(channels));
  job->session = std::make_shared<ap::PlaybackSession>(file.string(), properties->duration);
  job->stream_index = properties->stream_index;
  job->source_channels = channels;
  job->source_rate = properties->sample_rate;
  job->output_rate = out_rate;
  job->output_channels = static_cast<std::uint16_t>(channels);
  // Room for the whole track, in samples over all channels: ten minutes of 44.1 kHz stereo are 600
  // x 44100 x 2 = 52,920,000.
  job->reserve_samples = static_cast<std::size_t>(properties->duration * out_rate * static_cast<double>(channels));
  { auto dropped = std::move(ring.reader); }
  auto thread = ap::DecoderThread::start(job);
  if (!thread) return d;
  // The buffer is complete only once the thread has ended, so the times and the sample count are
  // read after the join.
  if (!thread->join()) return d;
  d.wall = seconds_since(t0);
  d.cpu = process_cpu() - cpu0;
  d.samples = job->shared.memory_buffer->samples.size();
  // A run that ends without an error but decodes nothing counts as failed.
  d.ok = d.samples > 0;
  return d;
}

// The order of the arguments matters: options before -i apply to the input, those after it to the
// output. The samples go to standard output, which run_child sends to /dev/null.
ChildRun ffmpeg_decode(const fs::path& file, const std::vector<std::string>& in, const std::vector<std::string>& out) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-threads", "1"};
  argv.insert(argv.end(), in.begin(), in.end());
  argv.insert(argv.end(), {"-i", file.string()});
  argv.insert(argv.end(), out.begin(), out.end());
  argv.insert(argv.end(), {"-f", "f32le", "-"});
  return run_child(argv);
}

constexpr int decode_runs = 5;

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

// Needs at least one value, since it reads the front and the back; the caller passes only complete
// sets of five.
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// Ours and ffmpeg's, five runs each, taken in turn so that both see the same
// moments of the machine; times as multiples of real time (min, median, max
// of the wall times) and the ratios of our times to ffmpeg's.
bool print_decode_row(const char* label, const std::vector<double>& ours, const std::vector<double>& peer) {
  const Spread a = spread(ours);
  const Spread b = spread(peer);
  // Both ratios are our time over ffmpeg's, so a value below 1 means that ours is faster.
  const double median_ratio = a.median / b.median;
  const double max_ratio = a.max / b.max;
  const bool met = median_ratio <= 1.1 && max_ratio <= 1.1;
  // A speed is ten minutes over a wall time, so the longest time gives the lowest speed and is
  // printed first: 2 s is 300x, 4 s is 150x.
  std::printf("  %-20s %6.0fx %6.0fx %6.0fx   %6.0fx %6.0fx %6.0fx   %5.2f %5.2f  %s\n", label,
              ten_minutes / a.max, ten_minutes / a.median, ten_minutes / a.min, ten_minutes / b.max,
              ten_minutes / b.median, ten_minutes / b.min, median_ratio, max_ratio, met ? "met" : "NOT met");
  return met;
}

void bench_decoding(const fs::path& dir) {
  std::printf("Decoding 10 minutes (%d runs each, ours and ffmpeg's in turn, warm cache; x real time)\n",
              decode_runs);
  std::printf("  %-20s %22s   %22s   %11s\n", "", "ours", "ffmpeg -threads 1", "ratio");
  std::printf("  %-20s %7s %7s %7s   %7s %7s %7s   %5s %5s  %s\n", "format", "slow", "median", "fast", "slow",
              "median", "fast", "med", "slow", "goal <= 1.1");
  struct Row {
    const char* label;
    fs::path file;
    std::uint32_t rate;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  std::vector<Row> rows;
  // Rate 0 keeps each file at its own rate, so these rows measure decoding without a change of
  // rate.
  for (const Format& f : formats()) rows.push_back({f.label, dir / f.name, 0, f.ffmpeg_decode, {}});
  // The one row with a rate change: our side goes to 48 kHz and ffmpeg gets a matching filter.
  rows.push_back({"FLAC 44.1->48 High",
                  dir / "flac16.flac",
                  48000,
                  {},
                  {"-af", "aresample=48000:resampler=soxr:precision=28"}});
  int met = 0;
  int measured = 0;
  for (const Row& row : rows) {
    (void)ffmpeg_decode(row.file, row.in, row.out);  // warms the cache
    std::vector<double> ours;
    std::vector<double> peer;
    for (int i = 0; i < decode_runs; ++i) {
      const Decoded d = decode_in_memory(row.file, row.rate, AudioQualityProfile::High);
      const ChildRun r = ffmpeg_decode(row.file, row.in, row.out);
      // One failure on either side ends the row. The set then stays below five and is reported as
      // failed rather than judged on fewer runs.
      if (!d.ok || !r.ok) break;
      ours.push_back(d.wall);
      peer.push_back(r.wall);
    }
    if (ours.size() < decode_runs) {
      std::printf("  %-20s failed\n", row.label);
      continue;
    }
    ++measured;
    met += print_decode_row(row.label, ours, peer) ? 1 : 0;
  }
  std::printf("  goal (median and slowest run within 1.1x of ffmpeg's): met on %d of %d rows\n", met,
              measured);
  std::printf(
      "  (ffmpeg -threads 1 to f32le on /dev/null; resampling beside aresample soxr precision 28, the\n"
      "   very-high recipe of High)\n\n");
}

// ---- start-up ----

struct Player {
  // Shared with the play thread made in start(), which finds its output and memory ceiling here.
  std::shared_ptr<ap::PlaybackServices> services = std::make_shared<ap::PlaybackServices>();
  std::shared_ptr<kal::test::NullOutputPort> port;
  ap::AudioPlayer player;

  // Call this before start(): it puts the null output into the services, and capture() reads the
  // port it creates.
  void configure(kal::test::NullPortSettings settings) {
    port = std::make_shared<kal::test::NullOutputPort>(std::move(settings));
    services->outputs = port;
  }
  // True only when play_file both succeeds and answers true, so a refused start and an error look
  // the same to the caller.
  bool start(const fs::path& file, kal::helper::event::Emitter emit = [](std::string_view, std::string) {}) {
    auto started = player.play_file(file.string(), std::move(emit), ap::make_play_thread(services));
    return started && *started;
  }
  // The capture of the running playback, once its output exists.
  std::shared_ptr<kal::test::CaptureRecord> capture() {
    // The output is created on another thread, so this polls for it, and gives null after 60 s
    // without one.
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
      if (auto c = port->last_capture()) return c;
      std::this_thread::sleep_for(100us);
    }
    return nullptr;
  }
  // Waits for the playback to end by itself. False means it was still running after ten minutes;
  // with no session at all the answer is true at once.
  bool wait_idle() {
    const auto session = player.current_session();
    const auto until = Clock::now() + 600s;
    while (session && session->thread_running.load() && Clock::now() < until) std::this_thread::sleep_for(2ms);
    return !session || !session->thread_running.load();
  }
};

// Starts the same file ten times for each pair of output rate and profile, with a new player each
// time. The time runs from just before play_file to the moment the capture noted for its first
// sample. At 44,100 Hz the output matches the file; at 48,000 Hz a change of rate is needed too.
void bench_startup(const fs::path& dir) {
  const fs::path file = dir / "four.flac";
  std::printf("Start-up: play_file to the first source sample at the output (4-minute FLAC 16/44.1, median of 10)\n");
  struct Profile {
    const char* name;
    AudioQualityProfile profile;
  };
  const Profile profiles[] = {{"High", AudioQualityProfile::High},
                              {"Medium", AudioQualityProfile::Medium},
                              {"Low", AudioQualityProfile::Low},
                              {"Minimal", AudioQualityProfile::Minimal}};
  kal::test::LogLines log;
  for (const std::uint32_t rate : {44100u, 48000u}) {
    for (const Profile& p : profiles) {
      // Set before the player starts, because start() is not given a profile.
      kal::core::audio_quality::set_resolved_profile(p.profile);
      std::vector<double> ms;
      std::vector<std::string> marks;
      double pre_decode = 0;
      for (int i = 0; i < 10; ++i) {
        Player player;
        kal::test::NullPortSettings settings;
        settings.rate = rate;
        settings.clocked = true;
        settings.keep_samples = false;
        player.configure(settings);
        // The log is shared by all runs, so it is emptied to keep lines of the previous start out
        // of this one.
        log.clear();
        const auto t0 = Clock::now();
        if (!player.start(file)) break;
        auto capture = player.capture();
        if (!capture || !capture->wait_until([](const kal::test::CaptureRecord& r) { return r.first_sample_at.has_value(); },
                                             60s)) {
          break;
        }
        {
          // The output side writes to the capture from its own thread, hence the lock while its
          // time is read.
          std::lock_guard lock(capture->mutex);
          ms.push_back(std::chrono::duration<double, std::milli>(*capture->first_sample_at - t0).count());
        }
        player.player.stop();
        for (const auto& line : log.lines()) {
          // Keeps the player's own timing lines, one of which is printed under the row as a
          // sample.
          if (line.starts_with("⏱")) marks.push_back(line);
          if (const auto at = line.find("✅ Pré-décodage terminé en "); at != std::string::npos)
            pre_decode = std::stod(line.substr(at + std::string("✅ Pré-décodage terminé en ").size()));
        }
      }
      // A run that broke off leaves fewer than ten times, and the row is then given as failed.
      if (ms.size() < 10) {
        std::printf("  %5u Hz %-8s failed\n", rate, p.name);
        continue;
      }
      std::printf("  %5u Hz %-8s median %7.1f ms  (min %.1f, max %.1f)", rate, p.name, median(ms),
                  *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
      if (p.profile == AudioQualityProfile::Minimal) std::printf("  pre-decode %.2f s", pre_decode);
      std::printf("\n");
      // Takes the middle line in the order they were logged, not the line of the median run.
      if (!marks.empty()) std::printf("      %s\n", marks[marks.size() / 2].c_str());
    }
  }
  // Puts High back, so the last profile tried here does not carry over to the sections that
  // follow.
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
  std::printf("  (the output is clocked; the goal is under 150 ms for High, Medium and Low)\n\n");
}

// ---- memory ----

// Child: plays `file` to its end on an unpaced output that keeps nothing.
// "full" holds it whole in memory, "streamed" forces the ring, "preload"
// also preloads `next` while paused, then hands over to it.
int rss_child(const std::string& mode, const fs::path& file, const fs::path& next) {
  kal::test::LogLines log;
  Player player;
  kal::test::NullPortSettings settings;
  settings.rate = 44100;
  settings.keep_samples = false;
  player.configure(settings);
  // An hour of float stereo at 44.1 kHz takes 3600 x 44100 x 2 x 4 bytes, about 1211 MiB. That
  // fits under 2 GiB but not under 64 MiB, which is what forces the streamed mode.
  player.services->memory_ceiling = mode == "streamed" ? std::uint64_t{64} << 20 : std::uint64_t{2} << 30;
  // Announced before the start, so the next track is already known while the first one plays.
  if (mode == "preload") preload::announce_next(next.string());
  if (!player.start(file)) return 1;
  if (mode == "preload") {
    // Paused once the output reads the memory buffer (the decoder feeds the
    // ring until then), so the preload is ready before the track drains.
    auto capture = player.capture();
    // The count is in samples of both channels: 44100 x 2 x 5 is five seconds of stereo.
    if (!capture || !capture->wait_until([](const kal::test::CaptureRecord& r) { return r.delivered >= 44100 * 2 * 5; },
                                         600s)) {
      return 2;
    }
    player.player.toggle_pause();
    // The output is unpaced, so without the pause the hour could run out before the next track is
    // loaded.
    if (!log.wait_for("📦 Piste suivante préchargée", 600s)) return 2;
    player.player.toggle_pause();
  }
  if (!player.wait_idle()) return 3;
  // The last two checks read the log to make sure the playback took the path this mode is meant to
  // measure. Otherwise the child fails, and no figure is printed for the wrong path.
  if (mode == "preload" && !log.contains("🔗 Enchaînement sans blanc")) return 4;
  if (mode == "streamed" && !log.contains("💾 Lecture en flux")) return 5;
  return 0;
}

// Child: plays `file` to its end under `profile` with the default memory
// ceiling; 0, with "streamed" or "memory" (and "+file" when the file was
// read into memory) in `file`.note.
int footprint_child(const std::string& profile, const fs::path& file, int rate) {
  kal::test::LogLines log;
  Player player;
  kal::test::NullPortSettings settings;
  // The output runs at the file's own rate, so no change of rate adds to the footprint.
  settings.rate = static_cast<std::uint32_t>(rate);
  settings.keep_samples = false;
  player.configure(settings);
  kal::core::audio_quality::set_resolved_profile(
      kal::core::audio_quality::resolve(kal::core::audio_quality::parse_or_auto(profile)));
  if (!player.start(file)) return 1;
  if (!player.wait_idle()) return 3;
  // The child's standard output goes to /dev/null, so its finding travels back through this file
  // beside the audio. It is emptied on each run, so no older note remains in it.
  std::ofstream note(fs::path(file).concat(".note"), std::ios::trunc);
  note << (log.contains("💾 Lecture en flux") ? "streamed" : "memory")
       << (log.contains("📥 Fichier pré-chargé") ? " +file" : "");
  return note ? 0 : 4;
}

// Runs one child for each pair of file and profile, so that no playback inherits the peak of
// another. A file that cannot be made skips its length, and a failed child only its own line.
void bench_footprint(const fs::path& self, const fs::path& dir) {
  std::printf(
      "Footprint: peak RSS of one playback in a child process, unpaced output at the file's rate,\n"
      "           the program's own memory ceiling (min(2 GiB, a quarter of MemAvailable) = %.0f MB here)\n",
      static_cast<double>(ap::default_memory_ceiling()) / 1048576);
  struct Rate {
    int rate;
    const char* label;
    std::vector<std::string> encode;
  };
  const Rate rates[] = {{44100, "16/44.1", {"-c:a", "flac", "-sample_fmt", "s16"}},
                        {192000, "24/192", {"-c:a", "flac", "-sample_fmt", "s32"}}};
  const int minutes[] = {10, 60, 120};
  const char* profiles[] = {"high", "medium", "low", "minimal"};
  for (const Rate& r : rates) {
    for (int m : minutes) {
      // A pure tone: FLAC keeps it small, and what is decoded weighs the same.
      // Encoded whole, so that its header tells its true length.
      const fs::path file = dir / ("tone" + std::to_string(r.rate) + "-" + std::to_string(m) + "min.flac");
      // Only the first run pays for the encoding; later runs find the file and go straight to the
      // playbacks.
      if (!fs::exists(file)) {
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "sine=frequency=997:sample_rate=" + std::to_string(r.rate) +
                                             ":duration=" + std::to_string(m * 60),
                                         "-ac", "2"};
        args.insert(args.end(), r.encode.begin(), r.encode.end());
        const fs::path part = file.string() + ".part.flac";
        args.push_back(part.string());
        std::error_code ec;
        // The comma runs the rename and then tests its error code, so a failed encode and a failed
        // rename are reported alike.
        if (!ffmpeg(args) || (fs::rename(part, file, ec), ec)) {
          std::printf("  %s %d min: the file could not be made\n", r.label, m);
          continue;
        }
      }
      // Seconds x rate x two channels x four bytes: ten minutes at 44.1 kHz come to about 202 MB.
      const double decoded = m * 60.0 * r.rate * 2 * 4 / 1048576;
      std::printf("  FLAC %s, %3d min (file %.0f MB, decoded %.0f MB)\n", r.label, m,
                  static_cast<double>(fs::file_size(file)) / 1048576, decoded);
      for (const char* profile : profiles) {
        // Main splits this again: the text after "footprint-" is the profile, and the last
        // argument is the rate.
        const ChildRun run = run_child({self.string(), "--rss", std::string("footprint-") + profile,
                                        file.string(), std::to_string(r.rate)});
        if (!run.ok) {
          std::printf("    %-8s failed\n", profile);
          continue;
        }
        // Read after run_child has returned, when the child has ended and its note is written.
        std::ifstream in(fs::path(file).concat(".note"));
        std::string note;
        std::getline(in, note);
        std::printf("    %-8s %8.1f MB  %-15s (%.1f s, CPU %.1f s)\n", profile, run.peak_rss_mb, note.c_str(),
                    run.wall, run.cpu);
      }
    }
  }
  std::printf("\n");
}

// Every mode gets the same two files, but the ten-minute one is used only by the preload run, as
// the track to hand over to.
void bench_memory(const fs::path& self, const fs::path& dir) {
  std::printf("Memory: peak RSS of one playback in a child process (FLAC 16/44.1 stereo, unpaced output;\n"
              "        the preload run pauses until the next track is ready, then hands over)\n");
  const fs::path hour = dir / "hour.flac";
  const fs::path ten = dir / "flac16.flac";
  struct Mode {
    const char* mode;
    const char* label;
  };
  const Mode modes[] = {{"full", "60 minutes in memory"},
                        {"streamed", "60 minutes streamed (ceiling 64 MiB)"},
                        {"preload", "60 minutes + 10-minute preload"}};
  for (const Mode& m : modes) {
    const ChildRun r = run_child({self.string(), "--rss", m.mode, hour.string(), ten.string()});
    if (!r.ok) {
      std::printf("  %-38s failed\n", m.label);
      continue;
    }
    std::printf("  %-38s %8.1f MB  (%.1f s, CPU %.1f s)\n", m.label, r.peak_rss_mb, r.wall, r.cpu);
  }
  std::printf("  (decoded f32 stereo: 60 minutes = %.0f MB, 10 minutes = %.0f MB)\n\n",
              3600.0 * 44100 * 2 * 4 / 1048576, 600.0 * 44100 * 2 * 4 / 1048576);
}

// ---- the hand-over ----

void bench_promotion() {
  constexpr int runs = 2000;
  // Ten seconds of stereo in each buffer, with different values in the two.
  std::vector<float> buffer(44100 * 2 * 10, 0.25f);
  std::vector<float> next(44100 * 2 * 10, 0.5f);
  std::vector<double> ns;
  ns.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    // The path alternates, so each round announces another track than the round before.
    const std::string path = i % 2 ? "/m/odd.flac" : "/m/even.flac";
    preload::announce_next(path);
    // The generation is read after the announcement, so the stored track carries the current one.
    if (!preload::store_ready({path, std::move(next), {}, 10.0}, preload::GENERATION.load())) break;
    const auto t0 = Clock::now();
    // Only this call lies between the two clock readings; announcing, storing and taking the
    // result back are not timed.
    const bool promoted = preload::promote_from_callback(buffer);
    const auto t1 = Clock::now();
    if (!promoted) break;
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    // The buffer that was replaced becomes the next track of the following round, so the same two
    // blocks go round instead of being allocated 2000 times.
    next = std::move(preload::take_promotion()->previous);
  }
  if (ns.size() < runs) {
    std::printf("Hand-over: failed\n\n");
    return;
  }
  std::sort(ns.begin(), ns.end());
  // The list is sorted, so the 99th percentile is the entry at 2000 x 99 / 100 = 1980.
  std::printf("Hand-over: promote_from_callback, %d calls: median %.0f ns, 99th %.0f ns, max %.0f ns\n\n", runs,
              ns[ns.size() / 2], ns[ns.size() * 99 / 100], ns.back());
}

// ---- seeks ----

void bench_seeks(const fs::path& dir) {
  const fs::path hour = dir / "hour.flac";
  std::printf(
      "Seeks in a 60-minute FLAC 16/44.1: request to the first sample delivered after it (median of 5)\n");
  kal::test::LogLines log;
  kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High);
  // The moment of the seek: as soon as samples flow, one second later while decoding goes on, or
  // after the whole track is decoded.
  enum class When { Started, Filling, Decoded };
  struct Case {
    const char* label;
    When when;
    double target;
  };
  const Case cases[] = {
      {"to 50 %, just after the start (relaunch)", When::Started, 1800},
      {"to 50 %, 1 s into the fill (relaunch)", When::Filling, 1800},
      {"to 10 s, 1 s into the fill (decoded part)", When::Filling, 10},
      {"to 50 %, whole track decoded", When::Decoded, 1800},
  };
  int met = 0;
  for (const Case& c : cases) {
    // Flushes are matched by frame: 1800 s x 44100 is frame 79,380,000.
    const std::uint64_t target_frame = static_cast<std::uint64_t>(c.target * 44100);
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
      Player player;
      kal::test::NullPortSettings settings;
      settings.rate = 44100;
      settings.clocked = true;
      settings.keep_samples = false;
      // A period of 128 frames lasts about 2.9 ms at 44.1 kHz, which keeps the output's own step
      // small beside the 150 ms goal.
      settings.period_frames = 128;
      player.configure(settings);
      // A fixed ceiling above the decoded size of the hour, so the result does not depend on how
      // much memory is free.
      player.services->memory_ceiling = std::uint64_t{2} << 30;
      log.clear();
      if (!player.start(hour)) break;
      auto capture = player.capture();
      if (!capture || !capture->wait_until([](const kal::test::CaptureRecord& r) { return r.delivered > 0; }, 60s)) break;
      if (c.when == When::Filling) std::this_thread::sleep_for(1s);
      if (c.when == When::Decoded && !log.wait_for("🎵 Décodage terminé", 600s)) break;
      const auto t0 = Clock::now();
      player.player.request_seek(c.target);
      std::optional<Clock::time_point> heard;
      const bool done = capture->wait_until(
          [&](const kal::test::CaptureRecord& r) {
            for (const auto& f : r.flushes) {
              // Two conditions: the flush must land on the requested frame, and the output must
              // have delivered more than it had at that flush. Sound still coming from before the
              // seek therefore does not end the measurement.
              if (f.position == target_frame && r.delivered > f.at) {
                heard = Clock::now();
                return true;
              }
            }
            return false;
          },
          60s);
      // Read before stop(), so it tells whether decoding was still going on when the seek was
      // answered.
      const bool filling = !log.contains("🎵 Décodage terminé");
      player.player.stop();
      // A Filling run whose decoding had already finished would measure the wrong case, so it
      // breaks off the set.
      if (!done || (c.when == When::Filling && !filling)) break;
      ms.push_back(std::chrono::duration<double, std::milli>(*heard - t0).count());
    }
    if (ms.size() < 5) {
      std::printf("  %-44s failed\n", c.label);
      continue;
    }
    const double worst = *std::max_element(ms.begin(), ms.end());
    // Judged on the slowest of the five runs, not on the printed median.
    met += worst < 150 ? 1 : 0;
    std::printf("  %-44s median %7.1f ms  (min %.1f, max %.1f)  goal < 150 ms: %s\n", c.label, median(ms),
                *std::min_element(ms.begin(), ms.end()), worst, worst < 150 ? "met" : "NOT met");
  }
  // The peer: a whole ffmpeg process that seeks there and decodes 10 ms.
  std::vector<double> peer;
  for (int i = 0; i < 5; ++i) {
    // -ss stands before -i, so ffmpeg seeks in the input instead of decoding half an hour and
    // throwing it away.
    const ChildRun r = ffmpeg_decode(hour, {"-ss", "1800"}, {"-t", "0.01"});
    if (r.ok) peer.push_back(r.wall * 1000);
  }
  if (!peer.empty()) {
    std::printf("  %-44s median %7.1f ms  (min %.1f, max %.1f)\n",
                "ffmpeg -ss 1800 -t 0.01 (a whole process)", median(peer),
                *std::min_element(peer.begin(), peer.end()), *std::max_element(peer.begin(), peer.end()));
  }
  std::printf("  goal met on %d of %zu cases (every run under 150 ms; clocked output, 128-frame periods)\n",
              met, std::size(cases));
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode comes first: it must play its one file and end, without making files or
  // printing tables.
  if (argc == 5 && std::string(argv[1]) == "--rss") {
    const std::string mode = argv[2];
    // The fifth argument depends on the mode: an output rate for the footprint runs, the path of
    // the next track for the others.
    if (mode.rfind("footprint-", 0) == 0)
      return footprint_child(mode.substr(10), argv[3], std::stoi(argv[4]));
    return rss_child(mode, argv[3], argv[4]);
  }
  // Line buffering shows each row as soon as it is done, even when the output goes to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The real path of the running program, used to start the children and to place the files beside
  // it whatever the working directory is.
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path dir = self.parent_path() / "playback_files";
  const auto t0 = Clock::now();
  if (!make_files(dir)) {
    std::fprintf(stderr, "playback_bench: the files could not be made in %s\n", dir.c_str());
    return 1;
  }
  std::printf("playback_bench (files in %s, made or found in %.0f s)\n\n", dir.c_str(), seconds_since(t0));
  // Without arguments every section runs. A name that matches no section is ignored, so a misspelt
  // one alone runs nothing.
  std::vector<std::string> only(argv + 1, argv + argc);
  auto wanted = [&](const char* name) { return only.empty() || std::find(only.begin(), only.end(), name) != only.end(); };
  if (wanted("decoding")) bench_decoding(dir);
  if (wanted("startup")) bench_startup(dir);
  if (wanted("memory")) bench_memory(self, dir);
  if (wanted("footprint")) bench_footprint(self, dir);
  if (wanted("handover")) bench_promotion();
  if (wanted("seeks")) bench_seeks(dir);
  return 0;
}

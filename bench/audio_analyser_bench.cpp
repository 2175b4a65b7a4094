// The file analyser over a generated corpus of mixed files (half of them
// with a 500 KB cover), light and full, on 1, 2 and all cores, beside an
// ffprobe loop over the same files.
//
//   audio_analyser_bench [--files N] [--ffprobe-files N] [--dir DIR]
//   audio_analyser_bench --json [-l] FILE...   prints each file's record
extern "C" {
#include <libavutil/log.h>
}
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_analyser/audio_analyser.hpp"
#include "entity/audio/audio_json_text.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using kal::core::audio_analyser::AudioAnalyser;
using Clock = std::chrono::steady_clock;

// Handles the arguments from index first on, in order. The -l switch acts only on the files after
// it, so "a.mp3 -l b.mp3" analyses a.mp3 in full and b.mp3 lightly. A failing file does not stop
// the loop; it only turns the exit status to 1.
int print_records(int argc, char** argv, int first) {
  bool light = false;
  int failures = 0;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "-l") == 0) {
      light = true;
      continue;
    }
    auto record = AudioAnalyser::analyse_inner(argv[i], light, true);
    if (record) {
      std::printf("%s\n", kal::entity::audio::to_json_text(*record).c_str());
    } else {
      std::printf("error %s: %s\n", argv[i], record.error().c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

struct Base {
  kal::test::AudioFixture fixture;
};

// Gives the JSON text that describes the tags of one fixture. The id3 mode yields a version and a
// list of frames, with the cover as one more frame; the other modes yield fields and a separate
// list of pictures. The cover's path is inserted as it is, so it must contain no quote or
// backslash. An empty path means no picture.
std::string tags_spec(const std::string& mode, const fs::path& cover) {
  const std::string picture = cover.empty() ? "" : "\"file\": \"" + cover.string() + "\"";
  if (mode == "id3") {
    std::string frames = R"({"id": "TIT2", "text": ["Title"]}, {"id": "TPE1", "text": ["Artist"]},
        {"id": "TALB", "text": ["Album"]}, {"id": "TRCK", "text": ["3/12"]}, {"id": "TDRC", "text": ["2019"]},
        {"id": "TXXX", "desc": "ARTISTS", "text": ["Artist"]})";
    if (!cover.empty()) frames += R"(, {"id": "APIC", "type": 3, "mime": "image/png", )" + picture + "}";
    return R"({"version": 4, "frames": [)" + frames + "]}";
  }
  std::string fields = mode == "mp4"
                           ? R"([["\u00a9nam", "Title"], ["\u00a9ART", "Artist"], ["\u00a9alb", "Album"],
                                ["trkn", "3/12"], ["\u00a9day", "2019"]])"
                           : R"([["TITLE", "Title"], ["ARTIST", "Artist"], ["ALBUM", "Album"],
                                ["TRACKNUMBER", "3"], ["DATE", "2019"], ["ARTISTS", "Artist"]])";
  std::string pictures = cover.empty() ? "[]" : R"([{"type": 3, "mime": "image/png", )" + picture + "}]";
  return R"({"fields": )" + fields + R"(, "pictures": )" + pictures + "}";
}

// Makes one short file per recipe, first all eight without a cover, then the same eight with it.
// The result thus has 16 entries, and entry i + 8 is entry i with a picture.
std::vector<fs::path> make_bases(double seconds) {
  const fs::path cover = kal::test::make_picture(600, 600, "png", true);
  struct Recipe {
    bool sox;
    const char* codec;
    const char* extension;
    std::vector<std::string> args;
    const char* mode;
  };
  // The sox recipes leave the codec empty and are told apart by extension and arguments; the
  // others name an ffmpeg encoder.
  const std::vector<Recipe> recipes = {
      {false, "libmp3lame", "mp3", {"-b:a", "192k"}, "id3"},
      {true, "", "flac", {"-b", "16"}, "vorbis"},
      {true, "", "flac", {"-b", "24"}, "vorbis"},
      {false, "aac", "m4a", {"-b:a", "192k"}, "mp4"},
      {false, "alac", "m4a", {}, "mp4"},
      {true, "", "ogg", {}, "vorbis"},
      {false, "libopus", "opus", {}, "vorbis"},
      {true, "", "wav", {"-b", "16"}, "wav"},
  };
  std::vector<kal::test::AudioFixture> fixtures;
  for (int with_cover = 0; with_cover < 2; ++with_cover) {
    for (const auto& r : recipes) {
      kal::test::AudioFixture f;
      f.sox = r.sox;
      f.codec = r.codec;
      f.extension = r.extension;
      f.codec_args = r.args;
      f.seconds = seconds;
      // Opus does not work at 44.1 kHz, and libopus takes 48 kHz but refuses 44.1.
      f.sample_rate = std::string(r.codec) == "libopus" ? 48000 : 44100;
      f.tag_mode = r.mode;
      // The wav files keep their own tag mode but take their description in the id3 form, since
      // tags_spec would otherwise give them Vorbis-style fields.
      f.tag_spec = tags_spec(std::string(r.mode) == "wav" ? "id3" : r.mode, with_cover ? cover : fs::path());
      fixtures.push_back(f);
    }
  }
  // The whole batch is made first, so that an error ends the program before any path is used.
  // Status 2 keeps this apart from the 1 that stands for failed analyses.
  if (const std::string error = kal::test::make_audio_fixtures(fixtures); !error.empty()) {
    std::fprintf(stderr, "cannot make the corpus: %s\n", error.c_str());
    std::exit(2);
  }
  std::vector<fs::path> bases;
  for (const auto& f : fixtures) bases.push_back(kal::test::make_audio_fixture(f));
  return bases;
}

// Fills dir with count files by going round the bases, twelve to a folder. File 13 is a copy of
// base 13, the ogg with a cover, and becomes album1/13.ogg. The sum of the sizes goes to bytes,
// whose former value is overwritten.
std::vector<fs::path> make_corpus(const fs::path& dir, int count, std::uintmax_t& bytes) {
  const std::vector<fs::path> bases = make_bases(3.0);
  std::vector<fs::path> files;
  bytes = 0;
  for (int i = 0; i < count; ++i) {
    const fs::path& base = bases[static_cast<std::size_t>(i) % bases.size()];
    const fs::path folder = dir / ("album" + std::to_string(i / 12));
    fs::create_directories(folder);
    const fs::path file = folder / (std::to_string(i) + base.extension().string());
    // A file that is already there is kept, which makes a second run on the same --dir quick.
    // After a change to the recipes use an empty directory, or the old copies are measured.
    if (!fs::exists(file)) fs::copy_file(base, file);
    bytes += fs::file_size(file);
    files.push_back(file);
  }
  return files;
}

// Returns files per second. The arena caps the threads that work on the loop, the calling one
// included, so threads = 1 is a serial run. The count in failures is added to, not reset, and is
// atomic because the loop's bodies run in parallel.
double analyse_all(const std::vector<fs::path>& files, bool light, int threads, std::atomic<int>& failures) {
  tbb::task_arena arena(threads);
  const auto start = Clock::now();
  arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      if (!AudioAnalyser::analyse_inner(files[i], light, !light)) ++failures;
    });
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(files.size()) / seconds;
}

// Each worker thread runs one ffprobe at a time, so the number of threads is the number of
// processes side by side. The starting of the processes is part of the measured time.
double ffprobe_all(const std::vector<fs::path>& files, int processes) {
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  const fs::path home = fs::temp_directory_path();
  for (int p = 0; p < processes; ++p) {
    workers.emplace_back([&] {
      // The shared counter hands out each index once, so a worker that gets a slow file does not
      // hold up the rest. A worker ends at its first index past the end.
      for (std::size_t i = next++; i < files.size(); i = next++)
        kal::test::run_process({"/usr/bin/ffprobe", "-v", "quiet", "-of", "json", "-show_format",
                                "-show_streams", files[i].string()},
                               kal::test::isolated_env(home), std::chrono::seconds(30));
    });
  }
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(files.size()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);  // the demuxers' warnings about odd files would flood the output
  int count = 2000;
  int probe_count = 200;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Everything after --json belongs to print_records, so options for the benchmark have no
    // effect when it is present.
    if (arg == "--json") return print_records(argc, argv, i + 1);
    if (arg == "--files" && i + 1 < argc)
      count = std::stoi(argv[++i]);
    else if (arg == "--ffprobe-files" && i + 1 < argc)
      probe_count = std::stoi(argv[++i]);
    else if (arg == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  // Held by main so that the temporary directory outlives all the measurements. A directory given
  // with --dir is not owned here and stays after the run.
  std::unique_ptr<kal::test::TempDir> temp;
  if (dir.empty()) {
    temp = std::make_unique<kal::test::TempDir>();
    dir = temp->path();
  }
  std::uintmax_t bytes = 0;
  const std::vector<fs::path> files = make_corpus(dir, count, bytes);
  // hardware_concurrency may return 0 when the number is unknown, and an arena or a process loop
  // needs at least one.
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("corpus: %zu files (8 formats, half with a 500 KB cover), %.0f MB in %s\n", files.size(),
              bytes / 1e6, dir.c_str());

  std::atomic<int> failures{0};
  analyse_all(files, true, all, failures);  // warm the page cache
  std::vector<int> thread_counts = {1, 2};
  // With one or two cores the list already covers the machine, and adding the number again would
  // repeat a row.
  if (all > 2) thread_counts.push_back(all);
  double light_one = 0;
  for (bool light : {true, false}) {
    for (int threads : thread_counts) {
      const double rate = analyse_all(files, light, threads, failures);
      if (light && threads == 1) light_one = rate;
      std::printf("analyser %-5s %2d thread%s  %9.1f files/s\n", light ? "light" : "full", threads,
                  threads == 1 ? " " : "s", rate);
    }
  }
  // The count runs over all passes, the warming one included. With more than two cores there are
  // seven passes, so a file that fails in each of them counts seven times.
  if (failures > 0) std::printf("analysis failures: %d\n", failures.load());

  // The sample is cut to the corpus size, as an iterator past the end would be undefined. As the
  // formats go round in the corpus, the first 200 files still hold all of them.
  const std::vector<fs::path> probed(files.begin(),
                                     files.begin() + std::min<std::size_t>(probe_count, files.size()));
  for (int processes : {1, all}) {
    const double rate = ffprobe_all(probed, processes);
    std::printf("ffprobe loop  %2d process%s %9.1f files/s (%zu files)", processes,
                processes == 1 ? "  " : "es", rate, probed.size());
    // Both sides are rates in files per second, so they can be divided although the analyser read
    // the whole corpus and ffprobe only the sample.
    if (processes == 1 && rate > 0)
      std::printf("   analyser light / ffprobe on one core: %.1fx", light_one / rate);
    std::printf("\n");
  }
  return failures == 0 ? 0 : 1;
}

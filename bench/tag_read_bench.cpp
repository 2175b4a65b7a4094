// The tag workshop over FLAC files with 1 MiB covers, beside ffprobe over
// the same files through xargs -P (one per core); and write_track_tags of
// one library file (the file written, its rows rebuilt), p50.
//
//   tag_read_bench [--files N] [--writes N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/tags/tag_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/shell.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/single_file.hpp"
#include "state/app_state.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Taken from the steady clock, so a change of the system time during a run cannot bend a figure.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int files = 2000;
  int writes = 50;
  // Arguments are read as pairs of name and value. An unknown name is skipped with its value, and
  // a last name without one is ignored: with "--files 100 --writes", argc is 4, the first pair
  // sets 100, and writes stays 50.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::stoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--writes") == 0) writes = std::stoi(argv[i + 1]);
  }
  kal::test::TempDir dir;
  const fs::path cover = kal::test::make_picture(830, 830, "png", true);
  kal::test::AudioFixture f;
  f.sox = true;
  f.seconds = 3.0;
  f.codec_args = {"-b", "16"};
  f.tag_mode = "vorbis";
  f.tag_spec = R"({"fields": [["TITLE", "Title"], ["ARTIST", "Artist"], ["TRACKNUMBER", "3"]], "pictures": [)"
               R"({"type": 3, "mime": "image/png", "file": ")" +
               cover.string() + R"("}]})";
  std::string error;
  const fs::path base = kal::test::make_audio_fixture(f, &error);
  if (base.empty()) {
    std::fprintf(stderr, "cannot make the file: %s\n", error.c_str());
    // Exit code 2 marks a setup step that failed, 1 a measured call that failed.
    return 2;
  }
  // The same copies are noted twice: in `paths` for the calls in this process, and one per line in
  // "list" for xargs, so both sides read the same files.
  std::vector<std::string> paths;
  std::ofstream list(dir.path() / "list");
  for (int i = 0; i < files; ++i) {
    const fs::path p = dir.path() / ("t" + std::to_string(i) + ".flac");
    fs::copy_file(base, p);
    paths.push_back(p.string());
    list << p.string() << '\n';
  }
  // Closed before xargs reads it, as the last lines may still sit in the stream's buffer.
  list.close();
  std::printf("tag_read_bench: %d FLAC files of %ju bytes (cover %ju bytes), %u cores\n", files,
              static_cast<std::uintmax_t>(fs::file_size(base)),
              static_cast<std::uintmax_t>(fs::file_size(cover)), std::thread::hardware_concurrency());

  const auto start = Clock::now();
  auto rows = kal::commands::tags::read_workshop_tracks(paths);
  const double workshop = seconds_since(start);
  // The rate divides by `files`, so a result without one row per path ends the run instead of
  // printing a false figure.
  if (!rows || rows->size() != paths.size()) return 1;
  std::printf("  read_workshop_tracks: %.3f s (%.0f files/s)\n", workshop, files / workshop);

  const auto probe_start = Clock::now();
  // With -n 1 each file costs one ffprobe process, and its start is part of the time.
  // hardware_concurrency() may return 0 when the count is unknown, which GNU xargs takes as no
  // limit on processes.
  const std::string script = "xargs -P " + std::to_string(std::thread::hardware_concurrency()) +
                             " -n 1 ffprobe -v error -show_format -show_streams < '" +
                             (dir.path() / "list").string() + "' > /dev/null";
  const auto probe = kal::test::run_process({"/bin/sh", "-c", script}, kal::test::isolated_env(dir.path()),
                                            std::chrono::seconds(600));
  const double ffprobe = seconds_since(probe_start);
  std::printf("  ffprobe via xargs -P: %.3f s (%.0f files/s)%s\n", ffprobe, files / ffprobe,
              probe.status == 0 ? "" : " (failed)");

  namespace imp = kal::service::library::import;
  kal::state::AppState state;
  state.pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  // The library row goes in before the track is saved, and the timed writes come last, as they
  // edit that saved track.
  kal::test::exec(*state.pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Bench')");
  if (auto saved =
          imp::save_track_to_library(paths[0], std::nullopt, imp::create_context(state.pool), 1, false);
      !saved) {
    std::fprintf(stderr, "cannot add the file: %s\n", saved.error().c_str());
    return 2;
  }
  auto app = kal::platform::shell::App::detached(nullptr, nullptr);
  std::vector<double> times;
  for (int i = 0; i < writes; ++i) {
    kal::core::tag_edit::TagEditPayload edit;
    // The title differs in each round, so no write finds its own value already in the file. The
    // same file is edited throughout, each round starting from what the last one left.
    edit.title = "Title " + std::to_string(i);
    const auto w = Clock::now();
    if (auto view = kal::commands::tags::write_track_tags(state, app, paths[0], edit); !view) {
      std::fprintf(stderr, "write_track_tags: %s\n", view.error().c_str());
      return 1;
    }
    times.push_back(seconds_since(w) * 1000.0);
  }
  // Sorted so that the middle element is the median: of 50 writes, times[25] is the 26th smallest.
  std::sort(times.begin(), times.end());
  std::printf("  write_track_tags of one file: p50 %.3f ms over %d writes\n", times[times.size() / 2],
              writes);
  // The ratio is ffprobe's time over ours, so above 1 we are faster: 0.5 s against 2 s prints "met
  // (ratio 4.00)". A missed goal is only printed; the exit code stays 0.
  std::printf("  goal: the workshop faster than ffprobe: %s (ratio %.2f)\n",
              workshop < ffprobe ? "met" : "missed", ffprobe / workshop);
  return 0;
}

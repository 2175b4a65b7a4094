// open_files over a generated tree of albums (copies of a few small files
// made by sox and ffmpeg, a cover file in every other folder), beside the
// same analysis one file after another; then the folder walk alone over a
// few system folders, each given a deadline.
//
//   open_files_bench [--files N] [--dir DIR] [--limit SECONDS] [--walk ROOT]... [--open ROOT]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands/playback/player_command.hpp"
#include "core/audio_analyser/audio_analyser.hpp"
#include "helper/files/walk.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compares open_files with a plain loop of single-file analyses on a generated tree, then times
// folder walks and further open_files calls on given roots under a deadline. The options are read
// first, then the tree is built and both ways run over it twice, the best time of each being kept.
// Each later call runs on a detached thread whose answer comes back through a promise. The first
// one to miss the deadline ends the whole process with status 1, so the roots after it are not
// tried.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills root with count files, ten to an album and a hundred to an artist, taking the four audio
// kinds in turn. File 237 goes to "artist 2/album 23" as track 7, a copy of the second source (237
// % 4 = 1).
std::vector<fs::path> make_tree(const fs::path& root, std::size_t count) {
  std::vector<kal::test::AudioFixture> kinds(4);
  kinds[0].sox = true;
  kinds[0].name = "a.flac";
  kinds[1].codec = "libmp3lame";
  kinds[1].extension = "mp3";
  kinds[2].sox = true;
  kinds[2].extension = "ogg";
  kinds[3].codec = "aac";
  kinds[3].extension = "m4a";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    kinds[i].seconds = 5;
    kinds[i].metadata = {{"title", "Title"}, {"artist", "Artist"}, {"album", "Album"}, {"track", "3"}};
  }
  if (const std::string err = kal::test::make_audio_fixtures(kinds); !err.empty()) {
    std::fprintf(stderr, "fixtures: %s\n", err.c_str());
    std::exit(1);
  }
  std::vector<fs::path> sources;
  for (const auto& k : kinds) sources.push_back(kal::test::make_audio_fixture(k));
  const fs::path cover = kal::test::make_picture(600, 600, "jpg", true);
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path album = root / ("artist " + std::to_string(i / 100)) / ("album " + std::to_string(i / 10));
    // The first track of an album creates its folder, so the files must be made in index order.
    if (i % 10 == 0) {
      fs::create_directories(album);
      // Every twentieth file starts an even-numbered album, which is how every other folder gets a
      // cover.
      if (i % 20 == 0) fs::copy_file(cover, album / "cover.jpg");
    }
    const fs::path& source = sources[i % sources.size()];
    files.push_back(album / (std::to_string(i % 10) + source.extension().string()));
    fs::copy_file(source, files.back());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 2000;
  double limit = 60;
  fs::path dir;
  std::vector<fs::path> roots, opened;
  for (int i = 1; i < argc; ++i) {
    // An option in last place has no value, matches no branch and ends in the usage message.
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--files") == 0 && more) {
      count = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--dir") == 0 && more) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--limit") == 0 && more) {
      limit = std::strtod(argv[++i], nullptr);
    } else if (std::strcmp(argv[i], "--walk") == 0 && more) {
      roots.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--open") == 0 && more) {
      opened.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--dir DIR] [--limit SECONDS] [--walk ROOT]... [--open ROOT]...\n", argv[0]);
      return 2;
    }
  }
  if (roots.empty()) roots = {"/proc", "/sys", "/"};

  // Held by pointer so that the deadline path can delete the directory early; it stays null when
  // --dir is given.
  std::unique_ptr<kal::test::TempDir> temp;
  if (dir.empty()) {
    temp = std::make_unique<kal::test::TempDir>();
    dir = temp->path();
  }
  // With --files 0 the comparison is skipped and only the timed roots run.
  if (count > 0) {
    const fs::path root = dir / "tree";
    // A tree left by an earlier run has to go first: copy_file fails on a file that already
    // exists.
    fs::remove_all(root);
    const auto files = make_tree(root, count);
    // Best of two runs each, taken in turns, so that both see warm caches.
    double one_by_one = 1e9, command = 1e9;
    std::size_t analysed = 0, records = 0;
    for (int run = 0; run < 2; ++run) {
      auto start = Clock::now();
      std::vector<kal::entity::audio::AudioFile> kept;  // kept, as the command keeps them
      for (const auto& f : files)
        if (auto r = kal::core::audio_analyser::AudioAnalyser::analyse_inner(f, false, true)) kept.push_back(std::move(*r));
      // Files whose analysis failed are not kept, so this can be lower than the number of files.
      analysed = kept.size();
      one_by_one = std::min(one_by_one, seconds_since(start));
      start = Clock::now();
      records = kal::commands::playback::open_files(root.string()).size();
      command = std::min(command, seconds_since(start));
    }
    std::printf("%zu files: one by one %.2f s (%zu analysed), open_files %.2f s (%zu records), ratio %.2f\n",
                files.size(), one_by_one, analysed, command, records, one_by_one / command);
  }

  // A call that does not end within the limit is left running; the process
  // then ends without waiting for it.
  const auto timed = [&](const std::string& what, auto work) {
    // Shared with the detached thread, which may still hold the promise after this call has moved
    // on.
    auto done = std::make_shared<std::promise<std::string>>();
    auto future = done->get_future();
    const auto start = Clock::now();
    std::thread([work, done] { done->set_value(work()); }).detach();
    if (future.wait_for(std::chrono::duration<double>(limit)) != std::future_status::ready) {
      std::printf("%s: no answer within %.0f s\n", what.c_str(), limit);
      // _Exit neither flushes streams nor runs destructors, so the output, the temporary directory
      // and the fixtures are dealt with by hand before it.
      std::fflush(stdout);
      temp.reset();
      std::error_code ec;
      fs::remove_all(kal::test::fixture_root(), ec);
      std::_Exit(1);
    }
    const std::string result = future.get();
    std::printf("%s: %.2f s, %s\n", what.c_str(), seconds_since(start), result.c_str());
  };
  for (const fs::path& root : roots) {
    // The root is captured by value, since the detached thread must not depend on the loop's
    // variables.
    timed("walk " + root.string(), [root] {
      std::vector<fs::path> files, unreadable;
      kal::helper::files::read_dir_deep_with_progress(root, files, unreadable, [](std::size_t) { return true; });
      return std::to_string(files.size()) + " audio files, " + std::to_string(unreadable.size()) +
             " unreadable folders";
    });
  }
  for (const fs::path& root : opened) {
    timed("open_files " + root.string(), [root] {
      return std::to_string(kal::commands::playback::open_files(root.string()).size()) + " records";
    });
  }
  return 0;
}

// One write_tags_each over 1,000 files of 3 s (500 FLAC, 500 MP3, a 300 kB
// cover in half of them) that are in a library: the time to the job id, to
// "batch-done" (library resync included) and the per-file p95; beside a
// python3 mutagen loop making the same edits on a copy, with an fsync per
// file (as our writers do) and without.
//
//   tag_batch_bench [--files N] [--library-tracks M]
//
// With --library-tracks the files join a library that already holds M
// generated tracks (a large library's whole-library statements).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "commands/tags/batch_command.hpp"
#include "commands/tags/tag_command.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "core/tag_edit/convert.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/read.hpp"
#include "platform/shell/shell.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/single_file.hpp"
#include "support/audio_fixtures.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"
#include "tag_batch_rename.hpp"

namespace {
namespace fs = std::filesystem;
namespace tags = kal::commands::tags;
using Clock = std::chrono::steady_clock;
using kal::platform::json::Json;

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Even numbers are FLAC and odd ones MP3. The peer script reads the number back from the file name
// to work out the track number, so the name has to begin with it.
std::string name_of(int i) {
  return std::to_string(i) + (i % 2 ? ".mp3" : ".flac");
}

// Track numbers run from 1 to 99 and then start again: file 98 gets 99 and file 99 gets 1. The
// peer script uses the same formula and the same texts, and both must change together for the
// comparison to hold.
Json edit_of(int i) {
  return {{"album", "Vagues"},
          {"album_artist", "Lune"},
          {"year", "2024"},
          {"genre", "Jazz"},
          {"track_number", std::to_string(i % 99 + 1)}};
}

// Takes the sync switch and then the files, and prints one number, the elapsed milliseconds. The
// clock starts after the imports, so starting Python and loading mutagen are not counted. setall
// replaces existing frames of a kind, so a second run over the same files doesn't pile up
// duplicates.
const char* const peer_script = R"(
import os, sys, time
from mutagen.flac import FLAC
from mutagen.id3 import ID3, TALB, TPE2, TDRC, TCON, TRCK
sync = sys.argv[1] == '1'
files = sys.argv[2:]
start = time.monotonic()
for i, p in enumerate(files):
    n = str(int(os.path.basename(p).split('.')[0]) % 99 + 1)
    if p.endswith('.flac'):
        f = FLAC(p)
        f['ALBUM'] = 'Vagues'; f['ALBUMARTIST'] = 'Lune'; f['DATE'] = '2024'; f['GENRE'] = 'Jazz'
        f['TRACKNUMBER'] = n
        f.save()
    else:
        t = ID3(p)
        t.setall('TALB', [TALB(encoding=3, text='Vagues')]); t.setall('TPE2', [TPE2(encoding=3, text='Lune')])
        t.setall('TDRC', [TDRC(encoding=3, text='2024')]); t.setall('TCON', [TCON(encoding=3, text='Jazz')])
        t.setall('TRCK', [TRCK(encoding=3, text=n)])
        t.save(p)
    if sync:
        fd = os.open(p, os.O_RDONLY); os.fsync(fd); os.close(fd)
print('%.1f' % ((time.monotonic() - start) * 1000))
)";

// Runs the script over the first count files of dir and returns the time the script measured
// itself, not the life of the process. A non-zero status prints the script's error output and
// gives -1.
double peer_ms(const fs::path& dir, int count, bool sync) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", peer_script, sync ? "1" : "0"};
  for (int i = 0; i < count; ++i) argv.push_back((dir / name_of(i)).string());
  auto r = kal::test::run_process(argv, kal::test::isolated_env(dir), std::chrono::minutes(10));
  if (r.status != 0) {
    std::fprintf(stderr, "peer failed: %s\n", r.err.c_str());
    return -1;
  }
  return std::stod(r.out);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  int library_tracks = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    // At least two files, so that both formats are present and the per-file figures have something
    // to work on. A value atoi can't read counts as 0 and ends up as 2 here.
    if (std::strcmp(argv[i], "--files") == 0) count = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--library-tracks") == 0) library_tracks = std::max(0, std::atoi(argv[i + 1]));
  }
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const fs::path ours = dir.path() / "ours";
  const fs::path peer = dir.path() / "peer";
  fs::create_directories(ours);
  fs::create_directories(peer);

  // Four originals: FLAC and MP3, with and without a 300 kB cover.
  const fs::path cover = kal::test::make_picture(640, 640, "jpg", true);
  std::fprintf(stderr, "cover: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(cover)));
  std::vector<fs::path> originals;
  // The index encodes both choices: odd is MP3, and 2 or more has the cover. So 0 is plain FLAC, 1
  // plain MP3, 2 FLAC with cover and 3 MP3 with cover.
  for (int k = 0; k < 4; ++k) {
    kal::test::AudioFixture f;
    f.seconds = 3;
    if (k % 2) {
      f.codec = "libmp3lame";
      f.extension = "mp3";
    }
    if (k >= 2) f.cover = cover;
    std::string error;
    originals.push_back(kal::test::make_audio_fixture(f, &error));
    if (originals.back().empty()) {
      std::fprintf(stderr, "fixture: %s\n", error.c_str());
      return 1;
    }
  }
  for (int i = 0; i < count; ++i) {
    // Cycles through the four originals, file 6 taking number 2, a FLAC with cover. The lowest bit
    // picks the codec and has to agree with the extension from name_of.
    const fs::path& from = originals[(i % 2) + ((i / 2) % 2) * 2];
    fs::copy_file(from, ours / name_of(i));
    // The peer gets its own copy of the same file, so neither side works on what the other has
    // already edited.
    fs::copy_file(from, peer / name_of(i));
  }

  kal::state::AppState state;
  state.pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  state.dlna_server = std::make_shared<kal::state::DlnaSlot>();
  state.batch_registry = std::make_shared<kal::state::BatchRegistry>();
  if (library_tracks > 0) {
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = library_tracks;
    // Albums and artists scale with the tracks, and the lower bound keeps a small library from
    // having none: 10,000 tracks give 833 albums and 303 artists, 5 tracks give one of each.
    spec.albums_per_library = std::max(1, library_tracks / 12);
    spec.artists = std::max(1, library_tracks / 33);
    const auto cat = kal::test::generate_catalogue(*state.pool, spec);
    // The files are imported into library 1 below, so the generated library must have that id. The
    // other branch inserts it with the id written out.
    if (cat.libraries.front().id != 1) return 1;
    std::printf("  in a library of %d generated tracks\n", library_tracks);
  } else {
    kal::test::exec(*state.pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
  }
  {
    namespace imp = kal::service::library::import;
    const auto context = imp::create_context(state.pool);
    // The files must be in the library before anything is timed, or the resync would have no
    // tracks of theirs to update.
    for (int i = 0; i < count; ++i)
      if (!imp::save_track_to_library((ours / name_of(i)).string(), std::nullopt, context, 1, false))
        return 1;
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::vector<Clock::time_point> progress;
  Clock::time_point done_at;
  // Installed before the batch starts, so no event can be missed. The emitter holds references to
  // the locals above, which therefore have to outlive the batch; the mutex guards them, as events
  // can arrive while main is waiting.
  tags::set_batch_emitter_factory([&](kal::platform::shell::App&) {
    return [&](std::string_view name, std::string) {
      std::lock_guard lock(mutex);
      if (name == "batch-progress") progress.push_back(Clock::now());
      if (name == "batch-done") {
        // The end is stamped when the event arrives, so the time main needs to wake up isn't
        // counted.
        done_at = Clock::now();
        done = true;
        cv.notify_all();
      }
    };
  });
  std::vector<kal::core::tag_edit::TagEditItem> items;
  for (int i = 0; i < count; ++i)
    items.push_back({(ours / name_of(i)).string(),
                     *kal::platform::json::read<kal::core::tag_edit::TagEditPayload>(edit_of(i))});
  const auto comment =
      *kal::platform::json::read<kal::core::tag_edit::TagEditPayload>(Json{{"comment", "p95"}});
  // Per file, before the batch: one real change (a comment) written and
  // resynced one file at a time on the first 100, written alone on the next 100.
  std::vector<double> per_file;
  for (int i = 0; i < std::min(count, 100); ++i) {
    // The edit is converted before the clock starts, so only the write and the resync are timed.
    auto edit = kal::core::tag_edit::to_tag_edit(comment);
    const auto t0 = Clock::now();
    if (!tags::write_and_resync(state.pool, items[i].path, *edit)) return 1;
    per_file.push_back(ms(t0, Clock::now()));
  }
  std::vector<double> write_only;
  // Uses files 100 to 199, which the loop above left alone, so the comment is a real change for
  // them too. With 100 files or fewer this list stays empty, and the line with the means is left
  // out.
  for (int i = 100; i < std::min(count, 200); ++i) {
    auto edit = kal::core::tag_edit::to_tag_edit(comment);
    const auto t0 = Clock::now();
    if (!kal::core::audio_metadata::injector::apply(items[i].path, *edit)) return 1;
    write_only.push_back(ms(t0, Clock::now()));
  }
  double write_sum = 0;
  for (double v : write_only) write_sum += v;
  double resync_sum = 0;
  for (double v : per_file) resync_sum += v;
  auto app = kal::platform::shell::App::detached(nullptr, nullptr);
  const auto start = Clock::now();
  auto job = tags::write_tags_each(state, app, items);
  const auto answered = Clock::now();
  if (!job) {
    std::fprintf(stderr, "write_tags_each: %s\n", job.error().c_str());
    return 1;
  }
  {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so a batch that finished before this point doesn't
    // cause a wait.
    cv.wait_for(lock, std::chrono::minutes(30), [&] { return done; });
  }

  std::sort(per_file.begin(), per_file.end());
  // With 100 samples this is index 95, the 96th smallest; with 10 it is index 9, the largest.
  const double p95 = per_file[std::min(per_file.size() - 1, per_file.size() * 95 / 100)];
  // The rename phases on the same files, once the tag phase is over; then their undo.
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(name_of(i));
  const auto renamed = kal::bench::rename_phase(state, ours, names);
  // Needs the batch id from the rename phase, so the two calls can't be swapped.
  const auto undone = kal::bench::undo_phase(state, app, ours, names, renamed.batch_id);
  state.pool->close();

  // The run with fsync comes first and is the one the goal is measured against; the second
  // rewrites the same values on the same files. The peer's rename must come last, because it moves
  // the files away from the paths peer_ms builds.
  const double peer_sync = peer_ms(peer, count, true);
  const double peer_nosync = peer_ms(peer, count, false);
  const double peer_renamed = kal::bench::peer_rename_ms(peer, names);
  const double ours_done = ms(start, done_at);
  std::printf("tag_batch_bench: %d files (half FLAC, half MP3, half with a %ju-byte cover)\n", count,
              static_cast<std::uintmax_t>(fs::file_size(cover)));
  std::printf("  job id after        %9.1f ms (snapshot and durable journal)\n", ms(start, answered));
  std::printf("  batch-done after    %9.1f ms (library resync included)\n", ours_done);
  std::printf("  per-file p95        %9.1f ms (write and resync, one file at a time)\n", p95);
  if (!write_only.empty())
    std::printf("  mean per file       %9.1f ms written and resynced, %.1f ms written alone\n",
                resync_sum / static_cast<double>(per_file.size()),
                write_sum / static_cast<double>(write_only.size()));
  std::printf("  mutagen + fsync     %9.1f ms   ratio ours/peer %.2f  goal: below 1 %s\n", peer_sync,
              ours_done / peer_sync, ours_done < peer_sync ? "met" : "missed");
  std::printf("  mutagen, no fsync   %9.1f ms   (reference)\n", peer_nosync);
  kal::bench::print_rename(renamed, peer_renamed, ours_done, peer_sync);
  kal::bench::print_undo(renamed, undone);
  return 0;
}

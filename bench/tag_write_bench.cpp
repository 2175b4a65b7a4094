// Tag writing: 1,000 MP3 files (30 s, ID3v2.3, 200 KB cover, 4 KiB padding)
// given a new title each in one process, beside mid3v2 on all of them in one
// call, a python3 mutagen loop and the loop with os.fsync, on tmpfs and on
// disk; then a 1 GB MP3 edited in place beside a 10 MB one, rebuilt beside
// cp + sync, and the peak RSS of that rebuild.
//
//   tag_write_bench [--files N] [--tmpfs DIR] [--disk DIR] [--no-big]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace inj = kal::core::audio_metadata::injector;
namespace w = inj::id3v2_writer;
using Clock = std::chrono::steady_clock;
using kal::test::ByteVector;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

ByteVector noise(std::size_t size) {
  std::mt19937 gen(11);
  ByteVector bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

ByteVector tag_v3(std::size_t cover_bytes, std::size_t padding) {
  w::FrameList list{
      3,
      {w::text_frame(3, w::frame_id("TIT2"), "Old title"), w::text_frame(3, w::frame_id("TPE1"), "Artist")}};
  if (cover_bytes > 0) {
    ByteVector body{0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0};
    const ByteVector cover = noise(cover_bytes);
    body.insert(body.end(), cover.begin(), cover.end());
    list.frames.push_back(w::RawFrame{std::move(body), w::frame_id("APIC"), 0});
  }
  return *w::encode(list, padding);
}

bool run(const std::vector<std::string>& argv) {
  const auto r = kal::test::run_process(argv, kal::test::isolated_env(fs::temp_directory_path()),
                                        std::chrono::minutes(10));
  if (r.status != 0) std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.err.c_str());
  return r.status == 0;
}

double timed(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  return run(argv) ? seconds_since(start) : -1;
}

const char* verdict(bool met) {
  return met ? "goal met" : "goal NOT met";
}

void write_copies(const fs::path& dir, const ByteVector& bytes, int count, std::vector<std::string>& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  files.clear();
  for (int i = 0; i < count; ++i) {
    const fs::path f = dir / ("t" + std::to_string(i) + ".mp3");
    kal::test::write_bytes(f, bytes);
    files.push_back(f.string());
  }
  // On disk, so that no one pays for the copies' writeback.
  ::sync();
}

const char* python_loop = R"(
import os, sys
from mutagen.id3 import ID3, TIT2
sync = sys.argv[1] == "1"
for i, path in enumerate(sys.argv[2:]):
    tags = ID3(path)
    tags.setall("TIT2", [TIT2(encoding=3, text="Titre %d" % i)])
    tags.save(path, v2_version=3)
    if sync:
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
)";

void many_files(const std::string& where, const fs::path& dir, const ByteVector& file, int count) {
  std::vector<std::string> files;
  write_copies(dir, file, count, files);
  const auto start = Clock::now();
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    inj::TagEdit edit;
    edit.title = inj::Set<std::string>{"Titre " + std::to_string(i)};
    if (!inj::apply(files[static_cast<std::size_t>(i)], edit)) ++failures;
  }
  const double ours = seconds_since(start);
  // The same loop without the undo record, for the breakdown.
  write_copies(dir, file, count, files);
  inj::atomic_write::set_undo_records(false);
  const auto bare_start = Clock::now();
  for (int i = 0; i < count; ++i) {
    inj::TagEdit edit;
    edit.title = inj::Set<std::string>{"Titre " + std::to_string(i)};
    if (!inj::apply(files[static_cast<std::size_t>(i)], edit)) ++failures;
  }
  const double without_record = seconds_since(bare_start);
  inj::atomic_write::set_undo_records(true);
  std::vector<std::string> mid = {"/usr/bin/mid3v2", "-t", "Titre"};
  mid.insert(mid.end(), files.begin(), files.end());
  const double mid3v2 = timed(mid);
  std::vector<std::string> loop = {"/usr/bin/python3", "-c", python_loop, "0"};
  loop.insert(loop.end(), files.begin(), files.end());
  const double python = timed(loop);
  loop[3] = "1";
  const double python_fsync = timed(loop);
  std::printf("\n%d MP3 on %s (%s), load %s%s\n", count, where.c_str(), dir.c_str(), load().c_str(),
              failures ? " — WRITES FAILED" : "");
  std::printf("  %-34s %8.3f s\n", "kalvestra apply loop", ours);
  std::printf("  %-34s %8.3f s   (breakdown, not a goal)\n", "  of which without undo record",
              without_record);
  std::printf("  %-34s %8.3f s   ours/peer %.2f\n", "mid3v2 -t (one call)", mid3v2, ours / mid3v2);
  std::printf("  %-34s %8.3f s   ours/peer %.2f\n", "python3 mutagen loop", python, ours / python);
  std::printf("  %-34s %8.3f s   ours/peer %.2f\n", "python3 mutagen loop + fsync", python_fsync,
              ours / python_fsync);
  if (where == "tmpfs")
    std::printf("  faster than mid3v2 and the loop: %s\n", verdict(ours < mid3v2 && ours < python));
  else
    std::printf("  no slower than the loop with fsync: %s\n", verdict(ours <= python_fsync));
  fs::remove_all(dir);
}

// Peak RSS (KiB) of a child that applies `edit` to `file`, and its time.
std::pair<long, double> in_child(const fs::path& file, const inj::TagEdit& edit) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(inj::apply(file, edit) ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "apply failed on %s\n", file.c_str());
  return {usage.ru_maxrss, took};
}

void write_big(const fs::path& file, const ByteVector& tag, const ByteVector& audio, std::uint64_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
  std::uint64_t written = tag.size();
  while (written < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(audio.size(), size - written));
    out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

void big_files(const fs::path& dir, const ByteVector& audio) {
  fs::create_directories(dir);
  const ByteVector tag = tag_v3(200 * 1000, 4096);
  const fs::path big = dir / "big.mp3", small = dir / "small.mp3", copy = dir / "copy.mp3";
  write_big(big, tag, audio, 1000ull * 1000 * 1000);
  write_big(small, tag, audio, 10ull * 1000 * 1000);
  ::sync();
  inj::TagEdit fits;
  fits.title = inj::Set<std::string>{"A new title"};
  // Median of nine in-place edits each, the two files taking turns.
  std::vector<double> small_t, big_t;
  for (int i = 0; i < 9; ++i) {
    small_t.push_back(in_child(small, fits).second);
    big_t.push_back(in_child(big, fits).second);
  }
  std::sort(small_t.begin(), small_t.end());
  std::sort(big_t.begin(), big_t.end());
  const double small_s = small_t[4], big_s = big_t[4];
  const double cp_sync = timed(
      {"/bin/sh", "-c", "cp '" + big.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'"});
  fs::remove(copy);
  inj::TagEdit grows;
  grows.title = inj::Set<std::string>{std::string(8000, 'x')};
  const auto [rss, rebuild_s] = in_child(big, grows);
  std::printf("\nOne big MP3 on disk (%s), load %s\n", dir.c_str(), load().c_str());
  std::printf("  %-34s %8.4f s\n", "in place, 10 MB file", small_s);
  std::printf("  %-34s %8.4f s   ratio %.2f  within 1.5x: %s\n", "in place, 1 GB file", big_s,
              big_s / small_s, verdict(big_s <= 1.5 * small_s));
  std::printf("  %-34s %8.3f s\n", "cp + sync of the 1 GB file", cp_sync);
  std::printf("  %-34s %8.3f s   ratio %.2f  within 1.3x: %s\n", "rebuild of the 1 GB file", rebuild_s,
              rebuild_s / cp_sync, verdict(rebuild_s <= 1.3 * cp_sync));
  std::printf("  %-34s %8.1f MiB   under 64 MiB: %s\n", "peak RSS of the rebuild", rss / 1024.0,
              verdict(rss < 64 * 1024));
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  fs::path tmpfs = "/dev/shm/kal-tag-bench", disk = fs::temp_directory_path() / "kal-tag-bench";
  bool with_big = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tmpfs") && i + 1 < argc)
      tmpfs = argv[++i];
    else if (!std::strcmp(argv[i], "--disk") && i + 1 < argc)
      disk = argv[++i];
    else if (!std::strcmp(argv[i], "--no-big"))
      with_big = false;
  }
  const fs::path data = fs::temp_directory_path() / "kal-tag-bench-data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  kal::test::AudioFixture bare;
  bare.codec = "libmp3lame";
  bare.extension = "mp3";
  bare.seconds = 30;
  bare.codec_args = {"-id3v2_version", "0", "-write_xing", "0", "-b:a", "128k"};
  std::string error;
  const ByteVector audio = kal::test::read_bytes(kal::test::make_audio_fixture(bare, &error));
  if (audio.empty()) {
    std::fprintf(stderr, "no MP3: %s\n", error.c_str());
    return 1;
  }
  ByteVector file = tag_v3(200 * 1000, 4096);
  file.insert(file.end(), audio.begin(), audio.end());
  std::printf("tag_write_bench: %d files of %zu bytes (tag %llu)\n", count, file.size(),
              static_cast<unsigned long long>(*w::declared_tag_size(file)));
  many_files("tmpfs", tmpfs, file, count);
  many_files("disk", disk, file, count);
  if (with_big) big_files(disk, audio);
  fs::remove_all(data);
  return 0;
}

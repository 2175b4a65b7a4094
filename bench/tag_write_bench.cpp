// Tag writing: 1,000 files given a new title each in one process, beside
// the peers on the same files, on tmpfs and on disk: MP3 (30 s, ID3v2.3,
// 200 KB cover, 4 KiB padding) beside mid3v2 in one call; FLAC (30 s, 8 KiB
// padding, 200 KB cover) beside metaflac in one call; M4A (AAC, "moov"
// first with 4 KiB of "free" after it, and "moov" last); each beside a
// python3 mutagen loop and that loop with os.fsync. Then 1 GB MP3, FLAC and
// M4A files edited in place beside 10 MB ones, rebuilt beside cp + sync,
// and the peak RSS of each rebuild.
//
//   tag_write_bench [--files N] [--tmpfs DIR] [--disk DIR] [--no-big] [--only mp3|flac|m4a]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/audio_metadata/container_bytes.hpp"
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
namespace c = kal::test::containers;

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

void write_copies(const fs::path& dir, const ByteVector& bytes, const std::string& extension, int count,
                  std::vector<std::string>& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  files.clear();
  for (int i = 0; i < count; ++i) {
    const fs::path f = dir / ("t" + std::to_string(i) + "." + extension);
    kal::test::write_bytes(f, bytes);
    files.push_back(f.string());
  }
  // On disk, so that no one pays for the copies' writeback.
  ::sync();
}

// The loop over every file given after argv[1] ("1": fsync each).
std::string python_loop(const std::string& open_and_set) {
  return "import os, sys\n" + open_and_set.substr(0, open_and_set.find('\n') + 1) +
         "sync = sys.argv[1] == \"1\"\n"
         "for i, path in enumerate(sys.argv[2:]):\n" +
         open_and_set.substr(open_and_set.find('\n') + 1) +
         "    if sync:\n"
         "        fd = os.open(path, os.O_RDONLY)\n"
         "        os.fsync(fd)\n"
         "        os.close(fd)\n";
}

// One format of the many-files run: its files, mutagen's loop body (first
// line the import) and the one-call peer, if any.
struct Format {
  std::string name;
  std::string extension;
  ByteVector file;
  std::string mutagen;
  std::string peer_name;
  std::function<std::vector<std::string>(const std::vector<std::string>&)> peer;
};

double apply_loop(const std::vector<std::string>& files, int& failures) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    inj::TagEdit edit;
    edit.title = inj::Set<std::string>{"Titre " + std::to_string(i)};
    if (!inj::apply(files[i], edit)) ++failures;
  }
  return seconds_since(start);
}

void many_files(const Format& format, const std::string& where, const fs::path& dir, int count) {
  std::vector<std::string> files;
  write_copies(dir, format.file, format.extension, count, files);
  int failures = 0;
  const double ours = apply_loop(files, failures);
  // The same loop without the undo record, for the breakdown.
  write_copies(dir, format.file, format.extension, count, files);
  inj::atomic_write::set_undo_records(false);
  const double without_record = apply_loop(files, failures);
  inj::atomic_write::set_undo_records(true);
  double peer = -1;
  if (format.peer) {
    write_copies(dir, format.file, format.extension, count, files);
    peer = timed(format.peer(files));
  }
  write_copies(dir, format.file, format.extension, count, files);
  std::vector<std::string> loop = {"/usr/bin/python3", "-c", python_loop(format.mutagen), "0"};
  loop.insert(loop.end(), files.begin(), files.end());
  const double python = timed(loop);
  write_copies(dir, format.file, format.extension, count, files);
  loop[3] = "1";
  const double python_fsync = timed(loop);
  std::printf("\n%d %s on %s (%s), load %s%s\n", count, format.name.c_str(), where.c_str(), dir.c_str(),
              load().c_str(), failures ? " — WRITES FAILED" : "");
  std::printf("  %-34s %8.3f s\n", "kalvestra apply loop", ours);
  std::printf("  %-34s %8.3f s   (breakdown, not a goal)\n", "  of which without undo record",
              without_record);
  if (format.peer)
    std::printf("  %-34s %8.3f s   ours/peer %.2f\n", format.peer_name.c_str(), peer, ours / peer);
  std::printf("  %-34s %8.3f s   ours/peer %.2f\n", "python3 mutagen loop", python, ours / python);
  std::printf("  %-34s %8.3f s   ours/peer %.2f\n", "python3 mutagen loop + fsync", python_fsync,
              ours / python_fsync);
  if (where == "tmpfs")
    std::printf("  faster than %s the loop: %s\n", format.peer ? (format.peer_name + " and").c_str() : "",
                verdict(ours < python && (!format.peer || ours < peer)));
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

// `head`, then `filler` repeated up to `size` bytes in all.
void write_big(const fs::path& file, const ByteVector& head, const ByteVector& filler, std::uint64_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  std::uint64_t written = head.size();
  while (written < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(filler.size(), size - written));
    out.write(reinterpret_cast<const char*>(filler.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

// A big file of one format: its first bytes and the filler after them, the
// size of the metadata held in memory, and a new title that does not fit.
struct BigFile {
  std::string name;
  std::string extension;
  std::function<ByteVector(std::uint64_t size)> head;  // for a file of `size` bytes
  ByteVector filler;
  std::uint64_t held = 0;  // bytes of metadata the writer holds ("moov")
  std::size_t growing_title = 8000;
};

void big_file(const BigFile& format, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path big = dir / ("big." + format.extension), small = dir / ("small." + format.extension),
                 copy = dir / ("copy." + format.extension);
  constexpr std::uint64_t big_size = 1000ull * 1000 * 1000, small_size = 10ull * 1000 * 1000;
  write_big(big, format.head(big_size), format.filler, big_size);
  write_big(small, format.head(small_size), format.filler, small_size);
  ::sync();
  inj::TagEdit fits;
  fits.title = inj::Set<std::string>{"A new title"};
  inj::TagEdit fits_again = fits;
  fits_again.title = inj::Set<std::string>{"A NEW TITLE"};
  // Median of nine in-place edits each, the two files taking turns; the
  // titles alternate, so that every edit changes bytes.
  std::vector<double> small_t, big_t;
  for (int i = 0; i < 9; ++i) {
    const inj::TagEdit& edit = i % 2 ? fits_again : fits;
    small_t.push_back(in_child(small, edit).second);
    big_t.push_back(in_child(big, edit).second);
  }
  std::sort(small_t.begin(), small_t.end());
  std::sort(big_t.begin(), big_t.end());
  const double small_s = small_t[4], big_s = big_t[4];
  const double cp_sync = timed(
      {"/bin/sh", "-c", "cp '" + big.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'"});
  fs::remove(copy);
  inj::TagEdit grows;
  grows.title = inj::Set<std::string>{std::string(format.growing_title, 'x')};
  const std::uint64_t before = fs::file_size(big);
  const auto [rss, rebuild_s] = in_child(big, grows);
  const bool rebuilt = fs::file_size(big) != before;
  const double goal_mib = 64 + static_cast<double>(format.held) / (1 << 20);
  std::printf("\nOne big %s on disk (%s), load %s\n", format.name.c_str(), dir.c_str(), load().c_str());
  std::printf("  %-34s %8.4f s\n", "in place, 10 MB file", small_s);
  std::printf("  %-34s %8.4f s   ratio %.2f  within 1.5x: %s\n", "in place, 1 GB file", big_s,
              big_s / small_s, verdict(big_s <= 1.5 * small_s));
  std::printf("  %-34s %8.3f s\n", "cp + sync of the 1 GB file", cp_sync);
  std::printf("  %-34s %8.3f s   ratio %.2f  within 1.3x: %s%s\n", "rebuild of the 1 GB file", rebuild_s,
              rebuild_s / cp_sync, verdict(rebuild_s <= 1.3 * cp_sync), rebuilt ? "" : " (NOT REBUILT)");
  std::printf("  %-34s %8.1f MiB   under %.1f MiB: %s\n", "peak RSS of the rebuild", rss / 1024.0, goal_mib,
              verdict(rss < goal_mib * 1024));
  fs::remove_all(dir);
}

ByteVector audio_of(kal::test::AudioFixture fixture) {
  std::string error;
  const ByteVector bytes = kal::test::read_bytes(kal::test::make_audio_fixture(fixture, &error));
  if (bytes.empty()) std::fprintf(stderr, "no %s fixture: %s\n", fixture.extension.c_str(), error.c_str());
  return bytes;
}

// A FLAC of 30 s with a title, a 200 KB cover and 8 KiB of padding; the
// frames alone in `frames`.
ByteVector flac_file(ByteVector& frames) {
  kal::test::AudioFixture f;
  f.sox = true;
  f.seconds = 30;
  f.codec_args = {"-b", "16"};
  const ByteVector made = audio_of(f);
  if (made.empty()) return {};
  const c::Flac parsed = c::parse_flac(made);
  frames.assign(made.begin() + static_cast<std::ptrdiff_t>(parsed.audio_offset), made.end());
  return c::flac_file({parsed.blocks.at(0),
                       c::comment_block("bench", {"TITLE=Old title", "ARTIST=Artist"}),
                       c::picture_block(3, "image/jpeg", noise(200 * 1000)),
                       {1, ByteVector(8192, 0)}},
                      frames);
}

// An AAC M4A of 30 s: "moov" last, or first with `reserve` bytes for it
// (ffmpeg's -moov_size: a "free" atom fills the rest).
ByteVector m4a_file(bool moov_first, int reserve) {
  kal::test::AudioFixture f;
  f.codec = "aac";
  f.extension = "m4a";
  f.seconds = 30;
  f.metadata = {{"title", "Old title"}, {"artist", "Artist"}};
  if (moov_first) f.codec_args = {"-moov_size", std::to_string(reserve)};
  return audio_of(f);
}

// The size of the first "moov" of an MP4 file.
std::uint64_t moov_size(const ByteVector& file) {
  const auto moov = c::at_path(file, {"moov"});
  return moov ? moov->size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  fs::path tmpfs = "/dev/shm/kal-tag-bench", disk = fs::temp_directory_path() / "kal-tag-bench";
  bool with_big = true;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tmpfs") && i + 1 < argc)
      tmpfs = argv[++i];
    else if (!std::strcmp(argv[i], "--disk") && i + 1 < argc)
      disk = argv[++i];
    else if (!std::strcmp(argv[i], "--no-big"))
      with_big = false;
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
  }
  const fs::path data = fs::temp_directory_path() / "kal-tag-bench-data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  kal::test::AudioFixture bare;
  bare.codec = "libmp3lame";
  bare.extension = "mp3";
  bare.seconds = 30;
  bare.codec_args = {"-id3v2_version", "0", "-write_xing", "0", "-b:a", "128k"};
  const ByteVector audio = audio_of(bare);
  ByteVector flac_frames;
  const ByteVector flac = flac_file(flac_frames);
  // The reserve that leaves 4 KiB of "free" after "moov".
  const ByteVector m4a_last = m4a_file(false, 0);
  const std::uint64_t m4a_moov = moov_size(m4a_last);
  const ByteVector m4a_first = m4a_file(true, static_cast<int>(m4a_moov + 4096));
  if (audio.empty() || flac.empty() || m4a_last.empty() || m4a_first.empty()) return 1;
  ByteVector mp3 = tag_v3(200 * 1000, 4096);
  mp3.insert(mp3.end(), audio.begin(), audio.end());

  // The peers that take every file in one call.
  const auto one_call = [](std::vector<std::string> argv) {
    return [argv](const std::vector<std::string>& files) {
      std::vector<std::string> all = argv;
      all.insert(all.end(), files.begin(), files.end());
      return all;
    };
  };
  const std::string mp4_loop =
      "from mutagen.mp4 import MP4\n"
      "    f = MP4(path)\n"
      "    f[\"\\xa9nam\"] = \"Titre %d\" % i\n"
      "    f.save()\n";
  const std::vector<Format> formats = {
      {"MP3", "mp3", mp3,
       "from mutagen.id3 import ID3, TIT2\n"
       "    tags = ID3(path)\n"
       "    tags.setall(\"TIT2\", [TIT2(encoding=3, text=\"Titre %d\" % i)])\n"
       "    tags.save(path, v2_version=3)\n",
       "mid3v2 -t (one call)", one_call({"/usr/bin/mid3v2", "-t", "Titre"})},
      {"FLAC", "flac", flac,
       "from mutagen.flac import FLAC\n"
       "    f = FLAC(path)\n"
       "    f[\"TITLE\"] = \"Titre %d\" % i\n"
       "    f.save()\n",
       "metaflac --set-tag (one call)",
       one_call({"/usr/bin/metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Titre"})},
      {"M4A, moov first + 4 KiB free", "m4a", m4a_first, mp4_loop, "", {}},
      {"M4A, moov last", "m4a", m4a_last, mp4_loop, "", {}},
  };
  std::printf(
      "tag_write_bench: %d files each; MP3 %zu bytes (tag %llu), FLAC %zu bytes, M4A %zu bytes (moov %llu)\n",
      count, mp3.size(), static_cast<unsigned long long>(*w::declared_tag_size(mp3)), flac.size(),
      m4a_last.size(), static_cast<unsigned long long>(m4a_moov));
  for (const Format& format : formats) {
    if (!only.empty() && format.extension != only) continue;
    many_files(format, "tmpfs", tmpfs, count);
    many_files(format, "disk", disk, count);
  }
  if (with_big) {
    const ByteVector mp3_tag = tag_v3(200 * 1000, 4096);
    const ByteVector flac_head(flac.begin(), flac.end() - static_cast<std::ptrdiff_t>(flac_frames.size()));
    // "moov" first and "mdat" last, grown to the size asked.
    const auto m4a_head = [&](std::uint64_t size) {
      const auto mdat = c::at_path(m4a_first, {"mdat"});
      ByteVector head(m4a_first.begin(), m4a_first.begin() + static_cast<std::ptrdiff_t>(mdat->offset + 8));
      const std::uint64_t mdat_size = size - mdat->offset;
      for (int k = 0; k < 4; ++k)
        head[mdat->offset + k] = static_cast<std::uint8_t>(mdat_size >> (24 - 8 * k));
      return head;
    };
    const std::vector<BigFile> big = {
        {"MP3", "mp3", [&](std::uint64_t) { return mp3_tag; }, audio, 0, 8000},
        {"FLAC", "flac", [&](std::uint64_t) { return flac_head; }, flac_frames, 0, 12000},
        {"M4A (moov first)", "m4a", m4a_head, noise(1 << 20), m4a_moov, 8000},
    };
    for (const BigFile& format : big)
      if (only.empty() || format.extension == only) big_file(format, disk);
  }
  fs::remove_all(data);
  return 0;
}

// ID3 chapters of episode files: written by ffmpeg and by mutagen, missing,
// cut, too large, and read through a download's growing file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "core/podcast/download/registry.hpp"
#include "helper/files/path_key.hpp"
#include "platform/json/json.hpp"
#include "service/podcast/id3_chapters.hpp"
#include "support/mutagen.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
using kal::core::podcast::Chapter;
using kal::service::podcast::id3_chapters;
using Chapters = std::optional<std::vector<Chapter>>;
using namespace std::chrono_literals;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An ID3v2.4 header declaring `size` bytes of tag body.
std::string header(std::uint32_t size) {
  // The version byte is followed by a zero revision and zero flags. The zeros are appended one by
  // one because a string built from a literal ends at its first zero.
  std::string h = "ID3\x04";
  h += '\0';
  h += '\0';
  // ID3 sizes use four bytes of seven bits, highest first, with the top bit clear. 1000 becomes 0,
  // 0, 7, 0x68, since 7 × 128 + 104 = 1000.
  for (int shift = 21; shift >= 0; shift -= 7) h += static_cast<char>((size >> shift) & 0x7F);
  return h;
}

// `bytes` followed by a hole up to `length` bytes (zeros).
void sparse_file(const fs::path& file, const std::string& bytes, off_t length) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // truncate() extends it. The hole reads as zeros without 64 MiB being written.
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(::truncate(file.c_str(), length), 0);
}

class Id3ChaptersTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir_;
};

TEST_F(Id3ChaptersTest, FfmpegChapters) {
  const fs::path meta = dir_.path() / "chapters.txt";
  std::ofstream(meta) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Deux\n";
  const fs::path mp3 = dir_.path() / "episode.mp3";
  // The audio comes from input 0 and the chapters from input 1, the metadata file. Its time base
  // is milliseconds, so START=1500 must come back as 1.5 seconds.
  const auto r = kal::test::run_process(
      {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-i",
       meta.string(), "-map", "0:a", "-map_chapters", "1", "-c:a", "libmp3lame", "-id3v2_version", "3", mp3.string()},
      kal::test::isolated_env(dir_.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(id3_chapters(mp3),
            Chapters(std::vector<Chapter>{{0, "Intro", std::nullopt}, {1.5, "Deux", std::nullopt}}));
}

TEST_F(Id3ChaptersTest, MutagenFrames) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    const fs::path file = dir_.path() / ("tag" + std::to_string(version) + ".mp3");
    // The frames are out of order on purpose: the result must be sorted by start. c1 begins only
    // 200 ms after c0 and is dropped, c0 has no title and gets an empty one, " Fin  " loses its
    // spaces, and TIT2 is ignored.
    const std::string spec = kal::platform::json::Json{
        {"version", version},
        {"padding", 64},
        {"frames",
         {{{"id", "CHAP"}, {"element_id", "c3"}, {"start", 60000}, {"end", 90000}, {"title", " Fin  "}, {"encoding", 1}},
          {{"id", "CHAP"}, {"element_id", "c0"}, {"start", 0}, {"end", 200}},
          {{"id", "CHAP"}, {"element_id", "c1"}, {"start", 200}, {"end", 30000}, {"title", "too close"}},
          {{"id", "CHAP"}, {"element_id", "c2"}, {"start", 30000}, {"end", 60000}, {"title", "Milieu"}},
          {{"id", "TIT2"}, {"text", {"Episode"}}}}}}.dump();
    ASSERT_EQ(kal::test::mutagen_tag("id3", file, spec), "");
    EXPECT_EQ(id3_chapters(file), Chapters(std::vector<Chapter>{{0, "", std::nullopt},
                                                                {30, "Milieu", std::nullopt},
                                                                {60, "Fin", std::nullopt}}));
  }
}

// Two outcomes are kept apart: an empty list for a file that was read and has no chapters, and
// nullopt for a tag that cannot be used or a file that cannot be opened.
TEST_F(Id3ChaptersTest, FilesWithoutUsableTags) {
  const fs::path plain = dir_.path() / "plain.flac";
  std::ofstream(plain, std::ios::binary) << "fLaC" << std::string(100, '\0');
  const fs::path tiny = dir_.path() / "tiny.mp3";
  // Three bytes, less than the ten of a complete header.
  std::ofstream(tiny, std::ios::binary) << "ID3";
  const fs::path cut = dir_.path() / "cut.mp3";
  // Declares 1000 bytes of body but has only 100.
  std::ofstream(cut, std::ios::binary) << header(1000) << std::string(100, '\0');
  const fs::path old = dir_.path() / "old.mp3";
  // Version 2 in the header, where the tags read in the other tests are versions 3 and 4.
  std::ofstream(old, std::ios::binary) << "ID3\x02" << std::string(5, '\0') << std::string(20, '\0');
  // Declared sizes with the body there (zeros): 64 MiB is read, 65 MiB is not.
  const fs::path limit = dir_.path() / "limit.mp3";
  // The 10 is the header, which the declared size leaves out. Both files are as long as they
  // declare, so only the size limit can tell them apart, not a missing end.
  sparse_file(limit, header(64u << 20), 10 + (64 << 20));
  const fs::path over = dir_.path() / "over.mp3";
  sparse_file(over, header(65u << 20), 10 + (65 << 20));

  const std::pair<fs::path, Chapters> cases[] = {
      {plain, std::vector<Chapter>{}}, {tiny, std::nullopt},  {cut, std::nullopt},
      {old, std::nullopt},            {limit, std::vector<Chapter>{}}, {over, std::nullopt},
      {dir_.path() / "missing.mp3", std::nullopt},
  };
  for (const auto& [file, expected] : cases) EXPECT_EQ(id3_chapters(file), expected) << file;
}

TEST_F(Id3ChaptersTest, ThroughGrowingFile) {
  dl::durations().reader = 60s;
  const fs::path source = dir_.path() / "source.mp3";
  const std::string spec = kal::platform::json::Json{
      {"version", 4},
      {"padding", 5000},
      {"frames",
       {{{"id", "CHAP"}, {"element_id", "a"}, {"start", 0}, {"end", 1500}, {"title", "A"}},
        {{"id", "CHAP"}, {"element_id", "b"}, {"start", 1500}, {"end", 3000}, {"title", "B"}}}}}.dump();
  ASSERT_EQ(kal::test::mutagen_tag("id3", source, spec), "");
  const std::string bytes = slurp(source);
  ASSERT_GT(bytes.size(), 5000u);

  const fs::path target = dir_.path() / "episode.mp3";
  auto d = std::make_shared<dl::Download>(target, std::nullopt);
  // Sixteen bytes hold the ten-byte header and the start of the first frame: enough to learn the
  // tag's size, too little to find a chapter.
  std::ofstream(d->partial, std::ios::binary) << bytes.substr(0, 16);
  // The bytes go to disk before `written` says so, here and in the second step. In the other order
  // the reader could be told of bytes that the file does not have yet.
  d->update([&](dl::DownloadState& s) {
    s.written = 16;
    s.total = bytes.size();
  });
  {
    std::lock_guard lock(dl::ACTIVE().mutex);
    // The reader is given only the target path, so the download must be registered under that
    // path's key before the reading starts.
    dl::ACTIVE().downloads[kal::helper::files::path_key(target.string())] = d;
  }
  // Runs on its own thread because the call has to block until this test supplies the rest. The
  // future's destructor also waits for it, so `target` outlives the lambda that refers to it.
  auto reading = std::async(std::launch::async, [&] { return id3_chapters(target); });
  // No file at the target yet: only the growing file can give the chapters,
  // once the rest of the tag is written.
  EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout);
  {
    // Append mode keeps the first 16 bytes. The stream closes with this block, which flushes the
    // data before the state is updated.
    std::ofstream out(d->partial, std::ios::binary | std::ios::app);
    out << bytes.substr(16);
  }
  d->update([&](dl::DownloadState& s) { s.written = bytes.size(); });
  ASSERT_EQ(reading.wait_for(kal::test::event_deadline), std::future_status::ready);
  EXPECT_EQ(reading.get(), Chapters(std::vector<Chapter>{{0, "A", std::nullopt}, {1.5, "B", std::nullopt}}));
  {
    // The registry is shared by the whole process; an entry left here would remain visible to
    // later tests.
    std::lock_guard lock(dl::ACTIVE().mutex);
    dl::ACTIVE().downloads.clear();
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace

// Tag writes killed with SIGKILL at random moments, MP3, DSF, DSDIFF, FLAC
// and MP4, in place and rebuilt: once the interrupted writes are settled, each file is
// byte for byte the old one or the new one, and the next write leaves no
// record or temporary file behind. A rebuild killed while its temporary file
// fills leaves that file, which the next write of the same file (in place or
// rebuilt) or the import's walk of the folder removes, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "container_bytes.hpp"
#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "helper/files/temporary.hpp"
#include "service/library/import/listing.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/planted_files.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
namespace aw = kal::core::audio_metadata::injector::atomic_write;
namespace w = kal::core::audio_metadata::injector::id3v2_writer;
using kal::test::ByteVector;
using kal::test::names_in;
using kal::test::plant;

const std::string kal_tag = std::string(KAL_BINARY_DIR) + "/tests/kal_tag";

ByteVector noise(std::size_t size) {
  std::mt19937 gen(7);
  ByteVector bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// A v3 tag with a title and, when `cover` is not empty, a front cover.
ByteVector tag_with(const ByteVector& cover, std::size_t padding) {
  w::FrameList list{3, {w::text_frame(3, w::frame_id("TIT2"), "Old title")}};
  if (!cover.empty()) {
    ByteVector body{0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0};
    body.insert(body.end(), cover.begin(), cover.end());
    list.frames.push_back(w::RawFrame{std::move(body), w::frame_id("APIC"), 0});
  }
  return *w::encode(list, padding);
}

struct Case {
  std::string name;
  ByteVector original;
  std::vector<std::string> args;  // kal_tag's edit
};

class KilledWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    env_ = kal::test::isolated_env(dir_.path());
    kal::test::set_env(env_, "XDG_DATA_HOME", data_.path().string());
    cover_file_ = dir_.path() / "cover.jpg";
    kal::test::write_bytes(cover_file_, noise(1 << 20));
  }

  // Starts kal_tag on `file`, its output to /dev/null.
  pid_t start(const fs::path& file, const std::vector<std::string>& edit) {
    std::vector<std::string> argv = {kal_tag};
    argv.insert(argv.end(), edit.begin(), edit.end());
    argv.push_back(file.string());
    return kal::test::spawn_quiet(argv, env_);
  }

  // Runs kal_tag on `file`; kills it after `delay` unless negative. Answers the status.
  int run(const fs::path& file, const std::vector<std::string>& edit, std::chrono::microseconds delay) {
    const pid_t pid = start(file, edit);
    EXPECT_GT(pid, 0);
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<Case> cases() {
    std::string error;
    kal::test::AudioFixture bare;
    bare.codec = "libmp3lame";
    bare.extension = "mp3";
    bare.codec_args = {"-id3v2_version", "0", "-write_xing", "0", "-write_id3v1", "1"};
    bare.metadata = {{"title", "v1"}};
    const ByteVector mpeg = kal::test::read_bytes(kal::test::make_audio_fixture(bare, &error));
    EXPECT_FALSE(mpeg.empty()) << error;
    const ByteVector big = tag_with(noise((1 << 20) + 3), 4096);
    const ByteVector small = tag_with({}, 0);
    auto mp3 = [&](const ByteVector& tag) {
      ByteVector bytes = tag;
      bytes.insert(bytes.end(), mpeg.begin(), mpeg.end());
      return bytes;
    };
    auto dsf = [&](const ByteVector& tag) {
      kal::test::DsfSpec spec;
      spec.sample_count = 282240;
      spec.metadata = tag;
      return kal::test::make_dsf(spec);
    };
    auto dff = [&](const ByteVector& tag) {
      return kal::test::make_dff({kal::test::dff_version(),
                                  kal::test::dff_prop(2822400, 2),
                                  kal::test::dff_audio(35280, 2),
                                  {"ID3 ", tag, std::nullopt}});
    };
    namespace c = kal::test::containers;
    kal::test::AudioFixture flac;
    flac.sox = true;
    flac.seconds = 3;
    const ByteVector flac_bytes = kal::test::read_bytes(kal::test::make_audio_fixture(flac, &error));
    const c::Flac parsed = c::parse_flac(flac_bytes);
    const ByteVector frames(flac_bytes.begin() + static_cast<std::ptrdiff_t>(parsed.audio_offset),
                            flac_bytes.end());
    const c::Block comment = c::comment_block("v", {"TITLE=Old title"});
    const ByteVector flac_big = c::flac_file({parsed.blocks.at(0),
                                              comment,
                                              c::picture_block(3, "image/jpeg", noise((1 << 20) + 3)),
                                              {1, ByteVector(4096, 0)}},
                                             frames);
    const ByteVector flac_small = c::flac_file({parsed.blocks.at(0), comment}, frames);
    auto m4a = [&](std::vector<std::string> args) {
      kal::test::AudioFixture f;
      f.codec = "aac";
      f.extension = "m4a";
      f.seconds = 3;
      f.codec_args = std::move(args);
      return kal::test::read_bytes(kal::test::make_audio_fixture(f, &error));
    };
    const ByteVector covr = c::item("covr", 13, noise((1 << 20) + 5));
    const ByteVector m4a_big =
        c::cat({c::with_items(m4a({}), c::cat({c::item("\xA9nam", 1, c::text("Old")), covr})),
                c::atom("free", ByteVector(4088, 0))});
    const ByteVector m4a_first = m4a({"-movflags", "+faststart"});
    const std::vector<std::string> title = {"--title", "A new title", "--track", "7"};
    const std::vector<std::string> cover = {"--title", "A new title", "--cover", cover_file_.string()};
    return {{"in place.mp3", mp3(big), title},  {"rebuilt.mp3", mp3(small), cover},
            {"in place.dsf", dsf(big), title},  {"rebuilt.dsf", dsf(small), cover},
            {"in place.dff", dff(big), title},  {"rebuilt.dff", dff(small), cover},
            {"in place.flac", flac_big, title}, {"rebuilt.flac", flac_small, cover},
            {"in place.m4a", m4a_big, title},   {"rebuilt.m4a", m4a_first, cover}};
  }

  std::size_t leftovers() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().native().ends_with(aw::temp_suffix)) ++count;
    std::error_code ec;
    for (auto it = fs::directory_iterator(aw::pending_dir(), ec); !ec && it != fs::directory_iterator(); ++it)
      ++count;
    return count;
  }

  kal::test::TempDir data_;
  kal::test::TempDir dir_;
  std::vector<std::string> env_;
  fs::path cover_file_;
};

TEST_F(KilledWrites, EveryFileIsOldOrNew) {
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  constexpr int kills_per_case = 20;  // 200 in all
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / c.name;
    kal::test::write_bytes(file, c.original);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(file, c.args, std::chrono::microseconds(-1)), 0);
    const auto runtime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const ByteVector expected = kal::test::read_bytes(file);
    ASSERT_NE(expected, c.original);
    std::uniform_int_distribution<std::int64_t> delay(0, runtime.count() * 3 / 2);
    int old_seen = 0, new_seen = 0;
    std::size_t settled = 0;
    for (int i = 0; i < kills_per_case; ++i) {
      kal::test::write_bytes(file, c.original);
      run(file, c.args, std::chrono::microseconds(delay(gen)));
      settled += aw::finish_interrupted_writes();
      const ByteVector now = kal::test::read_bytes(file);
      ASSERT_TRUE(now == c.original || now == expected) << "kill " << i << ": a torn file";
      (now == expected ? new_seen : old_seen)++;
    }
    std::printf("%s: %d old, %d new, %zu records settled\n", c.name.c_str(), old_seen, new_seen, settled);
    kal::test::write_bytes(file, c.original);
    ASSERT_EQ(run(file, c.args, std::chrono::microseconds(-1)), 0);
    EXPECT_EQ(kal::test::read_bytes(file), expected);
    EXPECT_EQ(leftovers(), 0u);
  }
}

// Rebuilds killed while their temporary file fills, 20 per format; after
// each, the next write of the file or the import's walk of the folder (which
// counts what it removed) leaves the folder as it was but for a live
// writer's file and the user's lookalikes.
TEST_F(KilledWrites, ARebuildsLeftOverGoesAtTheNextWriteOrWalk) {
  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::printf("seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    for (;;) ::pause();
  }
  ASSERT_GT(sleeper, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{sleeper};
  // Fits in place in the old tag and in the new one: the next write of a
  // file whose rebuild was killed goes in place for MP3 and DSF.
  const std::vector<std::string> retitle = {"--title", "New title"};
  std::vector<Case> rebuilt;
  for (Case& c : cases())
    if (c.name == "rebuilt.mp3" || c.name == "rebuilt.dsf" || c.name == "rebuilt.flac" || c.name == "rebuilt.m4a")
      rebuilt.push_back(std::move(c));
  ASSERT_EQ(rebuilt.size(), 4u);
  for (const Case& c : rebuilt) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / c.name;
    kal::test::write_bytes(file, c.original);
    ASSERT_EQ(run(file, c.args, std::chrono::microseconds(-1)), 0);
    const ByteVector expected = kal::test::read_bytes(file);
    int debris_rounds = 0, in_place = 0;
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      kal::test::write_bytes(file, c.original);
      const std::set<std::string> before = names_in(dir_.path());
      const pid_t pid = start(file, c.args);
      ASSERT_GT(pid, 0);
      // Until the temporary file holds a random share of the new file's
      // bytes, or is gone, or the writer has ended.
      const std::string prefix = fmt::format("{}.{}-", c.name, pid);
      const auto threshold =
          std::uniform_int_distribution<std::uint64_t>(0, expected.size())(gen);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      std::optional<fs::path> temp;
      int status = 0;
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (!temp) {
          for (const auto& name : names_in(dir_.path()))
            if (name.starts_with(prefix)) temp = dir_.path() / name;
        } else {
          struct stat st {};
          if (::stat(temp->c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) >= threshold) break;
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
      }
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      aw::finish_interrupted_writes();
      const ByteVector now = kal::test::read_bytes(file);
      ASSERT_TRUE(now == c.original || now == expected) << "a torn file";
      std::size_t left = 0;
      for (const auto& name : names_in(dir_.path()))
        if (name.starts_with(prefix) && kal::helper::files::parse_temporary_name(name)) ++left;
      if (left > 0) ++debris_rounds;

      const pid_t dead = [] {
        const pid_t p = ::fork();
        if (p == 0) ::_exit(0);
        ::waitpid(p, nullptr, 0);
        return p;
      }();
      const std::vector<std::string> kept = {
          fmt::format("{}.{}-0123456789abcdef.kalvestra-tmp", c.name, sleeper),  // a live writer
          c.name + ".tmp",
          "x.kalvestra-tmp",
          fmt::format("{}.{}.kalvestra-tmp", c.name, dead),
      };
      for (const auto& k : kept) plant(dir_.path() / k);
      // A pid given again since, and a dead writer of the older form.
      plant(dir_.path() / fmt::format("{}.{}-00000000000000aa.kalvestra-tmp", c.name, sleeper), true);
      plant(dir_.path() / fmt::format(".{}.{}.0123456789abcdef.tmp", c.name, dead), true);

      if (round % 2 == 0) {
        struct stat was {};
        ::stat(file.c_str(), &was);
        ASSERT_EQ(run(file, retitle, std::chrono::microseconds(-1)), 0);
        struct stat is {};
        ::stat(file.c_str(), &is);
        if (is.st_ino == was.st_ino) ++in_place;
      } else {
        const auto listing = kal::service::library::import::list_files([](std::string_view, std::string) {},
                                                                       dir_.path().string(), 1);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->temporaries_removed, left + 2) << "the walk's count";
      }
      std::set<std::string> expected_names = before;
      expected_names.insert(kept.begin(), kept.end());
      EXPECT_EQ(names_in(dir_.path()), expected_names) << (round % 2 == 0 ? "after the next write" : "after the walk");
      for (const auto& k : kept) fs::remove(dir_.path() / k);
    }
    std::printf("%s: %d of 20 kills left a temporary file; %d of 10 next writes in place\n", c.name.c_str(),
                debris_rounds, in_place);
    if (c.name == "rebuilt.mp3" || c.name == "rebuilt.dsf") {
      EXPECT_EQ(in_place, 10);
    }
  }
}

// Without the undo record an in-place write killed at the wrong moment tears
// the tag: what the record is for. A 32 MiB cover makes the write long; the
// kill comes as soon as one of the bytes the write changes has changed.
TEST_F(KilledWrites, WithoutTheRecordAnInPlaceWriteTears) {
  Case c = cases().front();
  const ByteVector mpeg(c.original.begin() + static_cast<std::ptrdiff_t>(*w::declared_tag_size(c.original)),
                        c.original.end());
  c.original = tag_with(noise(32 << 20), 4096);
  c.original.insert(c.original.end(), mpeg.begin(), mpeg.end());
  // On tmpfs when there is one: the tries then wait for no disk.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : dir_.path();
  std::string folder = (base / "kal-tear-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{folder};
  const fs::path file = fs::path(folder) / c.name;
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), "--no-undo");
  kal::test::write_bytes(file, c.original);
  ASSERT_EQ(run(file, args, std::chrono::microseconds(-1)), 0);
  const ByteVector expected = kal::test::read_bytes(file);
  ASSERT_EQ(expected.size(), c.original.size()) << "an in-place write";
  // Offsets the write changes, spread over the file.
  std::vector<std::size_t> changed;
  for (std::size_t at = 0; at < expected.size(); at += 4099)
    if (expected[at] != c.original[at]) changed.push_back(at);
  ASSERT_GE(changed.size(), 2u);

  bool torn = false;
  for (int i = 0; i < 50 && !torn; ++i) {
    kal::test::write_bytes(file, c.original);
    const pid_t pid = start(file, args);
    ASSERT_GT(pid, 0);
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Until a changed byte shows, the child ends, or a minute has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      bool begun = false;
      for (const std::size_t at : changed) {
        std::uint8_t byte = 0;
        if (::pread(fd, &byte, 1, static_cast<off_t>(at)) == 1 && byte != c.original[at]) {
          begun = true;
          break;
        }
      }
      if (begun) break;
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    ::close(fd);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    const ByteVector now = kal::test::read_bytes(file);
    torn = now != c.original && now != expected;
  }
  EXPECT_TRUE(torn);
}

}  // namespace KAL_UNITY_ID
}  // namespace

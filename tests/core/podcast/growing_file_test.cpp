// The growing-file reader over downloads whose progress the test sets: what
// each read gives (the file, a range block from the fake catalogue, the zero
// tail, a wait, an end), seeks, the length, the stop flag and the reader's
// opening.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <random>
#include <thread>

#include "core/podcast/download/growing_file.hpp"
#include "helper/files/path_key.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/random_bytes.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
using kal::platform::json::Json;
using namespace std::chrono_literals;

constexpr std::uint64_t body_size = 3'000'000;

using kal::test::random_bytes;

// The state a test gives a download before a reader looks at it. The defaults describe a transfer
// that has written nothing yet but knows its length of 3,000,000 bytes, so a case names just the
// fields that differ.
struct Progress {
  std::uint64_t written = 0;
  std::optional<std::uint64_t> total = body_size;
  // Stands in for the length while `total` is empty: with 8000 here, the reader gives 8000 as its
  // size and counts seeks from the end against it. With 0 and no total, the size is empty.
  std::uint64_t expected = 0;
  bool done = false;
  std::optional<std::string> error = std::nullopt;
  std::string route = "/ok";  // the final URL's path
};

class GrowingFileTest : public ::testing::Test {
 protected:
  GrowingFileTest() : fake_(dir_.path()) {
    // These limits are shared by the whole program. The reader's 300 ms lets the cases that expect
    // a timeout end quickly, and as the fixture is built anew for each test, this also undoes the
    // 60 s one test sets.
    dl::durations() = {.transfer = 600s, .head = 5s, .chunk = 5s, .last_block = 3s, .range = 10s, .reader = 300ms};
    std::ofstream(source_, std::ios::binary) << body_;
    Json audio = {{"file", source_.string()}, {"headers", {{"Content-Type", "audio/flac"}}}};
    Json routes = Json::object();
    for (const char* mode : {"ok", "whole"}) {
      audio["range_mode"] = mode;
      routes[std::string("/") + mode] = audio;
    }
    // `audio` still holds the "whole" mode from the loop's last turn, so "/late" differs from
    // "/whole" by its delay alone.
    audio["delay_head"] = 30;
    routes["/late"] = audio;
    fake_.set_fixture({{"routes", routes}});
  }

  // A download in the state `s`, the first `written` bytes in its partial file.
  std::shared_ptr<dl::Download> download(const Progress& s) {
    // The counter gives each download its own name. Without it, the rows of a case table would
    // write over one another's partial file.
    auto d = std::make_shared<dl::Download>(dir_.path() / ("t" + std::to_string(made_++) + ".flac"), std::nullopt);
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the state below announces them.
    std::ofstream(d->partial, std::ios::binary) << body_.substr(0, s.written);
    d->expected = s.expected;
    d->set_final_url(fake_.base() + s.route);
    d->update([&](dl::DownloadState& state) {
      state.written = s.written;
      state.total = s.total;
      state.done = s.done;
      state.error = s.error;
    });
    return d;
  }

  dl::GrowingFile open(const std::shared_ptr<dl::Download>& d, std::shared_ptr<std::atomic<bool>> stop = nullptr) {
    const int fd = ::open(d->partial.c_str(), O_RDONLY | O_CLOEXEC);
    // EXPECT and not ASSERT, which gtest allows only in functions returning void. The descriptor
    // is handed to the reader and not closed here.
    EXPECT_GE(fd, 0);
    return dl::GrowingFile(d, fd, std::move(stop));
  }

  std::size_t range_requests() const {
    std::size_t n = 0;
    for (const auto& entry : fake_.log()) n += entry["headers"].contains("Range") ? 1 : 0;
    return n;
  }

  // Declared before the members that use its path, so it is built before them and destroyed after
  // them.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
  const fs::path source_ = dir_.path() / "source.flac";
  // With random content, a read from a wrong offset gives other bytes than expected; a repeating
  // pattern could hide the mistake.
  const std::string body_ = random_bytes(body_size, 11);
  int made_ = 0;
};

// Each row seeks to `pos`, makes one read, then checks the bytes, the new position and whether a
// range block was cached. The cached block is what tells bytes fetched by range from bytes read on
// disk, since both come from the same body.
TEST_F(GrowingFileTest, WhatEachReadGives) {
  enum class From { file, block, zeros, nothing, failure };
  struct Case {
    const char* name;
    Progress setup;
    std::uint64_t pos;
    std::size_t size;
    From from;
    std::size_t count = 0;    // bytes given
    std::string error = {};   // From::failure
    dl::IoKind kind = dl::IoKind::other;
  };
  const std::string waiting = "épisode en attente de données";
  // Far means at least 1 MiB beyond the written bytes: 500,000 + 1,048,576 = 1,548,576 is the
  // first position asked by range. One read stays within one block, so there it gives 1,572,864 -
  // 1,548,576 = 24,288 bytes although the buffer has room for 65,536. The zero tail ends at the
  // expected length: 10,000,000 - 9,800,000 = 200,000 bytes. A failed transfer fails reads of its
  // written part but still lets far blocks be fetched.
  const Case cases[] = {
      {"empty buffer", {.written = 500'000}, 100, 0, From::nothing},
      {"on disk", {.written = 500'000}, 100'000, 65'536, From::file, 65'536},
      {"up to written", {.written = 500'000}, 490'000, 65'536, From::file, 10'000},
      {"at written", {.written = 500'000}, 500'000, 65'536, From::failure, 0, waiting, dl::IoKind::timed_out},
      {"1 MiB less a byte ahead", {.written = 500'000}, 1'548'575, 65'536, From::failure, 0, waiting,
       dl::IoKind::timed_out},
      // Block 5 covers 1,310,720 to 1,572,863.
      {"1 MiB ahead", {.written = 500'000}, 1'548'576, 65'536, From::block, 24'288},
      {"far, at the total", {.written = 0, .total = 2'000'000}, 2'000'000, 65'536, From::nothing},
      {"far, past the total", {.written = 0, .total = 2'000'000}, 2'500'000, 65'536, From::nothing},
      {"zero tail", {.written = 0, .total = {}, .expected = 10'000'000}, 9'800'000, 262'144, From::zeros, 200'000},
      {"zero tail, short buffer", {.written = 0, .total = {}, .expected = 10'000'000}, 9'800'000, 4096, From::zeros,
       4096},
      {"at expected", {.written = 0, .total = {}, .expected = 10'000'000}, 10'000'000, 4096, From::nothing},
      {"expected, far from its end", {.written = 0, .total = {}, .expected = 10'000'000}, 5'000'000, 4096,
       From::failure, 0, waiting, dl::IoKind::timed_out},
      {"no length at all, far", {.written = 0, .total = {}}, 2'000'000, 4096, From::failure, 0, waiting,
       dl::IoKind::timed_out},
      {"done, near the end", {.written = body_size, .done = true}, body_size - 1000, 65'536, From::file, 1000},
      {"done, at the end", {.written = body_size, .done = true}, body_size, 65'536, From::nothing},
      {"done, past the end", {.written = body_size, .done = true}, body_size + 5'000'000, 65'536, From::nothing},
      {"failed, bytes on disk", {.written = 500'000, .error = "téléchargement figé"}, 0, 4096, From::failure, 0,
       "téléchargement figé"},
      {"failed, far block", {.written = 500'000, .error = "téléchargement figé"}, 2'000'000, 4096, From::block,
       4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new download for each row, because the cached blocks and `ranges_ok` belong to it and
    // would carry over to the next row.
    auto d = download(c.setup);
    auto file = open(d);
    // Must succeed beyond the end too: one row seeks to 8,000,000 in a body of 3,000,000 bytes and
    // expects the read, not the seek, to tell the end.
    ASSERT_TRUE(file.seek(dl::SeekFrom::start, static_cast<std::int64_t>(c.pos)));
    // The filler is not zero, so the zero-tail rows pass only if the reader itself wrote the
    // zeros.
    std::vector<std::uint8_t> buffer(c.size, 0xA5);
    auto got = file.read(buffer.data(), buffer.size());
    if (c.from == From::failure) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, c.error);
      EXPECT_EQ(got.error().kind, c.kind);
      // A failed read leaves the position alone, so the caller can try the same read again.
      EXPECT_EQ(file.position(), c.pos);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    const std::size_t count = c.from == From::nothing ? 0 : c.count;
    ASSERT_EQ(*got, count);
    EXPECT_EQ(file.position(), c.pos + count);
    const std::string given(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    if (c.from == From::zeros) {
      EXPECT_EQ(given, std::string(count, '\0'));
    } else if (count > 0) {
      EXPECT_TRUE(given == body_.substr(c.pos, count));
    }
    // The quotient is the block's index, for example 1,548,576 / 262,144 = 5. The check works both
    // ways: a read from the file, the zero tail or a wait must leave no block behind.
    EXPECT_EQ(d->cached_block(c.pos / dl::block_size) != nullptr, c.from == From::block);
  }
}

// A server that answers ranges with the whole file is asked once: later far
// reads wait for the transfer.
TEST_F(GrowingFileTest, RangesAnsweredWholeAreAskedOnce) {
  auto d = download({.written = 100'000, .route = "/whole"});
  auto file = open(d);
  std::vector<std::uint8_t> buffer(4096);
  // The positions lie in blocks 7 and 9, so the second read cannot be answered by anything kept
  // from the first. Only the cleared `ranges_ok` can spare the second request.
  for (std::uint64_t pos : {2'000'000u, 2'600'000u}) {
    auto got = file.read_at(pos, buffer.data(), buffer.size());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "épisode en attente de données");
  }
  EXPECT_FALSE(d->ranges_ok.load());
  EXPECT_EQ(range_requests(), 1u);
}

// A read at the end of the written bytes gives the next chunk when it lands,
// or the transfer's end; the stop flag ends a wait and a range request.
TEST_F(GrowingFileTest, AWaitEndsOnTheNextChunkTheEndOrTheStop) {
  // Far longer than the 100 ms of the threads below, so a read that returns in time was ended by
  // the event and not by the limit.
  dl::durations().reader = 60s;
  auto d = download({.written = 1000});
  auto file = open(d);
  std::vector<std::uint8_t> buffer(65'536);
  std::thread writer([&] {
    std::this_thread::sleep_for(100ms);
    // The bytes go into the file before `written` grows. In the other order, the reader could look
    // for bytes that are not there yet.
    std::ofstream(d->partial, std::ios::binary | std::ios::app) << body_.substr(1000, 3000);
    d->update([](dl::DownloadState& s) { s.written += 3000; });
  });
  auto got = file.read_at(1000, buffer.data(), buffer.size());
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the program.
  writer.join();
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(*got, 3000u);
  EXPECT_TRUE(std::string(buffer.begin(), buffer.begin() + 3000) == body_.substr(1000, 3000));

  std::thread finisher([&] {
    std::this_thread::sleep_for(100ms);
    d->update([](dl::DownloadState& s) {
      s.done = true;
      // The total drops from 3,000,000 to the 4000 bytes written, so the read waiting at 4000
      // finds itself at the end and gives 0 bytes, not an error.
      s.total = s.written;
    });
  });
  got = file.read_at(4000, buffer.data(), buffer.size());
  finisher.join();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, 0u);

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto waiting = download({.written = 1000});
  auto stopped = open(waiting, stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    // Storing the flag notifies nobody, so the waiting read has to look at it by itself from time
    // to time.
    stop->store(true);
  });
  got = stopped.read_at(1000, buffer.data(), buffer.size());
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "lecture arrêtée");

  // A range request without answer ends with the stop too.
  stop->store(false);
  auto late = download({.written = 1000, .route = "/late"});
  auto far = open(late, stop);
  std::thread late_stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop->store(true);
  });
  got = far.read_at(2'000'000, buffer.data(), buffer.size());
  late_stopper.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "lecture arrêtée");
  // A stopped request tells nothing about how the server treats ranges, so it must not turn them
  // off for the reads that follow.
  EXPECT_TRUE(late->ranges_ok.load());
}

TEST_F(GrowingFileTest, SeeksAndLength) {
  struct Case {
    const char* name;
    Progress setup;
    std::uint64_t pos;  // before the seek
    dl::SeekFrom from;
    std::int64_t offset;
    std::optional<std::uint64_t> landing;  // none: "position négative"
    std::optional<std::uint64_t> size;
  };
  // 2^63 does not fit a signed 64-bit offset and becomes the lowest negative value, which the seek
  // has to refuse like any other negative position.
  const auto huge = static_cast<std::int64_t>(std::uint64_t{1} << 63);
  // A seek from the end counts from the total, else the expected length, else the written bytes:
  // 5000 - 10 = 4990, 8000 - 10 = 7990, 300 - 10 = 290. The written bytes serve as a base for the
  // seek but not as a length, so the size stays empty in that row. Landing past the end is
  // allowed; 1000 - 1001 = -1 is refused.
  const Case cases[] = {
      {"from the end, total", {.written = 300, .total = 5000}, 0, dl::SeekFrom::end, -10, 4990, 5000},
      {"from the end, expected", {.written = 300, .total = {}, .expected = 8000}, 0, dl::SeekFrom::end, -10, 7990,
       8000},
      {"from the end, written", {.written = 300, .total = {}}, 0, dl::SeekFrom::end, -10, 290, std::nullopt},
      {"past the end", {.written = 300, .total = 5000}, 0, dl::SeekFrom::end, 100, 5100, 5000},
      {"from here", {.written = 300}, 1000, dl::SeekFrom::current, -400, 600, body_size},
      {"before the start", {.written = 300}, 1000, dl::SeekFrom::current, -1001, std::nullopt, body_size},
      {"from the start, 2^63", {.written = 300}, 7, dl::SeekFrom::start, huge, std::nullopt, body_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = download(c.setup);
    auto file = open(d);
    ASSERT_TRUE(file.seek(dl::SeekFrom::start, static_cast<std::int64_t>(c.pos)));
    auto landed = file.seek(c.from, c.offset);
    if (c.landing) {
      ASSERT_TRUE(landed) << landed.error().text;
      EXPECT_EQ(*landed, *c.landing);
      EXPECT_EQ(file.position(), *c.landing);
    } else {
      ASSERT_FALSE(landed);
      EXPECT_EQ(landed.error().kind, dl::IoKind::invalid_input);
      EXPECT_EQ(landed.error().text, "position négative");
      EXPECT_EQ(file.position(), c.pos);
    }
    EXPECT_EQ(file.size(), c.size);
  }
}

TEST_F(GrowingFileTest, ReaderOpensThePartialFileElseTheTarget) {
  const fs::path target = dir_.path() / "episodes" / "e.mp3";
  EXPECT_EQ(dl::reader(target).value(), nullptr);  // none runs

  auto d = std::make_shared<dl::Download>(target, 61.5);
  auto& active = dl::ACTIVE();
  {
    std::lock_guard lock(active.mutex);
    // The key comes from path_key(), so the lookup below finds this entry although it spells the
    // path with "//./".
    active.downloads[kal::helper::files::path_key(target.string())] = d;
  }
  d->update([](dl::DownloadState& s) { s.written = 5; });
  // The download is registered, but neither its partial file nor the target exists yet. That is an
  // error, unlike the null reader given when no download runs.
  auto missing = dl::reader(target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");

  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << "whole";
  std::ofstream(d->partial, std::ios::binary) << "parts";
  std::uint8_t buffer[8] = {};
  // The first turn opens the partial file, then removes it, so the second falls back on the
  // target. Both files hold 5 bytes, the `written` set above, so each read gives the whole
  // content. Removing the partial file again on the second turn does nothing.
  for (const char* expected : {"parts", "whole"}) {
    SCOPED_TRACE(expected);
    auto opened = dl::reader(dir_.path().string() + "/episodes//./e.mp3");
    ASSERT_TRUE(opened) << opened.error().text;
    ASSERT_NE(*opened, nullptr);
    EXPECT_EQ((*opened)->download(), d);
    EXPECT_EQ((*opened)->position(), 0u);
    auto got = (*opened)->read_at(0, buffer, sizeof buffer);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *got), expected);
    fs::remove(d->partial);
  }
  {
    // The table is shared by the whole program; an entry left here would be seen by later tests.
    std::lock_guard lock(active.mutex);
    active.downloads.clear();
  }
}

}  // namespace

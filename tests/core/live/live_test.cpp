// The live buffer: its bound and trimming, its reader's reads and seeks,
// the pause record and the start handshake with a filling task.
#include "core/live/live.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "support/allocation_counter.hpp"
#include "support/deadline.hpp"

namespace {

namespace live = kal::core::live;
using namespace std::chrono_literals;
using Whence = kal::platform::ffmpeg::StreamSource::Whence;

// The byte at absolute position p of every test stream.
std::uint8_t byte_at(std::uint64_t p) { return static_cast<std::uint8_t>((p * 131) ^ (p >> 9)); }

// The expected content for positions first to first + count - 1. byte_at mixes in p >> 9, so
// blocks differ from their neighbours: position 0 gives 0 and position 512 gives 1. A ring read
// 512 bytes off therefore shows up.
std::vector<std::uint8_t> bytes_from(std::uint64_t first, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = byte_at(first + i);
  return out;
}

// `first` must equal the number of bytes pushed so far, or the content no longer matches its
// absolute position. Title positions count from the start of this chunk, not of the stream.
void push_from(live::Live& stream, std::uint64_t first, std::size_t count, std::vector<live::TitleAt> titles = {}) {
  const auto bytes = bytes_from(first, count);
  stream.push(bytes, titles);
}

// Reads everything from the reader's position up to `end`.
std::vector<std::uint8_t> read_to(live::LiveReader& reader, std::uint64_t count) {
  // `count` is a number of bytes, not a position. One read may return less than asked, hence the
  // loop; an error or an end stops it, and the final resize lets callers see the shortfall in the
  // size.
  std::vector<std::uint8_t> out(count);
  std::uint64_t done = 0;
  for (int i = 0; i < 100000 && done < count; ++i) {
    auto got = reader.read(out.data() + done, static_cast<std::size_t>(count - done));
    if (!got || *got == 0) break;
    done += *got;
  }
  out.resize(done);
  return out;
}

// The slot is global and outlives a test, so its reference is dropped by hand, under the slot's
// own mutex.
void clear_slot() {
  auto& slot = live::active::ACTIVE();
  std::lock_guard lock(slot.mutex);
  slot.stream.reset();
}

// The bound is half an hour of sound, held between 7,200,000 bytes and 80 MiB. At 128 kbit/s:
// 16,000 bytes a second for 1,800 seconds make 28,800,000. At 31 the product, 6,975,000, is raised
// to the floor; at 373 it is 83,925,000 and is cut to the ceiling. The largest rate shows that the
// product must not wrap in 32 bits.
TEST(LiveBound, FollowsTheNominalRate) {
  struct Case {
    std::uint32_t bitrate;
    std::uint64_t bound;
  } cases[] = {{0, 7'200'000},         {31, 7'200'000},     {32, 7'200'000},
               {128, 28'800'000},      {372, 83'700'000},   {373, 83'886'080},
               {0xFFFFFFFFu, 83'886'080}};
  for (const Case& c : cases) EXPECT_EQ(live::bound_bytes(c.bitrate), c.bound) << c.bitrate;
}

// At 128 kbit/s two seconds are 32,000 bytes, so the edge at 5,000,000 gives 4,968,000. An unknown
// rate counts as 32 kbit/s, that is 8,000 bytes. With 7,999 bytes held the target stays at the
// start, where a plain subtraction would land before the oldest byte.
TEST(LiveBound, GoLiveStartsTwoSecondsBeforeTheEdge) {
  struct Case {
    std::uint64_t start, length;
    std::uint32_t bitrate;
    std::uint64_t target;
  } cases[] = {{1'000'000, 4'000'000, 128, 4'968'000},
               {1'000'000, 4'000'000, 0, 4'992'000},
               {1'000'000, 4'000'000, 32, 4'992'000},
               {1'000'000, 7'999, 0, 1'000'000},
               {0, 0, 128, 0}};
  for (const Case& c : cases) EXPECT_EQ(live::live_edge_start(c.start, c.length, c.bitrate), c.target) << c.length;
}

TEST(LiveBuffer, KeepsExactlyTheNewestBoundOfBytes) {
  // Chunk sizes of a radio, then ones larger than the bound itself.
  const std::uint64_t bound = live::bound_bytes(0);
  // A fixed seed, so a failing sequence of sizes can be run again.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> size(1, 256 * 1024);
  live::Live stream;
  std::uint64_t total = 0;
  for (int i = 0; total < 3 * bound && i < 1000; ++i) {
    const std::size_t n = size(random);
    push_from(stream, total, n);
    total += n;
    // The accounting after each push: a byte received is either held or dropped, nothing is
    // dropped before the bound is reached, and the ring's storage does not outgrow the bound
    // either.
    ASSERT_EQ(stream.dropped() + stream.held(), total);
    ASSERT_EQ(stream.held(), std::min(total, bound));
    ASSERT_LE(stream.ring_capacity(), bound);
  }
  // First a single chunk larger than the whole buffer, then one byte, which shows that the ring's
  // indexes are still right after the oversized push.
  for (std::uint64_t n : {bound + 12345, std::uint64_t{1}}) {
    push_from(stream, total, static_cast<std::size_t>(n));
    total += n;
    EXPECT_EQ(stream.dropped() + stream.held(), total);
  }
  // What is held is the stream's newest bytes, across the ring's wrap.
  live::LiveReader reader(std::shared_ptr<live::Live>(&stream, [](live::Live*) {}), 0);
  // The reader was opened at 0, long since dropped, so it starts from the oldest held byte. Its
  // shared_ptr has a deleter that does nothing, because the stream is a local of this test.
  const auto held = read_to(reader, stream.held());
  EXPECT_EQ(held.size(), bound);
  EXPECT_TRUE(held == bytes_from(total - bound, static_cast<std::size_t>(bound)));
}

TEST(LiveBuffer, PushesAndReadsAllocateNothingOnceGrown) {
  live::Live stream(std::string(), 0);
  const auto chunk = bytes_from(0, 8192);
  const std::uint64_t bound = live::bound_bytes(0);
  // Fills past the bound, so that the ring has reached its full size and already overwrites old
  // bytes before the counting starts.
  for (std::uint64_t total = 0; total < bound + chunk.size(); total += chunk.size()) stream.push(chunk);
  live::LiveReader reader(std::shared_ptr<live::Live>(&stream, [](live::Live*) {}), stream.dropped());
  std::vector<std::uint8_t> out(4096);
  // Taken after the chunk, the reader and the output buffer exist, so what is counted comes from
  // the loop alone.
  const std::size_t before = kal::test::allocation_count();
  for (int i = 0; i < 1000; ++i) {
    // A turn pushes 8,192 bytes and reads 4,096, so the reader falls behind each time and the jump
    // to the oldest byte is covered as well.
    stream.push(chunk);
    ASSERT_TRUE(reader.read(out.data(), out.size()));
  }
  EXPECT_EQ(kal::test::allocation_count(), before);
}

TEST(LiveBuffer, TitlesStayWhileTheyAreInForce) {
  const std::uint64_t bound = live::bound_bytes(0);
  // With 99 bytes dropped the oldest one is at 99, where "A" still applies, so "A" stays although
  // its own position is gone. With 100 dropped, "B" begins exactly at the oldest byte and "A"
  // goes.
  for (std::uint64_t beyond : {99u, 100u}) {
    live::Live stream;
    push_from(stream, 0, static_cast<std::size_t>(bound), {{0, "A"}, {100, "B"}});
    // "C" is given at 0 within this chunk and must come back at the absolute position `bound`.
    push_from(stream, bound, static_cast<std::size_t>(beyond), {{0, "C"}});
    EXPECT_EQ(stream.dropped(), beyond);
    std::vector<live::Title> expected{{0, "A"}, {100, "B"}, {bound, "C"}};
    if (beyond == 100) expected.erase(expected.begin());
    EXPECT_EQ(stream.titles(), expected) << beyond;
  }
}

TEST(LiveReader, ReadsAndSeeksInsideTheHeldBytes) {
  const std::uint64_t bound = live::bound_bytes(0);
  auto stream = std::make_shared<live::Live>();
  // Opened before any byte arrives; the push that follows drops the first 1,000 bytes and leaves
  // it behind.
  live::LiveReader behind(stream, 0);
  push_from(*stream, 0, static_cast<std::size_t>(bound + 1000));
  ASSERT_EQ(stream->dropped(), 1000u);

  // A reader left behind goes on silently from the oldest byte.
  std::uint8_t b[16];
  ASSERT_EQ(behind.read(b, 16), 16u);
  EXPECT_EQ(b[0], byte_at(1000));
  // The stream records where its reader stands: 1,000 plus the 16 bytes just read. The heard title
  // is worked out from this position.
  EXPECT_EQ(stream->read_pos.load(), 1016u);

  live::LiveReader r(stream, 0);
  EXPECT_EQ(r.seek(Whence::current, 0).error(), "flux en direct");  // below dropped
  // The rows depend on their order, since a seek from the current position starts at the last
  // accepted landing: from the edge at bound + 1000, going back by bound lands on 1000, and one
  // more back is refused. The smallest int64 is there because it has no positive counterpart.
  // Seeks from the end are refused, as a live stream has no known end.
  struct Seek {
    Whence whence;
    std::int64_t offset;
    std::optional<std::uint64_t> landing;  // none: refused, the position kept
  } seeks[] = {
      {Whence::start, 1000, 1000},
      {Whence::start, 999, std::nullopt},
      {Whence::start, static_cast<std::int64_t>(bound + 1000), bound + 1000},  // the live edge
      {Whence::start, static_cast<std::int64_t>(bound + 1001), std::nullopt},
      {Whence::current, -static_cast<std::int64_t>(bound), 1000},
      {Whence::current, -1, std::nullopt},
      {Whence::current, 5, 1005},
      {Whence::current, std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {Whence::end, 0, std::nullopt},
      {Whence::end, -10, std::nullopt},
      {Whence::start, -1, std::nullopt},
  };
  std::uint64_t at = 0;
  for (const Seek& s : seeks) {
    auto moved = r.seek(s.whence, s.offset);
    if (s.landing) {
      ASSERT_TRUE(moved) << s.offset << " " << moved.error();
      EXPECT_EQ(*moved, *s.landing);
      at = *s.landing;
    } else {
      EXPECT_EQ(moved.error(), "flux en direct") << s.offset;
    }
    // A seek by 0 reports the position without moving it, which shows that a refused seek changed
    // nothing. Zero means that no seek has landed yet.
    if (at != 0) {
      EXPECT_EQ(*r.seek(Whence::current, 0), at);
    }
  }
  ASSERT_EQ(r.read(b, 1), 1u);
  EXPECT_EQ(b[0], byte_at(1005));
}

// Failure and stop differ: after fail the held bytes are still delivered and then the error,
// whereas stop ends the reading at once, even with 100 bytes unread. A read of no bytes returns 0
// in both cases and does not touch the pointer.
TEST(LiveReader, EndsOnStopAndFailsAfterTheHeldBytes) {
  {
    auto stream = std::make_shared<live::Live>();
    push_from(*stream, 0, 100);
    stream->fail("flux interrompu : coupé");
    live::LiveReader r(stream, 0);
    EXPECT_EQ(r.read(nullptr, 0), 0u);
    EXPECT_EQ(read_to(r, 100).size(), 100u);  // the held bytes first
    std::uint8_t b[4];
    EXPECT_EQ(r.read(b, 4).error(), "flux interrompu : coupé");
    // Stop takes precedence over the earlier failure: the same read now gives an end, not the
    // error.
    stream->stop();
    EXPECT_EQ(r.read(b, 4), 0u);
  }
  {
    auto stream = std::make_shared<live::Live>();
    push_from(*stream, 0, 100);
    stream->stop();
    live::LiveReader r(stream, 0);
    std::uint8_t b[4];
    EXPECT_EQ(r.read(b, 0), 0u);
    EXPECT_EQ(r.read(b, 4), 0u);  // bytes held, yet the end
  }
}

TEST(LiveReader, WaitsForThePushAStallOrTheCancel) {
  // The three blocks share this stream, and the push has to come last: bytes held at 0 would
  // answer the first two reads at once.
  auto stream = std::make_shared<live::Live>();
  std::uint8_t b[8];
  {
    live::LiveReader r(stream, 0, {}, std::chrono::milliseconds(200));
    EXPECT_EQ(r.read(b, 8).error(), "la radio n'envoie plus rien");
  }
  {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    live::LiveReader r(stream, 0, cancel, kal::test::event_deadline);
    // The thread just sets the flag and notifies nobody, so the waiting read has to look at it
    // again by itself. The long stall limit keeps the read waiting until then.
    std::thread raise([&] {
      std::this_thread::sleep_for(50ms);
      cancel->store(true);
    });
    EXPECT_FALSE(r.read(b, 8).has_value());
    raise.join();
  }
  {
    live::LiveReader r(stream, 0, {}, kal::test::event_deadline);
    // The push may land before or during the read; both orders must give data. The read may return
    // fewer than the 5 bytes, hence the check for at least one.
    std::thread pusher([&] { push_from(*stream, 0, 5); });
    auto got = r.read(b, 8);
    pusher.join();
    ASSERT_TRUE(got) << got.error();
    EXPECT_GE(*got, 1u);
  }
}

TEST(LivePause, RecordsTheTimeBehindOnTheMonotonicClock) {
  live::Live stream;
  push_from(stream, 0, 1000, {{200, "first"}, {600, "second"}});
  // The moments are passed in rather than slept through, so the durations can be compared exactly.
  const auto t0 = live::Live::Clock::now();
  stream.note_paused(t0 - 200s);
  stream.note_resumed(t0 - 150s);  // 50 s before
  stream.note_paused(t0 - 100s);
  stream.note_paused(t0 - 10s);  // already paused: the moment stays
  // A title applies from its own position on: 199 has none yet, 200 has "first". The time behind
  // does not depend on the position: 50 s from the finished pause and 100 s from the current one
  // make 150. Had the second note_paused moved the moment, it would be 60.
  struct Case {
    std::uint64_t read_pos;
    std::optional<std::string> title;
  } cases[] = {{0, std::nullopt}, {199, std::nullopt}, {200, "first"}, {599, "first"}, {600, "second"}, {1000, "second"}};
  for (const Case& c : cases) {
    stream.read_pos.store(c.read_pos);
    const live::Heard heard = stream.heard(t0);
    EXPECT_EQ(heard.title, c.title) << c.read_pos;
    EXPECT_TRUE(heard.paused);
    EXPECT_EQ(heard.behind, 150s);
  }
  stream.note_resumed(t0);
  // Once resumed, the delay stays at 150 s and no longer grows with the clock.
  EXPECT_EQ(stream.heard(t0 + 5s).behind, 150s);
  EXPECT_FALSE(stream.heard(t0).paused);
  stream.go_live();
  EXPECT_EQ(stream.heard(t0).behind, 0s);
  EXPECT_EQ(stream.open_position(), 0u);  // 1000 bytes: shorter than two seconds
}

// A filling task whose answer the test gives.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  void wait() {
    // The predicate makes a release that came before the wait count, and the deadline keeps a
    // failed test from hanging here.
    std::unique_lock lock(mutex);
    cv.wait_for(lock, kal::test::event_deadline, [&] { return open; });
  }
};

TEST(LiveStart, AnswersTheReportAndStopsOnlyItsOwnStream) {
  // A filling task can answer with success, answer with its own error, drop the report unanswered
  // or stay silent. The last two give the same text, and a failed start must leave no current
  // stream.
  struct Case {
    const char* name;
    live::Filler fill;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"success after a push",
       [](std::shared_ptr<live::Live> l, live::Report r) {
         l->push(bytes_from(0, 10));
         r.set_value({});
       },
       std::nullopt},
      {"its own text",
       [](std::shared_ptr<live::Live>, live::Report r) {
         r.set_value(kal::fail("cette adresse est une page web, pas un flux audio"));
       },
       "cette adresse est une page web, pas un flux audio"},
      {"dropped unsent", [](std::shared_ptr<live::Live>, live::Report) {}, "la radio ne répond pas"},
      {"silent",
       [](std::shared_ptr<live::Live> l, live::Report r) {
         l->wait_stop(kal::test::event_deadline);  // ends once the starter gave up
         r.set_value({});
       },
       "la radio ne répond pas"},
  };
  for (const Case& c : cases) {
    auto started = live::start("http://127.0.0.1:9/radio", 96, c.fill, std::chrono::milliseconds(300));
    // Taken before live::stop(), so this reference keeps the stream alive for the check that it
    // was stopped.
    const auto current = live::active::current();
    if (!c.error) {
      ASSERT_TRUE(started) << c.name << ": " << started.error();
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->url(), "http://127.0.0.1:9/radio");
      EXPECT_EQ(current->bitrate.load(), 96u);
      EXPECT_EQ(current->held(), 10u);
    } else {
      EXPECT_EQ(started.error(), *c.error) << c.name;
      EXPECT_EQ(current, nullptr) << c.name;
    }
    live::stop();
    if (current) {
      EXPECT_TRUE(current->is_stopped());
    }
  }

  // An earlier start that fails late leaves the later stream playing.
  Gate gate;
  // Written by the filling task and read after the join below. The task captures it and the gate
  // by reference, so both must outlive that thread.
  std::shared_ptr<live::Live> first;
  std::thread earlier([&] {
    auto r = live::start("http://a", std::nullopt, [&](std::shared_ptr<live::Live> l, live::Report report) {
      first = l;
      gate.wait();
      report.set_value(kal::fail("radio injoignable : a"));
    }, kal::test::event_deadline);
    EXPECT_EQ(r.error(), "radio injoignable : a");
  });
  // Waits up to 60 s for the earlier stream to become current while its task is held at the gate.
  // Starting the second one sooner could reverse their order and test nothing.
  for (int i = 0; i < 6000 && !live::active::current(); ++i) std::this_thread::sleep_for(10ms);
  auto later = live::start("http://b", std::nullopt, [](std::shared_ptr<live::Live> l, live::Report r) {
    l->push(bytes_from(0, 1));
    r.set_value({});
  });
  ASSERT_TRUE(later) << later.error();
  gate.release();
  earlier.join();
  ASSERT_NE(live::active::current(), nullptr);
  EXPECT_EQ(live::active::current()->url(), "http://b");
  EXPECT_FALSE(live::active::current()->is_stopped());
  EXPECT_TRUE(first->is_stopped());
  live::stop();
  clear_slot();
}

}  // namespace

// The live task's HLS mode against playlists served on loopback by the
// catalogue stand-in, over transport-stream segments made by ffmpeg: the
// start three segments before the edge, no segment twice, titles, waits by
// target duration, variants, failures and an encoder restarting at 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/radio/live_task.hpp"
#include "core/radio/segment.hpp"
#include "support/deadline.hpp"
#include "support/fake_catalogue.hpp"
#include "support/live_drain.hpp"
#include "support/log_mark.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace core_live = kal::core::live;
namespace task = kal::core::radio::live;
using kal::platform::json::Json;
using namespace std::chrono_literals;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

// The 12 s of sound cut every 2 s. List numbers wrap over these files, so segment 104 is served
// from seg2.ts (104 % 6 = 2).
constexpr int segment_files = 6;
constexpr const char* hls_type = "application/vnd.apple.mpegurl";

// What media() writes into a list. Without `target`, the duration tag is left out altogether;
// `ended` adds the tag that closes a list, and `map` the one that announces MP4 fragments.
struct List {
  std::uint64_t sequence = 0;
  int count = 5;
  std::optional<double> target = 2;
  bool ended = false;
  bool map = false;
};

// A media list whose segment n is seg(n % 6).ts?n=n, titled "Titre n".
std::string media(const List& l) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n";
  if (l.target) text += "#EXT-X-TARGETDURATION:" + std::to_string(*l.target) + "\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(l.sequence) + "\n";
  if (l.map) text += "#EXT-X-MAP:URI=\"init.mp4\"\n";
  for (int i = 0; i < l.count; ++i) {
    // With sequence 100 and count 5 the list holds 100 to 104. The real number travels in the
    // query, where asked() finds it again, since the file name repeats after six.
    const auto n = l.sequence + static_cast<std::uint64_t>(i);
    text += "#EXTINF:2.0,Titre " + std::to_string(n) + "\nseg" + std::to_string(n % segment_files) +
            ".ts?n=" + std::to_string(n) + "\n";
  }
  if (l.ended) text += "#EXT-X-ENDLIST\n";
  return text;
}

class HlsLive : public ::testing::Test {
 protected:
  // The segments are made once for all the tests, which only read them.
  static void SetUpTestSuite() {
    segments_ = new kal::test::TempDir;
    auto r = kal::test::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=12:r=44100", "-c:a", "aac",
         "-b:a", "64k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_segment_filename",
         (segments_->path() / "seg%d.ts").string(), (segments_->path() / "made.m3u8").string()},
        kal::test::isolated_env(segments_->path()), 120s);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(segments_->path() / ("seg" + std::to_string(segment_files - 1) + ".ts")));
  }
  static void TearDownTestSuite() {
    delete segments_;
    segments_ = nullptr;
  }
  // A task still running uses this fixture's mutex, waits and server, so it is stopped before they
  // are destroyed.
  void TearDown() override { core_live::stop(); }

  // Serves `routes` beside the segment folder "/live/".
  void serve(Json routes) {
    // Added to each table, so a test names only its lists. A route for a single file, such as
    // seg3.ts in a test below, goes before the folder.
    routes["/live/"] = {{"folder", segments_->path().string()}};
    fake_.set_fixture({{"routes", routes}});
  }
  static Json list_route(const std::string& text) {
    return {{"body", text}, {"headers", {{"Content-Type", hls_type}}}};
  }
  std::string url(const std::string& path) const { return fake_.base() + path; }

  // Starts the task with its waits shortened: the length it asks for is recorded, then only 20 ms
  // are waited. The tests can so check waits of 10 s without spending them. The result is an error
  // if the task fails before the live has started.
  kal::Result<void> start(const std::string& address) {
    {
      std::lock_guard lock(mutex_);
      // Cleared at each start, so waits()[0] is the first wait of this run. The lock is needed
      // because the task's thread adds to the list.
      waits_.clear();
    }
    return core_live::start(address, std::nullopt, [this](std::shared_ptr<core_live::Live> l, core_live::Report r) {
      task::run(std::move(l), std::move(r), {.retry_step = 20ms, .hls_wait = [this](const core_live::Live& live, std::chrono::milliseconds d) {
        {
          std::lock_guard lock(mutex_);
          waits_.push_back(d);
        }
        return live.wait_stop(20ms);
      }});
    }, kal::test::event_deadline);
  }

  // The numbers of the segments asked so far, in order.
  std::vector<std::uint64_t> asked() const {
    // The query is "n=104": the number starts after its first two characters. Failed requests are
    // in the log too, so a segment asked twice appears twice.
    std::vector<std::uint64_t> out;
    for (const auto& entry : fake_.log())
      if (entry["path"].get<std::string>().starts_with("/live/seg"))
        out.push_back(std::stoull(entry["query"].get<std::string>().substr(2)));
    return out;
  }
  std::size_t loads(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& entry : fake_.log()) n += entry["path"] == path;
    return n;
  }
  bool wait_asked(std::size_t count) const {
    return kal::test::wait_until([&] { return asked().size() >= count; });
  }
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  // What the live buffer should hold after segments `numbers`.
  static std::string audio_of(const std::vector<std::uint64_t>& numbers) {
    // A single extractor goes through all the segments, so that anything it carries from one to
    // the next counts in the expected bytes.
    kal::core::radio::Extractor x;
    std::string out;
    for (auto n : numbers)
      out += kal::core::radio::segment_audio(
          x, kal::test::read_file(segments_->path() / ("seg" + std::to_string(n % segment_files) + ".ts")));
    return out;
  }

  static kal::test::TempDir* segments_;
  kal::test::TempDir dir_;
  // Uses the folder above, which has to be declared before it.
  kal::test::FakeCatalogue fake_{dir_.path()};
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

kal::test::TempDir* HlsLive::segments_ = nullptr;

// The first list holds 100 to 104, so the task starts at 102. The second holds 101 to 105, of
// which only 105 is new.
TEST_F(HlsLive, StartsThreeBeforeTheEdgeAndTakesEachSegmentOnce) {
  serve({{"/live/index.m3u8", list_route(media({.sequence = 100}))}});
  ASSERT_TRUE(start(url("/live/index.m3u8")));
  ASSERT_TRUE(wait_asked(3));
  serve({{"/live/index.m3u8", list_route(media({.sequence = 101}))}});
  ASSERT_TRUE(kal::test::wait_until([&] { return asked().size() >= 4; }));
  // Further loads find nothing new.
  const auto loaded = loads("/live/index.m3u8");
  // Waits for three loads more, so that a segment wrongly taken again would have had time to
  // appear in the log.
  ASSERT_TRUE(kal::test::wait_until([&] { return loads("/live/index.m3u8") >= loaded + 3; }));
  const std::vector<std::uint64_t> want{102, 103, 104, 105};
  EXPECT_EQ(asked(), want);
  auto l = core_live::active::current();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->hint(), "aac");
  const std::string audio = audio_of(want);
  // A segment is logged when it is asked, before its sound is in the buffer, so the bytes have to
  // be waited for as well.
  ASSERT_TRUE(kal::test::wait_until([&] { return l->held() >= audio.size(); }));
  EXPECT_TRUE(kal::test::held_bytes(l) == audio);
  // Each title from the first byte of its segment's audio.
  const auto titles = l->titles();
  ASSERT_EQ(titles.size(), 4u);
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(titles[i].title, "Titre " + std::to_string(want[i]));
    // The first title is at 0, and each later one at the sum of the audio sizes before it.
    EXPECT_EQ(titles[i].position, at);
    at += audio_of({want[i]}).size();
  }
}

TEST_F(HlsLive, WaitsHalfTheTargetDurationBetweenLoads) {
  struct Case {
    std::optional<double> target;
    std::chrono::milliseconds wait;
  };
  // Half the target, kept between 1 s and 10 s: 30 gives 15, cut to 10; 6 gives 3; 1 gives 0.5,
  // raised to 1. A list without a target waits 3 s.
  for (const auto& c : std::initializer_list<Case>{{30, 10s}, {6, 3s}, {1, 1s}, {std::nullopt, 3s}}) {
    serve({{"/live/index.m3u8", list_route(media({.count = 1, .target = c.target}))}});
    ASSERT_TRUE(start(url("/live/index.m3u8")));
    ASSERT_TRUE(kal::test::wait_until([&] { return waits().size() >= 2; }));
    EXPECT_EQ(waits()[0], c.wait);
    EXPECT_EQ(waits()[1], c.wait);
    core_live::stop();
  }
}

// An error met before any sound is given back by start() itself, with a text that tells the list's
// failures from the segments'.
TEST_F(HlsLive, FailuresBeforeTheStart) {
  struct Case {
    const char* name;
    Json routes;
    std::string text;  // the start's failure, or its beginning
  };
  const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nmissing.m3u8\n";
  for (const auto& c : std::initializer_list<Case>{
           {"fragmented MP4", {{"/live/index.m3u8", list_route(media({.map = true}))}},
            "HLS en fragments MP4 : pas encore pris en charge"},
           {"variant missing", {{"/live/index.m3u8", list_route(master)}}, "liste HLS injoignable : HTTP 404 Not Found"},
           {"not a list", {{"/live/index.m3u8", list_route("hello")}}, "ce n'est pas une liste HLS"},
           {"file segment", {{"/live/index.m3u8", list_route("#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n")}},
            "segment HLS injoignable : "},
           {"segments missing", {{"/live/index.m3u8", list_route("#EXTM3U\nnone.ts\n")}},
            "segment HLS injoignable : HTTP 404 Not Found"},
       }) {
    serve(c.routes);
    auto started = start(url("/live/index.m3u8"));
    ASSERT_FALSE(started) << c.name;
    EXPECT_TRUE(started.error().starts_with(c.text)) << c.name << ": " << started.error();
  }
  // The variant was asked six times, then given up.
  const auto before = loads("/live/missing.m3u8");
  serve({{"/live/index.m3u8", list_route(master)}});
  ASSERT_FALSE(start(url("/live/index.m3u8")));
  EXPECT_EQ(loads("/live/missing.m3u8") - before, 6u);
}

// The first variant has twice the bandwidth, but the low-complexity one (mp4a.40.2) is preferred
// and the other is not loaded at all. The rate comes from the master list: 64,000 becomes 64.
TEST_F(HlsLive, MasterGivesTheLowComplexityVariantAndItsRate) {
  const std::string master =
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.5\"\nhe.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nlc.m3u8\n";
  serve({{"/live/index.m3u8", list_route(master)}, {"/live/lc.m3u8", list_route(media({.count = 2}))}});
  ASSERT_TRUE(start(url("/live/index.m3u8")));
  ASSERT_TRUE(wait_asked(2));
  EXPECT_EQ(core_live::active::current()->bitrate.load(), 64u);
  EXPECT_EQ(loads("/live/he.m3u8"), 0u);
  // The list is shorter than three segments, so the task starts at its first.
  EXPECT_EQ(asked(), (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(HlsLive, AFinishedListPlaysItsLastThreeThenEnds) {
  serve({{"/live/index.m3u8", list_route(media({.count = 5, .ended = true}))}});
  ASSERT_TRUE(start(url("/live/index.m3u8")));
  auto l = core_live::active::current();
  // Reads from byte 0 of the buffer until a read fails. The end of the broadcast comes as that
  // failure, after all the bytes held.
  core_live::LiveReader reader(l, 0, {}, kal::test::event_deadline);
  const auto drained = kal::test::drain(reader);
  ASSERT_FALSE(drained.last);
  EXPECT_EQ(drained.last.error(), "la radio a terminé sa diffusion");
  EXPECT_EQ(drained.bytes, audio_of({2, 3, 4}).size());
  EXPECT_EQ(asked(), (std::vector<std::uint64_t>{2, 3, 4}));
}

// Segment 3 answers 404 once. The task must not go on to 4 and leave a hole: it loads the list
// again and asks 3 a second time, hence 2, 3, 3, 4.
TEST_F(HlsLive, AFailedSegmentComesAtTheNextLoad) {
  serve({{"/live/index.m3u8", list_route(media({.count = 5}))},
         {"/live/seg3.ts", {{"file", (segments_->path() / "seg3.ts").string()},
                            {"fail_times", 1}, {"fail_status", 404}, {"headers", {{"Content-Type", "video/mp2t"}}}}}});
  ASSERT_TRUE(start(url("/live/index.m3u8")));
  // Four requests, the failed one included.
  ASSERT_TRUE(wait_asked(4));
  const auto loaded = loads("/live/index.m3u8");
  ASSERT_TRUE(kal::test::wait_until([&] { return loads("/live/index.m3u8") >= loaded + 2; }));
  EXPECT_EQ(asked(), (std::vector<std::uint64_t>{2, 3, 3, 4}));
  auto l = core_live::active::current();
  // The failure leaves neither a gap nor a repeat in the sound.
  EXPECT_TRUE(kal::test::held_bytes(l) == audio_of({2, 3, 4}));
}

// An encoder restarted numbers its segments from 0 again: after three loads
// below the last number taken, the list is joined three before its edge.
TEST_F(HlsLive, AnEncoderRestartingAtZeroKeepsTheSound) {
  serve({{"/live/index.m3u8", list_route(media({.sequence = 100}))}});
  ASSERT_TRUE(start(url("/live/index.m3u8")));
  ASSERT_TRUE(wait_asked(3));
  // The edge is now 3, far below the 104 taken last. Three before the edge of 0 to 3 means
  // starting at 1.
  serve({{"/live/index.m3u8", list_route(media({.sequence = 0, .count = 4}))}});
  ASSERT_TRUE(wait_asked(6));
  EXPECT_EQ(asked(), (std::vector<std::uint64_t>{102, 103, 104, 1, 2, 3}));
  EXPECT_GE(loads("/live/index.m3u8"), 3u);
}

}  // namespace

namespace {

// ffmpeg encoding live into a folder the stand-in serves, each segment titled.
TEST_F(HlsLive, PlaysALiveEncoderWithItsTitles) {
  const fs::path enc = dir_.path() / "enc";
  fs::create_directories(enc);
  kal::test::Service encoder({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                              "sine=f=440:d=120:r=44100", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2",
                              "-hls_list_size", "6", "-hls_flags", "delete_segments+temp_file",
                              "-hls_segment_filename", (enc / "s%d.ts").string(), (enc / "index.m3u8").string()},
                             kal::test::isolated_env(dir_.path()), dir_.path() / "ffmpeg.log");
  Json titles = Json::object();
  // Enough titles for the whole run: 120 s in segments of 2 s make 60.
  for (int i = 0; i < 60; ++i) titles["s" + std::to_string(i) + ".ts"] = "Piste " + std::to_string(i);
  fake_.set_fixture({{"routes", {{"/enc/", {{"folder", enc.string()}, {"titles", titles}}}}}});
  // Starts only once four segments are listed. With three or fewer the task would begin at the
  // oldest, and the check that the first number is at least 1 would mean nothing.
  ASSERT_TRUE(kal::test::wait_until([&] {
    const std::string list = fs::exists(enc / "index.m3u8") ? kal::test::read_file(enc / "index.m3u8") : "";
    std::size_t n = 0;
    for (auto at = list.find("#EXTINF"); at != std::string::npos; at = list.find("#EXTINF", at + 1)) ++n;
    return n >= 4;
  }));
  ASSERT_TRUE(start(url("/enc/index.m3u8")));
  const auto taken = [&] {
    std::vector<int> out;
    for (const auto& entry : fake_.log()) {
      const auto path = entry["path"].get<std::string>();
      // "/enc/s" has six characters, so "/enc/s12.ts" leaves "12.ts", and stoi stops at the dot.
      // The list's own path does not match the prefix.
      if (path.starts_with("/enc/s")) out.push_back(std::stoi(path.substr(6)));
    }
    return out;
  };
  ASSERT_TRUE(kal::test::wait_until([&] { return taken().size() >= 5; }));
  auto l = core_live::active::current();
  ASSERT_TRUE(l);
  // The task is stopped before the log and the titles are compared, since a segment arriving
  // between the two readings would make them differ. `l` keeps the live readable after the stop.
  core_live::stop();
  encoder.stop();
  const auto numbers = taken();
  // A step of exactly one shows both that no segment was skipped and that none was taken twice.
  for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
  EXPECT_GE(numbers.front(), 1);  // not the oldest of four or more: three before the edge
  EXPECT_EQ(l->hint(), "aac");
  const auto heard = l->titles();
  ASSERT_EQ(heard.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(heard[i].title, "Piste " + std::to_string(numbers[i]));
}

}  // namespace

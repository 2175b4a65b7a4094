// The announcement, the ready track and the hand-over of the preload module.
#include "core/audio_player/preload.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "platform/ffmpeg/format_input.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
// Upper bound for the waits in GatedSource, so that a preload that never gets to the gate ends in
// a failed assertion instead of a hang.
constexpr auto deadline = std::chrono::seconds(60);

namespace preload = kal::core::audio_player::preload;
namespace rg = kal::core::audio_player::replay_gain;

// Doubled slashes, a trailing slash and "." make no difference, but ".." is not resolved:
// "/m/../a.flac" differs from "/a.flac". Comparing whole components also keeps "/m/a" apart from
// "/m/ab", which a prefix test would confuse.
TEST(Preload, PathsCompareByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/m/a.flac", "/m/a.flac", true},   {"/m//a.flac", "/m/a.flac", true}, {"/m/a.flac/", "/m/a.flac", true},
      {"/m/./a.flac", "/m/a.flac", true}, {"m/a.flac", "/m/a.flac", false},  {"/m/a.flac", "/m/b.flac", false},
      {"/m/../a.flac", "/a.flac", false}, {"", "", true},                    {"/", "//", true},
      {"/m/a", "/m/a/b", false},          {"remote://1/x", "remote://1/x", true},
      {"/m/a", "/m/ab", false},           {"m//a", "m/a/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(preload::same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(Preload, OnlyTheAnnouncedTrackOfTheCurrentGenerationIsKeptAndHandedOver) {
  preload::announce_next("/m/next.flac");
  // Read after the announcement, because announcing a new path bumps the counter and an earlier
  // value would be stale.
  const std::uint64_t generation = preload::GENERATION.load();
  EXPECT_FALSE(preload::store_ready({"/m/other.flac", {1, 2}, {}, 0}, generation));
  // The path is right here and only the generation is old, while the line above has the right
  // generation and a wrong path. Either mismatch alone is enough for a refusal.
  EXPECT_FALSE(preload::store_ready({"/m/next.flac", {1, 2}, {}, 0}, generation - 1));
  ASSERT_TRUE(preload::store_ready({"/m/next.flac", {1, 2}, {-3.0f, std::nullopt, std::nullopt, std::nullopt}, 1.5},
                                   generation));

  std::vector<float> buffer = {9, 9, 9};
  EXPECT_TRUE(preload::promote_from_callback(buffer));
  // The buffer takes the new track's length too, going from three samples to two.
  EXPECT_EQ(buffer, (std::vector<float>{1, 2}));
  // The hand-over uses up the announcement and bumps the generation, so a decode begun under the
  // old number can no longer be stored.
  EXPECT_EQ(preload::GENERATION.load(), generation + 1);
  EXPECT_EQ(preload::announced_next(), std::nullopt);
  EXPECT_EQ(rg::CURRENT_INFO.load().track_gain, -3.0f);

  // A second hand-over waits until the play thread has collected the first.
  preload::announce_next("/m/third.flac");
  ASSERT_TRUE(preload::store_ready({"/m/third.flac", {3}, {}, 0}, preload::GENERATION.load()));
  // The refusal leaves the third track ready, which is why the same call succeeds further down
  // once take_promotion has run.
  EXPECT_FALSE(preload::promote_from_callback(buffer));
  const auto promotion = preload::take_promotion();
  ASSERT_TRUE(promotion);
  EXPECT_EQ(promotion->path, "/m/next.flac");
  // The samples that were playing leave the callback inside the promotion, so the collecting side
  // receives the old buffer along with the new track's path and duration.
  EXPECT_EQ(promotion->previous, (std::vector<float>{9, 9, 9}));
  EXPECT_EQ(promotion->duration, 1.5);
  EXPECT_TRUE(preload::promote_from_callback(buffer));
  EXPECT_EQ(buffer, std::vector<float>{3});
  preload::forget_promotion();
  EXPECT_EQ(preload::take_promotion(), std::nullopt);

  // Nothing ready: no hand-over.
  EXPECT_FALSE(preload::promote_from_callback(buffer));
  // The replay gain information is shared by the whole program, so it is emptied again for the
  // tests that follow.
  rg::CURRENT_INFO.store({});
}

// A file moved on disk: the announcement, its ready copy and a decode begun
// at the old path all go on under the new one, in the same generation.
TEST(Preload, AMovedAnnouncedFileKeepsItsDecode) {
  preload::announce_next("/m/old.flac");
  const std::uint64_t generation = preload::GENERATION.load();
  // Only the announced path can be repointed; any other one is refused and changes nothing.
  EXPECT_FALSE(preload::repoint("/m/other.flac", "/m/x.flac"));
  EXPECT_TRUE(preload::repoint("/m/old.flac", "/m/new.flac"));
  EXPECT_EQ(preload::announced_next(), "/m/new.flac");
  EXPECT_EQ(preload::GENERATION.load(), generation);
  // The decode still reports the path it started with. It is accepted because the move kept the
  // generation and the old path is still known for this announcement.
  ASSERT_TRUE(preload::store_ready({"/m/old.flac", {4}, {}, 0}, generation));
  // The page announces the new path again: nothing is dropped.
  preload::announce_next("/m/new.flac");
  // The ready copy is renamed together with the announcement, as the path returned by take_ready
  // shows.
  EXPECT_TRUE(preload::repoint("/m/new.flac", "/m/newer.flac"));
  auto ready = preload::take_ready();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->path, "/m/newer.flac");
  EXPECT_EQ(ready->samples, std::vector<float>{4});
  // Another announcement forgets the old path.
  preload::announce_next("/m/later.flac");
  // The current generation is passed on purpose, so the refusal can only come from the path.
  EXPECT_FALSE(preload::store_ready({"/m/old.flac", {5}, {}, 0}, preload::GENERATION.load()));
  preload::announce_next(std::nullopt);
}

// Reads a file, but holds every read from `gate` bytes on until opened, so a
// preload over it stays running while the test acts.
class GatedSource final : public kal::platform::ffmpeg::ByteSource {
 public:
  GatedSource(const fs::path& path, std::uint64_t gate)
      : file_(std::move(*kal::platform::ffmpeg::FileSource::open(path))), gate_(gate) {}
  // The end of the read decides, not its start. With a gate of 1000, 100 bytes at offset 900 pass,
  // but 200 bytes at 900 would end at 1100 and wait. The lock is dropped before the file is read.
  kal::Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    {
      std::unique_lock lock(mutex_);
      if (offset + size > gate_ && !open_) {
        reached_ = true;
        changed_.notify_all();
        // Waiting releases the mutex, which lets open() and wait_reached() in. If the deadline
        // passes, the read goes on anyway, so the decoding thread can still end.
        changed_.wait_for(lock, deadline, [&] { return open_; });
      }
    }
    return file_->read_at(offset, buffer, size);
  }
  std::optional<std::uint64_t> size() override { return file_->size(); }
  // Returns false when no read got as far as the gate before the deadline. The flag stays set, so
  // calling this after the event works too.
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return reached_; });
  }
  // Opening is final: later reads past the gate no longer wait.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::unique_ptr<kal::platform::ffmpeg::FileSource> file_;
  std::uint64_t gate_;
  std::mutex mutex_;
  // One condition variable serves both flags, so each change notifies all waiters and each waiter
  // tests its own flag.
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

kal::test::AudioFixture flac_fixture(double seconds, int rate, int channels) {
  kal::test::AudioFixture f;
  f.seconds = seconds;
  f.sample_rate = rate;
  f.channels = channels;
  // The name carries the parameters, so different fixtures do not share a file: 20 seconds at
  // 44100 Hz in stereo gives "preload-20s-44100-2.flac". Seconds are cut to a whole number, so 1.2
  // and 1.9 would get the same name.
  f.name = "preload-" + std::to_string(static_cast<int>(seconds)) + "s-" + std::to_string(rate) + "-" +
           std::to_string(channels) + ".flac";
  return f;
}

// Source and output get the same rate and channel count, so no conversion is asked for. The
// ceiling and remote_open keep their defaults unless a test sets them.
preload::PreloadStart start_for(std::uint32_t rate, std::size_t channels) {
  preload::PreloadStart start;
  start.stop_requested = std::make_shared<std::atomic<bool>>(false);
  start.source_channels = channels;
  start.source_rate = rate;
  start.output_rate = rate;
  start.output_channels = static_cast<std::uint16_t>(channels);
  return start;
}

class PreloadProtocol : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // The preload state is global and outlives a test, so it is emptied before and after each one.
  // The promotion needs its own call because a new announcement leaves a pending one in place. The
  // generation is not set back, so tests compare differences.
  static void reset() {
    preload::set_gapless_enabled(true);
    preload::announce_next(std::nullopt);
    preload::forget_promotion();
  }
  kal::test::LogLines log;
};

// Every rule of the announcement, the ready track and the hand-over: each
// row acts from an empty state, then the state and the generation's count
// of bumps are checked.
TEST_F(PreloadProtocol, GenerationRules) {
  std::string error;
  const fs::path file = kal::test::make_audio_fixture(flac_fixture(20, 44100, 2), &error);
  ASSERT_EQ(error, "") << error;
  const std::string a = file.string();
  // Same components, other spelling: "/d/x.flac" becomes "/d//x.flac/". The rows below use it to
  // show that a respelled path counts as the same announcement.
  const std::string a_respelled = file.parent_path().string() + "//" + file.filename().string() + "/";
  const std::string b = "/m/b.flac";
  auto ready = [](const std::string& path, std::vector<float> samples) {
    // The generation is read at the moment of the call, so a row must announce the path before
    // calling this.
    ASSERT_TRUE(preload::store_ready({path, std::move(samples), {}, 1.0}, preload::GENERATION.load()));
  };
  // Starts a preload of `a` over a gated source, acts while it is held, lets it end.
  auto while_running = [&](const std::function<void()>& act) {
    const auto size = std::filesystem::file_size(file);
    auto source = std::make_shared<GatedSource>(file, size / 2);
    preload::PreloadStart start = start_for(44100, 2);
    // The hook answers for a local path as if it were remote, which is how the gated source gets
    // under the decoder. The lambda holds its own shared pointer, so the source lives as long as
    // the hook does.
    start.remote_open = [source](const std::string&) -> kal::Result<std::optional<preload::RemoteSource>> {
      return preload::RemoteSource{source, "flac"};
    };
    auto thread = preload::start_preload(std::move(start));
    ASSERT_TRUE(thread);
    // Acting earlier would be a race: the thread might not have read the announcement yet, and a
    // row that withdraws it would then end as "nothing announced" instead of cancelled.
    ASSERT_TRUE(source->wait_reached());
    act();
    // The gate must open before the join, or the join would sit out the deadline of the held read.
    source->open();
    thread->thread.join();
  };

  struct Case {
    const char* name;
    std::function<void()> act;
    std::optional<std::string> announced;
    bool is_ready;
    bool promotion;
    // How far GENERATION moves during act. Refused calls and repeated announcements add nothing.
    std::uint64_t bumps;
    std::string line;  // a log line that starts so, or none
  };
  const Case cases[] = {
      {"the same announcement twice keeps the running preload",
       [&] {
         // One bump only, for the first announcement. The respelled one changes neither the
         // generation nor the stored spelling, so the preload still counts as current when it
         // finishes.
         preload::announce_next(a);
         while_running([&] { preload::announce_next(a_respelled); });
       },
       a, true, false, 1, "📦 Piste suivante préchargée : " + a + " ("},
      {"another announcement ends it without a result",
       [&] {
         preload::announce_next(a);
         // The second announcement makes the running decode stale, so it stores nothing, although
         // the gate is opened and the file could be read to its end.
         while_running([&] { preload::announce_next(b); });
       },
       b, false, false, 2, "📦 Préchargement sans résultat (annulé, incompatible ou vide) : " + a + " (génération "},
      {"no announcement ends it without a result",
       [&] {
         preload::announce_next(a);
         while_running([&] { preload::announce_next(std::nullopt); });
       },
       std::nullopt, false, false, 2, "📦 Préchargement sans résultat (annulé, incompatible ou vide) : " + a},
      {"nothing announced when the thread starts",
       [&] {
         // Starting succeeds even with nothing announced; the thread finds that out by itself,
         // logs it and ends.
         auto thread = preload::start_preload(start_for(44100, 2));
         ASSERT_TRUE(thread);
         thread->thread.join();
       },
       std::nullopt, false, false, 0, "📦 Préchargement : rien d'annoncé au lancement (génération "},
      {"the same announcement keeps the ready track",
       [&] {
         preload::announce_next(a);
         ready(a, {1});
         preload::announce_next(a_respelled);
       },
       a, true, false, 1, ""},
      {"another announcement drops the ready track",
       [&] {
         preload::announce_next(a);
         ready(a, {1});
         preload::announce_next(b);
       },
       b, false, false, 2, "⏭  Piste suivante annoncée : " + b},
      {"take_ready without an announcement hands out nothing",
       [&] { EXPECT_EQ(preload::take_ready(), std::nullopt); }, std::nullopt, false, false, 0, ""},
      {"take_ready hands out the announced track and consumes the announcement",
       [&] {
         // Two bumps: one for the announcement and one for take_ready, which consumes it.
         preload::announce_next(a);
         ready(a, {1, 2});
         const auto taken = preload::take_ready();
         ASSERT_TRUE(taken);
         EXPECT_EQ(taken->samples, (std::vector<float>{1, 2}));
       },
       std::nullopt, false, false, 2, ""},
      {"no second promotion before the first is collected",
       [&] {
         std::vector<float> buffer = {9};
         preload::announce_next(a);
         ready(a, {1});
         EXPECT_TRUE(preload::promote_from_callback(buffer));
         // Bumps so far are the first announcement, the hand-over and this announcement, three in
         // all. The refused hand-over below adds none and leaves the track for b ready.
         preload::announce_next(b);
         ready(b, {2});
         EXPECT_FALSE(preload::promote_from_callback(buffer));
         EXPECT_EQ(buffer, std::vector<float>{1});
       },
       b, true, true, 3, ""},
      {"set_gapless(false) clears announcement, ready track and pending promotion",
       [&] {
         std::vector<float> buffer = {9};
         preload::announce_next(a);
         ready(a, {1});
         EXPECT_TRUE(preload::promote_from_callback(buffer));
         preload::announce_next(b);
         ready(b, {2});
         // This is the fourth bump, after two announcements and one hand-over. A promotion is
         // still pending at this point, so the row shows that switching off clears it as well.
         preload::set_gapless_enabled(false);
         EXPECT_FALSE(preload::GAPLESS_ENABLED.load());
       },
       std::nullopt, false, false, 4, "📦 Préchargement : reset complet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    log.clear();
    // Taken after reset, which can itself move the generation; log.clear() likewise removes the
    // lines that reset wrote.
    const std::uint64_t before = preload::GENERATION.load();
    c.act();
    EXPECT_EQ(preload::GENERATION.load() - before, c.bumps);
    EXPECT_EQ(preload::announced_next(), c.announced);
    EXPECT_EQ(preload::is_ready(), c.is_ready);
    EXPECT_EQ(preload::promotion_pending(), c.promotion);
    if (!c.line.empty()) { EXPECT_TRUE(log.contains(c.line)) << c.line; }
  }
}

// The refusals of decode_track, each with its log line.
TEST_F(PreloadProtocol, RefusalsSayWhy) {
  kal::test::TempDir dir;
  const auto env = kal::test::isolated_env(dir.path());
  auto ffmpeg = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kal::test::run_process(argv, env, std::chrono::seconds(300));
  };
  // Thirty silent minutes at 96 kHz, quickly encoded.
  const fs::path long_file = dir.path() / "silent-30min.flac";
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=96000:cl=stereo", "-t", "1800", "-c:a", "flac",
                    "-compression_level", "0", long_file.string()})
                .status,
            0);
  // A FLAC written to a pipe: its header tells no length.
  const fs::path piped = dir.path() / "piped.flac";
  {
    // A pipe cannot be rewound, so ffmpeg has no way to go back and fill in the sample count once
    // encoding ends.
    const auto r = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", "-f",
                           "flac", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(piped, std::ios::binary) << r.out;
  }
  std::string error;
  const fs::path seekable = kal::test::make_audio_fixture(flac_fixture(3, 44100, 2), &error);
  ASSERT_EQ(error, "") << error;
  const fs::path mono = kal::test::make_audio_fixture(flac_fixture(1, 44100, 1), &error);
  ASSERT_EQ(error, "") << error;
  const fs::path at48 = kal::test::make_audio_fixture(flac_fixture(1, 48000, 2), &error);
  ASSERT_EQ(error, "") << error;

  // One mebibyte, the unit the messages call "Mo".
  constexpr std::uint64_t lowered = 1 << 20;
  struct Case {
    const char* name;
    fs::path file;
    std::uint32_t rate;
    std::uint64_t ceiling;
    std::string line;
  };
  // Sizes are seconds × rate × channels × 4 bytes per float. The long file gives 1800 × 96000 × 2
  // × 4 = 1382400000 bytes, or 1318.359375 Mo. The three-second one gives 3 × 44100 × 2 × 4 =
  // 1058400 bytes, just over the lowered ceiling.
  const Case cases[] = {
      {"thirty minutes at 96 kHz", long_file, 96000, preload::memory_ceiling,
       "⏭  Pas d'enchaînement : " + long_file.string() + " pèserait 1318.359375 Mo décodée (plafond 256 Mo)"},
      {"a known length over a lowered ceiling", seekable, 44100, lowered,
       "⏭  Pas d'enchaînement : " + seekable.string() + " pèserait 1.009368896484375 Mo décodée (plafond 1 Mo)"},
      {"no length: the running ceiling", piped, 44100, lowered,
       "⏭  Préchargement de " + piped.string() + " abandonné : dépasse le plafond mémoire"},
      {"another channel count", mono, 44100, preload::memory_ceiling,
       "⏭  Pas d'enchaînement : " + mono.string() + " est en 44100 Hz / 1 ch (piste en cours : 44100 Hz / 2 ch)"},
      {"another rate", at48, 44100, preload::memory_ceiling,
       "⏭  Pas d'enchaînement : " + at48.string() + " est en 48000 Hz / 2 ch (piste en cours : 44100 Hz / 2 ch)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // The rate comes from the row so that the long file matches at 96000 Hz and is refused for its
    // size. The output always has two channels, which is what rules out the mono file.
    preload::PreloadStart start = start_for(c.rate, 2);
    start.ceiling = c.ceiling;
    // Called directly on the test's thread with the current generation, so the decode is not stale
    // and each refusal comes from the file itself.
    const auto result = preload::decode_track(c.file.string(), start, preload::GENERATION.load());
    ASSERT_TRUE(result) << result.error();
    // A refusal is a successful result without a track; the error side is kept for something else,
    // hence the two separate checks.
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
  }

  // The piped file's estimate is 0 and the same file decodes whole under the usual ceiling.
  auto input = kal::platform::ffmpeg::FormatInput::open(
      std::shared_ptr<kal::platform::ffmpeg::ByteSource>(std::move(*kal::platform::ffmpeg::FileSource::open(piped))),
      "flac");
  ASSERT_TRUE(input) << input.error();
  ASSERT_TRUE(input->find_stream_info());
  // With an estimate of 0 the check made in advance has nothing to refuse, so for such a file only
  // the ceiling applied during decoding can stop it.
  EXPECT_EQ(preload::estimate_duration(*input->get(), 0, 44100), 0.0);
  const auto whole = preload::decode_track(piped.string(), start_for(44100, 2), preload::GENERATION.load());
  ASSERT_TRUE(whole && *whole);
  // 3 × 44100 × 2 = 264600 floats, or 1058400 bytes: too much for the lowered ceiling above, far
  // below the usual 256 Mo.
  EXPECT_EQ((*whole)->samples.size(), 3u * 44100 * 2);
}

}  // namespace KAL_UNITY_ID
}  // namespace

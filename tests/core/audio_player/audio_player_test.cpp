/*
 * Runs a player through whole playbacks without sound: play_file gets a fake body that runs on the
 * play thread and reaches the playback through its PlayContext. The test thread steers that body
 * through the session's flags, or a promise when the body is to ignore a stop, and learns its
 * progress from atomics. Bodies, emitters and callbacks hold references to locals of the test, so
 * a test lets its thread finish before those locals go. The checks then read the player's public
 * state, the session it keeps and the events collected under a lock.
 */
#include "core/audio_player/audio_player.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/audio_player/player_slot.hpp"
#include "support/deadline.hpp"
#include "support/log_mark.hpp"
#include "support/test_files.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_player;
using kal::helper::event::Emitter;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

// Waits for `done` up to the event deadline; false when it never came.
template <class F>
bool wait_for(F done) {
  // The steady clock keeps a change of the system's time from shortening or stretching the wait.
  const auto deadline = std::chrono::steady_clock::now() + kal::test::event_deadline;
  // The condition is tested before the clock, so one that already holds returns at once. It may be
  // called many times, so it must bear repeating.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Events a playback sent, from any thread.
struct Events {
  // Guards `sent`: the play thread appends while the test thread may be reading.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> sent;
  Emitter emitter() {
    // Captures `this`, so the Events object must outlive every playback that was given its
    // emitter. The name comes as a view and is copied, because the view may end with the call.
    return [this](std::string_view name, std::string payload) {
      const std::lock_guard lock(mutex);
      sent.emplace_back(std::string(name), std::move(payload));
    };
  }
  std::vector<std::pair<std::string, std::string>> all() {
    const std::lock_guard lock(mutex);
    // The copy is made while the lock is still held, so callers compare a list that no longer
    // changes.
    return sent;
  }
};

// A play thread that waits for its stop (or, ignoring it, for `release`).
struct FakeBody {
  std::atomic<bool> started{false};
  // Set after `after` has run. A test that sees it true also sees the plain variables `after`
  // wrote, since the atomic store and load order them.
  std::atomic<bool> finished{false};
  // A plain bool that the play thread reads: set it before play_file, not once the thread runs.
  bool ignore_stop = false;
  std::promise<void> release;
  // Initialised from `release`, so it must stay declared after it.
  std::shared_future<void> released = release.get_future().share();
  std::function<void(PlayContext&)> after;  // runs once the wait is over

  PlayThreadBody body() {
    // Holds a bare pointer to this FakeBody, which therefore has to live until `finished` is set,
    // the last access the body makes to it.
    return [this](PlayContext& c) -> kal::Result<void> {
      started = true;
      // This wait has no deadline: a test that sets ignore_stop has to fulfil `release`, or the
      // thread never ends. The other branch gives up at the event deadline, so a stop that never
      // comes does not keep the thread for good.
      if (ignore_stop)
        released.wait();
      else
        wait_for([&] { return c.session->stop_requested.load(); });
      if (after) after(c);
      finished = true;
      return {};
    };
  }
};

TEST(AudioPlayer, StartState) {
  const AudioPlayer player;
  EXPECT_EQ(player.volume(), 80);
  EXPECT_EQ(player.get_selected_device_name(), std::nullopt);
  EXPECT_FALSE(player.paused());
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.position(), 0.0);
  EXPECT_EQ(player.duration(), 0.0);
  EXPECT_EQ(player.current_session(), nullptr);
}

TEST(AudioPlayer, VolumeDeviceAndPauseWithoutPlayback) {
  AudioPlayer player;
  // Volumes above 100 are clamped rather than refused: 101 and 150 both read back as 100.
  const std::pair<unsigned, int> volumes[] = {{0, 0}, {55, 55}, {100, 100}, {101, 100}, {150, 100}};
  for (const auto& [in, out] : volumes) {
    player.set_volume(in);
    EXPECT_EQ(player.volume(), out) << in;
  }
  player.set_device("hw:CARD=DAC");
  EXPECT_EQ(player.get_selected_device_name(), "hw:CARD=DAC");
  player.set_device(std::nullopt);
  EXPECT_EQ(player.get_selected_device_name(), std::nullopt);
  player.toggle_pause();
  EXPECT_TRUE(player.paused());
  player.toggle_pause();
  EXPECT_FALSE(player.paused());
  // Paused again, so that the stop below has a pause to clear.
  player.toggle_pause();
  player.stop();  // no playback: returns at once and clears the pause
  EXPECT_FALSE(player.paused());
  player.request_seek(5.0);  // nothing to seek in
  EXPECT_EQ(player.current_session(), nullptr);
}

TEST(AudioPlayer, PlayRunsTheBodyOnADetachedThreadWithA2MiBStack) {
  AudioPlayer player;
  player.set_device("dac");
  player.set_volume(64);
  Events events;
  std::atomic<std::size_t> stack{0};
  std::atomic<bool> other_thread{false};
  // Plain variables are enough here: the body writes them before it sets `finished`, and the test
  // reads them only after it has seen `finished` true.
  std::optional<std::string> device;
  std::string path;
  std::uint8_t volume = 0;
  const auto main_thread = std::this_thread::get_id();
  FakeBody fake;
  fake.after = [&](PlayContext& c) {
    pthread_attr_t attr;
    // Asks for the attributes of the thread now running, a GNU extension. Should the call fail,
    // `stack` stays 0 and the size check below fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      std::size_t size = 0;
      pthread_attr_getstacksize(&attr, &size);
      stack = size;
      pthread_attr_destroy(&attr);
    }
    other_thread = std::this_thread::get_id() != main_thread;
    device = c.device;
    path = c.path;
    volume = c.make_atomics().volume->load();
    c.session->set_duration(123.5);
    c.emit("playback-preparing", "true");
  };
  // The result holds either a bool or an error, so comparing with true rejects a refused start and
  // a failed one alike.
  ASSERT_EQ(player.play_file("/music/a b.flac", events.emitter(), fake.body()), true);
  EXPECT_TRUE(player.playing());
  ASSERT_TRUE(wait_for([&] { return fake.started.load(); }));
  player.request_seek(12.5);
  // Taking a seek also removes it: the first call gives 12.5, the second nothing.
  EXPECT_EQ(player.current_session()->take_seek(), 12.5);
  EXPECT_EQ(player.current_session()->take_seek(), std::nullopt);

  player.stop();
  ASSERT_TRUE(fake.finished.load());  // stop waited for the thread
  EXPECT_FALSE(player.playing());
  EXPECT_FALSE(player.current_session()->thread_running.load());
  EXPECT_EQ(stack.load(), std::size_t{2} << 20);
  EXPECT_TRUE(other_thread.load());
  EXPECT_EQ(device, "dac");
  EXPECT_EQ(path, "/music/a b.flac");
  EXPECT_EQ(volume, 64);
  EXPECT_EQ(player.duration(), 123.5);
  EXPECT_EQ(events.all(), (std::vector<std::pair<std::string, std::string>>{{"playback-preparing", "true"}}));

  // The next playback starts with a fresh session that keeps the last length.
  FakeBody next;
  ASSERT_EQ(player.play_file("/music/b.flac", {}, next.body()), true);
  EXPECT_EQ(player.duration(), 123.5);
  // The stop and the seek of the first playback must not carry over, or the new body would end at
  // once.
  EXPECT_FALSE(player.current_session()->stop_requested.load());
  EXPECT_FALSE(player.current_session()->seek_pending());
  player.stop();
}

TEST(AudioPlayer, SecondPlayWhilePlayingStartsNothing) {
  AudioPlayer player;
  FakeBody first;
  FakeBody second;
  ASSERT_EQ(player.play_file("/a.flac", {}, first.body()), true);
  // Keeping the pointer lets the test show that the refused play replaced nothing, not even with
  // an equal session.
  const auto session = player.current_session();
  EXPECT_EQ(player.play_file("/b.flac", {}, second.body()), false);
  EXPECT_EQ(player.current_session(), session);
  EXPECT_EQ(session->path(), "/a.flac");
  player.stop();
  EXPECT_TRUE(first.finished.load());
  EXPECT_FALSE(second.started.load());
}

TEST(AudioPlayer, RacingPlaysStartOneThread) {
  // Whether the calls collide depends on scheduling, so the race is run twenty times, each with a
  // new player.
  for (int round = 0; round < 20; ++round) {
    AudioPlayer player;
    std::atomic<int> bodies{0};
    const PlayThreadBody body = [&](PlayContext& c) -> kal::Result<void> {
      ++bodies;
      wait_for([&] { return c.session->stop_requested.load(); });
      return {};
    };
    // Holds the callers back until all four threads exist, so that their calls overlap instead of
    // following one another.
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
      callers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        // A refusal and an error both count as not started.
        if (player.play_file("/x.flac", {}, body).value_or(false)) ++started;
      });
    go = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(started.load(), 1) << round;
    player.stop();
    // `started` counts what the callers were told, `bodies` what really ran. Both must be 1, or a
    // second thread ran without any caller knowing.
    EXPECT_EQ(bodies.load(), 1) << round;
  }
}

TEST(AudioPlayer, StopGivesUpAfterThreeSecondsOnABodyThatIgnoresIt) {
  AudioPlayer player;
  Events events;
  FakeBody fake;
  fake.ignore_stop = true;
  fake.after = [](PlayContext& c) { c.emit("playback-ended", "\"/a.flac\""); };
  ASSERT_EQ(player.play_file("/a.flac", events.emitter(), fake.body()), true);
  ASSERT_TRUE(wait_for([&] { return fake.started.load(); }));
  // A pause is left on to show that stop() clears it on the timeout path too.
  player.toggle_pause();
  kal::test::LogMark mark;
  player.stop();
  EXPECT_NE(mark.since().find("⚠️ Timeout stop() — le stream ne s'est pas arrêté en 3s, on force"),
            std::string::npos)
      << mark.since();
  const auto session = player.current_session();
  EXPECT_FALSE(session->thread_running.load());
  EXPECT_FALSE(player.playing());
  EXPECT_FALSE(player.paused());
  EXPECT_EQ(player.position(), 0.0);
  // The body is still blocked on `release`, so the flags cleared above are the work of stop() and
  // not of the thread's own end.
  EXPECT_FALSE(fake.finished.load());
  fake.release.set_value();
  // The thread still refers to `fake`, so it has to finish before the test returns.
  ASSERT_TRUE(wait_for([&] { return fake.finished.load(); }));
  EXPECT_TRUE(events.all().empty());  // the abandoned thread's event went nowhere
}

// A thread abandoned by stop() and the playback after it: the old thread
// writes only its own session, cannot take the new playback's seek or stop
// flag, and sends no event.
TEST(AudioPlayer, AbandonedThreadLeavesTheNextPlaybackAlone) {
  // A short timeout, so the test need not sit through three seconds before the thread is
  // abandoned.
  AudioPlayer player(AudioPlayer::Options{.stop_timeout = std::chrono::milliseconds(50)});
  Events events;
  FakeBody stale;
  stale.ignore_stop = true;
  // Both start with values other than those expected below, so the checks cannot pass unless the
  // stale body wrote them.
  std::optional<double> stale_seek = -1.0;
  bool stale_resumed = true;
  stale.after = [&](PlayContext& c) {
    stale_seek = c.session->take_seek();
    c.session->set_position(42.0);
    c.session->set_duration(99.0);
    // The stale thread withdraws its own stop request before it tries to resume, so the refusal
    // expected below cannot rest on that flag alone.
    c.session->stop_requested.store(false);
    stale_resumed = c.session->resume_playing();
    c.emit("track-advanced", "\"/old.flac\"");
    c.session->playing.store(false);
    c.session->thread_running.store(false);
  };
  ASSERT_EQ(player.play_file("/old.flac", events.emitter(), stale.body()), true);
  ASSERT_TRUE(wait_for([&] { return stale.started.load(); }));
  player.stop();  // gives up on the stale thread

  FakeBody fresh;
  ASSERT_EQ(player.play_file("/new.flac", events.emitter(), fresh.body()), true);
  const auto session = player.current_session();
  ASSERT_TRUE(wait_for([&] { return fresh.started.load(); }));
  // Requested before the stale thread is let go, so a seek is pending when that thread tries to
  // take one. The fresh body takes none, so it must still be pending afterwards.
  player.request_seek(10.0);
  stale.release.set_value();
  ASSERT_TRUE(wait_for([&] { return stale.finished.load(); }));

  EXPECT_EQ(stale_seek, std::nullopt);
  EXPECT_FALSE(stale_resumed);
  EXPECT_EQ(player.current_session(), session);
  EXPECT_TRUE(session->playing.load());
  EXPECT_TRUE(session->thread_running.load());
  EXPECT_FALSE(session->stop_requested.load());
  EXPECT_TRUE(session->seek_pending());
  // The 42.0 and 99.0 of the stale thread stayed in its own session; the new one still reads 0.
  EXPECT_EQ(player.position(), 0.0);
  EXPECT_EQ(player.duration(), 0.0);
  EXPECT_TRUE(player.playing());
  EXPECT_TRUE(events.all().empty());
  player.stop();
  EXPECT_TRUE(fresh.finished.load());
}

TEST(AudioPlayer, BodyErrorIsLoggedAndEndsThePlayback) {
  AudioPlayer player;
  Events events;
  std::atomic<bool> ran{false};
  kal::test::LogMark mark;
  // Returns its error at once without waiting for a stop, so the playback ends by itself.
  const PlayThreadBody failing = [&](PlayContext&) -> kal::Result<void> {
    ran = true;
    return kal::fail("Aucune piste audio trouvée");
  };
  ASSERT_EQ(player.play_file("/bad.flac", events.emitter(), failing), true);
  ASSERT_TRUE(wait_for([&] { return !player.current_session()->thread_running.load(); }));
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(player.playing());
  // The events are awaited on their own: the fall of thread_running is not taken as proof that
  // they have been sent.
  ASSERT_TRUE(wait_for([&] { return !events.all().empty(); }));
  ASSERT_TRUE(wait_for([&] { return events.all().size() >= 2; }));
  EXPECT_EQ(events.all(),
            (std::vector<std::pair<std::string, std::string>>{
                {"playback-preparing", "false"}, {"playback-error", "\"Aucune piste audio trouvée\""}}));
  EXPECT_NE(mark.since().find("❌ Erreur lecture fichier: Aucune piste audio trouvée"), std::string::npos);
  FakeBody next;
  // A failed playback must not leave the player busy: the next start is accepted without a stop in
  // between.
  EXPECT_EQ(player.play_file("/good.flac", {}, next.body()), true);
  player.stop();
}

TEST(AudioPlayer, ThreadThatCannotStartIsAnErrorAndLeavesThePlayerIdle) {
  AudioPlayer player(AudioPlayer::Options{.stack_size = std::size_t{1} << 50});  // beyond the address space
  FakeBody fake;
  const auto started = player.play_file("/a.flac", {}, fake.body());
  // A start that fails is an error, distinct from the plain false given when something already
  // plays.
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("Impossible de lancer le thread de lecture : ")) << started.error();
  EXPECT_FALSE(player.playing());
  // No thread exists that could lower this flag, so the failed start has to leave it down itself.
  EXPECT_FALSE(player.current_session()->thread_running.load());
  player.stop();  // returns at once
  EXPECT_FALSE(fake.started.load());
}

TEST(PlayerSlot, InstallGetTake) {
  PlayerSlot slot;
  EXPECT_EQ(slot.get(), nullptr);
  auto player = std::make_shared<AudioPlayer>();
  slot.install(player);
  EXPECT_EQ(slot.get(), player);
  // take() hands the player over and empties the slot, as the next line shows.
  EXPECT_EQ(slot.take(), player);
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(AUDIO_PLAYER.get(), nullptr);  // nothing installs the process's player in a test
}

}  // namespace KAL_UNITY_ID
}  // namespace

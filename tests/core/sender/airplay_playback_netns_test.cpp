// A FLAC played by the program's play thread through the AirPlay output to
// shairport-sync in a network namespace, paused, resumed, sought and followed
// by a gapless next: each stretch of what the receiver played, aligned on
// ffmpeg's decode of both tracks times the render gain, stays above 80 dB of
// signal to noise past its first 50 ms, nothing heard before the pause is
// missing after it, and the seek plays on through the next track to its end.
#include <gtest/gtest.h>

#include <cmath>

#include "app/audio_startup.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/preload.hpp"
#include "core/sender/device.hpp"
#include "core/sender/engine.hpp"
#include "support/alsa_config.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_lines.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/shairport.hpp"

namespace {

namespace fs = std::filesystem;
namespace sender = kal::core::sender;
using kal::test::wait_until;
using namespace std::chrono_literals;

constexpr std::size_t rate = 44100;

std::vector<float> pcm_floats(const std::string& s16le) {
  std::vector<float> out(s16le.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(s16le[2 * i]) |
                                                          static_cast<std::uint8_t>(s16le[2 * i + 1]) << 8)) /
             32768.0f;
  return out;
}

// One run of captured frames that follows the decode without a break.
struct Stretch {
  std::size_t capture = 0, source = 0, frames = 0;  // start frames, length
  double snr_db = 0;
};

// The source frame whose next 512 frames best match the capture at `at`.
std::size_t align(const std::vector<float>& cap, std::size_t at, const std::vector<float>& src) {
  double best = INFINITY;
  std::size_t where = 0;
  for (std::size_t s = 0; 2 * (s + 512) <= src.size(); ++s) {
    double gain_num = 0, gain_den = 0;
    for (std::size_t k = 0; k < 1024; k += 16) gain_num += cap[2 * at + k] * src[2 * s + k], gain_den += src[2 * s + k] * src[2 * s + k];
    if (gain_den <= 0 || gain_num <= 0) continue;
    const double g = gain_num / gain_den;
    double e = 0;
    for (std::size_t k = 0; k < 1024 && e < best; ++k) {
      const double d = cap[2 * at + k] - g * src[2 * s + k];
      e += d * d;
    }
    if (e < best) best = e, where = s;
  }
  return where;
}

// Splits the capture (past its silent lead-in) into stretches that follow
// the source; a stretch ends where the error jumps or the sound stops.
std::vector<Stretch> stretches(const std::vector<float>& cap, const std::vector<float>& src) {
  std::vector<Stretch> out;
  const std::size_t frames = cap.size() / 2;
  std::size_t at = 0;
  for (int guard = 0; guard < 400 && at + 2048 < frames; ++guard) {
    while (at + 2048 < frames && std::fabs(cap[2 * at]) < 1e-3f && std::fabs(cap[2 * at + 1]) < 1e-3f) ++at;
    if (at + 2048 >= frames) break;
    Stretch s;
    s.capture = at;
    s.source = align(cap, at, src);
    // the render gain: full volume times the output's headroom, in 16 bits
    const double g = 0.98 * 32767.0 / 32768.0;
    std::size_t n = 0;
    double signal = 0, noise = 0;
    while (at + n < frames && s.source + n < src.size() / 2) {
      double e = 0, power = 0;
      for (int c = 0; c < 2; ++c) {
        const double want = g * src[2 * (s.source + n) + c];
        const double d = cap[2 * (at + n) + c] - want;
        e += d * d;
        power += want * want;
      }
      // beyond a few steps of 16 bits: a jump, or the ramp of a pause
      if (e > 2e-8 && n >= rate / 20) break;
      if (n >= rate / 20) signal += power, noise += e;
      ++n;
    }
    s.frames = n;
    s.snr_db = noise > 0 ? 10 * std::log10(signal / noise) : 200;
    if (n > rate / 10) out.push_back(s);
    at += std::max<std::size_t>(n, rate / 10);
  }
  return out;
}

TEST(AirplayPlaybackNetns, PlayPauseResumeSeekAndNextAreHeardWhole) {
  kal::test::NetnsPair net;
  if (!net.ready()) GTEST_SKIP() << net.error();
  if (!fs::exists("/usr/bin/shairport-sync")) GTEST_SKIP() << "shairport-sync is not installed";
  const auto entered = net.enter_for_program();
  if (!entered.empty()) GTEST_SKIP() << entered;
  kal::test::TempDir dir;
  kal::test::Shairport receiver(net, dir.path());
  ASSERT_TRUE(receiver.error().empty()) << receiver.error();
  sender::install();

  // Two sweeps; the source is the decode of one then the other.
  const auto sweep = [&](const char* name, const char* seconds, const char* up, const char* down) {
    const fs::path flac = dir.path() / name;
    EXPECT_EQ(kal::test::run_process({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", flac.string(),
                                      "synth", seconds, "sine", up, "sine", down, "gain", "-3"},
                                     {"PATH=/usr/bin:/bin"})
                  .status, 0);
    return flac;
  };
  const fs::path flac = sweep("sweep.flac", "7", "300-3000", "2500-200");
  const fs::path next = sweep("next.flac", "3", "500-1500", "2000-700");
  std::string error;
  auto source = kal::test::ffmpeg_f32le(flac, &error);
  ASSERT_EQ(error, "");
  const auto next_source = kal::test::ffmpeg_f32le(next, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(source.size(), 2 * 7 * rate);
  source.insert(source.end(), next_source.begin(), next_source.end());

  std::optional<sender::AirplayDevice> device;
  for (int attempt = 0; attempt < 5 && !device; ++attempt)
    for (auto& d : sender::device::discover(3s))
      if (d.name == "Kalvestra Test") device = d;
  ASSERT_TRUE(device);
  sender::select(*device);

  // The play thread looks at the local default device first: a file PCM.
  kal::test::AlsaConfig alsa(dir.path(), {{"!default", dir.path() / "local.raw", "Local"}});
  kal::core::audio_player::AudioPlayer player;
  player.set_volume(100);
  kal::test::LogLines log;
  std::mutex events_mutex;
  std::string events;
  const auto said = [&] {
    std::string all = events;
    for (auto& l : log.lines()) all += l + "\n";
    return all;
  };
  auto started = player.play_file(flac.string(), [&](std::string_view name, std::string payload) {
    std::lock_guard lock(events_mutex);
    events += std::string(name) + " " + payload + "\n";
  },
                                  kal::core::audio_player::make_play_thread(kal::app::program_playback_services()));
  ASSERT_TRUE(started && *started) << (started ? "" : started.error());
  namespace preload = kal::core::audio_player::preload;
  const bool gapless = preload::GAPLESS_ENABLED.load();
  preload::set_gapless_enabled(true);
  preload::announce_next(next.string());
  const auto sound_frames = [&] {
    const auto pcm = receiver.capture();
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) n += pcm[i] != 0 || pcm[i + 1] != 0;
    return n / 2;
  };
  ASSERT_TRUE(wait_until([&] { return sound_frames() > 2 * rate; }, kal::test::event_deadline, 100ms)) << said();
  player.toggle_pause();
  ASSERT_TRUE(wait_until([&] { return sender::LAG_FRAMES.load() == 0; }));
  // The receiver's file stops growing once two looks `apart` agree.
  const auto settles = [&](std::chrono::milliseconds apart) {
    std::size_t last = SIZE_MAX;  // the first look only takes the size
    return wait_until([&] {
      const std::size_t now = receiver.capture().size();
      return std::exchange(last, now) == now;
    }, kal::test::event_deadline, apart);
  };
  ASSERT_TRUE(settles(500ms));  // paused
  player.toggle_pause();
  const std::size_t resumed_at = sound_frames();
  ASSERT_TRUE(wait_until([&] { return sound_frames() > resumed_at + rate; }, kal::test::event_deadline, 100ms));
  player.request_seek(5.0);
  const auto session = player.current_session();
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(wait_until([&] { return !session->thread_running.load(); }));
  // What the receiver held plays out, then the engine's silence; its output
  // stops at the flush after 3 s of that silence.
  ASSERT_TRUE(settles(4s));
  player.stop();
  // shairport-sync buffers its standard output: what it played is all in
  // the file once the session is closed and the receiver has ended.
  sender::drop_running_engine();
  receiver.kill();
  const auto found = stretches(pcm_floats(receiver.capture()), source);
  ASSERT_EQ(found.size(), 3u);
  for (const auto& s : found) EXPECT_GT(s.snr_db, 80.0) << s.source << " " << s.frames;
  // Nothing heard before the pause is missing after it: the sound resumes
  // at or before where the listener stopped hearing it.
  const std::size_t heard_end = found[0].source + found[0].frames;
  EXPECT_LE(found[1].source, heard_end);
  EXPECT_GT(found[1].source + found[1].frames, heard_end);
  // The seek lands on 5 s (the receiver drops the late head of a new
  // anchor, as at the start) and plays on without a break through the next
  // track to its last frame.
  EXPECT_GE(found[2].source, 5 * rate);
  EXPECT_LT(found[2].source, 5 * rate + rate / 2);
  EXPECT_EQ(found[2].source + found[2].frames, source.size() / 2) << said();
  EXPECT_NE(said().find("track-advanced \"" + next.string() + "\""), std::string::npos) << said();
  preload::set_gapless_enabled(gapless);
  sender::select(std::nullopt);
  sender::drop_running_engine();
}

}  // namespace

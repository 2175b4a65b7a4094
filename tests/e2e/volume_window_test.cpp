// Volume and output device in the real program: two PulseAudio null sinks,
// the page's commands pick the second one and set the volume, and the sinks'
// monitors give the sound back, compared sample by sample with ffmpeg's
// decode of the same file. The choice and the volume, a mute included,
// outlast restarts of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <vector>

#include "support/audio_fixtures.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"
#include "support/spectrum.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

const std::string alpha = "Alpha Sink (Kal)";
const std::string beta = "Beta Sink (Kal)";
// The first 100 ms of a recording may still hold what the sink had queued.
constexpr std::size_t skip = 4800;

// Four running sums, so that the products do not wait on each other.
double dot(std::span<const float> a, std::span<const float> b) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  const float* x = a.data();
  const float* y = b.data();
  std::size_t i = 0;
  for (const std::size_t n = a.size() & ~std::size_t{3}; i < n; i += 4) {
    s0 += static_cast<double>(x[i]) * y[i];
    s1 += static_cast<double>(x[i + 1]) * y[i + 1];
    s2 += static_cast<double>(x[i + 2]) * y[i + 2];
    s3 += static_cast<double>(x[i + 3]) * y[i + 3];
  }
  for (; i < a.size(); ++i) s0 += static_cast<double>(x[i]) * y[i];
  return (s0 + s1) + (s2 + s3);
}

double peak(std::span<const float> samples) {
  double p = 0;
  for (const float x : samples) p = std::max(p, std::abs(static_cast<double>(x)));
  return p;
}

// How one captured channel fits the decoded one: the least-squares gain at
// the offset of best fit, and the RMS left over relative to the capture's.
// Silence fits with gain 0.
struct Fit {
  double gain = 0;
  double residual = 0;
  std::size_t offset = 0;
};

Fit fit(std::span<const float> heard, std::span<const float> decoded) {
  const double hh = dot(heard, heard);
  if (hh < 1e-12 * static_cast<double>(heard.size())) return {};
  if (decoded.size() < heard.size()) return {0, 1, 0};
  // A short probe finds the candidate offsets (a tone matches once a
  // period); the whole capture decides between them.
  constexpr std::size_t probe_size = 64;
  const auto probe = heard.first(probe_size);
  const double pp = dot(probe, probe);
  const std::size_t last = decoded.size() - heard.size();
  double energy = dot(decoded.first(probe_size), decoded.first(probe_size));
  // The energy of any stretch of the decode, from the sums of its squares.
  std::vector<double> squares(decoded.size() + 1, 0.0);
  for (std::size_t i = 0; i < decoded.size(); ++i)
    squares[i + 1] = squares[i] + static_cast<double>(decoded[i]) * decoded[i];
  Fit best{0, 1, 0};
  for (std::size_t at = 0; at <= last; ++at) {
    if (at > 0) {
      const double out = decoded[at - 1], in = decoded[at + probe_size - 1];
      energy += in * in - out * out;
    }
    if (energy <= 1e-12) continue;
    const double c = dot(probe, decoded.subspan(at, probe_size));
    if (c <= 0 || pp - c * c / energy > 1e-3 * pp) continue;
    const auto ref = decoded.subspan(at, heard.size());
    const double hr = dot(heard, ref), rr = squares[at + heard.size()] - squares[at];
    const double gain = hr / rr;
    const double residual = std::sqrt(std::max(0.0, hh - gain * hr) / hh);
    if (residual < best.residual) best = {gain, residual, at};
  }
  return best;
}

class VolumeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<SoundServer>(
        SoundServerKind::PulseAudio,
        std::vector<NullSink>{{"alpha", "Alpha Sink", "Kal", 48000}, {"beta", "Beta Sink", "Kal", 48000}});
    server_->set_default_sink("alpha");
    harness_ = std::make_unique<WindowHarness>();
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    harness_.reset();
    server_.reset();
  }
  Json invoke(const std::string& command, const Json& args = Json::object()) {
    return harness_->session().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke('" + command + "', " + args.dump() + ").then(done, (e) => done('error: ' + e));");
  }
  bool page_ready() {
    return harness_->wait_for_script(playback_settled);
  }
  // Plays the tone from its start and waits until the position moves.
  bool play() {
    if (invoke("stop_play") != nullptr || invoke("play_file", {{"path", tone_.string()}}) != nullptr) return false;
    return wait_until([&] {
      const auto p = invoke("get_progress");
      return p.is_array() && p[0].get<double>() > 0.5;
    }, event_deadline, std::chrono::milliseconds(100));
  }
  // The one stream of the program plays into beta.
  bool streaming_to_beta() {
    return wait_until([&] {
      const auto inputs = server_->sink_inputs();
      return inputs.size() == 1 && inputs[0].sink == "beta";
    });
  }
  // About one second of both monitors at once, left channel, without the
  // first `skip` samples.
  std::pair<std::vector<float>, std::vector<float>> listen() {
    auto a = server_->record("alpha");
    auto b = server_->record("beta");
    constexpr std::uintmax_t second = 48000 * 2 * sizeof(float);
    EXPECT_TRUE(wait_until([&] { return a->bytes() >= second && b->bytes() >= second; }));
    auto heard_a = channel_of(a->stop(), 2, 0), heard_b = channel_of(b->stop(), 2, 0);
    for (auto* h : {&heard_a, &heard_b}) h->erase(h->begin(), h->begin() + std::min(skip, h->size()));
    return {std::move(heard_a), std::move(heard_b)};
  }
  // Waits until beta's monitor gives back the decode times `gain` (silence
  // for 0). Alpha must stay silent in every recording meanwhile.
  bool heard_on_beta(double gain) {
    return wait_until([&] {
      const auto [a, b] = listen();
      if (peak(a) != 0) alpha_heard_ = true;
      if (b.size() < 24000) return false;
      const Fit f = fit(b, decoded_);
      std::ostringstream out;
      out << "gain " << f.gain << ", residual " << f.residual << ", offset " << f.offset << ", peak " << peak(b);
      last_fit_ = out.str();
      if (gain == 0) return peak(b) == 0;
      return std::abs(f.gain - gain) < 1e-4 * gain && f.residual < 1e-4;
    });
  }
  Json config_file() {
    return Json::parse(read_file(harness_->environment().home() / ".kal-vestra/config.json"), nullptr, false);
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<WindowHarness> harness_;
  fs::path tone_;
  std::vector<float> decoded_;  // left channel
  bool alpha_heard_ = false;
  std::string last_fit_;
};

TEST_F(VolumeWindow, TheChosenDeviceAndVolumeReachTheSinkAndOutlastRestarts) {
  std::string error;
  AudioFixture fixture;
  fixture.sample_rate = 48000;
  fixture.seconds = 90;
  tone_ = make_audio_fixture(fixture, &error);
  ASSERT_FALSE(tone_.empty()) << error;
  decoded_ = channel_of(ffmpeg_f32le(tone_, &error), 2, 0);
  ASSERT_FALSE(decoded_.empty()) << error;
  ASSERT_TRUE(page_ready());

  // A first start without a per-user file: volume 50, both sinks listed.
  EXPECT_EQ(invoke("get_volume"), 50);
  EXPECT_EQ(invoke("get_devices"), Json::array({alpha, beta}));
  ASSERT_EQ(invoke("set_device", {{"deviceName", beta}}), nullptr);
  ASSERT_EQ(invoke("set_volume", {{"volume", 100}}), nullptr);

  // Full volume still keeps the headroom of 0.98; half volume halves it.
  ASSERT_TRUE(play());
  ASSERT_TRUE(streaming_to_beta());
  EXPECT_TRUE(heard_on_beta(0.98)) << last_fit_;
  ASSERT_EQ(invoke("set_volume", {{"volume", 50}}), nullptr);
  EXPECT_TRUE(heard_on_beta(0.49)) << last_fit_;
  EXPECT_EQ(invoke("get_volume"), 50);
  EXPECT_EQ(config_file(), Json({{"volume_initial", 50}, {"device_default", beta}}));

  // The next start keeps both.
  harness_->restart();
  ASSERT_TRUE(page_ready());
  EXPECT_EQ(invoke("get_volume"), 50);
  EXPECT_EQ(invoke("get_devices"), Json::array({alpha, beta}));
  ASSERT_TRUE(play());
  ASSERT_TRUE(streaming_to_beta());
  EXPECT_TRUE(heard_on_beta(0.49)) << last_fit_;

  // Muted: silence at once and after a restart, while the stream plays on.
  ASSERT_EQ(invoke("mute"), nullptr);
  EXPECT_TRUE(heard_on_beta(0)) << last_fit_;
  EXPECT_EQ(invoke("get_volume"), 0);
  harness_->restart();
  ASSERT_TRUE(page_ready());
  EXPECT_EQ(invoke("get_volume"), 0);
  EXPECT_EQ(config_file(), Json({{"volume_initial", 0}, {"device_default", beta}}));
  ASSERT_TRUE(play());
  ASSERT_TRUE(streaming_to_beta());
  const auto [a, b] = listen();
  EXPECT_EQ(peak(b), 0);
  if (peak(a) != 0) alpha_heard_ = true;
  // The silence was the volume: raising it brings the tone back.
  ASSERT_EQ(invoke("set_volume", {{"volume", 50}}), nullptr);
  EXPECT_TRUE(heard_on_beta(0.49)) << last_fit_;
  EXPECT_FALSE(alpha_heard_);
}

}  // namespace
}  // namespace kal::test

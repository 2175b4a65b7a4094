#pragma once
// A private ALSA configuration for one test: a file naming our PCMs, listed in
// ALSA_CONFIG_PATH after /usr/share/alsa/alsa.conf (which must come first).
// alsa-lib reads the list again when the variable changes, so every test can
// have its own. The previous value comes back at the end of the scope.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kal::test {

// A `type file` PCM: what is written to it lands in `file` as raw samples,
// bit for bit. Over `null` it has no real-time pacing; over a sink of the
// test's sound server (`type pulse`) it is paced by the server's clock.
// "%r", "%c", "%b" and "%f" in the file name become the rate, channels,
// bits and format of each opening, and each opening rewrites its file.
struct FilePcm {
  std::string name;
  std::filesystem::path file;
  // The hint's DESC (may hold line feeds); none: the PCM is not hinted. A PCM
  // of the configuration has no IOID (only card PCMs have one).
  std::optional<std::string> description;
  // The sound-server sink that paces the writes; none: the `null` PCM.
  std::optional<std::string> pulse_sink = std::nullopt;
};

// The settings of the test PCM type "kaltest" (support/kaltest_pcm.c, whose
// header describes each one); the defaults accept S16_LE and S32_LE at any
// common rate and 1 to 8 channels, and never fail.
struct KaltestPcm {
  std::string formats = "S16_LE S32_LE";
  unsigned rate_min = 8000;
  unsigned rate_max = 768000;
  unsigned channels_min = 1;
  unsigned channels_max = 8;
  unsigned period_frames = 0;  // 0: any period; exact with one channel count and one sample width
  std::optional<std::filesystem::path> busy_file = std::nullopt;
  unsigned busy_count = 0;  // the first opens answer EBUSY, counted in busy_file
  unsigned fail_after_periods = 0;  // 0: writes never fail with ENODEV
  bool paced = false;  // consumes in real time
  // With `paced`: once stall_at frames were consumed since the open, nothing
  // more is for stall_ms, then the device goes on (once per open).
  unsigned stall_at = 0;
  unsigned stall_ms = 0;
  std::optional<std::filesystem::path> file = std::nullopt;  // where the plugin appends what it takes
};

// What "hw:N" and "hw:N,D" open under the configuration: a `type file` PCM
// writing `dir`/card<N>-<D>.raw in raw format over `null` (no pacing), over
// a kaltest PCM, or over a sink of the test's sound server that paces it.
struct HwPcm {
  std::filesystem::path dir;
  std::optional<KaltestPcm> slave;
  std::optional<std::string> pulse_sink = std::nullopt;  // in place of `slave`
};

// `dir`/card<card>-<device>.raw.
std::filesystem::path hw_capture(const std::filesystem::path& dir, unsigned card, unsigned device = 0);

class AlsaConfig {
 public:
  AlsaConfig(const std::filesystem::path& dir, const std::vector<FilePcm>& pcms,
             const std::optional<HwPcm>& hw = std::nullopt);
  ~AlsaConfig();
  AlsaConfig(const AlsaConfig&) = delete;
  AlsaConfig& operator=(const AlsaConfig&) = delete;

  // The ALSA_CONFIG_PATH value, for child processes.
  const std::string& config_path() const { return value_; }

 private:
  std::string value_;
  std::optional<std::string> previous_;
};

}  // namespace kal::test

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
  std::optional<std::string> pulse_sink;
};

class AlsaConfig {
 public:
  AlsaConfig(const std::filesystem::path& dir, const std::vector<FilePcm>& pcms);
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

#pragma once
// The shell updater's work: ask the release server named by the build for a
// newer version, then download it beside the program, verify its minisign
// signature against the compiled-in key and rename it over the program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/updater/release.hpp"
#include "platform/result.hpp"

namespace kal::core::updater {

// "updater_not_configured": the build names no server or no key.
inline constexpr std::string_view not_configured = "updater_not_configured";
inline constexpr std::string_view system_install =
    "mise à jour impossible : programme installé par le système";

struct Settings {
  std::string endpoint;  // https, with "{{target}}" and "{{current_version}}"; empty: none
  std::string pubkey;    // the public-key file in Base64; empty: none
  std::string ca_file;   // certificates trusted in place of the system's (tests)
  std::string target = "linux-x86_64";
  SemVer current;
  std::filesystem::path program;  // the file replaced; empty: realpath of /proc/self/exe
  std::uint64_t cap = 512ull * 1024 * 1024;
  std::chrono::milliseconds download_timeout{30 * 60 * 1000};
};

// The build's endpoint and key, replaced under KALVESTRA_AUTOMATION=1 by
// KALVESTRA_UPDATE_ENDPOINT, KALVESTRA_UPDATE_PUBKEY and KALVESTRA_UPDATE_CA
// when set. Reads the environment.
Settings settings_from(std::string endpoint, std::string pubkey, SemVer current);

struct DownloadEvent {
  enum class Kind { started, progress, finished } kind = Kind::started;
  std::optional<std::uint64_t> length;  // started: announced size; progress: the chunk's
};

class Updater {
 public:
  explicit Updater(Settings settings);

  // Asks the server (https, TLS verified, `timeout` for the whole
  // exchange): 204 → none; 200 → a release above the running version, kept
  // for download_and_install. Blocking, any thread.
  Result<std::optional<Release>> check(std::chrono::milliseconds timeout);

  // Streams the kept release to a new file beside the program, telling each
  // step, then verifies it and renames it over the program (mode 0755). A
  // refused or cut file is deleted and the program left as it was.
  // Blocking, any thread; one at a time.
  Result<void> download_and_install(const std::function<void(const DownloadEvent&)>& on_event);

 private:
  Result<void> install(const Release& release, const std::function<void(const DownloadEvent&)>& on_event);

  Settings settings_;
  std::mutex mutex_;
  std::optional<Release> pending_;
  bool installing_ = false;
};

}  // namespace kal::core::updater

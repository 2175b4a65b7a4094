#pragma once
// Probes of the host: SteamOS, virtualisation, weak graphics, the NVIDIA
// driver, usable processors and memory, network paths. Stateless: every call
// probes again. Blocking (file reads, one child process); any thread; never
// fails: a probe that cannot be made gives the answer for nothing found.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/run_tool.hpp"

namespace kal::core::system_detect {

// Where the probes look. Tests give a fake root and a fake tool runner.
struct Host {
  // Prefix of every file read ("/etc/os-release" is root/etc/os-release).
  std::filesystem::path root = "/";
  // Candidates for systemd-detect-virt, absolute; the first that exists runs.
  std::vector<std::string> detect_virt_tool = {"/usr/bin/systemd-detect-virt", "/bin/systemd-detect-virt"};
  // Runs a tool (argv[0] absolute). Empty: run_tool with tool_timeout.
  std::function<platform::process::ToolResult(const std::vector<std::string>&)> run;
  // Usable processors when set; otherwise the process's affinity mask,
  // limited by the control-group quota found under root.
  std::optional<unsigned> cpus;

  // root joined with an absolute path.
  std::filesystem::path file(std::string_view absolute) const;
};

inline constexpr std::chrono::milliseconds tool_timeout{3000};

// The real machine.
const Host& real_host();

// "/etc/os-release" holds a line ID=steamos (quotes allowed).
bool detect_steamos(const Host& host = real_host());

// The virtualisation or container kind ("kvm", "docker", ...), "unknown" when
// only the processor flags tell, nothing on a native machine.
std::optional<std::string> detect_linux_virt(const Host& host = real_host());

// Why the GPU is weak for drawing ("no accelerated GPU", "virtual GPU (qxl)",
// "legacy GPU driver (radeon)"), or nothing when it is fit.
std::optional<std::string> weak_gpu(const Host& host = real_host());

// "/sys/module/nvidia" or "/proc/driver/nvidia/version" exists.
bool detect_nvidia(const Host& host = real_host());

// Logical processors available to the process, at least 1.
unsigned usable_cpus(const Host& host = real_host());

// "MemTotal:" of "/proc/meminfo" in kB, or nothing.
std::optional<std::uint64_t> mem_total_kib(const Host& host = real_host());

// The path lies on a network mount (GVFS, SMB, SFTP, WebDAV), judged by its
// text in lower case.
bool is_network_path(std::string_view path_bytes);

// Bytes as UTF-8 text, each ill-formed byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kal::core::system_detect

/*
 * Probes the machine through small system files, one helper tool and a few system calls. The file
 * probes build their paths with Host::file, so a Host with another root redirects them, while the
 * affinity mask comes from the running system whatever the root. lines_of returns views into the
 * text it was given, so that text must stay alive while the lines are used.
 */
#include "core/system_detect/system_detect.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::system_detect {
namespace fs = std::filesystem;
namespace {

// 4 MiB; read_text gives up on a longer file and returns nothing rather than a cut text.
constexpr std::size_t max_probe_file = 4 << 20;

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[8192];
  // A short last read sets the fail state yet still delivers bytes, hence the gcount test: 10000
  // bytes arrive as 8192 and 1808. Reading to the end also suits /proc files, whose reported size
  // is 0.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_probe_file) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return text;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Lines split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> cpuinfo_hypervisor(const Host& host) {
  auto text = read_text(host.file("/proc/cpuinfo"));
  if (!text) return std::nullopt;
  for (std::string_view line : lines_of(*text)) {
    // This flag tells a guest but not its hypervisor, hence "unknown".
    if (line.starts_with("flags") && line.find("hypervisor") != std::string_view::npos) return "unknown";
  }
  return std::nullopt;
}

// The quota of a cgroup v2 "cpu.max" ("max 100000" or "200000 100000") in
// whole processors, at least 1; nothing for no limit.
std::optional<unsigned> quota_of(std::string_view quota, std::string_view period) {
  std::uint64_t q = 0, p = 0;
  if (std::from_chars(quota.data(), quota.data() + quota.size(), q).ec != std::errc()) return std::nullopt;
  if (std::from_chars(period.data(), period.data() + period.size(), p).ec != std::errc() || p == 0)
    return std::nullopt;
  // Rounded down: 250000 / 100000 gives 2, and 50000 / 100000 gives 0, raised to 1.
  return static_cast<unsigned>(std::max<std::uint64_t>(1, q / p));
}

std::string trimmed(std::string_view text) {
  return std::string(platform::text::trim(text));
}

// The smallest CPU quota of the process's control group and its ancestors.
std::optional<unsigned> cgroup_quota(const Host& host) {
  auto self = read_text(host.file("/proc/self/cgroup"));
  if (!self) return std::nullopt;
  std::optional<unsigned> best;
  auto take = [&](std::optional<unsigned> q) {
    if (q && (!best || *q < *best)) best = q;
  };
  for (std::string_view line : lines_of(*self)) {
    // hierarchy-id:controllers:path
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    // Only the first two colons split the line, so the path may hold more. "4:cpu,cpuacct:/a"
    // gives the controllers "cpu,cpuacct"; "0::/a" gives none and is the v2 entry.
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    // Made relative for the same reason as in Host::file: an absolute part would replace base.
    std::string rel(line.substr(b + 1));
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    const bool v2 = line.substr(0, a) == "0" && controllers.empty();
    // Matches cpu as a whole list item, so "cpuset" or "cpuacct" alone does not count.
    const bool v1_cpu = !v2 && (controllers == "cpu" || controllers.starts_with("cpu,") ||
                                controllers.find(",cpu,") != std::string_view::npos ||
                                controllers.ends_with(",cpu"));
    if (!v2 && !v1_cpu) continue;
    fs::path base = v2 ? host.file("/sys/fs/cgroup") : host.file("/sys/fs/cgroup/cpu");
    if (!v2 && !path_exists(base)) base = host.file("/sys/fs/cgroup/cpu,cpuacct");
    // Climbs from the process's group to the mount, since a limit on an ancestor binds too:
    // base/a/b, base/a, base. With an empty rel the first step is base with a trailing slash, so
    // base is read twice, which leaves the minimum as it is.
    for (fs::path dir = base / rel;; dir = dir.parent_path()) {
      if (v2) {
        if (auto text = read_text(dir / "cpu.max")) {
          std::istringstream in(*text);
          std::string q, p;
          in >> q >> p;
          if (q != "max") take(quota_of(q, p));
        }
      } else {
        auto q = read_text(dir / "cpu.cfs_quota_us");
        auto p = read_text(dir / "cpu.cfs_period_us");
        // -1 is how v1 writes no limit.
        if (q && p && trimmed(*q) != "-1") take(quota_of(trimmed(*q), trimmed(*p)));
      }
      if (dir == base || !dir.has_relative_path() || dir.parent_path() == dir) break;
    }
  }
  return best;
}

}  // namespace

// Drops the leading slashes, since an absolute right operand of `/` would discard root: root
// "/tmp/h" with "/etc/os-release" gives "/tmp/h/etc/os-release".
fs::path Host::file(std::string_view absolute) const {
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  return root / absolute;
}

const Host& real_host() {
  static const Host host;
  return host;
}

std::string lossy_utf8(std::string_view bytes) {
  if (platform::text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  // next_code_point moves pos forward. The result can outgrow the reserve, as U+FFFD takes three
  // bytes.
  for (std::size_t pos = 0; pos < bytes.size();) {
    platform::text::append_utf8(out, platform::text::next_code_point(bytes, pos));
  }
  return out;
}

bool detect_steamos(const Host& host) {
  auto text = read_text(host.file("/etc/os-release"));
  if (!text || !platform::text::is_valid_utf8(*text)) return false;
  for (std::string_view line : lines_of(*text)) {
    // Does not match VERSION_ID= or ID_LIKE=. An ID line with another value does not end the
    // search.
    if (!line.starts_with("ID=")) continue;
    std::string_view value = platform::text::trim(line.substr(3));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    if (value == "steamos") return true;
  }
  return false;
}

std::optional<std::string> detect_linux_virt(const Host& host) {
  std::vector<std::string> argv;
  for (const auto& candidate : host.detect_virt_tool) {
    // With a runner given, the first candidate is taken without looking at the disk.
    if (host.run || ::access(candidate.c_str(), X_OK) == 0) {
      argv = {candidate};
      break;
    }
  }
  if (!argv.empty()) {
    const platform::process::ToolResult r =
        host.run ? host.run(argv) : platform::process::run_tool(argv, tool_timeout);
    if (r.started) {
      const std::string out = trimmed(lossy_utf8(r.out));
      // Output is judged before the exit code, because the tool prints "none" with a non-zero code
      // on a native machine. That case, like a tool that did not start, falls through to the
      // processor flags; code 0 without a kind ends the search.
      if (!out.empty() && out != "none") return out;
      if (r.exited && r.exit_code == 0) return std::nullopt;
    }
  }
  return cpuinfo_hypervisor(host);
}

std::optional<std::string> weak_gpu(const Host& host) {
  std::vector<fs::path> nodes;
  std::error_code ec;
  fs::directory_iterator it(host.file("/sys/class/drm"), ec);
  if (ec) return "no accelerated GPU";
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (lossy_utf8(it->path().filename().native()).starts_with("renderD")) nodes.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the choice of node below repeatable.
  std::sort(nodes.begin(), nodes.end());
  std::optional<std::string> driver;
  for (const fs::path& node : nodes) {
    std::error_code link_ec;
    // The link's last component is the driver's name: ".../drivers/radeon" gives "radeon". The
    // first node with a usable link decides; later ones are not looked at.
    const fs::path target = fs::read_symlink(node / "device" / "driver", link_ec);
    if (link_ec) continue;
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") continue;
    driver = lossy_utf8(name.native());
    break;
  }
  if (!driver) return "no accelerated GPU";
  static constexpr std::string_view virtual_drivers[] = {"virtio_gpu", "virtio-gpu",  "vboxvideo", "vmwgfx",
                                                         "qxl",        "bochs",       "bochs-drm", "cirrus",
                                                         "cirrus-qemu", "hyperv_drm"};
  if (std::find(std::begin(virtual_drivers), std::end(virtual_drivers), *driver) != std::end(virtual_drivers))
    return "virtual GPU (" + *driver + ")";
  if (*driver == "radeon") return "legacy GPU driver (" + *driver + ")";
  return std::nullopt;
}

bool detect_nvidia(const Host& host) {
  return path_exists(host.file("/sys/module/nvidia")) || path_exists(host.file("/proc/driver/nvidia/version"));
}

unsigned usable_cpus(const Host& host) {
  if (host.cpus) return std::max(1u, *host.cpus);
  unsigned count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails on a machine with more processors than cpu_set_t holds; the online count then stands in.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
  if (count == 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  // A quota can only lower the count: 16 processors with a quota of 4 give 4, with one of 32 stay
  // 16.
  if (auto quota = cgroup_quota(host)) count = std::min(count, *quota);
  return std::max(1u, count);
}

std::optional<std::uint64_t> mem_total_kib(const Host& host) {
  auto text = read_text(host.file("/proc/meminfo"));
  if (!text) return std::nullopt;
  for (std::string_view line : lines_of(*text)) {
    if (!line.starts_with("MemTotal:")) continue;
    std::istringstream in{std::string(line)};
    std::string label, field;
    in >> label >> field;
    std::string_view digits = field;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t kib = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), kib);
    // The whole field has to be digits; "123x" gives nothing, as does a number too big for 64
    // bits.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return kib;
  }
  return std::nullopt;
}

bool is_network_path(std::string_view path_bytes) {
  const std::string text = platform::icu::to_lower(lossy_utf8(path_bytes));
  return text.find("/gvfs/") != std::string::npos || text.find("smb-share") != std::string::npos ||
         text.find("smb://") != std::string::npos || text.starts_with("\\\\") ||
         text.find("sftp:") != std::string::npos || text.find("dav:") != std::string::npos;
}

}  // namespace kal::core::system_detect

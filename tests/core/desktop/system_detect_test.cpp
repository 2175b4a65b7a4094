// Machine probes over fake roots and a fake tool runner.
#include "core/system_detect/system_detect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/remount/remount.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace detect = kal::core::system_detect;
using kal::platform::process::ToolResult;

// Runs the machine probes against small directory trees, so that the outcome depends on files a
// test writes and not on the real machine. A test creates what a probe reads, such as
// etc/os-release or proc/cpuinfo, under a temporary root and passes a detect::Host that points
// there. Fake holds that root and the Host together, and can replace the tool runner with a
// closure that records its arguments and returns a fixed result. RealToolRunsByAbsolutePath is the
// exception and reads the real system. The network-path and share-name tests work on text alone.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A render node whose device/driver link names `driver`.
void render_node(const fs::path& root, const std::string& node, const std::string& driver) {
  const fs::path device = root / "sys/class/drm" / node / "device";
  fs::create_directories(device);
  // The target is missing from the temporary tree, so the link dangles; the driver's name can
  // still be read from its last component.
  fs::create_symlink("../../../../bus/pci/drivers/" + driver, device / "driver");
}

// Once tool() has been called, host.run holds a pointer to this object. A Fake must therefore stay
// where it was built while its host is in use; a copy would still record into the first one.
struct Fake {
  kal::test::TempDir dir;
  detect::Host host;
  std::vector<std::vector<std::string>> calls;
  Fake() { host.root = dir.path(); }
  fs::path root() const { return dir.path(); }
  // The tool answers `out` with `result`; not started when `started` is false.
  void tool(std::string out, int code, bool started = true, bool killed = false) {
    host.run = [this, out, code, started, killed](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      ToolResult r;
      r.started = started;
      // A killed tool has started but not exited, and one that is not installed has done neither,
      // so `code` carries meaning only when `exited` is true.
      r.exited = started && !killed;
      r.exit_code = code;
      r.timed_out = killed;
      r.out = out;
      return r;
    };
  }
};

TEST(SystemDetect, SteamOs) {
  struct Case {
    const char* os_release;  // nullptr: no file
    bool expected;
  };
  // The key must begin its line and be exactly ID, so ID_LIKE does not count. Quotes, surrounding
  // spaces and a carriage return are removed from the value, but its case is kept: "SteamOS" does
  // not match.
  const Case cases[] = {
      {"NAME=\"SteamOS\"\nID=steamos\n", true},
      {"ID=\"steamos\"\r\nVERSION_ID=3\r\n", true},
      {"ID=  steamos  \n", true},
      {"ID=SteamOS\n", false},
      {"ID_LIKE=steamos\nID=arch\n", false},
      {"ID=arch\nID_LIKE=steamos\n", false},
      {" ID=steamos\n", false},
      {"ID=\xff\nID=steamos\n", false},  // not UTF-8: unreadable
      {nullptr, false},
  };
  for (const Case& c : cases) {
    Fake f;
    if (c.os_release) write(f.root() / "etc/os-release", c.os_release);
    EXPECT_EQ(detect::detect_steamos(f.host), c.expected) << (c.os_release ? c.os_release : "(none)");
  }
}

TEST(SystemDetect, Virtualisation) {
  struct Case {
    const char* name;
    std::string out;
    int code;
    bool started;
    bool killed;
    bool hypervisor_flag;
    std::optional<std::string> expected;
  };
  // With exit code 0 the tool's answer is final, even "none" against a hypervisor flag. Otherwise
  // a named kind is still used, as "vmware" with code 2 shows. Failing that, the processor flag
  // gives "unknown", and its absence gives nothing.
  const Case cases[] = {
      {"kvm", "kvm\n", 0, true, false, false, "kvm"},
      {"docker, trimmed", "  docker \n", 0, true, false, true, "docker"},
      {"none 0: flags not read", "none\n", 0, true, false, true, std::nullopt},
      {"empty 0", "", 0, true, false, true, std::nullopt},
      {"none 1 with the flag", "none\n", 1, true, false, true, "unknown"},
      {"none 1 without the flag", "none\n", 1, true, false, false, std::nullopt},
      {"killed", "", 0, true, true, true, "unknown"},
      {"not installed", "", 0, false, false, true, "unknown"},
      {"not installed, native", "", 0, false, false, false, std::nullopt},
      {"non-zero with a kind", "vmware\n", 2, true, false, false, "vmware"},
  };
  for (const Case& c : cases) {
    Fake f;
    f.tool(c.out, c.code, c.started, c.killed);
    write(f.root() / "proc/cpuinfo", std::string("processor\t: 0\nflags\t\t: fpu vme") +
                                         (c.hypervisor_flag ? " hypervisor" : "") + " sse\n\n");
    EXPECT_EQ(detect::detect_linux_virt(f.host), c.expected) << c.name;
    ASSERT_EQ(f.calls.size(), 1u) << c.name;
    // The tool must be called once, by absolute path and without arguments, so PATH plays no part.
    EXPECT_EQ(f.calls[0], std::vector<std::string>{"/usr/bin/systemd-detect-virt"});
  }
}

TEST(SystemDetect, VirtualisationWithoutCpuinfo) {
  Fake f;
  f.tool("none\n", 1);
  // A missing cpuinfo counts as having no hypervisor flag.
  EXPECT_EQ(detect::detect_linux_virt(f.host), std::nullopt);
}

TEST(SystemDetect, RealToolRunsByAbsolutePath) {
  // Whatever this machine is, the real probe answers without hanging, and a
  // missing tool falls back to the processor flags.
  detect::Host host;
  host.detect_virt_tool = {"/nonexistent/systemd-detect-virt"};
  host.root = "/";
  const auto flags_only = detect::detect_linux_virt(host);
  // The flags come from the real machine here, so both answers are allowed; they can show that a
  // hypervisor is present but not which one.
  EXPECT_TRUE(!flags_only || *flags_only == "unknown");
  (void)detect::detect_linux_virt();
}

TEST(SystemDetect, WeakGpu) {
  struct Node {
    std::string name, driver;  // empty driver: no link
  };
  struct Case {
    std::vector<Node> nodes;
    bool drm_dir;
    std::optional<std::string> expected;
  };
  // Only render nodes with a driver link count; card entries do not. A renderD128 without a link
  // is passed over for renderD129. With virtio_gpu on renderD128 and i915 on renderD129, the
  // virtual one is reported although it is created second.
  const Case cases[] = {
      {{}, false, "no accelerated GPU"},
      {{{"card0", "i915"}, {"card0-HDMI-A-1", ""}}, true, "no accelerated GPU"},
      {{{"renderD128", ""}}, true, "no accelerated GPU"},
      {{{"renderD129", "i915"}, {"renderD128", "virtio_gpu"}}, true, "virtual GPU (virtio_gpu)"},
      {{{"renderD128", ""}, {"renderD129", "qxl"}}, true, "virtual GPU (qxl)"},
      {{{"renderD128", "radeon"}}, true, "legacy GPU driver (radeon)"},
      {{{"renderD128", "hyperv_drm"}}, true, "virtual GPU (hyperv_drm)"},
      {{{"renderD128", "amdgpu"}}, true, std::nullopt},
      {{{"renderD128", "i915"}}, true, std::nullopt},
      {{{"renderD128", "nouveau"}}, true, std::nullopt},
      {{{"renderD128", "nvidia"}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    Fake f;
    if (c.drm_dir) fs::create_directories(f.root() / "sys/class/drm");
    for (const Node& n : c.nodes) {
      if (n.driver.empty())
        fs::create_directories(f.root() / "sys/class/drm" / n.name);
      else
        render_node(f.root(), n.name, n.driver);
    }
    EXPECT_EQ(detect::weak_gpu(f.host), c.expected) << (c.nodes.empty() ? "(none)" : c.nodes[0].name);
  }
}

TEST(SystemDetect, Nvidia) {
  Fake none;
  // An empty root gives false; below, the module directory or the version file is enough by
  // itself.
  EXPECT_FALSE(detect::detect_nvidia(none.host));
  Fake module;
  fs::create_directories(module.root() / "sys/module/nvidia");
  EXPECT_TRUE(detect::detect_nvidia(module.host));
  Fake version;
  write(version.root() / "proc/driver/nvidia/version", "NVRM version: 550\n");
  EXPECT_TRUE(detect::detect_nvidia(version.host));
}

TEST(SystemDetect, MemTotal) {
  struct Case {
    const char* meminfo;  // nullptr: no file
    std::optional<std::uint64_t> expected;
  };
  // The number must parse as a whole, so "12x" is refused while a leading plus sign is accepted.
  // The result stays in the file's kB unit, and the line need not come first.
  const Case cases[] = {
      {"MemTotal:       16318480 kB\nMemFree: 1 kB\n", 16318480},
      {"MemFree: 1 kB\nMemTotal: +4194304 kB\n", 4194304},
      {"MemTotal: lots kB\n", std::nullopt},
      {"MemTotal:\n", std::nullopt},
      {"MemFree: 1 kB\n", std::nullopt},
      {"MemTotal: 12x kB\n", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    Fake f;
    if (c.meminfo) write(f.root() / "proc/meminfo", c.meminfo);
    EXPECT_EQ(detect::mem_total_kib(f.host), c.expected) << (c.meminfo ? c.meminfo : "(none)");
  }
}

TEST(SystemDetect, CpuQuotaOfTheControlGroup) {
  detect::Host none;
  none.root = "/nonexistent";
  // With no control-group files to read, this is the count the machine itself allows. It caps the
  // expectations below: where only one CPU is usable, a quota of two still gives 1.
  const unsigned affinity = detect::usable_cpus(none);
  ASSERT_GE(affinity, 1u);
  struct Case {
    const char* cgroup;
    const char* own_max;     // cpu.max of the process's group
    const char* parent_max;  // cpu.max of its parent
    unsigned expected_cap;   // 0: no limit
  };
  // The cap is quota divided by period, rounded down but at least 1: 350000 / 100000 gives 3, and
  // 50000 / 100000 gives 1. A parent's limit applies even when the group's own is "max".
  const Case cases[] = {
      {"0::/app.slice/kal.scope\n", "max 100000\n", "max 100000\n", 0},
      {"0::/app.slice/kal.scope\n", "100000 100000\n", "max 100000\n", 1},
      {"0::/app.slice/kal.scope\n", "50000 100000\n", nullptr, 1},  // at least 1
      {"0::/app.slice/kal.scope\n", "max 100000\n", "200000 100000\n", 2},
      {"0::/app.slice/kal.scope\n", "350000 100000\n", "max\n", 3},
  };
  for (const Case& c : cases) {
    Fake f;
    write(f.root() / "proc/self/cgroup", c.cgroup);
    write(f.root() / "sys/fs/cgroup/app.slice/kal.scope/cpu.max", c.own_max);
    if (c.parent_max) write(f.root() / "sys/fs/cgroup/app.slice/cpu.max", c.parent_max);
    const unsigned expected = c.expected_cap ? std::min(affinity, c.expected_cap) : affinity;
    EXPECT_EQ(detect::usable_cpus(f.host), expected) << c.own_max;
  }
  // The version 1 layout names the directory after the controller list "cpu,cpuacct" and keeps
  // quota and period in separate files; 100000 / 100000 gives 1.
  Fake v1;
  write(v1.root() / "proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n1:name=systemd:/\n");
  write(v1.root() / "sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "100000\n");
  write(v1.root() / "sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(detect::usable_cpus(v1.host), 1u);
  Fake given;
  // An explicit count is returned as it stands, even on a machine with fewer CPUs.
  given.host.cpus = 2;
  EXPECT_EQ(detect::usable_cpus(given.host), 2u);
}

TEST(SystemDetect, NetworkPaths) {
  struct Case {
    std::string path;
    bool expected;
  };
  // Scheme names match in either case and inside the path, but need their colon, so a folder named
  // "dav" is local; "davs:" is not matched either. Two leading backslashes mark a network share,
  // one does not. Bytes that are not UTF-8 do not hide a gvfs folder.
  const Case cases[] = {
      {"/run/user/1000/gvfs/smb-share:server=nas,share=music/a.flac", true},
      {"/media/SMB://nas/a.flac", true},
      {"/x/SFTP:host/a.flac", true},
      {"\\\\nas\\music\\a.flac", true},
      {"/mnt/DAV:host/a.flac", true},
      {"/mnt/davs:host/a.flac", false},
      {"/home/user/Music/dav/a.flac", false},
      {"/home/user/Music/a.flac", false},
      {"/mnt/\xff/GVFS/x", true},
      {"\\nas\\a.flac", false},
  };
  for (const Case& c : cases) EXPECT_EQ(detect::is_network_path(c.path), c.expected) << c.path;
}

TEST(SystemDetect, ShareOf) {
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  };
  // The first share entry wins and its value is lowered, so "share=a,share=b" gives "a" and
  // "Music" gives "music". The key itself is case-sensitive, and an empty part between commas is
  // passed over.
  const Case cases[] = {
      {"server=nas,share=Music", "music"},
      {"share=", ""},
      {"server=nas,Share=music", std::nullopt},
      {"share=a,share=b", "a"},
      {"server=nas,,share=X", "x"},
      {"server=nas", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kal::core::remount::share_of(c.name), c.expected) << c.name;
}

}  // namespace

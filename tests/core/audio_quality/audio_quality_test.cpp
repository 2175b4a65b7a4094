// The quality setting's parsing and text forms, and Auto resolved on fake hosts.
#include "core/audio_quality/audio_quality.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace detect = kal::core::system_detect;
using kal::core::audio_quality::AudioQualityProfile;
using kal::core::audio_quality::AudioQualitySetting;
using kal::platform::process::ToolResult;
namespace q = kal::core::audio_quality;

// Only a whole word matches, in any mix of ASCII upper and lower case. Spaces are not trimmed, so
// " high" is as unknown as "ultra", and whatever is unknown, empty or absent becomes Auto.
TEST(AudioQuality, Parse) {
  struct Case {
    std::optional<std::string_view> text;
    AudioQualitySetting expected;
  };
  const Case cases[] = {
      {"high", AudioQualitySetting::High},        {"HIGH", AudioQualitySetting::High},
      {"High", AudioQualitySetting::High},        {"medium", AudioQualitySetting::Medium},
      {"LoW", AudioQualitySetting::Low},          {"Minimal", AudioQualitySetting::Minimal},
      {"minimal", AudioQualitySetting::Minimal},  {" high", AudioQualitySetting::Auto},
      {"high ", AudioQualitySetting::Auto},       {"auto", AudioQualitySetting::Auto},
      {"AUTO", AudioQualitySetting::Auto},        {"", AudioQualitySetting::Auto},
      {std::nullopt, AudioQualitySetting::Auto},  {"ultra", AudioQualitySetting::Auto},
      {"h\xc3\xafgh", AudioQualitySetting::Auto},  // only ASCII letters fold
      {"hig", AudioQualitySetting::Auto},
  };
  for (const Case& c : cases)
    EXPECT_EQ(q::parse_or_auto(c.text), c.expected) << (c.text ? std::string(*c.text) : "(none)");
}

// The lower-case form must survive a round trip through the parser; the debug name is a separate,
// capitalised form.
TEST(AudioQuality, TextForms) {
  struct S {
    AudioQualitySetting setting;
    const char* text;
    const char* debug;
  };
  const S settings[] = {{AudioQualitySetting::Auto, "auto", "Auto"},
                        {AudioQualitySetting::High, "high", "High"},
                        {AudioQualitySetting::Medium, "medium", "Medium"},
                        {AudioQualitySetting::Low, "low", "Low"},
                        {AudioQualitySetting::Minimal, "minimal", "Minimal"}};
  for (const S& s : settings) {
    EXPECT_EQ(q::text_form(s.setting), s.text);
    EXPECT_EQ(q::debug_name(s.setting), s.debug);
    EXPECT_EQ(q::parse_or_auto(q::text_form(s.setting)), s.setting);  // stored form reads back
  }
  // The numbers are fixed by this table because the resolved profile is held as a number.
  // Reordering the enum would change what a number means.
  struct P {
    AudioQualityProfile profile;
    std::uint8_t number;
    const char* text;
    const char* debug;
  };
  const P profiles[] = {{AudioQualityProfile::High, 0, "high", "High"},
                        {AudioQualityProfile::Medium, 1, "medium", "Medium"},
                        {AudioQualityProfile::Low, 2, "low", "Low"},
                        {AudioQualityProfile::Minimal, 3, "minimal", "Minimal"}};
  for (const P& p : profiles) {
    EXPECT_EQ(static_cast<std::uint8_t>(p.profile), p.number);
    EXPECT_EQ(q::text_form(p.profile), p.text);
    EXPECT_EQ(q::debug_name(p.profile), p.debug);
    EXPECT_EQ(q::profile_from_number(p.number), p.profile);
  }
  // 4 is the first number past the last profile. Numbers out of range fall to Minimal, the last
  // level, instead of becoming an invalid enum value.
  EXPECT_EQ(q::profile_from_number(4), AudioQualityProfile::Minimal);
  EXPECT_EQ(q::profile_from_number(255), AudioQualityProfile::Minimal);
}

// The cell is process-wide, and the first two checks need it untouched, so code that sets it
// earlier in the same process would make them fail.
TEST(AudioQuality, ResolvedProfileCell) {
  EXPECT_EQ(q::RESOLVED_PROFILE.load(), 0);  // starts at High
  EXPECT_EQ(q::resolved_profile(), AudioQualityProfile::High);
  q::set_resolved_profile(AudioQualityProfile::Low);
  EXPECT_EQ(q::RESOLVED_PROFILE.load(), 2);
  EXPECT_EQ(q::resolved_profile(), AudioQualityProfile::Low);
  // Stores a number that no profile has, going round the setter, to show that the reading side
  // does the range check.
  q::RESOLVED_PROFILE.store(9);
  EXPECT_EQ(q::resolved_profile(), AudioQualityProfile::Minimal);
  // Puts the starting value back for tests that run later in this process.
  q::set_resolved_profile(AudioQualityProfile::High);
}

// A host whose virtualisation probe answers `virt` ("none" for bare metal).
struct FakeHost {
  kal::test::TempDir dir;
  detect::Host host;
  // Counts the commands run through the host, which shows whether and how often resolve probed.
  int probes = 0;
  // Without a CPU count the host leaves it to be worked out from the affinity mask and the control
  // group files under `root`.
  FakeHost(std::string virt, std::optional<unsigned> cpus) {
    host.root = dir.path();
    host.cpus = cpus;
    // The callable holds `this`, so a copied host still counts into this object and must not run
    // once it is gone. The command itself is ignored: whatever is run gets the same answer.
    host.run = [this, virt](const std::vector<std::string>&) {
      ++probes;
      ToolResult r;
      r.started = true;
      r.exited = true;
      // "none" comes with exit code 1, so a non-zero exit must not by itself be taken for a failed
      // probe.
      r.exit_code = virt == "none" ? 1 : 0;
      r.out = virt + "\n";
      return r;
    };
  }
};

// Replaces the whole content if the file exists, which lets a test change a quota midway. The
// temporary stream is closed at the end of the statement, so the text is on file before the next
// call reads it.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A one-CPU container would resolve to Minimal under Auto, so getting High here shows that the
// host plays no part.
TEST(AudioQuality, ResolveFixedLevelsProbeNothing) {
  FakeHost f("docker", 1);
  EXPECT_EQ(q::resolve(AudioQualitySetting::High, f.host), AudioQualityProfile::High);
  EXPECT_EQ(q::resolve(AudioQualitySetting::Medium, f.host), AudioQualityProfile::Medium);
  EXPECT_EQ(q::resolve(AudioQualitySetting::Low, f.host), AudioQualityProfile::Low);
  EXPECT_EQ(q::resolve(AudioQualitySetting::Minimal, f.host), AudioQualityProfile::Minimal);
  EXPECT_EQ(f.probes, 0);
}

TEST(AudioQuality, ResolveAuto) {
  struct Case {
    const char* virt;
    unsigned cpus;
    AudioQualityProfile expected;
  };
  // Virtualisation outweighs the CPU count: 64 CPUs under docker still give Minimal, and so does
  // the answer "unknown". On bare metal the step lies between 3 and 4 CPUs.
  const Case cases[] = {
      {"none", 1, AudioQualityProfile::Medium},     {"none", 3, AudioQualityProfile::Medium},
      {"none", 4, AudioQualityProfile::High},       {"none", 64, AudioQualityProfile::High},
      {"docker", 64, AudioQualityProfile::Minimal}, {"kvm", 16, AudioQualityProfile::Minimal},
      {"unknown", 8, AudioQualityProfile::Minimal}, {"wsl", 2, AudioQualityProfile::Minimal},
  };
  for (const Case& c : cases) {
    // A new host per case starts the probe count at 0.
    FakeHost f(c.virt, c.cpus);
    EXPECT_EQ(q::resolve(AudioQualitySetting::Auto, f.host), c.expected) << c.virt << " " << c.cpus;
    // The probe runs afresh each time.
    (void)q::resolve(AudioQualitySetting::Auto, f.host);
    EXPECT_EQ(f.probes, 2) << c.virt;
  }
}

TEST(AudioQuality, ResolveAutoUnderControlGroupLimit) {
  // Bare metal with the affinity mask of this machine, capped by cgroup v2 quotas.
  FakeHost f("none", std::nullopt);
  // The "0::" entry is the cgroup v2 one. Its path, appended to sys/fs/cgroup, leads to the quota
  // file written next.
  write(f.dir.path() / "proc/self/cgroup", "0::/user.slice/kal.scope\n");
  // 200000 µs of CPU time per 100000 µs period makes 2 CPUs, below the 4 needed for High, however
  // many the machine has.
  write(f.dir.path() / "sys/fs/cgroup/user.slice/kal.scope/cpu.max", "200000 100000\n");
  EXPECT_EQ(q::resolve(AudioQualitySetting::Auto, f.host), AudioQualityProfile::Medium);
  // Asks a second host whose root is empty, so no quota applies and only the affinity mask counts.
  const unsigned affinity = detect::usable_cpus(FakeHost("none", std::nullopt).host);
  // "max" lifts the quota. The expected profile then depends on the machine running the test,
  // hence the comparison with `affinity`.
  write(f.dir.path() / "sys/fs/cgroup/user.slice/kal.scope/cpu.max", "max 100000\n");
  EXPECT_EQ(q::resolve(AudioQualitySetting::Auto, f.host),
            affinity < 4 ? AudioQualityProfile::Medium : AudioQualityProfile::High);
}

}  // namespace

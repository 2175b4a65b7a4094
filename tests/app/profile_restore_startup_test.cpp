// The program's start restores the PipeWire profiles a crashed run left
// switched off, as listed in its marker file; here no PipeWire runs, so each
// line is reported and the marker goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ProfileRestoreStartup, TheMarkerIsConsumedAtStart) {
  kal::test::TempDir home;
  const fs::path app_dir = home.path() / ".local/share/com.zembraloque.kalvestra";
  fs::create_directories(app_dir);
  const fs::path marker = app_dir / "profils_pipewire_a_retablir";
  std::ofstream(marker) << "alsa_card.usb-dac\toutput:analog-stereo\nsans tabulation\n";

  auto env = kal::test::isolated_env(home.path());
  kal::test::set_env(env, "KALVESTRA_EXIT_AFTER_STARTUP", "1");
  auto r = kal::test::run_process({KAL_APP_BINARY}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(marker));
  const std::string log = kal::test::read_file(app_dir / "logs/kalvestra.log");
  EXPECT_NE(log.find("[WARN] 🔓 Profil de alsa_card.usb-dac non rétabli : pw-dump : "), std::string::npos) << log;
  EXPECT_EQ(log.find("sans tabulation"), std::string::npos) << log;
}

}  // namespace

// Page paths turned back into the disk's bytes, on a real folder tree whose
// names are not all UTF-8.
#include "helper/files/page_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/utf8.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using kal::helper::files::disk_path;
using kal::platform::text::to_utf8_lossy;

TEST(DiskPath, TheTextThePageWasSentComesBackAsTheBytes) {
  kal::test::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  const std::string latin = root + "/Caf\xe9 Latin";
  const std::string file = latin + "/sous/\xff x.flac";
  fs::create_directories(latin + "/sous");
  std::ofstream(file) << "x";
  fs::create_directories(root + "/twice/Caf\xe8");
  fs::create_directories(root + "/twice/Caf\xe9");
  fs::create_directories(root + "/literal/Caf\xef\xbf\xbd");  // a UTF-8 name holding U+FFFD itself
  fs::create_directories(root + "/literal/Caf\xe9");
  fs::create_directories(root + "/a\nb 100%");

  struct Case {
    std::string shown, want;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {to_utf8_lossy(latin), latin},
      {to_utf8_lossy(file), file},
      {to_utf8_lossy(latin) + "/", latin + "/"},
      {to_utf8_lossy(latin) + "/sous/missing", latin + "/sous/missing"},  // what exists is found
      {root + "/a\nb 100%", root + "/a\nb 100%"},
      {root + "/twice/Caf" + fffd, root + "/twice/Caf" + fffd},      // two names show so: none chosen
      {root + "/literal/Caf" + fffd, root + "/literal/Caf" + fffd},  // the name that is this text
      {root + "/nowhere/Caf" + fffd, root + "/nowhere/Caf" + fffd},  // nothing to match
      {root + "/plain/missing", root + "/plain/missing"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(disk_path(c.shown), c.want) << to_utf8_lossy(c.shown);
  EXPECT_TRUE(fs::exists(disk_path(to_utf8_lossy(file))));
}

}  // namespace

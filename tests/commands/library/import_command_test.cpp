// The import commands through the dispatcher and the program's table, on a real tree of FLAC files and a
// migrated database; events go to a recording sink in place of the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/library/event_command_fixture.hpp"
#include "commands/library/import_command.hpp"
#include "service/artwork/fetch_flags.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/import_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using kal::test::exec;
using kal::test::make_track;
using kal::test::text_of;
using namespace std::chrono_literals;

class ImportCommandTest : public kal::test::EventCommandTest {
 protected:
  void SetUp() override {
    EventCommandTest::SetUp();
    exec(*state_.pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    root_ = dir_.path() / "music";
    for (int i = 1; i <= 3; ++i) make_track(root_ / ("t" + std::to_string(i) + ".flac"), "T" + std::to_string(i), i);
  }

  std::string q(const std::string& sql) { return text_of(*state_.pool, sql); }

  fs::path root_;
};

TEST_F(ImportCommandTest, AddDirectoryImportsTheTreeUnderTheFolderWithoutItsFinalSlash) {
  const auto args = nlohmann::json{{"libraryId", 1}, {"directory", root_.native() + "//"}}.dump();
  auto answer = call("add_directory", args);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(nlohmann::json::parse(*answer).size(), 3u);
  EXPECT_EQ(q("SELECT path FROM library_dirs"), root_.native());
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front().first, "import-start");
  EXPECT_EQ(events_.back().first, "import-complete");

  // The same folder written without the slash reuses the row.
  answer = call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", root_.native()}}.dump());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_dirs"), "1");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "3");
}

TEST_F(ImportCommandTest, AddDirectoryWhileAnImportRunsIsBusyAndAddFilesStillRuns) {
  auto guard = imp::try_start();
  ASSERT_TRUE(guard);
  auto busy = call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", root_.native()}}.dump());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "deja_en_cours");
  EXPECT_TRUE(events_.empty());

  const auto files = nlohmann::json::array(
      {(root_ / "t1.flac").native(), (root_ / "absent.flac").native(), (root_ / "t3.flac").native()});
  auto answer = call("add_files", nlohmann::json{{"libraryId", 1}, {"files", files}}.dump());
  ASSERT_TRUE(answer) << answer.error();
  const auto rows = nlohmann::json::parse(*answer);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["title"], "T1");
  EXPECT_EQ(rows[1]["title"], "T3");
}

TEST_F(ImportCommandTest, CancelTaskAnswersWhetherSuchAJobRan) {
  struct Case {
    const char* task;
    bool expected;
  };
  static const Case idle[] = {{"import", false}, {"rescan", false}, {"Import", false}, {"", false},
                              {"album-covers", false}, {"artist-images", false}, {"other", false}};
  for (const auto& c : idle) {
    auto r = call("cancel_task", nlohmann::json{{"taskId", c.task}}.dump());
    ASSERT_TRUE(r) << c.task;
    EXPECT_EQ(*r, c.expected ? "true" : "false") << c.task;
  }
  {
    auto guard = imp::try_start();
    EXPECT_EQ(call("cancel_task", R"({"taskId":"rescan"})").value(), "true");
    EXPECT_TRUE(guard->is_cancelled());
  }
  kal::service::artwork::COVER_FETCH.running = true;
  EXPECT_EQ(call("cancel_task", R"({"taskId":"album-covers"})").value(), "true");
  EXPECT_TRUE(kal::service::artwork::COVER_FETCH.cancel.load());
  EXPECT_FALSE(kal::service::artwork::PORTRAIT_FETCH.cancel.load());
  kal::service::artwork::COVER_FETCH.running = false;
}

}  // namespace

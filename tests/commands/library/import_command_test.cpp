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
#include "platform/shell/asset_scope.hpp"
#include "service/library/import/import_support.hpp"
#include "support/images.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using kal::test::exec;
using kal::test::make_track;
using kal::test::text_of;
using namespace std::chrono_literals;

// Fixture with one library, id 1, and three FLAC files t1 to t3 titled T1 to T3 under root_.
// Nothing is imported yet, so each test starts with no track, and events_ holds what its own
// commands send.
class ImportCommandTest : public kal::test::EventCommandTest {
 protected:
  void SetUp() override {
    EventCommandTest::SetUp();
    exec(*state_.pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    root_ = dir_.path() / "music";
    for (int i = 1; i <= 3; ++i) make_track(root_ / ("t" + std::to_string(i) + ".flac"), "T" + std::to_string(i), i);
  }

  // Runs a query and gives its answer as text, so counts are compared with strings such as "3".
  std::string q(const std::string& sql) { return text_of(*state_.pool, sql); }

  fs::path root_;
};

TEST_F(ImportCommandTest, AddDirectoryImportsTheTreeUnderTheFolderWithoutItsFinalSlash) {
  // Two slashes are appended, and the stored path must have lost both.
  const auto args = nlohmann::json{{"libraryId", 1}, {"directory", root_.native() + "//"}}.dump();
  auto answer = call("add_directory", args);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(nlohmann::json::parse(*answer).size(), 3u);
  EXPECT_EQ(q("SELECT path FROM library_dirs"), root_.native());
  // front() and back() on an empty vector are undefined, so this check has to stop the test. Only
  // the first and last events are pinned; the progress between them is left open.
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front().first, "import-start");
  EXPECT_EQ(events_.back().first, "import-complete");

  // The same folder written without the slash reuses the row.
  answer = call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", root_.native()}}.dump());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_dirs"), "1");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "3");
}

// The third argument of call is the hint that the caller wants only a number. The answer is then
// the bare count as JSON text, "3", in place of an array of rows.
TEST_F(ImportCommandTest, ImportsAskedOnlyForTheirCountAnswerTheNumberOfRows) {
  const auto args = nlohmann::json{{"libraryId", 1}, {"directory", root_.native()}}.dump();
  // The sizes come from the disk, so the folder's total_size is checked against the real files.
  std::uintmax_t bytes = 0;
  for (int i = 1; i <= 3; ++i) bytes += fs::file_size(root_ / ("t" + std::to_string(i) + ".flac"));
  // In the second round no file has changed. The count must still be 3, because it tells how many
  // rows the import covers and not how many it wrote.
  for (int round = 0; round < 2; ++round) {  // first import, then unchanged
    auto counted = call("add_directory", args, true);
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(*counted, "3");
    // The folder's figures stay whole although unchanged rows were not read.
    EXPECT_EQ(q("SELECT total_files || ' ' || total_size FROM library_dirs"), "3 " + std::to_string(bytes));
  }
  const auto files = nlohmann::json{{"libraryId", 1}, {"files", {(root_ / "t1.flac").native()}}}.dump();
  auto counted = call("add_files", files, true);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ(*counted, "1");
  // The rescan needs the folder registered by the rounds above; it answers the 3 files below it,
  // although add_files came with just one in between.
  auto rescanned = call("rescan_library", nlohmann::json{{"libraryId", 1}}.dump(), true);
  ASSERT_TRUE(rescanned) << rescanned.error();
  EXPECT_EQ(*rescanned, "3");
  // Without the hint the rows themselves.
  auto rows = call("add_directory", args);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(nlohmann::json::parse(*rows).size(), 3u);
}

TEST_F(ImportCommandTest, AddDirectoryRefusesWhatIsNoFolderBeforeWritingAnything) {
  using namespace std::string_literals;
  struct Case {
    std::int64_t library;
    std::string directory;
    std::string error;
  };
  // The s suffix builds a std::string of full length. As a plain literal the text would end at the
  // NUL and the case would test a valid folder.
  const std::string nul = root_.native() + "\0/x"s;
  // Each row breaks one thing only; the last has a real folder and a missing library. The long
  // name shows how messages are shortened: of "/" and 300 letters, 200 characters remain, the
  // slash and 199 letters, followed by an ellipsis.
  const Case cases[] = {
      {1, (root_ / "absent").native(), "Dossier introuvable : " + (root_ / "absent").native()},
      {1, (root_ / "t1.flac").native(), "Dossier introuvable : " + (root_ / "t1.flac").native()},
      {1, "", "Invalid path: empty path"},
      {1, "../../etc", "Invalid path: ../../etc is not absolute"},
      {1, "music", "Invalid path: music is not absolute"},
      {1, nul, "Invalid path: a path cannot hold a NUL byte"},
      {1, "/" + std::string(300, 'd'), "Dossier introuvable : /" + std::string(199, 'd') + "…"},
      {99, root_.native(), "Bibliothèque introuvable : 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto answer = call("add_directory", nlohmann::json{{"libraryId", c.library}, {"directory", c.directory}}.dump());
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), c.error);
  }
  // Checked after all cases, so one refusal that left a folder row, a file row or an event behind
  // is enough to fail.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_dirs"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files"), "0");
  EXPECT_TRUE(events_.empty());
}

TEST_F(ImportCommandTest, AddDirectoryStoresTheFolderInItsNormalForm) {
  // "other" is really created, so the spelling that passes through it and back with ".." also
  // resolves on disk.
  fs::create_directories(dir_.path() / "other");
  for (const std::string& written : {dir_.path().native() + "/other/../music/./", dir_.path().native() + "//music",
                                     root_.native()}) {
    auto answer = call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", written}}.dump());
    ASSERT_TRUE(answer) << written << ": " << answer.error();
  }
  // Count and path are read in one query: the three spellings must end in a single row holding the
  // plain form.
  EXPECT_EQ(q("SELECT COUNT(*) || ' ' || MIN(path) FROM library_dirs"), "1 " + root_.native());
}

TEST_F(ImportCommandTest, CoversOfAFolderAddedWhileRunningAreRead) {
  // The roots are set through a free function and are not part of the fixture, so they are emptied
  // here to make the first read fail whatever ran before.
  kal::platform::shell::set_library_roots({});
  kal::test::write_bytes(root_ / "cover.png", kal::test::declared_png(4, 4));
  const std::string args = nlohmann::json{{"path", (root_ / "cover.png").native()}}.dump();
  // The same arguments are sent before and after the import, so only add_directory can have turned
  // the refusal into an answer.
  auto refused = call("read_cover_as_base64", args);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", root_.native()}}.dump()));
  auto read = call("read_cover_as_base64", args);
  ASSERT_TRUE(read) << read.error();
  // The answer is JSON text, hence the leading quote. rfind with position 0 matches at the start
  // only, so a result of 0 means the text begins with this prefix.
  EXPECT_EQ(read->rfind("\"data:image/png;base64,", 0), 0u);
}

TEST_F(ImportCommandTest, AddFilesAnswersTheErrorOfAMissingLibrary) {
  const auto files = nlohmann::json::array({(root_ / "t1.flac").native()});
  auto answer = call("add_files", nlohmann::json{{"libraryId", 42}, {"files", files}}.dump());
  ASSERT_FALSE(answer) << *answer;
  EXPECT_EQ(answer.error(), "Bibliothèque introuvable : 42");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "0");

  // A relative path is one more file that cannot be saved.
  const auto mixed = nlohmann::json::array({"music/t1.flac", (root_ / "t2.flac").native()});
  answer = call("add_files", nlohmann::json{{"libraryId", 1}, {"files", mixed}}.dump());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(nlohmann::json::parse(*answer).size(), 1u);
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "1");
}

TEST_F(ImportCommandTest, PathArgumentsHoldingNulAreRefusedEverywhere) {
  using namespace std::string_literals;
  // "\0" ends before the x, which is no octal digit, so the string holds a NUL followed by "x".
  // The s suffix keeps both.
  const std::string nul = root_.native() + "\0x"s;
  // The commands take the path under different keys, and one takes a list. In add_files a valid
  // file stands before the bad one, so the check has to cover the whole list before anything is
  // imported.
  const std::pair<const char*, nlohmann::json> calls[] = {
      {"list_directory", {{"libraryId", 1}, {"path", nul}}},
      {"add_files", {{"libraryId", 1}, {"files", nlohmann::json::array({(root_ / "t1.flac").native(), nul})}}},
      {"read_cover_as_base64", {{"path", nul}}},
      {"relocate_library_root", {{"oldRoot", nul}, {"newRoot", root_.native()}}},
      {"get_library_cache_id_by_path", {{"path", nul}}},
  };
  // dump() writes the NUL as an escape, so it travels inside valid JSON and is met only once the
  // arguments are decoded.
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    auto answer = call(name, args.dump());
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), "Invalid path: a path cannot hold a NUL byte");
  }
  // Zero tracks proves that t1.flac, valid and first in its list, was not imported before the
  // refusal.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "0");
}

TEST_F(ImportCommandTest, AddDirectoryWhileAnImportRunsIsBusyAndAddFilesStillRuns) {
  // Holding the guard stands in for a running import, so it has to stay alive until the test ends.
  auto guard = imp::try_start();
  ASSERT_TRUE(guard);
  auto busy = call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", root_.native()}}.dump());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "deja_en_cours");
  // The refused import must not announce itself, or a listener would wait for an import that never
  // ran.
  EXPECT_TRUE(events_.empty());

  // The absent file in the middle is left out without failing the call, and the rows keep the
  // order of the request: T1, then T3.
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
  // With nothing running, known names, an unknown one, an empty one and one in the wrong letter
  // case all answer false instead of an error.
  static const Case idle[] = {{"import", false}, {"rescan", false}, {"Import", false}, {"", false},
                              {"album-covers", false}, {"artist-images", false}, {"other", false}};
  for (const auto& c : idle) {
    auto r = call("cancel_task", nlohmann::json{{"taskId", c.task}}.dump());
    ASSERT_TRUE(r) << c.task;
    EXPECT_EQ(*r, c.expected ? "true" : "false") << c.task;
  }
  {
    // The guard has a scope of its own, apart from the cover check below. Asking for "rescan"
    // cancels the guard taken by try_start, so the name need not say which kind of import holds
    // it.
    auto guard = imp::try_start();
    EXPECT_EQ(call("cancel_task", R"({"taskId":"rescan"})").value(), "true");
    EXPECT_TRUE(guard->is_cancelled());
  }
  // The flag is raised by hand in place of a real cover download. Cancelling must then reach the
  // cover job alone and leave the portrait flag down.
  kal::service::artwork::COVER_FETCH.running = true;
  EXPECT_EQ(call("cancel_task", R"({"taskId":"album-covers"})").value(), "true");
  EXPECT_TRUE(kal::service::artwork::COVER_FETCH.cancel.load());
  EXPECT_FALSE(kal::service::artwork::PORTRAIT_FETCH.cancel.load());
  // COVER_FETCH outlives the test, so the running mark is taken back; otherwise later tests in
  // this process would see a download in progress.
  kal::service::artwork::COVER_FETCH.running = false;
}

}  // namespace

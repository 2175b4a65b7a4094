/*
 * Gives each test folders A and B below its temporary folder, registered as folders of library 1,
 * and helpers that change the disk and the database and read both back. SetUp inserts the library
 * row first, because the rows added by track and shm_folder refer to library 1. A test then makes
 * files, sends them through apply, and compares rows, journal items and bytes with what it
 * expects. A third folder on another file system exists only after shm_folder has returned true.
 */
#pragma once
// Two library folders of one library in a migrated database, files with
// their library rows, and apply_rename through the dispatcher: the base of
// the rename and undo tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/shell/shell.hpp"

namespace kal::test {

inline constexpr const char* refused = "Déplacement refusé : hors des dossiers de la bibliothèque.";

class RenameFixture : public CatalogueCommandTest {
 protected:
  // The base is constructed before app_, so at that point it can keep this pointer but not use the
  // object behind it.
  RenameFixture() : CatalogueCommandTest(std::chrono::seconds(60), &app_) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    a_ = dir_.path() / "A";
    b_ = dir_.path() / "B";
    std::filesystem::create_directories(a_);
    std::filesystem::create_directories(b_);
    sql("INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
        "INSERT INTO library_dirs (id, library_id, path, name) VALUES ('da', 1, " +
        q(a_.string()) + ", 'A'), ('db', 1, " + q(b_.string()) + ", 'B')");
  }
  void TearDown() override {
    // shm_ lies outside the test folder and stays empty unless shm_folder got past its device
    // check; an empty path must not reach remove_all.
    if (!shm_.empty()) std::filesystem::remove_all(shm_);
    CatalogueCommandTest::TearDown();
  }
  // A third library folder on /dev/shm, when that is another file system
  // than the test folder's (moves there cross file systems); false if not.
  bool shm_folder(const std::string& prefix) {
    struct stat here {
    }, there{};
    if (::stat(dir_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
      return false;
    // The test folder's own name is part of this one, so tests with different folders do not share
    // a directory on /dev/shm.
    shm_ = std::filesystem::path("/dev/shm") / (prefix + dir_.path().filename().string());
    std::filesystem::create_directories(shm_);
    sql("INSERT INTO library_dirs (id, library_id, path, name) VALUES ('ds', 1, " + q(shm_.string()) +
        ", 'S')");
    return true;
  }
  // A file with its library row.
  std::filesystem::path track(const std::filesystem::path& p, const std::string& bytes = "") {
    std::filesystem::create_directories(p.parent_path());
    // Without bytes the file holds its own name, so a later read tells which file arrived:
    // track(a_ / "t1.flac") writes "t1.flac".
    std::ofstream(p) << (bytes.empty() ? p.filename().string() : bytes);
    sql("INSERT INTO library_files (library_id, path, filename) VALUES (1, " + q(p.string()) + ", " +
        q(p.filename().string()) + ")");
    return p;
  }
  // Writes the disk only: for files the library has no row for, such as lyrics or a file that
  // takes a name.
  static void touch(const std::filesystem::path& p, const std::string& bytes = "c") {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << bytes;
  }
  Json apply(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
             bool restructure, Json options = nullptr, Json library = 1) {
    Json pairs = Json::array();
    for (const auto& [from, to] : moves) pairs.push_back(Json::array({from.string(), to.string()}));
    return ok("apply_rename", Json{{"libraryId", library},
                                   {"pattern", "{title}"},
                                   {"restructure", restructure},
                                   {"moves", pairs},
                                   {"options", options}}
                                  .dump());
  }
  std::string paths() {
    return value("SELECT group_concat(path, ';') FROM (SELECT path FROM library_files ORDER BY path)");
  }
  // One entry per journal item in id order, with the test folder cut from the paths, as
  // "/A/x.flac>/A/y.flac|done|1". The last digit tells whether a modification time was journaled.
  // A null error drops out together with its bar, since '|' || NULL is NULL in SQL.
  std::string items(const std::string& batch) {
    return value(
        "SELECT coalesce(group_concat(r, ';'), '') FROM (SELECT replace(before_path, " +
        q(dir_.path().string()) + ", '') || '>' || replace(after_path, " + q(dir_.path().string()) +
        ", '') || '|' || status || coalesce('|' || error, '') || '|' || (modified_at IS NOT NULL) AS r "
        "FROM batch_journal_items WHERE batch_id = " +
        q(batch) + " ORDER BY id)");
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every entry below the test folder with its bytes.
  std::string tree() {
    std::string out;
    std::vector<std::string> lines;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (e.path().filename() == "kalvestra.db" ||
          e.path().string().find("kalvestra.db") != std::string::npos)
        continue;
      lines.push_back(e.path().string() + (e.is_regular_file() ? "=" + read(e.path()) : ""));
    }
    // Directory iteration has no defined order; sorting makes two snapshots comparable as strings.
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  std::filesystem::path a_, b_, shm_;
  platform::shell::App app_ = platform::shell::App::detached(nullptr, nullptr);
};

}  // namespace kal::test

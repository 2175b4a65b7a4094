// What a folder import stores and answers, whole: a tree of several formats
// (FLAC, MP3 and M4A with embedded covers, Vorbis, WAV), folder covers, odd
// names, a name that is not UTF-8 and broken files is imported, imported
// again unchanged, then imported after one file was renamed and one deleted.
// After each step every table is dumped (ids replaced by natural keys, dates
// by their form, the temporary folder by a mark) with the covers folder and
// the answered rows, and the whole text must equal catalogue_dump.txt. Set
// KAL_WRITE_CATALOGUE_DUMP=1 to write that file from the current program.
//
// A second test kills an importing child with SIGKILL between two commits:
// the database opens, passes integrity_check, holds every chunk the child
// reported committed and has every index back (the import had dropped the
// track indexes it builds at its end).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "import_support.hpp"
#include "mapper/library/track_list_view.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "support/catalogue_dump.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
namespace imp = kal::service::library::import;
using kal::test::AudioFixture;
using kal::test::exec;
using kal::test::Sink;

const fs::path expected_file = fs::path(KAL_SOURCE_DIR) / "tests/service/library/import/catalogue_dump.txt";

void copy_fixture(const AudioFixture& fixture, const fs::path& to, std::time_t mtime) {
  std::string error;
  const auto made = kal::test::make_audio_fixture(fixture, &error);
  ASSERT_FALSE(made.empty()) << error;
  fs::create_directories(to.parent_path());
  fs::copy_file(made, to, fs::copy_options::overwrite_existing);
  kal::test::set_mtime(to, mtime);
}

void write_bytes(const fs::path& to, const std::string& bytes, std::time_t mtime) {
  fs::create_directories(to.parent_path());
  std::ofstream(to, std::ios::binary) << bytes;
  kal::test::set_mtime(to, mtime);
}

// The tree, each file with its own mtime.
void make_tree(const fs::path& root) {
  using kal::test::make_track;
  std::time_t t = kal::test::base_time;
  const auto cover = kal::test::make_picture(64, 48, "jpg");
  ASSERT_FALSE(cover.empty());
  // FLAC albums, one credited to two artists, one on two discs, a folder cover.
  fs::create_directories(root / "Lune" / "Marées");
  fs::copy_file(cover, root / "Lune" / "Marées" / "cover.jpg");
  make_track(root / "Lune" / "Marées" / "01 Été.flac",
             {{"TITLE", "Été"}, {"ARTIST", "Lune feat. Brume"}, {"ALBUM", "Marées"}, {"TRACKNUMBER", "1"},
              {"DATE", "1999"}, {"GENRE", "Jazz"}, {"ALBUMARTIST", "Lune"}},
             ++t, 1);
  make_track(root / "Lune" / "Marées" / "02 l'aube \"x\" & co.flac",
             {{"TITLE", "L'aube"}, {"ARTIST", "Lune"}, {"ALBUM", "Marées"}, {"TRACKNUMBER", "2"},
              {"DATE", "1999-05-03"}, {"RATING", "80"}},
             ++t, 2);
  make_track(root / "Lune" / "Marées" / "03 no title.flac", {{"ARTIST", "Lune"}, {"ALBUM", "Marées"}}, ++t, 3);
  for (int disc = 1; disc <= 2; ++disc)
    make_track(root / "Sable Trio" / "Nuit" / ("CD" + std::to_string(disc)) / "01 Nuit.flac",
               {{"TITLE", "Nuit " + std::to_string(disc)}, {"ARTIST", "Sable Trio; Ombre"}, {"ALBUM", "Nuit"},
                {"TRACKNUMBER", "1"}, {"DISCNUMBER", std::to_string(disc)}, {"ALBUMARTIST", "Sable Trio"}},
               ++t, 4 + disc);
  make_track(root / "Various" / "Compil" / "01 a.flac",
             {{"TITLE", "Un"}, {"ARTIST", "Zéphyr"}, {"ALBUM", "Compil"}, {"ALBUMARTIST", "Various Artists"},
              {"ARTISTS", "Zéphyr"}, {"ARTISTS", "Cobalt"}},
             ++t, 7);
  make_track(root / "Various" / "Compil" / "02 b.flac",
             {{"TITLE", "Deux"}, {"ARTIST", "Cobalt"}, {"ALBUM", "Compil"}, {"ALBUMARTIST", "Various Artists"}},
             ++t, 8);
  // Same bytes at every run.
  const std::vector<std::string> bitexact = {"-fflags", "+bitexact", "-flags:a", "+bitexact"};
  // Other formats: embedded covers in MP3 and M4A, Vorbis and WAV without tags of their own.
  AudioFixture mp3;
  mp3.codec = "libmp3lame";
  mp3.extension = "mp3";
  mp3.seconds = 0.3;
  mp3.cover = kal::test::make_picture(40, 40, "png");
  mp3.metadata = {{"title", "Mp3 one"}, {"artist", "Delta"}, {"album", "Formats"}, {"track", "1/3"}};
  mp3.codec_args = bitexact;
  copy_fixture(mp3, root / "Formats" / "01 mp3 ♪.mp3", ++t);
  AudioFixture m4a;
  m4a.codec = "aac";
  m4a.extension = "m4a";
  m4a.seconds = 0.3;
  m4a.cover = kal::test::make_picture(30, 50, "jpg");
  m4a.metadata = {{"title", "M4a two"}, {"artist", "Delta"}, {"album", "Formats"}, {"track", "2"}};
  m4a.codec_args = bitexact;
  copy_fixture(m4a, root / "Formats" / "02 m4a.m4a", ++t);
  AudioFixture ogg;
  ogg.codec = "libvorbis";
  ogg.extension = "ogg";
  ogg.codec_args = {"-serial_offset", "7"};
  ogg.seconds = 0.3;
  ogg.codec_args.insert(ogg.codec_args.end(), bitexact.begin(), bitexact.end());
  copy_fixture(ogg, root / "Formats" / "03 ogg.ogg", ++t);
  AudioFixture wav;
  wav.sox = true;
  wav.extension = "wav";
  wav.seconds = 0.2;
  copy_fixture(wav, root / "Formats" / "04 wav with spaces  .wav", ++t);
  // Broken files and a name that is not UTF-8.
  write_bytes(root / "Broken" / "garbage.mp3", std::string(4096, '\x5a'), ++t);
  write_bytes(root / "Broken" / "empty.flac", "", ++t);
  {
    std::ifstream in(root / "Lune" / "Marées" / "01 Été.flac", std::ios::binary);
    std::string head(300, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    write_bytes(root / "Broken" / "cut.flac", head, ++t);
  }
  make_track(root / "Broken" / "bad\xff name.flac", {{"TITLE", "Bad"}, {"ARTIST", "Lune"}}, ++t, 9);
}

std::string answered(const std::vector<kal::mapper::library::TrackListView>& rows, db::Pool& pool,
                     const fs::path& tmp) {
  const kal::test::Normaliser norm(pool, tmp);
  const auto json = nlohmann::json::parse(kal::mapper::library::track_list_json(rows).value());
  std::string out = "answered (" + std::to_string(json.size()) + ")\n";
  for (const auto& row : json) out += "  " + norm.text_of(row.dump()) + "\n";
  return out;
}

TEST(CatalogueDump, ImportReimportAndRescanStoreAndAnswerTheReviewedRows) {
  kal::test::TempDir dir;
  const fs::path data = dir.path() / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const fs::path root = dir.path() / "music";
  make_tree(root);
  if (HasFatalFailure()) return;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  exec(*pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
  const auto run = [&](const std::string& title) {
    Sink sink;
    auto guard = imp::try_start();
    EXPECT_TRUE(guard);
    if (!guard) return std::string();
    auto rows = imp::save_dir_to_library(sink.emitter(), root.native(), pool, *guard, 1);
    EXPECT_TRUE(rows) << rows.error();
    if (!rows) return std::string();
    const auto complete = sink.last("import-complete");
    return "== " + title + " (skipped " + complete.value("skipped", nlohmann::json()).dump() + ")\n" +
           answered(*rows, *pool, dir.path()) + kal::test::dump_catalogue(*pool, dir.path(), data);
  };

  std::string text = run("first import");
  text += run("unchanged re-import");
  fs::rename(root / "Lune" / "Marées" / "03 no title.flac", root / "Lune" / "Marées" / "03 renamed.flac");
  fs::remove(root / "Various" / "Compil" / "02 b.flac");
  text += run("after one rename and one delete");
  pool->close();

  if (const char* w = std::getenv("KAL_WRITE_CATALOGUE_DUMP"); w && std::string(w) == "1") {
    std::ofstream(expected_file, std::ios::binary) << text;
    GTEST_SKIP() << "written " << expected_file;
  }
  std::ifstream in(expected_file, std::ios::binary);
  ASSERT_TRUE(in) << expected_file;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text != expected) {
    std::ofstream(dir.path().parent_path() / "catalogue_dump.actual.txt", std::ios::binary) << text;
    // The first differing line, then the whole text.
    std::istringstream a(text), b(expected);
    std::string la, lb;
    int n = 0;
    while (true) {
      ++n;
      const bool ga = static_cast<bool>(std::getline(a, la));
      const bool gb = static_cast<bool>(std::getline(b, lb));
      if (!ga && !gb) break;
      if (!ga || !gb || la != lb) {
        ADD_FAILURE() << "line " << n << "\n  now:      " << (ga ? la : "<end>") << "\n  reviewed: "
                      << (gb ? lb : "<end>");
        break;
      }
    }
  }
}

// The child of the kill test: imports KAL_KILL_CHILD_TREE into library 1 of
// KAL_KILL_CHILD_DB, each file's progress event held 150 ms, so that the
// parent's kill falls between two commits. Runs before main and never returns.
int kill_child_main(const char* database, const char* tree) {
  try {
    auto pool = kal::test::open_program_database(database);
    auto guard = imp::try_start();
    if (!guard) return 3;
    const kal::helper::event::Emitter slow = [](std::string_view name, std::string) {
      if (name == "import-progress") std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    auto rows = imp::save_dir_to_library(slow, tree, pool, *guard, 1);
    return rows ? 0 : 2;
  } catch (...) {
    return 4;
  }
}

[[maybe_unused]] const int kill_child = [] {
  const char* database = std::getenv("KAL_KILL_CHILD_DB");
  const char* tree = std::getenv("KAL_KILL_CHILD_TREE");
  if (database && tree) ::_exit(kill_child_main(database, tree));
  return 0;
}();

std::int64_t count_of(const fs::path& file, const char* sql) {
  sqlite3* h = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return n;
}

TEST(ImportKill, AKilledImportLeavesAWholeDatabaseWithEveryCommittedChunk) {
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "music";
  for (int i = 1; i <= 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d.flac", i);
    kal::test::make_track(root / "Album" / name, "Titre " + std::to_string(i), i);
  }
  const fs::path database = dir.path() / "kalvestra.db";
  {
    auto pool = kal::test::open_program_database(database);
    exec(*pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    pool->close();
  }
  std::vector<std::string> env = kal::test::isolated_env(dir.path());
  env.push_back("KAL_KILL_CHILD_DB=" + database.string());
  env.push_back("KAL_KILL_CHILD_TREE=" + root.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // Killed once two chunks are committed (60 s at most).
  const char* tracks = "SELECT COUNT(*) FROM library_tracks";
  std::int64_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = std::max(seen, count_of(database, tracks));
    if (seen >= 16) break;
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ASSERT_FALSE(ended) << "the import ended before the kill, status " << status;
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(seen, 16);

  auto pool = kal::test::open_program_database(database);
  EXPECT_EQ(kal::test::text_of(*pool, "SELECT group_concat(integrity_check, '; ') FROM pragma_integrity_check"), "ok");
  const auto n = std::stoll(kal::test::text_of(*pool, tracks));
  EXPECT_GE(n, seen);
  EXPECT_LT(n, 40);
  EXPECT_EQ(n % 8, 0) << "a chunk is committed whole or not at all";
  // Every stored file is whole: indexed, with its track, cache row and artist link.
  EXPECT_EQ(kal::test::text_of(*pool, "SELECT COUNT(*) FROM library_files WHERE status = 'indexed'"),
            std::to_string(n));
  EXPECT_EQ(kal::test::text_of(*pool,
                               "SELECT COUNT(*) FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                               "JOIN library_cache c ON c.id = t.cache_id "
                               "WHERE EXISTS (SELECT 1 FROM library_track_artists a WHERE a.library_track_id = t.id)"),
            std::to_string(n));
  // The track indexes the import had left out are built again at the start,
  // each as a fresh database defines it.
  const char* indexes =
      "SELECT group_concat(name || ': ' || sql, char(10)) FROM "
      "(SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)";
  EXPECT_EQ(kal::test::text_of(*pool, "SELECT COUNT(*) FROM library_deferred_indexes"), "0");
  const std::string reopened = kal::test::text_of(*pool, indexes);
  pool->close();
  auto fresh = kal::test::open_program_database(dir.path() / "fresh.db");
  EXPECT_EQ(reopened, kal::test::text_of(*fresh, indexes));
  fresh->close();
}

}  // namespace

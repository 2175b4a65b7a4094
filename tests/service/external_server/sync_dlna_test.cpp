// The DLNA sync against two real UPnP media servers across a network
// namespace pair: the program's own server in the first namespace sharing
// the sample library imported there, and minidlna in the second over a sox
// tree tagged by mutagen. Each is mirrored into a fresh database through the
// sync: the mirror of our own server equals the source library, the mirror
// of minidlna holds the tags mutagen reads in the files.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dlna_client/client.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/asset_scope.hpp"
#include "service/external_server/server_port.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "support/music_library.hpp"
#include "support/mutagen.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace dlna = core::dlna_server;
namespace imp = service::library::import;

// Starts both media servers once for the whole suite, then lets each test mirror one of them into
// its own database and compare text dumps. mirror() does the common part: connect, insert account
// 4 and library 7, sync. The import, the mirror and the second sync each take the process-wide
// import guard, so each must release it before the next begins. Setup leaves its problems in
// static fields, and SetUp turns them into a skip or a failure for each test.
constexpr const char* own_uuid = "5a1c0de2-7b3e-4f10-9c2d-8e4f6a7b9c01";
constexpr std::uint16_t own_port = 8230;
constexpr std::uint16_t minidlna_port = 8231;

struct Tune {
  std::string file, title, artist, album, date, genre;
  int track;
};
// The accents, the ampersand and the quotation marks have to survive the XML of the listing. Deux
// goes from track 1 to track 3, so a number taken from the position in the folder would show.
const Tune tunes[] = {
    {"Alpha/Un/01.flac", "Premier", "Alpha", "Un", "2001", "Jazz", 1},
    {"Alpha/Un/02.flac", "Second & co", "Alpha", "Un", "2001", "Jazz", 2},
    {"Bêta/Deux/01.flac", "Troisième « été »", "Bêta", "Deux", "1999", "Électro", 1},
    {"Bêta/Deux/03.flac", "Quatre", "Bêta feat. Gamma", "Deux", "1999", "Électro", 3},
};

// Throws with the program's error output; SetUpTestSuite catches it and keeps the text in
// failure_.
void run_or_throw(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

// Each track of a library by title, as far as our own server's items tell
// (they carry no genre nor date).
std::string tracks_of(platform::db::Pool& pool, std::int64_t library_id) {
  // In SQL, || with a NULL makes the whole line NULL and group_concat skips it, so a column
  // without COALESCE could silently drop a track. The duration is rounded to whole seconds, and
  // the inner ORDER BY makes two dumps comparable.
  return text_of(
      pool,
      fmt::format("SELECT group_concat(line, char(10)) FROM (SELECT c.title || ' | ' || "
                  "COALESCE(c.artist, '') || ' | ' || COALESCE(c.album, '') || ' | ' || "
                  "COALESCE(c.track_number, '') || ' | ' || CAST(round(c.duration) AS INTEGER) || ' | ' || "
                  "COALESCE(c.file_size, '') || ' | ' || COALESCE(c.sample_rate, '') || ' | ' || "
                  "COALESCE(c.bits_per_sample, '') || ' | ' || COALESCE(c.channels, '') || ' | ' || "
                  "COALESCE(c.bitrate, '') AS line FROM library_tracks t JOIN library_cache c ON c.id = "
                  "t.cache_id WHERE t.library_id = {} ORDER BY c.title)",
                  library_id));
}

class SyncDlnaTest : public ::testing::Test {
 protected:
  // Each early return leaves its reason in net_, skip_ or failure_ for SetUp to read. What comes
  // after a return is not created, so the teardown must cope with null pointers.
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    if (!net_->ready()) return;
    // An empty text means success. This comes before any server is started, so that our own one
    // runs in the first namespace.
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    if (!fs::exists("/usr/sbin/minidlnad")) {
      skip_ = "minidlna is not installed";
      return;
    }
    dir_ = new TempDir;
    ::setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
    service::external_server::install_server_port(service::external_server::inert_server_port());
    try {
      write_minidlna_tree();
    } catch (const std::exception& e) {
      failure_ = e.what();
      return;
    }
    // Two ways to fail: sox throws and is caught above, mutagen returns an error that
    // write_minidlna_tree puts in failure_.
    if (!failure_.empty()) return;
    const fs::path conf = dir_->path() / "minidlna.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // minidlnad reads it. With inotify=no later changes in the folder go unseen, which is why the
    // tree is written first.
    std::ofstream(conf) << fmt::format(
        "port={}\nnetwork_interface=kt1\nmedia_dir=A,{}\ndb_dir={}\nlog_dir={}\n"
        "friendly_name=kt-minidlna\ninotify=no\nnotify_interval=60\nroot_container=.\n",
        minidlna_port, (dir_->path() / "tree").string(), (dir_->path() / "db").string(),
        (dir_->path() / "log").string());
    // -S keeps the daemon in the foreground, so the Service holds the process itself, and -R
    // forces a full scan.
    minidlna_ = new Service(net_->in_second({"/usr/sbin/minidlnad", "-f", conf.string(), "-P",
                                             (dir_->path() / "minidlna.pid").string(), "-S", "-R"}),
                            {"PATH=/usr/bin:/bin"}, dir_->path() / "minidlna.out");

    // The sample library, imported as the program does, shared by our own server.
    const fs::path music = dir_->path() / "music";
    if (failure_ = write_music_folder(music); !failure_.empty()) return;
    const std::string roots[] = {music.string()};
    // Process-wide state: set before the import and emptied again in the teardown.
    platform::shell::set_library_roots(roots);
    source_ = open_program_database(dir_->path() / "source.db");
    exec(*source_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Source')");
    {
      // The inner block ends the guard's life here; kept longer, it would make the try_start of
      // mirror() fail.
      auto guard = imp::try_start();
      if (!guard) {
        failure_ = "import busy";
        return;
      }
      if (auto rows = imp::save_dir_to_library({}, music.native(), source_, *guard, 1); !rows) {
        failure_ = "import: " + rows.error();
        return;
      }
    }
    // The provider shares source_, the same pool the first test reads, so both sides of the
    // comparison come from one database.
    own_ = new dlna::DlnaServer(dlna::DlnaConfig{"kt-own", own_uuid, own_port},
                                std::make_shared<dlna::SqliteLibraryProvider>(source_));
    if (auto started = own_->start(); !started) failure_ = "own server: " + started.error().display();
  }

  static void write_minidlna_tree() {
    for (const auto& t : tunes) {
      const fs::path file = dir_->path() / "tree" / t.file;
      fs::create_directories(file.parent_path());
      // Track n lasts 1 + n seconds at 300 + 100 n Hz: track 3 gives 4 seconds at 600 Hz. The two
      // files with track 1 therefore sound the same and differ by their tags.
      run_or_throw({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", file.string(), "synth",
                    std::to_string(1 + t.track), "sine", std::to_string(300 + 100 * t.track)});
      nlohmann::json fields = nlohmann::json::array();
      for (const auto& [name, value] :
           std::vector<std::pair<std::string, std::string>>{{"TITLE", t.title},
                                                            {"ARTIST", t.artist},
                                                            {"ALBUM", t.album},
                                                            {"DATE", t.date},
                                                            {"GENRE", t.genre},
                                                            {"TRACKNUMBER", std::to_string(t.track)}})
        fields.push_back(nlohmann::json::array({name, value}));
      const nlohmann::json spec = {{"fields", fields}};
      // The first error ends the loop; the files after it are not written.
      if (auto error = mutagen_tag("vorbis", file, spec.dump()); !error.empty()) {
        failure_ = error;
        return;
      }
    }
  }

  static void TearDownTestSuite() {
    // The order matters: our own server goes before the pool it reads, minidlna before the folder
    // with its files and the namespaces it runs in. Deleting a null pointer does nothing, but
    // stop() and close() need the checks.
    delete own_;
    if (minidlna_) minidlna_->stop();
    delete minidlna_;
    if (source_) source_->close();
    source_.reset();
    platform::shell::set_library_roots(std::span<const std::string>());
    service::external_server::install_server_port(service::external_server::inert_server_port());
    ::unsetenv("XDG_DATA_HOME");
    delete dir_;
    delete net_;
  }
  void SetUp() override {
    // A machine that lacks the means skips the tests, while a setup that broke on the way fails
    // them. net_ is looked at first because the other two fields are empty when it is not ready.
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  // A fresh database holding the account of `address` and a library over
  // its folder `folder`, synced; the pool.
  static std::shared_ptr<platform::db::Pool> mirror(const std::string& name, const std::string& address,
                                                    const std::string& folder) {
    std::optional<core::dlna_client::client::Server> server;
    // A server that has just started may not answer yet, so the connection is tried until it
    // succeeds or the wait runs out; the latter gives a null pool.
    wait_until([&] {
      auto c = core::dlna_client::client::connect(address);
      if (c) server = std::move(c->first);
      return server.has_value();
    });
    if (!server) return nullptr;
    auto pool = open_program_database(dir_->path() / (name + ".db"));
    // The account gets the location that connect found, not the address it was given.
    exec(*pool,
         "INSERT INTO media_servers (id, profil_id, kind, name, url, username) VALUES (4, 1, 'dlna', '" +
             name + "', '" + server->location +
             "', '');"
             "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, '" +
             name + "', 4, '" + folder + "')");
    auto guard = imp::try_start();
    // EXPECT with a plain return, since ASSERT works only in a function returning void. The pool
    // is returned even after a failure, so the caller can still close it.
    EXPECT_TRUE(guard);
    if (!guard) return pool;
    const auto synced = service::external_server::sync_service::sync_library({}, pool, *guard, 7);
    EXPECT_TRUE(synced) << synced.error();
    return pool;
  }

  static inline NetnsPair* net_ = nullptr;
  static inline TempDir* dir_ = nullptr;
  static inline Service* minidlna_ = nullptr;
  static inline std::shared_ptr<platform::db::Pool> source_;
  static inline dlna::DlnaServer* own_ = nullptr;
  static inline std::string skip_, failure_;
};

TEST_F(SyncDlnaTest, OwnServerMirroredBackEqualsTheSource) {
  auto pool = mirror("own", fmt::format("{}:{}", NetnsPair::first_ip, own_port), "0");
  ASSERT_TRUE(pool);
  const std::string source = tracks_of(*source_, 1);
  // n lines hold n - 1 line ends, hence the + 1. This count catches a track lost from the dump
  // itself, which comparing two dumps with the same gap would not.
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n') + 1, static_cast<long>(sample_tracks().size()));
  EXPECT_EQ(tracks_of(*pool, 7), source);
  // Each mirrored path starts with the id of its account, here 4.
  EXPECT_EQ(text_of(*pool, "SELECT count(*) FROM library_files WHERE path LIKE 'remote://4/%'"),
            std::to_string(sample_tracks().size()));
  // Synced again: nothing changes.
  const std::string before = text_of(*pool, "SELECT group_concat(id || modified_at) FROM library_files");
  {
    auto guard = imp::try_start();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(service::external_server::sync_service::sync_library({}, pool, *guard, 7));
  }
  // A row deleted and inserted again, or given a new time, would change this text even with the
  // same number of tracks.
  EXPECT_EQ(text_of(*pool, "SELECT group_concat(id || modified_at) FROM library_files"), before);
  pool->close();
}

TEST_F(SyncDlnaTest, MinidlnaMirrorHoldsTheTagsMutagenReads) {
  // minidlna scans at start: wait until its folder lists every file.
  std::shared_ptr<platform::db::Pool> pool;
  const auto address = fmt::format("{}:{}", NetnsPair::second_ip, minidlna_port);
  ASSERT_TRUE(wait_until(
      [&] {
        // Each attempt starts from nothing: a half-scanned folder must not leave rows for the next
        // one. The pool is closed before its file goes, and the -wal and -shm files go with it, or
        // the new database could meet the old journal.
        if (pool) pool->close();
        for (const char* suffix : {"", "-wal", "-shm"})
          fs::remove(dir_->path() / ("minidlna-mirror.db" + std::string(suffix)));
        pool = mirror("minidlna-mirror", address, "1");
        // mirror() may return null, which counts as not ready yet.
        return pool &&
               text_of(*pool, "SELECT count(*) FROM library_files") == std::to_string(std::size(tunes));
      },
      event_deadline, std::chrono::milliseconds(500)))
      << read_file(dir_->path() / "minidlna.out");
  std::vector<fs::path> files;
  for (const auto& t : tunes) files.push_back(dir_->path() / "tree" / t.file);
  std::string error;
  // The expected values are read back from the files rather than taken from the table above, so
  // they are what the files really hold. read[i] belongs to files[i].
  const auto read = mutagen_read_many(files, &error);
  ASSERT_TRUE(error.empty()) << error;
  std::vector<std::string> wanted;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& r = read[i];
    // The date is cut to its first four characters because the query below does the same with the
    // year.
    wanted.push_back(fmt::format("{} | {} | {} | {} | {} | {}", mutagen_tag_value(r, "title"),
                                 mutagen_tag_value(r, "artist"), mutagen_tag_value(r, "album"),
                                 mutagen_tag_value(r, "genre"), mutagen_tag_value(r, "date").substr(0, 4),
                                 mutagen_tag_value(r, "tracknumber")));
  }
  // std::string and SQLite's default collation both order by bytes, so accented lines land in the
  // same place on both sides.
  std::sort(wanted.begin(), wanted.end());
  std::string joined;
  for (const auto& w : wanted) joined += (joined.empty() ? "" : "\n") + w;
  EXPECT_EQ(text_of(*pool,
                    "SELECT group_concat(line, char(10)) FROM (SELECT c.title || ' | ' || "
                    "COALESCE(c.artist, '') || ' | ' || COALESCE(c.album, '') || ' | ' || "
                    "COALESCE(c.genre, '') || ' | ' || COALESCE(substr(c.year, 1, 4), '') || ' | ' || "
                    "COALESCE(c.track_number, '') AS line FROM library_tracks t JOIN library_cache c ON "
                    "c.id = t.cache_id ORDER BY line)"),
            joined);
  pool->close();
}

}  // namespace
}  // namespace kal::test

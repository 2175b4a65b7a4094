// M3U import and export on a real library: FLAC files made by sox and tagged
// by mutagen in folders with accents and blanks, imported by the library
// import, and playlist files written by ffmpeg and MPD and read back by
// python3-m3u8 and ffprobe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "../library/import/import_support.hpp"
#include "commands/playlist/m3u_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/shell/save_choices.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/playlist/m3u_service.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
namespace m3u = kal::service::playlist::m3u_service;
using kal::test::exec;
using kal::test::text_of;

const std::string debian_python = "/usr/bin/python3";

struct Song {
  std::string file;  // under the music folder
  std::string title;
  std::string artist;
};

// The library: two albums, a folder with a blank in its name, two files
// sharing their last two components, and names that need care.
const std::vector<Song>& songs() {
  static const std::vector<Song> list = {
      {"Été Band/01 Un.flac", "Un", "Été Band"},
      {"Été Band/02 Deux.flac", "Deux", "Été Band"},
      {"Other Side/03 Trois.flac", "Trois", "Other Side"},
      {"A/Same/x.flac", "X one", "Twin"},
      {"B/Same/x.flac", "X two", "Twin"},
  };
  return list;
}

std::string slurp(const fs::path& file) {
  return kal::test::read_file(file);
}

void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

kal::test::ProcessResult run(const std::vector<std::string>& argv, const fs::path& home) {
  return kal::test::run_process(argv, kal::test::isolated_env(home), std::chrono::seconds(60));
}

class M3uTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    state_.pool = pool_;
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Musique')");
    music_ = dir_.path() / "Ma Musique";
    lists_ = dir_.path() / "lists";
    fs::create_directories(lists_);
    for (const Song& s : songs())
      kal::test::make_track(music_ / s.file, {{"TITLE", s.title}, {"ARTIST", s.artist}, {"ALBUM", "Album"}});
  }
  void TearDown() override { pool_->close(); }

  // Imports the music folder into library 1.
  void import_library() {
    kal::test::Sink sink;
    auto guard = imp::try_start();
    ASSERT_TRUE(guard);
    auto rows = imp::save_dir_to_library(sink.emitter(), music_.native(), pool_, *guard, 1);
    ASSERT_TRUE(rows) << rows.error();
  }
  std::string q(const std::string& sql) { return text_of(*pool_, sql); }
  // The file paths of a playlist's items in order, relative to the music folder.
  std::vector<std::string> items(std::int64_t playlist_id) {
    auto paths =
        kal::platform::db::Query(
            "SELECT lf.path FROM playlist_items pi JOIN library_tracks lt ON lt.id = pi.library_track_id "
            "JOIN library_files lf ON lf.id = lt.file_id WHERE pi.playlist_id = ? ORDER BY pi.sort_index")
            .bind(playlist_id)
            .fetch_all<std::string>(*pool_)
            .value();
    for (auto& p : paths) p = fs::path(p).lexically_relative(music_).string();
    return paths;
  }
  m3u::M3uImport import_list(const fs::path& list) {
    auto r = m3u::import(*pool_, 1, list.string());
    EXPECT_TRUE(r) << r.error();
    return r ? *r : m3u::M3uImport{};
  }
  std::string abs(const std::string& file) const { return (music_ / file).string(); }

  kal::test::TempDir dir_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
  kal::state::AppState state_;
  fs::path music_, lists_;
};

// ---- files written by other programs ---------------------------------------

TEST_F(M3uTest, FfmpegSegmentListsImportWhateverTheirEntryPrefix) {
  // ffmpeg cuts one tone into the library's own files and lists them.
  const fs::path cut = music_ / "Seg Ment";
  fs::create_directories(cut);
  kal::test::AudioFixture tone;
  tone.sox = true;
  tone.seconds = 3.0;
  const fs::path source = kal::test::make_audio_fixture(tone);
  ASSERT_FALSE(source.empty());
  struct Case {
    std::string prefix;
    std::uint64_t added;
    std::uint64_t missing;
  };
  const std::vector<Case> cases = {
      {"", 1, 0},
      {cut.string() + "/", 1, 0},
      {"file://" + cut.string() + "/", 1, 0},
      {"http://127.0.0.1/seg/", 0, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path list = cut / ("list" + std::to_string(i) + ".m3u8");
    const auto made = run({"/usr/bin/ffmpeg",
                           "-nostdin",
                           "-v",
                           "error",
                           "-y",
                           "-i",
                           source.string(),
                           "-f",
                           "segment",
                           "-segment_time",
                           "1",
                           "-segment_list",
                           list.string(),
                           "-segment_list_type",
                           "m3u8",
                           "-segment_list_entry_prefix",
                           cases[i].prefix,
                           "-c:a",
                           "flac",
                           (cut / "part%d.flac").string()},
                          dir_.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string written = slurp(cut / "list0.m3u8");
  ASSERT_NE(written.find("#EXT-X-"), std::string::npos) << written;
  ASSERT_NE(written.find("#EXTINF:1.0"), std::string::npos) << written;
  std::vector<std::string> parts;  // as many as ffmpeg cut
  for (int n = 0; fs::exists(cut / ("part" + std::to_string(n) + ".flac")); ++n)
    parts.push_back("Seg Ment/part" + std::to_string(n) + ".flac");
  ASSERT_GE(parts.size(), 3u);
  import_library();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].prefix);
    const auto r = import_list(cut / ("list" + std::to_string(i) + ".m3u8"));
    EXPECT_EQ(r.name, "list" + std::to_string(i));
    EXPECT_EQ(r.added, cases[i].added * parts.size());  // every part, or none for web entries
    EXPECT_EQ(r.missing, cases[i].missing);
    if (cases[i].added == 1) {
      EXPECT_EQ(items(r.playlist_id), parts);
    }
  }
}

// MPD on a private socket with a null output saves its queue as a playlist;
// from its file come the forms other players write.
class MpdSave : public M3uTest {
 protected:
  // Saves "Été Band" then "Other Side" as `name`; the file's bytes.
  std::string save(const std::string& name, bool absolute) {
    const fs::path home = dir_.path() / ("mpd-" + name);
    const fs::path playlists = home / "playlists";
    fs::create_directories(playlists);
    const fs::path socket = home / "socket";
    spit(home / "mpd.conf", "music_directory \"" + music_.string() + "\"\n" + "playlist_directory \"" +
                                playlists.string() + "\"\n" + "db_file \"" + (home / "db").string() + "\"\n" +
                                "log_file \"" + (home / "log").string() + "\"\n" + "bind_to_address \"" +
                                socket.string() + "\"\n" + "zeroconf_enabled \"no\"\n" +
                                "filesystem_charset \"UTF-8\"\n" + "save_absolute_paths_in_playlists \"" +
                                (absolute ? "yes" : "no") + "\"\n" +
                                "audio_output {\n  type \"null\"\n  name \"null\"\n}\n");
    auto env = kal::test::isolated_env(home);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const pid_t mpd = kal::test::spawn_in_own_group(
        {"/usr/bin/mpd", "--no-daemon", (home / "mpd.conf").string()}, env, actions);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_GT(mpd, 0);
    struct Stop {
      pid_t pid;
      ~Stop() {
        if (pid > 0) {
          ::kill(-pid, SIGTERM);
          ::waitpid(pid, nullptr, 0);
        }
      }
    } stop{mpd};
    EXPECT_TRUE(kal::test::wait_until([&] { return fs::exists(socket); }, std::chrono::seconds(30)))
        << slurp(home / "log");
    const std::string host = "--host=" + socket.string();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"update", "--wait"},
                                                 {"add", "Été Band"},
                                                 {"add", "Other Side"},
                                                 {"save", name}}) {
      std::vector<std::string> argv = {"/usr/bin/mpc", host};
      argv.insert(argv.end(), args.begin(), args.end());
      const auto r = kal::test::run_process(argv, env, std::chrono::seconds(60));
      EXPECT_EQ(r.status, 0) << args.front() << ": " << r.err << slurp(home / "log");
    }
    return slurp(playlists / (name + ".m3u"));
  }
};

TEST_F(MpdSave, RelativeAndAbsoluteListsAndTheirWindowsFormsFindTheirTracks) {
  import_library();
  const std::vector<std::string> expected = {"Été Band/01 Un.flac", "Été Band/02 Deux.flac",
                                             "Other Side/03 Trois.flac"};
  const std::string relative = save("relative", false);
  ASSERT_NE(relative.find("Été Band/01 Un.flac\n"), std::string::npos) << relative;
  ASSERT_EQ(relative.find(music_.string()), std::string::npos) << relative;
  const std::string absolute = save("absolute", true);
  ASSERT_NE(absolute.find(abs("Été Band/01 Un.flac") + "\n"), std::string::npos) << absolute;

  // Windows players: Latin-1, CR LF, a byte-order mark, backslashes, a drive.
  auto windows = [](std::string text, const std::string& prefix) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::replace(line.begin(), line.end(), '/', '\\');
      out += prefix + line + "\r\n";
    }
    return out;
  };
  spit(lists_ / "relative.m3u", relative);
  spit(lists_ / "absolute.m3u", absolute);
  const std::string backslashed = windows(relative, "C:\\Music\\");
  spit(lists_ / "backslashed.m3u", backslashed);
  spit(lists_ / "utf8 bom.m3u", "\xEF\xBB\xBF" + backslashed);
  spit(lists_ / "crlf.m3u8", windows(relative, ""));
  const auto latin =
      kal::test::run_process({"/bin/sh", "-c", "iconv -f UTF-8 -t LATIN1 < \"$0\" > \"$1\"",
                              (lists_ / "backslashed.m3u").string(), (lists_ / "latin1.m3u").string()},
                             kal::test::isolated_env(dir_.path()));
  ASSERT_EQ(latin.status, 0) << latin.err;
  ASSERT_NE(slurp(lists_ / "latin1.m3u").find("\xC9t\xE9 Band"), std::string::npos);

  for (const char* name : {"relative.m3u", "absolute.m3u", "utf8 bom.m3u", "crlf.m3u8", "latin1.m3u"}) {
    SCOPED_TRACE(name);
    const auto r = import_list(lists_ / name);
    EXPECT_EQ(r.added, 3u);
    EXPECT_EQ(r.missing, 0u);
    EXPECT_EQ(items(r.playlist_id), expected);
  }
}

// ---- import results --------------------------------------------------------

TEST_F(M3uTest, ImportMatchesByPathThenByTailAndCountsTheRest) {
  import_library();
  // A media-server library of the same profile whose file has a local-looking path.
  exec(*pool_,
       "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES (9, 1, 'S', "
       "'http://s', 'u', 1);"
       "INSERT INTO library (id, profil_id, name, server_id) VALUES (2, 1, 'Serveur', 9);"
       "INSERT INTO library_files (id, library_id, path, filename) VALUES ('rf', 2, '/srv/Remote/y.flac', "
       "'y.flac');");
  exec(*pool_,
       "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) "
       "VALUES ('rt', 2, 'rf', 'Y', 'y')");
  std::string upper = abs("Été Band/01 Un.flac");
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  spit(lists_ / "mix.m3u",
       "#EXTM3U\n"
       "#EXTINF:1,Un\n" +
           upper + "\n" +                               // exact, other case (ASCII)
           "D:\\Elsewhere\\Été Band\\02 Deux.flac\n" +  // by tail
           abs("Été Band/01 Un.flac") + "\n" +          // the same track again
           "/else/Same/x.flac\n" +                      // shared tail: missing
           "/srv/Remote/y.flac\n" +                     // media server: missing
           "http://radio.example/stream\n" +            // not an entry
           "file://\n" +                                // empty: missing
           "  \n# a comment\n" + abs("Other Side/03 Trois.flac"));
  const auto r = import_list(lists_ / "mix.m3u");
  EXPECT_EQ(r.name, "mix");
  EXPECT_EQ(r.added, 3u);
  EXPECT_EQ(r.missing, 3u);
  EXPECT_EQ(items(r.playlist_id), (std::vector<std::string>{"Été Band/01 Un.flac", "Été Band/02 Deux.flac",
                                                            "Other Side/03 Trois.flac"}));
  EXPECT_EQ(q("SELECT track_count || ' ' || color || ' ' || icon || ' ' || source_id || ' ' || is_smart FROM "
              "playlists WHERE id = " +
              std::to_string(r.playlist_id)),
            "3 #8b5cf6 mynaui:music 0 0");

  spit(lists_ / "streams.m3u", "#EXTM3U\nhttps://a/b\nFILE:///x.mp3\n");
  const auto empty = import_list(lists_ / "streams.m3u");
  EXPECT_EQ(empty.added, 0u);
  EXPECT_EQ(empty.missing, 0u);
  EXPECT_EQ(q("SELECT count(*) FROM playlists WHERE id = " + std::to_string(empty.playlist_id)), "1");
}

TEST_F(M3uTest, NamesComeFromTheFileAndStayFreeInTheProfile) {
  exec(*pool_, "INSERT INTO playlists (profil_id, name, is_smart, rules) VALUES (1, 'road trip', 1, '{}')");
  struct Case {
    std::string file;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"Road Trip.m3u", "Road Trip (2)"},
      {"sub/Road Trip.m3u8", "Road Trip (3)"},
      {"Été.m3u", "Été"},
      {"again/ÉTÉ.m3u", "ÉTÉ (2)"},
      {".m3u", ".m3u"},
      {"   .m3u", "Playlist"},
      {"blank/   .m3u", "Playlist (2)"},
      {"  Spaced  .m3u", "Spaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::create_directories((lists_ / c.file).parent_path());
    spit(lists_ / c.file, "#EXTM3U\n");
    EXPECT_EQ(import_list(lists_ / c.file).name, c.name);
  }
}

TEST_F(M3uTest, AFailingFileEndsTheCommandAndLeavesNoPlaylistOfItsOwn) {
  import_library();
  spit(lists_ / "a.m3u", abs("Été Band/01 Un.flac") + "\n");
  spit(lists_ / "c.m3u", abs("Été Band/01 Un.flac") + "\n");
  const std::string missing = (lists_ / "b.m3u").string();
  auto r = kal::commands::playlist::playlist_import_m3u(
      state_, 1, {(lists_ / "a.m3u").string(), missing, (lists_ / "c.m3u").string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), missing + " : No such file or directory");
  EXPECT_EQ(q("SELECT group_concat(name || ':' || track_count, ',') FROM playlists"), "a:1");

  // A pipe is refused before any read (reading it would wait for a writer).
  const fs::path fifo = lists_ / "pipe.m3u";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = kal::commands::playlist::playlist_import_m3u(state_, 1, {fifo.string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fifo.string() + " : pas un fichier ordinaire");
  r = kal::commands::playlist::playlist_import_m3u(state_, 1, {lists_.string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), lists_.string() + " : Is a directory");

  // An item that cannot be written takes its playlist with it.
  exec(
      *pool_,
      "CREATE TRIGGER refuse_items BEFORE INSERT ON playlist_items BEGIN SELECT RAISE(ABORT, 'refusé'); END");
  r = kal::commands::playlist::playlist_import_m3u(state_, 1, {(lists_ / "c.m3u").string()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with(") refusé")) << r.error();
  EXPECT_EQ(q("SELECT count(*) FROM playlists"), "1");

  EXPECT_EQ(kal::commands::playlist::playlist_import_m3u(state_, 1, {}).value().size(), 0u);
}

// ---- export -----------------------------------------------------------------

class M3uExport : public M3uTest {
 protected:
  // A plain playlist of every library track in path order, then a
  // media-server track.
  std::int64_t playlist_of_everything() {
    exec(*pool_,
         "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES (9, 1, 'S', "
         "'http://s', "
         "'u', 1);"
         "INSERT INTO library (id, profil_id, name, server_id) VALUES (2, 1, 'Serveur', 9);"
         "INSERT INTO library_files (id, library_id, path, filename) VALUES ('rf', 2, 'remote://9/song-1', "
         "'song-1');"
         "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) VALUES ('rt', 2, "
         "'rf', "
         "'Y', 'y');"
         "INSERT INTO playlists (id, profil_id, name) VALUES (40, 1, 'Tout');"
         "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) SELECT 40, lt.id, "
         "row_number() OVER (ORDER BY lf.path) FROM library_tracks lt JOIN library_files lf ON lf.id = "
         "lt.file_id "
         "WHERE lt.library_id = 1;"
         "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (40, 'rt', 1000);");
    return 40;
  }
  kal::Result<std::pair<std::uint64_t, std::uint64_t>> export_to(std::int64_t id, const fs::path& dest) {
    kal::platform::shell::record_save_choice(dest.string());
    return kal::commands::playlist::playlist_export_m3u(state_, id, dest.string());
  }
};

TEST_F(M3uExport, TheFileReadsBackInM3u8AndEveryEntryPlays) {
  import_library();
  const auto id = playlist_of_everything();
  const fs::path dest = lists_ / "Tout.m3u8";
  const auto r = export_to(id, dest);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->first, songs().size());
  EXPECT_EQ(r->second, 1u);

  const fs::path script = dir_.path() / "read.py";
  spit(script,
       "import json, sys, m3u8\n"
       "p = m3u8.load(sys.argv[1])\n"
       "print(json.dumps([[s.duration, s.title, s.uri] for s in p.segments]))\n");
  const auto read = run({debian_python, script.string(), dest.string()}, dir_.path());
  ASSERT_EQ(read.status, 0) << read.err;
  const auto listed = nlohmann::json::parse(read.out);
  std::vector<Song> sorted = songs();
  std::sort(sorted.begin(), sorted.end(),
            [&](const Song& a, const Song& b) { return abs(a.file) < abs(b.file); });
  ASSERT_EQ(listed.size(), sorted.size()) << read.out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    SCOPED_TRACE(sorted[i].file);
    EXPECT_EQ(listed[i][0].get<double>(), 0.0);  // 0.2 s rounds to 0
    EXPECT_EQ(listed[i][1].get<std::string>(), sorted[i].artist + " - " + sorted[i].title);
    EXPECT_EQ(listed[i][2].get<std::string>(), abs(sorted[i].file));
    const auto probe = run({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                            "csv=p=0", listed[i][2].get<std::string>()},
                           dir_.path());
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "flac\n");
  }

  // A playlist that names only media-server tracks writes the header alone.
  exec(*pool_, "DELETE FROM playlist_items WHERE library_track_id <> 'rt'");
  const auto only_remote = export_to(id, dest);
  ASSERT_TRUE(only_remote) << only_remote.error();
  EXPECT_EQ(only_remote->first, 0u);
  EXPECT_EQ(only_remote->second, 1u);
  EXPECT_EQ(slurp(dest), "#EXTM3U\n");
}

// (A name ending in a blank is no audio file to the library; the format
// tests cover it.)
TEST_F(M3uExport, PathsWithALineBreakOrABackslashRoundTrip) {
  for (const std::string& name : {std::string("Odd/a\nb.flac"), std::string("Odd/back\\slash.flac"),
                                  std::string("Odd/50% + more.flac")})
    kal::test::make_track(music_ / name, {{"TITLE", "Odd"}, {"ARTIST", "Odd"}});
  import_library();
  const auto id = playlist_of_everything();
  const fs::path dest = lists_ / "odd.m3u";
  ASSERT_TRUE(export_to(id, dest));
  const std::string text = slurp(dest);
  EXPECT_NE(text.find("file://" + music_.string().substr(0, 1)), std::string::npos) << text;
  EXPECT_NE(text.find("/a%0Ab.flac\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/back%5Cslash.flac\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/50% + more.flac\n"), std::string::npos) << text;  // nothing to protect: verbatim
  const auto back = import_list(dest);
  EXPECT_EQ(back.added, songs().size() + 3);
  EXPECT_EQ(back.missing, 0u);
  EXPECT_EQ(items(back.playlist_id).size(), songs().size() + 3);
}

TEST_F(M3uExport, OnlyAChosenDestinationIsWrittenAndAFailedWriteKeepsTheOldFile) {
  import_library();
  const auto id = playlist_of_everything();
  const fs::path dest = lists_ / "keep.m3u8";
  const std::string old(100000, 'o');
  spit(dest, old);

  // Not picked in the save dialog, or picked once and used already.
  auto r = kal::commands::playlist::playlist_export_m3u(state_, id, dest.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), dest.string() + " : destination non choisie dans la fenêtre d'enregistrement");
  ASSERT_TRUE(export_to(id, (lists_ / "once.m3u8")));
  r = kal::commands::playlist::playlist_export_m3u(state_, id, (lists_ / "once.m3u8").string());
  EXPECT_FALSE(r);
  EXPECT_EQ(slurp(dest), old);

  // A child limited to small files writes where the disk has no room left.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = m3u::export_playlist(*pool_, id, dest);
    const bool right = !written && written.error() == dest.string() + " : File too large";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(slurp(dest), old);
  std::size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(lists_)) leftovers += e.path().extension() == ".kalvestra-tmp";
  EXPECT_EQ(leftovers, 0u);

  // A listing that fails is the answer, and nothing is written.
  exec(*pool_,
       "INSERT INTO playlists (id, profil_id, name, is_smart, rules) VALUES (41, 1, 'Auto', 1, 'pas du "
       "json')");
  r = export_to(41, dest);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Règles illisibles : ")) << r.error();
  EXPECT_EQ(slurp(dest), old);
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The DLNA client against two real media servers: minidlna in the second
// network namespace (over a sox tree tagged by mutagen) and our own server
// in the first, reached over the veth pair. Connect by "host:port", list
// folders, every file once with its tags, stream bytes equal to the files,
// a track of each prepared for play into the stream cache, and discovery
// of both, our own left out by its uuid.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/client.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "core/dlna_server/ssdp/tasks.hpp"
#include "core/subsonic/stream.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/shell/asset_scope.hpp"
#include "repository/library/track_seed.hpp"
#include "service/external_server/track_service.hpp"
#include "support/mutagen.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace client = core::dlna_client::client;
namespace catalog = core::dlna_client::catalog;
namespace dlna = core::dlna_server;

// One table of tunes is both the input and the expected result. The suite turns it into tagged
// FLAC files, lets minidlna scan them and seeds our own server's database with the same paths, so
// both servers can be held to the same checks. The tests then go from an address to a description,
// from there to a song list, and from each song id to a URL whose bytes are compared with the file
// on disk. The servers and files are built once and shared through static members; a setup that
// stops early leaves its reason in skip_ or failure_.
constexpr const char* minidlna_uuid = "4d696e69-444c-164e-9d41-0000000082a0";
// Both identifiers are bare. The client reports them with "uuid:" in front, which the tests add
// when they compare.
constexpr const char* own_uuid = "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5f";
constexpr std::uint16_t own_port = 8200;

// The file path is relative to the music folder. The other fields are written as tags, seeded in
// the database and expected back from the client.
struct Tune {
  std::string file, title, artist, album;
  int track;
};
// Titles must stay unique, since the checks look songs up by title; the file name 01.flac occurs
// twice. The ampersand has to survive XML escaping and the accented letter UTF-8 on the way
// through both servers.
const Tune tunes[] = {
    {"Alpha/One/01.flac", "Premier", "Alpha", "One", 1},
    {"Alpha/One/02.flac", "Second & co", "Alpha", "One", 2},
    {"Beta/Two/01.flac", "Troisième", "Beta", "Two", 1},
};

// Throws with the tool's own error text, so the setup goes no further with a file that was not
// made.
void run_or_throw(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

// A failed request and a status other than 200 both give an empty string, which can't equal a FLAC
// file, so the caller's comparison reports them.
std::string fetch(const std::string& url) {
  auto answer = platform::curl::CLIENT().get(url);
  if (!answer || answer->status != 200) return {};
  return answer->body;
}

class DlnaClientNetnsTest : public ::testing::Test {
 protected:
  // The namespaces come first because both servers have to run inside them. An early return leaves
  // the later pointers null, which the teardown allows for.
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // No reason is stored here: SetUp asks ready() again and takes the text from error().
    if (!net_->ready()) return;
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    if (!fs::exists("/usr/sbin/minidlnad")) {
      skip_ = "minidlna is not installed";
      return;
    }
    dir_ = new TempDir;
    const fs::path music = dir_->path() / "music";
    for (const auto& t : tunes) {
      const fs::path file = music / t.file;
      fs::create_directories(file.parent_path());
      // One second of a sine tone from sox's null input. The pitch follows the track number, 400
      // Hz for track 1 and 500 Hz for track 2, so the two files of album One differ in sound as
      // well as in tags.
      run_or_throw({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", file.string(), "synth", "1",
                    "sine", std::to_string(300 + 100 * t.track)});
      // The doubled braces are fmt's escape for single ones. The values go into the JSON as they
      // are, so a tune's text must hold no double quote or backslash.
      const std::string spec = fmt::format(
          R"({{"fields": [["TITLE", "{}"], ["ARTIST", "{}"], ["ALBUM", "{}"], ["TRACKNUMBER", "{}"]]}})", t.title,
          t.artist, t.album, t.track);
      if (const auto error = mutagen_tag("vorbis", file, spec); !error.empty()) {
        failure_ = error;
        return;
      }
    }
    const fs::path conf = dir_->path() / "minidlna.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // minidlnad reads it. The port must match minidlna_address(), and the "A," in media_dir limits
    // the scan to audio.
    std::ofstream(conf) << fmt::format(
        "port=8210\nnetwork_interface=kt1\nmedia_dir=A,{}\ndb_dir={}\nlog_dir={}\nuuid={}\n"
        "friendly_name=kt-minidlna\ninotify=no\nnotify_interval=60\nroot_container=.\n",
        music.string(), (dir_->path() / "db").string(), (dir_->path() / "log").string(), minidlna_uuid);
    // "-S" keeps minidlnad in the foreground, so the process that Service holds is the server
    // itself and can be stopped; "-R" makes it rebuild its database.
    minidlna_ = new Service(net_->in_second({"/usr/sbin/minidlnad", "-f", conf.string(), "-P",
                                             (dir_->path() / "minidlna.pid").string(), "-S", "-R"}),
                            {"PATH=/usr/bin:/bin"}, dir_->path() / "minidlna.out");

    // Our own server, in the first namespace, over the same files.
    const std::string roots[] = {music.string()};
    platform::shell::set_library_roots(roots);
    pool_ = open_program_database(dir_->path() / "kalvestra.db");
    TrackSeeder seed(*pool_);
    const auto lib = seed.library("L");
    // Name to id, so a repeated name is seeded once: three tunes give two artists and two albums.
    // Albums are keyed by title alone, which holds as long as no two artists in the table share
    // one.
    std::map<std::string, std::string> artists, albums;
    for (const auto& t : tunes) {
      if (!artists.contains(t.artist)) artists[t.artist] = seed.artist(t.artist);
      const std::string& artist = artists[t.artist];
      const std::string folder = (music / t.file).parent_path().string();
      if (!albums.contains(t.album)) albums[t.album] = seed.album(lib, artist, t.album, "", folder);
      const std::string& album = albums[t.album];
      seed.track(lib, {.title = t.title, .artist_id = artist, .album_id = album, .track_number = t.track,
                       .path = (music / t.file).string()});
    }
    // With its advertiser and search responder, as the program starts it.
    core::dlna_server::ssdp::install_ssdp_tasks();
    own_ = new dlna::DlnaServer(dlna::DlnaConfig{"kt-own", own_uuid, own_port},
                                std::make_shared<dlna::SqliteLibraryProvider>(pool_));
    // The error is kept rather than thrown, and SetUp then fails each test with it.
    if (auto started = own_->start(); !started) failure_ = "own server: " + started.error().display();
  }
  // Our server goes before the pool its provider reads from, and both servers before the folder
  // that holds their files. Deleting a null pointer is harmless, but minidlna_ and pool_ are
  // called through and so are tested first.
  static void TearDownTestSuite() {
    delete own_;
    if (minidlna_) minidlna_->stop();
    delete minidlna_;
    if (pool_) pool_->close();
    pool_.reset();
    // The roots are state of the whole process, so they are emptied again.
    platform::shell::set_library_roots(std::span<const std::string>());
    delete dir_;
    delete net_;
  }
  // A missing namespace or tool skips the test, while a setup step that went wrong fails it.
  void SetUp() override {
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  static std::string minidlna_address() { return fmt::format("{}:8210", NetnsPair::second_ip); }
  static std::string own_address() { return fmt::format("{}:{}", NetnsPair::first_ip, own_port); }
  static std::string file_of(const Tune& t) { return read_file(dir_->path() / "music" / t.file); }

  // minidlna scans at start: its songs once it has all of them.
  static std::vector<catalog::RemoteSong> listed(const client::Server& server, const std::string& folder) {
    std::vector<catalog::RemoteSong> songs;
    wait_until(
        [&] {
          auto got = catalog::all_songs(server, folder, {});
          if (got) songs = std::move(*got);
          return songs.size() >= std::size(tunes);
        },
        event_deadline, std::chrono::milliseconds(500));
    return songs;
  }

  void expect_each_once(const client::Server& server, const std::vector<catalog::RemoteSong>& songs) {
    std::map<std::string, const catalog::RemoteSong*> by_title;
    // emplace refuses a title already present, which is how a song listed twice shows. The map
    // points into songs, which must stay unchanged meanwhile.
    for (const auto& s : songs) EXPECT_TRUE(by_title.emplace(s.title, &s).second) << "twice: " << s.title;
    ASSERT_EQ(songs.size(), std::size(tunes));
    for (const auto& t : tunes) {
      const auto found = by_title.find(t.title);
      ASSERT_NE(found, by_title.end()) << t.title;
      const auto& song = *found->second;
      EXPECT_EQ(song.artist, t.artist) << t.title;
      EXPECT_EQ(song.album, t.album) << t.title;
      EXPECT_EQ(song.track, t.track) << t.title;
      EXPECT_EQ(song.suffix, "flac") << t.title;
      const auto url = server.stream_url(song.id);
      ASSERT_TRUE(url) << url.error();
      const std::string want = file_of(t);
      const std::string got = fetch(*url);
      // Compared as a bool so that a failure prints the two sizes and not the bytes of both files.
      EXPECT_TRUE(got == want) << t.title << ": " << got.size() << " bytes from " << *url << ", want "
                               << want.size();
    }
  }

  // The first tune of `server`'s folder as the playback command prepares it
  // while a renderer plays (the whole file), from an account of kind "dlna"
  // that asks for MP3: never transcoded, the file in its own format.
  static void expect_prepared(const client::Server& server, const std::string& folder) {
    const auto songs = listed(server, folder);
    // Looked up by title, since the order of the listing is not part of what is checked.
    const auto song = std::ranges::find_if(songs, [](const auto& s) { return s.title == tunes[0].title; });
    ASSERT_NE(song, songs.end());
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    auto db = open_program_database(data.path() / "kalvestra.db");
    // The 1 is the id of the media_servers row inserted below. The rest is the song's id as the
    // server's listing gave it.
    const std::string path = "remote://1/_/" + song->id;
    // The rows form a chain: the file with this path belongs to library 3, which belongs to server
    // 1, whose url is the description's location. The values are joined into the SQL text, so none
    // may hold a single quote.
    exec(*db, "INSERT INTO media_servers (id, profil_id, name, kind, url, username, transcode_format) VALUES "
              "(1, 1, 'M', 'dlna', '" + server.location + "', '', 'mp3');"
              "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'R', 1);"
              "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES ('f', 3, '" + path +
              "', 'f', 'flac')");
    auto prepared = service::external_server::track_service::prepare(*db, path, 2);
    ASSERT_TRUE(prepared) << prepared.error();
    const auto cached = core::subsonic::stream::cached(path);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->ends_with(".flac")) << *cached;
    EXPECT_TRUE(read_file(*cached) == file_of(tunes[0]));
    {
      // The table of prepared files outlives this call, but the folder named data does not. Its
      // entries are dropped, under the table's own mutex, before the next server's test uses it.
      std::lock_guard lock(core::subsonic::stream::PREPARED().mutex);
      core::subsonic::stream::PREPARED().files.clear();
    }
    db->close();
  }

  static inline NetnsPair* net_ = nullptr;
  static inline TempDir* dir_ = nullptr;
  static inline Service* minidlna_ = nullptr;
  static inline std::shared_ptr<platform::db::Pool> pool_;
  static inline dlna::DlnaServer* own_ = nullptr;
  static inline std::string skip_, failure_;
};

TEST_F(DlnaClientNetnsTest, Minidlna) {
  std::optional<std::pair<client::Server, core::subsonic::client::ServerInfo>> connected;
  // minidlnad may not be listening yet, so connecting is retried until it answers or the wait runs
  // out.
  wait_until([&] {
    auto c = client::connect(minidlna_address());
    if (c) connected = std::move(*c);
    return connected.has_value();
  });
  ASSERT_TRUE(connected) << read_file(dir_->path() / "minidlna.out");
  const auto& [server, info] = *connected;
  // The client was given a host and port alone and had to find the path of the description itself.
  EXPECT_EQ(server.location, fmt::format("http://{}/rootDesc.xml", minidlna_address()));
  EXPECT_EQ(info.display_name, "kt-minidlna");
  EXPECT_EQ(info.unique_id, std::string("uuid:") + minidlna_uuid);

  const auto root = server.folders("0");
  ASSERT_TRUE(root) << root.error();
  ASSERT_FALSE(root->empty());
  // The music container holds each file under several views; the walk gives each once.
  const auto music = std::ranges::find_if(*root, [](const auto& f) { return f.id == "1"; });
  ASSERT_NE(music, root->end());
  // The name read from the container itself must agree with the title its parent listed.
  EXPECT_EQ(server.folder("1")->name, music->title);
  expect_each_once(server, listed(server, "1"));
  expect_prepared(server, "1");
}

TEST_F(DlnaClientNetnsTest, OwnServer) {
  // No retry is needed: start() returned before any test ran.
  const auto connected = client::connect(own_address());
  ASSERT_TRUE(connected) << connected.error();
  const auto& [server, info] = *connected;
  EXPECT_EQ(server.location, fmt::format("http://{}/description.xml", own_address()));
  EXPECT_EQ(info.unique_id, std::string("uuid:") + own_uuid);
  const auto root = server.folders("0");
  ASSERT_TRUE(root) << root.error();
  ASSERT_FALSE(root->empty());
  // Albums and folders both show each track.
  expect_each_once(server, listed(server, "0"));
  expect_prepared(server, "0");
}

TEST_F(DlnaClientNetnsTest, DiscoverFindsBothAndLeavesOursOut) {
  // The iterator points into the list passed in, so it is good only until that list is replaced.
  const auto named = [](const std::vector<client::Found>& found, std::string_view name) {
    return std::ranges::find_if(found, [&](const auto& f) { return f.name == name; });
  };
  const auto both = [&](const std::vector<client::Found>& found) {
    return named(found, "kt-minidlna") != found.end() && named(found, "kt-own") != found.end();
  };
  std::vector<client::Found> found;
  // Discovery is repeated because an answer can be missed or a server can still be starting. Each
  // round replaces found, so both servers must turn up in the same one.
  wait_until([&] {
    found = client::discover(std::chrono::seconds(2));
    return both(found);
  });
  ASSERT_TRUE(both(found)) << found.size() << " found; " << read_file(dir_->path() / "minidlna.out");
  const auto minidlna = named(found, "kt-minidlna");
  EXPECT_EQ(minidlna->id, std::string("uuid:") + minidlna_uuid);
  EXPECT_EQ(minidlna->location, fmt::format("http://{}/rootDesc.xml", minidlna_address()));
  // The address the answer came from, which places each server in its own namespace.
  EXPECT_EQ(minidlna->sender, *core::network_player::parse_ipv4(NetnsPair::second_ip));
  const auto own = named(found, "kt-own");
  EXPECT_EQ(own->id, std::string("uuid:") + own_uuid);
  EXPECT_EQ(own->location, fmt::format("http://{}/description.xml", own_address()));
  EXPECT_EQ(own->sender, *core::network_player::parse_ipv4(NetnsPair::first_ip));

  // The UDN the program keeps as "dlna_uuid" leaves ours out, in any case; minidlna stays.
  std::vector<client::Found> skipped;
  // The wait is for minidlna to be present, not for ours to be absent, as an empty answer would
  // meet that at once. With minidlna found, the absence of ours means it was left out.
  wait_until([&] {
    skipped = client::discover(std::chrono::seconds(2), std::string("UUID:") + own_uuid);
    return named(skipped, "kt-minidlna") != skipped.end();
  });
  EXPECT_NE(named(skipped, "kt-minidlna"), skipped.end());
  EXPECT_EQ(named(skipped, "kt-own"), skipped.end());
}

}  // namespace
}  // namespace kal::test

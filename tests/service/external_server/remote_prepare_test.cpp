// Remote tracks made playable, for each kind of server: the Subsonic front,
// the Jellyfin stand-in and a scripted UPnP media server on 127.0.0.1, over a
// real database file. Streams stall at a gate file the test opens, so no wait
// depends on the machine's speed.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <random>

#include "core/podcast/download/registry.hpp"
#include "core/subsonic/stream.hpp"
#include "core/tag_pattern/sanitize.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/pool.hpp"
#include "service/external_server/offline_copies.hpp"
#include "service/external_server/remote_fixture.hpp"
#include "service/external_server/track_service.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"
#include "support/random_bytes.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"

namespace kal::service::external_server {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dl = core::podcast::download;
namespace stream = core::subsonic::stream;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The same tests run against each kind of server through the Peer interface, which gives the
// account's columns, the song's id, a way to serve a file and a count of stream requests. The
// fixture starts the peer, records its account and one track in the database, and tests then call
// track_service::prepare with a mode: 0 returns at once, 1 waits for the head of the file, 2 for
// all of it. Results are read from the stream registry, the cache file and the download registry.
// These registries and the wait limits are process-wide, so the fixture resets them around each
// test.
constexpr const char* api_key = "0123456789abcdef0123456789abcdef";
// Appears both in the server's user list and in the account row, which must agree.
constexpr const char* user_id = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
// Larger than the 256 KiB head and than the 300,000-byte stall, so a stream can pass the head and
// still be incomplete.
constexpr std::size_t song_bytes = 1'000'000;

using kal::test::random_bytes;

// How a stream misbehaves: it stops after `stall_after` bytes until `gate`
// exists.
struct Faults {
  std::optional<std::uint64_t> stall_after;
  fs::path gate;
  // When set, the answer carries no length, and the size has to be estimated from the bitrate and
  // duration.
  bool no_length = false;
};

// One kind of server with one song.
class Peer {
 public:
  // Needed because the fixture owns its peer through a unique_ptr to this base class.
  virtual ~Peer() = default;
  virtual std::string kind() const = 0;
  // The media_servers columns of the account after (id, profil_id, name).
  virtual std::string account_values() const = 0;
  virtual std::string song_id() const = 0;
  // May be called again: the fixture first serves the file without faults, then a test can serve
  // it with some.
  virtual void serve(const fs::path& file, const Faults& faults) = 0;
  virtual std::size_t stream_requests() const = 0;
};

class SubsonicPeer final : public Peer {
 public:
  explicit SubsonicPeer(const fs::path& dir) : front_(dir, "http://127.0.0.1:9", "me", "pw", api_key) {}
  std::string kind() const override { return "subsonic"; }
  std::string account_values() const override {
    // The order must match the INSERT in SetUp: kind, url, username, api_key, user_id. The last is
    // NULL for this kind.
    return "'subsonic', '" + front_.base() + "', 'me', '" + api_key + "', NULL";
  }
  std::string song_id() const override { return "s1"; }
  void serve(const fs::path& file, const Faults& faults) override {
    Json script{{"file", file.string()}, {"headers", {{"Content-Type", "audio/flac"}}}};
    // The two keys go together: the stall position is of use only with the gate that ends it.
    if (faults.stall_after) {
      script["stall_after"] = *faults.stall_after;
      script["gate"] = faults.gate.string();
    }
    if (faults.no_length) script["no_length"] = true;
    front_.script(Json{{"stream", script}}.dump());
  }
  std::size_t stream_requests() const override {
    std::size_t n = 0;
    for (const auto& line : front_.log_lines()) n += Json::parse(line)["method"] == "stream";
    return n;
  }

 private:
  test::SubsonicFront front_;
};

// A server whose song id is not fixed in the test: the constructor asks the running server for it.
// Later calls to serve() replace the configuration but keep a single item in the same folder, so
// that the id found at the start still applies.
class JellyfinPeer final : public Peer {
 public:
  explicit JellyfinPeer(const fs::path& dir) : peer_(dir, config({})) { id_ = hex_id(); }
  std::string kind() const override { return "jellyfin"; }
  std::string account_values() const override {
    return "'jellyfin', '" + peer_.base() + "', 'Lecteur', '" + api_key + "', '" + user_id + "'";
  }
  std::string song_id() const override { return id_; }
  void serve(const fs::path& file, const Faults& faults) override {
    Json folder{{"count", 1}, {"stream", file.string()}};
    if (faults.stall_after) {
      folder["stall_after"] = *faults.stall_after;
      folder["gate"] = faults.gate.string();
    }
    if (faults.no_length) folder["no_length"] = true;
    peer_.configure(config(folder));
  }
  std::size_t stream_requests() const override {
    std::size_t n = 0;
    // Only paths ending in "/stream" count, so the listing made by hex_id() does not disturb the
    // totals.
    for (const auto& line : peer_.log()) n += line["path"].get<std::string>().ends_with("/stream");
    return n;
  }

 private:
  static Json config(Json folder) {
    // The constructor passes an empty folder; it gets one item all the same, otherwise hex_id()
    // would find no song.
    if (folder.is_null() || folder.empty()) folder = Json{{"count", 1}};
    return Json{{"users", {{{"Name", "Lecteur"}, {"Id", user_id}, {"Password", "pw"}}}},
                {"api_keys", {api_key}},
                {"views", {{{"Name", "Musique"}, {"Id", "music"}, {"CollectionType", "music"}}}},
                {"folders", {{"music", folder}}}};
  }
  // The stand-in's id of the folder's first item.
  std::string hex_id() const {
    auto backend =
        core::remote::Backend::restore(core::remote::Kind::Jellyfin, peer_.base(), "Lecteur",
                                       core::remote::Stored{{}, {}, std::string(api_key), user_id});
    // "music" is the id of the view declared in config(); the two must stay equal.
    auto songs = backend->all_songs("music", nullptr);
    // Throwing stops the test during construction instead of letting it go on with an empty id.
    if (!songs || songs->empty()) throw std::runtime_error("no song on the Jellyfin stand-in");
    return songs->front().id;
  }

  test::FakeJellyfin peer_;
  std::string id_;
};

// Runs a Python media server as a separate process and learns its port from a file that the server
// writes. account_values() needs that port, so start() or serve() must come first. Faults are
// ignored, which is why the stalling tests leave this kind out.
class DlnaPeer final : public Peer {
 public:
  explicit DlnaPeer(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir);
    std::ofstream(media()) << "";
  }
  std::string kind() const override { return "dlna"; }
  std::string account_values() const override {
    return "'dlna', 'http://127.0.0.1:" + port_ + "/desc.xml', '', NULL, NULL";
  }
  // %2F is an escaped slash: written plainly, it would add a segment to the remote path.
  std::string song_id() const override { return "ci%2F1"; }
  void serve(const fs::path& file, const Faults&) override {
    // The copy replaces the media file on each call, while the process below starts only once and
    // keeps its port.
    fs::copy_file(file, media(), fs::copy_options::overwrite_existing);
    if (server_) return;
    const auto port_file = dir_ / "port";
    server_.emplace(
        std::vector<std::string>{
            "/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_media_server.py",
            "--port-file", port_file.string(), "--log", (dir_ / "log").string(), "--media", media().string()},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_ / "out");
    // The wait also ends when the server dies, so a failed start is reported early. The second
    // check tells the two outcomes apart and covers a wait that ran out of time.
    if (!test::wait_until([&] { return fs::exists(port_file) || !server_->running(); }) ||
        !fs::exists(port_file))
      throw std::runtime_error("the media server did not start: " + test::read_file(dir_ / "out"));
    port_ = test::read_file(port_file);
  }
  std::size_t stream_requests() const override {
    std::size_t n = 0;
    std::ifstream in(dir_ / "log");
    // Counts only fetches of the media itself, not of the description. Without a log file the loop
    // reads nothing and the result is 0.
    for (std::string line; std::getline(in, line);) n += line.starts_with("get /media/");
    return n;
  }
  // The port is known once the server runs: serve() first.
  void start(const fs::path& file) { serve(file, {}); }

 private:
  fs::path media() const { return dir_ / "media.flac"; }
  fs::path dir_;
  std::string port_;
  // Empty until the first serve(). Declared last, so it is destroyed before the other members.
  std::optional<test::Service> server_;
};

using test::sql_text;

// Holds one peer of the kind named by the parameter, account 4 in library 3, and a single track.
// Tests change the peer's behaviour by calling serve() again before they prepare the track.
class Prepare : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    dl::durations() = {};
    // Restores the default limits, as one test shortens the wait for the head.
    track_service::waits() = {};
    reset_registry();
    source_ = dir_.path() / "song.flac";
    std::ofstream(source_, std::ios::binary) << random_bytes(song_bytes, 7);
    if (GetParam() == "subsonic") peer_ = std::make_unique<SubsonicPeer>(dir_.path() / "peer");
    if (GetParam() == "jellyfin") peer_ = std::make_unique<JellyfinPeer>(dir_.path() / "peer");
    // This kind has to be running before account_values() is read for the INSERT below, or its URL
    // would have no port.
    if (GetParam() == "dlna") {
      auto dlna = std::make_unique<DlnaPeer>(dir_.path() / "peer");
      dlna->start(source_);
      peer_ = std::move(dlna);
    }
    peer_->serve(source_, {});
    pool_ = test::open_program_database(dir_.path() / "kalvestra.db");
    test::exec(*pool_,
               "INSERT INTO media_servers (id, profil_id, name, kind, url, username, api_key, user_id) "
               "VALUES (4, 1, 'S', " +
                   peer_->account_values() +
                   ");"
                   "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'R', 4)");
    path_ = add_track(peer_->song_id(), "flac");
  }
  void TearDown() override {
    // Opened before the waits, so that a stalled stream can move again and its download can end.
    std::ofstream(gate()) << "";
    for (const auto& file : {cache_file("flac"), cache_file("dsf")})
      if (auto running = dl::get(file)) {
        // Set before waiting: the rest of the file is no longer wanted, and the wait is only for
        // the download to stop.
        running->cancelled = true;
        (void)running->wait_for(UINT64_MAX, 60s);
      }
    // Covers downloads under other names too, such as the transcoded "-320.mp3" file, before the
    // registry is cleared and the pool closed.
    test::wait_until([] {
      std::lock_guard lock(dl::ACTIVE().mutex);
      return dl::ACTIVE().downloads.empty();
    });
    reset_registry();
    pool_->close();
  }

  static void reset_registry() { test::reset_stream_registry(); }

  std::string add_track(const std::string& song, const std::string& extension) {
    const std::string path = "remote://4/_/" + song;
    // The row id joins song and extension. The duration of 30 seconds matters: the transcoding
    // test derives its expected size from it.
    test::exec(*pool_, "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES (" +
                           sql_text(song + extension) + ", 3, " + sql_text(path) + ", 'f', " +
                           sql_text(extension) +
                           ");"
                           "INSERT INTO library_cache (path, duration, bitrate) VALUES (" +
                           sql_text(path) + ", 30.0, 900)");
    return path;
  }

  // The id goes through the same clean-up as a file name component, so an id with special
  // characters still gives the path that prepare() uses.
  fs::path cache_file(const std::string& extension) const {
    return stream::cache_root() / "4" / (core::tag_pattern::component(peer_->song_id()) + "." + extension);
  }
  fs::path gate() const { return dir_.path() / "gate"; }
  Faults stalled(std::uint64_t after) const { return Faults{after, gate(), false}; }

  static std::string bytes_of(const fs::path& file) { return test::read_file(file); }

  test::TempDir dir_;
  fs::path source_;
  std::unique_ptr<Peer> peer_;
  std::shared_ptr<platform::db::Pool> pool_;
  std::string path_;
};

// Every byte of a registered track through the players' reader.
std::string read_all(const std::string& path) {
  auto opened = stream::open(path);
  // Failures come back as text in angle brackets, so a comparison with the song's bytes fails and
  // shows the cause.
  if (!opened || !*opened) return "<not opened>";
  std::string out;
  std::uint8_t buffer[65536];
  // The bound keeps a reader that never reports its end from hanging the test; 100,000 reads of up
  // to 64 KiB are far more than the song needs.
  for (int i = 0; i < 100000; ++i) {
    // The offset is what has been gathered so far, so a short read simply continues from there; 0
    // bytes marks the end.
    auto n = (*opened)->source->read_at(out.size(), buffer, sizeof buffer);
    if (!n) return "<read failed: " + n.error() + ">";
    if (*n == 0) break;
    out.append(reinterpret_cast<const char*>(buffer), *n);
  }
  return out;
}

TEST_P(Prepare, TheWholeFileThenNoRequest) {
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 2));
  const fs::path cache = cache_file("flac");
  EXPECT_EQ(stream::cached(path_), cache.string());
  EXPECT_EQ(bytes_of(cache), bytes_of(source_));
  EXPECT_EQ(peer_->stream_requests(), 1u);
  // A second play reuses the file, whatever the mode.
  for (std::uint8_t mode : {0, 1, 2}) {
    // Forgets the registered path, so each mode has to find the file on disk again and not in
    // memory.
    reset_registry();
    ASSERT_TRUE(track_service::prepare(*pool_, path_, mode));
    EXPECT_EQ(stream::cached(path_), cache.string());
  }
  EXPECT_EQ(peer_->stream_requests(), 1u);
  EXPECT_EQ(read_all(path_), bytes_of(source_));
}

TEST_P(Prepare, AnOfflineCopyWinsUntilItsFileIsGone) {
  const fs::path copy = dir_.path() / "copy.flac";
  std::ofstream(copy, std::ios::binary) << "offline bytes";
  // The size of 13 is the length of "offline bytes", so the row agrees with its file.
  test::exec(*pool_, "INSERT INTO offline_tracks (path, server_id, file, size) VALUES (" + sql_text(path_) +
                         ", 4, " + sql_text(copy.string()) + ", 13)");
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 2));
  EXPECT_EQ(stream::cached(path_), copy.string());
  EXPECT_EQ(peer_->stream_requests(), 0u);
  // The row stays and only its file goes: prepare() must check the disk and fall back to a
  // download into the cache.
  fs::remove(copy);
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 2));
  EXPECT_EQ(stream::cached(path_), cache_file("flac").string());
  EXPECT_EQ(peer_->stream_requests(), 1u);
}

TEST_P(Prepare, AnEmptyCacheFileIsFetchedAgain) {
  fs::create_directories(cache_file("flac").parent_path());
  // A file of zero bytes must not pass for a cached song, or the track would play as empty.
  std::ofstream(cache_file("flac")).flush();
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 2));
  EXPECT_EQ(peer_->stream_requests(), 1u);
  EXPECT_EQ(bytes_of(cache_file("flac")), bytes_of(source_));
}

TEST_P(Prepare, WhatIsNotPrepared) {
  // A local path succeeds with nothing to do and is not registered, as the check two lines below
  // confirms.
  EXPECT_TRUE(track_service::prepare(*pool_, "/music/a.flac", 1));
  // The byte 0xff is never valid in UTF-8. Such a path also succeeds without any work, unlike the
  // malformed remote paths below.
  EXPECT_TRUE(track_service::prepare(*pool_, std::string("remote://4/_/\xff"), 1));
  EXPECT_FALSE(stream::cached("/music/a.flac"));
  // In order: an account that is not a number, an empty song id, and an account with no row.
  const std::pair<std::string, std::string_view> refused[] = {
      {"remote://x/_/s1", "chemin distant invalide"},
      {"remote://4/_/", "chemin distant invalide"},
      {"remote://9/_/s1", "serveur supprimé"},
  };
  for (const auto& [path, text] : refused) {
    auto r = track_service::prepare(*pool_, path, 1);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), text) << path;
  }
  test::exec(*pool_, "UPDATE media_servers SET enabled = 0 WHERE id = 4");
  auto off = track_service::prepare(*pool_, path_, 1);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "serveur désactivé");
  // None of the cases above reached the server: refusals come before any stream request.
  EXPECT_EQ(peer_->stream_requests(), 0u);
}

// Each value needs its branch in SetUp; without one peer_ would stay null and SetUp would
// dereference it.
INSTANTIATE_TEST_SUITE_P(Kinds, Prepare, testing::Values("subsonic", "jellyfin", "dlna"),
                         [](const auto& info) { return info.param; });

// Streams that stall: a Subsonic or Jellyfin server (the UPnP stand-in sends
// its files whole).
class PrepareStream : public Prepare {};

TEST_P(PrepareStream, ModeOneReturnsAfter256KiBAndTheFileReadsOnWhileItGrows) {
  // 300,000 bytes is past the 262,144 of the head but short of the 1,000,000 of the song: mode 1
  // can return, and the download cannot be complete.
  peer_->serve(source_, stalled(300'000));
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 1));
  const fs::path cache = cache_file("flac");
  auto running = dl::get(cache);
  ASSERT_TRUE(running);
  EXPECT_GE(running->progress().first, track_service::head_bytes);
  EXPECT_FALSE(running->snapshot().done);
  EXPECT_EQ(stream::cached(path_), cache.string());
  // Reads on another thread, because the reader has to wait for bytes that arrive only once the
  // gate opens below.
  auto read = std::async(std::launch::async, [&] { return read_all(path_); });
  std::ofstream(gate()) << "";
  EXPECT_EQ(read.get(), bytes_of(source_));
  ASSERT_TRUE(running->wait_for(UINT64_MAX, 60s));
  EXPECT_EQ(bytes_of(cache), bytes_of(source_));
}

TEST_P(PrepareStream, ModeZeroReturnsAtOnce) {
  // No byte of the body is sent, so a return here proves that mode 0 waits for none.
  peer_->serve(source_, stalled(0));
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 0));
  auto running = dl::get(cache_file("flac"));
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->snapshot().done);
  EXPECT_EQ(stream::cached(path_), cache_file("flac").string());
  std::ofstream(gate()) << "";
  ASSERT_TRUE(running->wait_for(UINT64_MAX, 60s));
  EXPECT_EQ(bytes_of(cache_file("flac")), bytes_of(source_));
}

TEST_P(PrepareStream, AStallIsTooSlowAndTheTrackStaysRegistered) {
  track_service::waits().head = 1s;
  // 102,400 bytes is less than the 262,144 of the head, so the wait must run into its one-second
  // limit.
  peer_->serve(source_, stalled(100 * 1024));
  auto r = track_service::prepare(*pool_, path_, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "téléchargement trop lent");
  // The failure ends only the wait: the path stays registered and its download goes on.
  EXPECT_EQ(stream::cached(path_), cache_file("flac").string());
  EXPECT_TRUE(dl::get(cache_file("flac")));
}

TEST_P(PrepareStream, ADsdFileInModeOneWaitsForTheWholeFile) {
  // Stored in capitals, while the cache file is expected with "dsf": the extension is matched
  // whatever its case.
  test::exec(*pool_, "UPDATE library_files SET extension = 'DSF' WHERE path = " + sql_text(path_));
  peer_->serve(source_, stalled(300'000));
  // Runs on its own thread because it blocks until the gate opens, which this thread does further
  // down.
  auto prepared = std::async(std::launch::async, [&] { return track_service::prepare(*pool_, path_, 1); });
  const fs::path cache = cache_file("dsf");
  ASSERT_TRUE(test::wait_until([&] {
    auto running = dl::get(cache);
    // 300,000 bytes is already past the head, where a FLAC file in mode 1 would have been ready.
    return running && running->progress().first >= 300'000;
  }));
  // The stream waits at the gate: preparation cannot have ended.
  EXPECT_EQ(prepared.wait_for(0s), std::future_status::timeout);
  std::ofstream(gate()) << "";
  auto r = prepared.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(bytes_of(cache), bytes_of(source_));
}

// A transcoded MP3 stream without a length: the reader tells its expected
// size (320 kbit/s × 30 s) as the stream's length while it downloads.
TEST_P(PrepareStream, ATranscodedStreamWithoutALengthHasItsExpectedSize) {
  // The UPDATE has no WHERE, as the test database holds a single account.
  test::exec(*pool_, "UPDATE media_servers SET transcode_format = 'mp3', transcode_bitrate = 320");
  peer_->serve(source_, Faults{300'000, gate(), true});
  ASSERT_TRUE(track_service::prepare(*pool_, path_, 1));
  // The bitrate is part of the file name, which keeps a transcoded stream apart from the original
  // in the cache.
  const fs::path cache =
      stream::cache_root() / "4" / (core::tag_pattern::component(peer_->song_id()) + "-320.mp3");
  EXPECT_EQ(stream::cached(path_), cache.string());
  auto running = dl::get(cache);
  ASSERT_TRUE(running);
  // 320,000 bits per second / 8 × 30 seconds = 1,200,000 bytes. The file served has 1,000,000, so
  // this value can only come from the estimate.
  EXPECT_EQ(running->expected.load(), 1'200'000u);
  auto opened = stream::open(path_);
  ASSERT_TRUE(opened && *opened);
  // The gate is still closed, so the source is marked as growing and reports the estimate and not
  // the bytes received.
  EXPECT_TRUE((*opened)->growing);
  EXPECT_EQ((*opened)->source->size(), 1'200'000u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrepareStream, testing::Values("subsonic", "jellyfin"),
                         [](const auto& info) { return info.param; });

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::service::external_server

// The sync driver against supysonic behind the Subsonic front, on a real
// database file: events and their payloads, chunks, an unchanged second run,
// a local library, a cancel while listing, an unreachable server; and the
// outbox replay over a scripted port.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "core/subsonic/client_text.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/remote_client.hpp"
#include "service/external_server/server_port.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/import_guard.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"

namespace {

namespace db = kal::platform::db;
namespace sync = kal::service::external_server::sync_service;
namespace feedback = kal::service::external_server::feedback_service;
namespace imp = kal::service::library::import;
using kal::entity::server::Feedback;
using kal::test::exec;
using kal::test::text_of;
using Json = nlohmann::json;

// Runs the sync and the replay of queued feedback from end to end and judges them by database
// rows, emitted events and server logs. The SyncDriverTest cases share one server, built once
// because it indexes 250 tracks, but each has its own database with account 4 and library 7. What
// a test stars, rates or creates on that server therefore stays for the following ones. The
// Jellyfin test brings its own server, and the OutboxTest cases replace delivery by a function in
// the installed ServerPort, which is process-wide.
constexpr const char* user = "lecteur";
constexpr const char* password = "secret";
constexpr const char* api_key = "cle-api";
// Chosen against chunks of 100: two full ones and a last one of 50, so the counts can be 100, 200
// and 250.
constexpr int track_count = 250;

// Members are destroyed in reverse order: the front stops before the server it forwards to, and
// the folder both use goes last.
struct Peer {
  kal::test::TempDir dir;
  std::unique_ptr<kal::test::Supysonic> supysonic;
  std::unique_ptr<kal::test::SubsonicFront> front;
  std::string folder;
};
// Built and freed by SyncDriverTest; null outside that suite.
Peer* peer = nullptr;

struct Event {
  std::string name;
  Json payload;
};

// Records events in the order they arrive. The lock lets the emitter be called from another thread
// while the test reads.
class Events {
 public:
  // The returned function keeps a pointer to this object, which must outlive the run it is given
  // to.
  kal::helper::event::Emitter emitter(std::function<void(const std::string&)> also = {}) {
    return [this, also](std::string_view name, std::string payload) {
      {
        const std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), Json::parse(payload)});
      }
      // Called after the event is stored and outside the lock, so the callback may call all()
      // without a deadlock. It runs inside the sync, at the very moment of the event, which is how
      // the tests cancel or like midway.
      if (also) also(std::string(name));
    };
  }
  // A copy, so that the caller can keep references into it.
  std::vector<Event> all() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

class SyncDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (peer != nullptr) return;
    peer = new Peer;
    kal::test::make_subsonic_tracks(peer->dir.path() / "music", track_count);
    peer->supysonic = std::make_unique<kal::test::Supysonic>(peer->dir.path() / "supysonic",
                                                             peer->dir.path() / "music", user, password);
    // The front forwards to the address of supysonic, which must exist first.
    peer->front = std::make_unique<kal::test::SubsonicFront>(peer->dir.path() / "front", peer->supysonic->base(),
                                                             user, password, api_key);
    kal::core::subsonic::client::Server server{
        peer->front->base(),
        kal::core::subsonic::client::Auth{kal::core::subsonic::client::Auth::ApiKey{api_key}}};
    auto folders = server.music_folders();
    // A failed call leaves the folder empty, and SetUp then fails each test with that as the
    // reason.
    if (folders && !folders->empty()) peer->folder = folders->front().id;
  }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(peer->folder.empty());
    // Undoes the port a previous test may have left; tests that need delivery install their own
    // after this.
    kal::service::external_server::install_server_port(kal::service::external_server::inert_server_port());
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    add_account(peer->front->base());
  }
  void TearDown() override { pool_->close(); }

  // Fixed ids: account 4 is the one in mirrored paths and in the outbox, library 7 the one
  // sync_once runs. No password is stored, so the run has to work with the API key.
  void add_account(const std::string& url) {
    exec(*pool_, "INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key) VALUES (4, 1, "
                 "'subsonic', 'Nuage', '" + url + "', '" + user + "', '" + api_key + "');"
                 "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, 'Ma "
                 "bibliothèque', 4, '" + peer->folder + "')");
  }

  // Holds the import guard for one run and frees it on return, so runs can follow one another
  // inside a test. A guard already held gives an error, not a wait.
  kal::Result<void> sync_once(Events& events, std::function<void(const std::string&)> also = {}) {
    auto guard = imp::try_start();
    if (!guard) return kal::fail("deja_en_cours");
    return sync::sync_library(events.emitter(std::move(also)), pool_, *guard, 7);
  }
  // Returns the single text value of any query, not just a count.
  std::string count(std::string_view sql) { return text_of(*pool_, sql); }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(SyncDriverTest, FirstRunInChunksThenUnchanged) {
  Events first;
  ASSERT_TRUE(sync_once(first)) << "sync";
  const auto events = first.all();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().name, "import-start");
  // The directory is the name of the account, "Nuage", not that of the library.
  EXPECT_EQ(events.front().payload, Json::parse(R"({"library_id":7,"directory":"Nuage"})"));
  EXPECT_EQ(events.back().name, "import-complete");
  // Listing, then saving, then the end: never back.
  const std::map<std::string, int> rank = {
      {"import-start", 0}, {"import-listing", 1}, {"import-progress", 2}, {"import-complete", 3}};
  std::vector<std::uint64_t> currents;
  int last_rank = 0;
  for (const auto& e : events) {
    ASSERT_TRUE(rank.contains(e.name)) << e.name;
    // Equal ranks may repeat, as with several progress events; a lower one after a higher one
    // fails.
    EXPECT_GE(rank.at(e.name), last_rank) << e.name;
    last_rank = rank.at(e.name);
    if (e.name == "import-progress") currents.push_back(e.payload["current"]);
  }
  ASSERT_FALSE(currents.empty());
  // Each sent count closes a chunk of 100; the first and the last are always sent.
  EXPECT_EQ(currents.front(), 100u);
  // 200 is accepted but not required: a middle count may be left out, so the exact list is not
  // compared.
  for (auto c : currents) EXPECT_TRUE(c == 100 || c == 200 || c == 250) << c;
  const Json* last_progress = nullptr;
  for (const auto& e : events)
    if (e.name == "import-progress") last_progress = &e.payload;
  EXPECT_EQ((*last_progress)["current"], 250);
  EXPECT_EQ((*last_progress)["total"], 250);
  EXPECT_EQ((*last_progress)["percent"], 100);
  EXPECT_EQ((*last_progress)["added"], 250);
  const Json& done = events.back().payload;
  EXPECT_EQ(done["total"], 250);
  EXPECT_EQ(done["cancelled"], false);
  EXPECT_EQ(done["skipped"], 0);
  EXPECT_EQ(count("SELECT count(*) FROM library_files WHERE library_id = 7 AND status = 'indexed'"), "250");
  EXPECT_EQ(count("SELECT count(*) FROM library_tracks WHERE library_id = 7"), "250");
  // SQLite gives a comparison as 1 or 0, so "1" means that the time is set.
  EXPECT_EQ(count("SELECT last_sync_at IS NOT NULL FROM media_servers WHERE id = 4"), "1");
  EXPECT_EQ(count("SELECT group_concat(integrity_check) FROM pragma_integrity_check"), "ok");

  // Ids and times together: rows deleted and written again would show even if their number stayed
  // 250.
  const std::string before = count("SELECT group_concat(id || ':' || modified_at, ',') FROM library_files");
  // Starts here so that the closing line looked for below can only be that of the second run.
  kal::test::LogLines log;
  Events second;
  ASSERT_TRUE(sync_once(second));
  EXPECT_EQ(count("SELECT group_concat(id || ':' || modified_at, ',') FROM library_files"), before);
  const auto second_events = second.all();
  const Json* again = nullptr;
  for (const auto& e : second_events)
    if (e.name == "import-progress") again = &e.payload;
  ASSERT_NE(again, nullptr);
  // The progress counts the songs gone through, not those written: current reaches 250 while added
  // stays 0.
  EXPECT_EQ((*again)["added"], 0);
  EXPECT_EQ((*again)["current"], 250);
  EXPECT_TRUE(log.contains("Ma bibliothèque synchronisée en")) << "closing line";
  EXPECT_TRUE(log.contains(": 0 écrits, 0 retirés"));
}

TEST_F(SyncDriverTest, LocalLibraryFailsBetweenTheEvents) {
  // Two ways of being local: library 8 has no server, library 7 has one but loses its folder. Both
  // must give the same error.
  exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (8, 1, 'Locale');"
               "UPDATE library SET remote_folder_id = NULL WHERE id = 7");
  for (std::int64_t id : {7, 8}) {
    Events events;
    auto guard = imp::try_start();
    ASSERT_TRUE(guard);
    const auto outcome = sync::sync_library(events.emitter(), pool_, *guard, id);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "bibliothèque locale");
    const auto all = events.all();
    // Start and end, without a listing: the end is sent even on failure, so whoever follows the
    // events is not left waiting.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "import-start");
    EXPECT_EQ(all[1].name, "import-complete");
    EXPECT_EQ(all[1].payload["total"], 0);
    EXPECT_EQ(all[1].payload["cancelled"], false);
  }
  // No library row: no event at all.
  Events none;
  // The guards of the loop are gone by now, each having ended with its turn.
  auto guard = imp::try_start();
  ASSERT_TRUE(guard);
  EXPECT_FALSE(sync::sync_library(none.emitter(), pool_, *guard, 99));
  EXPECT_TRUE(none.all().empty());
}

TEST_F(SyncDriverTest, CancelWhileListingWritesNothing) {
  Events events;
  // The cancel is asked for from inside the listing event. The run still returns success: a cancel
  // is reported in the payload, not as an error.
  ASSERT_TRUE(sync_once(events, [](const std::string& name) {
    if (name == "import-listing") imp::request_cancel();
  }));
  const auto all = events.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().name, "import-complete");
  EXPECT_EQ(all.back().payload["cancelled"], true);
  EXPECT_EQ(all.back().payload["total"], 250);
  for (const auto& e : all) EXPECT_NE(e.name, "import-progress");
  EXPECT_EQ(count("SELECT count(*) FROM library_files"), "0");
  // A cancelled run does not count as a sync, so the time stays empty.
  EXPECT_EQ(count("SELECT last_sync_at IS NULL FROM media_servers WHERE id = 4"), "1");
}

TEST_F(SyncDriverTest, UnreachableServerWithAndWithoutOutbox) {
  exec(*pool_, "UPDATE media_servers SET url = 'http://127.0.0.1:9' WHERE id = 4");
  // No pending row: the listing is what fails.
  Events plain;
  const auto listed = sync_once(plain);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(kal::core::subsonic::client::is_unreachable(listed.error())) << listed.error();
  // A pending like meets the closed port first: the run ends there, the row stays.
  kal::service::external_server::ServerPort port;
  // The text is what matters: an error beginning with "serveur injoignable" is taken as out of
  // reach, which keeps the row and ends the run.
  port.deliver = [](db::Pool&, kal::service::external_server::ServerClient&, const std::string&,
                    const Feedback&) -> kal::Result<void> { return kal::fail("serveur injoignable : refusé"); };
  kal::service::external_server::install_server_port(std::move(port));
  exec(*pool_, "INSERT INTO server_outbox (server_id, action, song_id) VALUES (4, 'star', 'x')");
  Events queued;
  const auto replay = sync_once(queued);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error(), "serveur injoignable : refusé");
  EXPECT_EQ(count("SELECT count(*) FROM server_outbox"), "1");
  // The replay comes before the listing, so no song had been counted yet.
  EXPECT_EQ(queued.all().back().payload["total"], 0);
}

TEST_F(SyncDriverTest, ServerPlaylistsMirrored) {
  const kal::core::subsonic::client::Server server{
      peer->front->base(), kal::core::subsonic::client::Auth{kal::core::subsonic::client::Auth::ApiKey{api_key}}};
  // Called on the spot: it runs the first sync, then returns the two lowest paths with a blank
  // between them. The split below relies on paths without blanks.
  const std::string folder_songs = [&] {
    Events events;
    EXPECT_TRUE(sync_once(events));
    return count("SELECT group_concat(path, ' ') FROM (SELECT path FROM library_files ORDER BY path LIMIT 2)");
  }();
  // The song ids of two mirrored tracks, the first one twice on the server.
  const auto id_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  const std::string a = id_of(folder_songs.substr(0, folder_songs.find(' ')));
  const std::string b = id_of(folder_songs.substr(folder_songs.find(' ') + 1));
  // The server gets a, b, a under a name with blanks around it; the mirror must trim the name and
  // cope with the repeated song.
  const std::vector<std::pair<std::string, std::string>> params = {
      {"name", "  Soirée  "}, {"songId", a}, {"songId", b}, {"songId", a}};
  const auto created = server.call("createPlaylist", params);
  ASSERT_TRUE(created) << created.error();
  // A local playlist at position 4, so the mirrored one has to land at 5, after it.
  exec(*pool_, "INSERT INTO playlists (profil_id, name, position) VALUES (1, 'Locale', 4)");
  Events again;
  ASSERT_TRUE(sync_once(again));
  // Two tracks are counted, not three: the second a cannot be a second item, so its id is kept in
  // remote_extra.
  EXPECT_EQ(count("SELECT name || '|' || color || '|' || icon || '|' || position || '|' || source_id || '|' || "
                  "track_count || '|' || COALESCE(remote_extra, 'NULL') FROM playlists WHERE server_id = 4"),
            "Soirée|#0ea5e9|material-symbols:cloud-outline-rounded|5|4|2|[\"" + a + "\"]");
  // Read in sort_index order, the items must give a then b, the order on the server.
  EXPECT_EQ(count("SELECT group_concat(f.path, ' ') FROM (SELECT library_track_id FROM playlist_items ORDER BY "
                  "sort_index) i JOIN library_tracks t ON t.id = i.library_track_id JOIN library_files f ON f.id = "
                  "t.file_id"),
            folder_songs);
  // Gone from the server: gone here; the local playlist stays.
  auto listed = server.call("getPlaylists");
  ASSERT_TRUE(listed);
  // The playlist made above is the only one on the server, hence index 0. Deleting it also leaves
  // the shared server as it was for the other tests.
  const std::string remote = kal::core::subsonic::client::id_of((*listed)["playlists"]["playlist"][0]["id"]).value();
  const std::vector<std::pair<std::string, std::string>> gone = {{"id", remote}};
  ASSERT_TRUE(server.call("deletePlaylist", gone));
  Events last;
  ASSERT_TRUE(sync_once(last));
  EXPECT_EQ(count("SELECT group_concat(name) FROM playlists"), "Locale");
}

TEST_F(SyncDriverTest, BackOnlineTheServerHoldsWhatTheUserDid) {
  namespace ext = kal::service::external_server;
  Events first;
  ASSERT_TRUE(sync_once(first));
  // Cuts the joined paths at the blanks and keeps the last part of each. For the last path find
  // returns npos, which min brings back to the length of the text.
  const auto ids = [&] {
    std::vector<std::string> out;
    const std::string paths = count("SELECT group_concat(path, ' ') FROM (SELECT path FROM library_files ORDER BY "
                                    "path LIMIT 3)");
    for (std::size_t at = 0; at < paths.size();) {
      const std::size_t end = std::min(paths.find(' ', at), paths.size());
      const std::string path = paths.substr(at, end - at);
      out.push_back(path.substr(path.rfind('/') + 1));
      at = end + 1;
    }
    return out;
  }();
  ASSERT_EQ(ids.size(), 3u);
  ext::ServerPort port;
  // The program's own functions, so the sends below really try the network.
  port.server = ext::account_client;
  port.deliver = feedback::deliver;
  ext::install_server_port(std::move(port));
  // The server is away: like, rate, play; a rating the proxy will turn away.
  exec(*pool_, "UPDATE media_servers SET url = 'http://127.0.0.1:9' WHERE id = 4");
  // Each call meets the closed port and ends as a row of the outbox, as the query after them
  // checks, in the order of the calls.
  feedback::send_to(*pool_, 4, ids[0], Feedback::star(true));
  feedback::send_to(*pool_, 4, ids[1], Feedback::rating(4));
  feedback::send_to(*pool_, 4, ids[2], Feedback::rating(2));
  feedback::send_to(*pool_, 4, ids[0], Feedback::scrobble(1'700'000'000'000));
  EXPECT_EQ(count("SELECT group_concat(action, ',') FROM (SELECT action FROM server_outbox ORDER BY id)"),
            "star,rating,rating,scrobble");
  // The like as the command records it here.
  const std::string liked = count("SELECT path FROM library_files WHERE path LIKE '%/" + ids[0] + "'");
  // send_to speaks to the server alone; the local like is a separate row, and the sync must not
  // take it away.
  exec(*pool_, "INSERT INTO track_liked (profil_id, path, source_id) VALUES (1, '" + liked + "', 4)");
  exec(*pool_, "UPDATE media_servers SET url = '" + peer->front->base() + "' WHERE id = 4");
  // Back, behind a proxy that answers the first setRating of the second song 405.
  peer->front->script(Json{{"setRating",
                            {{"status", 405}, {"headers", {{"Content-Type", "text/html"}}},
                             {"body", "<html>405 Not Allowed</html>"}, {"times", 1}}}}
                          .dump());
  // Leaves only the calls of the run that follows in the log.
  peer->front->clear_log();
  kal::test::LogLines log;
  Events back;
  ASSERT_TRUE(sync_once(back));
  // The front is shared: the script is emptied so that the next tests reach the real server.
  peer->front->script("{}");
  EXPECT_EQ(count("SELECT count(*) FROM server_outbox"), "0");
  EXPECT_TRUE(log.contains("en attente refusé")) << "the 405 dropped";
  std::vector<std::string> methods;
  // The sync makes calls of its own, for the listing among others; only the three feedback methods
  // are kept.
  for (const auto& line : peer->front->log_lines()) {
    const std::string method = Json::parse(line)["method"];
    if (method == "star" || method == "setRating" || method == "scrobble") methods.push_back(method);
  }
  // The order of the outbox. The first setRating is the one answered 405: it is dropped, not tried
  // again, and the second one and the play still go out.
  EXPECT_EQ(methods, (std::vector<std::string>{"star", "setRating", "setRating", "scrobble"}));
  const kal::core::subsonic::client::Server server{
      peer->front->base(), kal::core::subsonic::client::Auth{kal::core::subsonic::client::Auth::ApiKey{api_key}}};
  const std::vector<std::pair<std::string, std::string>> third = {{"id", ids[2]}};
  auto song = server.call("getSong", third);
  ASSERT_TRUE(song) << song.error();
  // An absent rating reads as 0, so this fails cleanly if the server kept none.
  EXPECT_EQ((*song)["song"].value("userRating", 0), 2);
  auto starred = server.call("getStarred");
  ASSERT_TRUE(starred) << starred.error();
  EXPECT_NE(starred->dump().find(ids[0]), std::string::npos);
  // The like stays; the mirror reads the rating back.
  EXPECT_EQ(count("SELECT count(*) FROM track_liked WHERE path = '" + liked + "'"), "1");
  EXPECT_EQ(count("SELECT CAST(t.rating AS INTEGER) FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                  "WHERE f.path LIKE '%/" + ids[2] + "'"),
            "2");
}

TEST_F(SyncDriverTest, ALikeGivenDuringTheSyncStays) {
  namespace ext = kal::service::external_server;
  Events first;
  ASSERT_TRUE(sync_once(first));
  // The last path: the other tests of the shared server star the first ones.
  const std::string path = count("SELECT path FROM library_files ORDER BY path DESC LIMIT 1");
  const std::string id = path.substr(path.rfind('/') + 1);
  // The like reaches the server only after its listing.
  ext::ServerPort port;
  port.server = ext::account_client;
  // Reports success without sending anything, so the server does not learn of the like, neither
  // now nor at the next sync.
  port.deliver = [](db::Pool&, ext::ServerClient&, const std::string&, const Feedback&) -> kal::Result<void> {
    return {};
  };
  ext::install_server_port(std::move(port));
  bool liked = false;
  Events second;
  ASSERT_TRUE(sync_once(second, [&](const std::string& name) {
    // Acts on the first listing event only; a second like would break the counts below.
    if (name != "import-listing" || liked) return;
    liked = true;
    exec(*pool_, "INSERT INTO track_liked (profil_id, path, source_id) VALUES (1, '" + path + "', 4)");
    feedback::send_to(*pool_, 4, id, Feedback::star(true));
  }));
  ASSERT_TRUE(liked);
  // The server's list lacks the star, and yet the like stays, because it was given while the run
  // was going on.
  EXPECT_EQ(count("SELECT count(*) FROM track_liked WHERE path = '" + path + "'"), "1");
  // The next sync follows the server again.
  Events third;
  ASSERT_TRUE(sync_once(third));
  // This time the like is older than the run, and the server still has no star, so the mirror
  // removes it.
  EXPECT_EQ(count("SELECT count(*) FROM track_liked WHERE path = '" + path + "'"), "0");
}

// The mirror by natural keys: tracks with their album and artists, albums,
// artists, likes.
std::string mirror_dump(db::Pool& pool) {
  // Row ids are left out, as they may differ between two databases. NULL numbers become empty
  // text, or they would erase their line. The totals on the last line catch what the joins hide,
  // such as an album left without tracks.
  return text_of(pool,
                 "SELECT group_concat(line, char(10)) FROM (SELECT f.path || '|' || f.modified_at || '|' || "
                 "a.title_normalized || '|' || a.album_dir || '|' || COALESCE(t.disc_number, '') || '|' || "
                 "COALESCE(t.track_number, '') || '|' || ar.name AS line FROM library_tracks t JOIN library_files f "
                 "ON f.id = t.file_id JOIN library_albums a ON a.id = t.library_album_id JOIN artists ar ON ar.id = "
                 "t.artist_id ORDER BY f.path)") +
         "\n" +
         text_of(pool, "SELECT count(*) || ' albums, ' || (SELECT count(*) FROM artists) || ' artists, ' || "
                       "(SELECT count(*) FROM library_album_artists) || ' album artists, ' || (SELECT count(*) FROM "
                       "library_cache) || ' cache, ' || (SELECT count(*) FROM track_liked) || ' likes' FROM "
                       "library_albums");
}

TEST_F(SyncDriverTest, CancelledAnywhereThenSyncedEqualsOneSync) {
  Events once;
  ASSERT_TRUE(sync_once(once));
  const std::string reference = mirror_dump(*pool_);
  // Cancelled at the listing, or after the first chunk (the one progress
  // always sent before the last).
  for (int stop_after : {0, 1, 1, 0}) {
    // The pool must be closed before its file is removed. The journal files go too, so that each
    // turn starts from an empty database; the last pool is closed by TearDown.
    pool_->close();
    std::filesystem::remove(dir_.path() / "kalvestra.db");
    std::filesystem::remove(dir_.path() / "kalvestra.db-wal");
    std::filesystem::remove(dir_.path() / "kalvestra.db-shm");
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    add_account(peer->front->base());
    int progress = 0;
    Events cut;
    // 0 stops at the listing, 1 at the first progress event. The counter goes up on progress
    // events alone and is raised before the comparison, so it is at least 1 and a 0 cannot match
    // it.
    ASSERT_TRUE(sync_once(cut, [&](const std::string& name) {
      if (stop_after == 0 && name == "import-listing") imp::request_cancel();
      if (name == "import-progress" && ++progress == stop_after) imp::request_cancel();
    }));
    ASSERT_EQ(cut.all().back().payload["cancelled"], true) << stop_after;
    EXPECT_EQ(count("SELECT group_concat(integrity_check) FROM pragma_integrity_check"), "ok");
    // Every reported chunk is there, and no more than the chunks begun.
    EXPECT_EQ(count("SELECT count(*) FROM library_files"), std::to_string(stop_after * 100)) << stop_after;
    Events again;
    ASSERT_TRUE(sync_once(again));
    // A run cut short, then completed, must leave no trace: same rows, same times, same totals as
    // the reference.
    EXPECT_EQ(mirror_dump(*pool_), reference) << stop_after;
  }
}

// The Jellyfin stand-in's item id of item `index` of folder `folder`.
std::string jellyfin_id(const std::string& folder, int index) {
  // The id is the MD5 of "folder/index", for example of "f1/0" for the first item, computed by
  // Python to match the fake server.
  const auto r = kal::test::run_process(
      {"/usr/bin/python3", "-c", "import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).hexdigest())",
       folder + "/" + std::to_string(index)},
      {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
  // print ends its output with a line end, which is cut off here.
  return r.out.substr(0, r.out.find('\n'));
}

TEST(SyncDriverJellyfin, PlaylistsAndBackOnline) {
  namespace ext = kal::service::external_server;
  kal::test::TempDir dir;
  const std::string s0 = jellyfin_id("f1", 0), s1 = jellyfin_id("f1", 1), s3 = jellyfin_id("f1", 3);
  // The blanks in "u 1" and "pl 1" force the ids to be escaped in request paths. "AUDIO" tests
  // that the media type is read without regard to case, and the Video list must be left out. s0
  // appears twice to fill remote_extra.
  const Json config = {
      {"users", {{{"Name", "u"}, {"Id", "u 1"}, {"Password", "x"}}}},
      {"api_keys", {"cle"}},
      {"folders", {{"f1", {{"count", 30}}}}},
      {"server_playlists",
       {{"pl 1", {{"Name", " Jazz "}, {"MediaType", "AUDIO"}, {"Ids", {s0, s1, s0}}}},
        {"pl2", {{"Name", "Films"}, {"MediaType", "Video"}, {"Ids", Json::array()}}}}}};
  kal::test::FakeJellyfin jellyfin(dir.path() / "jf", config);
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  exec(*pool, "INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key, user_id) VALUES (4, 1, "
              "'jellyfin', 'Salon', '" + jellyfin.base() + "', 'u', 'cle', 'u 1');"
              "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, 'Salon', 4, 'f1')");
  ext::ServerPort port;
  port.server = ext::account_client;
  port.deliver = feedback::deliver;
  ext::install_server_port(std::move(port));
  const auto sync_once = [&] {
    auto guard = imp::try_start();
    EXPECT_TRUE(guard);
    return sync::sync_library({}, pool, *guard, 7);
  };
  ASSERT_TRUE(sync_once());
  EXPECT_EQ(text_of(*pool, "SELECT count(*) FROM library_files"), "30");
  // One playlist only, its name trimmed: two distinct tracks as items and the repeated s0 kept
  // aside.
  EXPECT_EQ(text_of(*pool, "SELECT name || '|' || track_count || '|' || remote_extra FROM playlists"),
            "Jazz|2|[\"" + s0 + "\"]");
  const std::string playlist = text_of(*pool, "SELECT id FROM playlists");

  // Away: a like, a play, a rating (nothing to send) and the playlist cut to its first track.
  exec(*pool, "UPDATE media_servers SET url = 'http://127.0.0.1:9' WHERE id = 4");
  feedback::send_to(*pool, 4, s3, Feedback::star(true));
  feedback::send_to(*pool, 4, s3, Feedback::scrobble(-1));
  // Leaves no row behind, unlike its neighbours: the check below finds three actions for four
  // sends.
  feedback::send_to(*pool, 4, s3, Feedback::rating(4));
  // sort_index starts at 0, so this removes s1 and leaves s0.
  exec(*pool, "DELETE FROM playlist_items WHERE playlist_id = " + playlist + " AND sort_index = 1");
  // Names the playlist twice: "pl 1" is its id on the server, the number its local row, from which
  // the songs are read.
  feedback::send_to(*pool, 4, "pl 1", Feedback::playlist_songs(std::stoll(playlist)));
  EXPECT_EQ(text_of(*pool, "SELECT group_concat(action, ',') FROM (SELECT action FROM server_outbox ORDER BY id)"),
            "star,scrobble,playlist_songs");
  const std::string liked = text_of(*pool, "SELECT path FROM library_files WHERE path LIKE '%/" + s3 + "'");
  exec(*pool, "INSERT INTO track_liked (profil_id, path, source_id) VALUES (1, '" + liked + "', 4)");

  exec(*pool, "UPDATE media_servers SET url = '" + jellyfin.base() + "' WHERE id = 4");
  ASSERT_TRUE(sync_once());
  EXPECT_EQ(text_of(*pool, "SELECT count(*) FROM server_outbox"), "0");
  EXPECT_EQ(text_of(*pool, "SELECT count(*) FROM track_liked WHERE path = '" + liked + "'"), "1");
  const auto state = kal::test::run_process({"/usr/bin/curl", "-s", jellyfin.base() + "/_state"}, {});
  // The fake server's own view of what it received, not what the program believes it sent.
  const Json kept = Json::parse(state.out);
  EXPECT_EQ(kept["favorites"][s3], true);
  // The play was sent at -1, one millisecond before the epoch. The text must borrow from the
  // second, giving .999 of the last second before it, where a plain remainder would give a
  // negative fraction.
  EXPECT_EQ(kept["played"], Json::parse("[[\"" + s3 + "\", \"1969-12-31T23:59:59.999Z\"]]"));
  // The local track, then the entry the playlist cannot hold.
  EXPECT_EQ(kept["playlists"]["pl 1"]["Ids"], Json::array({s0, s0}));
  // Two entries on the server, but one item here: the second s0 stays in remote_extra.
  EXPECT_EQ(text_of(*pool, "SELECT track_count FROM playlists"), "1");
  // Set by the escaped path alone: the blank of "u 1" must have been sent as %20.
  bool encoded = false;
  for (const auto& line : jellyfin.log())
    if (line["path"] == "/Users/u%201/FavoriteItems/" + s3) encoded = true;
  EXPECT_TRUE(encoded);
  pool->close();
  // There is no fixture here to put the inert port back.
  ext::install_server_port(ext::inert_server_port());
}

// The replay over a port whose answers are scripted per song id.
class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES (4, 1, 'N', "
                 "'http://s', 'u', 1)");
  }
  void TearDown() override {
    // The installed function may hold references to locals of the test that has just ended, so it
    // is replaced first.
    kal::service::external_server::install_server_port(kal::service::external_server::inert_server_port());
    pool_->close();
  }
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// Fails every request, so a row counted as delivered can only have gone through the port's deliver
// function.
class NoClient : public kal::service::external_server::ServerClient {
 public:
  kal::service::external_server::ServerKind kind() const override {
    return kal::service::external_server::ServerKind::subsonic;
  }
  kal::Result<nlohmann::ordered_json> call(std::string_view, kal::service::external_server::QueryPairs) override {
    return kal::fail("non");
  }
  kal::Result<nlohmann::ordered_json> send(std::string_view, std::string_view,
                                           kal::service::external_server::QueryPairs,
                                           const nlohmann::ordered_json*) override {
    return kal::fail("non");
  }
  std::string user_id() const override { return {}; }
};

TEST_F(OutboxTest, ReplaySequences) {
  // One queue and its scripted answers, with what must remain and what must have been delivered; a
  // song absent from answers is delivered.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;  // (action, song id); value 3
    std::map<std::string, std::string> answers;             // song id → failure ("" delivers)
    bool ok;
    std::string left;      // song ids still queued, in order
    std::string delivered; // song ids delivered, in order
  };
  // Two kinds of failure. Out of reach, 503, 408 and 429 may pass with time: the row stays and the
  // replay ends with an error. A 405 or a refusal by the server would come back each time: the row
  // is dropped and the next one is tried, as in the case where a is refused and b delivered.
  const std::vector<Case> cases = {
      {"all delivered in order", {{"star", "a"}, {"scrobble", "b"}, {"scrobble", "c"}}, {}, true, "", "a,b,c"},
      {"unreachable stops and keeps the rest",
       {{"star", "a"}, {"rating", "b"}, {"scrobble", "c"}},
       {{"b", "serveur injoignable : x"}},
       false, "b,c", "a"},
      {"a 5xx, a 408 and a 429 keep it", {{"star", "a"}}, {{"a", "serveur : HTTP 503"}}, false, "a", ""},
      {"408", {{"star", "a"}}, {{"a", "serveur : HTTP 408"}}, false, "a", ""},
      {"429", {{"star", "a"}}, {{"a", "serveur : HTTP 429"}}, false, "a", ""},
      {"a 405 is dropped, the replay goes on",
       {{"star", "a"}, {"star", "b"}},
       {{"a", "serveur : HTTP 405"}},
       true, "", "b"},
      {"a refusal is dropped", {{"rating", "a"}, {"star", "b"}}, {{"a", "Subsonic 70 : introuvable"}}, true, "", "b"},
      {"rows that do not decode are dropped silently",
       {{"now_playing", "a"}, {"Star", "b"}, {"unstar", "c"}},
       {},
       true, "", "c"},
  };
  for (const auto& c : cases) {
    // The cases share one database, so each starts with an empty queue.
    exec(*pool_, "DELETE FROM server_outbox");
    for (const auto& [action, song] : c.rows)
      exec(*pool_, "INSERT INTO server_outbox (server_id, action, song_id, value) VALUES (4, '" + action + "', '" +
                       song + "', 3)");
    // Shared with the installed function, which stays in the port after this turn of the loop has
    // ended.
    auto delivered = std::make_shared<std::vector<std::string>>();
    kal::service::external_server::ServerPort port;
    port.deliver = [&c, delivered](db::Pool&, kal::service::external_server::ServerClient&, const std::string& song,
                                   const Feedback&) -> kal::Result<void> {
      if (auto it = c.answers.find(song); it != c.answers.end()) return kal::fail(it->second);
      delivered->push_back(song);
      return {};
    };
    kal::service::external_server::install_server_port(std::move(port));
    NoClient client;
    const auto outcome = feedback::flush(*pool_, client, 4);
    EXPECT_EQ(static_cast<bool>(outcome), c.ok) << c.name;
    // group_concat over no row gives NULL, which COALESCE turns into the empty text of the cases
    // that leave nothing.
    EXPECT_EQ(text_of(*pool_, "SELECT COALESCE(group_concat(song_id, ','), '') FROM (SELECT song_id FROM "
                              "server_outbox ORDER BY id)"),
              c.left)
        << c.name;
    std::string got;
    for (const auto& s : *delivered) got += (got.empty() ? "" : ",") + s;
    EXPECT_EQ(got, c.delivered) << c.name;
  }
}

TEST_F(OutboxTest, ARowSupersededDuringTheReplayIsNotSent) {
  // b is inserted first and so replayed first, which gives its delivery the time to change the
  // fate of a.
  exec(*pool_, "INSERT INTO server_outbox (server_id, action, song_id, value) VALUES (4, 'rating', 'b', 3), "
               "(4, 'star', 'a', NULL)");
  auto sent = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  kal::service::external_server::ServerPort port;
  // For the sends that post_send makes on its own, outside the flush, which is handed its client
  // directly.
  port.server = [](db::Pool&, std::int64_t) -> kal::Result<std::shared_ptr<kal::service::external_server::ServerClient>> {
    return std::shared_ptr<kal::service::external_server::ServerClient>(std::make_shared<NoClient>());
  };
  // Called by the flush and by the posted send, possibly at once, hence the mutex around the list.
  // The lock is released before post_send, so the other call is not held up.
  port.deliver = [this, sent, mutex](db::Pool&, kal::service::external_server::ServerClient&, const std::string& song,
                                     const Feedback& f) -> kal::Result<void> {
    {
      const std::lock_guard lock(*mutex);
      sent->push_back(song + ":" + std::string(feedback::action_of(f)));
    }
    // While b is replayed, the user unlikes a: it queues in a's lane before the replay's turn.
    if (song == "b") feedback::post_send(pool_, 4, "a", Feedback::star(false));
    return {};
  };
  kal::service::external_server::install_server_port(std::move(port));
  NoClient client;
  ASSERT_TRUE(feedback::flush(*pool_, client, 4));
  // The posted send may still be running when flush returns; the list and the table are read once
  // nothing is pending.
  ASSERT_TRUE(kal::test::wait_until([] { return feedback::pending() == 0; }));
  const std::lock_guard lock(*mutex);
  // The queued star of a must not appear: sent after the unstar, it would leave the server with a
  // like the user has taken back.
  EXPECT_EQ(*sent, (std::vector<std::string>{"b:rating", "a:unstar"}));
  EXPECT_EQ(text_of(*pool_, "SELECT count(*) FROM server_outbox"), "0");
}

TEST(FeedbackRows, FromRow) {
  EXPECT_EQ(feedback::from_row("star", std::nullopt), Feedback::star(true));
  EXPECT_EQ(feedback::from_row("unstar", 9), Feedback::star(false));
  // Ratings are held between 0 and 5, so 9 becomes 5 and -2 becomes 0, but a rating without a
  // value decodes to nothing.
  EXPECT_EQ(feedback::from_row("rating", 9), Feedback::rating(5));
  EXPECT_EQ(feedback::from_row("rating", -2), Feedback::rating(0));
  EXPECT_EQ(feedback::from_row("rating", std::nullopt), std::nullopt);
  EXPECT_EQ(feedback::from_row("scrobble", 123), Feedback::scrobble(123));
  EXPECT_EQ(feedback::from_row("playlist_songs", 5), Feedback::playlist_songs(5));
  // Needs the local playlist in its value, unlike playlist_delete, which the song id column is
  // enough for.
  EXPECT_EQ(feedback::from_row("playlist_info", std::nullopt), std::nullopt);
  EXPECT_EQ(feedback::from_row("playlist_delete", std::nullopt), Feedback::playlist_delete());
  EXPECT_EQ(feedback::from_row("now_playing", 1), std::nullopt);
}

}  // namespace

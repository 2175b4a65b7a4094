// Liked tracks, playlist items and the media-server feedback through the
// dispatcher on a migrated database; the media-server clients are a fake in
// the server port that records what it is asked and answers per account.
#include <gtest/gtest.h>

#include "commands/playlist/playlist_fixture.hpp"
#include "core/subsonic/client_text.hpp"
#include "entity/playlist/playlist_export.hpp"
#include "platform/json/read.hpp"
#include "service/external_server/track_service.hpp"
#include "support/log_lines.hpp"

namespace {

using Feedback = kal::entity::server::Feedback;
using kal::platform::json::Json;
namespace ext = kal::service::external_server;
namespace pl = kal::commands::playlist;
using kal::repository::playlist::PlaylistRepository;

using PlaylistCommandTest = kal::test::PlaylistFixture;

// Checks what likes, playlist items and playlist rows leave in the database and what they send to
// media servers. Feedback is sent in the background, so the tests call settle() or
// wait_delivered() before they look at the results. outbox() shows what is stored for later, and
// delivered() hands over the recorded server calls and empties the record, so each read covers the
// time since the last. The accounts differ on purpose: 7 is unreachable, 8 disabled, 9 accepts and
// 10 refuses. The tests declared with plain TEST cover text and JSON reading and need no database.
TEST(FeedbackTexts, PathsAndFailuresAreToldApart) {
  const struct {
    const char* path;
    std::optional<ext::track_service::RemoteTrack> parsed;
  } paths[] = {
      {"remote://7/abc", ext::track_service::RemoteTrack{7, "abc"}},
      {"remote://7/album/abc", ext::track_service::RemoteTrack{7, "abc"}},
      {"remote://-2/x", ext::track_service::RemoteTrack{-2, "x"}},
      {"remote://7/", std::nullopt},
      {"remote://7", ext::track_service::RemoteTrack{7, "7"}},
      {"remote:///abc", std::nullopt},
      {"remote://7x/abc", std::nullopt},
      {"remote://99999999999999999999/abc", std::nullopt},
      {"/music/a.flac", std::nullopt},
  };
  for (const auto& c : paths) EXPECT_EQ(ext::track_service::parse(c.path), c.parsed) << c.path;

  // The answer decides whether feedback is stored for later or dropped. Neither the word "serveur"
  // alone nor a bare "HTTP 503" is enough: "serveur inconnu" and "HTTP 503" both count as
  // reachable, while "serveur : HTTP 503" does not.
  const struct {
    const char* text;
    bool unreachable;
  } failures[] = {
      {"serveur : HTTP 503", true},
      {"serveur injoignable : désactivé", true},
      {"téléchargement interrompu", true},
      {"le téléchargement figé depuis 30 s", true},
      {"Subsonic 40 : identifiants", false},
      {"serveur inconnu", false},
      {"HTTP 503", false},
  };
  for (const auto& c : failures)
    EXPECT_EQ(kal::core::subsonic::client::is_unreachable(c.text), c.unreachable) << c.text;
}

TEST_F(PlaylistCommandTest, FeedbackEndsOnTheServerOrInTheOutboxInTheOrderGiven) {
  kal::test::LogLines log;
  struct Step {
    const char* path;
    Feedback feedback;
  };
  // An outbox entry reads server:action:song:value, with NULL where the action has no value; a
  // delivered call reads server/song action. The delivered list holds attempts, so calls to the
  // unreachable account 7 appear there as well as in the outbox.
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* outbox;
    std::vector<std::string> delivered;
    bool stored_unstar = false;  // an unstar of 9/abc waits in the outbox first
  } cases[] = {
      {"like then unlike while unreachable",
       {{"remote://7/abc", Feedback::star(true)}, {"remote://7/abc", Feedback::star(false)}},
       "7:unstar:abc:NULL",
       {"7/abc star", "7/abc unstar"}},
      {"two ratings keep the last",
       {{"remote://7/abc", Feedback::rating(3)}, {"remote://7/abc", Feedback::rating(4)}},
       "7:rating:abc:4",
       {"7/abc rating", "7/abc rating"}},
      {"plays accumulate",
       {{"remote://7/abc", Feedback::scrobble(1000)}, {"remote://7/abc", Feedback::scrobble(2000)}},
       "7:scrobble:abc:1000 7:scrobble:abc:2000",
       {"7/abc scrobble", "7/abc scrobble"}},
      {"now playing is never stored",
       {{"remote://7/abc", Feedback::now_playing()}},
       "",
       {"7/abc now_playing"}},
      {"a disabled account keeps the action",
       {{"remote://8/abc", Feedback::star(true)}},
       "8:star:abc:NULL",
       {}},
      {"an unknown account gets nothing", {{"remote://99/abc", Feedback::star(true)}}, "", {}},
      {"a refusal is dropped", {{"remote://10/abc", Feedback::rating(2)}}, "", {"10/abc rating"}},
      {"a local path sends nothing", {{"/music/a.flac", Feedback::star(true)}}, "", {}},
      {"a delivered like clears a stored unlike",
       {{"remote://9/abc", Feedback::star(true)}},
       "",
       {"9/abc star"},
       true},
      {"a rating leaves a stored unlike",
       {{"remote://9/abc", Feedback::rating(1)}},
       "9:unstar:abc:NULL",
       {"9/abc rating"},
       true},
  };
  for (const auto& c : cases) {
    // The cases share one database, so rows left by the case before must go first.
    sql("DELETE FROM server_outbox;");
    if (c.stored_unstar)
      sql("INSERT INTO server_outbox (server_id, action, song_id) VALUES (9, 'unstar', 'abc');");
    // The steps are sent without waiting in between, so keeping their order is up to
    // send_feedback.
    for (const auto& step : c.steps) pl::send_feedback(state_.pool, step.path, step.feedback);
    // Without this wait the checks could run before the last attempt has been stored or recorded.
    settle();
    EXPECT_EQ(outbox(), c.outbox) << c.name;
    EXPECT_EQ(delivered(), c.delivered) << c.name;
  }
  // An unreachable server would put other actions in the outbox. now_playing is not stored, so it
  // is logged as refused.
  EXPECT_TRUE(log.contains(
      "☁️  now_playing refusé par le serveur (abc) : serveur injoignable : délai dépassé"));
  EXPECT_TRUE(log.contains("☁️  star mis en attente (abc) : serveur injoignable : désactivé"));
  EXPECT_TRUE(log.contains("☁️  rating refusé par le serveur (abc) : Subsonic 50 : refusé"));
  EXPECT_TRUE(log.contains("☁️  star envoyé (abc)"));

  // Many quick likes and unlikes of one song end on the last one given, while
  // another song's feedback runs beside them.
  sql("DELETE FROM server_outbox;");
  // The last round is i = 199: an odd number, so abc ends on an unlike, and 199 % 6 = 1, so def
  // ends on rating 1. Those are the two rows expected in the outbox.
  for (int i = 0; i < 200; ++i) {
    pl::send_feedback(state_.pool, "remote://7/abc", Feedback::star(i % 2 == 0));
    pl::send_feedback(state_.pool, "remote://7/def", Feedback::rating(static_cast<std::uint8_t>(i % 6)));
  }
  settle();
  EXPECT_EQ(outbox(), "7:unstar:abc:NULL 7:rating:def:1");
  auto calls = delivered();
  // Only the order within one song is fixed. Calls for def may fall anywhere between them, so they
  // are filtered out first.
  std::vector<std::string> abc;
  for (const auto& call : calls)
    if (call.starts_with("7/abc")) abc.push_back(call);
  // All 200 attempts must have been made, in the order given: quick changes are not merged before
  // sending, only in the outbox.
  ASSERT_EQ(abc.size(), 200u);
  for (std::size_t i = 0; i < abc.size(); ++i)
    EXPECT_EQ(abc[i], i % 2 == 0 ? "7/abc star" : "7/abc unstar") << i;
}

TEST_F(PlaylistCommandTest, LikesAreKeptPerProfileAndSource) {
  const auto lib = seed_->library("Local");
  seed_->track(lib, {.path = "/m/cached.flac", .cache_title = "Cached"});
  // A remote path with no cache row is liked all the same, with a null library_cache_id.
  const Json remote = ok("add_track_liked", R"({"path":"remote://7/abc","profilId":1})");
  EXPECT_EQ(keys(remote), (std::vector<std::string>{"id", "library_cache_id", "path", "created_at"}));
  EXPECT_TRUE(remote["library_cache_id"].is_null());
  EXPECT_TRUE(remote["created_at"].get<std::string>().ends_with("Z"));
  // The source is worked out from the path when the like is stored: 7 here, and 0 for the local
  // file below.
  EXPECT_EQ(value("SELECT source_id FROM track_liked WHERE path = 'remote://7/abc'"), "7");
  const Json local = ok("add_track_liked", R"({"path":"/m/cached.flac","profilId":1})");
  EXPECT_FALSE(local["library_cache_id"].is_null());
  EXPECT_EQ(value("SELECT source_id FROM track_liked WHERE path = '/m/cached.flac'"), "0");
  // Account 8 is disabled: the like is stored and its star waits in the outbox.
  ok("add_track_liked", R"({"path":"remote://8/off","profilId":1})");
  // Liked again: the stored like, unchanged.
  EXPECT_EQ(ok("add_track_liked", R"({"path":"remote://7/abc","profilId":1})"), remote);
  settle();
  // The local like sends nothing, and liking 7/abc twice still leaves one row for it.
  EXPECT_EQ(outbox(), "7:star:abc:NULL 8:star:off:NULL");

  // The paths are sorted, so these checks say nothing about the order in which the command lists
  // likes.
  const auto paths = [&](const std::string& args) {
    std::vector<std::string> out;
    for (const auto& row : ok("get_tracks_liked", args)) out.push_back(row["path"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Without a source, likes of the disabled account 8 are held back. A null sourceId means the
  // same as none, 0 means local files, and naming 8 lists its likes even while it is disabled.
  EXPECT_EQ(paths(R"({"profilId":1})"), (std::vector<std::string>{"/m/cached.flac", "remote://7/abc"}));
  EXPECT_EQ(paths(R"({"profilId":1,"sourceId":null})"),
            (std::vector<std::string>{"/m/cached.flac", "remote://7/abc"}));
  EXPECT_EQ(paths(R"({"profilId":1,"sourceId":0})"), (std::vector<std::string>{"/m/cached.flac"}));
  EXPECT_EQ(paths(R"({"profilId":1,"sourceId":8})"), (std::vector<std::string>{"remote://8/off"}));
  EXPECT_EQ(paths(R"({"profilId":2})"), (std::vector<std::string>{}));
  // The stored like was only hidden, so enabling the account is enough to bring it back.
  sql("UPDATE media_servers SET enabled = 1 WHERE id = 8;");
  EXPECT_EQ(paths(R"({"profilId":1})"),
            (std::vector<std::string>{"/m/cached.flac", "remote://7/abc", "remote://8/off"}));
  const Json rows = ok("get_tracks_liked", R"({"profilId":1,"sourceId":0})");
  EXPECT_EQ(keys(rows[0]), (std::vector<std::string>{"id", "liked_at", "path", "library_cache_id", "title",
                                                     "artist", "album", "duration", "thumbnail_path",
                                                     "bits_per_sample", "audio_format", "mime_type"}));
  EXPECT_TRUE(rows[0]["liked_at"].get<std::string>().ends_with("Z"));
  // No cache row stands behind this like, so its title is null; Json() is the null value.
  EXPECT_EQ(ok("get_tracks_liked", R"({"profilId":1,"sourceId":7})")[0]["title"], Json());

  // Unliking: the unstar goes out even for a path never liked; a delete that
  // fails answers its error and sends nothing.
  sql("DELETE FROM server_outbox;");
  EXPECT_EQ(ok("remove_track_liked", R"({"path":"remote://7/abc","profilId":1})"), Json());
  EXPECT_EQ(ok("remove_track_liked", R"({"path":"remote://7/never","profilId":1})"), Json());
  settle();
  EXPECT_EQ(outbox(), "7:unstar:abc:NULL 7:unstar:never:NULL");
  // The trigger makes the delete itself fail. Account 8 would otherwise leave an unstar in the
  // outbox, so the empty outbox below shows that nothing was sent.
  sql("DELETE FROM server_outbox; CREATE TRIGGER keep_likes BEFORE DELETE ON track_liked BEGIN "
      "SELECT RAISE(ABORT, 'likes are locked'); END;");
  const std::string failed = error("remove_track_liked", R"({"path":"remote://8/off","profilId":1})");
  EXPECT_TRUE(failed.starts_with("Failed to remove track liked : ")) << failed;
  EXPECT_NE(failed.find("likes are locked"), std::string::npos) << failed;
  settle();
  EXPECT_EQ(outbox(), "");
  // The like is still there, in step with the server, which was not told of any change.
  EXPECT_EQ(value("SELECT COUNT(*) FROM track_liked WHERE path = 'remote://8/off'"), "1");
}

TEST_F(PlaylistCommandTest, PlaylistRecordsCountsAndExportRows) {
  const auto lib = seed_->library("Local");
  const auto plain = playlist("Plain");
  // The sum is 100.6 + 200.6 + 0.5 = 301.7, expected below as 301. It is cut once at the end:
  // cutting each track first would give 300. The fourth track has no duration set and adds
  // nothing.
  const std::string a = seed_->track(lib, {.duration = 100.6}).id,
                    b = seed_->track(lib, {.duration = 200.6}).id,
                    c = seed_->track(lib, {.duration = 0.5}).id, d = seed_->track(lib, {}).id;
  // The items are inserted directly, past the command, so the playlist's stored count and duration
  // aren't updated.
  for (const auto& id : {a, b, c, d})
    sql("INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (" + std::to_string(plain) + ", " +
        q(id) + ")");
  // The stored count is stale; the read counts the items.
  auto found = PlaylistRepository::find_by_id(*state_.pool, plain).value().value();
  // The count comes from the items, but the duration comes from its column and stays 0 until
  // recalculate_stats writes it.
  EXPECT_EQ(found.track_count, 4);
  EXPECT_EQ(found.duration, 0);
  ASSERT_TRUE(PlaylistRepository::recalculate_stats(*state_.pool, plain));
  found = PlaylistRepository::find_by_id(*state_.pool, plain).value().value();
  EXPECT_EQ(found.duration, 301);
  EXPECT_EQ(value("SELECT track_count FROM playlists WHERE id = " + std::to_string(plain)), "4");
  ASSERT_TRUE(found.updated_at);

  // A smart playlist has no items to count, so its stored count of 37 must be answered as it is.
  // Rules are also put on the plain playlist, to show that they are ignored there.
  const auto smart = playlist("Smart");
  sql("UPDATE playlists SET is_smart = 1, track_count = 37, rules = '{}' WHERE id = " +
      std::to_string(smart) +
      "; UPDATE playlists SET rules = '{\"x\":1}' WHERE id = " + std::to_string(plain));
  EXPECT_EQ(PlaylistRepository::find_by_id(*state_.pool, smart).value()->track_count, 37);
  EXPECT_EQ(PlaylistRepository::find_rules(*state_.pool, smart).value(), "{}");
  EXPECT_EQ(PlaylistRepository::find_rules(*state_.pool, plain).value(), std::nullopt);
  // An unknown playlist is not an error in either read: its source is 0, as for a local one, and
  // its record is empty.
  EXPECT_EQ(PlaylistRepository::source_of(*state_.pool, 999).value(), 0);
  EXPECT_EQ(PlaylistRepository::find_by_id(*state_.pool, 999).value(), std::nullopt);

  Json json = found;
  // The columns rules and remote_id are not part of this JSON.
  EXPECT_EQ(keys(json),
            (std::vector<std::string>{"id", "profil_id", "library_id", "name", "description", "color", "icon",
                                      "cover", "track_count", "duration", "position", "is_smart", "is_mix",
                                      "pinned", "server_id", "source_id", "created_at", "updated_at"}));
  EXPECT_EQ(json["pinned"], true);

  const auto rows = PlaylistRepository::find_export_rows(*state_.pool, 1).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rules, std::nullopt);  // plain, though its column holds text
  EXPECT_EQ(rows[1].rules, "{}");
}

TEST(ExportPlaylistReading, MembersDefaultsAndFaults) {
  // Errors from parsing the text and from reading its members come back the same way, so the
  // faults below don't tell the two apart.
  const auto read = [](const std::string& text) -> kal::Result<kal::entity::playlist::ExportPlaylist> {
    auto json = kal::platform::json::parse(text);
    if (!json) return kal::fail(json.error());
    return kal::platform::json::read<kal::entity::playlist::ExportPlaylist>(*json);
  };
  // The members stand without braces and without position, so each case can add its own and close
  // the object.
  const std::string base = R"("name":"N","color":"#fff","icon":"i","tracks":[{"path":"/a"}])";
  // An unknown member is ignored. pinned and is_mix are not given and fall back to true and false.
  auto full = read("{" + base + R"(,"position":2,"extra":[1,2]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_TRUE(full->pinned);
  EXPECT_FALSE(full->is_mix);
  EXPECT_EQ(full->position, 2);
  // The tracks are kept as JSON and are not read member by member at this stage.
  EXPECT_EQ(full->tracks.dump(), R"([{"path":"/a"}])");
  // The texts are compared whole. A repeated member is an error instead of the last one winning, a
  // number given as text is not converted, and tracks must be an array even though its entries
  // aren't read here.
  const struct {
    std::string text;
    const char* error;
  } faults[] = {
      {"{" + base + "}", "missing field `position`"},
      {"{" + base + R"(,"position":1,"name":"M"})", "duplicate field `name`"},
      {"{" + base + R"(,"position":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"name":"N","color":"#fff","icon":"i","position":1,"tracks":{}})",
       "invalid type: map, expected a sequence"},
  };
  for (const auto& f : faults) {
    auto r = read(f.text);
    ASSERT_FALSE(r) << f.text;
    EXPECT_EQ(r.error(), f.error) << f.text;
  }
}

TEST_F(PlaylistCommandTest, ItemsJoinPlaylistsOfTheirSourceInOrder) {
  const auto lib = seed_->library("Local");
  const auto remote3 = seed_->library("Three");
  // The library's server makes its tracks belong to source 3; the tracks in "Local" have source 0.
  sql("UPDATE library SET server_id = 3 WHERE id = " + std::to_string(remote3));
  const std::string a = seed_->track(lib, {.title = "A", .path = "/m/a.flac"}).id,
                    b = seed_->track(lib, {.title = "B"}).id, c = seed_->track(lib, {.title = "C"}).id,
                    r = seed_->track(remote3, {.path = "remote://3/r"}).id;
  const auto local = playlist("Local");
  const auto of3 = playlist("Of three", 3), of5 = playlist("Of five", 5);
  // Ordered by item id and not by index, so the text shows which index each item was given in
  // turn.
  const auto sort_indexes = [&] {
    return value(
        "SELECT group_concat(sort_index, ',') FROM (SELECT sort_index FROM playlist_items WHERE playlist_id "
        "= " +
        std::to_string(local) + " ORDER BY id)");
  };
  // add() answers the error text of the command, and "answered null" means that it succeeded.
  EXPECT_EQ(add(local, a), "answered null");
  EXPECT_EQ(add(local, b), "answered null");
  EXPECT_EQ(sort_indexes(), "0,1");
  const auto item_of = [&](const std::string& track) {
    return value("SELECT id FROM playlist_items WHERE library_track_id = " + q(track));
  };
  // This removes the item with the highest index, 1. A new index is the highest one left plus one,
  // so the next track gets 1 again.
  EXPECT_EQ(error("remove_track_from_playlist", R"({"playlistItemId":)" + item_of(b) + "}"), "answered null");
  EXPECT_EQ(add(local, c), "answered null");  // the top index is taken again
  EXPECT_EQ(sort_indexes(), "0,1");
  // With the item at index 0 gone and c at 1, the next track gets 2. Indexes are not closed up,
  // which is why the result is "1,2".
  EXPECT_EQ(error("remove_track_from_playlist", R"({"playlistItemId":)" + item_of(a) + "}"), "answered null");
  EXPECT_EQ(add(local, b), "answered null");  // a gap stays
  EXPECT_EQ(sort_indexes(), "1,2");
  // The stored count follows every add and remove: four adds and two removes leave 2.
  EXPECT_EQ(value("SELECT track_count FROM playlists WHERE id = " + std::to_string(local)), "2");

  // A track can be in a playlist only once; the database's constraint refuses the second item.
  const std::string duplicate = add(local, b);
  EXPECT_TRUE(duplicate.starts_with("Failed to add track to playlist : ")) << duplicate;
  EXPECT_NE(duplicate.find("UNIQUE constraint failed"), std::string::npos) << duplicate;

  // Track and playlist must have the same source, in both directions and between two servers. An
  // unknown track id gets the same answer as a foreign one.
  const struct {
    std::int64_t playlist;
    std::string track;
    const char* answer;
  } sources[] = {
      {of3, a, "server_playlist_foreign_track"},
      {local, r, "server_playlist_foreign_track"},
      {of5, r, "server_playlist_foreign_track"},
      {local, "0123456789abcdef0123456789abcdef", "server_playlist_foreign_track"},
      {of3, r, "answered null"},
  };
  for (const auto& s : sources) EXPECT_EQ(add(s.playlist, s.track), s.answer) << s.playlist << " " << s.track;
  // An unknown playlist counts as source 0, so the local track a passes the source check and only
  // the foreign key stops the insert.
  const std::string missing = add(9999, a);
  EXPECT_TRUE(missing.starts_with("Failed to add track to playlist : ")) << missing;
  EXPECT_NE(missing.find("FOREIGN KEY"), std::string::npos) << missing;

  // By path.
  sql("INSERT INTO library_cache (path) VALUES ('/cache/only.flac');"
      "INSERT INTO library_files (id, library_id, path, filename, extension, size, status) "
      "VALUES ('nofile', " +
      std::to_string(lib) + ", '/m/lonely.flac', 'lonely.flac', 'flac', 1, 'indexed');");
  const auto by_path = [&](const std::string& args) { return error("add_track_to_playlist", args); };
  const auto id = std::to_string(playlist("By path"));
  EXPECT_EQ(by_path(R"({"playlistId":)" + id + R"(,"path":"/m/a.flac"})"), "answered null");
  // When both are given, the track id decides: "/nowhere" doesn't exist, yet the call succeeds.
  EXPECT_EQ(by_path(R"({"playlistId":)" + id + R"(,"libraryTrackId":")" + b + R"(","path":"/nowhere"})"),
            "answered null");
  EXPECT_EQ(by_path(R"({"playlistId":)" + id + R"(,"path":"/cache/only.flac"})"),
            "Fichier non trouvé en bibliothèque");
  EXPECT_EQ(by_path(R"({"playlistId":)" + id + R"(,"path":"/m/lonely.flac"})"),
            "Track non trouvé en bibliothèque");
  // With neither an id nor a path the command answers an error and adds nothing.
  EXPECT_EQ(by_path(R"({"playlistId":)" + id + "}"), "Il faut fournir library_track_id ou path");

  // Listing: in order, with the track's own values.
  const Json tracks = ok("get_playlist_tracks", R"({"playlistId":)" + id + "}");
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(keys(tracks[0]), (std::vector<std::string>{
                                 "playlist_item_id", "playlist_id", "sort_index", "library_track_id", "title",
                                 "duration", "play_count", "track_number", "disc_number", "album_id",
                                 "album_title", "artist_id", "artist_name", "path", "thumbnail_path"}));
  EXPECT_EQ(tracks[0]["title"], "A");
  EXPECT_EQ(tracks[0]["path"], "/m/a.flac");
  EXPECT_EQ(tracks[1]["library_track_id"], b);
  EXPECT_EQ(tracks[1]["sort_index"], 1);
  // An unknown playlist lists as empty, and removing an unknown item succeeds; neither is an
  // error.
  EXPECT_EQ(ok("get_playlist_tracks", R"({"playlistId":12345})"), Json::array());
  EXPECT_EQ(error("remove_track_from_playlist", R"({"playlistItemId":12345})"), "answered null");

  // Smart playlists list their rules' tracks.
  sql("UPDATE playlists SET is_smart = 1, rules = '{\"match\": ' WHERE id = " + std::to_string(of5));
  const std::string unreadable =
      error("get_playlist_tracks", R"({"playlistId":)" + std::to_string(of5) + "}");
  EXPECT_TRUE(unreadable.starts_with("Règles illisibles : ")) << unreadable;
  // Rules that can be read, here with a null limit, give a normal answer, which is empty in this
  // case.
  sql("UPDATE playlists SET rules = '{\"limit\": null}' WHERE id = " + std::to_string(of5));
  EXPECT_EQ(ok("get_playlist_tracks", R"({"playlistId":)" + std::to_string(of5) + "}"), Json::array());
  EXPECT_TRUE(delivered().empty());  // none of these playlists is on a server
}

TEST_F(PlaylistCommandTest, OnlyServerPlaylistsPushTheirSongs) {
  const auto lib = seed_->library("Nine");
  sql("UPDATE library SET server_id = 9 WHERE id = " + std::to_string(lib));
  const std::string a = seed_->track(lib, {.path = "remote://9/a"}).id;
  // Both playlists have source 9, so they accept the track, but only "Attached" also gets a
  // remote_id. "Half" has a server_id and nothing on the server to push to.
  const auto attached = playlist("Attached", 9), half = playlist("Half", 9);
  sql("UPDATE playlists SET server_id = 9, remote_id = 'pl-1' WHERE id = " + std::to_string(attached) +
      "; UPDATE playlists SET server_id = 9 WHERE id = " + std::to_string(half));
  // "Half" is filled first: had it pushed its songs, the single call expected below would not be
  // the only one.
  EXPECT_EQ(add(half, a), "answered null");
  EXPECT_EQ(add(attached, a), "answered null");
  // The push runs after the command has answered, so it has to be waited for.
  ASSERT_TRUE(wait_delivered(1));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"9/pl-1 playlist_songs"}));
  // Removing a track pushes the songs again. delivered() emptied the record above, so the one call
  // expected below is this new push.
  EXPECT_EQ(
      error("remove_track_from_playlist",
            R"({"playlistItemId":)" +
                value("SELECT id FROM playlist_items WHERE playlist_id = " + std::to_string(attached)) + "}"),
      "answered null");
  ASSERT_TRUE(wait_delivered(1));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"9/pl-1 playlist_songs"}));
}

}  // namespace

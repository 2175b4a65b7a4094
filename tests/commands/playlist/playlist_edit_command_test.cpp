// Creating, editing, deleting, ordering and pinning playlists, their
// listings and their track views, through the dispatcher; the media-server
// clients and the smart-playlist engine are the fixture's fakes.
#include <gtest/gtest.h>

#include "commands/playlist/playlist_fixture.hpp"
#include "commands/playlist/playlist_view_command.hpp"

namespace {

using Json = kal::platform::json::Json;
using kal::mapper::library::TrackListView;
namespace pl = kal::commands::playlist;

// Payloads are pasted as raw JSON text under the payload key, so a test can send the object form,
// the array form or a form that no Json value could produce.
class PlaylistEditTest : public kal::test::PlaylistFixture {
 protected:
  Json create(const std::string& payload) { return ok("create_playlist", R"({"payload":)" + payload + "}"); }
  std::string create_error(const std::string& payload) {
    return error("create_playlist", R"({"payload":)" + payload + "}");
  }
  std::string rows() { return value("SELECT COUNT(*) FROM playlists"); }
  // The name goes into the SQL unquoted and so has to be a column of playlists. COALESCE turns an
  // SQL NULL into the text NULL, which keeps it apart from an empty string.
  std::string column(std::int64_t id, const std::string& name) {
    return value("SELECT COALESCE(" + name + ", 'NULL') FROM playlists WHERE id = " + std::to_string(id));
  }
};

TEST_F(PlaylistEditTest, CreatingALocalOrAServerPlaylist) {
  // Without a server_id the playlist is local: the given source_id 7 is kept and no client is
  // asked anything.
  const Json local = create(R"({"profil_id":1,"name":"Mine","color":"#fff","icon":"i","source_id":7})");
  EXPECT_EQ(local["source_id"], 7);
  EXPECT_EQ(local["server_id"], Json());
  EXPECT_EQ(local["position"], 0);
  EXPECT_EQ(local["pinned"], true);
  EXPECT_EQ(column(local["id"], "remote_id"), "NULL");
  EXPECT_TRUE(delivered().empty());

  // On a Subsonic server, with a padded name: the server gets it trimmed,
  // the row keeps it as given; the server's id is the source.
  subsonic_answers_[9] = Json{{"playlist", {{"id", 42}}}};
  // Both ids are sent on purpose: server_id 9 has to win over source_id 7.
  const Json road =
      create(R"({"profil_id":1,"name":"  Road  ","color":"#fff","icon":"i","server_id":9,"source_id":7})");
  EXPECT_EQ(road["name"], "  Road  ");
  EXPECT_EQ(road["source_id"], 9);
  EXPECT_EQ(road["server_id"], 9);
  // The script answered the number 42, not a string; a Subsonic id is accepted in both forms and
  // stored as text.
  EXPECT_EQ(column(road["id"], "remote_id"), "42");
  EXPECT_EQ(delivered(), (std::vector<std::string>{"9 createPlaylist name=Road"}));

  // Answers without a usable id, a DLNA account and an unreachable one store nothing.
  const std::string before = rows();
  // Account 3 gets an empty id. The Jellyfin account gets a number, which is refused there
  // although a Subsonic account may answer one.
  subsonic_answers_[3] = Json{{"playlist", {{"id", ""}}}};
  jellyfin_answer_ = Json{{"Id", 5}};
  const struct {
    std::int64_t server;
    const char* answer;
  } refusals[] = {
      {3, "le serveur n'a pas rendu la playlist créée"},
      {11, "le serveur n'a pas rendu la playlist créée"},
      {12, "un serveur DLNA n'a pas de playlists"},
      {7, "serveur injoignable : délai dépassé"},
  };
  // The payload is the same for each case except for the account, whose number is printed when an
  // expectation fails.
  for (const auto& r : refusals)
    EXPECT_EQ(create_error(R"({"profil_id":1,"name":"X","color":"#fff","icon":"i","server_id":)" +
                           std::to_string(r.server) + "}"),
              r.answer)
        << r.server;
  // Comparing the count with the one taken before the loop shows that no refusal left a local row
  // behind.
  EXPECT_EQ(rows(), before);
  // The refused attempts were recorded too; they are dropped here so that the next comparison
  // starts from an empty list.
  delivered();

  // Jellyfin: the body of the creation; a blank description pushes nothing,
  // another one pushes the playlist's info once.
  jellyfin_answer_ = Json{{"Id", "jf-7"}};
  const Json jelly =
      create(R"({"profil_id":1,"name":"Jazz","description":"   ","color":"#fff","icon":"i","server_id":11})");
  EXPECT_EQ(column(jelly["id"], "remote_id"), "jf-7");
  // The three spaces are stored as given, even though they count as no description for the server.
  EXPECT_EQ(jelly["description"], "   ");
  // The comparison is of the whole list, so an info push would show as a second line. The user id
  // in the body comes from the fake's user_id().
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{
                R"(11 POST /Playlists {"Name":"Jazz","UserId":"user-11","MediaType":"Audio","Ids":[]})"}));
  // This answer stays scripted for account 5, so the later creation on that account receives p5 a
  // second time.
  subsonic_answers_[5] = Json{{"playlist", {{"id", "p5"}}}};
  // The array form of the payload: seven values in field order.
  const Json noted = create(R"([1,"Noted","Notes","#000","i",5,null])");
  // The info push runs in the background after the command has answered. Without the wait the list
  // could still hold the creation alone.
  ASSERT_TRUE(wait_delivered(2));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"5 createPlaylist name=Noted", "5/p5 playlist_info"}));
  EXPECT_EQ(noted["server_id"], 5);

  // A remote id another row holds: the attach fails, the new row stays local.
  const std::string taken =
      create_error(R"({"profil_id":1,"name":"Again","color":"#fff","icon":"i","server_id":5})");
  // The Noted row already holds p5 for account 5, so SQLite refuses to attach it to the new row,
  // and its message reaches the caller.
  EXPECT_NE(taken.find("UNIQUE constraint failed"), std::string::npos) << taken;
  // The row was inserted with source 5 before the attach was tried. It therefore survives with
  // that source and without a server_id.
  EXPECT_EQ(
      value("SELECT COALESCE(server_id, 'NULL') || '/' || source_id FROM playlists WHERE name = 'Again'"),
      "NULL/5");
}

// The updates run against one attached playlist whose stored values are known, so each push can be
// put down to the one field that changed.
TEST_F(PlaylistEditTest, UpdatingPushesOnlyANewNameOrDescription) {
  const auto id = playlist("Road", 9);
  // The row is attached by plain SQL, not by a creation, so no client call is recorded before the
  // first update.
  sql("UPDATE playlists SET server_id = 9, remote_id = 'r9', description = 'Old', cover = '/c.jpg', "
      "library_id = NULL, "
      "position = 4 WHERE id = " +
      std::to_string(id));
  const auto update = [&](const std::string& payload) {
    return ok("update_playlist", R"({"payload":)" + payload + "}");
  };
  const std::string sid = std::to_string(id);
  // Name and description equal the stored ones; color and icon alone differ, which must not reach
  // the server.
  Json updated =
      update(R"({"id":)" + sid + R"(,"name":"Road","description":"Old","color":"#123","icon":"x"})");
  EXPECT_EQ(updated["color"], "#123");
  // Cover, position, source and server are not part of the payload and must come back as they
  // were.
  EXPECT_EQ(updated["cover"], "/c.jpg");
  EXPECT_EQ(updated["position"], 4);
  EXPECT_EQ(updated["source_id"], 9);
  EXPECT_EQ(updated["server_id"], 9);
  EXPECT_FALSE(updated["updated_at"].is_null());
  // The array form: five values.
  updated = update("[" + sid + R"(,"Road",null,"#123","x"])");
  // A null description replaces the stored 'Old'. That is a change, and so it is pushed.
  EXPECT_EQ(updated["description"], Json());
  ASSERT_TRUE(wait_delivered(1));
  // One line for two updates: had the first one pushed as well, the same line would stand here
  // twice.
  EXPECT_EQ(delivered(), (std::vector<std::string>{"9/r9 playlist_info"}));
  // The description is left out and the stored one is already null, so the name is the sole reason
  // for this push.
  update(R"({"id":)" + sid + R"(,"name":"Route","color":"#123","icon":"x"})");
  ASSERT_TRUE(wait_delivered(1));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"9/r9 playlist_info"}));
  EXPECT_EQ(error("update_playlist", R"({"payload":{"id":999,"name":"N","color":"c","icon":"i"}})"),
            "Playlist not found");
  // A local playlist is never pushed.
  const auto mine = playlist("Mine");
  // A new name would be pushed for an attached playlist; this one has no server to push it to.
  update(R"({"id":)" + std::to_string(mine) + R"(,"name":"Other","color":"#123","icon":"x"})");
  EXPECT_TRUE(delivered().empty());
}

TEST_F(PlaylistEditTest, DeletingOrderingAndPinning) {
  const auto lib = seed_->library("Nine");
  const std::string track = seed_->track(lib, {}).id;
  const auto attached = playlist("Attached");
  sql("UPDATE playlists SET server_id = 9, remote_id = 'gone' WHERE id = " + std::to_string(attached));
  // add() returns what error() reads; "answered null" is its text for a command that succeeded
  // with a null answer.
  EXPECT_EQ(add(attached, track), "answered null");
  // Adding a track to an attached playlist is pushed too. That line is awaited and dropped, so it
  // cannot mix with the deletion's.
  ASSERT_TRUE(wait_delivered(1));
  delivered();
  EXPECT_EQ(ok("delete_playlist", R"({"playlistId":)" + std::to_string(attached) + "}"), Json());
  ASSERT_TRUE(wait_delivered(1));
  // The push names the remote id 'gone' although the row that held it has been deleted.
  EXPECT_EQ(delivered(), (std::vector<std::string>{"9/gone playlist_delete"}));
  // The track added above went away together with its playlist.
  EXPECT_EQ(value("SELECT COUNT(*) FROM playlist_items"), "0");
  // Deleting an unknown id is no error: the answer is the same null.
  EXPECT_EQ(ok("delete_playlist", R"({"playlistId":4242})"), Json());

  const auto kept = playlist("Kept");
  // The trigger makes SQLite refuse the deletion, which is how the failing path is reached with an
  // attached playlist.
  sql("UPDATE playlists SET server_id = 9, remote_id = 'kept' WHERE id = " + std::to_string(kept) +
      "; CREATE TRIGGER keep_playlists BEFORE DELETE ON playlists BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  const std::string failed = error("delete_playlist", R"({"playlistId":)" + std::to_string(kept) + "}");
  EXPECT_TRUE(failed.starts_with("delete_playlist failed: ")) << failed;
  EXPECT_EQ(rows(), "1");
  // The trigger has to go first, or it would abort this DELETE as well.
  sql("DROP TRIGGER keep_playlists; DELETE FROM playlists;");
  // A deletion that failed locally must not be sent on, or the server would lose a playlist the
  // database still has.
  EXPECT_TRUE(delivered().empty());

  // Reorder: the listed ids of the profile get 0, 1, 2; another profile's row and the rest stay.
  sql("INSERT INTO profil (id, name) VALUES (2, 'Other');"
      "INSERT INTO playlists (id, profil_id, name, position) VALUES (3, 1, 'c', 9), (5, 1, 'e', 9), (9, 1, "
      "'i', 9), "
      "(11, 2, 'k', 9), (12, 1, 'l', 7)");
  // 5 gets 0, 3 gets 1 and 9 gets 2. 11 is listed but belongs to profile 2 and keeps 9; 12 is not
  // listed and keeps 7.
  EXPECT_EQ(ok("reorder_playlists", R"({"profilId":1,"ids":[5,3,9,11]})"), Json());
  EXPECT_EQ(
      value("SELECT group_concat(id || ':' || position, ' ') FROM (SELECT * FROM playlists ORDER BY id)"),
      "3:1 5:0 9:2 11:9 12:7");
  EXPECT_EQ(ok("reorder_playlists", R"({"profilId":1,"ids":[]})"), Json());
  // The repeated key is possible because the arguments are raw text; it is refused instead of one
  // list silently winning.
  const std::string twice = error("reorder_playlists", R"({"profilId":1,"ids":[1],"ids":[2]})");
  EXPECT_NE(twice.find("duplicate field `ids`"), std::string::npos) << twice;

  // Pinning never touches a mix.
  sql("UPDATE playlists SET is_mix = 1 WHERE id = 12");
  EXPECT_EQ(ok("set_playlist_pinned", R"({"playlistId":3,"pinned":false})"), Json());
  EXPECT_EQ(column(3, "pinned"), "0");
  EXPECT_EQ(ok("set_playlist_pinned", R"({"playlistId":5,"pinned":true})"), Json());
  // A mix gets the same message as playlist 77, which does not exist.
  EXPECT_EQ(error("set_playlist_pinned", R"({"playlistId":12,"pinned":false})"),
            "set_playlist_pinned: playlist 12 introuvable");
  EXPECT_EQ(error("set_playlist_pinned", R"({"playlistId":77,"pinned":false})"),
            "set_playlist_pinned: playlist 77 introuvable");
}

TEST_F(PlaylistEditTest, ListingsAndTrackViews) {
  const auto lib = seed_->library("Local");
  std::vector<std::string> ids;
  // ids[i] is the track at /m/t<i>.flac; the checks below rely on that pairing.
  for (int i = 0; i < 30; ++i)
    ids.push_back(seed_->track(lib, {.path = "/m/t" + std::to_string(i) + ".flac"}).id);
  // 6 and 7 share position 1 to test the tie, and the two items of 5 are inserted against their
  // sort_index.
  sql("INSERT INTO playlists (id, profil_id, name, position, source_id) VALUES (5, 1, 'a', 2, 0), (6, 1, "
      "'b', 1, 0), "
      "(7, 1, 'c', 1, 0), (8, 1, 'd', 0, 8), (9, 1, 'e', 0, 9);"
      "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (5, " +
      q(ids[2]) + ", 1), (5, " + q(ids[1]) + ", 0);");
  // Joining the ids into one text checks membership and order in a single comparison.
  const auto listed = [&](const std::string& args) {
    std::string out;
    for (const auto& p : ok("get_playlists", args))
      out += (out.empty() ? "" : ",") + std::to_string(p["id"].get<int>());
    return out;
  };
  EXPECT_EQ(listed(R"({"profilId":1})"),
            "9,7,6,5");  // position, then the newer id first; 8's account is disabled
  EXPECT_EQ(listed(R"({"profilId":1,"sourceId":0})"), "7,6,5");
  // Asked for by its source, the playlist of the disabled account is listed after all.
  EXPECT_EQ(listed(R"({"profilId":1,"sourceId":8})"), "8");
  const Json five = ok("get_playlist", R"({"playlistId":5})");
  EXPECT_EQ(five["track_count"], 2);
  EXPECT_EQ(error("get_playlist", R"({"playlistId":55})"), "Playlist not found");

  // A plain playlist's view: its items in order, as library track rows.
  Json view = ok("get_playlist_tracks_view", R"({"playlistId":5})");
  ASSERT_EQ(view.size(), 2u);
  // ids[1] was inserted second but has sort_index 0.
  EXPECT_EQ(view[0]["id"], ids[1]);
  EXPECT_EQ(view[1]["id"], ids[2]);
  EXPECT_EQ(keys(view[0]).size(), kal::mapper::library::track_list_view_fields.size());

  // Smart: the live count in the listing, the stored one alone, the engine's rows in the view.
  engine_count_ = 3000;
  // The engine gets the tracks in reverse, so its order cannot be mistaken for the order of
  // insertion.
  engine_ids_.assign(ids.rbegin(), ids.rend());
  // The stored counts 12 and 4 differ from the engine's 3000, which shows where each answer took
  // its number. The rules of 7 are JSON cut short.
  sql("UPDATE playlists SET is_smart = 1, track_count = 12, rules = '{\"limit\":{\"count\":25}}' WHERE id = "
      "6;"
      "UPDATE playlists SET is_smart = 1, track_count = 4, rules = '{\"limit\":' WHERE id = 7;");
  for (const auto& p : ok("get_playlists", R"({"profilId":1,"sourceId":0})")) {
    if (p["id"] == 6) {
      EXPECT_EQ(p["track_count"], 3000);
    } else if (p["id"] == 7) {
      EXPECT_EQ(p["track_count"], 4);  // unreadable rules: the stored count, no error
    }
  }
  EXPECT_EQ(ok("get_playlist", R"({"playlistId":6})")["track_count"], 12);
  view = ok("get_playlist_tracks_view", R"({"playlistId":6})");
  // The rules limit the view to 25 of the 30 tracks. Reversed, place 0 is ids[29] and place 24 is
  // ids[5].
  ASSERT_EQ(view.size(), 25u);
  EXPECT_EQ(view[0]["id"], ids[29]);
  EXPECT_EQ(view[24]["id"], ids[5]);
  // The listing put up with these rules, but the view cannot do without them and reports the
  // error.
  const std::string unreadable = error("get_playlist_tracks_view", R"({"playlistId":7})");
  EXPECT_TRUE(unreadable.starts_with("Règles illisibles : ")) << unreadable;
  sql("UPDATE playlists SET rules = NULL WHERE id = 7");
  // A smart playlist without rules gives an empty view, not an error.
  EXPECT_EQ(ok("get_playlist_tracks_view", R"({"playlistId":7})"), Json::array());
  engine_ids_.clear();
  EXPECT_EQ(ok("get_playlist_tracks_view", R"({"playlistId":6})"), Json::array());
  // Forgets the counts asked for so far, so that the comparison below covers the two mix views
  // alone.
  asked_counts();

  // A mix asks for six times its size, at most 1200; without a limit block the engine keeps its own cap.
  engine_ids_ = ids;
  sql("UPDATE playlists SET is_mix = 1, rules = '{\"limit\":{\"count\":20,\"sort\":\"random\"}}' WHERE id = "
      "6");
  // The engine is asked for 20 * 6 = 120, has 30 tracks to give, and the mix keeps 20 of them.
  EXPECT_EQ(ok("get_playlist_tracks_view", R"({"playlistId":6})").size(), 20u);
  sql("UPDATE playlists SET rules = '{\"match\":\"all\"}' WHERE id = 6");
  // Without a limit block no count is passed, and all 30 tracks fit in the default mix size of 50.
  EXPECT_EQ(ok("get_playlist_tracks_view", R"({"playlistId":6})").size(), 30u);
  EXPECT_EQ(asked_counts(), (std::vector<std::optional<std::int64_t>>{120, std::nullopt}));

  // By paths: in the order given, each once, unknown ones left out.
  view = ok("get_tracks_view_by_paths", R"({"paths":["/m/t2.flac","/m/t1.flac","/m/zz.flac","/m/t2.flac"]})");
  ASSERT_EQ(view.size(), 2u);
  // t2 is asked for twice and takes its last place, after t1; zz matches no track.
  EXPECT_EQ(view[0]["path"], "/m/t1.flac");
  EXPECT_EQ(view[1]["path"], "/m/t2.flac");
  EXPECT_EQ(ok("get_tracks_view_by_paths", R"({"paths":[]})"), Json::array());
}

TEST(MixShape, LimitsAndSpread) {
  // The size is the count raised to at least 1, or 50 when there is none. Candidates are six times
  // the size, cut at 1200: 20 gives 120, 300 would give 1800 and gets 1200, -4 becomes 1 and gives
  // 6. Without a block there is no candidate count.
  const struct {
    bool block;
    std::optional<std::int64_t> count;
    std::int64_t size;
    std::optional<std::int64_t> candidates;
  } limits[] = {
      {true, 20, 20, 120}, {true, 300, 300, 1200}, {true, 0, 1, 6},     {true, -4, 1, 6},
      {true, 1, 1, 6},     {true, 2, 2, 12},       {true, {}, 50, 300}, {false, {}, 50, {}},
  };
  for (const auto& l : limits) {
    const auto got = pl::mix_limits(l.block, l.count);
    EXPECT_EQ(got.size, l.size) << l.block << " " << l.count.value_or(-99);
    EXPECT_EQ(got.candidates, l.candidates) << l.block << " " << l.count.value_or(-99);
  }

  // Candidates as (artist, how many), one artist after the other.
  const auto rows = [](std::vector<std::pair<std::string, int>> groups) {
    // Ids are the artist's name followed by a running number. An empty name leaves artist_id
    // unset, so those rows are called "0", "1" and so on.
    std::vector<TrackListView> out;
    for (const auto& [artist, n] : groups)
      for (int i = 0; i < n; ++i) {
        TrackListView row;
        row.id = artist + std::to_string(i);
        if (!artist.empty()) row.artist_id = artist;
        out.push_back(row);
      }
    return out;
  };
  std::vector<std::pair<std::string, int>> ten, forty;
  for (int a = 0; a < 10; ++a) ten.emplace_back("a" + std::to_string(a) + "-", 10);
  for (int a = 0; a < 40; ++a) forty.emplace_back("b" + std::to_string(a) + "-", 3);
  // Returns the highest number of rows one artist has; rows without an artist are not counted.
  const auto most_per_artist = [](const std::vector<TrackListView>& out) {
    std::map<std::string, int> per;
    int most = 0;
    for (const auto& r : out)
      if (r.artist_id) most = std::max(most, ++per[*r.artist_id]);
    return most;
  };
  auto out = pl::spread_mix(rows(ten), 50);
  EXPECT_EQ(out.size(), 50u);
  // Ten artists share 50 places, so five each fills the mix exactly.
  EXPECT_EQ(most_per_artist(out), 5);
  out = pl::spread_mix(rows(forty), 50);
  EXPECT_EQ(out.size(), 50u);
  // An even share of 50 among 40 artists is below two, yet one artist may still have all three of
  // its candidates taken.
  EXPECT_EQ(most_per_artist(out), 3);
  EXPECT_EQ(pl::spread_mix(rows({{"solo-", 80}}), 50).size(), 50u);
  out = pl::spread_mix(rows({{"", 80}}), 50);
  ASSERT_EQ(out.size(), 50u);
  // Rows without an artist are not held to a share: the first fifty come through in their order.
  EXPECT_EQ(out[49].id, "49");
  // y has ten rows, so 25 of the 35 come from x, its half of the 50. The mix stays short instead
  // of being filled up with more of x.
  EXPECT_EQ(pl::spread_mix(rows({{"x-", 100}, {"y-", 10}}), 50).size(), 35u);

  // arrange_by: the keys' order, a repeated key at its last place, unknown keys last.
  const std::vector<std::string> keys = {"B", "A", "Z", "B"};
  std::vector<TrackListView> abc(3);
  abc[0].id = "C";
  abc[1].id = "B";
  abc[2].id = "A";
  // B stands at 0 and 3, and 3 counts, so A at 1 goes before it. Z matches no row, and C, which is
  // not among the keys, ends the list.
  out = pl::arrange_by(abc, keys, pl::ArrangeKey::id);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].id, "A");
  EXPECT_EQ(out[1].id, "B");
  EXPECT_EQ(out[2].id, "C");
}

}  // namespace

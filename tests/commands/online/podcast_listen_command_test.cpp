// The podcast views' listening state and show settings through their
// family's dispatcher, on a real database file and a real episodes folder:
// the episode columns each command leaves, the resume answer, the history
// cleared whole or not at all, the show's speed, pin and automatic
// download, and unsubscribing with its files, covers and folders.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/online/podcast_fixture.hpp"
#include "core/audio_output/render/time_stretcher.hpp"
#include "core/podcast/download.hpp"
#include "core/podcast/download/registry.hpp"
#include "platform/json/json.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/listening.hpp"
#include "service/podcast/podcast_service.hpp"
#include "support/feed_server.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using Json = platform::json::Json;
using core::audio_output::time_stretch::SPEED;

// Three shows for the tests: 10 and 11 belong to profile 2 and 20 to profile 3, so a command can
// be seen to touch one show, one profile or too much.
class PodcastListenTest : public PodcastFixture {
 protected:
  // The base comes first: it opens the database and adds the profiles that the shows refer to.
  // SPEED is global to the process, so a speed left by an earlier test is set back to 1.
  void SetUp() override {
    PodcastFixture::SetUp();
    show(10, 2);
    show(11, 2);
    show(20, 3);
    SPEED.store(1.0f);
  }

  // The feed address is built from the id, which keeps it different for every show.
  void show(int id, int profile) {
    sql("INSERT INTO podcasts (id, profil_id, feed_url, title) VALUES (" + std::to_string(id) + ", " +
        std::to_string(profile) + ", 'http://feeds/" + std::to_string(id) + "', 'Show')");
  }
  // An episode of `show` with its readable path in the show's folder.
  std::string episode(int id, int show, std::string_view columns = "", std::string_view values = "") {
    // Only the last digit of the id goes into the name, so two episodes of one show need ids that
    // differ in it: ids 1 and 11 would share a path. This writes a row only; a test that needs the
    // file calls touch(). Extra `columns` and `values` each begin with a comma and must match in
    // number.
    const std::string path = (folder(show) / ("2026-01-0" + std::to_string(id % 10) + " e.mp3")).string();
    sql("INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, local_path" + std::string(columns) +
        ") VALUES (" + std::to_string(id) + ", " + std::to_string(show) + ", 'g" + std::to_string(id) +
        "', 'E', 'http://a', '" + path + "'" + std::string(values) + ")");
    return path;
  }
  fs::path folder(int show) const { return core::podcast::download::episodes_dir() / ("show-" + std::to_string(show)); }
  // played, played_at set, position, is_new.
  std::string state_of(int id) {
    // One text per episode, such as "1 1 0.0 0". The position is a REAL and so prints with its
    // decimal point. In SQLite a NULL in any joined column would make the whole text NULL, which
    // is why played_at goes in as a test for NULL.
    return value("SELECT played || ' ' || (played_at IS NOT NULL) || ' ' || position || ' ' || is_new "
                 "FROM podcast_episodes WHERE id = " + std::to_string(id));
  }
  // "1" while the show is hidden from the listening view, "0" otherwise; the date itself is left
  // out.
  std::string hidden(int show) {
    return value("SELECT listen_hidden_at IS NOT NULL FROM podcasts WHERE id = " + std::to_string(show));
  }
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "audio";
  }
};

TEST_F(PodcastListenTest, EachCommandLeavesTheEpisodeColumnsOfItsRow) {
  // 1 fresh and new, 2 started, 3 played long ago, 4 of another show, 5 of another profile.
  episode(1, 10, ", is_new", ", 1");
  episode(2, 10, ", position, is_new", ", 42.5, 1");
  episode(3, 10, ", played, played_at", ", 1, '2020-01-01 00:00:00'");
  episode(4, 11, ", position", ", 7");
  episode(5, 20, ", played, played_at, position", ", 1, '2020-01-01 00:00:00', 3");
  // Every show starts hidden, those of the other profile too, so that a command which shows one
  // again can be told from one which leaves it alone.
  sql("UPDATE podcasts SET listen_hidden_at = '2020-01-01 00:00:00'");

  // The steps run on the same rows, each starting from what the previous ones left. `rows` and
  // `shows` name only what is checked after that step; empty lists check the answer alone.
  struct Step {
    std::string command;
    Json args;
    std::vector<std::pair<int, std::string>> rows;  // episode, state_of
    std::vector<std::pair<int, std::string>> shows;  // show, hidden
  };
  // A position of -4 is stored as 0, takes away the new mark and shows 10 again but not 11.
  // Marking played sets the date and drops episode 2's position of 42.5 to 0; unmarking clears the
  // date. Marking a whole show leaves show 11's episode at 7 and does not undo the hiding.
  // Clearing profile 2's history resets its episodes and shows but not episode 5 or show 20.
  // Unknown ids are no error.
  const std::vector<Step> steps = {
      {"podcast_set_position", {{"episodeId", 1}, {"position", -4.0}}, {{1, "0 0 0.0 0"}}, {{10, "0"}, {11, "1"}}},
      {"podcast_set_position", {{"episodeId", 1}, {"position", 12.25}}, {{1, "0 0 12.25 0"}}, {}},
      {"podcast_set_played", {{"episodeId", 2}, {"played", true}}, {{2, "1 1 0.0 0"}}, {}},
      {"podcast_set_played", {{"episodeId", 2}, {"played", false}}, {{2, "0 0 0.0 0"}}, {}},
      {"podcast_hide_from_listen", {{"podcastId", 10}}, {}, {{10, "1"}, {11, "1"}}},
      {"podcast_set_all_played", {{"podcastId", 10}},
       {{1, "1 1 0.0 0"}, {2, "1 1 0.0 0"}, {3, "1 1 0.0 0"}, {4, "0 0 7.0 0"}}, {{10, "1"}}},
      {"podcast_clear_history", {{"profilId", 2}},
       {{1, "0 0 0.0 0"}, {3, "0 0 0.0 0"}, {4, "0 0 0.0 0"}, {5, "1 1 3.0 0"}}, {{10, "0"}, {11, "0"}, {20, "1"}}},
      {"podcast_empty_listen", {{"profilId", 2}}, {}, {{10, "1"}, {11, "1"}, {20, "1"}}},
      {"podcast_empty_listen", {{"profilId", 99}}, {}, {}},
      {"podcast_set_played", {{"episodeId", 999}, {"played", true}}, {}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command + " " + s.args.dump());
    EXPECT_EQ(answer(s.command, s.args), "null");
    for (const auto& [id, expected] : s.rows) EXPECT_EQ(state_of(id), expected) << id;
    for (const auto& [id, expected] : s.shows) EXPECT_EQ(hidden(id), expected) << id;
  }
  // The played mark of an already played episode keeps its date.
  sql("UPDATE podcast_episodes SET played = 1, played_at = '2020-01-01 00:00:00' WHERE id = 4");
  EXPECT_EQ(answer("podcast_set_all_played", {{"podcastId", 11}}), "null");
  EXPECT_EQ(value("SELECT played_at FROM podcast_episodes WHERE id = 4"), "2020-01-01 00:00:00");
  // A second hiding moves the mark to now.
  sql("UPDATE podcasts SET listen_hidden_at = '2020-01-01 00:00:00' WHERE id = 10");
  EXPECT_EQ(answer("podcast_hide_from_listen", {{"podcastId", 10}}), "null");
  // The dates are text that sorts in time order, so anything after '2021' is a fresh mark and not
  // the 2020 one set above.
  EXPECT_EQ(value("SELECT listen_hidden_at > '2021' FROM podcasts WHERE id = 10"), "1");
  // Listening again brings a hidden show back, here after a hiding made by the command itself.
  EXPECT_EQ(answer("podcast_set_position", {{"episodeId", 1}, {"position", 1.5}}), "null");
  EXPECT_EQ(hidden(10), "0");
  // A fractional id is refused, not rounded to episode 1.
  EXPECT_EQ(answer("podcast_set_played", {{"episodeId", 1.5}, {"played", true}}).rfind("error: ", 0), 0u);
}

TEST_F(PodcastListenTest, ClearHistoryIsRolledBackWholeWhenItsSecondStatementFails) {
  episode(1, 10, ", played, played_at, position", ", 1, '2020-01-01 00:00:00', 9");
  sql("UPDATE podcasts SET listen_hidden_at = '2020-01-01 00:00:00' WHERE id = 10");
  // The trigger makes the update of the shows fail. In SQLite ABORT undoes only the statement that
  // failed, so changes already made to the episodes would stay unless the command rolls back its
  // transaction.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF listen_hidden_at ON podcasts BEGIN SELECT RAISE(ABORT, 'refusé'); END");
  EXPECT_NE(answer("podcast_clear_history", {{"profilId", 2}}).find("refusé"), std::string::npos);
  // Exactly the row as inserted: still played, still dated, still at 9.
  EXPECT_EQ(state_of(1), "1 1 9.0 0");
  EXPECT_EQ(hidden(10), "1");
}

TEST_F(PodcastListenTest, ResumePositionAnswersWhereTheFileResumes) {
  // Played with a position left over: a finished episode resumes at the start, not at 80.
  const std::string played = episode(1, 10, ", played, position", ", 1, 80");
  const std::string started = episode(2, 10, ", position", ", 33.5");
  // Episode 2 now has two paths, the readable one and that of its downloaded file, and must be
  // found by either.
  const std::string downloaded = (folder(10) / "other-name.mp3").string();
  sql("UPDATE podcast_episodes SET file_path = '" + downloaded + "' WHERE id = 2");
  const fs::path root = core::podcast::download::episodes_dir();
  // "0.0" means a known episode that starts over, "null" a path that is no episode. The same file
  // name under a folder next to the episodes folder does not match, nor does the right path with a
  // doubled slash: paths are compared as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {played, "0.0"},
      {started, "33.5"},
      {downloaded, "33.5"},
      {(root / "show-10" / "unknown.mp3").string(), "null"},
      {(root.parent_path() / "podcasts-old" / "show-10" / fs::path(started).filename()).string(), "null"},
      {root.string() + "/show-10//" + fs::path(started).filename().string(), "null"},
      {"/music/track.mp3", "null"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(answer("podcast_resume_position", {{"path", path}}), expected) << path;
  // Not valid UTF-8 (only the player can pass one): no match.
  EXPECT_EQ(service::podcast::resume_position(*state_.pool, root.string() + "/show-10/\xff.mp3"), std::nullopt);
}

TEST_F(PodcastListenTest, SpeedPlaysAtOnceAndIsStoredForTheShow) {
  const std::string first = episode(1, 10);
  const std::string second = episode(2, 10);
  // The speed asked, the one played, the stored REAL as %.16g.
  struct Case {
    double asked;
    float played;
    std::string stored;
  };
  // The speed is held between 0.5 and 3, so 0.25 becomes 0.5 and 5 becomes 3. 1.1 is narrowed to a
  // float before it is stored, and widened again it reads 1.100000023841858; what is stored is
  // what is played.
  const std::vector<Case> cases = {
      {0.25, 0.5f, "0.5"}, {5, 3.0f, "3"}, {1.25, 1.25f, "1.25"}, {1.1, 1.1f, "1.100000023841858"}};
  for (const Case& c : cases) {
    EXPECT_EQ(answer("podcast_set_speed", {{"path", first}, {"speed", c.asked}}), "null") << c.asked;
    EXPECT_EQ(value("SELECT printf('%.16g', playback_speed) FROM podcasts WHERE id = 10"), c.stored) << c.asked;
    EXPECT_EQ(SPEED.load(), c.played) << c.asked;
  }
  // The other episode of the show starts at the show's speed.
  const auto other = service::podcast::classify_path(*state_.pool, second);
  // An id means that the path was matched to an episode's row, not merely that it looks like a
  // podcast path.
  ASSERT_TRUE(other && other->id);
  // Compared exactly: the stored value was widened from 1.1f, so narrowing it gives the same float
  // back.
  EXPECT_EQ(service::podcast::speed_for(*other, *state_.pool), 1.1f);
  // The library's tracks and unknown episode files change the playback only.
  for (const std::string& path : {std::string("/music/track.mp3"), (folder(10) / "none.mp3").string()}) {
    EXPECT_EQ(answer("podcast_set_speed", {{"path", path}, {"speed", 2.0}}), "null");
    EXPECT_EQ(SPEED.load(), 2.0f);
    EXPECT_EQ(value("SELECT printf('%.16g', playback_speed) FROM podcasts WHERE id = 10"), "1.100000023841858");
  }
  // A show whose speed was never set holds NULL rather than 1.
  EXPECT_EQ(value("SELECT playback_speed IS NULL FROM podcasts WHERE id = 11"), "1");
  EXPECT_EQ(answer("podcast_set_speed", {{"path", first}, {"speed", "fast"}}).rfind("error: ", 0), 0u);
  // The refused call did not reach the player: the 2.0 of the loop above still plays.
  EXPECT_EQ(SPEED.load(), 2.0f);
}

TEST_F(PodcastListenTest, PinAndAutomaticDownloadAreStoredAsZeroOrOne) {
  for (const std::string& command : {std::string("set_podcast_pinned"), std::string("set_podcast_auto_download")}) {
    // The two commands name their flag differently, and the column is not always named like the
    // argument.
    const std::string key = command == "set_podcast_pinned" ? "pinned" : "on";
    const std::string column = command == "set_podcast_pinned" ? "pinned" : "auto_download";
    // True is sent twice because the command sets the value and does not toggle it: the second
    // call must leave 1.
    for (const bool on : {true, true, false}) {
      EXPECT_EQ(answer(command, {{"podcastId", 10}, {key, on}}), "null");
      EXPECT_EQ(value("SELECT " + column + " FROM podcasts WHERE id = 10"), on ? "1" : "0") << command;
    }
    // The neighbour show keeps its default of 0, so the update is limited to the id given.
    EXPECT_EQ(value("SELECT " + column + " FROM podcasts WHERE id = 11"), "0");
  }
  EXPECT_EQ(value("SELECT count(*) FROM podcast_episodes WHERE file_path IS NOT NULL"), "0");
}

TEST_F(PodcastListenTest, UnsubscribeRemovesTheShowItsFilesAndItsCovers) {
  // Show 10: one downloaded under another name, one never downloaded whose
  // readable path exists, one missing. Show 11 shares nothing.
  const std::string readable = episode(1, 10);
  const fs::path downloaded = folder(10) / "download.mp3";
  sql("UPDATE podcast_episodes SET file_path = '" + downloaded.string() + "' WHERE id = 1");
  const std::string kept_readable = episode(2, 10);
  // This episode never gets a file; its absence must not stop the removal of the others.
  episode(3, 10);
  const std::string other = episode(4, 11);
  // Three files lie in show 10's folder and one in show 11's. Both paths of episode 1 exist on
  // disk, so the test can tell which of them is removed.
  for (const fs::path& f : {fs::path(readable), downloaded, fs::path(kept_readable), fs::path(other)}) touch(f);
  // Covers are named after the show's id, one file per size folder, so 10.jpg must go from all
  // three and 11.jpg stay.
  const fs::path covers = service::podcast::covers_dir();
  for (const char* size : {"full", "1x", "2x"}) {
    touch(covers / size / "10.jpg");
    touch(covers / size / "11.jpg");
  }

  EXPECT_EQ(answer("podcast_unsubscribe", {{"podcastId", 10}}), "null");
  EXPECT_EQ(value("SELECT count(*) FROM podcasts WHERE id = 10"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM podcast_episodes WHERE podcast_id = 10"), "0");
  // With a file_path the file at that path is removed; without one, as for episode 2, it is the
  // one at the readable path.
  EXPECT_FALSE(fs::exists(downloaded));
  EXPECT_FALSE(fs::exists(kept_readable));
  // The readable path of a downloaded episode is not its file: it stays, and so does the folder.
  EXPECT_TRUE(fs::exists(readable));
  EXPECT_TRUE(fs::exists(other));
  for (const char* size : {"full", "1x", "2x"}) {
    EXPECT_FALSE(fs::exists(covers / size / "10.jpg")) << size;
    EXPECT_TRUE(fs::exists(covers / size / "11.jpg")) << size;
  }

  // The last file gone, its folder goes with it.
  EXPECT_EQ(answer("podcast_unsubscribe", {{"podcastId", 11}}), "null");
  // Show 10's folder stayed because a file was left in it; this one is empty after its only
  // episode is removed.
  EXPECT_FALSE(fs::exists(folder(11)));
  EXPECT_EQ(answer("podcast_unsubscribe", {{"podcastId", 999}}), "null");
  // Of the three shows only 20 is left; the unknown id 999 removed nothing.
  EXPECT_EQ(value("SELECT count(*) FROM podcasts"), "1");
}

TEST_F(PodcastListenTest, UnsubscribeCancelsARunningDownload) {
  const fs::path www = dir_.path() / "www";
  fs::create_directories(www);
  // Large enough, with the rate asked for in the address, for the download to be still unfinished
  // when the unsubscribe comes.
  std::ofstream(www / "ep.mp3") << std::string(400'000, 'a');
  FeedServer server(www, dir_.path());
  // The readable path is also the key under which the running download is registered, and the
  // partial file is this path with ".part" added.
  const std::string path = episode(1, 10);
  sql("UPDATE podcast_episodes SET audio_url = '" + server.base() + "/ep.mp3?rate=20000' WHERE id = 1");
  service::podcast::ENABLED = true;
  ASSERT_EQ(answer("podcast_download", {{"episodeId", 1}}), "null");
  // Waits for the first bytes, so that the cancel hits a transfer in progress and not one that is
  // yet to begin.
  ASSERT_TRUE(wait_until([&] {
    auto running = core::podcast::download::get(path);
    return running && running->progress().first > 0;
  }));
  EXPECT_EQ(answer("podcast_unsubscribe", {{"podcastId", 10}}), "null");
  // The download ends on its own time after the command has answered. The disk is looked at only
  // once the registry is empty; earlier, the partial file could still be there.
  ASSERT_TRUE(wait_until([] { return core::podcast::download::ACTIVE().downloads.empty(); }));
  EXPECT_FALSE(fs::exists(path + ".part"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(value("SELECT count(*) FROM podcast_episodes"), "0");
  // The flag outlives the test; the fixture turns it on again in SetUp() for whichever test needs
  // it.
  service::podcast::ENABLED = false;
}

TEST_F(PodcastListenTest, UnsubscribeNeverRemovesOutsideTheEpisodesFolder) {
  // As text this path lies in the show's folder. With that folder a link, the same path leads to
  // the file outside, so comparing path prefixes alone would delete it.
  const std::string path = episode(1, 10);
  const fs::path outside = dir_.path() / "outside";
  touch(outside / fs::path(path).filename());
  // Only the parent is made: the link takes the place of the show's folder, which must not exist
  // yet.
  fs::create_directories(folder(10).parent_path());
  fs::create_directory_symlink(outside, folder(10));
  EXPECT_EQ(answer("podcast_unsubscribe", {{"podcastId", 10}}), "null");
  // Files that are left alone do not hold up the unsubscribe: the show's row goes all the same.
  EXPECT_EQ(value("SELECT count(*) FROM podcasts WHERE id = 10"), "0");
  EXPECT_TRUE(fs::exists(outside / fs::path(path).filename()));
  // The link itself stays as well; it is not taken for an empty folder to clear away.
  EXPECT_TRUE(fs::is_symlink(folder(10)));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

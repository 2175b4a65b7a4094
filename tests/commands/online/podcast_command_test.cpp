// The podcast commands through their family's dispatcher, against python's
// file server on loopback: subscription with its cover, refresh with the
// validators, downloads at a paced rate with their events, the deletions,
// and the feature switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "commands/online/podcast_command.hpp"
#include "core/podcast/download/growing_file.hpp"
#include "core/podcast/download/registry.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/paths/paths.hpp"
#include "service/podcast/download_service.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/feed_server.hpp"
#include "support/images.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace podcast = service::podcast;
using Json = platform::json::Json;
using namespace std::chrono_literals;

// The page's events, for the whole program (the slot is filled once).
struct Events {
  // Guards list. The app callback's append, the clear in SetUp and count() each hold it, so a test
  // can poll while transfers still report.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> list;
  // Both name and payload must match exactly. For "podcast-downloaded" the payload is the episode
  // id as decimal text, so tests compare with std::to_string(id).
  std::size_t count(std::string_view name, std::string_view payload) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& [e, p] : list) n += e == name && p == payload;
    return n;
  }
};
Events& events() {
  // Never deleted, so a callback that arrives while the program exits still finds a live mutex and
  // list.
  static Events* e = new Events();
  return *e;
}

// Tests fill this by position: guid, enclosure, then date if needed. Reordering the fields would
// silently change their feeds.
struct Item {
  std::string guid;
  std::string enclosure;  // as written in the feed
  // Items without their own date share this one, so a test that needs a newest episode must give
  // that item a later date.
  std::string date = "Mon, 05 Jan 2026 10:00:00 +0000";
};

// Gives each test its own temporary folder, holding the data home, the served files and the
// database. Tests write a feed with feed(), call commands through answer(), then check the result
// in the database, in the server's request log and in the events. What outlives a test, the event
// list and podcast::ENABLED, is reset in SetUp.
class PodcastCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The callback outlives each fixture object, so it captures nothing and goes through events().
    podcast::set_app([](std::string_view name, std::string payload) {
      std::lock_guard lock(events().mutex);
      events().list.emplace_back(std::string(name), std::move(payload));
    });
  }

  // The data home is set before any command runs, so that app_data_dir() and what is built on it
  // fall inside dir_. The folder www_ is made before the server that serves it.
  PodcastCommandTest() {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    fs::create_directories(www_);
    server_ = std::make_unique<FeedServer>(www_, dir_.path());
  }
  void SetUp() override {
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user'), (3, 'P3', 'user')");
    // A process-wide switch: TheSwitchRefusesTheNetworkOnly leaves it off, and a later test in the
    // same process would have its subscriptions refused.
    podcast::ENABLED = true;
    std::lock_guard lock(events().mutex);
    // Each test has a new database where episode ids begin at 1 again, so an event left from an
    // earlier test could be taken for this one's.
    events().list.clear();
  }
  void TearDown() override {
    // Transfers still running end before the files go.
    wait_until([] { return core::podcast::download::ACTIVE().downloads.empty(); });
    // Closed after the wait, because a transfer records its finished file in this database.
    state_.pool->close();
  }

  // Success and failure both come back as one string: the JSON text of the answer, or "error: "
  // and the message. A command that returns nothing answers "null".
  std::string answer(std::string name, std::string args = "{}") {
    static const commands::handler::CommandTable table({commands::online_commands()});
    commands::handler::CommandContext context{&state_, nullptr, nullptr};
    auto r = dispatch_call(table, context, std::move(name), std::move(args));
    return r ? *r : "error: " + r.error();
  }
  // For calls that should succeed: an "error: " answer is not JSON and cannot be parsed.
  Json json(std::string name, std::string args) { return Json::parse(answer(std::move(name), std::move(args))); }
  void sql(std::string_view script) { exec(*state_.pool, script); }
  // An SQL NULL comes back as the text "NULL", which is what the tests compare with.
  std::string value(std::string_view query) { return text_of(*state_.pool, query); }

  // Writes or replaces a served feed. The title is the same for all, so the episodes of each show
  // land in a folder named Show. The enclosure length is always 1, whatever the file's real size.
  void feed(const std::string& name, const std::vector<Item>& items, const std::string& image = "") {
    std::string xml = "<rss version=\"2.0\"><channel><title>Show</title><author>Me</author>";
    if (!image.empty()) xml += "<image><url>" + image + "</url></image>";
    for (const Item& i : items)
      xml += "<item><guid>" + i.guid + "</guid><title>Episode " + i.guid + "</title><pubDate>" + i.date +
             "</pubDate><enclosure url=\"" + i.enclosure + "\" type=\"audio/mpeg\" length=\"1\"/></item>";
    xml += "</channel></rss>";
    // Written beside the target and then renamed over it, so a request that comes meanwhile gets
    // the old feed or the new one, not half of one.
    const fs::path tmp = www_ / (name + ".tmp");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // rename.
    std::ofstream(tmp) << xml;
    fs::rename(tmp, www_ / name);
  }
  // Takes a path without a leading slash, while last() and requests() need one: url("feed.xml") is
  // looked up as "/feed.xml".
  std::string url(const std::string& path) const { return server_->base() + "/" + path; }
  // The last request for `path`.
  Json last(const std::string& path) const {
    // Stays a null Json when the path was not requested.
    Json found;
    for (const auto& r : server_->log())
      if (r["path"] == path) found = r;
    return found;
  }
  // The logged path has no query, so a fetch of "ep.mp3?rate=60000" counts under "/ep.mp3".
  // Methods other than GET are left out.
  std::size_t requests(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server_->log()) n += r["path"] == path && r["method"] == "GET";
    return n;
  }
  std::int64_t subscribe(const std::string& feed_url, std::int64_t profile = 2) {
    const Json show = json("podcast_subscribe", Json{{"profilId", profile}, {"url", feed_url}}.dump());
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a failure the test goes on with id 0.
    EXPECT_TRUE(show.is_object()) << show.dump();
    return show.is_object() ? show["id"].get<std::int64_t>() : 0;
  }
  // An mp3 of `seconds` served as `name`.
  void episode_file(const std::string& name, double seconds) {
    AudioFixture f;
    f.codec = "libmp3lame";
    f.extension = "mp3";
    f.seconds = seconds;
    // At 128 kbit/s a second takes about 16,000 bytes: the 12 s episode is near 192,000 bytes,
    // long enough to be caught in transfer when its rate is limited.
    f.codec_args = {"-b:a", "128k"};
    std::string error;
    const fs::path made = make_audio_fixture(f, &error);
    // A failed ASSERT leaves this helper alone; the calling test continues without the file.
    ASSERT_FALSE(made.empty()) << error;
    fs::copy_file(made, www_ / name, fs::copy_options::overwrite_existing);
  }

  // Declared first: www_ is built from it, and members are destroyed in reverse order, so the
  // folder outlives the server and the state.
  TempDir dir_;
  fs::path www_ = dir_.path() / "www";
  std::unique_ptr<FeedServer> server_;
  state::AppState state_;
};

TEST_F(PodcastCommandTest, SubscriptionStoresTheShowOnceWithItsPathsAndCover) {
  ASSERT_EQ(magick({"-size", "64x64", "xc:red", (www_ / "cover.png").string()}), "");
  // One enclosure is relative, the other absolute and passing through a redirect. The second must
  // be stored as written, not as the address it leads to.
  feed("feed.xml", {{"1", "ep1.mp3"}, {"2", url("redirect/2/ep2.mp3")}}, url("cover.png"));
  LogLines log;
  const Json show = json("podcast_subscribe", Json{{"profilId", 2}, {"url", url("feed.xml")}}.dump());
  ASSERT_TRUE(show.is_object()) << show.dump();
  EXPECT_EQ(show["title"], "Show");
  EXPECT_EQ(show["episode_count"], 2);
  EXPECT_EQ(show["feed_url"], url("feed.xml"));
  const fs::path cover = podcast::covers_dir() / "full" / (std::to_string(show["id"].get<int>()) + ".jpg");
  EXPECT_EQ(show["cover_path"], cover.string());
  // The picture is kept byte for byte: the file is named .jpg but here holds the PNG that was
  // served.
  EXPECT_EQ(read_file(cover), read_file(www_ / "cover.png"));
  EXPECT_TRUE(log.contains("🎙️  Abonné à « Show » (2 épisodes)"));

  // The relative enclosure resolved against the feed; no episode new; every path given.
  const Json episodes = json("get_podcast_episodes", Json{{"podcastId", show["id"]}}.dump());
  ASSERT_EQ(episodes.size(), 2u);
  // A set, so the test does not depend on the order in which episodes are listed.
  std::set<std::string> audio;
  for (const Json& e : episodes) {
    audio.insert(e["audio_url"].get<std::string>());
    EXPECT_EQ(e["is_new"], false);
    EXPECT_TRUE(e["path"].get<std::string>().starts_with((platform::paths::app_data_dir() / "podcasts/Show/").string()))
        << e.dump();
  }
  EXPECT_EQ(audio, (std::set<std::string>{url("ep1.mp3"), url("redirect/2/ep2.mp3")}));

  // Again, with spaces around: the stored show, nothing fetched.
  EXPECT_EQ(subscribe("  " + url("feed.xml") + " "), show["id"]);
  // Still the one request of the first subscription: the spaces were trimmed before the address
  // was looked up.
  EXPECT_EQ(requests("/feed.xml"), 1u);
  // Another profile: its own show and cover file.
  const std::int64_t other = subscribe(url("feed.xml"), 3);
  EXPECT_NE(other, show["id"].get<std::int64_t>());
  EXPECT_TRUE(fs::exists(podcast::covers_dir() / "full" / (std::to_string(other) + ".jpg")));
}

TEST_F(PodcastCommandTest, CoversThatAreNoPicturesAreOnlyLogged) {
  std::ofstream(www_ / "page.html") << "<html><body>cover</body></html>";
  // This file and the next begin with the signature of a real image format, so recognising a
  // signature is not enough to accept a cover.
  std::ofstream(www_ / "image.qoi") << "qoif" << std::string(40, '\0');
  std::ofstream(www_ / "image.ff") << "farbfeld" << std::string(40, '\0');
  LogLines log;
  int n = 0;
  for (const std::string name : {"page.html", "image.qoi", "image.ff"}) {
    // A new feed name each time, because subscribing again to a known address would answer the
    // stored show without asking for its cover.
    const std::string f = "feed" + std::to_string(++n) + ".xml";
    feed(f, {}, url(name));
    const Json show = json("podcast_subscribe", Json{{"profilId", 2}, {"url", url(f)}}.dump());
    ASSERT_TRUE(show.is_object()) << show.dump();
    EXPECT_EQ(show["cover_path"], nullptr) << name;
    EXPECT_EQ(show["episode_count"], 0);
    EXPECT_TRUE(log.contains("[podcasts] pochette illisible : " + url(name))) << name;
  }
  EXPECT_TRUE(log.contains("🎙️  Abonné à « Show » (0 épisodes)"));
  // No image: no picture request at all.
  feed("bare.xml", {{"1", "ep.mp3"}});
  // Reading the log is itself a logged request. The expected growth of 2 is one fetch of the feed
  // and one look at the log; a picture request would make it 3.
  const std::size_t before = server_->log().size();
  ASSERT_NE(subscribe(url("bare.xml")), 0);
  // This look and the one before each log themselves.
  EXPECT_EQ(server_->log().size(), before + 2);
  EXPECT_EQ(answer("podcast_subscribe", Json{{"profilId", 2}, {"url", url("missing.xml")}}.dump()),
            "error: flux refusé : HTTP 404");
  EXPECT_EQ(answer("podcast_subscribe", R"({"profilId":2,"url":"ftp://x/feed"})"), "error: adresse de flux invalide");
}

TEST_F(PodcastCommandTest, ConcurrentSubscriptionsAnswerOneShow) {
  std::vector<Item> items;
  // Many items make each subscription's work longer, so the six calls are more likely to overlap.
  for (int i = 0; i < 300; ++i) items.push_back({std::to_string(i), "e" + std::to_string(i) + ".mp3"});
  feed("feed.xml", items);
  // Sized before the threads start: each thread writes to its own element through a reference,
  // which growing the vector would break. They are read after the joins.
  std::vector<std::string> answers(6);
  std::vector<std::thread> threads;
  for (auto& a : answers)
    threads.emplace_back([&] { a = answer("podcast_subscribe", Json{{"profilId", 2}, {"url", url("feed.xml")}}.dump()); });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(Json::parse(a)["id"], Json::parse(answers[0])["id"]) << a;
  EXPECT_EQ(value("SELECT COUNT(*) FROM podcasts"), "1");
  // 300 and not a multiple of it: the calls that lost the race added no second set of episodes.
  EXPECT_EQ(value("SELECT COUNT(*) FROM podcast_episodes"), "300");
}

TEST_F(PodcastCommandTest, RefreshAsksWithTheValidatorsAndCountsNewItems) {
  feed("feed.xml", {{"1", "ep1.mp3"}});
  const std::int64_t id = subscribe(url("feed.xml"));
  // Times are stored to the second, so a refresh right after the subscription might show no
  // change. An old date makes the move visible.
  sql("UPDATE podcasts SET checked_at = '2000-01-01 00:00:00'");
  const std::string etag = value("SELECT etag FROM podcasts");
  // A missing etag would read as the text "NULL", and the header comparison below would then mean
  // nothing.
  ASSERT_NE(etag, "NULL");
  const std::string args = Json{{"podcastId", id}}.dump();
  // Unchanged: 304, only checked_at moves.
  EXPECT_EQ(answer("podcast_refresh", args), "0");
  EXPECT_EQ(last("/feed.xml")["headers"]["If-None-Match"], etag);
  EXPECT_NE(value("SELECT checked_at FROM podcasts"), "2000-01-01 00:00:00");

  // A new item: counted, new, given its path.
  feed("feed.xml", {{"1", "ep1.mp3"}, {"2", "ep2.mp3", "Tue, 06 Jan 2026 10:00:00 +0000"}});
  EXPECT_EQ(answer("podcast_refresh", args), "1");
  // Each group is guid, is_new, and whether a path is set. "101" is episode 1, not new as it came
  // with the subscription, with a path; "211" is episode 2, new, with a path.
  EXPECT_EQ(value("SELECT group_concat(guid || is_new || (local_path IS NOT NULL), ',') FROM"
                  " (SELECT * FROM podcast_episodes ORDER BY guid)"),
            "101,211");
  EXPECT_EQ(value("SELECT audio_url FROM podcast_episodes WHERE guid = '2'"), url("ep2.mp3"));
  EXPECT_EQ(answer("podcast_refresh", R"({"podcastId":99})"), "error: podcast inconnu");

  // An unreachable feed: logged, the others refreshed, first again next time.
  sql("INSERT INTO podcasts (id, profil_id, feed_url, title, checked_at) VALUES"
      " (50, 2, 'http://127.0.0.1:1/feed', 'Gone', '1999-01-01 00:00:00')");
  // Item 2 now carries another date but the same guid, so it is not counted again: the refresh of
  // all shows answers 1, for item 3.
  feed("feed.xml", {{"1", "ep1.mp3"}, {"2", "ep2.mp3"}, {"3", "ep3.mp3"}});
  LogLines log;
  EXPECT_EQ(answer("podcast_refresh", "{}"), "1");
  EXPECT_TRUE(log.contains("[podcasts] http://127.0.0.1:1/feed : flux injoignable : ")) << log.lines().size();
  // The failed show keeps the oldest checked_at.
  EXPECT_EQ(value("SELECT id FROM podcasts ORDER BY checked_at LIMIT 1"), "50");
}

TEST_F(PodcastCommandTest, RefreshFetchesANewCoverAndDownloadsNewEpisodes) {
  ASSERT_EQ(magick({"-size", "32x32", "xc:red", (www_ / "one.png").string()}), "");
  ASSERT_EQ(magick({"-size", "32x32", "xc:blue", (www_ / "two.png").string()}), "");
  episode_file("ep.mp3", 2);
  // The queries make distinct enclosure addresses out of a single served file.
  feed("feed.xml", {{"1", "ep.mp3?n=1"}}, url("one.png"));
  const std::int64_t id = subscribe(url("feed.xml"));
  const std::string args = Json{{"podcastId", id}}.dump();
  const fs::path cover = podcast::covers_dir() / "full" / (std::to_string(id) + ".jpg");
  // The same image with a stored cover: not asked again.
  feed("feed.xml", {{"1", "ep.mp3?n=1"}, {"2", "ep.mp3?n=2"}}, url("one.png"));
  EXPECT_EQ(answer("podcast_refresh", args), "1");
  EXPECT_EQ(requests("/one.png"), 1u);
  EXPECT_EQ(requests("/ep.mp3"), 0u);

  // Another image and a show that downloads its new episodes.
  sql("UPDATE podcasts SET auto_download = 1");
  feed("feed.xml", {{"1", "ep.mp3?n=1"}, {"2", "ep.mp3?n=2"}, {"3", "ep.mp3?n=3", "Fri, 09 Jan 2026 10:00:00 +0000"}},
       url("two.png"));
  LogLines log;
  EXPECT_EQ(answer("podcast_refresh", args), "1");
  // The cover file is named after the show's id, so the new picture replaces the old one at the
  // same path.
  EXPECT_EQ(read_file(cover), read_file(www_ / "two.png"));
  // The candidates are the new ones not played nor downloaded, newest first, as many as this refresh found.
  const std::string newest = value("SELECT id FROM podcast_episodes WHERE guid = '3'");
  EXPECT_TRUE(log.contains("🎙️  Téléchargement automatique de l'épisode " + newest));
  // The refresh answers before the transfer ends, so the recorded file can be checked only once
  // the event has come.
  ASSERT_TRUE(wait_until([&] { return events().count("podcast-downloaded", newest) == 1; }));
  // Episode 2 is also new and not downloaded, but this refresh found one item, so one download is
  // started, and the date of 9 January puts episode 3 first.
  EXPECT_EQ(value("SELECT group_concat(guid, ',') FROM podcast_episodes WHERE file_path IS NOT NULL"), "3");
}

TEST_F(PodcastCommandTest, AStalledCoverEndsAfterItsFifteenSeconds) {
  fs::create_directories(dir_.path() / "fake");
  FakeCatalogue fake(dir_.path() / "fake");
  // The body comes far too late, and would be no picture anyway. Had it been received, the log
  // would say "illisible" as in the test above; "injoignable" shows that the fetch itself gave up.
  fake.set_fixture({{"routes", {{"/cover.png", {{"body", "x"}, {"delay_body", 40}}}}}});
  feed("feed.xml", {{"1", "ep.mp3"}}, fake.base() + "/cover.png?size=600");
  LogLines log;
  const Json show = json("podcast_subscribe", Json{{"profilId", 2}, {"url", url("feed.xml")}}.dump());
  ASSERT_TRUE(show.is_object()) << show.dump();
  EXPECT_EQ(show["cover_path"], nullptr);
  // Logged without its query.
  EXPECT_TRUE(log.contains("[podcasts] pochette injoignable : " + fake.base() + "/cover.png"));
  EXPECT_FALSE(log.contains("size=600"));
}

TEST_F(PodcastCommandTest, DownloadsAreJoinedRecordedAndDeleted) {
  episode_file("ep.mp3", 12);
  feed("feed.xml", {{"1", "ep.mp3?rate=60000"}, {"2", "missing.mp3"}});
  const std::int64_t show = subscribe(url("feed.xml"));
  const std::int64_t ep = std::stoll(value("SELECT id FROM podcast_episodes WHERE guid = '1'"));
  const std::int64_t gone = std::stoll(value("SELECT id FROM podcast_episodes WHERE guid = '2'"));
  // The path is chosen at subscription, before any download, and is also the key under which a
  // running transfer is found.
  const std::string path = value("SELECT local_path FROM podcast_episodes WHERE guid = '1'");
  const std::string args = Json{{"episodeId", ep}}.dump();

  // Two calls while the first transfer runs: one transfer, one event, one file.
  EXPECT_EQ(answer("podcast_download", args), "null");
  // The command answers without waiting for the transfer. Without this wait the second call might
  // come before the first transfer is registered, and joining it would not be tested.
  ASSERT_TRUE(wait_until([&] { return core::podcast::download::get(path) != nullptr; }));
  EXPECT_EQ(answer("podcast_download", args), "null");
  // Playback's reader of the growing file gets every byte, as they come.
  {
    ASSERT_TRUE(wait_until([&] {
      auto running = core::podcast::download::get(path);
      // get() gives null when no transfer runs for the path, hence the check before progress() is
      // read.
      return running && running->progress().first > 0;
    }));
    auto reader = core::podcast::download::reader(path);
    // Two conditions: the call succeeded, and it gave a reader.
    ASSERT_TRUE(reader && *reader) << (reader ? "" : reader.error().text);
    std::string read;
    std::uint8_t buffer[16384];
    // The bound keeps a reader that never reports the end from hanging the test.
    for (int i = 0; i < 100'000; ++i) {
      auto n = (*reader)->read(buffer, sizeof buffer);
      ASSERT_TRUE(n) << n.error().text;
      // Zero must mean the end of the whole episode, not that no byte has come yet; otherwise the
      // comparison below would see a truncated copy.
      if (*n == 0) break;
      read.append(reinterpret_cast<const char*>(buffer), *n);
    }
    EXPECT_EQ(read, read_file(www_ / "ep.mp3"));
  }
  ASSERT_TRUE(wait_until([&] { return events().count("podcast-downloaded", std::to_string(ep)) == 1; }));
  EXPECT_EQ(requests("/ep.mp3"), 1u);
  // file_path is set once the download is complete, while local_path has named the place since the
  // subscription.
  EXPECT_EQ(value("SELECT file_path FROM podcast_episodes WHERE id = " + std::to_string(ep)), path);
  EXPECT_EQ(read_file(path), read_file(www_ / "ep.mp3"));
  // Present: nothing fetched again.
  EXPECT_EQ(answer("podcast_download", args), "null");
  EXPECT_EQ(requests("/ep.mp3"), 1u);

  // A 404: the event still comes, nothing recorded, no file.
  EXPECT_EQ(answer("podcast_download", Json{{"episodeId", gone}}.dump()), "null");
  // The event says that the transfer ended, not that it succeeded: file_path tells the two apart.
  ASSERT_TRUE(wait_until([&] { return events().count("podcast-downloaded", std::to_string(gone)) == 1; }));
  EXPECT_EQ(value("SELECT file_path FROM podcast_episodes WHERE id = " + std::to_string(gone)), "NULL");
  EXPECT_FALSE(fs::exists(value("SELECT local_path FROM podcast_episodes WHERE id = " + std::to_string(gone))));
  EXPECT_EQ(answer("podcast_download", R"({"episodeId":999})"), "error: épisode inconnu");

  // A file nothing recorded is recorded when seen.
  sql("UPDATE podcast_episodes SET file_path = NULL");
  EXPECT_EQ(answer("podcast_download", args), "null");
  // Checked with no wait, so the file is recorded before the command answers.
  EXPECT_EQ(value("SELECT file_path FROM podcast_episodes WHERE id = " + std::to_string(ep)), path);

  const Json list = json("get_podcast_downloads", R"({"profilId":2})");
  ASSERT_EQ(list.size(), 1u);
  // The size is that of the file on disk, not the length of 1 declared in the feed.
  EXPECT_EQ(list[0]["size"], fs::file_size(path));
  // Played only: nothing yet; then the file and its show folder go.
  const std::string many = Json{{"profilId", 2}, {"podcastId", show}, {"playedOnly", true}}.dump();
  // The answer is a pair: files deleted, then bytes freed. The episode is not marked played yet,
  // so both are 0.
  EXPECT_EQ(answer("podcast_delete_downloads", many), "[0,0]");
  sql("UPDATE podcast_episodes SET played = 1");
  EXPECT_EQ(answer("podcast_delete_downloads", many), "[1," + std::to_string(fs::file_size(www_ / "ep.mp3")) + "]");
  EXPECT_FALSE(fs::exists(path));
  // The last file has gone, so its show's folder went with it.
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
  // Deleting an episode that has no file is no error: it frees 0 bytes.
  EXPECT_EQ(answer("podcast_delete_download", args), "0");
}

TEST_F(PodcastCommandTest, StoredPathsOutsideTheEpisodesFolderAreNeverRemoved) {
  feed("feed.xml", {{"1", "ep.mp3"}});
  subscribe(url("feed.xml"));
  const fs::path outside = dir_.path() / "precious.txt";
  std::ofstream(outside) << "keep";
  const fs::path episodes = platform::paths::app_data_dir() / "podcasts";
  fs::create_directories(episodes / "Show");
  fs::create_symlink(outside, episodes / "Show" / "link.mp3");
  // Three ways out: a plain outside path, a link inside the folder that points outside, and a path
  // that starts in the folder and climbs out with "..". Comparing the beginning of the text would
  // catch the first but let the other two through.
  for (const std::string& stored : {outside.string(), (episodes / "Show" / "link.mp3").string(),
                                   (episodes / "Show/../../../../precious.txt").string()}) {
    sql("UPDATE podcast_episodes SET file_path = '" + stored + "'");
    const std::string got = answer("podcast_delete_download", R"({"episodeId":1})");
    EXPECT_TRUE(got.starts_with("error: fichier non supprimé : ")) << stored << " " << got;
    EXPECT_TRUE(fs::exists(outside));
  }
  // Writing is bounded like deleting: a download whose target lies outside the folder is refused
  // before it starts.
  auto refused = podcast::start_download(*state_.pool, outside.string(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "chemin de téléchargement refusé");
}

TEST_F(PodcastCommandTest, AtMostFourDownloadsRunAtOnce) {
  episode_file("ep.mp3", 8);
  std::vector<Item> items;
  // The number n gives each episode its own address for the same file, and the rate keeps
  // transfers running long enough to overlap.
  for (int i = 0; i < 6; ++i) items.push_back({std::to_string(i), "ep.mp3?rate=40000&n=" + std::to_string(i)});
  feed("feed.xml", items);
  subscribe(url("feed.xml"));
  std::vector<std::string> paths;
  for (int i = 1; i <= 6; ++i) {
    // All six calls answer at once, although two of the downloads must wait for a place.
    EXPECT_EQ(answer("podcast_download", Json{{"episodeId", i}}.dump()), "null");
    paths.push_back(value("SELECT local_path FROM podcast_episodes WHERE id = " + std::to_string(i)));
  }
  std::size_t most = 0;
  bool all = wait_until([&] {
    // Read before the files are counted. In the other order, a download ending and the next one
    // starting in between would look like one too many.
    const std::size_t started = requests("/ep.mp3");
    std::size_t finished = 0;
    // Takes a file at its final path for a finished download, so the count relies on a transfer
    // not showing there while it is incomplete.
    for (const auto& p : paths) finished += fs::exists(p);
    // The counts are unsigned, and finished, read later, may be the larger: with 4 started and 5
    // finished the min gives 0 where a plain subtraction would wrap. With 6 started and 2
    // finished, 4 are running.
    most = std::max(most, started - std::min(started, finished));
    EXPECT_LE(started, podcast::max_library_downloads + finished);
    return finished == 6 && events().count("podcast-downloaded", "6") + events().count("podcast-downloaded", "1") == 2;
  });
  EXPECT_TRUE(all);
  EXPECT_EQ(requests("/ep.mp3"), 6u);
  // Equality shows that the limit is reached, not merely respected: downloads run one by one would
  // pass the check above.
  EXPECT_EQ(most, podcast::max_library_downloads);
}

TEST_F(PodcastCommandTest, TheSwitchRefusesTheNetworkOnly) {
  feed("feed.xml", {{"1", "ep.mp3"}});
  const std::int64_t id = subscribe(url("feed.xml"));
  EXPECT_EQ(answer("set_podcasts_enabled", R"({"enabled":false})"), "null");
  const std::string off = "error: podcasts désactivés dans les réglages";
  EXPECT_EQ(answer("podcast_download", R"({"episodeId":1})"), off);
  // Profile 3 has no show for this address, so the call would need the network; profile 2 could be
  // answered from the stored show.
  EXPECT_EQ(answer("podcast_subscribe", Json{{"profilId", 3}, {"url", url("feed.xml")}}.dump()), off);
  EXPECT_EQ(answer("podcast_refresh", Json{{"podcastId", id}}.dump()), off);
  EXPECT_EQ(answer("podcast_refresh", "{}"), off);
  EXPECT_EQ(json("get_podcasts", R"({"profilId":2})").size(), 1u);
  EXPECT_EQ(json("get_podcast", Json{{"podcastId", id}}.dump())["id"], id);
  // An unknown id reads as null here, whereas podcast_refresh answers an error for it.
  EXPECT_EQ(answer("get_podcast", R"({"podcastId":99})"), "null");
  EXPECT_EQ(answer("get_podcast_episode", R"({"episodeId":99})"), "null");
  EXPECT_EQ(json("get_podcast_episode", R"({"episodeId":1})")["description"], nullptr);
  EXPECT_EQ(json("get_podcast_latest", R"({"profilId":2,"limit":null})").size(), 1u);
  EXPECT_EQ(answer("get_podcast_downloads", R"({"profilId":2})"), "[]");
  EXPECT_EQ(answer("podcast_delete_download", R"({"episodeId":1})"), "0");
  EXPECT_EQ(answer("podcast_delete_downloads", R"({"profilId":2,"playedOnly":false})"), "[0,0]");
  // A call without its argument is an error and leaves the switch as it was, off.
  EXPECT_TRUE(answer("set_podcasts_enabled", "{}").starts_with("error: "));
  EXPECT_FALSE(podcast::ENABLED);

  // The start-up task: exactly "true" switches podcasts on.
  for (const auto& [setting, on] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"True", false}, {"1", false}, {"", false}}) {
    // Removes the row of the previous round; the empty setting then stands for no row at all.
    sql("DELETE FROM settings WHERE key = 'podcasts'");
    if (!setting.empty()) sql("INSERT INTO settings (key, value) VALUES ('podcasts', '" + setting + "')");
    commands::online::podcast_command::init(*reinterpret_cast<platform::shell::App*>(this), state_);
    // The switch is off on entry, so "true" shows that init turns it on, and "True" right after
    // shows that it also turns it off.
    EXPECT_EQ(podcast::ENABLED.load(), on) << setting;
  }
}

}  // namespace
}  // namespace kal::test

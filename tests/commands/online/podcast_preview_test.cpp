// A feed previewed before subscribing, and the chapters of the episode that
// plays, through the family's dispatcher: feeds on python's file server,
// chapters files on the fake catalogue (slow, failing, too large), and
// episode files whose ID3 chapters ffmpeg wrote.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/online/podcast_fixture.hpp"
#include "platform/paths/paths.hpp"
#include "service/podcast/chapters.hpp"
#include "support/fake_catalogue.hpp"
#include "support/feed_server.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using Json = platform::json::Json;
using namespace std::chrono_literals;

// The guid also gives the title, T and the guid, and the name of the audio file, so a test can
// tell from a title which item it sees. An empty date leaves the pubDate element out altogether.
struct Item {
  std::string guid;
  std::string date;        // RFC 2822, or none
  std::string extra = "";  // more elements of the item
};

// The texts are joined without escaping: channel and extra are raw XML and may hold several
// elements. Items appear in the order given, which the tests on sorting and ties rely on.
std::string feed_text(const std::vector<Item>& items, const std::string& channel = "") {
  std::string xml = "<rss version=\"2.0\"><channel><title>Show</title>" + channel;
  for (const Item& i : items) {
    xml += "<item><guid>" + i.guid + "</guid><title>T" + i.guid + "</title>";
    if (!i.date.empty()) xml += "<pubDate>" + i.date + "</pubDate>";
    xml += i.extra + "<enclosure url=\"https://a.example/" + i.guid + ".mp3\" type=\"audio/mpeg\"/></item>";
  }
  return xml + "</channel></rss>";
}

// "Thu, 01 Jan 2026 HH:MM:00 +0000" for `minute` minutes after midnight.
std::string rfc2822(int minute) {
  // The day is fixed, so minute has to stay below 1440. The largest one used is 199 * 7 = 1393,
  // which gives 23:13.
  char text[64];
  std::snprintf(text, sizeof text, "Thu, 01 Jan 2026 %02d:%02d:00 +0000", minute / 60, minute % 60);
  return text;
}
// The form in which a preview answers the same minute: 90 becomes "2026-01-01 01:30:00". It has to
// follow the same day and arithmetic as rfc2822().
std::string stored(int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-01-01 %02d:%02d:00", minute / 60, minute % 60);
  return text;
}

// The folder is created before the server that serves it starts, and server_, declared last, is
// destroyed first.
class PodcastPreviewTest : public PodcastFixture {
 protected:
  PodcastPreviewTest() {
    fs::create_directories(www_);
    server_ = std::make_unique<FeedServer>(www_, dir_.path());
  }
  // Returns the address of the file, so that a feed can be written and previewed in one
  // expression.
  std::string serve(const std::string& name, const std::string& text) {
    std::ofstream(www_ / name) << text;
    return server_->base() + "/" + name;
  }
  // The guids of a preview's episodes, in order.
  static std::vector<std::string> titles(const Json& preview) {
    // What is collected is the title, T and the guid: item 199 shows as "T199".
    std::vector<std::string> found;
    for (const auto& e : preview["episodes"]) found.push_back(e["title"].get<std::string>());
    return found;
  }

  fs::path www_ = dir_.path() / "www";
  std::unique_ptr<FeedServer> server_;
};

TEST_F(PodcastPreviewTest, TheNewestEightOfAFeed) {
  // 200 items in a shuffled order, one every seven minutes.
  std::vector<Item> many;
  for (int i = 0; i < 200; ++i) {
    // 37 and 200 have no common factor, so every number from 0 to 199 comes up exactly once, in
    // the order 0, 37, 74, 111, 148, 185, 22 and so on. Item 199 has the latest date.
    const int n = (i * 37) % 200;
    many.push_back({std::to_string(n), rfc2822(n * 7)});
  }
  // Here the newest item is the last one, so taking the first eight of the feed would give the
  // wrong list.
  std::vector<Item> oldest_first;
  for (int i = 0; i < 10; ++i) oldest_first.push_back({std::to_string(i), rfc2822(i)});
  // Dated items come first, newest first: d2 at minute 30, d3 and d4 at 20, d1 at 10. The equal
  // dates of d3 and d4 keep the order of the feed, and so do u1 and u2, which have no date and
  // come last.
  const std::vector<Item> mixed = {
      {"u1", ""}, {"d1", rfc2822(10)}, {"u2", ""}, {"d2", rfc2822(30)}, {"d3", rfc2822(20)}, {"d4", rfc2822(20)}};
  struct Case {
    std::string name;
    std::vector<Item> items;
    std::size_t count;
    std::vector<std::string> shown;
  };
  // count is the number of items in the whole feed, not of those shown: "many" reports 200 and
  // lists eight. A feed without items is a valid preview with an empty list, not an error.
  const std::vector<Case> cases = {
      {"many", many, 200, {"T199", "T198", "T197", "T196", "T195", "T194", "T193", "T192"}},
      {"oldest", oldest_first, 10, {"T9", "T8", "T7", "T6", "T5", "T4", "T3", "T2"}},
      {"mixed", mixed, 6, {"Td2", "Td3", "Td4", "Td1", "Tu1", "Tu2"}},
      {"none", {}, 0, {}},
  };
  for (const auto& c : cases) {
    const Json preview = json("podcast_preview", {{"url", serve(c.name + ".xml", feed_text(c.items))}});
    // An error would come back as something other than an object; stopping here avoids reading
    // fields from it.
    ASSERT_TRUE(preview.is_object()) << c.name << " " << preview.dump();
    EXPECT_EQ(preview["episode_count"], c.count) << c.name;
    EXPECT_EQ(titles(preview), c.shown) << c.name;
  }
  // The first episode is T199, so its date is minute 1393, "2026-01-01 23:13:00".
  EXPECT_EQ(json("podcast_preview", {{"url", serve("many.xml", feed_text(many))}})["episodes"][0]["published_at"],
            stored(199 * 7));
  // Nothing stored anywhere.
  EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM podcasts) + (SELECT COUNT(*) FROM podcast_episodes)"), "0");
  EXPECT_FALSE(fs::exists(dir_.path() / "data"));
}

TEST_F(PodcastPreviewTest, TheChannelAndItsEpisodeFields) {
  const std::string full = serve(
      "full.xml", feed_text({{"1", rfc2822(90), "<itunes:duration>1:02:03</itunes:duration><description>Hello "
                                                "<b>there</b></description>"}},
                            "<itunes:author>Ann</itunes:author><description>About</description><link>https://"
                            "show.example/</link><itunes:image href=\"https://img.example/a.jpg\"/>"
                            "<language>fr</language>"));
  // The blanks around the address are trimmed before the feed is asked for.
  const Json preview = json("podcast_preview", {{"url", "  " + full + " "}});
  // A duration of 1:02:03 is 3600 + 120 + 3 = 3723 seconds, and the summary keeps the text of its
  // markup without the tags.
  const Json expected = {{"title", "Show"},
                         {"author", "Ann"},
                         {"description", "About"},
                         {"image_url", "https://img.example/a.jpg"},
                         {"link", "https://show.example/"},
                         {"episode_count", 1},
                         {"episodes", Json::array({{{"title", "T1"},
                                                    {"summary", "Hello there"},
                                                    {"published_at", stored(90)},
                                                    {"duration", 3723}}})}};
  // Comparing the dumped texts also checks the order of the keys and the types, such as a number
  // for the duration.
  EXPECT_EQ(preview.dump(), expected.dump());
  // Fields that the feed does not have are answered as null; the keys are still there.
  const Json bare = json("podcast_preview", {{"url", serve("bare.xml", feed_text({{"1", ""}}))}});
  EXPECT_EQ(bare.dump(), Json({{"title", "Show"},
                               {"author", nullptr},
                               {"description", nullptr},
                               {"image_url", nullptr},
                               {"link", nullptr},
                               {"episode_count", 1},
                               {"episodes", Json::array({{{"title", "T1"},
                                                          {"summary", nullptr},
                                                          {"published_at", nullptr},
                                                          {"duration", nullptr}}})}})
                             .dump());

  // Three different refusals: an address that is not accepted, a server that answers with an
  // error, and a page that loads but holds no channel.
  EXPECT_EQ(answer("podcast_preview", {{"url", "ftp://x/feed"}}), "error: adresse de flux invalide");
  EXPECT_EQ(answer("podcast_preview", {{"url", server_->base() + "/missing.xml"}}), "error: flux refusé : HTTP 404");
  EXPECT_EQ(answer("podcast_preview", {{"url", serve("page.html", "<html><body>no feed</body></html>")}}),
            "error: pas un flux RSS : élément <channel> absent");
  service::podcast::ENABLED = false;
  // This address gave a preview earlier in the test, so only the switch can be the cause of the
  // refusal.
  EXPECT_EQ(answer("podcast_preview", {{"url", full}}), "error: podcasts désactivés dans les réglages");
}

// Chapters can come from three places, tried in this order: the episode's stored column, the
// chapters file at its address, and the ID3 tag of the audio file. episode() prepares the first
// two and tagged() the third; column() and requests() then show what was stored and what was asked
// for.
class PodcastChaptersTest : public PodcastFixture {
 protected:
  PodcastChaptersTest() {
    fs::create_directories(dir_.path() / "fake");
    fake_ = std::make_unique<FakeCatalogue>(dir_.path() / "fake");
  }
  void SetUp() override {
    // The base prepares the database first. Podcast 1 must be there before episode() adds rows
    // that refer to it.
    PodcastFixture::SetUp();
    fs::create_directories(show_);
    sql("INSERT INTO podcasts (id, profil_id, feed_url, title) VALUES (1, 2, 'https://a.example/feed', 'Show')");
  }

  // An episode whose readable path is show_/{name}.
  std::string episode(int id, const std::string& name, std::optional<std::string> chapters_url,
                      std::optional<std::string> chapters = std::nullopt) {
    // Only the row is written, not the audio file. Each test creates the file itself, because a
    // missing file and a file without a tag have different results. Without the chapters argument
    // the column is NULL, which means not looked up yet.
    const std::string path = (show_ / name).string();
    auto r = platform::db::Query(
                 "INSERT INTO podcast_episodes (id, podcast_id, guid, title, audio_url, local_path, chapters_url,"
                 " chapters) VALUES (?, 1, ?, 'E', 'https://a.example/e.mp3', ?, ?, ?)")
                 .bind(std::int64_t{id})
                 .bind(std::to_string(id))
                 .bind(path)
                 .bind(chapters_url)
                 .bind(chapters)
                 .run(*state_.pool);
    EXPECT_TRUE(r) << r.error().text();
    return path;
  }
  // An mp3 whose ID3 tag holds two chapters, "Intro" at 0 and "Deux" at 1.5 s.
  const fs::path& tagged() {
    // ffmpeg runs once for each fixture object, that is at most once per test; later calls return
    // the same file, which the tests copy to the episode's path.
    if (!tagged_.empty()) return tagged_;
    const fs::path meta = dir_.path() / "chapters.txt";
    // The times are in units of 1/1000 second, so START=1500 is the 1.5 seconds found in id3_list.
    std::ofstream(meta) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Deux\n";
    tagged_ = dir_.path() / "tagged.mp3";
    // Input 0 is a three-second tone and input 1 the metadata file: "-map 0:a" takes the sound
    // from the first, "-map_chapters 1" the chapters from the second.
    const auto r = run_process({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=3", "-i", meta.string(), "-map", "0:a", "-map_chapters",
                                "1", "-c:a", "libmp3lame", "-id3v2_version", "3", tagged_.string()},
                               isolated_env(dir_.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    return tagged_;
  }
  std::string chapters(const std::string& path) { return answer("podcast_chapters", {{"path", path}}); }
  // An SQL NULL reads as the text "NULL", which tells a column never filled from a stored "[]".
  std::string column(int id) { return value("SELECT chapters FROM podcast_episodes WHERE id = " + std::to_string(id)); }
  // Each comparison adds 0 or 1. The count covers all episodes that share the address.
  std::size_t requests(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : fake_->log()) n += r["path"] == path;
    return n;
  }

  // Computed when the fixture is built; the folder itself is created in SetUp().
  fs::path show_ = platform::paths::app_data_dir() / "podcasts" / "Show";
  std::unique_ptr<FakeCatalogue> fake_;
  fs::path tagged_;
};

// The exact text that is both answered and stored. Starts are seconds written with a decimal part,
// even for whole numbers.
const std::string id3_list = R"([{"start":0.0,"title":"Intro"},{"start":1.5,"title":"Deux"}])";
const std::string file_list = R"([{"start":0.0,"title":"Start","url":"https://x.example/"},{"start":60.0,"title":"Next"}])";
const Json chapters_file = {{"version", "1.2.0"},
                            {"chapters", Json::array({{{"startTime", 60}, {"title", "Next"}},
                                                      {{"startTime", 0}, {"title", "Start"}, {"url", "https://x.example/"}}})}};

TEST_F(PodcastChaptersTest, TheFirstSourceWithAListIsStored) {
  // /none.json is a valid chapters file with an empty list, unlike /gone.json, which has no file
  // at all.
  fake_->set_fixture({{"routes",
                       {{"/ch.json", {{"json", chapters_file}}},
                        {"/gone.json", {{"status", 404}}},
                        {"/none.json", {{"json", {{"version", "1.2.0"}, {"chapters", Json::array()}}}}}}}});
  // Stored from the feed: no request.
  const std::string inline_list = R"([{"start":0.0,"title":"A"},{"start":5.0,"title":"B","url":"https://b/"}])";
  // The address leads to a working chapters file, so asking for it would show up as file_list in
  // place of the stored list.
  const std::string p1 = episode(1, "one.mp3", fake_->base() + "/ch.json", inline_list);
  EXPECT_EQ(chapters(p1), inline_list);
  // The chapters file: asked once, then stored.
  const std::string p2 = episode(2, "two.mp3", fake_->base() + "/ch.json");
  EXPECT_EQ(chapters(p2), file_list);
  EXPECT_EQ(chapters(p2), file_list);
  EXPECT_EQ(column(2), file_list);
  // The single request is the first call for episode 2. Episode 1 has the same address, so this
  // also shows that its stored list was used without asking.
  EXPECT_EQ(requests("/ch.json"), 1u);
  // A 404: the file's ID3 chapters.
  const std::string p3 = episode(3, "three.mp3", fake_->base() + "/gone.json");
  // The audio must be at the episode's own path, since the tag is read from there.
  fs::copy_file(tagged(), p3);
  EXPECT_EQ(chapters(p3), id3_list);
  EXPECT_EQ(column(3), id3_list);
  // No chapter in the file nor a tag in the audio: "[]" stored, not asked again.
  const std::string p4 = episode(4, "four.mp3", fake_->base() + "/none.json");
  // The file exists but has no tag, so the search is complete and its empty result may be stored.
  // With no file at all the column stays NULL, as the streamed episode below shows.
  std::ofstream(p4) << "no tag here, only some audio bytes";
  EXPECT_EQ(chapters(p4), "[]");
  EXPECT_EQ(column(4), "[]");
  EXPECT_EQ(chapters(p4), "[]");
  EXPECT_EQ(requests("/none.json"), 1u);
  // No address, no tag: "[]" stored.
  const std::string p5 = episode(5, "five.mp3", std::nullopt);
  std::ofstream(p5) << "no tag either";
  EXPECT_EQ(chapters(p5), "[]");
  EXPECT_EQ(column(5), "[]");

  // A stored text that is no list: [] and kept.
  const std::string p6 = episode(6, "six.mp3", std::nullopt, R"({"chapters":1})");
  EXPECT_EQ(chapters(p6), "[]");
  // The unusable text is neither replaced nor cleared, even though it gives no chapters.
  EXPECT_EQ(column(6), R"({"chapters":1})");
  // Paths that are no episode.
  EXPECT_EQ(chapters((dir_.path() / "music" / "track.mp3").string()), "[]");
  EXPECT_EQ(chapters((show_ / "unknown.mp3").string()), "[]");
}

TEST_F(PodcastChaptersTest, AFailedChaptersFileIsAskedAgain) {
  // Failures that say nothing about whether chapters exist, so "no chapters" must not be stored
  // after them. The 503 carries a valid list in its body, which means the status alone has to rule
  // it out. The body of /huge.json is one byte over the cap.
  const std::vector<std::pair<std::string, Json>> failures = {
      {"/busy.json", {{"status", 503}, {"json", chapters_file}}},
      {"/cut.json", {{"json", chapters_file}, {"cut", true}}},
      {"/closed.json", {{"raw", ""}}},
      {"/portal.json", {{"body", "<html>Sign in to the network</html>"}}},
      {"/huge.json", {{"body", std::string(service::podcast::chapters_body_cap + 1, ' ')}}},
  };
  Json routes = Json::object();
  for (const auto& [path, route] : failures) routes[path] = route;
  fake_->set_fixture({{"routes", routes}});
  // Each route uses two ids, the odd one for audio without a tag and the even one for tagged
  // audio: 11 and 12 for /busy.json, up to 19 and 20 for /huge.json.
  int id = 10;
  for (const auto& [route, _] : failures) {
    SCOPED_TRACE(route);
    ++id;
    const std::string untagged = episode(id, "untagged" + std::to_string(id) + ".mp3", fake_->base() + route);
    std::ofstream(untagged) << "audio bytes without any tag";
    EXPECT_EQ(chapters(untagged), "[]");
    // The second call is what tells the cases apart: the answer is the same, but the column is
    // still NULL and the file has been asked for twice.
    EXPECT_EQ(chapters(untagged), "[]");
    EXPECT_EQ(column(id), "NULL");
    EXPECT_EQ(requests(route), 2u);
    // With chapter frames, the tag's list is stored at once.
    ++id;
    const std::string with_tag = episode(id, "tagged" + std::to_string(id) + ".mp3", fake_->base() + route);
    fs::copy_file(tagged(), with_tag);
    // A list found in the tag is a real result, so it is stored although the chapters file failed.
    EXPECT_EQ(chapters(with_tag), id3_list);
    EXPECT_EQ(column(id), id3_list);
  }
  // The file answers again: its list is stored.
  fake_->set_fixture({{"routes", {{"/busy.json", {{"json", chapters_file}}}}}});
  // Episode 11 is the untagged one of /busy.json. Its path is read from the database because the
  // variable was local to the loop.
  EXPECT_EQ(chapters(value("SELECT local_path FROM podcast_episodes WHERE id = 11")), file_list);
  EXPECT_EQ(column(11), file_list);
}

TEST_F(PodcastChaptersTest, AStalledFileAndAMissingOne) {
  fake_->set_fixture({{"routes", {{"/slow.json", {{"json", chapters_file}, {"delay_head", 30}}}}}});
  const std::string slow = episode(1, "slow.mp3", fake_->base() + "/slow.json");
  fs::copy_file(tagged(), slow);
  // Calls the service directly in order to pass a limit of 500 ms; the file would answer only
  // after 30 seconds. When the limit is reached the tag is used, as after any other failure.
  EXPECT_EQ(core::podcast::chapters::to_json(service::podcast::chapters(*state_.pool, 1, slow, 500ms)), id3_list);
  EXPECT_EQ(column(1), id3_list);

  // Streamed, not downloaded: no file, no download, nothing stored; the file's tag once it is there.
  const std::string streamed = episode(2, "streamed.mp3", std::nullopt);
  EXPECT_EQ(chapters(streamed), "[]");
  // Storing "[]" here would hide the tag for good once the file arrives, because a stored list is
  // not looked up again.
  EXPECT_EQ(column(2), "NULL");
  fs::copy_file(tagged(), streamed);
  EXPECT_EQ(chapters(streamed), id3_list);
  EXPECT_EQ(column(2), id3_list);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

// OPML lists through the family's dispatcher: the outline scan, the import
// against feeds on loopback (four subscriptions at a time), the export's
// exact document read back by xmllint, the refusals, and a write that fails
// midway on a full file system.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "commands/online/podcast_fixture.hpp"
#include "core/podcast/opml.hpp"
#include "platform/shell/save_choices.hpp"
#include "support/fake_catalogue.hpp"
#include "support/feed_server.hpp"
#include "support/log_lines.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using core::podcast::Outline;
using Json = platform::json::Json;

// Both arguments go into the XML unescaped, so a title must hold no markup; link is a ready-made
// element, not a bare address.
std::string rss(const std::string& title, const std::string& link = "") {
  return "<rss version=\"2.0\"><channel><title>" + title + "</title>" + link +
         "<item><guid>1</guid><title>E1</title><enclosure url=\"e1.mp3\" type=\"audio/mpeg\"/></item>"
         "</channel></rss>";
}

// The tests compare the command's answer with this as text, so the key names and the number format
// count as well as the values.
std::string summary(int added, int existing, int failed) {
  return Json{{"added", added}, {"existing", existing}, {"failed", failed}}.dump();
}

// The constructor needs www_ to exist before the server starts. Members are destroyed in reverse
// order and before the base class, so server_ goes before www_, and both go before dir_, which
// holds the served folder.
class PodcastOpmlTest : public PodcastFixture {
 protected:
  PodcastOpmlTest() {
    fs::create_directories(www_);
    server_ = std::make_unique<FeedServer>(www_, dir_.path());
  }
  std::string url(const std::string& path) const { return server_->base() + "/" + path; }
  // The temporary stream closes at the end of the statement, so the whole feed is on disk before
  // any request can ask for it. Writing the same name again replaces the feed.
  void serve(const std::string& name, const std::string& text) { std::ofstream(www_ / name) << text; }
  // Lists are written beside www_, not in it. Binary mode keeps the bytes as given, which matters
  // for the list that is not UTF-8.
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Returns the answer as text: the JSON of summary() when the list was read, or "error: " and a
  // message. Profile 2 is the default; the tests use profile 3 to show that each profile has its
  // own subscriptions.
  std::string import(const fs::path& path, int profile = 2) {
    return answer("podcast_import_opml", {{"profilId", profile}, {"path", path.string()}});
  }
  // The export accepts only a path recorded as the answer of the save dialog, and one record
  // serves one export. That is why the choice is recorded anew on each call; the refusal tests
  // call answer() directly to leave this step out.
  std::string exported(const fs::path& path, int profile = 2) {
    platform::shell::record_save_choice(path.string());
    return answer("podcast_export_opml", {{"profilId", profile}, {"path", path.string()}});
  }
  // Evaluates the expression with xmllint, an XML reader independent of the code under test. Only
  // one final line feed is removed, so one that belongs to the value itself would still show. A
  // failing xmllint is reported here and the test goes on with whatever it printed.
  std::string xpath(const fs::path& path, const std::string& expression) {
    const auto r = run_process({"/usr/bin/xmllint", "--xpath", expression, path.string()}, isolated_env(dir_.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    // Its answer ends with a line feed.
    return r.out.ends_with('\n') ? r.out.substr(0, r.out.size() - 1) : r.out;
  }

  fs::path www_ = dir_.path() / "www";
  std::unique_ptr<FeedServer> server_;
};

TEST_F(PodcastOpmlTest, TheScanFindsEveryFeedOutlineOnce) {
  const std::vector<std::pair<std::string, std::vector<Outline>>> cases = {
      {"", {}},
      {"<opml><body><outline text=\"x\"/></body></opml>", {}},
      {"<outline xmlUrl=\"https://a/f\" title=\"A\"/>", {{"https://a/f", "A"}}},
      {"<outline text=\"Folder\"><outline xmlUrl='https://a/f' text='In'/><outline xmlUrl=\"https://b/f\"/></outline>",
       {{"https://a/f", "In"}, {"https://b/f", std::nullopt}}},
      {"<outline xmlurl=\"https://a/f\"/><outline XMLURL=\"https://b/f\"/><outline xmlURL=\"https://c/f\"/>",
       {{"https://a/f", std::nullopt}}},
      {"<outline xmlUrl=\"  https://a/f \n\" title=\" \" text=\" T \"/>", {{"https://a/f", std::nullopt}}},
      {"<outline xmlUrl=\"\"/><outline xmlUrl=\" \u00a0\"/><outline xmlUrl=https://a/f />", {}},
      {"<outline xmlUrl=\"https://a/f\" text=\"1\"/><outline xmlUrl=\"https://a/f\" text=\"2\"/>"
       "<outline xmlUrl=\"https://A/f\"/>",
       {{"https://a/f", "1"}, {"https://A/f", std::nullopt}}},
      {"<outline xmlUrl=\"https://a/f?x=1&amp;y=2\" title=\"R &amp; B\"/>", {{"https://a/f?x=1&y=2", "R & B"}}},
      {"<!-- <outline xmlUrl=\"https://old/f\"/> -->", {{"https://old/f", std::nullopt}}},
      {"<outline title=\" T \" xmlUrl=\"https://a/f\"", {{"https://a/f", " T "}}},
      {"<outlines xmlUrl=\"https://a/f\"/>", {{"https://a/f", std::nullopt}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(core::podcast::opml::scan(text), expected) << text;
}

TEST_F(PodcastOpmlTest, ImportCountsEveryOutlineOnce) {
  serve("a.xml", rss("A"));
  serve("b.xml", rss("B"));
  serve("c.xml", rss("C"));
  // b.xml is already followed by profile 2 and so counts as existing. c.xml is followed by profile
  // 3 only, so for profile 2 it must still be added.
  sql("INSERT INTO podcasts (profil_id, feed_url, title) VALUES (2, 'https://known.example/feed', 'Known'),"
      " (2, '" + url("b.xml") + "', 'B'), (3, '" + url("c.xml") + "', 'C')");
  const fs::path list = file("list.opml",
                             "<?xml version=\"1.0\"?><opml version=\"2.0\"><body>\n"
                             "<outline text=\"Folder\">\n"
                             "  <outline type=\"rss\" xmlUrl=\"  " + url("a.xml?x=1&amp;y=2") + " \"/>\n"
                             "  <outline xmlurl=\"" + url("b.xml") + "\"/>\n"
                             "</outline>\n"
                             "<outline xmlUrl=\"" + url("a.xml?x=1&y=2") + "\"/>\n"
                             "<outline xmlUrl=\"known.example/feed\"/>\n"
                             "<outline xmlUrl=\"" + url("c.xml") + "\"/>\n"
                             "<outline xmlUrl=\"\"/>\n"
                             "<outline xmlUrl=\"ftp://x/feed\"/>\n"
                             "<outline xmlUrl=\"" + url("missing.xml") + "\"/>\n"
                             "</body></opml>\n");
  // Created before the import, so that the lines of both failures fall within its life.
  LogLines log;
  EXPECT_EQ(import(list), summary(2, 2, 2));
  EXPECT_TRUE(log.contains("[podcasts] OPML : ftp://x/feed ignoré : adresse de flux invalide"));
  EXPECT_TRUE(log.contains("[podcasts] OPML : " + url("missing.xml") + " ignoré : flux refusé : HTTP 404"));
  // Leaving out the two seeded titles leaves the rows that the import added. The stored address
  // has lost the blanks around it and holds a plain & where the list had &amp;.
  EXPECT_EQ(value("SELECT group_concat(feed_url, ' ') FROM (SELECT feed_url FROM podcasts WHERE profil_id = 2"
                  " AND title NOT IN ('Known', 'B') ORDER BY feed_url)"),
            url("a.xml?x=1&y=2") + " " + url("c.xml"));
  // Again: everything is known now, the failures fail again.
  EXPECT_EQ(import(list), summary(0, 4, 2));

  // No feed outline at all, an empty file.
  EXPECT_EQ(import(file("folders.opml", "<opml><body><outline text=\"Only a folder\"/></body></opml>")),
            summary(0, 0, 0));
  EXPECT_EQ(import(file("empty.opml", "")), summary(0, 0, 0));
}

// The switch is off for the whole test. An unreadable file must still answer with the reading
// error, and a readable one with the switch's error; together these fix the order of the two
// checks.
TEST_F(PodcastOpmlTest, TheFileIsReadBeforeTheSwitchIsTested) {
  const fs::path fifo = dir_.path() / "pipe.opml";
  // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
  // and hang the test, so the command has to turn it down without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_.path() / "big.opml";
  { std::ofstream(big) << "x"; }
  // Grows the file to 16777217 bytes, one more than 16 MiB, without writing that many.
  fs::resize_file(big, (16u << 20) + 1);
  service::podcast::ENABLED = false;
  // In order: no such file, a directory, a pipe, a file that is too large, and one whose byte E9
  // followed by a quote is not valid UTF-8. Only the start of the message is compared, since the
  // reason differs from one to the next.
  for (const fs::path& unreadable : {dir_.path() / "missing.opml", dir_.path(), fifo, big,
                                     file("latin1.opml", "<outline xmlUrl=\"https://a/caf\xe9\"/>")}) {
    const std::string got = import(unreadable);
    EXPECT_TRUE(got.starts_with("error: fichier illisible : ")) << unreadable << " " << got;
  }
  EXPECT_EQ(import(file("list.opml", "<outline xmlUrl=\"https://a/f\"/>")),
            "error: podcasts désactivés dans les réglages");
}

// This proves an upper limit only: an import that ran the feeds one after another would pass as
// well.
TEST_F(PodcastOpmlTest, AtMostFourSubscriptionsRunAtOnce) {
  // Each feed answers a second after it is asked: a fifth request that came
  // before the first four ended would arrive less than a second after them.
  fs::create_directories(dir_.path() / "fake");
  FakeCatalogue slow(dir_.path() / "fake");
  Json routes = Json::object();
  std::string text = "<opml><body>";
  for (int i = 1; i <= 5; ++i) {
    const std::string path = "/feed" + std::to_string(i) + ".xml";
    routes[path] = {{"body", rss("Slow " + std::to_string(i))}, {"delay_head", 1.0},
                    {"headers", {{"Content-Type", "application/rss+xml"}}}};
    text += "<outline xmlUrl=\"" + slow.base() + path + "\"/>";
  }
  slow.set_fixture({{"routes", routes}});
  EXPECT_EQ(import(file("slow.opml", text + "</body></opml>")), summary(5, 0, 0));
  std::vector<double> arrivals;
  for (const auto& r : slow.log()) arrivals.push_back(r["time"].get<double>());
  // An assertion, because the last line reads arrivals[3] and arrivals[4].
  ASSERT_EQ(arrivals.size(), 5u);
  std::sort(arrivals.begin(), arrivals.end());
  // With four places, requests come at about 0, 0, 0, 0 and 1.0 seconds, so the gap is about 1.
  // With five places all would come together and the gap would be near 0. The missing hundredth is
  // tolerance for the clock.
  EXPECT_GE(arrivals[4] - arrivals[3], 0.99);
}

TEST_F(PodcastOpmlTest, AnExportReadsBackAndImportsAgain) {
  struct Show {
    std::string title;
    std::string feed;
    std::optional<std::string> link;
    std::string written_title;  // escaped as in the file
    std::string read_title;     // as xmllint reads it back
  };
  // Entry i is served as f(i+1).xml. The byte 07 is not allowed in XML 1.0, even as a reference,
  // so the file gets U+FFFD and the original title cannot be read back. The last two entries
  // differ only in the link: an absent one writes no htmlUrl, an empty one writes an empty
  // htmlUrl.
  const std::vector<Show> shows = {
      {"Rock & Roll", url("f1.xml?a=1&b=2"), "https://rock.example/?a=1&b=2", "Rock &amp; Roll", "Rock & Roll"},
      {"Say \"hi\" 'now' <b>", url("f2.xml"), "https://say.example/", "Say &quot;hi&quot; &apos;now&apos; &lt;b&gt;",
       "Say \"hi\" 'now' <b>"},
      {"Zébulon Ünïcode 日本", url("f3.xml"), "https://z.example/", "Zébulon Ünïcode 日本", "Zébulon Ünïcode 日本"},
      {"Bell\x07Show", url("f4.xml"), "https://bell.example/", "Bell\uFFFDShow", "Bell\uFFFDShow"},
      {"aNo link", url("f5.xml"), std::nullopt, "aNo link", "aNo link"},
      {"bEmpty link", url("f6.xml"), "", "bEmpty link", "bEmpty link"},
  };
  for (std::size_t i = 0; i < shows.size(); ++i) {
    // The served title differs from the stored one. The export must therefore write the title from
    // the database, and the import further down can be seen to take its title from the feed.
    serve("f" + std::to_string(i + 1) + ".xml", rss("Served " + std::to_string(i + 1)));
    // Bound values, so the quotes in the titles need no SQL escaping and an absent link is stored
    // as NULL.
    auto row = platform::db::Query("INSERT INTO podcasts (profil_id, feed_url, title, link) VALUES (2, ?, ?, ?)")
                   .bind(shows[i].feed)
                   .bind(shows[i].title)
                   .bind(shows[i].link)
                   .run(*state_.pool);
    ASSERT_TRUE(row) << row.error().text();
  }
  const fs::path out = dir_.path() / "shows.opml";
  ASSERT_EQ(exported(out), "6");

  // Byte order of the titles: "B", "R", "S", "Z", then "a", "b".
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n"
      "  <head><title>Kalvestra</title></head>\n  <body>\n";
  for (const std::size_t i : {3, 0, 1, 2, 4, 5}) {
    std::string feed = shows[i].feed;
    // Replacing the first & is enough, because no address or link in the table has more than one.
    if (const auto amp = feed.find('&'); amp != std::string::npos) feed.replace(amp, 1, "&amp;");
    expected += "    <outline type=\"rss\" text=\"" + shows[i].written_title + "\" title=\"" + shows[i].written_title +
                "\" xmlUrl=\"" + feed + "\"";
    // Tests for presence, not content: the empty link enters this branch and gives htmlUrl="".
    if (shows[i].link) {
      std::string link = *shows[i].link;
      if (const auto amp = link.find('&'); amp != std::string::npos) link.replace(amp, 1, "&amp;");
      expected += " htmlUrl=\"" + link + "\"";
    }
    expected += " />\n";
  }
  expected += "  </body>\n</opml>\n";
  EXPECT_EQ(read_file(out), expected);

  const auto lint = run_process({"/usr/bin/xmllint", "--noout", out.string()}, isolated_env(dir_.path()));
  EXPECT_EQ(lint.status, 0) << lint.err;
  int n = 0;
  for (const std::size_t i : {3, 0, 1, 2, 4, 5}) {
    // All outlines are children of the one body, so the position among siblings is also the
    // position in the file. XPath counts from 1, hence the increment before use.
    const std::string outline = "//outline[" + std::to_string(++n) + "]";
    // xmllint decodes the entities, so the value is compared with the plain address and not with
    // the escaped form built above.
    EXPECT_EQ(xpath(out, "string(" + outline + "/@xmlUrl)"), shows[i].feed);
    EXPECT_EQ(xpath(out, "string(" + outline + "/@title)"), shows[i].read_title);
    EXPECT_EQ(xpath(out, "count(" + outline + "/@htmlUrl)"), shows[i].link ? "1" : "0");
  }

  // Profile 3 follows nothing yet, so all six are fetched and added. Back in profile 2 all six are
  // known, which shows that the addresses, the & included, came through export and import
  // unchanged.
  EXPECT_EQ(import(out, 3), summary(6, 0, 0));
  EXPECT_EQ(value("SELECT COUNT(*) FROM podcasts WHERE profil_id = 3 AND title LIKE 'Served %'"), "6");
  EXPECT_EQ(import(out, 2), summary(0, 6, 0));
}

TEST_F(PodcastOpmlTest, ExportRefusalsAndFailures) {
  // No show: the opening and closing lines only.
  const fs::path empty = dir_.path() / "empty.opml";
  EXPECT_EQ(exported(empty), "0");
  // The lines with their line feeds: 39 + 21 + 40 + 9 before the outlines, 10 + 8 after them, 127
  // in all.
  EXPECT_EQ(fs::file_size(empty), 127u);

  // Works with podcasts off; a place the dialog did not answer is refused.
  service::podcast::ENABLED = false;
  sql("INSERT INTO podcasts (profil_id, feed_url, title) VALUES (2, 'https://a/f', 'a'), (2, 'https://z/f', 'Z')");
  const fs::path chosen = dir_.path() / "chosen.opml";
  EXPECT_EQ(exported(chosen), "2");
  EXPECT_LT(read_file(chosen).find("title=\"Z\""), read_file(chosen).find("title=\"a\""));
  // The export just above used up the recorded choice, so the very same path is refused the second
  // time.
  EXPECT_EQ(answer("podcast_export_opml", {{"profilId", 2}, {"path", chosen.string()}}),
            "error: " + chosen.string() + " : destination non choisie dans la fenêtre d'enregistrement");
  const fs::path other = dir_.path() / "other.opml";
  EXPECT_EQ(answer("podcast_export_opml", {{"profilId", 2}, {"path", other.string()}}),
            "error: " + other.string() + " : destination non choisie dans la fenêtre d'enregistrement");
  // The refusal comes before anything is created at the destination.
  EXPECT_FALSE(fs::exists(other));
  const fs::path nowhere = dir_.path() / "missing" / "x.opml";
  EXPECT_EQ(exported(nowhere), "error: fichier non écrit : No such file or directory");
  // The export does not create the missing parent folder.
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  // The destination is a directory. The export in the message runs only if the expectation fails.
  EXPECT_TRUE(exported(dir_.path()).starts_with("error: fichier non écrit : ")) << exported(dir_.path());
}

TEST_F(PodcastOpmlTest, AWriteThatFailsMidwayKeepsTheOldFile) {
  const fs::path small = dir_.path() / "small";
  fs::create_directories(small);
  // Mounting needs privileges that a test run may lack, hence a skip and not a failure.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs mount here";
  // Unmounts on every way out of the test, before the fixture removes dir_. MNT_DETACH lets this
  // work even if a file in there is still open.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  const fs::path target = small / "shows.opml";
  // The old file is an export without shows, 127 bytes, which the failed export must leave as it
  // is.
  EXPECT_EQ(exported(target), "0");
  const std::string before = read_file(target);
  // Room for a few pages only, and a document of several.
  { std::ofstream(small / "filler") << std::string(60 * 1024, 'x'); }
  // Each show takes about 180 bytes in the file, with its title written twice, so 300 need some
  // 54000. The filler took 60 KiB of the 64, which leaves at most 4096 bytes.
  std::string rows;
  for (int i = 0; i < 300; ++i)
    rows += std::string(rows.empty() ? "" : ",") + "(2, 'https://example.org/feed/" + std::to_string(i) +
            "', 'A show with a rather long title to fill the page " + std::to_string(i) + "')";
  sql("INSERT INTO podcasts (profil_id, feed_url, title) VALUES " + rows);
  const std::string got = exported(target);
  EXPECT_EQ(got, "error: fichier non écrit : No space left on device");
  EXPECT_EQ(read_file(target), before);
  // shows.opml and filler are the two expected entries; a third would be a partial file left
  // behind by the failed write.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(small)) entries += e.path().filename() != "lost+found";
  EXPECT_EQ(entries, 2u);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test

// The RSS reader: hand-written feeds against the shows they stand for, the
// small readers' tables, dates against python3-feedparser, and the one-walk
// tag index against the plain element finder.
#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/podcast/feed.hpp"
#include "core/podcast/fetch.hpp"
#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace feed = kal::core::podcast::feed;
using kal::core::podcast::Chapter;
using kal::core::podcast::Feed;
using kal::core::podcast::FeedEpisode;
using kal::core::podcast::FeedTime;
using namespace std::chrono;

const fs::path fixtures = fs::path(KAL_SOURCE_DIR) / "tests/fixtures/podcast";

std::string fixture(const std::string& name) {
  std::ifstream in(fixtures / name, std::ios::binary);
  return kal::core::podcast::fetch::decode_body(std::string(std::istreambuf_iterator<char>(in), {}));
}

FeedTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return FeedTime(sys_days(year{y} / month{mo} / day{d}) + hours(h) + minutes(mi) + seconds(s));
}

// The episode of a channel holding `item` alone, or none.
std::optional<FeedEpisode> one_item(const std::string& item) {
  auto f = feed::parse("<rss><channel><title>t</title><item>" + item + "</item></channel></rss>");
  if (!f || f->episodes.empty()) return std::nullopt;
  return f->episodes.front();
}

FeedEpisode episode(std::string guid, std::string title, std::string audio_url) {
  FeedEpisode e;
  e.guid = std::move(guid);
  e.title = std::move(title);
  e.audio_url = std::move(audio_url);
  return e;
}

Feed itunes_show() {
  Feed f;
  f.title = "Les du & Code";  // "&lt;Nuits&gt;" reads as a tag once decoded
  f.author = "Ana & Bo";
  f.description = "A show about code.";
  f.image_url = "https://example.org/cover.jpg";
  f.link = "HTTPS://Example.org/Show";
  f.language = "fr-FR";
  FeedEpisode one = episode("ep-1", "Épisode 1 : l’été", "https://cdn.example.org/ep1.mp3?src=rss");
  one.audio_type = "audio/mpeg";
  one.audio_size = 12'345'678;
  one.duration = 3723;
  one.published_at = utc(2003, 6, 10, 2, 0, 0);
  one.season = 0;
  one.episode = -2;
  one.image_url = "https://example.org/ep1.jpg";
  one.summary = "Short subtitle";
  one.chapters_url = "https://example.org/ep1/chapters.json";
  one.chapters = {Chapter{0, "Start", std::nullopt}, Chapter{50, "Negative part", std::nullopt},
                  Chapter{90.5, "Middle", "https://example.org/middle"}};
  FeedEpisode two = episode("https://cdn.example.org/ep2.m4a", "Only the iTunes title", "https://cdn.example.org/ep2.m4a");
  two.audio_type = "audio/x-m4a";
  two.duration = 3723;
  two.published_at = utc(2003, 6, 10, 2, 0, 0);
  two.description = "Plain description";
  two.summary = "Plain description";
  const std::string three_url = "https://cdn.example.org/path/My%20Episode.mp3?x=1#t";
  FeedEpisode three = episode(three_url, "My Episode.mp3", three_url);
  three.duration = 3724;
  three.published_at = utc(2003, 6, 10, 2, 0, 0);
  f.episodes = {one, two, three};
  return f;
}

Feed items_show() {
  Feed f;
  f.title = "Items";
  f.author = "Plain author";
  f.description = "Channel <b>description</b>";
  f.image_url = "https://example.org/rss-image.png";
  FeedEpisode media = episode("https://x.org/media.ogg", "Media only", "https://x.org/media.ogg");
  media.audio_type = "audio/ogg";
  FeedEpisode durations = episode("d", "Durations", "https://x.org/d.mp3");
  durations.duration = 172'799;
  f.episodes = {episode("g-1", "Empty then good", "https://x.org/good.mp3"), media,
                episode("https://x.org/same.mp3", "No guid A", "https://x.org/same.mp3"), durations};
  return f;
}

Feed cdata_show() {
  Feed f;
  f.title = "CDATA show";
  FeedEpisode e = episode("c-1", "Why 5 < 10", "https://x.org/c.opus");
  e.audio_type = "audio/opus";
  e.description = "<p>Hello</p><p>World &amp; <b>fr</b>iends</p><br/>l&rsquo;&eacute;t&eacute;";
  e.summary = "Hello World & friends l’été";
  f.episodes = {e};
  return f;
}

Feed small_show(std::string title, std::vector<FeedEpisode> episodes) {
  Feed f;
  f.title = std::move(title);
  f.episodes = std::move(episodes);
  return f;
}

TEST(FeedParse, FixturesGiveTheirShows) {
  const std::string channel_missing = "pas un flux RSS : élément <channel> absent";
  const struct {
    std::string file;
    kal::Result<Feed> expected;
  } cases[] = {
      {"itunes.xml", itunes_show()},
      {"items.xml", items_show()},
      {"cdata.xml", cdata_show()},
      {"bom.xml", small_show("BOM", {episode("https://x.org/b.mp3", "Café", "https://x.org/b.mp3")})},
      {"latin1.xml", small_show("Café \u0093quoted\u0094", {episode("https://x.org/l.mp3", "été", "https://x.org/l.mp3")})},
      {"rss1.xml", small_show("RSS one", {})},
      {"atom.xml", kal::fail(channel_missing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const kal::Result<Feed> got = feed::parse(fixture(c.file));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? "" : got.error());
    if (!got) {
      EXPECT_EQ(got.error(), c.expected.error());
      continue;
    }
    EXPECT_EQ(got->title, c.expected->title);
    EXPECT_EQ(got->author, c.expected->author);
    EXPECT_EQ(got->description, c.expected->description);
    EXPECT_EQ(got->image_url, c.expected->image_url);
    EXPECT_EQ(got->link, c.expected->link);
    EXPECT_EQ(got->language, c.expected->language);
    ASSERT_EQ(got->episodes.size(), c.expected->episodes.size());
    for (std::size_t i = 0; i < got->episodes.size(); ++i) {
      SCOPED_TRACE(got->episodes[i].title);
      EXPECT_EQ(got->episodes[i], c.expected->episodes[i]);
    }
  }
}

TEST(FeedParse, ChannelTitleAndErrors) {
  EXPECT_EQ(feed::parse("<rss><channel><title> </title></channel></rss>").error(), "flux sans titre");
  EXPECT_EQ(feed::parse("<rss><channel><image><title>Logo</title></image></channel></rss>").error(),
            "flux sans titre");
  EXPECT_EQ(feed::parse("just text").error(), "pas un flux RSS : élément <channel> absent");
  // The RSS image block's url only when there is no itunes:image with an href.
  auto f = feed::parse(
      "<channel><title>T</title><itunes:image/><image><url>https://a/i.png</url></image>"
      "<link>example.org</link></channel>");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->image_url, "https://a/i.png");
  EXPECT_EQ(f->link, std::nullopt);
}

TEST(FeedParse, PlainText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<p>Hello</p><p>World</p>", "Hello World"},
      {"Wo<b>r</b>d", "Word"},
      {"two<br>words", "two words"},
      {"two<BR/>words", "two words"},
      {"l&rsquo;&eacute;t&eacute;", "l’été"},
      {"Hello <b", "Hello"},
      {"Why 5 < 10", "Why 5 < 10"},
      {"a < b and c<", "a < b and c<"},
      {"x <!-- note --> y <?pi?> z", "x y z"},
      {"tab\tand\nline\u00a0nbsp\u3000ideographic", "tab and line nbsp ideographic"},
      {"&amp;eacute; &Nbsp; &unknown;", "é &Nbsp; &unknown;"},
      {"<DIV>a</DIV>b<span>c</span>", "a bc"},
      {"&#60;b&#62; stays", "<b> stays"},
      {"&nbsp;&nbsp;padded&nbsp;", "padded"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(feed::plain_text(in), out) << in;
}

TEST(FeedParse, Durations) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"1:02:03", 3723}, {"62:03", 3723},          {"3723.5", 3724},      {"0", std::nullopt},
      {"00:00", std::nullopt}, {"47:59:59", 172'799}, {"48:00:00", std::nullopt}, {"1::2", std::nullopt},
      {"-5", std::nullopt},    {"abc", std::nullopt},  {" 1 : 30 ", 90},    {"+5", 5},
      {"2.5", 3},              {"1:-1", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
      {"0.4", std::nullopt},   {"0.5", 1},             {"172799.4", 172'799}, {"172799.6", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(feed::duration(in), out) << in;
}

TEST(FeedParse, SizesSeasonsTitlesAndSummaries) {
  const std::pair<std::string, std::optional<std::int64_t>> sizes[] = {
      {"0", std::nullopt}, {"-1", std::nullopt}, {"12 MB", std::nullopt}, {" +42 ", 42},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}};
  for (const auto& [length, size] : sizes) {
    auto e = one_item("<enclosure url=\"https://a/b.mp3\" length=\"" + length + "\"/>");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->audio_size, size) << length;
  }
  const std::pair<std::string, std::optional<std::int64_t>> seasons[] = {
      {"0", 0}, {"-3", -3}, {"S1", std::nullopt}, {"+7", 7}, {"1.0", std::nullopt}};
  for (const auto& [text, season] : seasons) {
    auto e = one_item("<enclosure url=\"https://a/b.mp3\"/><itunes:season>" + text + "</itunes:season>");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->season, season) << text;
  }
  const std::pair<std::string, std::string> titles[] = {
      {"https://a/dir/My%20Episode.mp3?x=1", "My Episode.mp3"},
      {"https://a/dir/a+b.mp3#frag", "a+b.mp3"},
      {"https://a/dir/bad%FF.mp3", "bad%FF.mp3"},
      {"https://a/dir/", ""}};
  for (const auto& [url, title] : titles) {
    auto e = one_item("<enclosure url=\"" + url + "\"/>");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title, title) << url;
  }
  std::string words;
  while (words.size() < 300) words += "abcd ";
  words.resize(300);
  auto e = one_item("<enclosure url=\"https://a/b.mp3\"/><description>" + words + "</description>");
  ASSERT_TRUE(e);
  std::string cut = words.substr(0, 280);
  while (cut.back() == ' ') cut.pop_back();
  EXPECT_EQ(e->summary, cut + "…");
  e = one_item("<enclosure url=\"https://a/b.mp3\"/><description><![CDATA[<img src=x>]]></description>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->summary, std::nullopt);
  // A summary of 280 characters that are not ASCII stays whole.
  std::string wide;
  for (int i = 0; i < 280; ++i) wide += "é";
  e = one_item("<enclosure url=\"https://a/b.mp3\"/><itunes:subtitle>" + wide + "</itunes:subtitle>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->summary, wide);
}

// The summary as the plain text of the whole description, cut.
std::optional<std::string> whole_summary(const std::string& description) {
  std::string text = feed::plain_text(description);
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  for (int n = 0; n < 280 && pos < text.size(); ++n) kal::platform::text::next_code_point(text, pos);
  if (pos >= text.size()) return text;
  text.resize(pos);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + "…";
}

TEST(FeedParse, SummariesOfLongDescriptionsReadFromTheirStart) {
  // Pieces placed across the first windows of the description read for the summary.
  const std::string pieces[] = {"&hellip;", "&#x2026;", "&amp;eacute;", "<p class='a'>", "<b", "<",  "é",
                                " ",   "   \t ",  "<br/>",        "&lt;i&gt;",    "&",  "<!-- x -->"};
  for (const std::size_t window : {1024u, 4096u}) {
    for (std::size_t back = 0; back < 24; ++back) {
      for (const std::string& piece : pieces) {
        std::string words;
        while (words.size() < window - back) words += "ab ";
        words.resize(window - back);
        const std::string description = words + piece + std::string(5000, 'z') + " tail";
        const std::string escaped = kal::helper::xml::escape(description);
        auto e = one_item("<enclosure url=\"https://a/b.mp3\"/><description>" + escaped + "</description>");
        ASSERT_TRUE(e && e->description);
        ASSERT_EQ(*e->description, description);
        EXPECT_EQ(e->summary, whole_summary(description)) << window << " " << back << " " << piece;
      }
    }
  }
  // Mostly markup: the first windows give too little text and the whole is read.
  std::string markup;
  for (int i = 0; i < 400; ++i) markup += "<a href=\"https://example.org/" + std::to_string(i) + "\">w" + std::to_string(i) + "</a> ";
  auto e = one_item("<enclosure url=\"https://a/b.mp3\"/><description><![CDATA[" + markup + "]]></description>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->summary, whole_summary(markup));
}

// Forms every reader here agrees on, checked against feedparser below.
const std::vector<std::string> shared_dates = {
    "Tue, 10 Jun 2003 04:00:00 +0200",   "Tue, 10 Jun 2003 04:00:00 GMT",      "10 Jun 2003 04:00:00 +0000",
    "Tue, 10 Jun 2003 04:00 +0200",      "Sun, 1 Jun 2003 04:00:00 -0500",     "Tue, 10 Jun 03 04:00:00 +0200",
    "Fri, 31 Dec 1999 23:59:59 EST",     "Fri, 31 Dec 1999 23:59:59 EDT",      "Fri, 31 Dec 1999 23:59:59 CST",
    "Fri, 31 Dec 1999 23:59:59 CDT",     "Fri, 31 Dec 1999 23:59:59 MST",      "Fri, 31 Dec 1999 23:59:59 MDT",
    "Fri, 31 Dec 1999 23:59:59 PST",     "Fri, 31 Dec 1999 23:59:59 PDT",      "Tue, 10 Jun 2003 04:00:00 UT",
    "Tue, 10 Jun 2003 04:00:00 Z",       "tue, 10 jun 2003 04:00:00 gmt",      "Tue, 10 Jun 2003 04:00:00 +0200 (CEST)",
    "  Tue, 10 Jun 2003 04:00:00 +0200 ", "2003-06-10T04:00:00+02:00",         "2003-06-10T02:00:00Z",
    "2003-06-10T04:00:00.123+02:00",     "Tues, 10 Jun 2003 04:00:00 +0200",   "Thurs, 12 Jun 2003 04:00:00 +0200",
    "Sat, 29 Feb 2020 12:00:00 +0100",   "Mon, 01 Jan 2024 00:00:00 +1400",    "Mon, 01 Jan 2024 00:00:00 -1200",
    "not a date",                        "Tuesday, 10 June 2003 04:00:00 +0200", "Tue, 31 Jun 2003 04:00:00 +0200",
    "Tue, 10 Jun 2003 04:00:00 UTC",     "Tue, 10 Jun 99 04:00:00 +0200",      "Tue, 10 Jun 2003 4:00:00 +0200",
    "Tue, 10 Jun 2003 04:00:00 -0030",   "Tue, 10 Jun 2003 04:00:00",          "2003-06-10 04:00:00",
    "Tue, 10 Jun 2003 04:00:00 +02:00",  "10 Jun 2003 04:00 GMT",
};

std::string utc_text(const std::optional<FeedTime>& t) {
  if (!t) return "none";
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", floor<seconds>(*t));
}

TEST(FeedParse, DatesOfOurOwn) {
  const std::pair<std::string, std::string> cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 +0200", "2003-06-10 02:00:00"},
      {"Tues, 10 Jun 2003 04:00:00 +0200", "2003-06-10 02:00:00"},  // through the comma
      {"2003-06-10T04:00:00+02:00", "2003-06-10 02:00:00"},
      {"Tue,10 Jun 2003 04:00:00 +0200", "2003-06-10 02:00:00"},  // RFC 2822 needs no blank there
      {"Tue, 10 Jun 2003 04:00:00 CEST", "none"},                 // unknown zones are not guessed
      {"Tue, 10 Jun 2003 (a (nested) note) 04:00:00 +0200", "2003-06-10 02:00:00"},
      {"Tue, 10 Jun 2003 04:00:00 +0200 (open", "none"},
      {"Tue, 10 Jun 203 04:00:00 +0200", "none"},
      {"Tue, 10 Jun 2003 24:00:00 +0200", "none"},
      {"Tue, 10 Jun 2003 04:00:00 +0260", "none"},
      {"Tue, 10 Jun 2003 04:00:00 +0200 trailing", "none"},
      {"yesterday", "none"},
      {"Sun, 10 Jun 1001 04:00:00 +0200", "none"},  // beyond the nanoseconds of the date-time
      {"1001-06-10T04:00:00+02:00", "none"},
      {"9999-06-10T04:00:00Z", "none"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utc_text(feed::publication_date(in)), out) << in;
}

TEST(FeedParse, DatesAgreeWithFeedparser) {
  std::string items;
  for (std::size_t i = 0; i < shared_dates.size(); ++i)
    items += fmt::format("<item><guid>{0}</guid><pubDate>{1}</pubDate><enclosure url=\"https://x/{0}.mp3\"/></item>", i,
                         shared_dates[i]);
  const std::string doc = "<rss><channel><title>t</title>" + items + "</channel></rss>";
  kal::test::TempDir dir;
  std::ofstream(dir.path() / "dates.xml") << doc;
  const std::string script =
      "import feedparser, sys, time\n"
      "for e in feedparser.parse(open(sys.argv[1]).read()).entries:\n"
      "    p = e.get('published_parsed')\n"
      "    print(time.strftime('%Y-%m-%d %H:%M:%S', p) if p else 'none')\n";
  const auto run = kal::test::run_process({"/usr/bin/python3", "-c", script, (dir.path() / "dates.xml").string()},
                                          kal::test::isolated_env(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  const auto ours = feed::parse(doc);
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->episodes.size(), shared_dates.size());
  for (std::size_t i = 0; i < shared_dates.size(); ++i) {
    std::string theirs;
    std::getline(lines, theirs);
    EXPECT_EQ(utc_text(ours->episodes[i].published_at), theirs) << shared_dates[i];
  }
}

// Every local name written in `text`.
std::set<std::string> names_in(const std::string& text) {
  static const std::regex tag(R"(<[/]?([^\s/>!?]+))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    if (const auto colon = name.rfind(':'); colon != std::string::npos) name = name.substr(colon + 1);
    names.insert(name);
  }
  return names;
}

TEST(FeedParse, TagIndexMatchesSpans) {
  std::vector<std::string> texts = {
      "<a><a>inner</a></a><a/><b x='1'>t</b></a><a>open",
      "<x:t>1</x:t><!-- <t>no</t> --><![CDATA[<t>no</t>]]><t><y:t>2</y:t></t><?t?><!DOCTYPE t>",
      "<t>a</t><t/ ><t >b</ t></t><t\u00a0x>c</t>",
      "<unclosed <t>x</t>",
      "<t>1</t><!-- never closed <t>2</t>",
  };
  // More names than the index lists before it hashes them.
  std::string many;
  for (int i = 0; i < 80; ++i) many += fmt::format("<n{0}><t>{0}</t></n{0}><t/>", i % 50);
  texts.push_back(many);
  for (const char* name : {"itunes.xml", "items.xml", "cdata.xml", "rss1.xml", "atom.xml"}) texts.push_back(fixture(name));
  for (const std::string& text : texts) {
    const kal::helper::xml::TagIndex index(text);
    std::set<std::string> names = names_in(text);
    names.insert("absent");
    for (const std::string& name : names) EXPECT_EQ(index.spans(name), kal::helper::xml::spans(text, name)) << name;
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The RSS reader on generated feeds of 100, 2,000 and 8,000 items (the last
// about 40 MiB; each item with 2 KB of CDATA in its description and in its
// content:encoded), beside python3-podcastparser, python3-feedparser and
// `xmllint --stream --noout` (a reader that builds nothing, the floor) on
// the same files. Every figure is one child process per run: the parse time
// (the readers' own clock around the parse; xmllint's whole run) and the
// child's peak resident set. Goals: 40 MiB under 250 ms, at least 5 times
// podcastparser's speed, within twice xmllint's time.
#include <fmt/core.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/podcast/feed.hpp"
#include "core/podcast/fetch.hpp"
#include "support/process.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the children
// get the bench's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace podcast = kal::core::podcast;

// Odd, so the sorted runs have a true middle one.
constexpr int runs = 3;

// About `bytes` of words; with markup, HTML as a CDATA section holds it.
std::string filler(std::size_t bytes, unsigned seed, bool markup) {
  // Raw tags are fine here because this text only goes inside CDATA sections. Both tables must
  // keep eight entries, as the index below is taken modulo 8.
  static constexpr std::string_view html[] = {"podcast", "episode", "<b>music</b>", "interview", "l’été",
                                              "<p>news</p>", "technology", "<a href=\"https://x.org\">link</a>"};
  // Used outside CDATA, so the ampersand has to be written as an entity or the feed would not be
  // well-formed.
  static constexpr std::string_view plain[] = {"podcast", "episode", "music", "interview", "l’été",
                                               "news", "technology", "link &amp; more"};
  std::string out;
  // Whole words are added until the size is reached, so the text may run over by part of a word
  // but never cuts a tag, an entity or a multi-byte character.
  while (out.size() < bytes) {
    // A linear congruential step; unsigned overflow wraps by definition, so a seed gives the same
    // text every time. The index comes from the upper bits, since the low bits of such a generator
    // repeat quickly. Seed 0 becomes 12345, whose upper half is 0, so the first word is "podcast".
    seed = seed * 1103515245 + 12345;
    out += (markup ? html : plain)[(seed >> 16) % 8];
    out += ' ';
  }
  return out;
}

fs::path write_feed(const fs::path& dir, int items) {
  const fs::path file = dir / fmt::format("feed-{}.xml", items);
  std::ofstream out(file, std::ios::binary);
  // Each prefix used in the items must be bound here, or a namespace-aware reader would reject the
  // feed.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
         "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
         "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
         "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\">\n<channel>\n"
         "<title>Generated show</title><link>https://example.org/</link><language>en</language>\n"
         "<itunes:author>Bench</itunes:author><description>A generated feed</description>\n"
         "<itunes:image href=\"https://example.org/cover.jpg\"/>\n";
  for (int i = 0; i < items; ++i) {
    // The minute i % 60 serves both the date and the duration: item 75 gets 04:15:00 and 1:15:03.
    // Seeds 2i + 1 and 2i + 2 keep every CDATA text on a seed of its own: item 0 uses 1 and 2,
    // item 1 uses 3 and 4.
    out << fmt::format(
        "<item>\n<title>Episode {0}: {1}</title>\n<itunes:title>Episode {0}</itunes:title>\n"
        "<guid isPermaLink=\"false\">urn:uuid:bench-{0}</guid>\n<link>https://example.org/ep/{0}</link>\n"
        "<pubDate>Tue, 10 Jun 2003 04:{2:02}:00 +0200</pubDate>\n"
        "<enclosure url=\"https://cdn.example.org/ep{0}.mp3?src=rss\" type=\"audio/mpeg\" length=\"{3}\"/>\n"
        "<itunes:duration>1:{2:02}:03</itunes:duration><itunes:episode>{0}</itunes:episode>"
        "<itunes:season>1</itunes:season><itunes:explicit>false</itunes:explicit>\n"
        "<itunes:image href=\"https://example.org/ep{0}.jpg\"/>\n"
        "<podcast:chapters url=\"https://example.org/ep{0}/chapters.json\" type=\"application/json+chapters\"/>\n"
        "<description><![CDATA[{4}]]></description>\n<content:encoded><![CDATA[{5}]]></content:encoded>\n"
        "<itunes:summary>{6}</itunes:summary>\n</item>\n",
        i, filler(40, i, false), i % 60, 10'000'000 + i, filler(2048, i * 2 + 1, true),
        filler(2048, i * 2 + 2, true), filler(600, i * 3, false));
  }
  out << "</channel>\n</rss>\n";
  return file;
}

struct Run {
  double ms = 0;         // the reader's own figure, or the whole run
  long peak_kib = 0;     // the child's peak resident set
  std::string out;       // its first line
};

// Runs argv as a child; its standard output goes to `out_file`.
Run run_child(const std::vector<std::string>& argv, const fs::path& out_file, bool whole_run) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirection takes place in the child, so the bench's own output is untouched. Truncating
  // matters because all runs share one file, and a shorter answer would otherwise keep the tail of
  // the previous one.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call; the list must end with a
  // null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // posix_spawn returns an error number rather than -1, and does not search PATH, so argv[0] has
  // to be a full path.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // of all children so far. A signal or a non-zero exit status counts as failure.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed");
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  Run r;
  // Linux gives ru_maxrss in KiB.
  r.peak_kib = usage.ru_maxrss;
  r.out = kal::test::read_file(out_file);
  r.out = r.out.substr(0, r.out.find('\n'));
  // A reader's line such as "231.40 8000" yields 231.4. A tool that prints nothing must be
  // measured with whole_run, because stod throws on an empty string.
  r.ms = whole_run ? wall : std::stod(r.out.substr(0, r.out.find(' ')));
  return r;
}

// The median time and the largest peak of `runs` runs.
Run measure(const std::vector<std::string>& argv, const fs::path& out_file, bool whole_run, int count = runs) {
  std::vector<Run> all;
  for (int i = 0; i < count; ++i) all.push_back(run_child(argv, out_file, whole_run));
  std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
  // Three runs give index 1, a single run index 0; count must be at least 1. The time and the
  // output line belong to this run, while the peak may come from another.
  Run median = all[all.size() / 2];
  for (const Run& r : all) median.peak_kib = std::max(median.peak_kib, r.peak_kib);
  return median;
}

// The child side: reads, decodes and parses FILE, prints "ms episodes".
int parse_one(const char* file) {
  std::ifstream in(file, std::ios::binary);
  // The file is in memory before the clock starts, so disk reading is left out; decoding the body
  // is counted with the parse.
  std::string bytes(fs::file_size(file), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto start = std::chrono::steady_clock::now();
  const auto feed = podcast::feed::parse(podcast::fetch::decode_body(std::move(bytes)));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The exit status makes run_child throw in the parent, so a failed parse never becomes a figure.
  if (!feed) return 1;
  std::printf("%.2f %zu\n", ms, feed->episodes.size());
  return 0;
}

// The data is read beforehand and wrapped in a BytesIO, as this parser takes a stream. The printed
// line must keep the "ms episodes" form that run_child splits.
constexpr const char* podcastparser_script =
    "import sys, time, podcastparser\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "import io\n"
    "t = time.perf_counter()\n"
    "feed = podcastparser.parse('file://' + sys.argv[1], io.BytesIO(data))\n"
    "print('%.2f %d' % ((time.perf_counter() - t) * 1000, len(feed['episodes'])))\n";

constexpr const char* feedparser_script =
    "import sys, time, feedparser\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "t = time.perf_counter()\n"
    "feed = feedparser.parse(data)\n"
    "print('%.2f %d' % ((time.perf_counter() - t) * 1000, len(feed.entries)))\n";

}  // namespace

int main(int argc, char** argv) {
  // The bench starts itself again with this option, so our parser is measured in a process of its
  // own like the others.
  if (argc == 3 && std::string(argv[1]) == "--parse") return parse_one(argv[2]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kal::test::TempDir dir;
  const fs::path out = dir.path() / "child.out";
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf("feed parse: median of %d runs (feedparser: 1 run at 8,000 items), ms / peak MiB\n", runs);
  std::printf("%-7s %7s %16s %16s %16s %16s %8s %8s\n", "items", "MiB", "ours", "podcastparser", "feedparser",
              "xmllint", "pp/ours", "ours/xl");
  bool met = true;
  for (const int items : {100, 2000, 8000}) {
    const fs::path file = write_feed(dir.path(), items);
    const double mib = static_cast<double>(fs::file_size(file)) / (1 << 20);
    const Run ours = measure({self, "--parse", file.string()}, out, false);
    const Run pp = measure({"/usr/bin/python3", "-c", podcastparser_script, file.string()}, out, false);
    // At 8,000 items this figure is a single run, not a median.
    const Run fp = measure({"/usr/bin/python3", "-c", feedparser_script, file.string()}, out, false,
                           items >= 8000 ? 1 : runs);
    // xmllint prints no time of its own, so its figure includes process start and reading the
    // file.
    const Run xl = measure({"/usr/bin/xmllint", "--stream", "--noout", file.string()}, out, true);
    const auto cell = [](const Run& r) { return fmt::format("{:9.1f} / {:4.0f}", r.ms, r.peak_kib / 1024.0); };
    std::printf("%-7d %7.1f %16s %16s %16s %16s %7.1fx %7.2fx\n", items, mib, cell(ours).c_str(), cell(pp).c_str(),
                cell(fp).c_str(), cell(xl).c_str(), pp.ms / ours.ms, ours.ms / xl.ms);
    // Compares the count after the space with the items written: "231.40 8000" gives "8000". A
    // mismatch fails the bench through its exit status but lets the remaining sizes run.
    if (ours.out.substr(ours.out.find(' ') + 1) != std::to_string(items)) {
      std::printf("  episodes read: %s\n", ours.out.c_str());
      met = false;
    }
    if (items == 8000) {
      // With ours at 200 ms, podcastparser at 1,100 and xmllint at 120, all three hold: 200 < 250,
      // 1,100 >= 1,000 and 200 <= 240.
      const bool fast = ours.ms < 250, beside = pp.ms >= 5 * ours.ms, floor = ours.ms <= 2 * xl.ms;
      std::printf("goals at %.0f MiB: under 250 ms %s, 5x podcastparser %s, within 2x xmllint %s\n", mib,
                  fast ? "met" : "MISSED", beside ? "met" : "MISSED", floor ? "met" : "MISSED");
      met = met && fast && beside && floor;
    }
  }
  return met ? 0 : 1;
}

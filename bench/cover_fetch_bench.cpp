// The batch album-cover fetch of 1,000 albums without covers against the
// fake catalogue on loopback, each search answered with a picture of its own
// (one 1000 × 1000 JPEG of about 300 KB, made distinct by a comment
// segment), with the pacing at 0. Beside it, curl fetches the same 2,000
// addresses (every search, then its picture) in one `curl -K` process.
// Figures: covers a second; p50/p95 per cover of the search, download, gate,
// store and update steps. Goal: at least 40 covers a second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "helper/library/image_fetch.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "service/artwork/cover_batch.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"

namespace {

using kal::platform::json::Json;
namespace db = kal::platform::db;
namespace lib = kal::helper::library;

// The same count goes into tracks_per_library and albums_per_library below, so the generated
// library has as many tracks as albums.
constexpr int albums = 1000;
constexpr double goal_per_second = 40;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// The JPEG with a comment segment after its start marker.
std::vector<std::uint8_t> with_comment(const std::vector<std::uint8_t>& jpeg, const std::string& text) {
  // A JPEG segment's length counts its own two bytes but not the marker before it. "album 7" has 7
  // characters, so the length is 9 and the file grows by 11 bytes. The text must stay short enough
  // for the length to fit in 16 bits.
  const std::size_t length = text.size() + 2;
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + length + 2);
  // The start marker must remain the first two bytes of a JPEG, so the segment goes right behind
  // it, its length high byte first. The input needs at least two bytes.
  for (const std::uint8_t b :
       {jpeg[0], jpeg[1], std::uint8_t{0xFF}, std::uint8_t{0xFE}, static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length & 0xFF)})
    out.push_back(b);
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
  for (std::size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
  return out;
}

}  // namespace

int main() {
  // Line buffering shows each line as it is printed, even when the output goes to a pipe or a
  // file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  std::printf("load: %s\n", kal::bench::load_average_line().c_str());

  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  kal::test::CatalogueSpec spec;
  spec.tracks_per_library = albums;
  spec.albums_per_library = albums;
  spec.artists = 100;
  spec.compilation_every = 0;
  const auto catalogue = kal::test::generate_catalogue(*pool, spec);
  const std::int64_t library = catalogue.libraries[0].id;
  // Clears whatever cover addresses the generated albums carry, so the batch finds every one of
  // them without a cover.
  kal::test::exec(*pool, "UPDATE library_albums SET cover_url = NULL");

  // One picture, a thousand distinct files.
  const auto base_jpeg = dir.path() / "base.jpg";
  // Noise compresses badly, which gives the picture a realistic size where a bare gradient would
  // shrink to little. A non-empty answer is the error text and ends the run.
  if (auto e = kal::test::magick({"-size", "1000x1000", "gradient:navy-orange", "-attenuate", "1.0", "+noise",
                                  "Gaussian", "-quality", "82", base_jpeg.string()});
      !e.empty()) {
    std::fprintf(stderr, "convert: %s\n", e.c_str());
    return 1;
  }
  const auto base = kal::test::read_bytes(base_jpeg);
  kal::test::FakeCatalogue fake(dir.path());
  struct Row {
    std::string title, artist;
  };
  // The left join keeps albums that have no artist; COALESCE turns their missing name into an
  // empty text, which the search below tests for.
  const auto rows = db::Query(
                        "SELECT la.title, COALESCE(a.name, '') FROM library_albums la "
                        "LEFT JOIN artists a ON a.id = la.artist_id WHERE la.library_id = ?")
                        .bind(library)
                        .fetch_all<Row>(*pool,
                                        [](const db::Row& row) -> db::DbResult<Row> {
                                          Row r;
                                          if (auto d = db::decode(row, 0, r.title); !d)
                                            return db::fail(std::move(d.error()));
                                          if (auto d = db::decode(row, 1, r.artist); !d)
                                            return db::fail(std::move(d.error()));
                                          return r;
                                        })
                        .value();
  Json routes = Json::object();
  std::vector<std::string> urls;
  std::size_t picture_bytes = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Artist and title are joined by a space, or the title stands alone when there is no artist.
    // Two albums with the same text would share one route, and the later one would replace the
    // earlier.
    const std::string text = rows[i].artist.empty() ? rows[i].title : rows[i].artist + " " + rows[i].title;
    const std::string search = "/search/album?q=" + lib::percent_encode(text) + "&limit=1";
    const std::string image = "/img/" + std::to_string(i) + ".jpg";
    const auto file = dir.path() / ("p" + std::to_string(i) + ".jpg");
    const auto bytes = with_comment(base, "album " + std::to_string(i));
    picture_bytes += bytes.size();
    kal::test::write_bytes(file, bytes);
    // The search answer names the picture's address on the same fake server, so following it leads
    // to the route set on the next line.
    routes[search] = Json{{"json", {{"data", Json::array({Json{{"cover_xl", fake.base() + image}}})}}}};
    routes[image] = Json{{"file", file.string()}};
    // Search and picture go in as a pair and in this order; the curl rate later counts half of
    // this list as covers.
    urls.push_back(fake.base() + search);
    urls.push_back(fake.base() + image);
  }
  fake.set_fixture(Json{{"routes", routes}});
  std::printf("%zu albums, pictures of %.0f KB on average\n", rows.size(),
              static_cast<double>(picture_bytes) / static_cast<double>(rows.size()) / 1024.0);

  // Guards `steps` while the batch runs, so the timer may be called from several threads. The
  // report reads the map without it, after the batch has returned.
  std::mutex lock;
  std::map<std::string, std::vector<double>> steps;
  kal::service::artwork::BatchSetup setup;
  setup.deezer_base = fake.base();
  setup.folder = lib::covers_root();
  setup.pacing = {0, 0};
  // A sleep that returns at once: any wait the batch asks for through this hook costs no time.
  setup.sleep = [](const kal::helper::task::TaskToken&, std::uint64_t) {};
  setup.timer = [&](std::string_view step, std::chrono::nanoseconds took) {
    std::lock_guard hold(lock);
    steps[std::string(step)].push_back(std::chrono::duration<double, std::milli>(took).count());
  };
  // The clock starts after the pictures, routes and setup are ready, so only the batch itself is
  // measured.
  const auto start = kal::bench::Clock::now();
  auto summary = kal::service::artwork::fetch_all_album_covers(*pool, library, setup);
  const double ours_ms = kal::bench::ms_since(start);
  if (!summary) {
    std::fprintf(stderr, "batch: %s\n", summary.error().c_str());
    return 1;
  }
  // Only covers found count, not albums tried: 1,000 found in 20,000 ms give 50 a second.
  const double ours_rate = summary->found * 1000.0 / ours_ms;

  // curl: the same 2,000 addresses in one process, one after another.
  const auto config = dir.path() / "curl.cfg";
  {
    // The enclosing block ends the stream's life, which flushes and closes the file before curl
    // reads it.
    std::ofstream out(config);
    for (const auto& url : urls) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  const auto curl_start = kal::bench::Clock::now();
  const auto curl =
      kal::test::run_process({"/usr/bin/curl", "-s", "-K", config.string()}, {}, std::chrono::minutes(10));
  const double curl_ms = kal::bench::ms_since(curl_start);
  // Two addresses make one cover, hence the half; this keeps the figure comparable with ours.
  const double curl_rate = static_cast<double>(urls.size() / 2) * 1000.0 / curl_ms;

  std::printf("\ncover_fetch_bench: %u covers stored, %u errors\n", summary->found, summary->errors);
  std::printf("  %-34s %10.1f covers/s (%.0f ms)\n", "ours, batch fetch", ours_rate, ours_ms);
  std::printf("  %-34s %10.1f pairs/s (%.0f ms, status %d)\n", "curl -K, search + picture", curl_rate,
              curl_ms, curl.status);
  std::printf("  %-34s %10.2f\n", "ratio ours / curl", ours_rate / curl_rate);
  std::printf("  per cover, ms:        p50      p95\n");
  // Indexing the map with a step that was never timed adds an empty list, for which percentile
  // gives 0.
  for (const char* step : {"search", "download", "gate", "store", "update"})
    std::printf("    %-14s %9.2f %8.2f\n", step, percentile(steps[step], 0.5), percentile(steps[step], 0.95));
  // The goal affects only the printed word: a missed one still ends with status 0.
  std::printf("  goal >= %.0f covers/s: %s\n", goal_per_second,
              ours_rate >= goal_per_second ? "met" : "MISSED");
  return 0;
}

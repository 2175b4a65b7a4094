// The library track list on a synthetic catalogue of 100,000 tracks (8,000
// albums, 3,000 artists, tag JSON with custom tags): pages of 100 rows at
// offsets 0, 50,000 and the end for four sort keys, with and without a
// search text; the letter index; the whole library as JSON with its peak
// memory. Each figure is printed beside the same statements (captured with
// their bound values) run by the sqlite3 tool, so the cost of reading rows
// into records and writing JSON shows. The tool has no kal_lower: its
// statements use SQLite's lower() in its place.
//
// Writing the catalogue takes a while: with KAL_BENCH_DB=<file> it is
// written there once and reused by later runs. KAL_BENCH_ONLY=pages,
// plans, letters or whole runs one part.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.hpp"
#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "commands/library/track_list_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_track_repository.hpp"

namespace {

using kal::repository::library::LibraryTrackRepository;
using kal::repository::library::TrackFilters;
using kal::bench::reset_peak;
using kal::bench::status_kib;
using kal::bench::time_ms;
using Opt = std::optional<std::string>;

constexpr int tracks = 100'000;  // browse_catalogue_spec's

// What first touching 100 MB of new memory costs on this machine: every
// answer of tens of megabytes pays it at least once.
double fresh_memory_ms() {
  constexpr std::size_t bytes = 100u << 20;
  return time_ms(3, [] {
    auto block = std::make_unique_for_overwrite<char[]>(bytes);
    for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<char>(i);
    volatile char sink = block[bytes / 2];
    static_cast<void>(sink);
  });
}

template <class T>
void check(const kal::Result<T>& r) {
  if (!r) throw std::runtime_error(r.error());
}

void line(const std::string& what, double tool, double records, double command) {
  std::printf("%-44s %9.2f %9.2f %9.2f\n", what.c_str(), tool, records, command);
}

}  // namespace

int main() {
  const kal::test::CatalogueSpec spec = kal::bench::browse_catalogue_spec();
  kal::bench::Catalogue f(spec, kal::bench::find_browse_catalogue);
  kal::bench::Capture capture(f.pool->connect_options());
  kal::state::AppState state;
  state.pool = f.pool;
  kal::state::AppState traced;
  traced.pool = capture.pool();
  const auto work = f.dir.path();
  // The statements one call runs, as the sqlite3 tool runs them.
  auto tool_ms = [&](const std::function<void(kal::state::AppState&)>& call, int runs) {
    capture.take();
    call(traced);
    return kal::bench::sqlite3_tool_ms(f.file, capture.take(), work, runs);
  };

  const char* only_env = std::getenv("KAL_BENCH_ONLY");
  const std::string only = only_env ? only_env : "";
  auto part = [&](std::string_view name) { return only.empty() || only == name; };

  std::printf("%d tracks; median of 3 runs, ms; first touch of 100 MB of new memory: %.0f ms\n", tracks,
              fresh_memory_ms());
  std::printf("%-44s %9s %9s %9s\n", "", "sqlite3", "records", "+JSON");
  const Opt sorts[] = {Opt(),         Opt("title"), Opt("artist"),  Opt("album"),          Opt("rating"),
                       Opt("duration"), Opt("date"),  Opt("quality"), Opt("tag:custom:MOOD")};
  // KAL_BENCH_SORT=<key> (or "default") runs the pages of that key only.
  const char* sort_env = std::getenv("KAL_BENCH_SORT");
  const std::string only_sort = sort_env ? sort_env : "";
  for (const Opt& sort : sorts) {
    if (!part("pages")) break;
    if (!only_sort.empty() && only_sort != sort.value_or("default")) continue;
    // The tracks page's menu offers each of its sorts reversed too.
    const bool both_ways = sort == Opt("title") || sort == Opt("artist") || sort == Opt("album") ||
                           sort == Opt("rating") || sort == Opt("duration") || sort == Opt("date");
    for (const Opt& dir : {Opt(), Opt("desc")}) {
      if (dir && !both_ways) break;
      for (const Opt& search : {Opt(), Opt("night")}) {
        TrackFilters filters;
        filters.search = search;
        const std::int64_t total =
            LibraryTrackRepository::find_tracks_paginated(*f.pool, f.library, 0, 0, sort, dir, filters).value().total;
        for (const std::int64_t offset : {std::int64_t{0}, std::min<std::int64_t>(50'000, total / 2),
                                          std::max<std::int64_t>(0, total - 100)}) {
          auto page = [&](kal::state::AppState& s) {
            check(kal::commands::library::get_tracks_paginated(s, f.library, offset, 100, sort, dir, search, {}, {},
                                                               {}, {}));
          };
          const double records = time_ms(3, [&] {
            auto r =
                LibraryTrackRepository::find_tracks_paginated(*f.pool, f.library, offset, 100, sort, dir, filters);
            if (!r) throw std::runtime_error(r.error().text());
          });
          const double command = time_ms(3, [&] { page(state); });
          const double tool = tool_ms(page, 3);
          line("page " + sort.value_or("default") + (dir ? " desc" : "") + (search ? " search " + *search : "") +
                   " @" + std::to_string(offset) + " of " + std::to_string(total),
               tool, records, command);
        }
      }
    }
  }

  // The plan of each page statement of the menu's sorts, both ways, under each filter of the
  // page: the index it walks, or "sorts" when the rows go through a temporary b-tree.
  if (part("plans")) {
    struct Filter {
      const char* name;
      TrackFilters f;
    };
    std::vector<Filter> filters(6);
    filters[0].name = "none";
    filters[1].name = "hires";
    filters[1].f.quality = "hires";
    filters[2].name = "lossless";
    filters[2].f.quality = "lossless";
    filters[3].name = "favorites";
    filters[3].f.favorites = true;
    filters[4].name = "genre";
    filters[4].f.genre = "Rock";
    filters[5].name = "no cover";
    filters[5].f.missing_cover = true;
    int walks = 0, plans = 0;
    std::printf("\npage plans (offset 0, 100 rows): the index walked, or sorts\n");
    for (const char* key : {"title", "artist", "album", "rating", "duration", "date"})
      for (const Opt& dir : {Opt(), Opt("desc")}) {
        std::string row = std::string(key) + (dir ? " desc" : "");
        row.resize(14, ' ');
        for (const Filter& filter : filters) {
          capture.take();
          check(kal::commands::library::get_tracks_paginated(
              traced, f.library, 0, 100, std::string(key), dir, std::nullopt, filter.f.missing_cover,
              filter.f.quality, filter.f.favorites, filter.f.genre));
          std::string plan;
          for (const std::string& sql : capture.take()) {
            if (sql.find("LIMIT") == std::string::npos || sql.find("ORDER BY") == std::string::npos) continue;
            auto steps = kal::platform::db::Query("EXPLAIN QUERY PLAN " + sql)
                             .fetch_all<std::string>(*f.pool, [](const kal::platform::db::Row& r) {
                               return r.get<std::string>(3);
                             });
            if (!steps) throw std::runtime_error(steps.error().text());
            bool sorts = false;
            std::string index = "?";
            for (const std::string& step : *steps) {
              sorts = sorts || step.find("TEMP B-TREE") != std::string::npos;
              const auto at = step.find(" INDEX ");
              if (step.find(" lt ") != std::string::npos && at != std::string::npos)
                index = step.substr(at + 7, step.find(' ', at + 7) - at - 7);
            }
            plan = sorts ? "sorts" : index;
            break;
          }
          ++plans;
          walks += plan != "sorts";
          row += " " + std::string(filter.name) + ": " + plan + ";";
        }
        std::printf("%s\n", row.c_str());
      }
    std::printf("statements that walk an index: %d of %d (goal: all: %s)\n\n", walks, plans,
                walks == plans ? "met" : "not met");
  }

  for (const Opt& search : {Opt(), Opt("night")}) {
    if (!part("letters")) break;
    for (const Opt& dir : {Opt(), Opt("desc")}) {
      auto index = [&](kal::state::AppState& s) {
        check(kal::commands::library::get_track_letter_offsets(s, f.library, dir, search, {}, {}, {}, {}));
      };
      TrackFilters filters;
      filters.search = search;
      const double records = time_ms(3, [&] {
        auto r = LibraryTrackRepository::find_title_letter_offsets(*f.pool, f.library, dir, filters);
        if (!r) throw std::runtime_error(r.error().text());
      });
      line("letter offsets " + dir.value_or("asc") + (search ? " search " + *search : ""), tool_ms(index, 3),
           records, time_ms(3, [&] { index(state); }));
    }
  }

  if (!part("whole")) return 0;
  // The whole library: rows only, rows and JSON, and through the dispatcher.
  std::size_t bytes = 0;
  auto whole = [&](kal::state::AppState& s) {
    auto r = kal::commands::library::get_tracks(s, f.library);
    check(r);
    bytes = r->text.size();
  };
  const double records = time_ms(3, [&] {
    std::size_t n = 0;
    auto r = LibraryTrackRepository::for_each_track_of_library(*f.pool, f.library, [&](const auto&) {
      ++n;
      return true;
    });
    if (!r || n != static_cast<std::size_t>(tracks)) throw std::runtime_error("whole library");
  });
  const double command = time_ms(3, [&] { whole(state); });
  line("get_tracks (whole library)", tool_ms(whole, 3), records, command);
  {
    const auto rows = LibraryTrackRepository::find_tracks_by_library(*f.pool, f.library).value();
    const double json_only = time_ms(3, [&] { check(kal::mapper::library::track_list_json(rows)); });
    std::printf("%-44s %29.2f\n", "  of which JSON of the 100,000 records", json_only);
  }

  const double dispatched = time_ms(3, [&] {
    auto answer = std::make_shared<std::promise<kal::Result<std::string>>>();
    auto future = answer->get_future();
    kal::commands::handler::CommandContext context{&state, nullptr, nullptr};
    kal::commands::handler::handle(
        kal::commands::handler::program_table(), context,
        {"get_tracks", "{\"libraryId\":" + std::to_string(f.library) + "}",
         [answer](kal::Result<std::string> r) { answer->set_value(std::move(r)); }});
    auto r = future.get();
    if (!r) throw std::runtime_error(r.error());
  });
  std::printf("%-44s %29.2f\n", "get_tracks through the dispatcher", dispatched);

  const long before = status_kib("VmRSS");
  reset_peak();
  whole(state);
  const long peak = status_kib("VmHWM");
  std::printf("get_tracks answer %.1f MB; peak memory above the resident set before the call: %.1f MB\n",
              static_cast<double>(bytes) / 1e6, static_cast<double>(peak - before) / 1024.0);
  return 0;
}

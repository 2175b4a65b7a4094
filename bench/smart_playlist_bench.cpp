// The smart-playlist engine on a synthetic catalogue of 100,000 tracks:
// evaluate (with the answer's JSON, as preview_smart_playlist writes it) and count, p50 and p95, for five
// definitions, beside the sqlite3 tool running the same statements with the
// program's kal_lower loaded as an extension, and with the built-in lower().
// Goals: the 5-rule evaluate under 100 ms at p95, and every row at or under
// the tool's time (ratio at most 1). Each statement's plan is printed after
// its row; with KAL_BENCH_SQL set, its text (values bound) before its plan.
//
// With KAL_BENCH_DB=<file> the catalogue is written there once and reused.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/smart_playlist/engine.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"

#ifndef KAL_LOWER_EXTENSION
#error "KAL_LOWER_EXTENSION: the path of the kal_lower extension"
#endif

namespace {

using kal::bench::check;
namespace smart = kal::core::smart_playlist;

constexpr int runs = 21;

struct Spread {
  double p50 = 0;
  double p95 = 0;
};

Spread spread(const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[(times.size() * 95) / 100]};
}

std::string nested_hundred() {
  // 5 groups of 2 groups of 10 rules: 100 rules, three levels.
  std::string text = R"({"match":"any","rules":[)";
  for (int a = 0; a < 5; ++a) {
    text += std::string(a ? "," : "") + R"({"match":"all","rules":[)";
    for (int b = 0; b < 2; ++b) {
      text += std::string(b ? "," : "") + R"({"match":"any","rules":[)";
      for (int r = 0; r < 10; ++r)
        text += std::string(r ? "," : "") + R"({"field":"title","op":"contains","value":"w)" +
                std::to_string(a * 20 + b * 10 + r) + R"("})";
      text += "]}";
    }
    text += "]}";
  }
  return text + "]}";
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kal::bench::Catalogue f(kal::bench::browse_catalogue_spec(), kal::bench::find_browse_catalogue);
  kal::bench::Capture capture(f.pool->connect_options());
  struct Case {
    const char* label;
    std::string rules;
    double goal;  // ms for evaluate, 0 for none
  };
  const std::vector<Case> cases = {
      {"5 rules",
       R"({"match":"all","rules":[{"field":"genre","op":"contains","value":"o"},)"
       R"({"field":"play_count","op":"gte","value":0},)"
       R"({"field":"last_played_at","op":"not_in_last","value":1},)"
       R"({"field":"rating","op":"gte","value":0},{"field":"title","op":"contains","value":"e"}]})",
       100},
      {"plain and custom tag",
       R"({"match":"any","rules":[{"field":"tag:composer","op":"contains","value":"a"},)"
       R"({"field":"tag:custom:mood","op":"is","value":"calme"}]})",
       0},
      {"in_top_played artist",
       R"({"match":"all","rules":[{"field":"artist","op":"in_top_played","value":10}]})", 0},
      {"random, count 50", R"({"match":"all","rules":[],"limit":{"count":50,"sort":"random"}})", 0},
      {"100 rules, 3 deep", nested_hundred(), 0},
  };
  std::printf("100,000 tracks; %d runs, ms; load average %s\n", runs,
              kal::bench::load_average_line().c_str());
  std::printf("%-22s %-8s %9s %9s %9s %9s %9s  %s\n", "", "", "p50", "p95", "tool", "tool lower", "ratio",
              "rows");
  for (const Case& c : cases) {
    const auto rules = check(smart::smart_rules::from_json(c.rules));
    std::size_t rows = 0;
    const Spread evaluate = spread([&] {
      const auto found = check(smart::engine::evaluate(*f.pool, rules, 0, std::nullopt));
      rows = found.size();
      (void)check(kal::mapper::playlist::playlist_tracks_json(found));
    });
    std::int64_t matching = 0;
    const Spread count =
        spread([&] { matching = check(smart::engine::count(*f.pool, rules, std::nullopt)); });
    for (const bool is_count : {false, true}) {
      capture.take();
      if (is_count)
        (void)smart::engine::count(*capture.pool(), rules, std::nullopt);
      else
        (void)smart::engine::evaluate(*capture.pool(), rules, 0, std::nullopt);
      const auto statements = capture.take();
      const double tool =
          kal::bench::sqlite3_tool_ms_with(f.file, statements, f.dir.path(), 5, KAL_LOWER_EXTENSION);
      const double tool_lower = kal::bench::sqlite3_tool_ms(f.file, statements, f.dir.path(), 5);
      const Spread& ours = is_count ? count : evaluate;
      std::string note = is_count ? std::to_string(matching) + " matching" : std::to_string(rows) + " rows";
      note += std::string("  tool ") + (ours.p50 <= tool ? "met" : "MISSED");
      if (!is_count && c.goal > 0)
        note += "  p95 < " + std::to_string(static_cast<int>(c.goal)) + " ms " + (ours.p95 < c.goal ? "met" : "MISSED");
      std::printf("%-22s %-8s %9.2f %9.2f %9.2f %9.2f %8.2fx  %s\n", c.label, is_count ? "count" : "evaluate",
                  ours.p50, ours.p95, tool, tool_lower, tool > 0 ? ours.p50 / tool : 0.0, note.c_str());
      for (const std::string& sql : statements) {
        if (std::getenv("KAL_BENCH_SQL")) std::printf("    sql: %s\n", sql.c_str());
        auto steps = kal::platform::db::Query("EXPLAIN QUERY PLAN " + sql)
                         .fetch_all<std::string>(*f.pool, [](const kal::platform::db::Row& r) {
                           return r.get<std::string>(3);
                         });
        if (!steps) throw std::runtime_error(steps.error().text());
        for (const std::string& step : *steps) std::printf("    plan: %s\n", step.c_str());
      }
    }
  }
  std::printf("load average at the end: %s\n", kal::bench::load_average_line().c_str());
  return 0;
}

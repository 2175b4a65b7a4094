// normalize_name and split_artists over 100,000 mixed names: mostly ASCII,
// some accented Latin, Cyrillic, CJK, credits with separators.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "helper/string/normalize.hpp"

namespace {

// Measures two string helpers over one list of 100,000 names that is built on the first call and
// shared by both benchmarks. Each benchmark fetches the list before its timed loop, so building it
// is not measured, and one iteration is a pass over the whole list.
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    static constexpr std::array<const char*, 8> ascii = {
        "The Silver Lanterns",   "Daft Punk",           "Guns N' Roses",    "AC/DC",
        "Alpha Band feat. Beta", "Alpha One, Beta Two", "Les Amis du Soir", "  Theatre of Glass  ",
    };
    static constexpr std::array<const char*, 4> latin = {"Sigur Rós", "Mötley Crüe", "Beyoncé",
                                                         "Łódź Ensemble"};
    static constexpr std::array<const char*, 4> other = {"Кино", "東京事変", "서울 밴드", "Ελληνικά"};
    static constexpr std::array<const char*, 4> credits = {"Alpha; Beta; Gamma", "Alpha / Beta",
                                                           "Alpha vs. Beta", "Théo featuring Zoë"};
    // The fixed seed gives the same names on every run, so the figures can be compared.
    std::mt19937 rng(42);
    std::vector<std::string> out;
    out.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      const unsigned pick = rng() % 100;
      std::string base;
      // The limits are cumulative: 70 % ASCII, 15 % Latin, 8 % other scripts and 7 % credits. A
      // pick of 84 is still Latin, 85 is not.
      if (pick < 70) {
        base = ascii[rng() % ascii.size()];
      } else if (pick < 85) {
        base = latin[rng() % latin.size()];
      } else if (pick < 93) {
        base = other[rng() % other.size()];
      } else {
        base = credits[rng() % credits.size()];
      }
      // The index makes each name distinct, although only twenty bases exist.
      out.push_back(base + " " + std::to_string(i));
    }
    return out;
  }();
  return all;
}

void BM_normalize_name(benchmark::State& state) {
  const auto& all = names();
  for (auto _ : state) {
    for (const std::string& n : all) benchmark::DoNotOptimize(kal::helper::string::normalize_name(n));
  }
  // Counts names, not passes, so the rate shown is names per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_normalize_name)->Unit(benchmark::kMillisecond);

void BM_split_artists(benchmark::State& state) {
  const auto& all = names();
  for (auto _ : state) {
    for (const std::string& n : all) benchmark::DoNotOptimize(kal::helper::string::split_artists(n));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_split_artists)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

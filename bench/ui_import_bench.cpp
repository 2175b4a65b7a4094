// The folder import through the real window (WebKitGTK under Xvfb): the
// trees of import_bench imported into a new library, re-imported unchanged
// (median of 3) and rescanned after 1 % renamed and 1 % deleted, each timed
// in the page from the bridge call to its parsed answer, so the answer's way
// through the bridge (or the application scheme, for large ones) counts.
// import_bench gives the same phases in process and MPD's figures beside
// them.
//
// KAL_BENCH_CACHE, KAL_BENCH_ALBUMS and KAL_BENCH_TREES as for import_bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import_trees.hpp"
#include "support/process.hpp"
#include "support/window_harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;

struct Timed {
  double ms = 0;
  std::size_t rows = 0;
};

// One command through the page's bridge, timed in the page.
Timed timed_call(kal::test::WindowHarness& harness, const std::string& name, const Json& args) {
  harness.session().execute(
      "window.__kvImport = null; const t0 = performance.now();"
      "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then("
      "  (v) => { window.__kvImport = {ms: performance.now() - t0, rows: Array.isArray(v) ? v.length : 0}; },"
      "  (e) => { window.__kvImport = {error: String(e)}; });",
      Json::array({name, args}));
  if (!harness.wait_for_script("return window.__kvImport !== null", 30min))
    throw std::runtime_error(name + ": no answer");
  const Json answer = harness.session().execute("return window.__kvImport");
  if (answer.contains("error")) throw std::runtime_error(name + ": " + answer["error"].get<std::string>());
  return {answer["ms"].get<double>(), answer["rows"].get<std::size_t>()};
}

void line(const char* what, std::size_t files, const Timed& t) {
  const double s = t.ms / 1000.0;
  std::printf("  %-36s %9.0f %9.2f %9zu\n", what, s > 0 ? static_cast<double>(files) / s : 0.0, s, t.rows);
}

void bench_tree(const std::string& kind, const fs::path& kept) {
  fs::path tree;
  std::vector<fs::path> files;
  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    tree = env.root() / "music";
    // A hard-linked copy, so the renames and deletes leave the kept tree whole.
    auto r = kal::test::run_process({"/bin/cp", "-al", kept.string(), tree.string()},
                                    kal::test::isolated_env(env.root()), std::chrono::minutes(5));
    if (r.timed_out || r.status != 0) {
      fs::remove_all(tree);
      r = kal::test::run_process({"/bin/cp", "-a", kept.string(), tree.string()}, kal::test::isolated_env(env.root()),
                                 std::chrono::minutes(10));
    }
    if (r.timed_out || r.status != 0) throw std::runtime_error("copy of the tree: " + r.err);
    files = kal::bench::audio_files(tree);
    kal::bench::warm(tree);
  });
  if (!harness.wait_for_script(kal::test::frame_ready, 120s)) throw std::runtime_error("the window did not start");

  std::printf("\n%s tree through the window: %zu files; load average %s\n", kind.c_str(), files.size(),
              kal::bench::load_average().c_str());
  std::printf("  %-36s %9s %9s %9s\n", "", "files/s", "s", "rows");
  harness.session().execute(
      "window.__kvLib = null; window.__KV_IPC__.invoke('create_library', {payload: {profil_id: 1, name: 'Bench'}})"
      ".then((v) => { window.__kvLib = v.id; }, (e) => { window.__kvLib = String(e); });");
  if (!harness.wait_for_script("return window.__kvLib !== null", 60s)) throw std::runtime_error("create_library");
  const Json library = harness.session().execute("return window.__kvLib");
  if (!library.is_number_integer()) throw std::runtime_error("create_library: " + library.dump());
  const Json import_args = {{"libraryId", library}, {"directory", tree.string()}};

  line("first import", files.size(), timed_call(harness, "add_directory", import_args));
  std::vector<Timed> again;
  for (int i = 0; i < 3; ++i) again.push_back(timed_call(harness, "add_directory", import_args));
  std::sort(again.begin(), again.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
  line("unchanged re-import (median of 3)", files.size(), again[1]);
  const std::uint64_t remaining = kal::bench::rename_and_delete(files);
  line("rescan after 1 % renamed, 1 % deleted", remaining,
       timed_call(harness, "rescan_library", {{"libraryId", library}}));
}

}  // namespace

int main() try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int albums = std::stoi(kal::bench::env_or("KAL_BENCH_ALBUMS", "1000"));
  const std::string trees = kal::bench::env_or("KAL_BENCH_TREES", "uniform,realistic");
  const fs::path cache = kal::bench::env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
  for (const std::string kind : {"uniform", "realistic"}) {
    if (trees.find(kind) == std::string::npos) continue;
    bench_tree(kind, kal::bench::import_tree(cache, kind, albums));
  }
  std::printf("load average at the end %s\n", kal::bench::load_average().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "ui_import_bench: %s\n", e.what());
  return 1;
}

/*
 * Prepares and changes the on-disk music trees that benchmarks read. A tree is generated by a
 * Python script on the first call, then found again by its folder name. The sorted file list gives
 * each path a fixed position, and the rename and delete step picks its files by that position, so
 * the same list gets the same changes.
 */
#include "import_trees.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/process.hpp"

namespace kal::bench {

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An empty value counts as unset.
  return v && *v ? std::string(v) : fallback;
}

fs::path import_tree(const fs::path& cache, const std::string& kind, int albums) {
  const bool real = kind == "realistic";
  // Kind and album count form the folder name, so trees of several sizes share one cache: 1000
  // realistic albums go to import-real-tree-1000.
  const fs::path kept = cache / ((real ? "import-real-tree-" : "import-tree-") + std::to_string(albums));
  if (fs::exists(kept)) return kept;
  fs::create_directories(cache);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/bench/import_tree.py",
                                   kept.string(), std::to_string(albums)};
  if (real) argv.push_back("realistic");
  const auto r = test::run_process(argv, test::isolated_env(cache), std::chrono::minutes(30));
  if (r.timed_out || r.status != 0)
    throw std::runtime_error("import_tree.py " + std::string(r.timed_out ? "timed out" : "failed") + ": " + r.err);
  std::fprintf(stderr, "%s tree of %d albums written in %.1f s\n", kind.c_str(), albums,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return kept;
}

std::vector<fs::path> audio_files(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() &&
        (ext == ".flac" || ext == ".mp3" || ext == ".m4a" || ext == ".ogg" || ext == ".wav"))
      out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void warm(const fs::path& root) {
  std::vector<char> buf(1 << 16);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // A short last block sets the fail bit yet holds bytes, hence the gcount test: 100,000 bytes
    // come as 65,536, then 34,464, then 0, which ends the loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
}

std::uint64_t rename_and_delete(const std::vector<fs::path>& files) {
  std::uint64_t remaining = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    // With 250 files, positions 7, 107 and 207 are renamed, 57 and 157 deleted. A renamed file
    // still counts, so 248 is returned.
    if (i % 100 == 7) {
      fs::rename(f, f.parent_path() / (f.stem().string() + " (moved)" + f.extension().string()));
    } else if (i % 100 == 57) {
      fs::remove(f);
      continue;
    }
    ++remaining;
  }
  return remaining;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace kal::bench

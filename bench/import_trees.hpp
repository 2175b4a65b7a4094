#pragma once
// The music trees the import benchmarks read: written once by import_tree.py
// into a cache folder and reused, listed, read once so the page cache is warm,
// and changed for a rescan.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kal::bench {

// The environment variable's value, or `fallback` when it is unset.
std::string env_or(const char* name, const std::string& fallback);

// The tree of `albums` albums ("uniform" or "realistic") in `cache`, written
// first when it is not there yet (a few minutes). Throws when the writer fails.
std::filesystem::path import_tree(const std::filesystem::path& cache, const std::string& kind, int albums);

// The audio files under `root`, sorted.
std::vector<std::filesystem::path> audio_files(const std::filesystem::path& root);

// Reads every file once, so no side pays the cold page cache.
void warm(const std::filesystem::path& root);

// Renames 1 % of `files` in their folders and deletes another 1 %; the count
// of audio files left.
std::uint64_t rename_and_delete(const std::vector<std::filesystem::path>& files);

// The load average's three figures.
std::string load_average();

}  // namespace kal::bench

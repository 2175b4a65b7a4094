#pragma once
// Tags written by mutagen (python3-mutagen), an independent ID3v2 writer.
#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace kal::test {

// Runs tests/support/mutagen_tag.py MODE FILE SPEC (see the script). Returns
// an empty text on success, otherwise what went wrong.
inline std::string mutagen_tag(const std::string& mode, const std::filesystem::path& file, const std::string& spec) {
  const std::string script = std::string(KAL_SOURCE_DIR) + "/tests/support/mutagen_tag.py";
  const auto home = file.parent_path();
  const ProcessResult r = run_process({"/usr/bin/python3", script, mode, file.string(), spec}, isolated_env(home),
                                      std::chrono::seconds(30));
  if (r.timed_out) return "mutagen timed out";
  if (r.status != 0) return "mutagen failed (" + std::to_string(r.status) + "): " + r.err;
  return {};
}

}  // namespace kal::test

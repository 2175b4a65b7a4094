#pragma once
// The embedded web files: brotli streams keyed by their path in the web root.
#include <cstddef>
#include <span>
#include <string_view>

namespace kal::platform::shell {

struct EmbeddedFile {
  std::string_view path;  // "/index.html"
  const unsigned char* data;
  std::size_t size;  // one brotli stream
};

struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> inline_script_hashes;  // "'sha256-…'"
};

struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;             // sorted by path, byte order
  std::span<const std::string_view> script_hashes;  // one per script file
  std::span<const PageHashes> pages;                // per HTML page
};

}  // namespace kal::platform::shell

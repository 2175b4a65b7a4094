/*
 * Turns a URL path into a finished response from a table of Brotli-compressed files. serve runs
 * the steps in order: resolve_file picks the table entry, decompress unpacks it, and content_type
 * judges the entry's key and the unpacked bytes. For HTML, one nonce goes into both the body and
 * the policy, so the two agree. Nothing is cached: serve unpacks the file anew on each call.
 */
#include "platform/shell/web_files.hpp"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/shell/percent.hpp"
#include "platform/shell/security_policy.hpp"
#include "platform/text/percent.hpp"

namespace kal::platform::shell {
namespace {

constexpr std::size_t max_file_size = 64u << 20;

}  // namespace

std::string request_path(std::string_view url_path) {
  // The slash goes before decoding, so a trailing "%2F" stays part of the path. "/docs/" becomes
  // "docs"; "/" becomes empty and then "index.html".
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = utf8_lossy(text::percent_decode(url_path));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

const EmbeddedFile* find_file(const EmbeddedAssets& assets, std::string_view key) {
  // Binary search: the table must be sorted by path in byte order, or keys it holds are missed.
  auto it = std::lower_bound(assets.files.begin(), assets.files.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.path < k; });
  if (it == assets.files.end() || it->path != key) return nullptr;
  return &*it;
}

const EmbeddedFile* resolve_file(const EmbeddedAssets& assets, std::string_view url_path) {
  const std::string path = request_path(url_path);
  // For "/docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", so an
  // unknown path gets the start page, not an error.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const auto& key : candidates) {
    if (const auto* f = find_file(assets, key)) return f;
  }
  return nullptr;
}

std::string content_type(std::string_view key, std::string_view bytes) {
  struct ByExtension {
    std::string_view ext, type;
  };
  static constexpr std::array<ByExtension, 7> by_extension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& e : by_extension) {
    if (key.ends_with(e.ext)) return std::string(e.type);
  }
  struct ByContent {
    std::string_view magic, type;
  };
  // The icon entry needs its explicit length of 4: read as a C string it would end at the first
  // zero byte, and an empty magic matches any content.
  static constexpr std::array<ByContent, 7> by_content{{
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF8", "image/gif"},
      {"<svg", "image/svg+xml"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
  }};
  for (const auto& c : by_content) {
    if (bytes.starts_with(c.magic)) return std::string(c.type);
  }
  // Bytes 4 to 7 hold the RIFF size and are skipped. The length test comes first because substr
  // throws when its start lies past the end.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return "application/octet-stream";
}

Result<std::string> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("brotli: out of memory");
  std::string out;
  const uint8_t* next_in = file.data;
  std::size_t avail_in = file.size;
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 64 * 1024> chunk{};
  while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    // Checked after each chunk of at most 64 KiB, so an oversized stream stops soon after the
    // limit; exactly 64 MiB still passes.
    if (out.size() > max_file_size) {
      BrotliDecoderDestroyInstance(state);
      return fail("brotli: " + std::string(file.path) + " is too large");
    }
  }
  std::string error;
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) {
    // All input was handed over at once, so a decoder asking for more means the data ended early.
    // The error code must be read before the state is destroyed.
    error = rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT
                ? std::string("truncated stream")
                : std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state)));
  }
  BrotliDecoderDestroyInstance(state);
  if (!error.empty()) return fail("brotli: " + std::string(file.path) + ": " + error);
  return out;
}

std::span<const std::string_view> page_hashes(const EmbeddedAssets& assets, std::string_view key) {
  for (const auto& p : assets.pages) {
    if (p.path == key) return p.inline_script_hashes;
  }
  return {};
}

Result<ServedFile> serve(const EmbeddedAssets& assets, std::string_view url_path,
                         const std::function<std::string()>& nonce) {
  const EmbeddedFile* file = resolve_file(assets, url_path);
  if (!file) return fail("no start page in the embedded files");
  auto body = decompress(*file);
  if (!body) return std::unexpected(body.error());
  ServedFile served;
  served.key = std::string(file->path);
  // Typed by the key that answered, not by the URL: "/settings" answered by "/index.html" is HTML.
  // This must precede the move of the body below.
  served.content_type = content_type(file->path, *body);
  served.body = std::move(*body);
  if (served.content_type == "text/html") {
    const std::string value = nonce();
    // The search resumes behind the inserted value, so that value is never scanned again.
    for (std::size_t at = served.body.find(nonce_placeholder); at != std::string::npos;
         at = served.body.find(nonce_placeholder, at + value.size())) {
      served.body.replace(at, nonce_placeholder.size(), value);
    }
    served.policy = page_policy(assets.script_hashes, page_hashes(assets, file->path), value);
  }
  return served;
}

std::string fresh_nonce() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace kal::platform::shell

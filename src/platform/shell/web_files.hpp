#pragma once
// Serving the embedded web files: request path → table key, content type,
// brotli decoding. Pure functions over the table; no GTK.
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/assets.hpp"

namespace kal::platform::shell {

// Placeholder that the start page carries in its nonce attributes; replaced by
// a fresh nonce on every HTML response.
inline constexpr std::string_view nonce_placeholder = "__KV_NONCE__";

// URL path of a request as the table sees it: one trailing "/" removed,
// percent-decoded as UTF-8 (invalid sequences become U+FFFD), the leading "/"
// dropped, and "index.html" for the empty path.
std::string request_path(std::string_view url_path);

// Exact, case-sensitive lookup of a key such as "/index.html".
const EmbeddedFile* find_file(const EmbeddedAssets& assets, std::string_view key);

// The file that answers a request path: "/p", "/p.html", "/p/index.html", then
// "/index.html". Null only when the table has no start page.
const EmbeddedFile* resolve_file(const EmbeddedAssets& assets, std::string_view url_path);

// By extension for text kinds, else by the leading bytes; "application/octet-stream"
// when neither tells.
std::string content_type(std::string_view key, std::string_view bytes);

// Decompresses one file into a fresh buffer. Fails on a corrupt stream or one
// that grows past 64 MiB.
Result<std::string> decompress(const EmbeddedFile& file);

// Inline-script hashes of one HTML page; empty for an unknown page.
std::span<const std::string_view> page_hashes(const EmbeddedAssets& assets, std::string_view key);

struct ServedFile {
  std::string key;           // the table key that answered
  std::string content_type;  // "text/html", …
  std::string body;          // decompressed bytes, nonces filled in
  std::string policy;        // the Content-Security-Policy header; empty for non-HTML
};

// The whole answer to one request of the application scheme. `nonce` is called
// once per HTML response. Fails when the table has no start page or a stream
// does not decode.
Result<ServedFile> serve(const EmbeddedAssets& assets, std::string_view url_path,
                         const std::function<std::string()>& nonce);

// 128 random bits as 32 lowercase hex digits (valid nonce characters).
std::string fresh_nonce();

}  // namespace kal::platform::shell

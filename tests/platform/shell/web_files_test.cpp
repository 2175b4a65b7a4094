/*
 * Takes URL paths through the embedded web files, from decoding the path to the finished answer. A
 * small Brotli-compressed table, built once and only read afterwards, stands behind most tests. A
 * path is first mapped to a request path, then resolved to a table entry with fallbacks, and
 * serving decompresses that entry and picks its content type. HTML answers also get a nonce and a
 * policy, which the tests compare with the hashes held in the table.
 */
#include "platform/shell/web_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace kal::platform::shell {
namespace {

// A small hand-made table, compressed the way the build does it.
class Table {
 public:
  // Works in two passes because the entries in files_ point into paths_ and streams_. Were they
  // made in the first loop, a growing paths_ would move its short strings and leave the views
  // dangling. For the same reason none of the three vectors may change once assets_ is set, and a
  // copied Table would still refer to the original's storage.
  Table(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    for (const auto& [path, text] : files) {
      std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      // Goes in as the room available in out and comes back as the number of bytes written, which
      // the resize keeps.
      std::size_t size = out.size();
      EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
      out.resize(size);
      streams_.push_back(std::move(out));
      paths_.emplace_back(path);
    }
    for (std::size_t i = 0; i < paths_.size(); ++i)
      files_.push_back(EmbeddedFile{paths_[i], streams_[i].data(), streams_[i].size()});
    std::sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    assets_.files = files_;
    assets_.script_hashes = script_hashes_;
    assets_.pages = pages_;
  }
  const EmbeddedAssets& assets() const { return assets_; }

 private:
  std::vector<std::string> paths_;
  std::vector<std::vector<unsigned char>> streams_;
  std::vector<EmbeddedFile> files_;
  static constexpr std::string_view script_hashes_[] = {"'sha256-AAA='", "'sha256-BBB='"};
  static constexpr std::string_view index_hashes_[] = {"'sha256-III='", "'sha256-JJJ='"};
  // Inline hashes belong to one page; the other HTML entries have none listed.
  static constexpr PageHashes pages_[] = {{"/index.html", index_hashes_}};
  EmbeddedAssets assets_;
};

constexpr std::string_view index_html =
    "<!doctype html><style nonce=\"__KV_NONCE__\">x{}</style><script nonce=\"__KV_NONCE__\">1</script>";
constexpr std::string_view png_bytes = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR";

// The table lives until the program ends, so entries and views taken from it stay valid in each
// test.
const Table& table() {
  static const Table t{
      {"/index.html", index_html},
      {"/_app/version.json", R"({"version":"1793729339174"})"},
      {"/_app/immutable/entry/start.AbCd-_12.js", "export {};"},
      {"/_app/immutable/assets/0.xYz.css", "body{}"},
      {"/favicon.png", std::string_view(png_bytes.data(), png_bytes.size())},
      {"/images/no-cd.png", std::string_view(png_bytes.data(), png_bytes.size())},
      {"/images/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/about.html", "<p>about</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/été.txt", "summer"},
  };
  return t;
}

TEST(WebFiles, RequestPathMapping) {
  struct Case {
    std::string_view url_path, expected;
  };
  // One leading and one trailing slash go, so "/a//" keeps a slash, and an empty result means the
  // start page. Escapes that are not two hex digits stay as written. Decoded bytes that are not
  // UTF-8 become U+FFFD, one for each ill-formed part: FF FE gives two, while the cut sequence E2
  // 82 gives one.
  static constexpr Case cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/settings/", "settings"},
      {"/library/3/albums", "library/3/albums"},
      {"/images/no%2Dcd.png", "images/no-cd.png"},
      {"/%C3%A9t%C3%A9.txt", "été.txt"},
      {"/a%ZZb", "a%ZZb"},
      {"/a%2", "a%2"},
      {"/%FF%FEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"/%E2%82", "\xEF\xBF\xBD"},
      {"/a//", "a/"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_path(c.url_path), c.expected) << c.url_path;
}

TEST(WebFiles, ResolvesWithFallbacks) {
  struct Case {
    std::string_view url_path, key;
  };
  // A path without an entry of its own is tried with .html added and as a folder with an
  // index.html, and ends at the start page, which lets the application's own routes load. Names
  // are case-sensitive, so /Favicon.png falls through to the start page too.
  static constexpr Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/library/3/albums", "/index.html"},
      {"/settings/", "/index.html"},
      {"/favicon.png", "/favicon.png"},
      {"/Favicon.png", "/index.html"},
      {"/_app/version.json", "/_app/version.json"},
      {"/images/no%2Dcd.png", "/images/no-cd.png"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/%C3%A9t%C3%A9.txt", "/été.txt"},
      {"/_app/immutable/entry/start.AbCd-_12.js", "/_app/immutable/entry/start.AbCd-_12.js"},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* f = resolve_file(table().assets(), c.url_path);
    ASSERT_NE(f, nullptr) << c.url_path;
    EXPECT_EQ(f->path, c.key) << c.url_path;
  }
}

TEST(WebFiles, ContentTypes) {
  struct Case {
    std::string_view url_path, type;
  };
  static constexpr Case cases[] = {
      {"/", "text/html"},
      {"/_app/version.json", "application/json"},
      {"/_app/immutable/entry/start.AbCd-_12.js", "text/javascript"},
      {"/_app/immutable/assets/0.xYz.css", "text/css"},
      {"/favicon.png", "image/png"},
      {"/images/logo.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    auto served = serve(table().assets(), c.url_path, [] { return std::string("n"); });
    ASSERT_TRUE(served) << c.url_path;
    EXPECT_EQ(served->content_type, c.type) << c.url_path;
  }
  EXPECT_EQ(content_type("/_app/immutable/assets/inter.ab12.woff2", "wOF2\0\1"), "font/woff2");
  // With neither a known extension nor recognisable contents, the generic binary type is left.
  EXPECT_EQ(content_type("/blob", "??"), "application/octet-stream");
}

TEST(WebFiles, ServesDecompressedBytes) {
  auto served = serve(table().assets(), "/_app/version.json", [] { return std::string("n"); });
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, R"({"version":"1793729339174"})");
  // Only HTML carries a policy; for other files it stays empty.
  EXPECT_TRUE(served->policy.empty());
}

TEST(WebFiles, HtmlGetsAFreshNonceAndThePolicy) {
  auto first = serve(table().assets(), "/", fresh_nonce);
  // This route falls back to the start page, so both answers come from the same entry and differ
  // by their nonce.
  auto second = serve(table().assets(), "/library/3/albums", fresh_nonce);
  ASSERT_TRUE(first && second);
  const std::regex nonce_attr("nonce=\"([0-9a-f]{32})\"");
  // The matches hold iterators into the two bodies, which therefore have to stay unchanged while
  // m1 and m2 are in use.
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_search(first->body, m1, nonce_attr)) << first->body;
  ASSERT_TRUE(std::regex_search(second->body, m2, nonce_attr)) << second->body;
  EXPECT_NE(m1[1].str(), m2[1].str());
  EXPECT_EQ(first->body.find("__KV_NONCE__"), std::string::npos);
  EXPECT_NE(first->policy.find("'nonce-" + m1[1].str() + "'"), std::string::npos);
  // The hashes of the script files come first, then those of the page's inline scripts.
  EXPECT_NE(first->policy.find("'sha256-AAA=' 'sha256-BBB=' 'sha256-III=' 'sha256-JJJ='"), std::string::npos);
  // Other HTML pages carry the file hashes but not the start page's inline ones.
  auto about = serve(table().assets(), "/about", [] { return std::string("abc"); });
  ASSERT_TRUE(about);
  // The nonce directly after the last file hash shows that nothing was put between them.
  EXPECT_NE(about->policy.find("'sha256-BBB=' 'nonce-abc'"), std::string::npos);
  EXPECT_EQ(about->policy.find("III"), std::string::npos);
}

TEST(WebFiles, CorruptStreamFails) {
  static constexpr unsigned char junk[] = {0x1b, 0xff, 0xff, 0xff, 0x00, 0x01};
  static constexpr EmbeddedFile bad{"/index.html", junk, sizeof junk};
  auto r = decompress(bad);
  ASSERT_FALSE(r);
  // The error names the entry, so a damaged file can be told from the others.
  EXPECT_NE(r.error().find("/index.html"), std::string::npos);
}

TEST(WebFiles, NoStartPageNoAnswer) {
  // Even the last fallback needs an entry for the start page; without one the look-up gives null
  // and serving reports failure.
  EmbeddedAssets empty;
  EXPECT_EQ(resolve_file(empty, "/"), nullptr);
  EXPECT_FALSE(serve(empty, "/", fresh_nonce));
}

}  // namespace
}  // namespace kal::platform::shell

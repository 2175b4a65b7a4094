// The embedded web UI: the table the shell serves from, checked against its own contents.
#include "app/ui_assets.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kal::platform::shell::EmbeddedFile;

// Returns nullopt if the decoder cannot be created, if the data is corrupt or cut short, or if
// bytes remain after the stream's end. A value therefore means the entry is exactly one complete
// Brotli stream.
std::optional<std::string> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const uint8_t* next_in = file.data;
  size_t avail_in = file.size;
  // This starting value makes the first pass run. NEEDS_MORE_INPUT also ends the loop: the whole
  // input was handed over at once, so a request for more means a truncated stream.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[65536];
    uint8_t* next_out = buffer;
    size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is the space the decoder left unused, so the difference is what this pass wrote.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // The whole stream, and nothing after it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

// Gives a hash source with its single quotes, ready to compare with a table entry as a whole. The
// digest covers the exact bytes, so a changed space or newline changes the result.
std::string source_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(text.data(), text.size(), digest, &digest_size, EVP_sha256(), nullptr);
  // For the 32-byte digest this is 4 * 11 + 1 = 45: 44 Base64 characters and the NUL that
  // EVP_EncodeBlock writes after them.
  std::string b64(4 * ((digest_size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(digest_size));
  // n leaves out the NUL, so the string shrinks from 45 to 44 characters.
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

// The text of every inline (src-less) script element of a page, in document order.
std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> texts;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string_view::npos) {
    const std::size_t tag_end = html.find('>', pos);
    // If no '>' follows, tag_end is npos and this search finds nothing either, so one check after
    // both is enough.
    const std::size_t close = html.find("</script>", tag_end);
    if (tag_end == std::string_view::npos || close == std::string_view::npos) break;
    const std::string_view tag = html.substr(pos, tag_end - pos);
    // In "<script>ab</script>" tag_end is 7 and close is 10, so two characters are taken from
    // index 8.
    if (tag.find(" src=") == std::string_view::npos) texts.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    // Going on from the closing tag keeps a "<script" inside the script's own text from counting
    // as another element.
    pos = close;
  }
  return texts;
}

// The binary search depends on the ascending order that TableIsSortedByPathWithoutDuplicates
// checks. An absent path gives nullptr.
const EmbeddedFile* find(std::string_view path) {
  const auto files = kal::app::ui_assets().files;
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound stops at the first path not below the wanted one, which may be a different entry,
  // so equality is tested too.
  return it != files.end() && it->path == path ? &*it : nullptr;
}

TEST(UiAssets, TableIsSortedByPathWithoutDuplicates) {
  const auto files = kal::app::ui_assets().files;
  ASSERT_FALSE(files.empty());
  for (std::size_t i = 1; i < files.size(); ++i) {
    // The strict comparison fails on a duplicate as well as on a wrong order.
    EXPECT_LT(files[i - 1].path, files[i].path) << "at " << files[i].path;
  }
  for (const auto& file : files) EXPECT_TRUE(file.path.starts_with("/")) << file.path;
}

TEST(UiAssets, EveryEntryIsOneBrotliStream) {
  for (const auto& file : kal::app::ui_assets().files) {
    EXPECT_TRUE(decompress(file).has_value()) << file.path;
  }
}

TEST(UiAssets, StartPageHasSplashAndNoncePlaceholders) {
  const EmbeddedFile* index = find("/index.html");
  ASSERT_NE(index, nullptr);
  const auto html = decompress(*index);
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->find("id=\"demarrage\""), std::string::npos);
  EXPECT_NE(html->find("<style nonce=\"__KV_NONCE__\">"), std::string::npos);
  EXPECT_NE(html->find("class=\"bg-white dark:bg-zinc-950\""), std::string::npos);
  EXPECT_NE(html->find("data-sveltekit-preload-data=\"hover\""), std::string::npos);
  // Every script element carries the placeholder the shell fills per response.
  std::size_t scripts = 0, with_nonce = 0;
  for (std::size_t pos = 0; (pos = html->find("<script", pos)) != std::string::npos; ++pos) {
    ++scripts;
    // Counts a tag only if the nonce is its sole attribute.
    if (std::string_view(*html).substr(pos).starts_with("<script nonce=\"__KV_NONCE__\">")) ++with_nonce;
  }
  // Without this, a page with no scripts would pass the next check as 0 == 0.
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(with_nonce, scripts);
}

TEST(UiAssets, StartPageReferencesOnlyEmbeddedModules) {
  const auto html = decompress(*find("/index.html"));
  ASSERT_TRUE(html.has_value());
  std::size_t refs = 0;
  for (std::size_t pos = 0; (pos = html->find("\"/_app/immutable/", pos)) != std::string::npos; ++pos) {
    const std::size_t end = html->find('"', pos + 1);
    ASSERT_NE(end, std::string::npos);
    // Starts after the opening quote, so the path keeps the leading slash that table entries have.
    const std::string path = html->substr(pos + 1, end - pos - 1);
    EXPECT_NE(find(path), nullptr) << path;
    ++refs;
  }
  EXPECT_GT(refs, 0u);
}

TEST(UiAssets, StaticPicturesAreEmbedded) {
  static constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
  for (std::string_view path : {"/favicon.png", "/images/no-cd.png", "/images/logo.png"}) {
    const EmbeddedFile* file = find(path);
    ASSERT_NE(file, nullptr) << path;
    const auto body = decompress(*file);
    ASSERT_TRUE(body.has_value()) << path;
    EXPECT_TRUE(body->starts_with(png_signature)) << path;
  }
  const EmbeddedFile* svg = find("/images/logo.svg");
  ASSERT_NE(svg, nullptr);
  EXPECT_NE(decompress(*svg).value_or("").find("<svg"), std::string::npos);
}

TEST(UiAssets, PageHashesMatchTheirInlineScripts) {
  const auto pages = kal::app::ui_assets().pages;
  ASSERT_TRUE(std::any_of(pages.begin(), pages.end(), [](const auto& p) { return p.path == "/index.html"; }));
  for (const auto& page : pages) {
    const EmbeddedFile* file = find(page.path);
    ASSERT_NE(file, nullptr) << page.path;
    const auto html = decompress(*file);
    ASSERT_TRUE(html.has_value()) << page.path;
    const auto scripts = inline_scripts(*html);
    // Must stop the test on a mismatch, because the loop indexes both lists with i.
    ASSERT_EQ(scripts.size(), page.inline_script_hashes.size()) << page.path;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      EXPECT_EQ(source_hash(scripts[i]), page.inline_script_hashes[i]) << page.path << " script " << i;
    }
  }
}

TEST(UiAssets, ScriptHashesCoverEveryScriptFile) {
  const auto& assets = kal::app::ui_assets();
  const std::set<std::string_view> listed(assets.script_hashes.begin(), assets.script_hashes.end());
  std::size_t scripts = 0;
  for (const auto& file : assets.files) {
    if (!file.path.ends_with(".js")) continue;
    ++scripts;
    const auto body = decompress(file);
    ASSERT_TRUE(body.has_value()) << file.path;
    EXPECT_TRUE(listed.contains(source_hash(*body))) << file.path;
  }
  // Compares with the list and not the set, so a leftover hash fails, and two files with identical
  // text need two entries.
  EXPECT_EQ(scripts, assets.script_hashes.size());
}

}  // namespace

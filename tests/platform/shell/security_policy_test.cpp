/*
 * Pins the Content-Security-Policy text that goes out with pages. One test checks the configured
 * directives and the base string they form; the other checks what a page adds to that base from
 * its script hashes and nonce. Both compare whole strings, so the order of sources and the spacing
 * count.
 */
#include "platform/shell/security_policy.hpp"

#include <gtest/gtest.h>

namespace kal::platform::shell {
namespace {

constexpr std::string_view base =
    "default-src 'self' http://localhost https://localhost ipc: kalvestra:; "
    "connect-src 'self' ipc: kalvestra: http://ipc.localhost https://ipc.localhost http://localhost "
    "https://localhost; "
    "img-src 'self' asset: http://asset.localhost https://asset.localhost blob: data: https://*.mzstatic.com "
    "https://*.dzcdn.net https://coverartarchive.org https://archive.org https://*.archive.org";

TEST(SecurityPolicy, ConfiguredDirectives) {
  EXPECT_EQ(base_policy(), base);
  ASSERT_EQ(configured_policy().size(), 3u);
  EXPECT_EQ(configured_policy()[0].name, "default-src");
  EXPECT_EQ(configured_policy()[1].name, "connect-src");
  EXPECT_EQ(configured_policy()[2].name, "img-src");
}

TEST(SecurityPolicy, PagePolicyAddsScriptsStylesAndFrames) {
  static constexpr std::string_view files[] = {"'sha256-F1='", "'sha256-F2='"};
  static constexpr std::string_view inline_scripts[] = {"'sha256-I1='"};
  // A script-src or style-src replaces default-src instead of adding to it, so both repeat its
  // sources. File hashes come before inline hashes, and the nonce is last.
  EXPECT_EQ(
      page_policy(files, inline_scripts, "0123abcd"),
      std::string(base) +
          "; script-src 'self' http://localhost https://localhost ipc: kalvestra: 'sha256-F1=' 'sha256-F2=' "
          "'sha256-I1=' 'nonce-0123abcd'"
          "; style-src 'self' http://localhost https://localhost ipc: kalvestra: 'nonce-0123abcd'"
          "; style-src-attr 'unsafe-inline'; frame-src 'none'");
}

}  // namespace
}  // namespace kal::platform::shell

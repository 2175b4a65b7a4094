// The verifier against signatures made by the real minisign.
#include "core/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "core/updater/release.hpp"
#include "support/minisign.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::updater;
namespace fs = std::filesystem;

// Replaces the whole content, so it also restores a changed file. The temporary stream closes at
// the end of the statement, which puts the bytes on disk before the verifier opens the file.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Flips one bit of the character at `at` of line `line` (0-based), keeping
// it a Base64 or comment character.
std::string flip(std::string text, int line, std::size_t at) {
  // Each round moves `start` past the next newline. The text must contain at least `line`
  // newlines: a failed find returns npos, and adding 1 wraps to 0, the first line.
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  char& c = text[start + at];
  // An "A" becomes "B" and anything else becomes "A", so the text differs from the original
  // whatever was there.
  c = c == 'A' ? 'B' : 'A';
  return text;
}

// Members are initialised in declaration order, so `dir` must stay first: both keys and the file
// path are built from it. `key` is the one the verifier is given, and `other` signs as a stranger.
class Minisign : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  kal::test::MinisignKey key{dir.path(), "release"};
  kal::test::MinisignKey other{dir.path(), "other"};
  fs::path file = dir.path() / "Kalvestra";
  std::string bytes = std::string(200'000, 'k') + "marker";

  void SetUp() override { write(file, bytes); }

  PublicKey ours() const { return parse_public_key(key.public_text()).value(); }
  // Parses and then verifies, passing a parse error on as its own failure, so that a table row can
  // compare one message whichever step refused.
  kal::Result<void> check(const std::string& signature_text) const {
    auto sig = parse_signature(signature_text);
    if (!sig) return kal::fail(sig.error());
    return verify_file(ours(), *sig, file);
  }
};

TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
  // Minisign's legacy form signs the file's bytes directly, while the newer one signs their
  // BLAKE2b hash. Both must be recognised from the signature alone, so check() is not told which
  // one it gets.
  for (bool legacy : {false, true}) {
    const std::string text = key.sign(file, "timestamp:1 version:0.4.4", legacy);
    auto sig = parse_signature(text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 version:0.4.4");
    EXPECT_TRUE(check(text)) << legacy;
    const std::vector<std::uint8_t> in_memory(bytes.begin(), bytes.end());
    // The in-memory variant must accept the same signature as verify_file, for both forms.
    EXPECT_TRUE(verify(ours(), *sig, in_memory));
  }
  // The key as builds carry it reads as the file does.
  auto from_base64 = parse_public_key_base64(key.public_base64());
  ASSERT_TRUE(from_base64) << from_base64.error();
  EXPECT_EQ(from_base64->key, ours().key);
  EXPECT_EQ(from_base64->key_id, ours().key_id);
}

TEST_F(Minisign, TamperedFilesAndSignaturesAreRefused) {
  for (bool legacy : {false, true}) {
    const std::string good = key.sign(file, "version:0.4.4", legacy);
    const std::string foreign = other.sign(file, "version:0.4.4", legacy);
    // The other key's signature under our key id (Base64 characters 0–15 hold the
    // algorithm, the key id and two bytes of the signature): only Ed25519 can catch it.
    std::string forged = foreign;
    // 16 Base64 characters are 12 bytes: 2 for the algorithm, 8 for the key id and 2 of the
    // signature. The copied id gets the text past the comparison of key ids, so the refusal has to
    // come from a later step.
    forged.replace(forged.find('\n') + 1, 16, good.substr(good.find('\n') + 1, 16));
    struct Case {
      const char* what;
      std::string signature;
      bool flip_file;
      // Null where only the refusal matters and the message is left open.
      const char* error;
    };
    const Case cases[] = {
        {"a flipped byte of the file", good, true, "signature invalide"},
        {"a flipped byte of the signature", flip(good, 1, 40), false, "signature invalide"},
        {"a flipped byte of the trusted comment", flip(good, 2, 20), false, "commentaire de confiance non signé"},
        {"a flipped byte of the global signature", flip(good, 3, 10), false, "commentaire de confiance non signé"},
        {"another key", foreign, false, "signature d'une autre clé"},
        {"another key under our key id", forged, false, nullptr},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (legacy ? " (legacy)" : ""));
      // Only the first letter changes, "k" to "K", so the length stays the same and cannot be what
      // gives the change away.
      if (c.flip_file) write(file, "K" + bytes.substr(1));
      auto r = check(c.signature);
      EXPECT_FALSE(r);
      if (!r && c.error) {
        EXPECT_EQ(r.error(), c.error);
      }
      // The next rows must be refused for their signature, so the file has to be intact again.
      write(file, bytes);
    }
  }
}

TEST_F(Minisign, TruncatedKeysAndSignaturesDoNotParse) {
  const std::string pub = key.public_text();
  const std::string sig = key.sign(file, "version:0.4.4");
  // Nothing at all, part of the comment line, the comment line without the key, and a key short of
  // its last characters.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, pub.find('\n') + 1, pub.size() - 5}) {
    EXPECT_FALSE(parse_public_key(pub.substr(0, cut))) << cut;
  }
  // "trusted" also occurs inside "untrusted" on the first line, so the search runs from the end;
  // cutting there drops the trusted comment and the global signature.
  for (std::size_t cut : {std::size_t{0}, sig.find('\n') + 20, sig.rfind("trusted"), sig.size() - 10}) {
    EXPECT_FALSE(parse_signature(sig.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(parse_public_key_base64(key.public_base64().substr(0, 100)));
  EXPECT_FALSE(parse_public_key(sig));
  EXPECT_FALSE(parse_signature(pub));
}

TEST(Release, DescriptionsAreReadStrictly) {
  // The doubled backslashes leave "\n" as a JSON escape in the text, because a raw newline is not
  // allowed inside a JSON string.
  const std::string sig = "untrusted comment: x\\nRUQ=\\ntrusted comment: version:0.4.4\\nAA==\\n";
  struct Case {
    std::string json;
    bool ok;
  };
  // A null `notes` and an absent `pub_date` are accepted, but a number as `notes` or a second
  // "version" is not. The signature "s" passes: its form is not checked at this stage, only that
  // it is there.
  const Case cases[] = {
      {R"({"version":"0.4.4","notes":"Quoi de neuf","pub_date":"2026-12-01T10:00:00Z","url":"https://h/a","signature":")" + sig + "\"}", true},
      {R"({"version":"0.4.4","notes":null,"url":"https://h/a","signature":"s"})", true},
      {R"({"version":"0.4.4","url":"http://h/a","signature":"s"})", false},
      {R"({"version":"0.4.4","url":"ftp://h/a","signature":"s"})", false},
      {R"({"version":"v0.4.4","url":"https://h/a","signature":"s"})", false},
      {R"({"version":"0.4","url":"https://h/a","signature":"s"})", false},
      {R"({"version":4,"url":"https://h/a","signature":"s"})", false},
      {R"({"version":"0.4.4","url":"https://h/a"})", false},
      {R"({"version":"0.4.4","url":"https://h/a","signature":"s","notes":5})", false},
      {R"({"version":"0.4.4","url":"https://h/a","signature":"s","version":"0.4.5"})", false},
      {R"([1,2])", false},
      {R"({"version":"0.4.4",)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(parse_release(c.json)), c.ok) << c.json;
  auto r = parse_release(cases[0].json).value();
  EXPECT_EQ(r.version_text, "0.4.4");
  EXPECT_EQ(r.notes, "Quoi de neuf");
  EXPECT_EQ(r.pub_date, "2026-12-01T10:00:00Z");
}

TEST(Release, VersionsCommentsAndEndpoints) {
  const struct {
    const char* text;
    bool ok;
  } versions[] = {{"0.4.4", true}, {"10.0.12", true}, {"0.4", false}, {"0.4.4.1", false}, {"00.4.4", false},
                  {"0.4.-4", false}, {"0.4.4 ", false}, {"", false}, {"a.b.c", false}};
  for (const auto& v : versions) EXPECT_EQ(parse_version(v.text).has_value(), v.ok) << v.text;
  const SemVer running{0, 4, 3};
  EXPECT_TRUE(newer(*parse_version("0.4.4"), running));
  EXPECT_TRUE(newer(*parse_version("1.0.0"), running));
  EXPECT_FALSE(newer(*parse_version("0.4.3"), running));
  // The larger last number does not help: 9 is above 3, but the middle number 3 is below 4 and
  // decides first.
  EXPECT_FALSE(newer(*parse_version("0.3.9"), running));

  // The version must match a whole word of the comment: "version:0.4.40" merely starts with the
  // wanted text and "xversion:0.4.4" merely ends with it, so both are refused.
  EXPECT_TRUE(comment_names_version("timestamp:1 version:0.4.4", "0.4.4"));
  EXPECT_TRUE(comment_names_version("version:0.4.4", "0.4.4"));
  EXPECT_FALSE(comment_names_version("version:0.4.40", "0.4.4"));
  EXPECT_FALSE(comment_names_version("xversion:0.4.4", "0.4.4"));
  EXPECT_FALSE(comment_names_version("timestamp:1 file:Kalvestra", "0.4.4"));

  EXPECT_EQ(fill_endpoint("https://h/api/releases/{{target}}/{{current_version}}", "linux-x86_64", "0.4.3"),
            "https://h/api/releases/linux-x86_64/0.4.3");
}

}  // namespace KAL_UNITY_ID
}  // namespace

// The updater against the fake release server over TLS with a test CA, its
// files signed by the real minisign.
#include "core/updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fake_catalogue.hpp"
#include "support/minisign.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/web_peers.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::updater;
using kal::platform::json::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The path that the endpoint template in settings() expands to for target linux-x86_64 and running
// version 0.4.3. The fixtures key their route on it, so changing the target, the version or the
// template there means changing it here too.
constexpr const char* release_path = "/api/releases/linux-x86_64/0.4.3";

// Replaces whatever the file held. The stream is a temporary, so the bytes are flushed and the
// file closed before the next statement reads, signs or serves it.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Each test gets a fresh folder with its own CA, TLS server, signing key and installed program. A
// test hands the server a fixture built by release(), lets an Updater made from settings() check
// and install, then looks at the program's folder. Members are built in declaration order: dir
// must stay first because the others take its path, and ca must precede server, which takes its
// certificate.
class UpdaterTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  kal::test::TestCa ca{dir.path()};
  kal::test::FakeCatalogue server{dir.path(), ca.server_cert, ca.server_key};
  kal::test::MinisignKey key{dir.path(), "release"};
  fs::path program_dir = dir.path() / "bin";
  fs::path program = program_dir / "Kalvestra";
  fs::path served = dir.path() / "served";
  const std::string old_bytes = "old program";
  // 300,000 filler bytes plus a 12-byte marker make 300,012. That is above the 100,000-byte cap of
  // the oversize cases and far below the default cap.
  std::string new_bytes = std::string(300'000, 'n') + "marker 0.4.4";

  void SetUp() override {
    fs::create_directories(program_dir);
    write(program, old_bytes);
    // Set explicitly so that the umask does not decide the mode. The install test expects the
    // replacement to carry the same 0755.
    fs::permissions(program, fs::perms(0755));
    write(served, new_bytes);
  }

  // The default cap is 512 shifted left by 20, which is 536,870,912 bytes. Tests take this working
  // set and spoil one field at a time, so a refusal can be tied to that field.
  Settings settings(std::uint64_t cap = 512ull << 20) const {
    Settings s;
    s.endpoint = server.base() + "/api/releases/{{target}}/{{current_version}}";
    s.pubkey = key.public_base64();
    s.ca_file = ca.ca_cert.string();
    s.target = "linux-x86_64";
    s.current = {0, 4, 3};
    s.program = program;
    s.cap = cap;
    return s;
  }

  // A null file_route, the default, serves the whole new program. The download failures pass their
  // own route instead, which keeps the description valid while only the file behind it goes wrong.
  Json release(const std::string& version, const std::string& signature, Json file_route = {}) {
    return {{"routes",
             {{release_path,
               {{"json",
                 {{"version", version},
                  {"notes", "<b>Corrections</b>"},
                  {"pub_date", "2026-12-20T09:00:00Z"},
                  {"url", server.base() + "/files/Kalvestra"},
                  {"signature", signature}}}}},
              {"/files/Kalvestra", file_route.is_null() ? Json{{"file", served.string()}} : file_route}}}};
  }

  // Directory order is unspecified, which does not matter here because the callers compare with a
  // list of one name.
  std::vector<std::string> left_in_folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(program_dir)) names.push_back(e.path().filename().string());
    return names;
  }
  // The second check catches a partial or temporary file left beside the program, which reading
  // the program alone would not show.
  void expect_untouched() const {
    EXPECT_EQ(kal::test::read_file(program), old_bytes);
    EXPECT_EQ(left_in_folder(), std::vector<std::string>{"Kalvestra"});
  }
};

TEST_F(UpdaterTest, ASignedReleaseIsFoundDownloadedAndInstalled) {
  // The version sits in the signed comment next to another field, so it has to be found among
  // several and not taken as the whole comment.
  server.set_fixture(release("0.4.4", key.sign(served, "timestamp:1 version:0.4.4")));
  Updater updater(settings());
  auto found = updater.check(20s);
  ASSERT_TRUE(found) << found.error();
  // Two levels: the check itself succeeded above, and here it holds a release. A successful check
  // without an update would be empty at this point.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version_text, "0.4.4");
  EXPECT_EQ((*found)->notes, "<b>Corrections</b>");

  std::vector<DownloadEvent> events;
  auto done = updater.download_and_install([&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(kal::test::read_file(program), new_bytes);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be exactly
  // 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(left_in_folder(), std::vector<std::string>{"Kalvestra"});

  // The least possible sequence is one started, one progress and one finished event.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
  EXPECT_EQ(events.front().length, new_bytes.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
  std::uint64_t sum = 0;
  // Skips the first and last events. Writing i + 1 < size avoids the unsigned subtraction size -
  // 1. Each progress length is the size of one piece and not a running total, so the pieces must
  // add up to 300,012.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::Kind::progress);
    sum += events[i].length.value_or(0);
  }
  EXPECT_EQ(sum, new_bytes.size());
  // Installed: nothing is left to install.
  EXPECT_FALSE(updater.download_and_install([](const DownloadEvent&) {}));
}

TEST_F(UpdaterTest, ChecksRefuseWhatIsNotAnUpdate) {
  const std::string good = key.sign(served, "version:0.4.4");
  // A second real key: its signature is well formed and covers the right bytes and version,
  // leaving the key as the only difference.
  kal::test::MinisignKey other(dir.path(), "other");
  struct Case {
    const char* what;
    Json fixture;
    const char* error;  // null: no update
  };
  const Case cases[] = {
      {"no update (204)", {{"routes", {{release_path, {{"status", 204}}}}}}, nullptr},
      {"unreadable JSON", {{"routes", {{release_path, {{"body", "{\"version\":"}}}}}}, "description de version illisible"},
      {"an http url", {{"routes", {{release_path, {{"json", {{"version", "0.4.4"}, {"url", "http://127.0.0.1/x"}, {"signature", good}}}}}}}},
       "adresse de téléchargement non https"},
      {"a status", {{"routes", {{release_path, {{"status", 500}, {"body", "no"}}}}}}, "serveur de mises à jour : statut 500"},
      {"the running version", release("0.4.3", key.sign(served, "version:0.4.3")), "version 0.4.3 non plus récente"},
      {"an older version", release("0.4.2", key.sign(served, "version:0.4.2")), "version 0.4.2 non plus récente"},
      {"another version in the comment", release("0.4.4", key.sign(served, "version:0.4.5")),
       "la signature ne nomme pas la version 0.4.4"},
      {"another key", release("0.4.4", other.sign(served, "version:0.4.4")), "signature d'une autre clé"},
  };
  // One updater serves all the cases, so a result must come from the current fixture and not from
  // an earlier check.
  Updater updater(settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set_fixture(c.fixture);
    auto r = updater.check(20s);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_FALSE(*r);
    } else {
      ASSERT_FALSE(r);
      // Only the start of the message is compared, so further detail may follow it. The whole text
      // is printed on a mismatch.
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
  Settings none = settings();
  none.endpoint.clear();
  EXPECT_EQ(Updater(none).check(20s).error(), "updater_not_configured");
  none = settings();
  none.pubkey.clear();
  EXPECT_EQ(Updater(none).check(20s).error(), "updater_not_configured");
  // Both endpoint and key are present here, so the refusal is about the scheme and not about
  // missing configuration.
  none = settings();
  none.endpoint = "http://127.0.0.1:1/{{target}}";
  EXPECT_EQ(Updater(none).check(20s).error(), "serveur de mises à jour non https");
}

TEST_F(UpdaterTest, AFailedDownloadLeavesTheProgramAsItWas) {
  const std::string good = key.sign(served, "version:0.4.4");
  // A file signed for its own bytes, served with one byte changed.
  const fs::path tampered = dir.path() / "tampered";
  // Same length as the signed file with only the first byte changed from n to N, so no size check
  // can notice it and the signature has to.
  write(tampered, "N" + new_bytes.substr(1));
  kal::test::MinisignKey other(dir.path(), "other");
  struct Case {
    const char* what;
    Json file_route;
    std::uint64_t cap;
    const char* error;
  };
  const Case cases[] = {
      {"a tampered file", {{"file", tampered.string()}}, 512ull << 20, "mise à jour refusée : signature invalide"},
      {"a cut body", {{"file", served.string()}, {"cut", true}}, 512ull << 20, "téléchargement interrompu"},
      {"over the cap, announced", {{"file", served.string()}}, 100'000, "mise à jour trop volumineuse"},
      {"over the cap, unannounced", {{"file", served.string()}, {"no_length", true}}, 100'000,
       "mise à jour trop volumineuse"},
      {"a status", {{"status", 404}, {"body", "gone"}}, 512ull << 20, "téléchargement : statut 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set_fixture(release("0.4.4", good, c.file_route));
    // A new updater per case, because the cap belongs to its settings and no pending update may
    // carry over.
    Updater updater(settings(c.cap));
    ASSERT_TRUE(updater.check(20s).value());
    auto r = updater.download_and_install([](const DownloadEvent&) {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    expect_untouched();
    // The pending update stays for another try (within the cap).
    if (c.cap < new_bytes.size()) continue;
    // No second check is made: the same updater retries from what it kept, and only the server's
    // file route is whole again. The oversize cases skip this, since 300,012 bytes would exceed
    // their 100,000 cap again.
    server.set_fixture(release("0.4.4", good));
    EXPECT_TRUE(updater.download_and_install([](const DownloadEvent&) {}));
    // The retry installed the new bytes, so the old ones go back for the next case's
    // expect_untouched().
    write(program, old_bytes);
  }
}

TEST_F(UpdaterTest, AProgramTheUserDoesNotOwnIsNeverReplaced) {
  server.set_fixture(release("0.4.4", key.sign(served, "version:0.4.4")));
  // Giving a file to another user needs privilege, so this test has to run as root or with the
  // matching capability.
  ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
  Updater updater(settings());
  ASSERT_TRUE(updater.check(20s).value());
  auto r = updater.download_and_install([](const DownloadEvent&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), system_install);
  expect_untouched();
}

TEST(UpdaterSettings, TheTestOverridesCountOnlyUnderAutomation) {
  kal::test::ScopedEnv endpoint("KALVESTRA_UPDATE_ENDPOINT", "https://127.0.0.1:1/{{target}}");
  kal::test::ScopedEnv pubkey("KALVESTRA_UPDATE_PUBKEY", "a2V5");
  kal::test::ScopedEnv ca("KALVESTRA_UPDATE_CA", "/tmp/ca.pem");
  for (const char* automation : {static_cast<const char*>(nullptr), "0", "1"}) {
    kal::test::ScopedEnv on("KALVESTRA_AUTOMATION", automation);
    // The build's endpoint and key are passed empty, so a value found in the settings can only
    // come from the environment.
    const Settings s = settings_from("", "", {0, 4, 3});
    // Only the exact text 1 switches the overrides on; an unset variable and 0 both leave the
    // three fields empty.
    const bool overridden = automation && std::string(automation) == "1";
    EXPECT_EQ(s.endpoint, overridden ? "https://127.0.0.1:1/{{target}}" : "") << (automation ? automation : "unset");
    EXPECT_EQ(s.pubkey, overridden ? "a2V5" : "");
    EXPECT_EQ(s.ca_file, overridden ? "/tmp/ca.pem" : "");
  }
  // Without the build's values or the overrides nothing is asked.
  kal::test::ScopedEnv off("KALVESTRA_AUTOMATION", nullptr);
  EXPECT_EQ(Updater(settings_from("", "", {0, 4, 3})).check(20s).error(), "updater_not_configured");
}

}  // namespace KAL_UNITY_ID
}  // namespace

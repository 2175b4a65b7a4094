// The credential store against gnome-keyring on a private session bus, read
// back by secret-tool; and without a Secret Service or without any bus.
#include "service/credentials/credentials.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/paths/paths.hpp"
#include "support/dbus_daemon.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace credentials = kal::service::credentials;
namespace fs = std::filesystem;
using kal::test::DbusDaemon;
using kal::test::Keyring;
using kal::test::ScopedEnv;

// Stored as plain text and expected back byte for byte. The long token is easy to search for,
// which the locked-item test uses to show that error messages do not carry the secret.
const std::string server_secret = R"({"token":"26719a1196d2a940705a59634eb18eab","salt":"c19b2d","api_key":null})";

// Member order matters: the bus starts first, the keyring joins it, and only then does the
// environment point the store at it. Destruction runs the other way, so the address is put back
// before the keyring and the bus go.
class KeyringTest : public ::testing::Test {
 protected:
  DbusDaemon bus;
  Keyring keyring{bus};
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};

  // What secret-tool finds under our schema's attributes.
  kal::test::ProcessResult read_back(const std::string& kind, const std::string& reference) {
    // Goes through a separate program rather than the store's own lookup, so it checks the
    // attributes under which an item is really filed.
    return keyring.secret_tool({"lookup", "xdg:schema", kal::platform::paths::app_id, "kind", kind, "reference",
                                reference});
  }
};

TEST_F(KeyringTest, StoredTextsComeBackAndSecretToolReadsThem) {
  EXPECT_TRUE(credentials::available());
  // An absent item is a success that holds nullopt. Errors are kept for a keyring that cannot
  // answer.
  EXPECT_EQ(credentials::lookup("media-server", "7").value(), std::nullopt);

  ASSERT_TRUE(credentials::store("media-server", "7", "first")) ;
  ASSERT_TRUE(credentials::store("media-server", "7", server_secret));  // replaces, no second item
  ASSERT_TRUE(credentials::store("media-server", "12", "twelve"));
  // Same reference, other kind: the two attributes together identify an item, so this one must not
  // replace the first.
  ASSERT_TRUE(credentials::store("scrobbling", "7", "another kind"));

  EXPECT_EQ(credentials::lookup("media-server", "7").value(), server_secret);
  EXPECT_EQ(credentials::lookup("media-server", "12").value(), "twelve");
  EXPECT_EQ(credentials::lookup("scrobbling", "7").value(), "another kind");
  // "1" is the beginning of the stored "12", so a match by prefix would show up here.
  EXPECT_EQ(credentials::lookup("media-server", "1").value(), std::nullopt);

  auto read = read_back("media-server", "7");
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, server_secret);
  // Searches without naming the schema, so the schema found in the output is the item's own and
  // not an echo of the query.
  auto items = keyring.secret_tool({"search", "--all", "kind", "media-server", "reference", "7"});
  EXPECT_EQ(items.status, 0) << items.err;
  // One item, under the program's schema and label.
  EXPECT_EQ(keyring.count_items({{"kind", "media-server"}, {"reference", "7"}}), (std::pair<int, int>{1, 0}));
  EXPECT_NE(items.out.find(std::string("schema = ") + kal::platform::paths::app_id), std::string::npos) << items.out;
  EXPECT_NE(items.out.find("label = Kalvestra media-server 7"), std::string::npos) << items.out;

  ASSERT_TRUE(credentials::clear("media-server", "7"));
  ASSERT_TRUE(credentials::clear("media-server", "7"));  // nothing left: still a success
  EXPECT_EQ(credentials::lookup("media-server", "7").value(), std::nullopt);
  EXPECT_EQ(read_back("media-server", "7").out, "");
  // Clearing one pair leaves both neighbours: the same kind with another reference, and the same
  // reference with another kind.
  EXPECT_EQ(credentials::lookup("media-server", "12").value(), "twelve");
  EXPECT_EQ(credentials::lookup("scrobbling", "7").value(), "another kind");
}

TEST_F(KeyringTest, ClearAllTakesEveryItemOfTheSchemaAndNoOther) {
  ASSERT_TRUE(credentials::store("media-server", "3", "a"));
  ASSERT_TRUE(credentials::store("scrobbling", "lastfm", "b"));
  // Another program's item with the same kind and reference (and one more
  // attribute, or the keyring would take it as a replacement of ours).
  auto other = keyring.secret_tool(
      {"store", "--label=other", "kind", "media-server", "reference", "3", "program", "other"}, "kept");
  ASSERT_EQ(other.status, 0) << other.err;

  // The count covers both kinds, here one item each. The foreign item shares the kind and
  // reference but is not counted.
  EXPECT_EQ(credentials::clear_all().value(), 2u);
  EXPECT_EQ(credentials::lookup("media-server", "3").value(), std::nullopt);
  EXPECT_EQ(credentials::lookup("scrobbling", "lastfm").value(), std::nullopt);
  EXPECT_EQ(keyring.secret_tool({"lookup", "kind", "media-server", "reference", "3", "program", "other"}).out,
            "kept");
  // An empty store gives 0 and no error, so the call can be repeated.
  EXPECT_EQ(credentials::clear_all().value(), 0u);
}

// If a locked item came back as nullopt, a caller would take the credential as never saved. All
// four operations must therefore report an error.
TEST_F(KeyringTest, ALockedItemIsUnavailableNotAbsent) {
  ASSERT_TRUE(credentials::store("media-server", "7", server_secret));
  keyring.lock();

  const auto lookup = credentials::lookup("media-server", "7");
  // The streamed text is evaluated only when the assertion fails, that is when `lookup` holds a
  // value, so the dereference is never reached on an error.
  ASSERT_FALSE(lookup) << "a locked item answered " << (lookup->has_value() ? "found" : "absent");
  // Uses a reference not stored before, so the refusal comes from the locked keyring and not from
  // an existing item.
  const auto stored = credentials::store("media-server", "8", server_secret);
  ASSERT_FALSE(stored);
  const auto cleared = credentials::clear("media-server", "7");
  ASSERT_FALSE(cleared);
  const auto all = credentials::clear_all();
  ASSERT_FALSE(all);
  for (const std::string& error : {lookup.error(), stored.error(), cleared.error(), all.error()}) {
    EXPECT_TRUE(error.starts_with("keyring unavailable: ")) << error;
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    EXPECT_EQ(error.find("26719a1196d2a940705a59634eb18eab"), std::string::npos) << error;
  }
  // Still there, locked; nothing stored while locked.
  EXPECT_EQ(keyring.count_items({{"kind", "media-server"}, {"reference", "7"}}), (std::pair<int, int>{0, 1}));
  EXPECT_EQ(keyring.count_items({{"kind", "media-server"}, {"reference", "8"}}), (std::pair<int, int>{0, 0}));
}

TEST_F(KeyringTest, CallsFromSeveralThreadsKeepTheirOwnItems) {
  constexpr int threads = 4;
  // Sized before the threads start and not resized after. Each thread writes its own element only,
  // so no lock is needed.
  std::vector<std::string> seen(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([t, &seen] {
      const std::string reference = std::to_string(t);
      for (int round = 0; round < 3; ++round) {
        const std::string text = fmt::format("secret {} {}", t, round);
        // Leaving early keeps this thread's element empty, and the comparison after the join then
        // fails. The threads themselves make no test assertions.
        if (!credentials::store("media-server", reference, text)) return;
        auto found = credentials::lookup("media-server", reference);
        // An absent item reads as an empty string, which never equals the text just stored.
        if (!found || found->value_or("") != text) return;
      }
      // Both an error and an absent item end as an empty string here, and so fail the check below.
      seen[t] = credentials::lookup("media-server", reference).value_or(std::nullopt).value_or("");
    });
  }
  for (auto& thread : running) thread.join();
  // Rounds run from 0 to 2, so thread 3 must end with "secret 3 2".
  for (int t = 0; t < threads; ++t) EXPECT_EQ(seen[t], fmt::format("secret {} 2", t));
  // Four threads with three stores each make twelve calls but four items, since each store
  // replaces the one before.
  EXPECT_EQ(keyring.count_items({{"kind", "media-server"}}), (std::pair<int, int>{threads, 0}));
}

// The one test that waits for the limit: a keyring that no longer answers.
TEST_F(KeyringTest, ACallToAStoppedKeyringIsCancelledAtTheLimit) {
  ASSERT_TRUE(credentials::store("media-server", "7", server_secret));
  keyring.pause();
  const auto lookup = credentials::lookup("media-server", "7");
  // Comes before the assertions on purpose: a failing ASSERT leaves the test at once, and the
  // keyring would still be paused when it is torn down.
  keyring.resume();
  ASSERT_FALSE(lookup);
  EXPECT_NE(lookup.error().find("timed out after 10 s"), std::string::npos) << lookup.error();
  // The keyring and the store go on.
  EXPECT_EQ(credentials::lookup("media-server", "7").value(), server_secret);
}

TEST_F(KeyringTest, KindAndReferenceAreChecked) {
  // An empty kind, an empty reference, a byte that is not valid UTF-8, and a kind with a NUL
  // inside. The explicit length 3 keeps that NUL; built from the bare literal the string would end
  // after "a".
  for (const auto& [kind, reference] : std::vector<std::pair<std::string, std::string>>{
           {"", "7"}, {"media-server", ""}, {"media-server", "\xff"}, {std::string("a\0b", 3), "7"}}) {
    EXPECT_FALSE(credentials::store(kind, reference, "x"));
    EXPECT_FALSE(credentials::lookup(kind, reference));
    EXPECT_FALSE(credentials::clear(kind, reference));
  }
  // Shows that none of the rejected store calls left an item behind.
  EXPECT_EQ(credentials::clear_all().value(), 0u);
}

// Every operation fails at once on a bus without a Secret Service (no time-out awaited).
void expect_all_unavailable(const std::string& why) {
  EXPECT_FALSE(credentials::available());
  const auto stored = credentials::store("media-server", "7", server_secret);
  const auto lookup = credentials::lookup("media-server", "7");
  const auto cleared = credentials::clear("media-server", "7");
  const auto all = credentials::clear_all();
  // Each result is asserted to be a failure before its error() is read below. A failing ASSERT
  // returns from this helper only, and the calling test carries on.
  ASSERT_FALSE(stored);
  ASSERT_FALSE(lookup);
  ASSERT_FALSE(cleared);
  ASSERT_FALSE(all);
  for (const std::string& error : {stored.error(), lookup.error(), cleared.error(), all.error()}) {
    EXPECT_TRUE(error.starts_with("keyring unavailable: ")) << error;
    EXPECT_NE(error.find(why), std::string::npos) << error;
    // Together with the reason above, this shows that the failure was recognised directly and not
    // reached by waiting for the time limit.
    EXPECT_EQ(error.find("timed out"), std::string::npos) << error;
  }
}

TEST(CredentialsWithoutKeyring, ABusWithoutSecretServiceAnswersUnavailable) {
  DbusDaemon bus;
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  expect_all_unavailable("no Secret Service on the session bus");
}

TEST(CredentialsWithoutKeyring, NoBusIsUnavailableAndNoBusIsLaunched) {
  // GIO would autolaunch through dbus-launch found on PATH when DISPLAY is set:
  // a stand-in there leaves a mark if anything tries.
  kal::test::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path mark = dir.path() / "launched";
  fs::create_directories(bin);
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\ntouch '" << mark.string() << "'\nexit 1\n";
  // Includes the execute permission, without which the script could not be started and the missing
  // mark would prove nothing.
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());  // no "bus" socket in it
  ScopedEnv display("DISPLAY", ":99");
  ScopedEnv search_path("PATH", path.c_str());

  expect_all_unavailable("no session bus");
  EXPECT_FALSE(fs::exists(mark)) << "a session bus was autolaunched";
  EXPECT_TRUE(kal::test::child_processes(getpid()).empty());
}

}  // namespace

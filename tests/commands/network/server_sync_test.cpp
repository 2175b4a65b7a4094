// Syncing mirrored libraries on request and in the background, against
// supysonic behind the Subsonic front: the import guard (refused, waited
// for, given up), a failing library amid others, a cancel, unknown and
// local libraries.
#include <gtest/gtest.h>

#include "commands/network/server_add_fixture.hpp"

namespace kal::test {
namespace {

namespace server = commands::network::server_command;
namespace imp = service::library::import;

constexpr const char* no_row = "no rows returned by a query that expected to return at least one row";
constexpr const char* postponed = "☁️  Synchronisation remise : un import est en cours";

class ServerSyncTest : public ServerAddTest {
 protected:
  void SetUp() override {
    ServerAddTest::SetUp();
    // 7 and 9 mirror the front's folder, 8 an account nobody answers for; 5 is local.
    sql("INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key) VALUES "
        "(4, 1, 'subsonic', 'Nuage', '" + peers().front->base() + "', '" + user + "', '" + api_key + "'),"
        "(6, 1, 'subsonic', 'Muet', 'http://127.0.0.1:9', 'u', 'k');"
        "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES "
        "(7, 1, 'Sept', 4, '" + peers().subsonic_folder + "'), (8, 1, 'Huit', 6, 'f'),"
        "(9, 1, 'Neuf', 4, '" + peers().subsonic_folder + "');"
        "INSERT INTO library (id, profil_id, name) VALUES (5, 1, 'Locale')");
  }
  void background(std::vector<std::int64_t> ids) {
    static unsigned char app[64];
    server::sync_in_background(*reinterpret_cast<platform::shell::App*>(app), state_.pool, std::move(ids));
    wait_for_background();
  }
  std::vector<std::int64_t> started() {
    std::vector<std::int64_t> ids;
    for (const auto& e : events_of("import-start")) ids.push_back(e["library_id"]);
    return ids;
  }
};

TEST_F(ServerSyncTest, OnRequest) {
  struct Case {
    std::string args, answer;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {R"({"libraryId": 404})", std::string("error: ") + no_row, {}},
      {R"({"libraryId": 5})", "error: bibliothèque locale", {"import-start", "import-complete"}},
  };
  for (const auto& c : cases) {
    clear_events();
    EXPECT_EQ(answer("server_sync", c.args), c.answer) << c.args;
    EXPECT_EQ(event_names(), c.events) << c.args;
  }
  const auto local = events_of("import-complete");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(events_of("import-start")[0], Json::parse(R"({"library_id": 5, "directory": "Locale"})"));
  EXPECT_EQ(local[0]["total"], 0);
  EXPECT_EQ(local[0]["cancelled"], false);

  clear_events();
  {
    const auto busy = imp::try_start();
    ASSERT_TRUE(busy);
    EXPECT_EQ(answer("server_sync", R"({"libraryId": 7})"), "error: deja_en_cours");
  }
  EXPECT_TRUE(event_names().empty());
  EXPECT_EQ(answer("server_sync", R"({"libraryId": 7})"), "null");
  EXPECT_EQ(complete_of(7).value_or(Json())["total"], track_count);
}

TEST_F(ServerSyncTest, InTheBackground) {
  LogLines log;
  // An empty list takes the guard and gives it back, quietly.
  background({});
  EXPECT_TRUE(event_names().empty());
  EXPECT_TRUE(imp::try_start().has_value());

  // The second fails (its server does not answer), the third still goes; an unknown id is only logged.
  background({7, 8, 404, 9});
  EXPECT_EQ(started(), (std::vector<std::int64_t>{7, 8, 9}));
  const auto failed = complete_of(8).value_or(Json());
  EXPECT_EQ(failed["total"], 0);
  EXPECT_EQ(failed["cancelled"], false);
  EXPECT_EQ(complete_of(9).value_or(Json())["total"], track_count);
  EXPECT_TRUE(log.contains("☁️  Synchronisation de la bibliothèque 8 : serveur injoignable"));
  EXPECT_TRUE(log.contains(std::string("☁️  Synchronisation de la bibliothèque 404 : ") + no_row));

  // A cancel during the first library ends it, and no other starts.
  clear_events();
  sql("DELETE FROM library_files");
  on_event([](const std::string& name, const Json&) {
    if (name == "import-start") imp::request_cancel();
  });
  background({7, 9});
  on_event({});
  EXPECT_EQ(started(), std::vector<std::int64_t>{7});
  EXPECT_EQ(complete_of(7).value_or(Json())["cancelled"], true);
}

TEST_F(ServerSyncTest, ABusyGuardIsWaitedFor) {
  server::set_limits({.guard_retry = std::chrono::milliseconds(20)});
  LogLines log;
  auto busy = imp::try_start();
  ASSERT_TRUE(busy);
  // The account of 7 and 9 added again: both its libraries, once the import ends.
  const std::string added = answer("server_add", add_folders(subsonic_args(), peers().subsonic_folder));
  ASSERT_FALSE(added.starts_with("error")) << added;
  EXPECT_EQ(Json::parse(added)["id"], 4);
  ASSERT_TRUE(log.wait_for(postponed, event_deadline));
  busy.reset();
  ASSERT_TRUE(wait_for_complete(9)) << "synced once the import ended";
  wait_for_background();
  EXPECT_EQ(started(), (std::vector<std::int64_t>{7, 9}));
  std::size_t lines = 0;
  for (const auto& line : log.lines()) lines += line.find(postponed) != std::string::npos;
  EXPECT_EQ(lines, 1u);

  // Past the wait, it gives up with a warning and syncs nothing.
  clear_events();
  server::set_limits({.guard_retry = std::chrono::milliseconds(20), .guard_wait = std::chrono::milliseconds(100)});
  busy = imp::try_start();
  background({7});
  busy.reset();
  EXPECT_TRUE(log.contains("☁️  Synchronisation abandonnée : un import est toujours en cours"));
  EXPECT_TRUE(event_names().empty());
}

}  // namespace
}  // namespace kal::test

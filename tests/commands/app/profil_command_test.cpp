// The profile commands, called through the dispatcher and the program's
// command table, on a migrated database file; avatar files in the test's own
// data directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "repository/profil/profil_repository.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace handler = kal::commands::handler;
using kal::platform::json::Json;
using kal::test::exec;
using kal::test::text_of;
using namespace std::chrono_literals;

// The tail of the message for a missing row; the tests put the command's own "Failed to …" prefix
// before it.
constexpr const char* not_found = "no rows returned by a query that expected to return at least one row";
// The tail that each command's message has once the pool is closed.
constexpr const char* closed = "attempted to acquire a connection on a closed pool";

// Gives each test a temporary home, a migrated database in it and an application state around its
// pool. ok() is for calls that must succeed, error() for outcomes compared as text, and exec() and
// text_of() reach the tables directly to prepare or inspect rows the commands would not produce or
// show.
class ProfilCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    state_.pool = kal::test::open_program_database(home_.path() / "kalvestra.db");
    state_.dlna_server = std::make_shared<kal::state::DlnaSlot>();
    state_.batch_registry = std::make_shared<kal::state::BatchRegistry>();
  }
  void TearDown() override {
    // Closes the database before its directory is removed. After DatabaseErrors this is a second
    // close of the same pool.
    state_.pool->close();
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
  }

  // Sends one command through the dispatcher and waits for its callback. args is raw JSON text,
  // which lets tests send wrong types and repeated members. No answer within 60 seconds becomes an
  // error.
  kal::Result<std::string> call(std::string name, std::string args) {
    // Shared with the callback, so that a late answer does not touch a destroyed promise.
    auto answer = std::make_shared<std::promise<kal::Result<std::string>>>();
    auto future = answer->get_future();
    handler::CommandContext context{&state_, nullptr, nullptr};
    handler::handle(handler::program_table(), context,
                    {std::move(name), std::move(args), [answer](kal::Result<std::string> r) {
                       answer->set_value(std::move(r));
                     }});
    if (future.wait_for(60s) != std::future_status::ready) return kal::fail("no answer");
    return future.get();
  }
  // Throws on a refusal, which GoogleTest reports as a failure of the running test, so callers can
  // use the parsed answer without checking it.
  Json ok(std::string name, std::string args) {
    auto r = call(name, args);
    if (!r) throw std::runtime_error(name + ": " + r.error());
    return kal::platform::json::parse(*r).value();
  }
  // Makes both outcomes comparable as text: a refusal gives its message, a success "answered " and
  // the JSON. A command without a result therefore reads "answered null".
  std::string error(std::string name, std::string args) {
    auto r = call(name, args);
    return r ? "answered " + *r : r.error();
  }
  // The default condition "1" holds for every row. The number comes back as text, so tests compare
  // it with "2" and not 2.
  std::string count(const std::string& where = "1") {
    return text_of(*state_.pool, "SELECT COUNT(*) FROM profil WHERE " + where);
  }
  // An avatar file of the program's own form, made by hand.
  fs::path own_avatar(const std::string& uuid = "0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d") {
    const fs::path dir = home_.path() / "data" / "com.zembraloque.kalvestra" / "avatars";
    fs::create_directories(dir);
    const fs::path file = dir / (uuid + ".jpg");
    std::ofstream(file) << "jpeg";
    return file;
  }
  // Quotes and escapes a path so that it can be spliced into a payload as a JSON string.
  static std::string quoted(const fs::path& p) { return Json(p.string()).dump(); }
  // avatar_json is inserted as it stands, so it must be valid JSON: null or the result of
  // quoted(). The name is not escaped, so it must not contain quotes or backslashes.
  std::int64_t create(const std::string& name, const std::string& avatar_json = "null") {
    return ok("create_profile", R"({"payload":{"name":")" + name + R"(","avatar":)" + avatar_json +
                                    R"(,"color":"#123456"}})")["id"]
        .get<std::int64_t>();
  }
  // Always sends the name "N" and black, because its callers look only at the avatar. The text
  // comes from error(), so success is recognised by its first nine characters, "answered ".
  std::string update(std::int64_t id, const std::string& avatar_json) {
    return error("update_profile", R"({"payload":{"id":)" + std::to_string(id) +
                                       R"(,"name":"N","avatar":)" + avatar_json + R"(,"color":"#000000"}})");
  }

  // Declared before state_, so it is destroyed after it and the database directory outlives the
  // pool's owner.
  kal::test::TempDir home_;
  kal::state::AppState state_;
};

// Whole seconds and a literal Z. regex_match needs the entire text to fit, so fractions or an
// offset such as +00:00 fail.
const std::regex utc_seconds(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

TEST_F(ProfilCommandTest, ANewDatabaseHoldsTheDefaultProfile) {
  const auto list = ok("get_all_profiles", "{}");
  ASSERT_EQ(list.size(), 1u);
  const auto& p = list[0];
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  // The expected list is not alphabetical, so this fixes the order of the members as well as their
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "avatar", "color", "bio", "role", "is_active",
                                            "created_at", "updated_at"}));
  // Other tests rely on this id: DeleteRules names the default profile as 1, and the first profile
  // created gets 2.
  EXPECT_EQ(p["id"], 1);
  EXPECT_EQ(p["name"], "Default");
  EXPECT_EQ(p["role"], "Admin");
  EXPECT_EQ(p["is_active"], true);
  EXPECT_EQ(p["color"], "#22c55e");
  EXPECT_TRUE(p["avatar"].is_null());
  EXPECT_TRUE(p["bio"].is_null());
  EXPECT_TRUE(p["updated_at"].is_null());
  EXPECT_TRUE(std::regex_match(p["created_at"].get<std::string>(), utc_seconds)) << p["created_at"];
  // Both commands must give the same object for the same row.
  EXPECT_EQ(ok("get_profile", R"({"profilId":1})"), p);
}

TEST_F(ProfilCommandTest, CreateStoresATrimmedNameAndAnyColour) {
  // Spaces and the tab are trimmed, the unknown member is ignored, the absent avatar is stored as
  // null, and the colour is kept unchecked.
  const auto made = ok("create_profile", R"({"payload":{"name":"  Ana\t","color":"not a colour","extra":1}})");
  EXPECT_EQ(made["id"], 2);
  EXPECT_EQ(made["name"], "Ana");
  EXPECT_EQ(made["color"], "not a colour");
  EXPECT_EQ(made["role"], "User");
  EXPECT_EQ(made["is_active"], true);
  EXPECT_TRUE(made["avatar"].is_null());
  EXPECT_TRUE(made["updated_at"].is_null());
  const fs::path avatar = own_avatar();
  const auto second = ok("create_profile", R"({"payload":{"name":"Léa","avatar":)" + quoted(avatar) +
                                               R"(,"color":"#fff"}})");
  EXPECT_EQ(second["avatar"], avatar.string());
  const auto list = ok("get_all_profiles", "{}");
  ASSERT_EQ(list.size(), 3u);
  // After the default profile the rows come in the order they were created.
  EXPECT_EQ(list[1], made);
  EXPECT_EQ(list[2], second);
}

// Sends each name and avatar to both create and update, since the same rules must hold for both. A
// refusal has to leave the row count, the base row and its avatar file as they were.
TEST_F(ProfilCommandTest, NamesAndAvatarsAreCheckedBeforeAnyWrite) {
  const fs::path base_avatar = own_avatar("11111111-2222-4333-8444-555555555555");
  const fs::path avatar = own_avatar();
  const fs::path avatars = avatar.parent_path();
  // Has the file name of a valid avatar but lies in another folder, so a check on the name alone
  // would accept it.
  const fs::path picture = home_.path() / "Pictures" / avatar.filename();
  fs::create_directories(picture.parent_path());
  std::ofstream(picture) << "mine";
  // Has a valid name in the right folder but is a link to the user's picture, so a check on the
  // path text alone would accept it.
  const fs::path link = avatars / "66666666-7777-4888-9999-aaaaaaaaaaaa.jpg";
  fs::create_symlink(picture, link);
  // 300 characters in all. The refusal quotes the first 200 and adds "…", which keeps a long input
  // from filling the message.
  const std::string long_path = "/" + std::string(299, 'a');
  std::string hundred_e;  // 100 characters in 200 bytes
  for (int i = 0; i < 100; ++i) hundred_e += "é";
  // 101 characters in 202 bytes. Together with the accepted hundred_e, which has 200 bytes, it
  // shows that the limit of 100 counts characters, not bytes.
  const std::string hundred_one_e = hundred_e + "é";

  constexpr const char* empty = "Le nom du profil est obligatoire";
  constexpr const char* too_long = "Le nom du profil dépasse 100 caractères";
  struct Case {
    std::string name;
    Json avatar;
    std::string outcome;  // the error, or "= " + the stored name
  };
  // Trimming comes before the length check and includes U+00A0 and U+3000: two spaces, 100 letters
  // and a U+3000 pass as 100 characters. A "." step in the avatar's path is accepted while a ".."
  // step is refused, even though it leads back to the same file. An empty avatar text is refused
  // too; only null means no avatar.
  const Case cases[] = {
      {"", nullptr, empty},
      {" \t\n ", nullptr, empty},
      {"\u00a0\u3000", nullptr, empty},
      {std::string(101, 'a'), nullptr, too_long},
      {hundred_one_e, nullptr, too_long},
      {"  " + hundred_e + "\u3000", nullptr, "= " + hundred_e},
      {std::string(100, 'a'), avatar.string(), "= " + std::string(100, 'a')},
      {" Léa ", (avatars / "." / avatar.filename()).string(), "= Léa"},
      {"Léa", "/tmp/x.png", "Avatar refusé : /tmp/x.png"},
      {"Léa", picture.string(), "Avatar refusé : " + picture.string()},
      {"Léa", link.string(), "Avatar refusé : " + link.string()},
      {"Léa", (avatars / "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee.jpg").string(),
       "Avatar refusé : " + (avatars / "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee.jpg").string()},
      {"Léa", (avatars / ".." / "avatars" / avatar.filename()).string(),
       "Avatar refusé : " + (avatars / ".." / "avatars" / avatar.filename()).string()},
      {"Léa", avatar.filename().string(), "Avatar refusé : " + avatar.filename().string()},
      {"Léa", "", "Avatar refusé : "},
      {"Léa", long_path, "Avatar refusé : " + long_path.substr(0, 200) + "…"},
      // The name is looked at first.
      {"", "/tmp/x.png", empty},
  };
  // This row is the target of each update. With the default profile it makes the count of 2
  // expected after a refusal.
  const auto base = ok("create_profile", Json({{"payload", {{"name", "Base"}, {"avatar", base_avatar.string()},
                                                            {"color", "#123456"}}}})
                                             .dump());
  const std::int64_t id = base["id"].get<std::int64_t>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " / " + c.avatar.dump().substr(0, 60));
    const Json created = {{"payload", {{"name", c.name}, {"avatar", c.avatar}, {"color", "#abcdef"}}}};
    const Json updated = {{"payload", {{"id", id}, {"name", c.name}, {"avatar", c.avatar}, {"color", "#abcdef"}}}};
    const auto made = call("create_profile", created.dump());
    const auto changed = call("update_profile", updated.dump());
    if (c.outcome.starts_with("= ")) {
      ASSERT_TRUE(made) << made.error();
      ASSERT_TRUE(changed) << changed.error();
      const Json row = kal::platform::json::parse(*made).value();
      EXPECT_EQ(row["name"], c.outcome.substr(2));
      // The path is stored as it was sent, so the form with "/./" comes back unchanged.
      EXPECT_EQ(row["avatar"], c.avatar);
      EXPECT_EQ(kal::platform::json::parse(*changed).value()["name"], c.outcome.substr(2));
      // Back to the base row; its avatar file went with the update.
      exec(*state_.pool, "DELETE FROM profil WHERE id = " + row["id"].dump());
      own_avatar(base_avatar.stem().string());
      // updated_at goes back to NULL as well, or the later comparison with base would fail.
      exec(*state_.pool, "UPDATE profil SET name = 'Base', avatar = '" + base_avatar.string() +
                             "', color = '#123456', updated_at = NULL WHERE id = " + std::to_string(id));
      continue;
    }
    EXPECT_EQ(made ? "answered " + *made : made.error(), c.outcome);
    EXPECT_EQ(changed ? "answered " + *changed : changed.error(), c.outcome);
    EXPECT_EQ(count(), "2") << "no row is added";
    EXPECT_EQ(ok("get_profile", R"({"profilId":)" + std::to_string(id) + "}"), base) << "the row is unchanged";
    EXPECT_TRUE(fs::exists(base_avatar)) << "the old avatar stays";
  }
  // No case may delete the user's picture, whether it was named directly or through the link.
  EXPECT_TRUE(fs::exists(picture));
}

// Fixes the exact texts for missing members and wrong types. They name the argument and the
// command, and the last case covers a missing top-level key instead of a member of the payload.
TEST_F(ProfilCommandTest, PayloadsAreCheckedByTheBridge) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"create_profile", R"({"payload":{"color":"#fff"}})",
       "invalid args `payload` for command `create_profile`: missing field `name`"},
      {"create_profile", R"({"payload":{"name":"A"}})",
       "invalid args `payload` for command `create_profile`: missing field `color`"},
      {"create_profile", R"({"payload":{"name":1,"color":"#fff"}})",
       "invalid args `payload` for command `create_profile`: invalid type: integer `1`, expected a string"},
      {"create_profile", R"({"payload":{"name":"A","avatar":3,"color":"#fff"}})",
       "invalid args `payload` for command `create_profile`: invalid type: integer `3`, expected a string"},
      {"create_profile", R"({"payload":"A"})",
       "invalid args `payload` for command `create_profile`: invalid type: string \"A\", expected struct "
       "CreateProfilPayload"},
      {"update_profile", R"({"payload":{"name":"A","color":"#fff"}})",
       "invalid args `payload` for command `update_profile`: missing field `id`"},
      {"update_profile", R"({"payload":{"id":"2","name":"A","color":"#fff"}})",
       "invalid args `payload` for command `update_profile`: invalid type: string \"2\", expected i64"},
      {"get_profile", R"({})", "invalid args `profilId` for command `get_profile`: command get_profile missing required key profilId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(error(c.command, c.args), c.error);
  }
  // A member given twice is refused before the command runs.
  EXPECT_NE(error("create_profile", R"({"payload":{"name":"A","name":"B","color":"#fff"}})").find("duplicate field `name`"),
            std::string::npos);
  // Only the default profile is left, so none of the refused calls added a row.
  EXPECT_EQ(count(), "1");
}

TEST_F(ProfilCommandTest, UpdateChangesNameAvatarAndColourOnly) {
  const auto id = create("A");
  // Set by SQL because the update payload has no such members. If the command rewrote the whole
  // row, these two values would be lost.
  exec(*state_.pool, "UPDATE profil SET bio = 'bio', role = 'guest' WHERE id = " + std::to_string(id));
  const fs::path avatar = own_avatar();
  const auto updated = ok("update_profile", R"({"payload":{"id":)" + std::to_string(id) +
                                                R"(,"name":"B","avatar":)" + quoted(avatar) +
                                                R"(,"color":"#abcdef"}})");
  EXPECT_EQ(updated["name"], "B");
  EXPECT_EQ(updated["avatar"], avatar.string());
  EXPECT_EQ(updated["color"], "#abcdef");
  EXPECT_EQ(updated["bio"], "bio");
  // Stored as 'guest' and answered as "Guest".
  EXPECT_EQ(updated["role"], "Guest");
  EXPECT_TRUE(std::regex_match(updated["updated_at"].get<std::string>(), utc_seconds)) << updated["updated_at"];
  // No row has id 99, so the update reports an error and, as the count below shows, does not
  // insert one.
  EXPECT_EQ(update(99, "null"), std::string("Failed to update profil : ") + not_found);
  EXPECT_EQ(count(), "2");
}

// Follows one row through the same avatar, a new one and none. A file goes only when the row stops
// naming it.
TEST_F(ProfilCommandTest, UpdateRemovesTheReplacedAvatarOfOurOwnAfterTheUpdate) {
  const fs::path first = own_avatar("11111111-2222-4333-8444-555555555555");
  const fs::path second = own_avatar("66666666-7777-4888-9999-aaaaaaaaaaaa");
  const fs::path outside = home_.path() / "Pictures" / "me.jpg";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "mine";
  const auto id = create("A", quoted(first));

  // Old and new avatar are the same here, so removing the old one without comparing would delete
  // the file still in use.
  EXPECT_EQ(update(id, quoted(first)).substr(0, 9), "answered ");
  EXPECT_TRUE(fs::exists(first)) << "an unchanged avatar stays";
  EXPECT_EQ(update(id, quoted(second)).substr(0, 9), "answered ");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(update(id, "null").substr(0, 9), "answered ");
  EXPECT_FALSE(fs::exists(second));
  // text_of() gives a database NULL as the text "NULL".
  EXPECT_EQ(text_of(*state_.pool, "SELECT avatar FROM profil WHERE id = " + std::to_string(id)), "NULL");

  // A row stored before avatars were checked may still name a picture elsewhere.
  exec(*state_.pool, "UPDATE profil SET avatar = '" + outside.string() + "' WHERE id = " + std::to_string(id));
  EXPECT_EQ(update(id, "null").substr(0, 9), "answered ");
  EXPECT_TRUE(fs::exists(outside)) << "a picture outside the avatars folder is never deleted";
}

TEST_F(ProfilCommandTest, AFailedUpdateKeepsTheAvatarItNames) {
  const fs::path file = own_avatar();
  const auto id = create("A", quoted(file));
  // RAISE(ABORT) makes each later UPDATE of the table fail, so the command gets as far as the
  // statement and then meets a database error.
  exec(*state_.pool,
       "CREATE TRIGGER block_update BEFORE UPDATE ON profil BEGIN SELECT RAISE(ABORT, 'bloqué'); END");
  EXPECT_EQ(update(id, "null"),
            "Failed to update profil : error returned from database: (code: 1811) bloqué");
  // The file may be removed only after the update has succeeded; in the other order the row would
  // name a file that is gone.
  EXPECT_TRUE(fs::exists(file)) << "the row still names it";
  EXPECT_EQ(text_of(*state_.pool, "SELECT avatar FROM profil WHERE id = " + std::to_string(id)), file.string());
}

TEST_F(ProfilCommandTest, AnAvatarTwoProfilesShareStaysUntilTheLastLetsGo) {
  const fs::path file = own_avatar();
  const auto a = create("A", quoted(file));
  const auto b = create("B", quoted(file));
  // Profile b still names the file, so other rows must be consulted before it is removed.
  EXPECT_EQ(update(a, "null").substr(0, 9), "answered ");
  EXPECT_TRUE(fs::exists(file));
  // The last reference goes with a delete this time, which has to clean up as an update does.
  EXPECT_EQ(error("delete_profile", R"({"profilId":)" + std::to_string(b) + "}"), "answered null");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ProfilCommandTest, DeleteRules) {
  const fs::path file = own_avatar();
  const auto id = create("A", quoted(file));
  // A dependent row, used at the end to see that the delete reaches what the profile owned.
  exec(*state_.pool, "INSERT INTO library (profil_id, name) VALUES (" + std::to_string(id) + ", 'L')");

  EXPECT_EQ(error("delete_profile", R"({"profilId":1})"), "Impossible de supprimer le profil administrateur");
  EXPECT_EQ(count(), "2");
  // Deleting an id that does not exist counts as done and is not an error.
  EXPECT_EQ(error("delete_profile", R"({"profilId":42})"), "answered null");
  EXPECT_EQ(count(), "2");

  exec(*state_.pool,
       "CREATE TRIGGER block_delete BEFORE DELETE ON profil BEGIN SELECT RAISE(ABORT, 'non'); END");
  EXPECT_EQ(error("delete_profile", R"({"profilId":)" + std::to_string(id) + "}"),
            "Failed to delete profil : error returned from database: (code: 1811) non");
  EXPECT_TRUE(fs::exists(file)) << "a failed delete touches no file";
  // Must go before the next delete, which is expected to succeed.
  exec(*state_.pool, "DROP TRIGGER block_delete");

  EXPECT_EQ(error("delete_profile", R"({"profilId":)" + std::to_string(id) + "}"), "answered null");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(count(), "1");
  EXPECT_EQ(text_of(*state_.pool, "SELECT COUNT(*) FROM library WHERE profil_id = " + std::to_string(id)), "0")
      << "owned rows go by cascade";

  // The schema guards the default profile against any other statement.
  auto direct = kal::repository::profil::ProfilRepository::delete_by_id(*state_.pool, 1);
  // Called on the repository, so the command's own refusal of profile 1 is not involved and the
  // error has to come from the database.
  ASSERT_FALSE(direct);
  EXPECT_EQ(count(), "1");
}

TEST_F(ProfilCommandTest, StoredRolesAndTheActiveFlag) {
  struct Case {
    // An SQL literal with its quotes, spliced into the UPDATE as it stands; this is what allows a
    // blob.
    const char* role_sql;
    const char* expected;  // the JSON role, or the error of get_all_profiles
    bool fails;
  };
  // Roles are stored in lower case and answered with a capital. The match is exact, so a stored
  // 'Admin' is as invalid as an unknown 'owner'.
  const Case cases[] = {
      {"'user'", "User", false},
      {"'guest'", "Guest", false},
      {"'admin'", "Admin", false},
      {"'Admin'",
       "Failed to get profils : error occurred while decoding column \"role\": invalid value \"Admin\" for enum "
       "ProfilRole",
       true},
      {"'owner'",
       "Failed to get profils : error occurred while decoding column \"role\": invalid value \"owner\" for enum "
       "ProfilRole",
       true},
      {"X'75736572'",  // 'user' as a blob: the column's text affinity keeps it a blob
       "Failed to get profils : error occurred while decoding column \"role\": mismatched types; a field of TEXT "
       "cannot take a stored BLOB",
       true},
  };
  const auto id = create("R");
  const std::string where = " WHERE id = " + std::to_string(id);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role_sql);
    // Each case overwrites the same row, so nothing has to be reset between them.
    exec(*state_.pool, std::string("UPDATE profil SET role = ") + c.role_sql + where);
    if (c.fails) {
      // One row that cannot be decoded fails the whole list, although the default profile is
      // readable.
      EXPECT_EQ(error("get_all_profiles", "{}"), c.expected);
      // "Failed to get profils : " has 24 characters; they are replaced by the singular prefix and
      // the rest of the message must be the same.
      EXPECT_EQ(error("get_profile", R"({"profilId":)" + std::to_string(id) + "}"),
                std::string(c.expected).replace(0, 24, "Failed to get profil : "));
    } else {
      EXPECT_EQ(ok("get_all_profiles", "{}")[1]["role"], c.expected);
    }
  }
  // Restores a readable role too, since the last case left a blob that would make every read fail.
  exec(*state_.pool, "UPDATE profil SET role = 'user', is_active = 0" + where);
  EXPECT_EQ(ok("get_all_profiles", "{}").size(), 1u) << "an inactive profile is not listed";
  // Being inactive hides a profile from the list only: it can still be fetched by id and updated.
  EXPECT_EQ(ok("get_profile", R"({"profilId":)" + std::to_string(id) + "}")["is_active"], false);
  EXPECT_EQ(update(id, "null").substr(0, 9), "answered ");
  EXPECT_EQ(error("get_profile", R"({"profilId":99})"), std::string("Failed to get profil : ") + not_found);
}

TEST_F(ProfilCommandTest, DatabaseErrors) {
  const auto id = create("A");
  // The profile is created before this, so the id is real and the errors below come from the pool.
  state_.pool->close();
  const std::string sid = std::to_string(id);
  EXPECT_EQ(error("get_all_profiles", "{}"), std::string("Failed to get profils : ") + closed);
  EXPECT_EQ(error("get_profile", R"({"profilId":1})"), std::string("Failed to get profil : ") + closed);
  EXPECT_EQ(error("create_profile", R"({"payload":{"name":"A","color":"#fff"}})"),
            std::string("Failed to create profil : ") + closed);
  EXPECT_EQ(update(id, "null"), std::string("Failed to update profil : ") + closed);
  EXPECT_EQ(error("delete_profile", R"({"profilId":)" + sid + "}"), std::string("Failed to delete profil : ") + closed);
  // The same refusal as with an open pool, so the default profile is recognised before the
  // database is needed.
  EXPECT_EQ(error("delete_profile", R"({"profilId":1})"), "Impossible de supprimer le profil administrateur");
}

TEST_F(ProfilCommandTest, TheExportReadsEveryProfile) {
  const auto id = create("A");
  // An inactive row would be absent from get_all_profiles, and the commands would refuse this
  // avatar. The export has to return it with the values as stored.
  exec(*state_.pool, "UPDATE profil SET is_active = 0, bio = 'b', avatar = '/a.jpg' WHERE id = " + std::to_string(id));
  auto all = kal::repository::profil::ProfilRepository::find_all_for_export(*state_.pool);
  ASSERT_TRUE(all) << all.error().text();
  // The failed size check must end the test, because the lines below index the second row.
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].name, "Default");
  // The repository gives the role as an enum value, not as the text that the commands answer with.
  EXPECT_EQ((*all)[0].role, kal::entity::profil::ProfilRole::Admin);
  EXPECT_EQ((*all)[1].avatar, std::optional<std::string>("/a.jpg"));
  EXPECT_EQ((*all)[1].bio, std::optional<std::string>("b"));
  EXPECT_EQ((*all)[1].color, "#123456");
}

}  // namespace

// The saved stations and the listening histories through the family's
// dispatcher on a real database, and the recording of a played station with
// its click at a directory stand-in over TLS.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "commands/online/radio_command.hpp"
#include "core/radio/directory.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "service/radio/radio_service.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace kal::test {
namespace {

using Json = platform::json::Json;
namespace radio_service = service::radio;

// Builds the station's JSON by plain concatenation, so name and url must need no escaping. The
// extra text goes in before the closing brace and has to bring its own leading comma, as in
// ,"bitrate":128.
std::string station(const std::string& name, const std::string& url, const std::string& extra = "") {
  return R"({"name":")" + name + R"(","stream_url":")" + url + R"(","tags":["jazz","blues"],"reduced_quality":false)" +
         extra + "}";
}

// Fixture that drives the commands through the dispatcher and checks their effect both in the
// answers and directly in the database. Logos come from a stub that notes each request, so a test
// can tell whether one was asked for.
class RadioStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user')");
    // Set again for each test, because the switch is process-wide and one test leaves it off.
    radio_service::ENABLED = true;
    radio_service::set_logo_fetch([this](const std::string& favicon) -> std::optional<std::string> {
      std::lock_guard lock(mutex_);
      logo_requests_.push_back(favicon);
      if (favicon.find("nologo") != std::string::npos) return std::nullopt;
      // The number is the count of requests so far, the current one included, and a refused
      // request uses one up too. The first logo of a test is thus /logos/1.png.
      return "/logos/" + std::to_string(logo_requests_.size()) + ".png";
    });
  }
  // The stub captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override {
    radio_service::set_logo_fetch({});
    state_.pool->close();
  }

  std::string answer(std::string name, std::string args) {
    static const commands::handler::CommandTable table({commands::online_commands()});
    commands::handler::CommandContext context{&state_, nullptr, nullptr};
    auto r = dispatch_call(table, context, std::move(name), std::move(args));
    return r ? *r : "error: " + r.error();
  }
  // An answer that is no JSON, such as an error text, is recorded as a failure with that text. The
  // test then goes on with a null value instead of stopping here.
  Json json(std::string name, std::string args) {
    const std::string text = answer(std::move(name), std::move(args));
    auto parsed = platform::json::parse(text);
    if (!parsed) ADD_FAILURE() << text;
    return parsed ? *parsed : Json();
  }
  // Returns the id of the stored row, new or already there, or -1 if the answer carries none.
  std::int64_t add(std::int64_t profile, const std::string& station_text) {
    const Json saved = json("radio_add", R"({"profilId":)" + std::to_string(profile) + R"(,"station":)" + station_text + "}");
    return saved.value("id", std::int64_t{-1});
  }
  void sql(std::string_view script) { exec(*state_.pool, script); }
  std::string value(std::string_view query) { return text_of(*state_.pool, query); }
  // Gives "name=position " for each station in the order the command returns them, so one
  // comparison covers order, stored positions and gaps. The trailing space is part of the expected
  // text.
  std::string positions(std::int64_t profile) {
    std::string out;
    for (const Json& s : json("get_radios", R"({"profilId":)" + std::to_string(profile) + "}"))
      out += s["name"].get<std::string>() + "=" + std::to_string(s["position"].get<std::int64_t>()) + " ";
    return out;
  }

  TempDir dir_;
  state::AppState state_;
  std::mutex mutex_;
  std::vector<std::string> logo_requests_;
};

TEST_F(RadioStationsTest, SavingKeepsOneRowPerStreamAndAppends) {
  const std::int64_t a = add(1, station("A", "http://a", R"(,"favicon":"http://l/a.png","codec":"MP3","bitrate":128)"));
  const Json first = json("get_radios", R"({"profilId":1})");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["id"], a);
  std::vector<std::string> keys;
  // Collected into a vector, so the comparison covers the order of the fields as well as their
  // names.
  for (const auto& [k, v] : first[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "uuid", "name", "stream_url", "homepage", "favicon_url", "logo_path",
                                            "country_code", "tags", "codec", "bitrate", "reduced_quality", "position",
                                            "last_played_at", "created_at"}));
  // Sent as an array, kept and returned as one comma-joined text.
  EXPECT_EQ(first[0]["tags"], "jazz,blues");
  EXPECT_EQ(first[0]["logo_path"], "/logos/1.png");
  EXPECT_EQ(first[0]["bitrate"], 128);
  EXPECT_TRUE(first[0]["last_played_at"].is_null());

  // The same stream again: the stored row, no new logo request, nothing else written.
  EXPECT_EQ(add(1, R"({"name":"Other","stream_url":"http://a","tags":[],"reduced_quality":true,"favicon":"http://l/b.png"})"), a);
  EXPECT_EQ(logo_requests_.size(), 1u);
  // The second save carried another name and no tags, yet the row still has those of the first.
  EXPECT_EQ(value("SELECT name || '|' || tags FROM radio_stations WHERE id = " + std::to_string(a)), "A|jazz,blues");

  const std::int64_t b = add(1, station("B", "http://b"));
  add(1, R"({"name":"C","stream_url":"http://c","tags":[],"reduced_quality":false,"favicon":"http://nologo"})");
  EXPECT_EQ(logo_requests_.size(), 2u);  // B has no favicon
  // In SQL, joining with NULL gives NULL, so the result "|1" shows that the empty tag list is
  // stored as empty text, not as NULL. The refused logo leaves a NULL path, and the station is
  // saved all the same.
  EXPECT_EQ(value("SELECT tags || '|' || (logo_path IS NULL) FROM radio_stations WHERE name = 'C'"), "|1");
  EXPECT_EQ(answer("radio_remove", R"({"radioId":)" + std::to_string(b) + "}"), "null");
  add(1, station("D", "http://d"));
  // Removing B leaves its position 1 unused, and D goes after the highest position, not at the row
  // count: with A=0 and C=2 left, the count would give 2 and collide with C.
  EXPECT_EQ(positions(1), "A=0 C=2 D=3 ");
  add(2, station("A2", "http://a"));  // another profile, another row
  EXPECT_EQ(positions(2), "A2=0 ");

  radio_service::ENABLED = false;
  EXPECT_EQ(answer("radio_add", R"({"profilId":1,"station":)" + station("E", "http://e") + "}"),
            "error: radios désactivées dans les réglages");
  // The refused save wrote nothing, and the saved stations can still be listed while the switch is
  // off.
  EXPECT_EQ(positions(1), "A=0 C=2 D=3 ");
  // A profile without stations gives an empty array, not an error.
  EXPECT_EQ(answer("get_radios", R"({"profilId":3})"), "[]");
  // The directory's commands too, before any request; the streams by name ignore the switch.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"radio_search", R"({"term":"  "})"}, {"radio_top", R"({"country":"FR","tag":null})"},
           {"radio_logo", R"({"url":"http://l/a.png"})"}})
    EXPECT_EQ(answer(name, args), "error: radios désactivées dans les réglages") << name;
  EXPECT_EQ(answer("radio_variants", R"({"name":" "})"), "[]");
}

TEST_F(RadioStationsTest, RenameRepointAndReorder) {
  const std::int64_t a = add(1, station("A", "http://a"));
  const std::int64_t b = add(1, station("B", "http://b"));
  const std::int64_t c = add(1, station("C", "http://c"));
  const std::int64_t other = add(2, station("X", "http://x"));
  const auto id = [](std::int64_t v) { return std::to_string(v); };

  // The \t stays two characters in the raw string and becomes a tab when the JSON is parsed, so
  // this checks that spaces and tabs are trimmed at both ends.
  EXPECT_EQ(answer("radio_rename", R"({"radioId":)" + id(a) + R"(,"name":"  Alpha \t"})"), "null");
  // A name is judged after trimming: blanks alone count as empty, and B keeps its old name.
  EXPECT_EQ(answer("radio_rename", R"({"radioId":)" + id(b) + R"(,"name":"  "})"), "error: nom vide");
  EXPECT_EQ(positions(1), "Alpha=0 B=1 C=2 ");

  // This is the address C already has in the same profile, so moving A onto it breaks the
  // uniqueness of streams within a profile.
  const std::string variant = R"({"stream_url":"http://c","codec":"AAC+","bitrate":64,"reduced_quality":true})";
  const std::string refused = answer("radio_set_stream", R"({"radioId":)" + id(a) + R"(,"variant":)" + variant + "}");
  // Only a part of the message is matched, since the rest is the database's own wording.
  EXPECT_NE(refused.find("UNIQUE"), std::string::npos) << refused;
  EXPECT_EQ(value("SELECT stream_url FROM radio_stations WHERE id = " + id(a)), "http://a");
  EXPECT_EQ(answer("radio_set_stream", R"({"radioId":)" + id(a) +
                                          R"(,"variant":{"stream_url":"http://a2","codec":"AAC+","bitrate":64,"reduced_quality":true}})"),
            "null");
  EXPECT_EQ(value("SELECT stream_url || codec || bitrate || reduced_quality FROM radio_stations WHERE id = " + id(a)),
            "http://a2AAC+641");
  // Removing an id that does not exist is a success, not an error.
  EXPECT_EQ(answer("radio_remove", R"({"radioId":999})"), "null");

  // An empty list moves nothing; stations left out of a list keep their positions.
  EXPECT_EQ(answer("reorder_radios", R"({"profilId":1,"ids":[]})"), "null");
  EXPECT_EQ(positions(1), "Alpha=0 B=1 C=2 ");
  // Another profile's id uses up its index; a repeated id ends at its last place.
  EXPECT_EQ(answer("reorder_radios", R"({"profilId":1,"ids":[)" + id(c) + "," + id(other) + "," + id(a) + "," + id(c) + "]}"),
            "null");
  // The list was C, X, Alpha, C at indexes 0 to 3. C is first set to 0 and then to 3, X belongs to
  // profile 2 and is passed over, Alpha gets 2, and B, not listed, stays at 1.
  EXPECT_EQ(positions(1), "B=1 Alpha=2 C=3 ");
  EXPECT_EQ(positions(2), "X=0 ");

  // A failing update rolls the whole reorder back.
  sql("CREATE TRIGGER refuse_b BEFORE UPDATE OF position ON radio_stations WHEN OLD.name = 'B' "
      "BEGIN SELECT RAISE(ABORT, 'no B'); END");
  EXPECT_TRUE(answer("reorder_radios", R"({"profilId":1,"ids":[)" + id(a) + "," + id(b) + "]}").ends_with(" no B"));
  // Alpha comes first in the list and would have moved to 0 before B failed. Its position of 2
  // shows that this step was undone as well.
  EXPECT_EQ(positions(1), "B=1 Alpha=2 C=3 ");
}

TEST_F(RadioStationsTest, Histories) {
  sql("INSERT INTO radio_recent (id, profil_id, name, stream_url, logo_path, played_at) VALUES "
      "(1, 1, 'Old', 'http://old', '/l/old.png', '2026-01-01 10:00:00'),"
      "(2, 1, 'Same1', 'http://s1', NULL, '2026-01-01 11:00:00'),"
      "(3, 1, 'Same2', 'http://s2', NULL, '2026-01-01 11:00:00'),"
      "(4, 2, 'Theirs', 'http://t', NULL, '2026-01-01 12:00:00')");
  // A saved station serves as the control: clearing the histories must leave it in place, which
  // the last count of stations checks.
  sql("INSERT INTO radio_stations (profil_id, name, stream_url) VALUES (1, 'Saved', 'http://saved')");
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
      "INSERT INTO radio_titles (profil_id, station, stream_url, title) "
      "SELECT 1, 'Old', CASE WHEN i % 2 THEN 'http://old' ELSE 'http://gone' END, 'T' || i FROM n");
  sql("INSERT INTO radio_titles (profil_id, station, stream_url, title) VALUES (2, 'Theirs', 'http://t', 'Mine')");

  std::string order;
  for (const Json& r : json("get_radio_recent", R"({"profilId":1})")) order += r["name"].get<std::string>() + " ";
  // Newest first. Same1 and Same2 share one time, so the higher id decides and Same2 leads.
  EXPECT_EQ(order, "Same2 Same1 Old ");
  const Json titles = json("get_radio_titles", R"({"profilId":1})");
  // The list stops at 100 of the 150 rows, so it runs from T150 down to T51.
  ASSERT_EQ(titles.size(), 100u);
  EXPECT_EQ(titles[0]["title"], "T150");
  EXPECT_TRUE(titles[0]["logo_path"].is_null());  // no recent row for it
  EXPECT_EQ(titles[1]["title"], "T149");
  EXPECT_EQ(titles[1]["logo_path"], "/l/old.png");
  EXPECT_EQ(titles[99]["title"], "T51");
  std::vector<std::string> keys;
  for (const auto& [k, v] : titles[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "station", "stream_url", "title", "played_at", "logo_path"}));

  EXPECT_EQ(answer("clear_radio_titles", R"({"profilId":1})"), "null");
  EXPECT_EQ(value("SELECT count(*) FROM radio_titles WHERE profil_id = 1"), "0");
  // Clearing the titles leaves the recent stations alone.
  EXPECT_EQ(value("SELECT count(*) FROM radio_recent WHERE profil_id = 1"), "3");
  // The list was just emptied, and a row trigger fires only when there is a row to delete. Without
  // this title the deletion below would not fail.
  sql("INSERT INTO radio_titles (profil_id, station, stream_url, title) VALUES (1, 'Old', 'http://old', 'Again')");

  // The second delete failing keeps both lists.
  sql("CREATE TRIGGER keep_titles BEFORE DELETE ON radio_titles BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_TRUE(answer("clear_radio_history", R"({"profilId":1})").ends_with(" kept"));
  // All three recent rows are still there, so the clearing works as one transaction.
  EXPECT_EQ(value("SELECT count(*) FROM radio_recent WHERE profil_id = 1"), "3");
  sql("DROP TRIGGER keep_titles");
  EXPECT_EQ(answer("clear_radio_history", R"({"profilId":1})"), "null");
  EXPECT_EQ(answer("get_radio_recent", R"({"profilId":1})"), "[]");
  EXPECT_EQ(answer("get_radio_titles", R"({"profilId":1})"), "[]");
  EXPECT_EQ(value("SELECT count(*) FROM radio_stations"), "1");
  // Two one-character texts joined: "1" and "1" give "11", one row left in each list of profile 2.
  EXPECT_EQ(value("SELECT count(*) FROM radio_recent WHERE profil_id = 2") + value("SELECT count(*) FROM radio_titles WHERE profil_id = 2"), "11");
}

TEST_F(RadioStationsTest, RecordingAPlayedStation) {
  const TestCa ca(dir_.path());
  platform::curl::set_program_ca_file(ca.ca_cert.string());
  FakeCatalogue directory(dir_.path(), ca.server_cert, ca.server_key);
  const std::string host = "127.0.0.1:" + std::to_string(directory.port());
  core::radio::directory::reset_for_tests();
  core::radio::directory::set_endpoints({host, {host, host, host}});
  directory.set_fixture({{"routes", {{"/json/servers", {{"json", Json::array({{{"name", host}}})}}}}}});

  std::vector<std::pair<std::string, std::string>> events;
  const helper::event::Emitter emit = [&](std::string_view name, std::string payload) {
    events.emplace_back(std::string(name), std::move(payload));
  };
  const auto play = [&](std::int64_t profile, entity::radio::RadioResult s) {
    radio_service::record_recent_station(emit, state_.pool, profile, s);
  };
  entity::radio::RadioResult s;
  s.name = "R";
  s.stream_url = "http://r";
  // The space and the slash must be escaped to stay within one path segment; the click is expected
  // as a%20b%2Fc.
  s.uuid = "a b/c";
  s.favicon = "http://l/r.png";
  s.tags = {"pop", "rock"};
  play(1, s);
  // Same stream, but without uuid, with a favicon that yields no logo and with a new name. This
  // shows which fields a repeated play replaces and which it keeps.
  s.uuid.reset();
  s.favicon = "http://nologo";
  s.name = "R again";
  play(1, s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"radios-recent-updated", "1"}));
  // Name and uuid follow the latest play, while the earlier logo stays because the new fetch gave
  // none.
  EXPECT_EQ(value("SELECT name || '|' || logo_path || '|' || tags || '|' || (uuid IS NULL) FROM radio_recent"),
            "R again|/logos/1.png|pop,rock|1");

  const auto response = platform::curl::CLIENT().get("https://" + host + "/_log");
  ASSERT_TRUE(response) << response.error().text;
  std::vector<std::string> clicks;
  const Json log = platform::json::parse(response->body).value();
  for (const Json& entry : log)
    if (entry["path"].get<std::string>().starts_with("/json/url/")) clicks.push_back(entry["path"]);
  // Two plays but one click: without a uuid there is nothing to report to the directory.
  EXPECT_EQ(clicks, std::vector<std::string>{"/json/url/a%20b%2Fc"});

  // 31 streams: the least recent of profile 1 goes, profile 2 keeps its row.
  s.favicon.reset();
  s.stream_url = "http://theirs";
  play(2, s);
  for (int i = 0; i < 30; ++i) {
    s.stream_url = "http://s" + std::to_string(i);
    play(1, s);
  }
  EXPECT_EQ(value("SELECT count(*) FROM radio_recent WHERE profil_id = 1"), "30");
  EXPECT_EQ(value("SELECT count(*) FROM radio_recent WHERE stream_url = 'http://r'"), "0");
  // The limit applies per profile: the trimming for profile 1 did not touch this row.
  EXPECT_EQ(value("SELECT count(*) FROM radio_recent WHERE profil_id = 2"), "1");
  core::radio::directory::reset_for_tests();
}

}  // namespace
}  // namespace kal::test

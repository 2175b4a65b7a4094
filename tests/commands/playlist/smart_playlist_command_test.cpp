// The smart-playlist commands through the dispatcher on a migrated database:
// what create and update store, the stored count, reading a definition back,
// preview and count over every library or one source.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "commands/library/catalogue_command_fixture.hpp"
#include "repository/library/track_seed.hpp"

namespace kal::test {
namespace {

constexpr const char* odd_title = "50% _off\\ 'q' \"d\"";
// Matches the genres Rock and Hard Rock whatever the case, so two of the four seeded tracks: one
// local, one on server 7.
constexpr const char* rock = R"({"match":"all","rules":[{"field":"genre","op":"contains","value":"rock"}]})";

// Commands take their arguments as JSON text. ok() gives the answer, call() the raw result, and
// error() the error text or "answered " followed by the answer. value() reads the database
// directly to check what was stored.
class SmartPlaylistCommandTest : public CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    sql("INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES (7, 1, 'S', "
        "'http://s', "
        "'u', 1)");
    TrackSeeder seed(*state_.pool);
    const auto local = seed.library("Local");
    const auto mirrored = seed.library("Mirror");
    // This turns the Mirror library into source 7. The other three tracks stay in source 0, so a
    // count tells which source was searched.
    sql("UPDATE library SET server_id = 7 WHERE id = " + std::to_string(mirrored));
    seed.track(local, {.title = "Un", .path = "/m/1.flac", .genre = "Rock"});
    seed.track(local, {.title = "Deux", .path = "/m/2.flac", .genre = "Jazz"});
    seed.track(mirrored, {.title = "Trois", .path = "remote://7/3", .genre = "Hard Rock"});
    seed.track(local, {.title = odd_title, .path = "/m/4.flac", .genre = "Pop"});
  }
  // extra is spliced in behind the rules as raw JSON, so it has to start with a comma, as in
  // ,"isMix":true. The result is the new playlist's id as text, or "error " and the message.
  std::string create(const std::string& extra, const std::string& rules = rock) {
    auto r = call("create_smart_playlist", R"({"profilId":1,"name":"Auto","rules":)" + rules + extra + "}");
    return r ? *r : "error " + r.error();
  }
  // The three flags are joined without spaces: 101 is smart, not a mix and pinned, while 110 is a
  // smart mix that is not pinned. The last two numbers are the source and the stored track count.
  std::string row(const std::string& id) {
    return value(
        "SELECT name || ' ' || color || ' ' || icon || ' ' || is_smart || is_mix || pinned || ' ' || "
        "source_id || ' ' || track_count FROM playlists WHERE id = " +
        id);
  }
};

TEST_F(SmartPlaylistCommandTest, CreateStoresItsDefaultsAndCountsInItsSource) {
  struct Case {
    std::string extra;
    std::string stored;
  };
  // An isMix of null counts as absent, and a mix is stored unpinned. The count is 1 in source 0,
  // for Un, and 1 in source 7, for Trois.
  const std::vector<Case> cases = {
      {"", "Auto #8b5cf6 lucide:sparkles 101 0 1"},
      {R"(,"isMix":true)", "Auto #8b5cf6 lucide:sparkles 110 0 1"},
      {R"(,"color":"#123456","icon":"x:y","sourceId":7,"isMix":null)", "Auto #123456 x:y 101 7 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string id = create(c.extra);
    ASSERT_FALSE(id.starts_with("error")) << id;
    EXPECT_EQ(row(id), c.stored);
  }
  // Across every library the definition matches two tracks.
  EXPECT_EQ(ok("count_smart_playlist", std::string(R"({"rules":)") + rock + "}"), 2);
  // Source 0 is a source of its own, not the absence of one, which gives 2 above.
  EXPECT_EQ(ok("count_smart_playlist", std::string(R"({"rules":)") + rock + R"(,"sourceId":0})"), 1);
}

TEST_F(SmartPlaylistCommandTest, DefinitionsThatDoNotCompileAreRefusedBeforeAnyWrite) {
  std::string many = R"({"match":"any","rules":[)";
  for (int i = 0; i < 101; ++i)
    many += std::string(i ? "," : "") + R"({"field":"title","op":"is","value":"x"})";
  many += "]}";
  const std::string before = value("SELECT count(*) FROM playlists");
  EXPECT_EQ(create("", many), "error Trop de règles (101, maximum 100).");
  EXPECT_EQ(create("", R"({"match":"all","rules":[],"limit":{"sort":"nope"}})"),
            "error Champ de tri inconnu : « nope ».");
  // A definition that does not read never reaches the command.
  const std::string bad = create("", R"({"match":"ALL","rules":[]})");
  EXPECT_TRUE(bad.starts_with("error ")) << bad;
  EXPECT_NE(bad.find("rules"), std::string::npos) << bad;
  EXPECT_EQ(value("SELECT count(*) FROM playlists"), before);
}

TEST_F(SmartPlaylistCommandTest, UpdateKeepsWhatIsAbsentAndReadingBackGivesTheDefinition) {
  const std::string id = create(R"(,"color":"#111111")");
  auto r = call("update_smart_playlist",
                R"({"playlistId":)" + id +
                    R"(,"rules":{"match":"any","rules":[{"field":"genre","op":"is","value":"jazz"}]}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  // Only rules were sent, so name, colour and icon stay. A count of 1 also fits the new rules:
  // Deux has the genre Jazz, which matches jazz.
  EXPECT_EQ(row(id), "Auto #111111 lucide:sparkles 101 0 1");
  EXPECT_EQ(ok("get_smart_playlist_rules", R"({"playlistId":)" + id + "}")["rules"][0]["value"], "jazz");

  // A plain playlist becomes smart and keeps its items; an unknown id changes nothing.
  sql("INSERT INTO playlists (id, profil_id, name) VALUES (50, 1, 'Plain');"
      "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) SELECT 50, id, 0 FROM "
      "library_tracks "
      "LIMIT 1");
  EXPECT_EQ(ok("get_smart_playlist_rules", R"({"playlistId":50})"), nullptr);
  ASSERT_TRUE(call("update_smart_playlist", std::string(R"({"playlistId":50,"rules":)") + rock + "}"));
  EXPECT_EQ(
      value("SELECT is_smart || ' ' || (SELECT count(*) FROM playlist_items WHERE playlist_id = 50) FROM "
            "playlists WHERE id = 50"),
      "1 1");
  // A snapshot of ids, names and rules. Both playlists have rules by now; a row with NULL rules
  // would drop out, since || gives NULL and group_concat skips it.
  const std::string all = value("SELECT group_concat(id || name || rules, '|') FROM playlists");
  // An unknown id is answered as a success, so the unchanged snapshot is what shows that nothing
  // was written.
  ASSERT_TRUE(call("update_smart_playlist", std::string(R"({"playlistId":999,"rules":)") + rock + "}"));
  EXPECT_EQ(value("SELECT group_concat(id || name || rules, '|') FROM playlists"), all);
  EXPECT_EQ(ok("get_smart_playlist_rules", R"({"playlistId":999})"), nullptr);

  sql("UPDATE playlists SET rules = '{\"match\":' WHERE id = " + id);
  const std::string unreadable = error("get_smart_playlist_rules", R"({"playlistId":)" + id + "}");
  EXPECT_TRUE(unreadable.starts_with("Règles illisibles : ")) << unreadable;
}

TEST_F(SmartPlaylistCommandTest, PreviewRowsBelongToNoPlaylistAndTheVocabularyListsItsFields) {
  const Json rows = ok("preview_smart_playlist", std::string(R"({"rules":)") + rock + "}");
  ASSERT_EQ(rows.size(), 2u);
  for (const Json& r : rows) EXPECT_EQ(r["playlist_id"], 0);
  EXPECT_EQ(ok("preview_smart_playlist", std::string(R"({"rules":)") + rock + R"(,"sourceId":7})").size(),
            1u);
  const Json vocabulary = ok("get_rule_vocabulary", "{}");
  EXPECT_FALSE(vocabulary["fields"].empty());
  EXPECT_TRUE(vocabulary["operators"].contains("text"));
}

// The schema and the row count of every table: what hostile definitions
// must leave as it was.
std::string database_shape(const platform::json::Json& tables,
                           const std::function<std::string(std::string)>& value) {
  // Indexes that SQLite makes itself have a NULL sql; without coalesce their whole entry would be
  // NULL and group_concat would leave it out.
  std::string shape = value("SELECT group_concat(type || name || coalesce(sql, ''), '|') FROM sqlite_master");
  for (const auto& t : tables) {
    const std::string name = t.get<std::string>();
    shape += "\n" + name + " " + value("SELECT count(*) FROM \"" + name + "\"");
  }
  return shape;
}

TEST_F(SmartPlaylistCommandTest, HostileDefinitionsAreRefusedOrMatchLiterally) {
  using platform::json::Json;
  auto one = [](Json rule) { return Json{{"match", "all"}, {"rules", Json::array({std::move(rule)})}}; };
  // A null value leaves the key out altogether, the form used below for is_true.
  auto rule = [](const std::string& field, const std::string& op, Json value) {
    Json r{{"field", field}, {"op", op}};
    if (!value.is_null()) r["value"] = std::move(value);
    return r;
  };
  auto sorted = [](const std::string& sort, Json count) {
    return Json{{"match", "all"}, {"rules", Json::array()}, {"limit", {{"count", count}, {"sort", sort}}}};
  };
  // nested(4) wraps the innermost group four times, one more than the three levels allowed.
  auto nested = [&](int depth) {
    Json group = one(rule("title", "is", "x"));
    for (int d = 0; d < depth; ++d) group = Json{{"match", "any"}, {"rules", Json::array({group})}};
    return group;
  };
  Json many = one(rule("title", "is", "x"));
  for (int i = 0; i < 100; ++i) many["rules"].push_back(rule("title", "is", "x"));

  struct Case {
    Json rules;
    std::string refused;  // the error's beginning; empty: accepted
    std::int64_t count = 0;
    bool sort_only = false;  // the count leaves the limit aside and answers
  };
  std::vector<Case> cases;
  // The length is given for a\0b because the text would otherwise end at the zero byte. 10 << 20
  // is 10485760 letters, well over the 50000-byte limit for a pattern.
  const std::string hostile[] = {
      "'", "\"", ";--", ")", "\\", std::string("a\0b", 3), "$", "' OR 1=1 --", std::string(10 << 20, 'z')};
  for (const std::string& h : hostile) {
    const bool quote = h.find('"') != std::string::npos;
    cases.push_back({one(rule("title" + h, "is", "x")), "Champ inconnu : « title"});
    // Counting leaves the limit aside, so it answers 4 for an unknown sort field while preview and
    // create refuse it.
    cases.push_back({sorted("title" + h, 5), "Champ de tri inconnu : « title", 4, true});
    cases.push_back({one(rule("tag:custom:" + h, "contains", "x")), ""});
    // A double quote is refused in a plain tag name but accepted after tag:custom: in the line
    // above.
    cases.push_back({one(rule("tag:" + h, "is_true", nullptr)), quote ? "Champ inconnu : « tag:" : ""});
    cases.push_back({sorted("tag:custom:" + h, 5), "", 4});
    // A pattern SQLite would refuse at every run is refused at once.
    const std::string too_long =
        h.size() > 50000 ? "Texte trop long pour une recherche (maximum 50000 octets)." : "";
    // The bool becomes the expected count: 1 if the odd title contains the text, as with a
    // backslash, and 0 if not, as with a closing bracket. The other three titles contain none of
    // these texts.
    cases.push_back(
        {one(rule("title", "contains", h)), too_long, std::string(odd_title).find(h) != std::string::npos});
    cases.push_back({one(rule("title", "is_not", h)), too_long, 4});
  }
  // Wildcards, backslashes and quotes in values match themselves only.
  for (const char* v : {"%", "_", "\\", "'q'", "\"d\"", "50% _off\\"})
    cases.push_back({one(rule("title", "contains", v)), "", 1});
  // The largest 64-bit limit has to pass without overflow and still give the four tracks.
  cases.push_back({sorted("title", std::numeric_limits<std::int64_t>::max()), "", 4});
  cases.push_back({many, "Trop de règles (101, maximum 100)."});
  cases.push_back({nested(4), "Groupes imbriqués trop profondément (maximum 3)."});

  EXPECT_EQ(ok("count_smart_playlist", R"({"rules":{"match":"all","rules":[]}})"), 4);
  // sqlite_sequence is left out because a first insert can add a row there that deleting the
  // playlists does not take away.
  const Json tables =
      platform::json::parse(value("SELECT json_group_array(name) FROM sqlite_master WHERE type = "
                                  "'table' AND name <> 'sqlite_sequence'"))
          .value();
  ASSERT_FALSE(tables.empty());
  auto shape = [&] { return database_shape(tables, [&](std::string q) { return value(q); }); };
  const std::string before = shape();
  int created = 0;
  for (const Case& c : cases) {
    const std::string args = platform::json::dump(Json{{"rules", c.rules}}).value();
    // Cut short because some definitions carry a text of 10 MiB.
    SCOPED_TRACE(args.substr(0, 200));
    const std::string counted = error("count_smart_playlist", args);
    const std::string previewed = error("preview_smart_playlist", args);
    // substr(1) drops the opening brace of args, so its rules follow profilId and name inside one
    // object.
    const std::string stored =
        error("create_smart_playlist", R"({"profilId":1,"name":"H",)" + args.substr(1));
    if (!c.refused.empty()) {
      if (c.sort_only) { EXPECT_EQ(counted, "answered " + std::to_string(c.count)); }
      for (const std::string* answer : {&counted, &previewed, &stored}) {
        if (c.sort_only && answer == &counted) continue;
        EXPECT_TRUE(answer->starts_with(c.refused)) << answer->substr(0, 200);
      }
      continue;
    }
    EXPECT_EQ(counted, "answered " + std::to_string(c.count));
    ASSERT_TRUE(previewed.starts_with("answered ")) << previewed.substr(0, 200);
    // 9 is the length of "answered "; what follows is the JSON array of rows.
    EXPECT_EQ(platform::json::parse(previewed.substr(9)).value().size(), static_cast<std::size_t>(c.count));
    EXPECT_TRUE(stored.starts_with("answered ")) << stored.substr(0, 200);
    ++created;
  }
  // Only the accepted definitions were stored, one playlist each.
  sql("DELETE FROM playlists WHERE name = 'H'");
  // With the H playlists gone, the schema and the row counts must equal the first snapshot, so
  // rows left in another table would show here.
  EXPECT_EQ(shape(), before);
  // Fails a run in which no definition was accepted and the checks on accepted ones were skipped.
  EXPECT_GT(created, 0);
}

}  // namespace
}  // namespace kal::test

// The smart-playlist engine beside Debian's sqlite3 tool: on one generated
// catalogue file, the statement the engine ran, with the values it bound,
// is run again by the tool (kal_lower loaded as an extension); the rows and
// the counts must agree.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/smart_playlist/engine.hpp"
#include "core/smart_playlist/rules.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

#ifndef KAL_LOWER_EXTENSION
#error "KAL_LOWER_EXTENSION: the path of the kal_lower extension"
#endif

namespace {

namespace sp = kal::core::smart_playlist;
namespace db = kal::platform::db;
using kal::platform::json::Json;

constexpr const char* tool = "/usr/bin/sqlite3";
// The catalogue has three libraries, so 900 tracks in all. The hand-counted matches in the case
// table depend on this number.
constexpr int tracks_per_library = 300;

// One statement as the engine prepared it: its text and how many values it takes.
struct Statement {
  // The text keeps its placeholders, since sqlite3_sql does not expand bound values. The test has
  // to supply the values separately.
  std::string sql;
  // The highest placeholder index, which tool_rows compares with the number of values it was
  // given.
  int parameters = 0;
};

// A one-connection pool over the same file that records what its connection steps.
class Recorder {
 public:
  // With a single connection, the one traced here is the one that later calls get. The trace holds
  // a bare pointer to this object, so a Recorder must stay where it was built.
  explicit Recorder(const db::ConnectOptions& options) {
    db::PoolOptions one;
    one.max_connections = 1;
    // Keeps the pool from testing the connection on acquire, so that no such check ends up among
    // the recorded statements.
    one.test_before_acquire = false;
    pool_ = db::Pool::open(options, one).value();
    auto conn = pool_->acquire().value();
    sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, &Recorder::on_statement, this);
  }
  // statements_ is declared after pool_ and would be destroyed before it. Closing the pool here
  // ends the tracing while the vector still exists.
  ~Recorder() { pool_->close(); }
  db::Pool& pool() { return *pool_; }
  // Hands over what was recorded and leaves the list empty, so each call covers the time since the
  // previous one.
  std::vector<Statement> take() { return std::exchange(statements_, {}); }

 private:
  // SQLite calls this as a statement starts to run, with the context pointer given at registration
  // and the statement as p. The text is copied into a string because SQLite's own copy goes away
  // with the statement.
  static int on_statement(unsigned, void* self, void* p, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    static_cast<Recorder*>(self)->statements_.push_back(
        {sqlite3_sql(stmt), sqlite3_bind_parameter_count(stmt)});
    return 0;
  }
  std::shared_ptr<db::Pool> pool_;
  std::vector<Statement> statements_;
};

// Writes a bound value as an SQL literal of the same storage class, since the tool receives its
// values as script text.
std::string literal(const sp::Bind& bind) {
  if (std::holds_alternative<std::nullptr_t>(bind)) return "NULL";
  if (const auto* n = std::get_if<std::int64_t>(&bind)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&bind)) {
    std::string text = fmt::format("{}", *d);
    // A whole number may be formatted without a point, and SQLite would read 2 as an INTEGER. It
    // becomes 2.0, while 1.5 or a text with an exponent is left alone.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";  // stays a REAL
    return text;
  }
  std::string quoted = "'";
  // A quote inside SQL text is written twice, so l'été becomes 'l''été'.
  for (char c : std::get<std::string>(bind)) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// The rows of `statement` run by the tool with `binds` as ?1, ?2, …, read
// from its JSON output mode.
Json tool_rows(const kal::test::TempDir& dir, const std::filesystem::path& database,
               const Statement& statement, const std::vector<sp::Bind>& binds) {
  // The shell runs a statement with NULL for a parameter it has no value for, so a missing value
  // would show up as a puzzling difference in rows. Stopping here names the cause instead.
  if (static_cast<int>(binds.size()) != statement.parameters)
    throw std::runtime_error(
        fmt::format("{} values for {} placeholders", binds.size(), statement.parameters));
  // The extension has to be loaded before the statement runs, because the SQL may call kal_lower,
  // which the plain shell does not know.
  std::string script = std::string(".load '") + KAL_LOWER_EXTENSION + "' sqlite3_kallower_init\n";
  // Creates the temporary table from which the shell binds parameters by name; the first value is
  // stored under the key ?1. It lives in the temp schema, so it can be filled although the
  // database is opened read-only.
  script += ".parameter init\n";
  for (std::size_t i = 0; i < binds.size(); ++i)
    script += fmt::format("INSERT INTO temp.sqlite_parameters(key, value) VALUES ('?{}', {});\n", i + 1,
                          literal(binds[i]));
  script += ".mode json\n" + statement.sql + ";\n";
  const auto file = dir.path() / "statement.sql";
  // The stream is a temporary that is flushed and closed at the end of this statement, before the
  // tool reads the file. Each call overwrites the previous script.
  std::ofstream(file) << script;
  const auto run =
      kal::test::run_process({tool, "-readonly", "-bail", database.string(), ".read '" + file.string() + "'"},
                             kal::test::isolated_env(dir.path()));
  // Any text on the error stream counts as a failure, even with exit status 0.
  if (run.timed_out || run.status != 0 || !run.err.empty())
    throw std::runtime_error(fmt::format("sqlite3 exited {}: {}", run.status, run.err));
  // In JSON mode the shell prints nothing when there are no rows, which is not valid JSON, so
  // blank output is turned into an empty array.
  return run.out.find_first_not_of(" \n") == std::string::npos ? Json::array() : Json::parse(run.out);
}

// The statement the recorder saw last.
Statement last(Recorder& recorder) {
  // Empties the recorder and keeps the newest statement, so it must be called right after the
  // engine call of interest and before the next one.
  auto statements = recorder.take();
  if (statements.empty()) throw std::runtime_error("no statement recorded");
  return statements.back();
}

// The generated catalogue (two local libraries and one mirrored from media
// server 7), then values the generator does not write: accented and
// LIKE-special titles, empty genres, plain and custom tags, distinct top
// play counts, recent plays, old additions, missing files.
std::shared_ptr<db::Pool> catalogue(const std::filesystem::path& file) {
  auto pool = kal::test::open_program_database(file);
  // The server row goes in before the mirrored library that refers to it by id 7.
  kal::test::exec(*pool,
                  "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) "
                  "VALUES (7, 1, 'S', 'http://s', 'u', 1)");
  kal::test::CatalogueSpec local;
  local.libraries = 2;
  local.tracks_per_library = tracks_per_library;
  local.albums_per_library = 20;
  local.artists = 25;
  local.seed = 11;
  kal::test::generate_catalogue(*pool, local);
  // Starts from the local settings, so the sizes match, and changes the seed to get different
  // content.
  kal::test::CatalogueSpec remote = local;
  remote.libraries = 1;
  remote.seed = 12;
  remote.name_prefix = "Serveur ";
  remote.server_id = 7;
  kal::test::generate_catalogue(*pool, remote);
  // The title change must come before title_lower is computed, or the keys would belong to the old
  // titles. Play counts of 1000 + rowid fall on rowids 3, 73, up to 843, which makes 13 distinct
  // values, enough for a top 10 without ties. Play dates are set relative to now, so 2 and 10 days
  // stay inside a 30-day window and 45 outside it whenever the test runs. The checkpoint moves the
  // write-ahead log into the database file that the tool opens.
  kal::test::exec(
      *pool,
      "UPDATE library_tracks SET title = CASE rowid % 40 WHEN 1 THEN 'Été' WHEN 2 THEN 'ÉTÉ indien' "
      " WHEN 3 THEN 'Ça ira' WHEN 4 THEN 'Nöel' WHEN 5 THEN 'été' WHEN 6 THEN '100% pur_jus' "
      " WHEN 7 THEN '' WHEN 8 THEN '100 pures' ELSE title END;"
      // The title's list key, as every save of a title writes it.
      "UPDATE library_tracks SET title_lower = kal_lower(title);"
      "UPDATE library_cache SET genre = CASE id % 17 WHEN 0 THEN NULL WHEN 1 THEN '  ' WHEN 2 THEN 'Nöel' "
      " WHEN 3 THEN 'ÉLECTRO-pop' ELSE genre END;"
      "UPDATE library_tracks SET tags = json_set(tags, '$.mood', CASE rowid % 3 WHEN 0 THEN 'Mélancolique' "
      " ELSE 'MÉLANCOLIQUE doux' END) WHERE rowid % 9 IN (0, 1);"
      "UPDATE library_tracks SET tags = json_set(tags, '$.\"label name\"', 'Disques Été') WHERE rowid % 13 = "
      "0;"
      "UPDATE library_tracks SET tags = json_insert(tags, '$.custom_tags[#]', json_array('ÉPOQUE', "
      " CASE rowid % 2 WHEN 0 THEN 'Été 85' ELSE 'Hiver 85' END)) WHERE rowid % 11 = 0;"
      "UPDATE library_tracks SET play_count = 1000 + rowid WHERE rowid % 70 = 3;"
      "UPDATE library_tracks SET play_count = NULL WHERE rowid % 97 = 0;"
      "UPDATE library_tracks SET rating = (rowid % 11) / 2.0 WHERE rowid % 4 = 0;"
      "UPDATE library_tracks SET last_played_at = CASE rowid % 20 WHEN 0 THEN datetime('now', '-2 days') "
      " WHEN 1 THEN datetime('now', '-10 days') WHEN 2 THEN datetime('now', '-45 days') "
      " WHEN 3 THEN NULL ELSE last_played_at END;"
      "UPDATE library_tracks SET created_at = CASE rowid % 6 WHEN 0 THEN '2025-06-01 10:00:00' "
      " WHEN 1 THEN '2024-01-15 08:30:00' ELSE created_at END;"
      "UPDATE library_tracks SET favorite = 1 WHERE rowid % 10 = 0;"
      "UPDATE library_files SET is_available = 0 WHERE rowid % 15 = 0;"
      "PRAGMA wal_checkpoint(TRUNCATE);");
  return pool;
}

// How the engine's rows are held against the tool's.
enum class Compare {
  Ordered,  // the sort is total: the same list
  Set,      // ties or no sort: the same ids
  Size,     // random: the same number of rows
};

struct Case {
  const char* label;
  std::string rules;
  std::optional<std::int64_t> source;
  Compare compare;
  std::optional<std::int64_t> matches;  // counted by hand from the catalogue's updates

  // Set is the default because it holds with or without a sort. Ordered is for cases whose sort
  // leaves no ties, as tied rows may come in either order.
  Case(const char* label, std::string rules, std::optional<std::int64_t> source = std::nullopt,
       Compare compare = Compare::Set, std::optional<std::int64_t> matches = std::nullopt)
      : label(label), rules(std::move(rules)), source(source), compare(compare), matches(matches) {}
};

// The value is raw JSON, so a text brings its own quotes while 30, null or [260, 150] are passed
// bare. The doubled braces are how fmt writes a single one.
std::string rule(const char* field, const char* op, const std::string& value) {
  return fmt::format(R"({{"field":"{}","op":"{}","value":{}}})", field, op, value);
}

// The result is itself a rule object, so groups nest by passing one as a part of another. The tail
// goes in after the closing bracket and has to start with its own comma.
std::string all(const std::vector<std::string>& parts, const char* match = "all",
                const std::string& tail = "") {
  std::string text = fmt::format(R"({{"match":"{}","rules":[)", match);
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + parts[i];
  return text + "]" + tail + "}";
}

std::string any(const std::vector<std::string>& parts) {
  return all(parts, "any");
}

// Reads the id by column name, and at() throws if the engine's statement does not call that column
// library_track_id.
std::vector<std::string> ids(const Json& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) out.push_back(row.at("library_track_id").get<std::string>());
  return out;
}

std::vector<std::string> ids(const std::vector<kal::mapper::playlist::PlaylistTrackView>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.library_track_id);
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SmartEngineTool, EngineAndToolAgree) {
  ASSERT_TRUE(std::filesystem::exists(tool)) << "the sqlite3 package is missing";
  kal::test::TempDir dir;
  const auto file = dir.path() / "kalvestra.db";
  auto pool = catalogue(file);
  // A second pool on the same file, so the statements that built the catalogue are not recorded.
  Recorder recorder(pool->connect_options());

  // Of rowids 1 to 900, 23 have a given remainder by 40. The first case matches 'Été' and 'été',
  // 23 + 23 = 46, but not 'ÉTÉ indien'. The LIKE case matches 'Ça ira' and '100% pur_jus', again
  // 46; if the percent sign acted as a wildcard, '100 pures' would match too and make 69. The
  // reversed pair [260, 150] still has to find tracks, as the checks at the end of the loop demand
  // matches.
  const std::vector<Case> cases = {
      {"is, accents folded", all({rule("title", "is", R"("ÉTÉ")")}), std::nullopt, Compare::Set, 46},
      {"starts_with, this computer", all({rule("title", "starts_with", R"("été")")}), 0},
      {"ends_with, LIKE characters taken literally",
       any({rule("title", "ends_with", R"("IRA")"), rule("title", "contains", R"("100%")"),
            rule("title", "contains", R"("r_j")")}),
       std::nullopt, Compare::Set, 46},
      {"not_contains, is_not, the server",
       all({rule("title", "not_contains", R"("e")"), rule("title", "is_not", R"("nöel")")}), 7},
      {"is_empty over text", any({rule("title", "is_empty", "null"), rule("genre", "is_empty", "null")})},
      {"is_not_empty, contains, is",
       all({rule("genre", "is_not_empty", "null"),
            any({rule("genre", "contains", R"("électro")"), rule("genre", "is", R"("NÖEL")")})})},
      {"plain tags", any({rule("tag:mood", "contains", R"("mélancolique")"),
                          rule("tag:label name", "is", R"("disques été")")})},
      {"custom tags", any({rule("tag:custom:MOOD", "is", R"("calm")"),
                           rule("tag:custom:ÉPOQUE", "starts_with", R"("ÉTÉ")")})},
      {"a tag empty, the server", all({rule("tag:composer", "is_empty", "null")}), 7},
      {"number comparisons", all({rule("play_count", "gt", "30"), rule("play_count", "lte", "1200"),
                                  rule("rating", "gte", R"("2,5")")})},
      {"eq, neq, empty number", any({rule("play_count", "eq", "0"), rule("play_count", "is_empty", "null"),
                                     all({rule("rating", "neq", "0"), rule("rating", "is_not_empty", "null"),
                                          rule("rating", "lt", "1.5")})})},
      {"between, reversed pair",
       all({rule("duration", "between", "[260, 150]"), rule("bitrate", "lt", "1100")})},
      {"text number fields",
       all({rule("year", "between", "[1980, 1999]"), rule("extension", "is_not", R"("mp3")"),
            rule("filename", "contains", R"(" - ")")}),
       0},
      {"in_last", all({rule("last_played_at", "in_last", "30")})},
      {"not_in_last, is_not_empty",
       all({rule("last_played_at", "not_in_last", "30"), rule("last_played_at", "is_not_empty", "null")})},
      {"before, after", any({rule("created_at", "before", R"("2025-01-01")"),
                             all({rule("created_at", "after", R"("2025-05-31")"),
                                  rule("created_at", "before", R"("2025-06-02")")})})},
      {"booleans", any({rule("favorite", "is_true", "null"), rule("is_available", "is_false", "null")})},
      {"booleans false", all({rule("favorite", "is_false", "null"), rule("is_available", "is_true", "null")}),
       7},
      {"in_top_played artist", all({rule("artist", "in_top_played", "3")})},
      {"in_top_played genre, this computer", all({rule("genre", "in_top_played", "2")}), 0},
      {"any inside all, three levels deep",
       all({rule("play_count", "gte", "1"), any({rule("title", "contains", R"("ÉT")"),
                                                 all({rule("genre", "is_not_empty", "null"),
                                                      any({rule("tag:custom:ÉPOQUE", "contains", R"("85")"),
                                                           rule("favorite", "is_true", "null")})})})})},
      {"play_count desc, count 10",
       all({}, "all", R"(,"limit":{"count":10,"sort":"play_count","desc":true})"), std::nullopt,
       Compare::Ordered},
      {"path, count 25, the server", all({}, "all", R"(,"limit":{"count":25,"sort":"path"})"), 7,
       Compare::Ordered},
      // Ties: a count above the matches, so no tie is cut.
      {"custom tag sort with ties", all({rule("tag:custom:ÉPOQUE", "is_not_empty", "null")}, "all",
                                        R"(,"limit":{"count":500,"sort":"tag:custom:MOOD","desc":true})")},
      {"title sort, no count",
       all({rule("album_artist", "is_not_empty", "null"), rule("track_number", "lte", "5")}, "all",
           R"(,"limit":{"sort":"title"})"),
       0},
      {"random, count 20",
       all({rule("play_count", "gte", "1")}, "all", R"(,"limit":{"count":20,"sort":"random"})"), std::nullopt,
       Compare::Size},
      {"everything, the server", all({}), 7, Compare::Set, tracks_per_library},
  };

  const std::int64_t everything = *sp::engine::count(recorder.pool(), sp::SmartRules{}, std::nullopt);
  // Unavailable files are included here: is_available = 0 does not hide a track the way a missing
  // file row does.
  ASSERT_EQ(everything, 3 * tracks_per_library);
  // Drops the statement of the count above, so a case that recorded nothing throws in last instead
  // of picking up this one.
  recorder.take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto rules = sp::smart_rules::from_json(c.rules);
    ASSERT_TRUE(rules.has_value()) << c.rules << ": " << rules.error();
    // Compiled here a second time for the bound values, which the recorded text does not contain.
    const auto where = sp::rules::build_where(*rules).value();
    const auto tail = sp::rules::build_order(*rules).value();

    const auto rows = sp::engine::evaluate(recorder.pool(), *rules, 0, c.source);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // The order must follow the placeholders of the engine's statement: the playlist id, 0 as
    // passed to evaluate, then the conditions, the source if there is one, and the tail. tool_rows
    // notices a wrong number of values but not two that are swapped.
    std::vector<sp::Bind> binds{std::int64_t{0}};
    binds.insert(binds.end(), where.binds.begin(), where.binds.end());
    if (c.source) binds.emplace_back(*c.source);
    binds.insert(binds.end(), tail.binds.begin(), tail.binds.end());
    const auto theirs = ids(tool_rows(dir, file, last(recorder), binds));
    const auto ours = ids(*rows);
    // A random sort gives each run its own selection, so there the number of rows is the one thing
    // that can agree.
    switch (c.compare) {
      case Compare::Ordered:
        EXPECT_EQ(ours, theirs);
        break;
      case Compare::Set:
        EXPECT_EQ(sorted(ours), sorted(theirs));
        break;
      case Compare::Size:
        EXPECT_EQ(ours.size(), theirs.size());
        break;
    }

    const auto total = sp::engine::count(recorder.pool(), *rules, c.source);
    ASSERT_TRUE(total.has_value()) << total.error();
    // The count statement has neither a playlist id nor a tail, so its values are the conditions
    // and the source.
    std::vector<sp::Bind> count_binds = where.binds;
    if (c.source) count_binds.emplace_back(*c.source);
    const Json counted = tool_rows(dir, file, last(recorder), count_binds);
    ASSERT_EQ(counted.size(), 1u);
    // The column has no alias, so the tool names it after the expression. Renaming or respelling
    // it in the engine's statement would make at() throw.
    EXPECT_EQ(*total, counted[0].at("COUNT(*)").get<std::int64_t>());
    // The catalogue gives every condition matches and non-matches.
    if (!rules->root.rules.empty()) {
      EXPECT_GT(*total, 0);
      EXPECT_LT(*total, everything);
    }
    // A limit can cut the rows but not the count, so the rows may be fewer than the total and not
    // more.
    EXPECT_LE(ours.size(), static_cast<std::size_t>(*total));
    if (c.matches) {
      EXPECT_EQ(*total, *c.matches);
    }
  }
  pool->close();
}

}  // namespace

/*
 * Runs SQL through Query on a temporary database and checks binding, decoding, error texts, the
 * statement cache, index hints and transactions. A query goes either to the pool, which lends a
 * connection for that one call, or to a connection held by the test, which is needed where the
 * outcome depends on statements that connection has cached. Rows are read by position or by name,
 * or through a RowReader that chains columns and is checked once at the end. Failures come back as
 * results, compared by kind, code or text.
 */
#include "platform/db/query.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "platform/db/connection.hpp"
#include "platform/db/datetime.hpp"
#include "platform/db/index_hints.hpp"
#include "platform/db/db_support.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using db::Query;

class QueryTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  // The order of the three members matters: file is built from dir, and the pool opens file.
  std::filesystem::path file = dir.path() / "test.db";
  std::shared_ptr<db::Pool> pool = kal::test::open_pool(file);

  // ASSERT_TRUE returns from this helper only. A failed statement is reported, but the calling
  // test goes on, so the checks after it may fail as well.
  void exec(std::string_view sql) {
    auto r = Query(sql).execute(*pool);
    ASSERT_TRUE(r) << r.error().text();
  }
};

TEST_F(QueryTest, EveryConnectionCarriesTheSettings) {
  struct Case {
    const char* pragma;
    std::string expected;
  };
  // SQLite answers with numbers: synchronous 1 is NORMAL, temp_store 2 is MEMORY, and a negative
  // cache_size counts KiB, not pages. foreign_keys and busy_timeout are expected too, although
  // program_options does not name them.
  const Case cases[] = {
      {"PRAGMA journal_mode", "wal"},  {"PRAGMA foreign_keys", "1"}, {"PRAGMA synchronous", "1"},
      {"PRAGMA cache_size", "-64000"}, {"PRAGMA temp_store", "2"},   {"PRAGMA busy_timeout", "5000"},
  };
  // Two connections at once: the second is a fresh one.
  auto a = pool->acquire();
  // Of these settings only the WAL mode is stored in the file. The others belong to a connection
  // and have to be applied to each new one, so checking the first alone would prove little.
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  for (db::Connection* conn : {a->get(), b->get()}) {
    for (const Case& c : cases) {
      // PRAGMAs answer text or integers.
      auto v =
          Query(c.pragma).fetch_one<std::string>(*conn, [](const db::Row& row) -> db::DbResult<std::string> {
            if (auto text = row.get<std::string>(0)) return *text;
            auto n = row.get<std::int64_t>(0);
            if (!n) return db::fail(n.error());
            return std::to_string(*n);
          });
      ASSERT_TRUE(v) << v.error().text();
      EXPECT_EQ(*v, c.expected) << c.pragma;
    }
    // Passing -1 reads the limit without changing it. A statement may bind up to 32766 parameters.
    EXPECT_EQ(sqlite3_limit(conn->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
  }
}

TEST_F(QueryTest, FilesArePrivate) {
  // The write makes SQLite create the -wal and -shm files, which then have to exist beside the
  // database while the pool is open.
  exec("CREATE TABLE t (x)");
  struct stat st {};
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_EQ(::stat((file.string() + suffix).c_str(), &st), 0) << suffix;
    // The mask keeps the nine permission bits. 0600 lets the owner read and write and gives nobody
    // else access, and the two side files must match because they hold database content too.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
}

TEST_F(QueryTest, KalLowerFoldsUnicode) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // ß is already lowercase and stays as it is, without becoming "ss". A null pointer binds as
  // NULL, and the function answers NULL for it.
  const Case cases[] = {{"ÉCOLE", "école"}, {"Straße", "straße"}, {"ABC", "abc"}, {nullptr, std::nullopt}};
  for (const Case& c : cases) {
    auto v = Query("SELECT kal_lower(?)").bind(c.in).fetch_one<std::optional<std::string>>(*pool);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v, c.out);
  }
  // SQLite's own LOWER leaves "É" alone: the reason kal_lower exists.
  EXPECT_EQ(Query("SELECT lower('É')").fetch_one<std::string>(*pool).value(), "É");
}

TEST_F(QueryTest, ErrorTexts) {
  exec("CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER NOT NULL)");
  exec("INSERT INTO t VALUES ('a', 1)");

  auto dup = Query("INSERT INTO t VALUES (?, ?)").bind("a").bind(2).execute(*pool);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "error returned from database: (code: 1555) UNIQUE constraint failed: t.k");
  // Errors carry SQLite's extended code. 1555 is 19 + 6 * 256: the low byte is the general
  // constraint code 19, and the rest says that the primary key was hit.
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_TRUE(dup.error().is_constraint());
  EXPECT_FALSE(dup.error().is_busy());

  // A query that finds nothing is an error only where a row is required, as in fetch_one; it has
  // its own kind and no SQLite code in its text.
  auto none = Query("SELECT n FROM t WHERE k = ?").bind("zz").fetch_one<std::int64_t>(*pool);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, db::ErrorKind::RowNotFound);
  EXPECT_EQ(none.error().text(), "no rows returned by a query that expected to return at least one row");

  auto missing = Query("SELECT * FROM nowhere").execute(*pool);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "error returned from database: (code: 1) no such table: nowhere");

  exec("CREATE TRIGGER no_b BEFORE INSERT ON t WHEN NEW.k = 'b' BEGIN SELECT RAISE(ABORT, 'pas de b'); END");
  auto raised = Query("INSERT INTO t VALUES ('b', 1)").execute(*pool);
  ASSERT_FALSE(raised);
  // 1811 is 19 + 7 * 256, a constraint raised by a trigger. The message is the one given to RAISE,
  // so a trigger can word its own error.
  EXPECT_EQ(raised.error().text(), "error returned from database: (code: 1811) pas de b");

  // The error names the column as the result does, by its alias "name" and not by the table's k.
  auto decode = Query("SELECT k AS name FROM t").fetch_one<std::int64_t>(*pool);
  ASSERT_FALSE(decode);
  EXPECT_EQ(decode.error().kind, db::ErrorKind::ColumnDecode);
  EXPECT_TRUE(decode.error().text().starts_with("error occurred while decoding column \"name\": "))
      << decode.error().text();
}

TEST_F(QueryTest, BoundValuesMustMatchTheParameters) {
  // SQLite itself would read the parameter left unbound as NULL. Here a wrong count in either
  // direction is a Usage error.
  auto few = Query("SELECT ?, ?").bind(1).fetch_one<std::int64_t>(*pool);
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error().kind, db::ErrorKind::Usage);
  auto many = Query("SELECT ?").bind(1).bind(2).fetch_one<std::int64_t>(*pool);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().kind, db::ErrorKind::Usage);
  // One Query runs one statement. A second one is refused instead of being ignored, while a
  // trailing comment, as in the last check, is accepted.
  auto two = Query("SELECT 1; SELECT 2").execute(*pool);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind, db::ErrorKind::Usage);
  EXPECT_TRUE(Query("SELECT 1; -- done\n").execute(*pool));
}

TEST_F(QueryTest, RowMapping) {
  exec("CREATE TABLE r (t TEXT, i INTEGER, f REAL, b BLOB)");
  exec("INSERT INTO r VALUES (NULL, NULL, NULL, NULL)");
  // Taking the value out of the result keeps this one connection lent until the end of the test.
  auto conn = pool->acquire().value();

  // NULL into non-optional fields: "", 0, false, 0.0.
  auto nulls = Query("SELECT t, i, i AS flag, f, b FROM r")
                   .fetch_one<int>(*conn, [](const db::Row& row) -> db::DbResult<int> {
                     // Each field starts with a value that differs from the one expected, so a
                     // column the reader had skipped would show. absent is the opposite case: its
                     // column does not exist, and its first value must survive.
                     std::string t = "x";
                     std::int64_t i = 7;
                     bool flag = true;
                     double f = 1.5;
                     db::Blob b{1};
                     std::optional<std::string> absent = "keep";
                     db::RowReader r(row);
                     r("t", t)("i", i)("flag", flag)("f", f)("b", b).if_present("nope", absent);
                     if (!r) return db::fail(r.error());
                     EXPECT_EQ(t, "");
                     EXPECT_EQ(i, 0);
                     EXPECT_FALSE(flag);
                     EXPECT_EQ(f, 0.0);
                     EXPECT_TRUE(b.empty());
                     EXPECT_EQ(absent, "keep");
                     // The number only satisfies fetch_one; the checks above are what counts, and
                     // a decoding failure has already been returned as an error.
                     return 0;
                   });
  ASSERT_TRUE(nulls) << nulls.error().text();

  // Booleans from integers; the later of two same-named columns wins.
  auto later = Query("SELECT 0 AS x, 5 AS x").fetch_one<bool>(*conn, [](const db::Row& row) {
    // The first x would read as false and the second as true, so the result shows which one was
    // taken. Any nonzero integer, here 5, is true.
    return row.get<bool>("x");
  });
  ASSERT_TRUE(later);
  EXPECT_TRUE(*later);

  // A required column that is absent, a stored type that does not fit.
  struct Bad {
    const char* sql;
    std::string text;
  };
  // Each text is read as a 32-bit integer. Neither a string nor a fraction is converted, and
  // 3000000000 has the right stored type but exceeds the largest value, 2147483647.
  const Bad bad[] = {
      {"SELECT 'abc' AS v",
       "error occurred while decoding column \"v\": mismatched types; a field of INTEGER cannot take a "
       "stored TEXT"},
      {"SELECT 2.5 AS v",
       "error occurred while decoding column \"v\": mismatched types; a field of INTEGER cannot take a "
       "stored REAL"},
      {"SELECT 3000000000 AS v",
       "error occurred while decoding column \"v\": value 3000000000 out of range for a 32-bit integer"},
      {"SELECT 1 AS w", "error occurred while decoding column \"v\": no such column in the result"},
  };
  for (const Bad& c : bad) {
    auto v = Query(c.sql).fetch_one<std::int32_t>(
        *conn, [](const db::Row& row) { return row.get<std::int32_t>("v"); });
    ASSERT_FALSE(v) << c.sql;
    EXPECT_EQ(v.error().text(), c.text);
  }
  // The refusal holds in the other direction too: a stored integer is not turned into text, though
  // SQLite's own column functions would do so.
  auto text_from_int = Query("SELECT 12 AS v").fetch_one<std::string>(*conn);
  ASSERT_FALSE(text_from_int);
  EXPECT_EQ(text_from_int.error().text(),
            "error occurred while decoding column \"v\": mismatched types; a field of TEXT cannot take a "
            "stored INTEGER");

  // Non-finite doubles are written as NULL.
  for (double d : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    auto v = Query("SELECT typeof(?)").bind(d).fetch_one<std::string>(*conn);
    EXPECT_EQ(v.value(), "null");
  }
  EXPECT_EQ(Query("SELECT typeof(?)").bind(1.25f).fetch_one<std::string>(*conn).value(), "real");
  // An empty blob stays a blob, not NULL.
  EXPECT_EQ(Query("SELECT typeof(?)").bind(db::Blob{}).fetch_one<std::string>(*conn).value(), "blob");
  // SQLite returns a null pointer for an empty blob as well as for NULL, so the column type has to
  // tell the two apart when reading back.
  EXPECT_EQ(Query("SELECT ?").bind(db::Blob{}).fetch_one<std::optional<db::Blob>>(*conn).value(),
            std::optional<db::Blob>(db::Blob{}));
  EXPECT_EQ(Query("SELECT typeof(?)").bind(std::optional<int>()).fetch_one<std::string>(*conn).value(),
            "null");
  EXPECT_EQ(Query("SELECT ?").bind(std::int64_t{-5}).fetch_one<std::int64_t>(*conn).value(), -5);
}

TEST(DateTime, Formats) {
  using namespace std::chrono;
  struct Case {
    db::Timestamp t;
    std::string text;
  };
  const sys_days day = sys_days{year{2026} / 2 / 27};
  // The fraction takes no digits, or 3, 6 or 9, the fewest of these that lose nothing: 5 ms gives
  // .005, 1500 microseconds give .001500 and 7 ns give .000000007.
  const Case cases[] = {
      {day + hours{10} + minutes{11} + seconds{12}, "2026-02-27T10:11:12+00:00"},
      {day + milliseconds{5}, "2026-02-27T00:00:00.005+00:00"},
      {day + microseconds{1500}, "2026-02-27T00:00:00.001500+00:00"},
      {day + nanoseconds{7}, "2026-02-27T00:00:00.000000007+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::format_timestamp(c.t), c.text);
    // Parsing has to give back the same instant to the nanosecond.
    EXPECT_EQ(db::parse_timestamp(c.text), c.t) << c.text;
  }
}

TEST(DateTime, Parses) {
  using namespace std::chrono;
  const sys_days day = sys_days{year{2026} / 2 / 27};
  struct Case {
    const char* text;
    std::optional<db::Timestamp> t;
  };
  // A space or a T may separate date and time, the seconds may be left out, and a text without an
  // offset is taken as UTC. An offset is removed to reach UTC: 12:11:12+02:00 is 10:11:12. A
  // fraction counts by place, so .25 is 250 ms. February 30 is refused and does not roll over into
  // March, and a date without a time is refused too.
  const Case cases[] = {
      {"2026-02-27 10:11:12", day + hours{10} + minutes{11} + seconds{12}},
      {"2026-02-27T10:11:12Z", day + hours{10} + minutes{11} + seconds{12}},
      {"2026-02-27T10:11:12.25Z", day + hours{10} + minutes{11} + seconds{12} + milliseconds{250}},
      {"2026-02-27T12:11:12+02:00", day + hours{10} + minutes{11} + seconds{12}},
      {"2026-02-27T08:11:12-02:00", day + hours{10} + minutes{11} + seconds{12}},
      {"2026-02-27 10:11", day + hours{10} + minutes{11}},
      {"2026-02-30 10:11:12", std::nullopt},
      {"2026-02-27", std::nullopt},
      {"27/02/2026 10:11:12", std::nullopt},
      {"2026-02-27T10:11:12+0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(db::parse_timestamp(c.text), c.t) << c.text;
}

TEST_F(QueryTest, DateTimesRoundTrip) {
  using namespace std::chrono;
  // CURRENT_TIMESTAMP writes UTC text with a space and no offset, unlike the bound form, so this
  // column holds both forms and both must be readable.
  exec("CREATE TABLE d (at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, note TEXT)");
  const db::Timestamp t = sys_days{year{2026} / 3 / 1} + hours{1} + milliseconds{20};
  exec("INSERT INTO d (note) VALUES ('default')");
  ASSERT_TRUE(Query("INSERT INTO d (at, note) VALUES (?, 'bound')").bind(t).execute(*pool));
  // Read as a string to show what is stored: bound times are text in the same form as
  // format_timestamp gives.
  EXPECT_EQ(Query("SELECT at FROM d WHERE note = 'bound'").fetch_one<std::string>(*pool).value(),
            "2026-03-01T01:00:00.020+00:00");
  EXPECT_EQ(Query("SELECT at FROM d WHERE note = 'bound'").fetch_one<db::Timestamp>(*pool).value(), t);
  auto stamped = Query("SELECT at FROM d WHERE note = 'default'").fetch_one<db::Timestamp>(*pool);
  ASSERT_TRUE(stamped) << stamped.error().text();
  // The margin of one hour tolerates a slow run, while a time-zone error of a whole hour or more
  // would fail.
  const auto age = duration_cast<seconds>(system_clock::now() - *stamped).count();
  EXPECT_LT(age < 0 ? -age : age, 3600);
  // The stored type is TEXT, as it should be, so the failure comes from parsing and its message
  // quotes the text.
  auto bad = Query("SELECT 'demain' AS at").fetch_one<db::Timestamp>(*pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "error occurred while decoding column \"at\": not a date-time: \"demain\"");
}

TEST_F(QueryTest, StatementsArePreparedOncePerConnection) {
  auto conn = pool->acquire().value();
  // The connection may already hold cached statements, so the test compares with this count and
  // not with zero.
  const std::size_t before = conn->cached_statements();
  // The text stays the same while the bound value changes from 0 to 4, so the five runs add a
  // single cached statement.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Query("SELECT ?").bind(i).fetch_one<std::int64_t>(*conn));
  EXPECT_EQ(conn->cached_statements(), before + 1);
  // A text in use is run on a one-off statement, not corrupted.
  exec("CREATE TABLE n (v INTEGER)");
  exec("INSERT INTO n VALUES (1), (2)");
  std::vector<std::int64_t> seen;
  auto r =
      Query("SELECT v FROM n ORDER BY v").for_each(*conn, [&](const db::Row& row) -> db::DbResult<db::Step> {
        // The outer statement is still being stepped on this connection. Resetting and sharing it
        // for the inner query would disturb the outer loop.
        auto inner = Query("SELECT v FROM n ORDER BY v").fetch_all<std::int64_t>(*conn);
        if (!inner) return db::fail(inner.error());
        // Packs both results in one number. The inner query sees two rows each time, so the outer
        // values 1 and 2 give 1 * 10 + 2 = 12 and 2 * 10 + 2 = 22.
        seen.push_back(row.get<std::int64_t>(0).value() * 10 + static_cast<std::int64_t>(inner->size()));
        return db::Step::Next;
      });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(seen, (std::vector<std::int64_t>{12, 22}));
}

// A statement naming an index marked absent runs without that hint (and only
// that one) until the index is back, on the same connection's cache.
TEST_F(QueryTest, AHintNamingAnAbsentIndexIsLeftOut) {
  exec("CREATE TABLE h (a INTEGER, b INTEGER)");
  exec("CREATE INDEX h_a ON h(a)");
  exec("CREATE INDEX h_b ON h(b)");
  exec("INSERT INTO h VALUES (1, 2), (3, 4)");
  // INDEXED BY is strict: SQLite fails the statement if the named index is missing and does not
  // choose another plan.
  const std::string sql = "SELECT SUM(a) FROM h INDEXED BY h_a WHERE a > 0";
  auto conn = pool->acquire().value();
  // The sum is 1 + 3. This run also puts the hinted statement in the connection's cache, which the
  // run after the drop must not trip over.
  ASSERT_EQ(Query(sql).fetch_one<std::int64_t>(*conn).value(), 4);
  const std::vector<std::string> gone{"h_a"};
  // The index is marked absent before it is dropped, and below it is marked present only after it
  // has been created again. A statement prepared at any moment between finds no hint for a missing
  // index.
  db::mark_indexes_absent(gone);
  ASSERT_TRUE(Query("DROP INDEX h_a").execute(*conn));
  auto r = Query(sql).fetch_one<std::int64_t>(*conn);
  EXPECT_TRUE(r && *r == 4) << (r ? "" : r.error().text());
  // The other index keeps its hint; a longer name is another index.
  EXPECT_EQ(db::without_absent_index_hints("SELECT 1 FROM h INDEXED BY h_b"), std::nullopt);
  EXPECT_EQ(db::without_absent_index_hints("SELECT 1 FROM h INDEXED BY h_ab"), std::nullopt);
  // nullopt means that the text can be used unchanged. Where a hint has to go, a new text is
  // returned, and only the INDEXED BY clause for h_a is cut; the other hint and its alias stay.
  EXPECT_EQ(db::without_absent_index_hints("SELECT 1 FROM h INDEXED BY h_a, h INDEXED BY h_b AS x"),
            "SELECT 1 FROM h, h INDEXED BY h_b AS x");
  ASSERT_TRUE(Query("CREATE INDEX h_a ON h(a)").execute(*conn));
  db::mark_index_present("h_a");
  EXPECT_EQ(db::without_absent_index_hints(sql), std::nullopt);
  EXPECT_EQ(Query(sql).fetch_one<std::int64_t>(*conn).value(), 4);
  // Prepared with its hint again: the index gone unannounced fails it.
  ASSERT_TRUE(Query("DROP INDEX h_a").execute(*conn));
  // Nobody marked the index absent this time, so the hint is still in the text and SQLite reports
  // it. Hints are left out by the marks, not by looking at the schema.
  auto hinted = Query(sql).fetch_one<std::int64_t>(*conn);
  ASSERT_FALSE(hinted);
  EXPECT_NE(hinted.error().text().find("no such index: h_a"), std::string::npos) << hinted.error().text();
}

// Texts bound in place bind as their copies would; the column names a
// cached statement keeps follow its table when it is prepared again.
TEST_F(QueryTest, TextsBoundInPlaceAndKeptColumnNames) {
  auto conn = pool->acquire().value();
  // The strings behind text_ref are declared here so that they outlive the queries that read them.
  const std::string empty;
  const std::optional<std::string> none, word = "Été";
  // The template keyword is required because the type of bind(value) depends on the type of value.
  const auto type_of = [&](auto value) {
    return Query("SELECT typeof(?)").bind(value).template fetch_one<std::string>(*conn).value();
  };
  EXPECT_EQ(type_of(db::text_ref(empty)), "text");
  // A default string_view has a null data pointer, which SQLite would bind as NULL. It must still
  // count as empty text; only the empty optional below becomes NULL.
  EXPECT_EQ(type_of(db::text_ref(std::string_view())), "text");
  EXPECT_EQ(type_of(db::text_ref(none)), "null");
  EXPECT_EQ(Query("SELECT ? || ?").bind(db::text_ref(word)).bind(db::text_ref(std::string_view("x", 1)))
                .fetch_one<std::string>(*conn)
                .value(),
            "Étéx");

  exec("CREATE TABLE c (a INTEGER, b TEXT)");
  exec("INSERT INTO c VALUES (1, 'un'), (2, 'deux')");
  // Runs the same SELECT * text each time on the one held connection, so the second call meets the
  // statement and the column names kept from the first.
  const auto read = [&](bool with_z) {
    return Query("SELECT * FROM c ORDER BY a").fetch_all<std::string>(*conn, [&](const db::Row& row) {
      // Out of the columns' order, and a column that only the second run has.
      db::RowReader r(row);
      std::string b, z = "-";
      std::int64_t a = 0;
      // A missing z leaves the dash in place, so the first row reads 1 + "un" + "-" = "1un-".
      r("b", b)("a", a).if_present("z", z);
      if (!r) return db::DbResult<std::string>(db::fail(r.error()));
      EXPECT_EQ(row.find("z").has_value(), with_z);
      return db::DbResult<std::string>(std::to_string(a) + b + z);
    });
  };
  EXPECT_EQ(read(false).value(), (std::vector<std::string>{"1un-", "2deux-"}));
  // Goes through the pool while conn is lent, so another connection changes the table. SQLite
  // prepares the cached statement again on its next run, now with three columns, and the kept
  // names must be renewed with it. The default fills z in the existing rows.
  exec("ALTER TABLE c ADD COLUMN z TEXT DEFAULT 'z'");
  EXPECT_EQ(read(true).value(), (std::vector<std::string>{"1unz", "2deuxz"}));
  // Two columns of one name: the later one, run after run.
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(Query("SELECT 0 AS x, 5 AS x").fetch_one<std::int64_t>(*conn, [](const db::Row& row) {
      return row.get<std::int64_t>("x");
    }).value(), 5);
}

// Once ended, a transaction runs nothing: the connection it took from the pool
// is back there, perhaps lent to another thread or closed.
TEST_F(QueryTest, AnEndedTransactionRunsNothing) {
  exec("CREATE TABLE e (v INTEGER)");
  auto committed = db::Transaction::begin_write(*pool);
  ASSERT_TRUE(committed);
  ASSERT_TRUE(Query("INSERT INTO e VALUES (1)").execute(*committed));
  ASSERT_TRUE(committed->commit());
  auto rolled_back = db::Transaction::begin_read(*pool);
  ASSERT_TRUE(rolled_back);
  ASSERT_TRUE(rolled_back->rollback());
  // The third way to end: moving hands the open transaction to moved and leaves source with
  // nothing to run on.
  auto source = db::Transaction::begin_write(*pool);
  ASSERT_TRUE(source);
  db::Transaction moved = std::move(*source);

  // Each of the three must refuse with a Usage error. The write lock is still held by moved at
  // this point, and a statement that really reached the database would report something else.
  for (db::Transaction* tx : {&*committed, &*rolled_back, &*source}) {
    auto write = Query("INSERT INTO e VALUES (2)").execute(*tx);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().kind, db::ErrorKind::Usage);
    EXPECT_EQ(write.error().text(), "statement misuse: the transaction has already ended");
  }
  ASSERT_TRUE(moved.rollback());
  // Only the committed row is there; none of the three refused inserts was written.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM e").fetch_one<std::int64_t>(*pool).value(), 1);
}

TEST_F(QueryTest, ExecuteReportsChanges) {
  exec("CREATE TABLE c (id INTEGER PRIMARY KEY, v TEXT)");
  auto ins = Query("INSERT INTO c (v) VALUES (?), (?)").bind("a").bind("b").execute(*pool);
  ASSERT_TRUE(ins);
  // One statement inserts two rows, with ids 1 and 2, so the count is two and the last id is 2.
  EXPECT_EQ(ins->rows_affected, 2u);
  EXPECT_EQ(ins->last_insert_rowid, 2);
}

TEST_F(QueryTest, Transactions) {
  exec("CREATE TABLE x (v INTEGER)");
  {
    auto tx = db::Transaction::begin_write(*pool);
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(Query("INSERT INTO x VALUES (1)").execute(*tx));
    // Dropped without commit: rolled back.
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM x").fetch_one<std::int64_t>(*pool).value(), 0);

  // Commits when the callback returns a value and rolls back when it returns an error; the
  // callback itself calls neither.
  auto committed = db::with_write_transaction(*pool, [](db::Transaction& tx) -> db::DbResult<int> {
    if (auto r = Query("INSERT INTO x VALUES (2)").execute(tx); !r) return db::fail(r.error());
    EXPECT_GT(tx.lock_held().count(), 0);
    return 2;
  });
  ASSERT_TRUE(committed);
  auto failed = db::with_write_transaction(*pool, [](db::Transaction& tx) -> db::DbResult<void> {
    if (auto r = Query("INSERT INTO x VALUES (3)").execute(tx); !r) return db::fail(r.error());
    return db::fail(db::DbError::row_not_found());
  });
  ASSERT_FALSE(failed);
  // Only the committed 2 is left. Had the 3 from the failed callback stayed, the sum would be 5.
  EXPECT_EQ(Query("SELECT SUM(v) FROM x").fetch_one<std::int64_t>(*pool).value(), 2);

  // A read transaction keeps its snapshot while another connection commits.
  auto read = db::Transaction::begin_read(*pool);
  ASSERT_TRUE(read);
  // Counting before the insert makes sure that the snapshot is already fixed when the other
  // connection commits.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM x").fetch_one<std::int64_t>(*read).value(), 1);
  // The read transaction holds its connection, so the pool lends another one. The write-ahead
  // journal lets it commit while the reader is still open.
  ASSERT_TRUE(Query("INSERT INTO x VALUES (4)").execute(*pool));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM x").fetch_one<std::int64_t>(*read).value(), 1);
  ASSERT_TRUE(read->commit());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM x").fetch_one<std::int64_t>(*pool).value(), 2);
  // The first commit ended the transaction, so a second one reports failure.
  EXPECT_FALSE(read->commit());
}

}  // namespace

#include "platform/db/migrate.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations.hpp"
#include "platform/db/db_support.hpp"
#include "platform/db/query.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using db::Query;

const db::MigrationSource first{202601010001, "create a", "CREATE TABLE a (v INTEGER);"};
const db::MigrationSource second{202601020001, "create b",
                                 "CREATE TABLE b (v INTEGER); INSERT INTO b VALUES (1);"};
const db::MigrationSource third{202601030001, "create c", "CREATE TABLE c (v INTEGER);"};

std::string hex(const db::Blob& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto byte : b) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

class MigrateTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  std::shared_ptr<db::Pool> pool = kal::test::open_pool(dir.path() / "m.db");

  db::DbResult<void> run(std::initializer_list<db::MigrationSource> list) {
    const std::vector<db::MigrationSource> sources(list);
    db::Migrator migrator(sources);
    auto conn = pool->acquire();
    if (!conn) return db::fail(conn.error());
    return migrator.run(**conn);
  }
  std::vector<std::int64_t> versions() {
    return Query("SELECT version FROM _kal_migrations ORDER BY version")
        .fetch_all<std::int64_t>(*pool)
        .value();
  }
  bool has_table(const char* name) {
    return Query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?")
               .bind(name)
               .fetch_one<std::int64_t>(*pool)
               .value() == 1;
  }
};

TEST_F(MigrateTest, AppliesAndRecordsEachMigrationOnce) {
  ASSERT_TRUE(run({second, first}));
  EXPECT_EQ(versions(), (std::vector<std::int64_t>{first.version, second.version}));
  struct Row {
    std::string description;
    bool success;
    db::Blob checksum;
    std::int64_t execution_time;
    db::Timestamp installed_on;
  };
  auto rows = Query("SELECT * FROM _kal_migrations ORDER BY version")
                  .fetch_all<Row>(*pool, [](const db::Row& row) -> db::DbResult<Row> {
                    Row r{};
                    db::RowReader read(row);
                    read("description", r.description)("success", r.success)("checksum", r.checksum)(
                        "execution_time", r.execution_time)("installed_on", r.installed_on);
                    if (!read) return db::fail(read.error());
                    return r;
                  });
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].description, "create a");
  EXPECT_TRUE((*rows)[0].success);
  EXPECT_EQ((*rows)[0].checksum.size(), 48u);
  const auto sum = db::checksum_of(first.sql);
  EXPECT_EQ((*rows)[0].checksum, db::Blob(sum.begin(), sum.end()));
  EXPECT_GE((*rows)[0].execution_time, 0);

  // A second run applies nothing.
  ASSERT_TRUE(run({first, second}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM b").fetch_one<std::int64_t>(*pool).value(), 1);
}

TEST_F(MigrateTest, AppliesAMissingEarlierVersion) {
  ASSERT_TRUE(run({first, third}));
  ASSERT_TRUE(run({first, second, third}));
  EXPECT_EQ(versions(), (std::vector<std::int64_t>{first.version, second.version, third.version}));
  EXPECT_TRUE(has_table("b"));
}

TEST_F(MigrateTest, RefusesAnUnknownAppliedVersion) {
  ASSERT_TRUE(run({first, second, third}));
  auto r = run({first});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, db::ErrorKind::Migrate);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::VersionMissing);
  EXPECT_EQ(r.error().version, second.version);
}

TEST_F(MigrateTest, RefusesAChangedChecksum) {
  ASSERT_TRUE(run({first}));
  db::MigrationSource changed = first;
  changed.sql = "CREATE TABLE a (v INTEGER); ";
  auto r = run({changed, second});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::VersionMismatch);
  EXPECT_EQ(r.error().version, first.version);
  EXPECT_FALSE(has_table("b"));
}

TEST_F(MigrateTest, RefusesAPartlyAppliedMigration) {
  ASSERT_TRUE(run({first, second}));
  ASSERT_TRUE(Query("UPDATE _kal_migrations SET success = FALSE WHERE version = ?")
                  .bind(second.version)
                  .execute(*pool));
  auto r = run({first, second, third});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::Dirty);
  EXPECT_EQ(r.error().version, second.version);
  EXPECT_FALSE(has_table("c"));
}

TEST_F(MigrateTest, AFailingScriptIsRolledBack) {
  const db::MigrationSource broken{202601020001, "broken",
                                   "CREATE TABLE b (v INTEGER); INSERT INTO nowhere VALUES (1);"};
  auto r = run({first, broken, third});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::Execute);
  EXPECT_EQ(r.error().version, broken.version);
  EXPECT_EQ(r.error().code, 1);
  EXPECT_NE(r.error().text().find("no such table: nowhere"), std::string::npos) << r.error().text();
  EXPECT_EQ(versions(), (std::vector<std::int64_t>{first.version}));
  EXPECT_TRUE(has_table("a"));
  EXPECT_FALSE(has_table("b"));
  EXPECT_FALSE(has_table("c"));
}

// The checksum binds the text: a changed byte makes every user database
// refuse to open. Pin the embedded migrations.
TEST(EmbeddedMigrations, ChecksumsArePinned) {
  struct Case {
    std::int64_t version;
    const char* description;
    const char* sha384;
  };
  const Case pinned[] = {
      {202602270001, "initialize",
       "18994bae209e1fa3f55bfded34b76d7836e4a994128d46e97b3d35367d67d560be565f98f0b8aac6e095c6008c575a4a"},
  };
  const auto list = kal::migrations::embedded();
  ASSERT_EQ(list.size(), std::size(pinned));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, pinned[i].version);
    EXPECT_EQ(list[i].description, pinned[i].description);
    const auto sum = db::checksum_of(list[i].sql);
    EXPECT_EQ(hex(db::Blob(sum.begin(), sum.end())), pinned[i].sha384) << list[i].version;
  }
}

}  // namespace

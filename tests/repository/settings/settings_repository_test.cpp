/*
 * Exercises the key and value store of SettingsRepository on the database of a freshly opened
 * application state. The calls are made through the pool, a held connection and a write
 * transaction, and the results must show the same data and the usual transaction rules. Missing
 * keys, empty texts and NULL values are told apart where the repository does so.
 */
#include "repository/settings/settings_repository.hpp"

#include <gtest/gtest.h>

#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "state/app_state.hpp"
#include "support/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::repository::settings::SettingsRepository;

class SettingsRepositoryTest : public ::testing::Test {
 protected:
  // Must come before state, which is opened inside this folder during construction and destroyed
  // before it.
  kal::test::TempDir dir;
  kal::state::AppState state = kal::test::open_app_state(dir.path());
};

TEST_F(SettingsRepositoryTest, GetSetAndGetAll) {
  EXPECT_EQ(SettingsRepository::get(state.pool, "gapless").value(), std::nullopt);
  // A stored empty text is a value, not an absent key; the next set on the same key replaces it.
  ASSERT_TRUE(SettingsRepository::set(state.pool, "gapless", ""));
  EXPECT_EQ(SettingsRepository::get(state.pool, "gapless").value(), std::optional<std::string>(""));
  ASSERT_TRUE(SettingsRepository::set(state.pool, "gapless", "false"));
  ASSERT_TRUE(SettingsRepository::set(state.pool, "Zeta", "1"));
  ASSERT_TRUE(SettingsRepository::set(state.pool, "alpha", "é"));
  EXPECT_EQ(SettingsRepository::get(state.pool, "gapless").value(), std::optional<std::string>("false"));

  auto all = SettingsRepository::get_all(state.pool);
  ASSERT_TRUE(all) << all.error().text();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Byte order: capitals first.
  EXPECT_EQ(*all, (Pairs{{"Zeta", "1"}, {"alpha", "é"}, {"gapless", "false"}}));
}

TEST_F(SettingsRepositoryTest, ANullValueReadsAsEmpty) {
  ASSERT_TRUE(db::Query("INSERT INTO settings (key, value) VALUES ('n', NULL)").execute(state.pool));
  EXPECT_EQ(SettingsRepository::get(state.pool, "n").value(), std::optional<std::string>(""));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // A NULL row is listed with an empty value, not left out. The list holds just this pair, so the
  // table starts without settings.
  EXPECT_EQ(SettingsRepository::get_all(state.pool).value(), (Pairs{{"n", ""}}));
}

TEST_F(SettingsRepositoryTest, RunsOnAHeldConnectionOrATransaction) {
  auto conn = state.pool->acquire().value();
  ASSERT_TRUE(SettingsRepository::set(conn, "k", "held"));
  EXPECT_EQ(SettingsRepository::get(*conn, "k").value(), std::optional<std::string>("held"));
  // The connection is let go before the write transaction asks the pool for one.
  conn.release();
  {
    // There is no commit, so leaving this block undoes the write. Inside it the transaction sees
    // its own value; afterwards the pool reads "held" again.
    auto tx = db::Transaction::begin_write(*state.pool).value();
    ASSERT_TRUE(SettingsRepository::set(tx, "k", "rolled back"));
    EXPECT_EQ(SettingsRepository::get(tx, "k").value(), std::optional<std::string>("rolled back"));
  }
  EXPECT_EQ(SettingsRepository::get(state.pool, "k").value(), std::optional<std::string>("held"));
}

TEST_F(SettingsRepositoryTest, ErrorsAreTheDatabaseLayers) {
  ASSERT_TRUE(db::Query("DROP TABLE settings").execute(state.pool));
  auto r = SettingsRepository::get(state.pool, "k");
  ASSERT_FALSE(r);
  // The database's text arrives unchanged, without words added by the repository.
  EXPECT_EQ(r.error().text(), "error returned from database: (code: 1) no such table: settings");
}

}  // namespace

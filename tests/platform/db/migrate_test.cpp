/*
 * Runs the migrator over small scripts on a temporary database and checks both the error it
 * returns and the tables it leaves. The fixture opens one pool per test, and each run builds a new
 * Migrator, so what passes from one run to the next is the database itself, above all the
 * _kal_migrations table. The refusal tests therefore run once to record a state, change the list
 * or the record, then run again. A last test needs no database: it compares the embedded
 * migrations with a pinned table of versions, descriptions and SHA-384 digests.
 */
#include "platform/db/migrate.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations.hpp"
#include "platform/db/db_support.hpp"
#include "platform/db/query.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using db::Query;

// The versions rise from first to third, and the expected lists below are written in that order to
// match the ORDER BY in versions().
const db::MigrationSource first{202601010001, "create a", "CREATE TABLE a (v INTEGER);"};
// The inserted row makes a repeat visible: b holds one row after one run of this script.
const db::MigrationSource second{202601020001, "create b",
                                 "CREATE TABLE b (v INTEGER); INSERT INTO b VALUES (1);"};
// Stays pending in several tests, where a missing table c proves that a refusal or a failure kept
// later scripts from running.
const db::MigrationSource third{202601030001, "create c", "CREATE TABLE c (v INTEGER);"};

// Writes two lowercase digits per byte, high half first: the byte 0x0f gives "0f", and a 48-byte
// checksum gives 96 characters. The case matters, because the result is compared as text with the
// pinned digests.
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
  // Declared after dir because its initialiser uses the directory; members are destroyed in
  // reverse, so the fixture lets go of the pool before the directory.
  std::shared_ptr<db::Pool> pool = kal::test::open_pool(dir.path() / "m.db");

  // Hands the scripts over in the order given, without sorting them. The vector is declared before
  // the migrator and so outlives it, and the lent connection goes back to the pool when conn is
  // destroyed. A failed acquire is returned as an error of the same type, so a test that expects a
  // refusal should also check the kind or the migrate code.
  db::DbResult<void> run(std::initializer_list<db::MigrationSource> list) {
    const std::vector<db::MigrationSource> sources(list);
    db::Migrator migrator(sources);
    auto conn = pool->acquire();
    if (!conn) return db::fail(conn.error());
    return migrator.run(**conn);
  }
  // Lists every recorded row whatever its success flag, so a version marked as failed would appear
  // here too.
  std::vector<std::int64_t> versions() {
    return Query("SELECT version FROM _kal_migrations ORDER BY version")
        .fetch_all<std::int64_t>(*pool)
        .value();
  }
  // COUNT answers one row even when nothing matches, so an absent table gives 0 and not a "no
  // rows" error. The type filter keeps an index or a view of the same name from counting.
  bool has_table(const char* name) {
    return Query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?")
               .bind(name)
               .fetch_one<std::int64_t>(*pool)
               .value() == 1;
  }
};

TEST_F(MigrateTest, AppliesAndRecordsEachMigrationOnce) {
  // The later version comes first on purpose. The two scripts do not depend on each other and
  // versions() sorts its answer, so the next check proves that both were recorded, not in which
  // order they ran.
  ASSERT_TRUE(run({second, first}));
  EXPECT_EQ(versions(), (std::vector<std::int64_t>{first.version, second.version}));
  struct Row {
    std::string description;
    bool success;
    db::Blob checksum;
    std::int64_t execution_time;
    db::Timestamp installed_on;
  };
  // Columns are looked up by name, so their order in the table is free even with SELECT *.
  auto rows = Query("SELECT * FROM _kal_migrations ORDER BY version")
                  .fetch_all<Row>(*pool, [](const db::Row& row) -> db::DbResult<Row> {
                    Row r{};
                    db::RowReader read(row);
                    // Each call reads one column and hands back the reader for the next, so a
                    // single check after the chain covers all five columns.
                    read("description", r.description)("success", r.success)("checksum", r.checksum)(
                        "execution_time", r.execution_time)("installed_on", r.installed_on);
                    if (!read) return db::fail(read.error());
                    return r;
                  });
  // Has to stop the test on failure, since the lines below dereference rows; the size check after
  // it guards the indexing in the same way.
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].description, "create a");
  EXPECT_TRUE((*rows)[0].success);
  // SHA-384 yields 384 bits, which is 48 bytes.
  EXPECT_EQ((*rows)[0].checksum.size(), 48u);
  const auto sum = db::checksum_of(first.sql);
  // The recorded checksum must equal the digest of the script text exactly as it stands in the
  // source.
  EXPECT_EQ((*rows)[0].checksum, db::Blob(sum.begin(), sum.end()));
  // Zero is a valid time: a script this short may take less than one recorded unit.
  EXPECT_GE((*rows)[0].execution_time, 0);

  // A second run applies nothing.
  ASSERT_TRUE(run({first, second}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM b").fetch_one<std::int64_t>(*pool).value(), 1);
}

TEST_F(MigrateTest, AppliesAMissingEarlierVersion) {
  ASSERT_TRUE(run({first, third}));
  // second is lower than the highest recorded version and still runs. What is pending is decided
  // by which versions are recorded, not by comparing with the largest one.
  ASSERT_TRUE(run({first, second, third}));
  EXPECT_EQ(versions(), (std::vector<std::int64_t>{first.version, second.version, third.version}));
  EXPECT_TRUE(has_table("b"));
}

TEST_F(MigrateTest, RefusesAnUnknownAppliedVersion) {
  ASSERT_TRUE(run({first, second, third}));
  // Both second and third are now recorded but unknown to the list. The error carries the lower of
  // the two.
  auto r = run({first});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, db::ErrorKind::Migrate);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::VersionMissing);
  EXPECT_EQ(r.error().version, second.version);
}

TEST_F(MigrateTest, RefusesAChangedChecksum) {
  ASSERT_TRUE(run({first}));
  db::MigrationSource changed = first;
  // The only change is a space after the semicolon. The SQL means the same, yet the digest
  // differs, which is enough for a refusal.
  changed.sql = "CREATE TABLE a (v INTEGER); ";
  auto r = run({changed, second});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::VersionMismatch);
  EXPECT_EQ(r.error().version, first.version);
  // second was pending and valid, so a missing b shows that the mismatch in an earlier migration
  // stopped the run before second took effect.
  EXPECT_FALSE(has_table("b"));
}

TEST_F(MigrateTest, RefusesAPartlyAppliedMigration) {
  ASSERT_TRUE(run({first, second}));
  // The flag is cleared by hand because a failing script leaves no row behind, as the rollback
  // test below shows. Table b itself stays in place; only its record changes.
  ASSERT_TRUE(Query("UPDATE _kal_migrations SET success = FALSE WHERE version = ?")
                  .bind(second.version)
                  .execute(*pool));
  auto r = run({first, second, third});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::Dirty);
  EXPECT_EQ(r.error().version, second.version);
  // third has nothing wrong with it, but one dirty version blocks every pending script.
  EXPECT_FALSE(has_table("c"));
}

TEST_F(MigrateTest, AFailingScriptIsRolledBack) {
  // Takes the place and the version of second. Its first statement succeeds and its second fails,
  // so table b exists at the moment of failure and only a rollback can remove it.
  const db::MigrationSource broken{202601020001, "broken",
                                   "CREATE TABLE b (v INTEGER); INSERT INTO nowhere VALUES (1);"};
  auto r = run({first, broken, third});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().migrate, db::MigrateKind::Execute);
  EXPECT_EQ(r.error().version, broken.version);
  // 1 is SQLITE_ERROR, the general SQLite code for a bad statement, here an unknown table.
  EXPECT_EQ(r.error().code, 1);
  EXPECT_NE(r.error().text().find("no such table: nowhere"), std::string::npos) << r.error().text();
  // Neither the broken version nor the one after it is recorded, so a later run with a corrected
  // script would find both still pending.
  EXPECT_EQ(versions(), (std::vector<std::int64_t>{first.version}));
  // first was complete before the broken script began and is kept: the rollback covers one
  // migration, not the whole run.
  EXPECT_TRUE(has_table("a"));
  EXPECT_FALSE(has_table("b"));
  EXPECT_FALSE(has_table("c"));
}

// The checksum binds the text: a changed byte makes every user database
// refuse to open. Pin the embedded migrations.
TEST(EmbeddedMigrations, ChecksumsArePinned) {
  // One entry per embedded migration. Adding a migration means adding its version, description and
  // lowercase digest here. The digest of an existing entry has to stay, since databases that
  // applied the migration have recorded it and a differing one is refused with VersionMismatch.
  struct Case {
    std::int64_t version;
    const char* description;
    const char* sha384;
  };
  // Entries are matched with the embedded list by position, not by version, so they must stand in
  // the order in which embedded() returns them, which is rising version.
  const Case pinned[] = {
      {202602270001, "initialize",
       "521344529fb001cb542a728e0975ba8cc81f00f09aa4fe4b081a559bc528da9afabb3c986667b5e153b19033484959a6"},
      {202605010001, "add lyrics table",
       "e2f66c6c56dae55f22d363adedbf8175e9085be583059817997dbc84861e447ef1083ef32f9b03187204c4681a4ee1fd"},
      {202608100001, "add default library",
       "7bda5461759ecc6a11d3d2fdfa16d4a9fb33560b36f73c2926241084ce1cf5fecf171e545416e97b992c9c6399b331bf"},
      {202608170001, "add batch journal",
       "10c646fc73581a894d5b9d26fae94dfd133f849cf387768dc825790db3ff8e0f6b9ec6e66d04516d1226f48fa2fc41c7"},
      {202608170002, "add tag journal",
       "45a0287dc4fe292e4214e5a4b5b96c5245e520fe935cb50d0a025d5a2f0d21483c62b872b6dbf7d85f30fa80856abf5c"},
      {202608220001, "rating decimal",
       "9ee51aa26ce99997dff902f36a22df2d401d163fcadea1e4e07b818f4a6c4c9f2f798fed364c55c09bf42863cc2647e1"},
      {202608240001, "smart playlists",
       "1314cb22ca45b7eef62d3fe814e4591def519a6f61d4aeeb6a164018ff8fda8ceddda797b7f73845cc727a30dbc102cb"},
      {202609240001, "album identite dossier",
       "f91e439ee3465c8ac88d8de0bdf432e38d897074f8bd8e79bc62e04d23e24de92909be6dbae44959947b9adcb495eb57"},
      {202609300001, "library pins",
       "5a3fba386c73021ce02858fc2b60d4e17b8d1e416fa1773b723ff0c72e55f731e298871f5fc393bd7bd8b2971df7db58"},
      {202610040001, "playlists epinglees",
       "16a338cf5d07e2e369db1312a531b0d8f84d11716b20ee9681a56acc169bbb387ff3a776615b14cae6a158a6d48df08c"},
      {202610040002, "mix",
       "e56d4a334f6166decdae661776b21ee7bcb31275fada8d3c5838f458977dfe68d870a6dbb41a301c373ea344168f9282"},
      {202610210001, "podcasts",
       "d1dfd9716bb40daa17ab8bcf96a64f42ae7f5c7bd8c7fe0eee58721c184b8ac5c942470061845634037de48e4a07b70e"},
      {202610210002, "podcast local path",
       "622188bf22d4d26247daaec81dad541a2b1fb8128999a8825c88f75811ac42a841bdec88ab94219a180caaab0305ab55"},
      {202610210003, "podcast pinned",
       "8ab0d5d2d7115376e41a6dfdd039b98cd19e83a6c4659e62158eee3dadaeff85418da96ba0c066e5733d0a5b7e617aa4"},
      {202610210004, "radios",
       "0de0933134bec63935e4ade3dbff165be80d718a3ae3010ed423e44f001ab51617b291d3be00081e7f025d377e509aae"},
      {202610210005, "radio recent",
       "c19c99bd065a570ddd74789aca49ed25027f7cb9e3b2bf9f36d9c0e866f815c709ddcfc6fd73b9e9538c1a5f81b0c1b6"},
      {202610210006, "media servers",
       "66186902d422b0e2f0cd402563e07d6131f763e250125788680be575d3fdca2addf0bd48504cfd944f1912f15273b920"},
      {202610220001, "server outbox",
       "0da15ad21c7362ab3cf6573cebd6ae33ebed0577b4e9d81d487f85b8e066483926d6281a4a9a1be1f6fdd7585c090e2a"},
      {202610220002, "server playlists",
       "50166b18a34281702f626ddc0a8c69e4dd14cd1763e57247a917fddb417bb1ba7d7d943f29b7ce45783fcfd5e6de8d73"},
      {202610220003, "offline tracks",
       "bc950c01696e531e53f89b1c9f36bf9ce1af34cf59a09ebeb4fb1a4665c41e3e9c9c4aa4b8bf79bd0485e125fa8e8028"},
      {202610220004, "radio titles",
       "a3366da1cdce2c673e10c5f3cb368a7d286046bddb331ccf1148522af984a3c1143b08269c33f0b1b5e0d7ebefd4eec6"},
      {202610220005, "remote paths",
       "bc04c4c30755c82282e762fee2927bf9f899c6007e29277b04216ce9c47a829becba5d5429cec009f65876b0bf27cb5e"},
      {202610230001, "sources",
       "83de190e4c0e4a1595896db50bf0b1a00e6a98ca389f1fef3102b5f7666c0659acf9cfffa7a9b82a80b8381f8b59ac1f"},
      {202610230002, "server pin playlists",
       "4632c407a805ae618e7598258003cbb2fb6abe981592301e600e261eed1f07f84cc9a419aa34af101d10cbc1200a0a3d"},
      {202610230003, "recent per profile",
       "38476e9178e67c10d3001307b2da661e464012986978b3972c034aa3abab5ff325b4f3fdb375b3180c16cd6d9496dad7"},
      {202610230004, "server device id",
       "920b4e86be06f8c803341d6b0a23b851da4553a49ad6a4bab5344bdadec3bff43cfc87c829ea7465c15b0560f24a4976"},
      {202610260001, "podcast listen hidden",
       "e84b89911d1eb2de1a6f9877145c3e7188944b25ba483328670c3d01d904bd61d807b70f94385f90b5717f0fb7d9dc48"},
      {202610260002, "scrobble",
       "58d269e70c267fadb22b4025e295f93d1a9c1dc9ec14e98140159c6a08fc480305ebbc27f9b4c2761584b04c0acbfc45"},
      {202610260003, "podcast speed",
       "4eb1f37d1d822561a08fc1905c91ce2da4732db901e91356767352d281cc043f27c234d0f62107f4f3b08d9096cb066e"},
      {202610260004, "drop duplicate index",
       "74d790f6a6537cacc6f4013b34cc9b2c09ecd6e6f923c23d92d305f906be7c1d2cb4a34a065e410810bc7be0f8288b4e"},
      {202610260005, "podcast chapters",
       "590a12935f05fb0a6d1101f6993871a942574768d5bc8770ea14f57e6a18377744903f26f18aa1f9c3a001277e31773d"},
      {202610300001, "audio format alac",
       "9c7d81db7ccecd5de55635e4f9e92f442eb99484a4e0edd9a98b17e56ee6162cb6eaed8886dd6dbaec39179c381afdf5"},
      {202610300002, "audio format alac bitrate",
       "f1a89abdd8fbe65bf6dd67deb953d38429a451609cee0e02184d7f90ee374a3e48f49f5c5a3a2341877d013e62900d2b"},
      {202610310001, "lastfm",
       "529e8b8f95517919f3b7ad5a4a4e2b3bb72416bd80d5285fa4d0af6bab801db31cf1af886acef7f050a397f4959c5287"},
      {202611020001, "artist split",
       "18335c4bc837ae0e68e87ce1ea6edf15a42c35a1f5caa66457cd014dcba5f50d624fdbe05e2a3afd9f03587b87671ec4"},
      {202611020002, "composer images",
       "ed26f58d1800d47e239a50db2265d93517199719b9deb4e822f41a960f48bf507d6572562e0286f9c030d24491b64d63"},
      {202612160001, "drop list order index",
       "639adccd51fdc7b65621fe3b7cad5959c1d2594209f363c4f4366598060ca8c39a4cb5f355239ad55f47aa065ffe31de"},
      {202612160002, "track list keys",
       "a1842591256510103e892ebc51b17a1b8ba1a80bf93d2d7ca26ab0cb3072b63b82b6ddfc984b2735dceef75b768ac610"},
      {202612170001, "track stat copies",
       "de64684cbe9b9540fae7d5b4a71a14c3edab47baab0c67352f6a80ef3c605eda75abafacd0b90d1ec64043905192f6e3"},
      {202612170002, "list order indexes",
       "98ce340bb2941b5e6e94a96dbb8311f68567d144a43a4378ac37a4f3a9c72e02cf791f0207a9bcd42aa5c5abb0a805ea"},
      {202612180001, "track order keys",
       "26b4db06a69b6aaf3945f5b4ac2fdbfd196a5bec52e9c29cd94f20d0429525278edf68dc0fb20745d5047b0af4da1ad3"},
      {202612180002, "reverse order indexes",
       "7382fb2ba9a0f08cfe6d51d208dda996d2a254363311b592a561eeea98e77cd20acd1410dceb438e2f03ad11ef95d524"},
      {202612180003, "list totals indexes",
       "f3e2ff1aa806ed46472fb971e3f134adbe0e76e13b088d54dc02026163b93f0abe5fde003e05e0b31e81cb4fff5334c3"},
      {202612180004, "drop duplicate link indexes",
       "d6b623ca60e8dadfc8effeae61daf5c96248096d759aa486c365bc74d715567afb1f0a0882874dc7a4564f789edbd46c"},
      {202612180840, "artist credit order",
       "2e0b0a8ddc7c68874042ed70eb7b1524bd6bc26f0502e8bef19bcce712f8e9a1a30c9b93ad9a073150e2abf29d51c844"},
      {202612190001, "drop duplicate indexes",
       "586f71f620325a6e604e2f501087fc81f9a47a8209cc6b4307abdedbfb1e4197cb62727e6217938730db353069b793fd"},
      {202612200001, "search fold keys",
       "1f744428aa7c232b6925ae3f2a6a89c72d8945e26b3a74840616dfaa440ab613564786db6a01816cab59d1f2dda7e418"},
      {202612210001, "smart rule index",
       "000d7a609782eff8961bfa19eb4293db4c8166a97fe3871f4abec0d489f7ccb7d08e28cbb83767e513807f1d38cf3eaf"},
      {202612210002, "deferred track indexes",
       "bd89cf94d99630e39f3df9e5770acc73387ce1195e21a9f34f8b96efa07c2de0c4a8421118cc00776df8a0282c33284c"},
      {202612210003, "smart rule index keys",
       "6595812d6447db74e54ff4be32b65f28353d4345a66851409ba7021725f2f579331bfd01d0391c09302841b88be3d961"},
      {202612290001, "podcast file path index",
       "f074e0a8af62cb756bb4782b1ec847f9d268fe4cdbf369624ccea2f19b88095fccef9100d3864b11fd8ca60b364a898f"},
      {202612290002, "server credentials",
       "b249118cc0e15fa88fec127cb7bdf501f1489e48632557ab772a2b7e894c8b5f73f6983d1fc61a654d72d5bf3ce27d7a"},
      {202612290003, "podcast list indexes",
       "44f4ee13857fc1900e36d72ce4f36cf152e107882ae4ce4de1d730339a175929c735332f4295381052b1fb4a5072f429"},
      {202612290011, "chunk track counts",
       "ce5ad805e13ebd97019e63544d2235ed89f13b1a55922ef662ff8aec78d4d566e32c740377b78b3a4d8985df47bacdb6"},
      {202612291000, "genre lower",
       "8e9a06ff0d1c554e4b0f8c82a7f6630c992828e533f9f2aef44eb11a887c87c304f9720faea9297131cb67aae62efcbc"},
  };
  const auto list = kal::migrations::embedded();
  // Must stop the test: the loop indexes pinned with positions taken from list, and a longer list
  // would read past the end of the array.
  ASSERT_EQ(list.size(), std::size(pinned));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, pinned[i].version);
    EXPECT_EQ(list[i].description, pinned[i].description);
    const auto sum = db::checksum_of(list[i].sql);
    // hex returns a std::string, so the digests are compared by content and not by address. The
    // version is added to the message because two differing digests do not tell which migration
    // was edited.
    EXPECT_EQ(hex(db::Blob(sum.begin(), sum.end())), pinned[i].sha384) << list[i].version;
  }
}

}  // namespace

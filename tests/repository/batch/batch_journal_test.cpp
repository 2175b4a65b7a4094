// The batch journal on a real migrated SQLite file: the tag journal, the
// retention, the listing and the look-up for the undo.
#include <gtest/gtest.h>

#include <regex>

#include "migrations/migrations_support.hpp"
#include "repository/batch/batch_journal_repository.hpp"
#include "service/library/move_service.hpp"
#include "support/process.hpp"

namespace {
namespace move = kal::service::library::move_service;
using kal::repository::batch::BatchJournalRepository;
using kal::test::text_of;

// Each test gets its own migrated database in its own temporary folder. The pool is closed in
// TearDown, and dir_ is declared before pool_ so that the folder outlives it.
class BatchJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db"); }
  void TearDown() override { pool_->close(); }
  std::string v(const std::string& sql) { return text_of(*pool_, sql); }
  // A failure is recorded but does not stop the test; the empty id returned then matches no batch
  // in later queries.
  std::string journal(const std::vector<move::TagSnapshotItem>& items) {
    auto r = move::journal_tags(pool_, items);
    EXPECT_TRUE(r) << r.error();
    return r ? r->batch_id : std::string();
  }
  kal::test::TempDir dir_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
};

TEST_F(BatchJournalTest, TagBatchesAreJournaledWithOneItemPerReadableFile) {
  struct Case {
    const char* name;
    std::vector<move::TagSnapshotItem> items;
    std::string batch;  // total|succeeded|failed
    std::string rows;   // before|after|modified|status|tags per item
  };
  // The total counts each item handed in, while an item without tags gets no row and is not
  // counted as failed: three files with one unreadable give 3|2|0. An empty list still opens a
  // batch, and a path given twice is journaled twice.
  const Case cases[] = {
      {"empty", {}, "tags|NULL|NULL|0|0|0", ""},
      {"one unreadable of three",
       {{"/m/a.flac", R"({"title":"A"})"}, {"/m/b.flac", std::nullopt}, {"/m/c.mp3", R"({"title":"C"})"}},
       "tags|NULL|NULL|3|2|0",
       R"(/m/a.flac|/m/a.flac|NULL|done|{"title":"A"};/m/c.mp3|/m/c.mp3|NULL|done|{"title":"C"})"},
      {"a path twice",
       {{"/m/a.flac", R"({"title":"A"})"}, {"/m/a.flac", R"({"title":"A"})"}},
       "tags|NULL|NULL|2|2|0",
       R"(/m/a.flac|/m/a.flac|NULL|done|{"title":"A"};/m/a.flac|/m/a.flac|NULL|done|{"title":"A"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = journal(c.items);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    // Joining text with NULL gives NULL in SQL, so each nullable column needs its coalesce or the
    // whole line would be lost.
    EXPECT_EQ(
        v("SELECT kind || '|' || coalesce(pattern, 'NULL') || '|' || coalesce(library_id, 'NULL') || '|' || "
          "total || '|' || succeeded || '|' || failed FROM batch_journal WHERE id = '" +
          id + "'"),
        c.batch);
    // The inner query puts the items in insertion order before they are joined. The outer coalesce
    // covers a batch without items, for which group_concat returns NULL.
    const std::string rows = v(
        "SELECT coalesce(group_concat(r, ';'), '') FROM (SELECT before_path || '|' || after_path || '|' || "
        "coalesce(modified_at, 'NULL') || '|' || status || '|' || tags_before AS r FROM batch_journal_items "
        "WHERE batch_id = '" +
        id + "' ORDER BY id)");
    EXPECT_EQ(rows, c.rows);
  }
  // A limit of -1 lists everything, including the batch without items.
  auto listed = move::list_batches(pool_, -1);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  for (const auto& e : *listed) {
    EXPECT_EQ(e.kind, "tags");
    EXPECT_FALSE(e.pattern);
    EXPECT_FALSE(e.undone_at);
    EXPECT_TRUE(std::regex_match(e.created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << e.created_at;
  }
}

TEST_F(BatchJournalTest, OnlyTheFiftyNewestBatchesRemain) {
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    auto id = BatchJournalRepository::open(*pool_, std::nullopt, "rename", std::string("{title}"), 1);
    ASSERT_TRUE(id);
    ASSERT_TRUE(BatchJournalRepository::record_move(*pool_, *id, "/a", "/b", 12));
    // Spreads the batches one minute apart, from 00:00 for ids[0] to 00:49 for the last, so that
    // their age is certain. Opened in a quick loop, many would share the same second.
    kal::test::exec(*pool_, "UPDATE batch_journal SET created_at = datetime('2020-01-01', '+" +
                                std::to_string(i) + " minutes') WHERE id = '" + *id + "'");
    ids.push_back(*id);
  }
  // This is the fifty-first batch, and journaling it runs the retention, which has to drop ids[0].
  journal({{"/m/a.flac", "{}"}});
  EXPECT_EQ(v("SELECT count(*) FROM batch_journal"), "50");
  EXPECT_EQ(v("SELECT count(*) FROM batch_journal WHERE id = '" + ids[0] + "'"), "0");
  EXPECT_EQ(v("SELECT count(*) FROM batch_journal_items WHERE batch_id = '" + ids[0] + "'"), "0");
  // The items go with their batch: 49 remaining renames with one item each, plus the one just
  // journaled.
  EXPECT_EQ(v("SELECT count(*) FROM batch_journal_items"), "50");

  struct Limit {
    std::int64_t limit;
    std::size_t count;
  };
  for (const Limit& l : {Limit{5, 5}, Limit{-1, 50}, Limit{0, 0}, Limit{20, 20}}) {
    auto rows = move::list_batches(pool_, l.limit);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), l.count) << l.limit;
  }
  auto newest = move::list_batches(pool_, 2);
  ASSERT_TRUE(newest);
  // The tag batch keeps its real creation time, which is later than the 2020 dates set above.
  EXPECT_EQ((*newest)[0].kind, "tags");
  EXPECT_EQ((*newest)[1].id, ids.back());
  EXPECT_EQ((*newest)[1].pattern, std::optional<std::string>("{title}"));
}

TEST_F(BatchJournalTest, BatchesOfTheSameSecondListAndStayInTheOrderTheyWereOpened) {
  std::vector<std::string> ids;
  for (int i = 0; i < 51; ++i) {
    auto id = BatchJournalRepository::open(*pool_, std::nullopt, "rename", std::string("{title}"), 1);
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  // With one timestamp for all, time no longer decides, so both the retention and the listing have
  // to fall back on the order of opening.
  kal::test::exec(*pool_, "UPDATE batch_journal SET created_at = '2026-01-01 10:00:00'");
  const std::string last = journal({{"/m/a.flac", "{}"}});
  // The new batch was stamped with the current time, so it is levelled as well before the listing
  // is checked. At the retention there were 52 batches, two above the fifty kept.
  kal::test::exec(*pool_, "UPDATE batch_journal SET created_at = '2026-01-01 10:00:00'");
  auto rows = move::list_batches(pool_, 3);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, last);
  EXPECT_EQ((*rows)[1].id, ids[50]);
  EXPECT_EQ((*rows)[2].id, ids[49]);
  // The retention the tag journal ran removed the two oldest.
  EXPECT_EQ(v("SELECT count(*) FROM batch_journal WHERE id IN ('" + ids[0] + "', '" + ids[1] + "')"), "0");
  EXPECT_EQ(v("SELECT count(*) FROM batch_journal"), "50");
}

TEST_F(BatchJournalTest, LookUpRestoreListAndMarks) {
  const std::string id = journal({{"/m/a.flac", R"({"title":"A"})"}, {"/m/b.flac", R"({"title":"B"})"}});
  auto kind = move::batch_kind(pool_, id);
  ASSERT_TRUE(kind);
  // The second value tells whether the batch counts as undone.
  EXPECT_EQ(*kind, (std::pair<std::string, bool>{"tags", false}));
  // An unknown id is an error with its own message, not an empty result.
  EXPECT_EQ(move::batch_kind(pool_, "0123").error(), "Lot introuvable.");
  auto rows = move::tags_to_restore(pool_, id);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].path, "/m/a.flac");
  EXPECT_EQ((*rows)[1].tags_before, R"({"title":"B"})");
  // Marks go by item id, not by path, so a path that occurs twice in a batch can be marked one row
  // at a time.
  move::mark_tags_undone(pool_, id, {(*rows)[1].id});
  // One undone item is enough for the batch to count as undone, although the other item can still
  // be restored, as the next checks show.
  EXPECT_EQ(move::batch_kind(pool_, id)->second, true);
  EXPECT_EQ(v("SELECT group_concat(status, ',') FROM (SELECT status FROM batch_journal_items ORDER BY id)"),
            "done,undone");
  EXPECT_EQ(move::tags_to_restore(pool_, id)->size(), 1u);
  // The look-up for moves does not filter on the kind of batch: it returns the tag item that is
  // still done, without a modification time because tag items store none.
  auto moves = BatchJournalRepository::moves_to_undo(*pool_, id);
  ASSERT_TRUE(moves);
  ASSERT_EQ(moves->size(), 1u);
  EXPECT_FALSE((*moves)[0].modified_at);

  // The order of the two drops matters. With only the items table gone, a batch can still be
  // opened while its item inserts fail; the second drop then makes opening fail too.
  kal::test::exec(*pool_, "DROP TABLE batch_journal_items");
  EXPECT_TRUE(move::tags_to_restore(pool_, id).error().starts_with("Lecture du journal : "));
  // A failed item insert is skipped and counted; the batch still stands.
  auto skipped = move::journal_tags(pool_, {{"/m/a.flac", "{}"}});
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(skipped->skipped, 1u);
  // The count of successes comes from the readable files, not from the rows stored, so it stays 1
  // although the item was skipped.
  EXPECT_EQ(v("SELECT succeeded FROM batch_journal WHERE id = '" + skipped->batch_id + "'"), "1");
  kal::test::exec(*pool_, "DROP TABLE batch_journal");
  EXPECT_TRUE(move::batch_kind(pool_, id).error().starts_with("Lecture du journal : "));
  EXPECT_TRUE(move::list_batches(pool_, 3).error().starts_with("Lecture du journal : "));
  // Without its table the batch itself cannot be opened, so this fails even though there are no
  // items to insert.
  EXPECT_FALSE(move::journal_tags(pool_, {}));
}

}  // namespace

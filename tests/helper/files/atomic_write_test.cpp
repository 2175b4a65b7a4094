/*
 * Writes, moves and reads small real files in temporary folders to fix what callers may count on.
 * The write tests cover the three policies for a name already present, and the step and message
 * reported on failure. The others check that a move refuses a taken name and that a bounded read
 * refuses a file above its cap. Contents are read back through read_file_bounded, so the write
 * tests depend on it too.
 */
#include "helper/files/atomic_write.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/files/read_bounded.hpp"
#include "support/process.hpp"

namespace {

namespace files = kal::helper::files;
namespace fs = std::filesystem;
using files::Existing;
using files::Written;

std::vector<std::uint8_t> bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicWrite, EachPolicyOnAPresentName) {
  kal::test::TempDir dir;
  const fs::path target = dir.path() / "file.jpg";
  struct Case {
    Existing existing;
    bool ok;
    Written written;
    const char* content_after;
  };
  static const Case cases[] = {
      {Existing::keep, true, Written::kept, "old"},
      {Existing::replace, true, Written::replaced, "new"},
      {Existing::fail, false, Written::created, "old"},
  };
  // Each round first puts "old" back with the replace policy, because the replace case leaves
  // "new" behind for the next one.
  for (const auto& c : cases) {
    ASSERT_TRUE(files::write_file_atomic(target, bytes("old"), Existing::replace));
    auto r = files::write_file_atomic(target, bytes("new"), c.existing);
    EXPECT_EQ(r.has_value(), c.ok);
    if (r) {
      EXPECT_EQ(*r, c.written);
    }
    // The fail policy is refused at the rename step, not at creation: the name is found taken when
    // the temporary file is to receive it.
    if (!r) {
      EXPECT_EQ(r.error().step, files::WriteStep::rename);
      EXPECT_EQ(r.error().message, std::error_code(EEXIST, std::generic_category()).message());
    }
    EXPECT_EQ(files::read_file_bounded(target, 100).value(), bytes(c.content_after));
    // One entry means the target alone; a temporary file left by any of the three policies would
    // make it two.
    EXPECT_EQ(entries(dir.path()), 1u) << "the temporary file is gone";
  }
  // With the name free, even the fail policy succeeds and reports a creation.
  fs::remove(target);
  auto created = files::write_file_atomic(target, bytes("x"), Existing::fail);
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, Written::created);
}

TEST(AtomicWrite, CreateFailureNamesTheTemporaryFile) {
  kal::test::TempDir dir;
  // The temporary file is made beside its target, so a missing parent folder already fails the
  // create step with ENOENT.
  auto r = files::write_file_atomic(dir.path() / "missing" / "f", bytes("x"), Existing::keep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, files::WriteStep::create);
  EXPECT_EQ(r.error().temp.parent_path(), dir.path() / "missing");
  EXPECT_EQ(r.error().message, std::error_code(ENOENT, std::generic_category()).message());
}

TEST(AtomicWrite, MoveNeverReplaces) {
  kal::test::TempDir dir;
  ASSERT_TRUE(files::write_file_atomic(dir.path() / "a", bytes("a"), Existing::fail));
  ASSERT_TRUE(files::write_file_atomic(dir.path() / "b", bytes("b"), Existing::fail));
  // The result holds an error code on failure and is empty on success, hence EXPECT_FALSE for the
  // move to the free name "c".
  EXPECT_EQ(files::move_no_replace(dir.path() / "a", dir.path() / "b").value(), EEXIST);
  EXPECT_EQ(files::read_file_bounded(dir.path() / "b", 10).value(), bytes("b"));
  EXPECT_FALSE(files::move_no_replace(dir.path() / "a", dir.path() / "c"));
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST(ReadBounded, RefusesAboveTheCap) {
  kal::test::TempDir dir;
  ASSERT_TRUE(files::write_file_atomic(dir.path() / "f", bytes("12345"), Existing::fail));
  // The cap is inclusive: five bytes pass with a cap of 5 and are refused with 4, and the error
  // gives the real size.
  EXPECT_EQ(files::read_file_bounded(dir.path() / "f", 5).value(), bytes("12345"));
  auto big = files::read_file_bounded(dir.path() / "f", 4);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "file too large: 5 bytes");
  EXPECT_FALSE(files::read_file_bounded(dir.path(), 100));
}

}  // namespace

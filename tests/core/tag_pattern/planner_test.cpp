// The rename planner on real folders (targets on disk are looked at), the
// join of folders and names, the kept extension of long names and the
// move order.
#include "core/tag_pattern/planner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/tag_pattern/sanitize.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace tp = kal::core::tag_pattern;

// Flattens the issues of a move into one string, so that a table row can check their kinds,
// details and order at once. Commas separate issues and colons introduce details, as in
// "missing_fields:genre,collision" or "too_long:261".
std::string codes(const tp::PlannedMove& m) {
  std::string out;
  for (const auto& i : m.issues) {
    if (!out.empty()) out += ",";
    out += std::string(i.code());
    if (i.kind == tp::PlanIssue::Kind::TooLong) out += ":" + std::to_string(i.length);
    for (const auto& f : i.missing) out += ":" + f;
  }
  return out;
}

// Adds the file's own extension to its values, without the dot: "/a/c.FLAC" gives "FLAC". Patterns
// therefore write the dot themselves, as in "{title}.{ext}".
tp::FileInput file(const std::string& path, tp::Values values) {
  values.emplace("ext", tp::extension_of(path));
  return {path, std::move(values)};
}

struct Expected {
  std::string to;
  std::string issues;
  bool unchanged = false;
};

// GoogleTest builds a new fixture for each test, so every test gets its own temporary folder and
// files touched by one cannot occupy a target in another.
class PlannerTest : public ::testing::Test {
 protected:
  std::vector<tp::PlannedMove> plan(const std::string& pattern, const std::vector<tp::FileInput>& files,
                                    bool restructure, const std::string& root = "") {
    auto tokens = tp::parse(pattern);
    // ASSERT_TRUE needs a function returning void, so EXPECT_TRUE is used here. The pattern must
    // parse, as the tokens are read on the next line.
    EXPECT_TRUE(tokens);
    return tp::plan_moves(files, *tokens, root, restructure).moves;
  }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // Compares the moves by position: the planner must answer one move per input file, in input
  // order. A failed size check leaves only this helper, not the calling test.
  void check(const std::vector<tp::PlannedMove>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].to, want[i].to);
      EXPECT_EQ(codes(got[i]), want[i].issues);
      EXPECT_EQ(got[i].unchanged, want[i].unchanged);
    }
  }
  kal::test::TempDir dir_;
};

TEST_F(PlannerTest, RenameAndRestructureCases) {
  const std::string d = dir_.path().string();
  touch(dir_.path() / "stays.flac");
  touch(dir_.path() / "taken.flac");
  // The link points to nothing, so a test that follows links would call the name free. The table
  // expects "occupied", which means the planner has to look at the link itself.
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling.flac");
  // `root` matters to the restructure rows, where targets are built below it. In rename mode the
  // target stays in the source file's own folder, and the rows leave `root` empty.
  struct Case {
    const char* name;
    std::string pattern;
    bool restructure;
    std::string root;
    std::vector<tp::FileInput> files;
    std::vector<Expected> want;
  };
  const std::string long_title(300, 'a');
  // Most sources exist only as strings; what is on disk is the two touched files and the link. Two
  // files wanting one target are both "collision". A target that is the source of another moving
  // file is "chain": with a to b and b to c, only the first is marked, since nobody leaves c. If
  // the file at the target stays put, it is "occupied". A title of " / .. " loses all its pieces,
  // so the target is the folder itself, both "empty" and already present.
  const Case cases[] = {
      {"no files", "{title}", false, "", {}, {}},
      {"same names are unchanged",
       "{title}.{ext}",
       false,
       "",
       {file(d + "/A.flac", {{"title", "A"}}), file(d + "/B.mp3", {{"title", "B"}})},
       {{d + "/A.flac", "", true}, {d + "/B.mp3", "", true}}},
      {"collision, and an unchanged file at that target does not count",
       "x.{ext}",
       false,
       "",
       {file(d + "/a.flac", {}), file(d + "/b.flac", {}), file(d + "/x.flac", {})},
       {{d + "/x.flac", "collision"}, {d + "/x.flac", "collision"}, {d + "/x.flac", "", true}}},
      {"an unchanged file stays: occupied",
       "stays.{ext}",
       false,
       "",
       {file(d + "/c.flac", {}), file(d + "/stays.flac", {{"title", "s"}})},
       {{d + "/stays.flac", "occupied"}, {d + "/stays.flac", "", true}}},
      {"swap: both chain",
       "{title}.{ext}",
       false,
       "",
       {file(d + "/a.flac", {{"title", "b"}}), file(d + "/b.flac", {{"title", "a"}})},
       {{d + "/b.flac", "chain"}, {d + "/a.flac", "chain"}}},
      {"a to b and b to c: chain on the first only",
       "{title}.{ext}",
       false,
       "",
       {file(d + "/a.flac", {{"title", "b"}}), file(d + "/b.flac", {{"title", "c"}})},
       {{d + "/b.flac", "chain"}, {d + "/c.flac", ""}}},
      {"missing fields beside a collision",
       "{genre}x.{ext}",
       false,
       "",
       {file(d + "/a.flac", {}), file(d + "/b.flac", {})},
       {{d + "/x.flac", "missing_fields:genre,collision"}, {d + "/x.flac", "missing_fields:genre,collision"}}},
      {"taken on disk, and a dangling link counts",
       "{title}.{ext}",
       false,
       "",
       {file(d + "/a.flac", {{"title", "taken"}}), file(d + "/b.flac", {{"title", "dangling"}})},
       {{d + "/taken.flac", "occupied"}, {d + "/dangling.flac", "occupied"}}},
      {"missing fields first, other checks kept",
       "{artist} - {albumartist|artist} {title}.{ext}",
       false,
       "",
       {file(d + "/a.flac", {{"title", "taken"}})},
       {{d + "/taken.flac", "missing_fields:albumartist|artist:artist,occupied"}}},
      {"a slash in rename mode is no folder",
       "{title}.{ext}",
       false,
       "",
       {file(d + "/a.flac", {{"title", "AC/DC"}})},
       {{d + "/AC - DC.flac", ""}}},
      {"a slash in restructure mode is a level; . and .. and empty pieces dropped",
       "{artist}/./../ /{title}.{ext}",
       true,
       d + "//",
       {file("/elsewhere/a.flac", {{"artist", "X"}, {"title", "AC/DC"}})},
       {{d + "/X/AC/DC.flac", ""}}},
      {"nothing left: empty",
       "{title}",
       true,
       d,
       {file(d + "/a.flac", {{"title", " / .. "}})},
       {{d + "/", "empty,occupied"}}},
      {"a bare name stays bare",
       "{title}.{ext}",
       false,
       "",
       {file("a.flac", {{"title", "b"}})},
       {{"b.flac", ""}}},
      {"a file in the root keeps the root",
       "{title}.{ext}",
       false,
       "",
       {file("/a.flac", {{"title", "b"}})},
       {{"/b.flac", ""}}},
      {"the root as library root",
       "{title}.{ext}",
       true,
       "/",
       {file("/x/a.flac", {{"title", "b"}})},
       {{"/b.flac", ""}}},
      {"backslash folders",
       "{title}.{ext}",
       false,
       "",
       {file("C:\\M\\a.flac", {{"title", "b"}})},
       {{"C:\\M\\b.flac", ""}}},
  };
  for (const Case& c : cases) {
    // The row's name labels the failure, and the index traced inside check() adds which file of
    // the row went wrong.
    SCOPED_TRACE(c.name);
    check(plan(c.pattern, c.files, c.restructure, c.root), c.want);
  }
}

TEST_F(PlannerTest, LengthLimitsAndTheExtensionOfLongNames) {
  // 260 characters pass, 261 do not; characters, not bytes.
  const std::string base = "/" + std::string(100, 'd') + "/";
  // `base` has 102 characters, so the name gets 153 letters and the five of ".flac", 260 in total.
  // At 158 bytes the name is below its own limit, so only the path length is tested; the extra "x"
  // then makes 261.
  const std::string name = std::string(260 - base.size() - 5, 'e') + ".flac";
  auto m = plan("{title}", {file(base + "a.flac", {{"title", name}})}, false);
  EXPECT_EQ(codes(m[0]), "");
  m = plan("{title}x", {file(base + "a.flac", {{"title", name}})}, false);
  EXPECT_EQ(codes(m[0]), "too_long:261");
  std::string accents;
  // The path has 207 characters but 307 bytes, so counting bytes would wrongly report it as too
  // long.
  for (int i = 0; i < 100; ++i) accents += "é";
  m = plan("{title}.{ext}", {file(base + "a.flac", {{"title", accents}})}, false);
  EXPECT_EQ(codes(m[0]), "");

  // A name cut to 255 bytes keeps ".flac": the stem is cut.
  m = plan("{title}.{ext}", {file("/m/a.flac", {{"title", std::string(300, 'a')}})}, false);
  const auto kept = tp::file_name(m[0].to);
  EXPECT_EQ(kept.size(), 255u);
  EXPECT_TRUE(kept.ends_with(".flac")) << kept;
  EXPECT_EQ(codes(m[0]), "");
  // On a character boundary, and the same in restructure mode.
  m = plan("x/{title}.{ext}", {file(base + "a.flac", {{"title", std::string(1, 'b') + accents + accents}})},
           true, "/r");
  const auto cut = tp::file_name(m[0].to);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with(".flac")) << cut;
  // Cleaning the shortened name again must change nothing, so the cut leaves no ending that
  // component() would still trim.
  EXPECT_EQ(tp::component(cut), cut);
  // Short names are component()'s own.
  EXPECT_EQ(tp::name_component("Song ...flac", "flac"), tp::component("Song ...flac"));
}

TEST(Planner, JoinAndFileName) {
  struct Case {
    const char* dir;
    const char* relative;
    const char* want;
  };
  // Trailing separators of the folder collapse into one, and a root made only of them keeps one. A
  // folder with backslashes and no slash gets backslashes throughout, including inside the
  // relative part; one slash in it, as in "C:\\M/x", is enough to join with slashes.
  const Case cases[] = {
      {"", "a/b.flac", "a/b.flac"},
      {"/m", "a/b.flac", "/m/a/b.flac"},
      {"/m///", "a/b", "/m/a/b"},
      {"C:\\M\\", "a/b", "C:\\M\\a\\b"},
      {"C:\\M/x", "a/b", "C:\\M/x/a/b"},
      {"/", "a/b", "/a/b"},
      {"///", "a", "/a"},
      {"\\", "a/b", "\\a\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(tp::join(c.dir, c.relative), c.want) << c.dir;
  EXPECT_EQ(tp::file_name("/a/b.flac"), "b.flac");
  EXPECT_EQ(tp::file_name("C:\\a\\b.flac"), "b.flac");
  EXPECT_EQ(tp::file_name("/a/"), "");
  EXPECT_EQ(tp::file_name("bare"), "bare");
  // The dot belongs to the folder, so it gives no extension.
  EXPECT_EQ(tp::extension_of("/a.b/c"), "");
  EXPECT_EQ(tp::extension_of("/a/c.FLAC"), "FLAC");
}

TEST(Planner, OrderMoves) {
  using Pairs = std::vector<tp::MovePair>;
  struct Case {
    const char* name;
    Pairs in;
    Pairs want;
    std::string error;
  };
  // A move has to wait until the file at its target has left, so "b" to "c" comes before "a" to
  // "b"; otherwise the first rename would meet an existing file. Backslashes count as slashes for
  // this comparison only, and the answer keeps the paths as given. The error counts all moves that
  // can never start: the swap of a and b plus c waiting for a makes 3, while d to e is not
  // counted.
  const Case cases[] = {
      {"empty", {}, {}, ""},
      {"a to b, b to c: b first", {{"a", "b"}, {"b", "c"}}, {{"b", "c"}, {"a", "b"}}, ""},
      {"independent moves keep input order", {{"x", "y"}, {"a", "b"}}, {{"x", "y"}, {"a", "b"}}, ""},
      {"backslashes compare as slashes",
       {{"/m/a", "/m/b"}, {"\\m\\b", "/m/c"}},
       {{"\\m\\b", "/m/c"}, {"/m/a", "/m/b"}},
       ""},
      {"swap",
       {{"a", "b"}, {"b", "a"}},
       {},
       "2 fichiers forment une permutation circulaire. Renommez-les en deux fois."},
      {"a cycle and one waiting behind it",
       {{"a", "b"}, {"b", "a"}, {"c", "a"}, {"d", "e"}},
       {},
       "3 fichiers forment une permutation circulaire. Renommez-les en deux fois."},
      {"onto itself",
       {{"a", "a"}},
       {},
       "1 fichiers forment une permutation circulaire. Renommez-les en deux fois."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = tp::order_moves(c.in);
    // For rows with an error, `want` is empty and is not compared, as a refused list has no order
    // to offer.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace

// Episode file paths: folders, names, dates, suffixes and extensions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/podcast/download.hpp"
#include "core/podcast/episode_path.hpp"
#include "platform/text/utf8.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;

std::size_t chars(const std::string& s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) kal::platform::text::next_code_point(s, pos), ++n;
  return n;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class EpisodePathTest : public ::testing::Test {
 protected:
  // Runs after dir_ is built, so the path already exists to be read. The final 1 overwrites any
  // earlier value, which gives each test its own data folder.
  EpisodePathTest() { setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1); }
  kal::test::TempDir dir_;
};

TEST_F(EpisodePathTest, NamesAndExtensions) {
  using O = std::optional<std::string_view>;
  const struct {
    std::string show;
    O published;
    std::string title;
    std::string url;
    // The type matters only when the URL has no known audio extension: EP.MP3 with audio/aac stays
    // .mp3, ep.bin with AUDIO/OGG becomes .ogg. A type with parameters after it is not matched and
    // falls back to .mp3.
    O mime;
    O suffix;
    std::string folder;
    std::string file;
  } cases[] = {
      {"My Show", "2024-03-01T10:00:00Z", "Ep: One?", "https://a/x.mp3", {}, {}, "My Show", "2024-03-01 Ep - One.mp3"},
      {"***", {}, "T", "https://a/x", {}, {}, "Podcast", "T.mp3"},
      {" - - ", {}, "T", "https://a/x", {}, {}, "Podcast", "T.mp3"},
      {"S", "2024-03-0", "T", "https://a/x", {}, {}, "S", "T.mp3"},
      {"S", "2024-03-0\u00e9x", "T", "https://a/x", {}, {}, "S", "T.mp3"},
      {"S", "2024-03-01\u00e9", "T", "https://a/x", {}, {}, "S", "2024-03-01 T.mp3"},
      {"S", "2024-03-01", "T", "https://a/x", {}, "3", "S", "2024-03-01 T (3).mp3"},
      {"S", {}, "T", "https://a/b/EP.MP3?x=1", "audio/aac", {}, "S", "T.mp3"},
      {"S", {}, "T", "https://a/b/ep.mp4", {}, {}, "S", "T.mp4"},
      {"S", {}, "T", "https://a/b/ep.oga#t", {}, {}, "S", "T.oga"},
      {"S", {}, "T", "https://a/b/ep", "audio/x-m4a", {}, "S", "T.m4a"},
      {"S", {}, "T", "https://a/b/ep.bin", "AUDIO/OGG", {}, "S", "T.ogg"},
      {"S", {}, "T", "https://a/b/ep", "audio/mpeg", {}, "S", "T.mp3"},
      {"S", {}, "T", "https://a/b/ep", "audio/mp4; codecs=mp4a", {}, "S", "T.mp3"},
      {"S", {}, "T", "https://a/b.flac/ep", "audio/flac", {}, "S", "T.flac"},
      {"S", {}, "", "https://a/x.opus", {}, {}, "S", ".opus"},
      {"S", {}, "", "https://a/x.wav", {}, "12", "S", " (12).wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + c.url);
    const fs::path p = dl::episode_path(c.show, c.published, c.title, c.url, c.mime, c.suffix);
    EXPECT_EQ(p, dl::episodes_dir() / c.folder / c.file);
    // No episode file is created in this test, so the answer cannot depend on the file existing.
    EXPECT_TRUE(dl::is_episode_path(p));
  }
}

TEST_F(EpisodePathTest, LongTitlesFit) {
  // The name is 80 characters long and its 60th is a space, so a bare cut at 60 would leave the
  // trailing blank that is refused below.
  const fs::path show = dl::episode_path(repeat("abcd ", 16), {}, "t", "https://a/x.mp3", {}, {});
  const std::string folder = show.parent_path().filename().string();
  EXPECT_LE(chars(folder), 60u);
  EXPECT_FALSE(folder.ends_with(' ') || folder.ends_with('.'));

  const fs::path latin = dl::episode_path("S", "2024-03-01", repeat("x", 200), "https://a/x.mp3", {}, "7");
  // The date prefix of 11 characters and 99 of the title make 110. The suffix and the extension
  // follow uncut.
  EXPECT_EQ(latin.filename().string(), "2024-03-01 " + repeat("x", 99) + " (7).mp3");

  // 200 CJK characters are 600 bytes: the name is cut to what a partial file can hold.
  const fs::path wide = dl::episode_path("S", "2024-03-01", repeat("\u6f22", 200), "https://a/x.flac", {}, "123456");
  const std::string name = wide.filename().string();
  EXPECT_LE(name.size() + 5, 255u);
  // Each title character takes three bytes, so a cut made by bytes alone could split one and leave
  // invalid UTF-8.
  EXPECT_TRUE(kal::platform::text::is_valid_utf8(name));
  EXPECT_TRUE(name.starts_with("2024-03-01 \u6f22"));
  EXPECT_TRUE(name.ends_with("\u6f22 (123456).flac"));
  // Equality holds because the bytes left for the title, 225, divide by three. A suffix one digit
  // shorter would leave 226, and the name would end one byte under the limit.
  EXPECT_EQ(name.size() + 5, 255u);  // 11 + 75 × 3 + " (123456).flac" + ".part"
  fs::create_directories(wide.parent_path());
  // The stream is a temporary, closed at the end of this statement. A failed open throws nothing,
  // so the existence check is what reports a name the file system rejects.
  std::ofstream(fs::path(wide.string() + ".part")) << "x";
  EXPECT_TRUE(fs::exists(fs::path(wide.string() + ".part")));
}

TEST_F(EpisodePathTest, EpisodesFolderOnly) {
  EXPECT_TRUE(dl::is_episode_path(dl::episodes_dir() / "Any" / "x.mp3"));
  // This folder sits beside the episodes folder, so sharing its parent must not be enough.
  EXPECT_FALSE(dl::is_episode_path(dl::episodes_dir().parent_path() / "podcasts-old" / "x.mp3"));
}

}  // namespace

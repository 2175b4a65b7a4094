/*
 * Checks how a track's path is reduced to the folder that stands for its album. split_path cuts
 * off the last component, is_disc_folder judges a folder name, and album_root gives the parent
 * when that folder is just one disc of a set. The cases work on text alone and need no files on
 * disk.
 */
#include "service/library/album_folder.hpp"

#include <gtest/gtest.h>

#include <string>

using kal::service::library::album_folder::album_root;
using kal::service::library::album_folder::is_disc_folder;
using kal::service::library::album_folder::split_path;

// The whole name must fit: a disc word in any case, optional separators, then one or two digits,
// with nothing before or after.
TEST(AlbumFolder, DiscFolderNames) {
  struct Case {
    std::string name;
    bool disc;
  };
  // Some literals are split in two because a hex escape swallows every hex digit that follows:
  // without the break, the 2 after \xA0 or the c after \xBF would join the escape.
  const Case cases[] = {
      {"CD1", true},
      {"cd 2", true},
      {"CD02", true},
      {"Disc-01", true},
      {"DISQUE_3", true},
      {"disk.4", true},
      {"Vol. 2", true},
      {"vol 10", true},
      {"Disc - 1", true},
      {"CD\xEF\xBC\x91", true},              // full-width one
      {"CD\xD9\xA3", true},                  // Arabic-Indic three
      {"Disc\xC2\xA0" "2", true},            // no-break space
      {"Disc\xE3\x80\x80" "2", true},        // ideographic space
      {"Disc\xC2\x85" "2", true},            // next line
      {"di\xC5\xBF" "c 1", true},            // long s
      {"dis\xE2\x84\xAA" "1", true},         // Kelvin sign as k
      {"CD", false},
      {"Disc 100", false},
      {" CD1", false},
      {"CD1 ", false},
      {"CD1\n", false},
      {"CD1 (Bonus)", false},
      {"Bonus CD1", false},
      {"Volume 2", false},
      {"Disc One", false},
      {"CD1-2", false},
      {"Disc\xE1\xA0\x8E" "2", false},       // U+180E is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(is_disc_folder(c.name), c.disc) << c.name;
}

// At most one disc folder is dropped, so CD1/CD2 ends at CD1. A disc folder directly under the
// root stays, as /CD1 has no named parent to stand for the album.
TEST(AlbumFolder, AlbumRoots) {
  struct Case {
    std::string path, root;
  };
  const Case cases[] = {
      {"", ""},
      {"track.flac", ""},
      {"/track.flac", ""},
      {"/Music/track.flac", "/Music"},
      {"Music/Album/track.flac", "Music/Album"},
      {"/Music/Album/CD1/01.flac", "/Music/Album"},
      {"/Music/Album/Disc 2/01.flac", "/Music/Album"},
      {"/CD1/01.flac", "/CD1"},
      {"Music/CD1/01.flac", "Music"},
      {"/Music/Album/CD1/CD2/01.flac", "/Music/Album/CD1"},
      {"C:\\Music\\Album\\CD 2\\01.flac", "C:\\Music\\Album"},
      {"/Music\\Album/disc.3\\01.flac", "/Music\\Album"},
      {"/Music/Album/", "/Music/Album"},
      {"/Music/Album/CD1/", "/Music/Album"},
      {"/Music//CD1/01.flac", "/Music/"},
      {"/Music/Album/Disc 100/01.flac", "/Music/Album/Disc 100"},
      {"/Music/Album/Volume 2/01.flac", "/Music/Album/Volume 2"},
      {"/Music/Album/di\xC5\xBF" "c 1/01.flac", "/Music/Album"},
  };
  for (const auto& c : cases) EXPECT_EQ(album_root(c.path), c.root) << c.path;
}

// The last separator of either kind is the cut and belongs to neither half.
TEST(AlbumFolder, SplitPath) {
  EXPECT_EQ(split_path("a/b\\c"), (std::pair<std::string_view, std::string_view>{"a/b", "c"}));
  EXPECT_EQ(split_path("abc"), (std::pair<std::string_view, std::string_view>{"", "abc"}));
  EXPECT_EQ(split_path("abc/"), (std::pair<std::string_view, std::string_view>{"abc", ""}));
}

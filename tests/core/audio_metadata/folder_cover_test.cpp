// Cover files of a folder, on a real directory.
#include "core/audio_metadata/folder_cover.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/audio_metadata/data_url.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
using kal::core::audio_metadata::base64_encode;
using kal::core::audio_metadata::find_folder_cover;
using kal::core::audio_metadata::visual_file_reader;
using kal::entity::audio::ImageType;

// The stream is a temporary, so it is flushed and closed before the function returns, and the
// bytes are on disk for the next call. Binary mode keeps the CR LF of the PNG sample as written.
// An empty content still creates the file.
void touch(const fs::path& file, std::string_view content = "x") {
  std::ofstream(file, std::ios::binary) << content;
}

TEST(FolderCover, CandidatesInBaseThenExtensionOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"base before extension", {"folder.png", "cover.webp"}, "cover.webp"},
      {"exact beats folded", {"Cover.png", "cover.jpg"}, "cover.jpg"},
      {"exact later candidate beats folded earlier", {"COVER.JPG", "front.avif"}, "front.avif"},
      {"folded second pass", {"COVER.JPG"}, "COVER.JPG"},
      {"folded in candidate order", {"FRONT.PNG", "FOLDER.JPG"}, "FOLDER.JPG"},
      {"capital bases are candidates", {"Folder.jpeg", "front.jpg"}, "Folder.jpeg"},
      {"other names", {"cover.gif", "album.jpg", "cover.jpg.bak", "xcover.jpg"}, nullptr},
      {"empty folder", {}, nullptr},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps the files of one case from being candidates in the next.
    kal::test::TempDir dir;
    for (const char* f : c.files) touch(dir.path() / f);
    const auto found = find_folder_cover(dir.path());
    // The null case must be split off, since building a path from a null char pointer is undefined
    // behaviour.
    if (c.expected == nullptr) {
      EXPECT_EQ(found, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(found, dir.path() / c.expected) << c.name;
    }
  }
}

TEST(FolderCover, AnyEntryKindAndUnlistableFolders) {
  kal::test::TempDir dir;
  // The finder chooses by name and not by kind: this directory beats the regular folder.jpg, and
  // the failure shows up only when the reader opens it.
  fs::create_directory(dir.path() / "cover.jpg");
  touch(dir.path() / "folder.jpg");
  // A name that is not UTF-8 is never a candidate.
  touch(dir.path() / "cover\xFF.jpg");
  EXPECT_EQ(find_folder_cover(dir.path()), dir.path() / "cover.jpg");
  EXPECT_EQ(find_folder_cover(dir.path() / "missing"), std::nullopt);
  // A regular file passed as the folder ends like a missing folder, in an empty result and not in
  // an exception.
  EXPECT_EQ(find_folder_cover(dir.path() / "folder.jpg"), std::nullopt);

  auto read = visual_file_reader(dir.path() / "cover.jpg", true);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Is a directory");
  read = visual_file_reader(dir.path() / "missing.jpg", true);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "No such file or directory");
}

// All files hold the same PNG bytes, yet COVER.JPG reports image/jpeg, so the name decides the
// type. Without a known extension mime_type says image/unknown while the data URL says image/png.
// The name ".png" counts as having no extension, as std::filesystem treats a leading dot as part
// of the stem.
TEST(FolderCover, PictureFileMimeFromLowerCasedExtension) {
  kal::test::TempDir dir;
  const std::string png = "\x89PNG\r\n\x1A\n-data";
  struct Case {
    const char* name;
    const char* mime;
    const char* url_type;
  } cases[] = {
      {"COVER.JPG", "image/jpeg", "image/jpeg"}, {"a.jpeg", "image/jpeg", "image/jpeg"},
      {"a.Png", "image/png", "image/png"},       {"a.webp", "image/webp", "image/webp"},
      {"a.AVIF", "image/avif", "image/avif"},    {"a.gif", "image/unknown", "image/png"},
      {"noext", "image/unknown", "image/png"},   {".png", "image/unknown", "image/png"},
  };
  for (const auto& c : cases) {
    touch(dir.path() / c.name, png);
    auto image = visual_file_reader(dir.path() / c.name, true);
    ASSERT_TRUE(image.has_value()) << c.name;
    EXPECT_EQ(image->mime_type, c.mime) << c.name;
    EXPECT_EQ(image->image_src, std::string("data:") + c.url_type + ";base64," +
                                    base64_encode(std::vector<std::uint8_t>(png.begin(), png.end())))
        << c.name;
    EXPECT_EQ(image->image_type, ImageType::CoverFront);
    EXPECT_EQ(image->description, std::nullopt);
    EXPECT_EQ(std::string(image->bytes.begin(), image->bytes.end()), png);
  }
  // With false the data URL stays empty but the bytes are still loaded. The file is the one the
  // loop above wrote.
  auto light = visual_file_reader(dir.path() / "a.webp", false);
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->image_src, "");
  EXPECT_EQ(light->bytes.size(), png.size());
}

TEST(FolderCover, OversizedPictureFileIsSkipped) {
  kal::test::TempDir dir;
  const fs::path big = dir.path() / "cover.jpg";
  touch(big, "");
  // The limit is inclusive: one byte above it is refused here, and the same file cut back to
  // exactly the limit is accepted below.
  fs::resize_file(big, kal::core::audio_metadata::max_picture_file_bytes + 1);  // sparse
  auto read = visual_file_reader(big, true);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "File too large");
  fs::resize_file(big, kal::core::audio_metadata::max_picture_file_bytes);
  // Passing false avoids building a base64 string a third larger than the largest allowed file.
  EXPECT_TRUE(visual_file_reader(big, false).has_value());
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here. A reader that
// opened it that way would hang the test instead of failing it. The finder still returns the FIFO,
// because its name matches.
TEST(FolderCover, FifoDoesNotBlock) {
  kal::test::TempDir dir;
  const fs::path fifo = dir.path() / "cover.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(find_folder_cover(dir.path()), fifo);
  EXPECT_FALSE(visual_file_reader(fifo, true).has_value());
}

}  // namespace

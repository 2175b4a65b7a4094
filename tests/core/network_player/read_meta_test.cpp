// A track's metadata for a renderer, read from real files made by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/network_player/session/read_meta.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
using core::network_player::session::read_meta;

// Makes real audio files, runs read_meta on them and compares the tags, stream properties and
// cover it returns, down to what is left when the file has no tags or does not exist.
TEST(RendererReadMeta, ATaggedFlacGivesItsTagsPropertiesAndCover) {
  const fs::path cover = make_picture(64, 48, "png");
  ASSERT_FALSE(cover.empty());
  AudioFixture fixture;
  fixture.sample_rate = 48000;
  fixture.seconds = 3;
  fixture.metadata = {{"title", "Nuit & jour"}, {"artist", "Élodie"}, {"album", "Saisons"}, {"album_artist", "Divers"}};
  fixture.cover = cover;
  fixture.name = "stem.flac";
  std::string error;
  const fs::path file = make_audio_fixture(fixture, &error);
  ASSERT_FALSE(file.empty()) << error;

  const auto info = read_meta(file.string());
  EXPECT_EQ(info.meta.title, "Nuit & jour");
  EXPECT_EQ(info.meta.artist, "Élodie");
  EXPECT_EQ(info.meta.album, "Saisons");
  EXPECT_EQ(info.meta.album_artist, "Divers");
  // The embedded picture comes back as bytes in info.cover; no address is made up for it.
  EXPECT_EQ(info.meta.art_url, std::nullopt);
  ASSERT_TRUE(info.meta.duration);
  EXPECT_NEAR(*info.meta.duration, 3.0, 0.05);
  EXPECT_EQ(info.meta.size, fs::file_size(file));
  EXPECT_EQ(info.meta.sample_rate, 48000u);
  EXPECT_EQ(info.meta.bits_per_sample, 16u);
  EXPECT_EQ(info.meta.channels, 2u);
  ASSERT_TRUE(info.cover);
  EXPECT_EQ(info.cover->mime, "image/png");
  const std::string png = read_file(cover);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary strings.
  EXPECT_TRUE(std::string(info.cover->bytes.begin(), info.cover->bytes.end()) == png);
}

TEST(RendererReadMeta, AnUntaggedFileIsNamedByItsStemAndAMissingOneGivesOnlyThat) {
  AudioFixture fixture;
  fixture.sox = true;
  fixture.name = "Plage 7.flac";
  std::string error;
  const fs::path file = make_audio_fixture(fixture, &error);
  ASSERT_FALSE(file.empty()) << error;
  const auto untagged = read_meta(file.string());
  EXPECT_EQ(untagged.meta.title, "Plage 7");
  EXPECT_EQ(untagged.meta.artist, std::nullopt);
  EXPECT_EQ(untagged.meta.sample_rate, 44100u);
  EXPECT_FALSE(untagged.cover);

  // The directory is real, so the file itself is the one thing absent.
  const auto missing = read_meta((file.parent_path() / "absent.flac").string());
  core::network_player::didl::TrackMeta only_title;
  only_title.title = "absent";
  // Comparing the whole struct means that a size, duration or sample rate filled in for an absent
  // file fails here too; the title is the stem of absent.flac.
  EXPECT_EQ(missing.meta, only_title);
  EXPECT_FALSE(missing.cover);
}

}  // namespace
}  // namespace kal::test

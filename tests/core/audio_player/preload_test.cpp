// The announcement, the ready track and the hand-over of the preload module.
#include "core/audio_player/preload.hpp"

#include <gtest/gtest.h>

namespace {

namespace preload = kal::core::audio_player::preload;
namespace rg = kal::core::audio_player::replay_gain;

TEST(Preload, PathsCompareByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/m/a.flac", "/m/a.flac", true},   {"/m//a.flac", "/m/a.flac", true}, {"/m/a.flac/", "/m/a.flac", true},
      {"/m/./a.flac", "/m/a.flac", true}, {"m/a.flac", "/m/a.flac", false},  {"/m/a.flac", "/m/b.flac", false},
      {"/m/../a.flac", "/a.flac", false}, {"", "", true},                    {"/", "//", true},
      {"/m/a", "/m/a/b", false},          {"remote://1/x", "remote://1/x", true},
      {"/m/a", "/m/ab", false},           {"m//a", "m/a/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(preload::same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(Preload, OnlyTheAnnouncedTrackOfTheCurrentGenerationIsKeptAndHandedOver) {
  preload::announce_next("/m/next.flac");
  const std::uint64_t generation = preload::GENERATION.load();
  EXPECT_FALSE(preload::store_ready({"/m/other.flac", {1, 2}, {}, 0}, generation));
  EXPECT_FALSE(preload::store_ready({"/m/next.flac", {1, 2}, {}, 0}, generation - 1));
  ASSERT_TRUE(preload::store_ready({"/m/next.flac", {1, 2}, {-3.0f, std::nullopt, std::nullopt, std::nullopt}, 1.5},
                                   generation));

  std::vector<float> buffer = {9, 9, 9};
  EXPECT_TRUE(preload::promote_from_callback(buffer));
  EXPECT_EQ(buffer, (std::vector<float>{1, 2}));
  EXPECT_EQ(preload::GENERATION.load(), generation + 1);
  EXPECT_EQ(preload::announced_next(), std::nullopt);
  EXPECT_EQ(rg::CURRENT_INFO.load().track_gain, -3.0f);

  // A second hand-over waits until the play thread has collected the first.
  preload::announce_next("/m/third.flac");
  ASSERT_TRUE(preload::store_ready({"/m/third.flac", {3}, {}, 0}, preload::GENERATION.load()));
  EXPECT_FALSE(preload::promote_from_callback(buffer));
  const auto promotion = preload::take_promotion();
  ASSERT_TRUE(promotion);
  EXPECT_EQ(promotion->path, "/m/next.flac");
  EXPECT_EQ(promotion->previous, (std::vector<float>{9, 9, 9}));
  EXPECT_EQ(promotion->duration, 1.5);
  EXPECT_TRUE(preload::promote_from_callback(buffer));
  EXPECT_EQ(buffer, std::vector<float>{3});
  preload::forget_promotion();
  EXPECT_EQ(preload::take_promotion(), std::nullopt);

  // Nothing ready: no hand-over.
  EXPECT_FALSE(preload::promote_from_callback(buffer));
  rg::CURRENT_INFO.store({});
}

}  // namespace

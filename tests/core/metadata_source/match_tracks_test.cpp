// The album matcher's scores, compared as exact 32-bit floats, and its
// greedy pairing.
#include <gtest/gtest.h>

#include <vector>

#include "core/metadata_source/matching.hpp"
#include "platform/json/json.hpp"

namespace {

namespace matching = kal::core::metadata_source::matching;
using kal::platform::json::Json;
using matching::Confidence;
using matching::LocalTrack;
using matching::RemoteTrack;
using matching::TrackMatch;

// The index is the caller's own label and comes back as local_index; the tests use values such as
// 10 and 30 to show that it is no place in the list.
LocalTrack local(std::string title, std::optional<std::uint32_t> duration, std::uint64_t index,
                 std::optional<std::uint16_t> number) {
  return {std::move(title), duration, index, number};
}

// The scores fit a title part of 0.6, a length part of 0.25 and a number part of 0.15. An unknown
// length or number earns half its part, so a title match alone gives 0.6 + 0.125 + 0.075 = 0.8,
// while a known but wrong number earns nothing.
TEST(MatchTracks, WorkedScores) {
  const RemoteTrack remote{"Blue Days", 200, 7, 3};
  // {local track, score}
  const std::pair<LocalTrack, float> cases[] = {
      {local("Blue Days", 200, 0, 3), 1.0f},
      {local("blue days!", 200, 0, 4), 0.85f},
      {local("Blue Days", std::nullopt, 0, std::nullopt), 0.8f},
      {local("Blue Days", 260, 0, 9), 0.6f},
      {local("Blue Days", std::nullopt, 0, 3), 0.875f},
      {local("qqq", 200, 0, 3), 0.4f},
  };
  for (const auto& [track, score] : cases)
    EXPECT_EQ(matching::pair_score(track, remote), score) << track.title;
  // One character in ten, and the length part of 5 seconds off.
  EXPECT_EQ(matching::title_score("abcdefghij", "abcdefghiX"), 0.54f);
  // The second title is punctuation only, so both keys are empty and count as equal; one empty key
  // against a real one scores 0.
  EXPECT_EQ(matching::title_score("", "!!"), 0.6f);
  EXPECT_EQ(matching::title_score("", "ab"), 0.0f);
  EXPECT_EQ(matching::title_score("Café", "cafe"), 0.6f);
  // Five seconds off leaves two thirds of the length part, 0.25 × 10/15. Number 0 is a known,
  // wrong number and earns nothing.
  EXPECT_NEAR(matching::pair_score(local("Blue Days", 205, 0, 0), remote) - 0.6f, 0.1667f, 1e-4f);
}

// The second "Song" scores 0.48 + 0.25 = 0.73 against "Songs", one edit in five characters and
// another number, so it is paired but doubtful.
TEST(MatchTracks, PairsFromTheBestScoreDown) {
  const std::vector<RemoteTrack> remote = {
      {"Intro", 60, 1, 1}, {"Song", 200, 2, 2}, {"Songs", 200, 4, 3}, {"Outro", 90, 5, 4}};
  const std::vector<LocalTrack> tracks = {
      local("Song", 200, 10, 2),  // its best
      local("Song", 200, 11, 2),  // the same best taken: falls back to "Songs"
      local("Intro", std::nullopt, 30, std::nullopt),
      local("Nothing Like It", 5, 40, 9),  // below the floor everywhere
  };
  // Results come back in the order of the local tracks, whatever order the pairs were made in.
  const std::vector<TrackMatch> matches = matching::match_tracks(tracks, remote);
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0], (TrackMatch{10, 2, 1.0f, Confidence::sure}));
  EXPECT_EQ(matches[1].local_index, 11u);
  EXPECT_EQ(matches[1].remote_key, 4);
  EXPECT_EQ(matches[1].confidence, Confidence::doubtful);
  EXPECT_EQ(matches[2], (TrackMatch{30, 1, 0.8f, Confidence::doubtful}));
  // A rejected track reports score 0 and no key, not its best score below the floor.
  EXPECT_EQ(matches[3], (TrackMatch{40, std::nullopt, 0.0f, Confidence::rejected}));
  EXPECT_EQ(Json(matches[3]).dump(),
            R"({"local_index":40,"remote_key":null,"score":0.0,"confidence":"rejected"})");
  EXPECT_EQ(Json(matches[0]).dump(), R"({"local_index":10,"remote_key":2,"score":1.0,"confidence":"sure"})");
}

TEST(MatchTracks, TiesGoToTheEarlierLocalTrack) {
  const std::vector<RemoteTrack> remote = {{"Same", 100, 3, 1}};
  const std::vector<TrackMatch> matches = matching::match_tracks(
      {local("Same", std::nullopt, 5, std::nullopt), local("Same", std::nullopt, 6, std::nullopt)}, remote);
  EXPECT_EQ(matches[0], (TrackMatch{5, 3, 0.8f, Confidence::doubtful}));
  EXPECT_EQ(matches[1], (TrackMatch{6, std::nullopt, 0.0f, Confidence::rejected}));
  // The 32-bit score must print as 0.8, without the extra digits of a conversion to double.
  EXPECT_EQ(Json(matches[0]).dump(),
            R"({"local_index":5,"remote_key":3,"score":0.8,"confidence":"doubtful"})");
}

TEST(MatchTracks, TheFloor) {
  // Nine characters, five apart, 7 s off, the same number: just under 0.55.
  const std::vector<TrackMatch> under =
      matching::match_tracks({local("abcdefghi", 100, 1, 2)}, {{"abcdvwxyz", 107, 9, 2}});
  // On paper 0.6 × 4/9 + 0.25 × 8/15 + 0.15 is exactly 0.55; 32-bit rounding leaves it below, and
  // the floor is applied to the rounded value.
  EXPECT_EQ(under[0], (TrackMatch{1, std::nullopt, 0.0f, Confidence::rejected}));
  EXPECT_LT(matching::pair_score(local("abcdefghi", 100, 1, 2), {"abcdvwxyz", 107, 9, 2}), 0.55f);
  EXPECT_GT(matching::pair_score(local("abcdefghi", 100, 1, 2), {"abcdvwxyz", 107, 9, 2}), 0.549f);
  // Twelve characters, six apart, the same length, another number: 0.55 itself.
  const std::vector<TrackMatch> at =
      matching::match_tracks({local("abcdefghijkl", 100, 1, 2)}, {{"abcdefuvwxyz", 100, 9, 3}});
  // 0.6 × 6/12 + 0.25 = 0.55, which shows that the floor itself is accepted.
  EXPECT_EQ(at[0], (TrackMatch{1, 9, 0.55f, Confidence::doubtful}));
}

TEST(MatchTracks, EmptySides) {
  // With nothing to pair against, each local track still gets an entry, in input order and not
  // sorted by index.
  const std::vector<TrackMatch> rejected =
      matching::match_tracks({local("A", 1, 7, 1), local("B", 2, 3, 2)}, {});
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_EQ(rejected[0], (TrackMatch{7, std::nullopt, 0.0f, Confidence::rejected}));
  EXPECT_EQ(rejected[1], (TrackMatch{3, std::nullopt, 0.0f, Confidence::rejected}));
  EXPECT_TRUE(matching::match_tracks({}, {{"A", 1, 1, 1}}).empty());
  // Both titles without a key: 0.6 on the title part.
  EXPECT_EQ(matching::match_tracks({local("", 10, 0, 1)}, {{"?!", 10, 2, 1}})[0],
            (TrackMatch{0, 2, 1.0f, Confidence::sure}));
}

}  // namespace

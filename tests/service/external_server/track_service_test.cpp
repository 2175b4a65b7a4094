// Remote track paths and stream requests as tables: what is downloaded for
// a track, under which name, and where that name may lie.
#include "service/external_server/track_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.hpp"

namespace kal::service::external_server::track_service {
namespace {

using core::remote::Kind;
using core::remote::Transcode;

TEST(TrackService, Parse) {
  const std::pair<std::string_view, std::optional<RemoteTrack>> cases[] = {
      {"remote://12", RemoteTrack{12, "12"}},
      {"remote://7/_/", std::nullopt},
      {"remote://x/_/5", std::nullopt},
      {"remote://+7/a/b", RemoteTrack{7, "b"}},
      {"remote://-3/_/s", RemoteTrack{-3, "s"}},
      {"remote://3/al/bu/m/s%2Fx", RemoteTrack{3, "s%2Fx"}},
      {"remote://0/_/s", RemoteTrack{0, "s"}},
      {"remote://9223372036854775807/_/s", RemoteTrack{9223372036854775807, "s"}},
      {"remote://9223372036854775808/_/s", std::nullopt},
      {"remote://+/_/s", std::nullopt},
      {"remote://-/_/s", std::nullopt},
      {"remote://+-1/_/s", std::nullopt},
      {"remote:///_/s", std::nullopt},
      {"remote://", std::nullopt},
      {"Remote://1/_/s", std::nullopt},
      {"/music/a.flac", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(parse(path), expected) << path;
}

// Accepts ASCII letters and digits and returns them in lower case; eight characters still pass,
// thirteen do not. Anything else is replaced by mp3 as a whole, not trimmed or repaired, so the
// result can go straight into a file name.
TEST(TrackService, SafeExtension) {
  const std::pair<std::optional<std::string>, std::string_view> cases[] = {
      {"FLAC", "flac"},      {"mp3", "mp3"},  {"Opus2", "opus2"},   {"abcdefgh", "abcdefgh"},
      {std::nullopt, "mp3"}, {"", "mp3"},     {"x/../../a", "mp3"}, {"toolongsuffix", "mp3"},
      {"fl ac", "mp3"},      {"fläc", "mp3"}, {".", "mp3"},
  };
  for (const auto& [extension, expected] : cases)
    EXPECT_EQ(safe_extension(extension), expected) << *extension;
}

// An original keeps its own extension and has no expected size. A transcoded track carries the
// rate in its name, s1-320.mp3, so two rates do not share a file. DLNA gets the original even with
// a format set.
TEST(TrackService, RequestFor) {
  struct Case {
    std::string_view name;
    AccountStream account;
    TrackFacts facts;
    std::string file_name;
    std::optional<Transcode> transcode;
    // Known for mp3 at a set rate when the duration is known: seconds × kbps × 125, with the lower
    // of the account's and the library's rate. 200 × 256 × 125 is 6,400,000; with 1411 in the
    // library the 320 counts, giving 8,000,000. A library rate of 0 is ignored.
    std::optional<std::uint64_t> expected_size;
    // Describes what is downloaded, not what the library holds: a dsf sent as mp3 is false.
    bool dsd;
  };
  const AccountStream plain{Kind::Subsonic, std::nullopt, std::nullopt};
  const Case cases[] = {
      {"dsf", plain, {"DSF", 200.0, 5644}, "s1.dsf", std::nullopt, std::nullopt, true},
      {"dff", plain, {"dff", std::nullopt, std::nullopt}, "s1.dff", std::nullopt, std::nullopt, true},
      {"flac upper", plain, {"FLAC", 200.0, 900}, "s1.flac", std::nullopt, std::nullopt, false},
      {"no extension",
       plain,
       {std::nullopt, std::nullopt, std::nullopt},
       "s1.mp3",
       std::nullopt,
       std::nullopt,
       false},
      {"path suffix", plain, {"x/../../a", 1.0, 1}, "s1.mp3", std::nullopt, std::nullopt, false},
      {"long suffix", plain, {"toolongsuffix", 1.0, 1}, "s1.mp3", std::nullopt, std::nullopt, false},
      {"dlna with a format",
       {Kind::Dlna, "mp3", 320},
       {"flac", 200.0, 256},
       "s1.flac",
       std::nullopt,
       std::nullopt,
       false},
      {"mp3 at 320, library 256",
       {Kind::Subsonic, "mp3", 320},
       {"flac", 200.0, 256},
       "s1-320.mp3",
       Transcode{"mp3", 320},
       6'400'000,
       false},
      {"mp3 at 320, library 1411",
       {Kind::Jellyfin, "mp3", 320},
       {"flac", 200.0, 1411},
       "s1-320.mp3",
       Transcode{"mp3", 320},
       8'000'000,
       false},
      {"mp3, library rate 0",
       {Kind::Subsonic, "mp3", 320},
       {"flac", 200.0, 0},
       "s1-320.mp3",
       Transcode{"mp3", 320},
       8'000'000,
       false},
      {"mp3, no duration",
       {Kind::Subsonic, "mp3", 320},
       {"flac", std::nullopt, 256},
       "s1-320.mp3",
       Transcode{"mp3", 320},
       std::nullopt,
       false},
      {"opus",
       {Kind::Subsonic, "opus", 128},
       {"flac", 200.0, 256},
       "s1-128.opus",
       Transcode{"opus", 128},
       std::nullopt,
       false},
      {"mp3 at the default rate",
       {Kind::Subsonic, "mp3", std::nullopt},
       {"dsf", 200.0, 256},
       "s1-192.mp3",
       Transcode{"mp3", 192},
       std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    const StreamRequest r = request_for(RemoteTrack{4, "s1"}, c.account, c.facts);
    EXPECT_EQ(r.server_id, 4) << c.name;
    EXPECT_EQ(r.song_id, "s1") << c.name;
    EXPECT_EQ(r.file_name, c.file_name) << c.name;
    EXPECT_EQ(r.transcode.has_value(), c.transcode.has_value()) << c.name;
    // A mismatch has already been reported above; this guard keeps the comparison from reading an
    // empty optional.
    if (r.transcode && c.transcode) {
      EXPECT_EQ(r.transcode->format, c.transcode->format) << c.name;
      EXPECT_EQ(r.transcode->kbps, c.transcode->kbps) << c.name;
    }
    EXPECT_EQ(r.duration, c.facts.duration) << c.name;
    EXPECT_EQ(r.expected_size, c.expected_size) << c.name;
    EXPECT_EQ(r.dsd, c.dsd) << c.name;
  }
  // The song id is made one safe name.
  EXPECT_EQ(request_for(RemoteTrack{4, "a:b"}, plain, {}).file_name, "a - b.mp3");
}

TEST(TrackService, FileIn) {
  test::TempDir dir;
  // The temporary folder may itself lie behind a link. Resolving it first lets the expected path
  // match the one file_in returns.
  const auto root = std::filesystem::canonical(dir.path());
  auto inside = file_in(root / "servers-cache", 5, "s1.flac");
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(*inside, root / "servers-cache" / "5" / "s1.flac");
  // file_in creates the account's folder on the way, though neither it nor servers-cache existed
  // before the call.
  EXPECT_TRUE(std::filesystem::is_directory(root / "servers-cache" / "5"));
  // Names are refused, not cleaned up: empty, the two dot names and anything with a slash, even
  // when the first part looks like an ordinary file name.
  for (std::string_view bad : {"", ".", "..", "a/b", "../x", "s-192.x/../../y"}) {
    auto refused = file_in(root / "servers-cache", 5, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "chemin distant invalide") << bad;
  }
  // A link in place of the name leads out of the folder.
  std::filesystem::create_symlink(root, root / "servers-cache" / "5" / "out.mp3");
  // out.mp3 is a plain name that a look at the text alone would accept; its target shows that it
  // leaves the folder, so links have to be followed before the comparison.
  EXPECT_FALSE(file_in(root / "servers-cache", 5, "out.mp3"));
}

}  // namespace
}  // namespace kal::service::external_server::track_service

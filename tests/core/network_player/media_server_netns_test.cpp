// The renderers' media server started inside a network namespace, its peer
// in another one across a veth pair: a peer of the subnet the URL was
// published for fetches the track and its cover; a source outside it is
// closed at accept. A program of its own, since the server is the
// process's: here it is first started inside the namespace.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/network_player/interfaces.hpp"
#include "core/network_player/media/media.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace media = core::network_player::media;

TEST(MediaServerNetnsTest, PeersOfThePublishedSubnetFetchAndOthersAreClosedAtAccept) {
  NetnsPair net;
  if (!net.ready()) GTEST_SKIP() << net.error();
  ASSERT_TRUE(net.enter_first());
  ASSERT_FALSE(media::port());
  TempDir dir;
  const fs::path track = dir.path() / "a.flac";
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(track, std::ios::binary) << bytes;
  const std::string cover = "cover bytes";
  auto published = media::publish(track.string(),
                                  core::network_player::session::Cover{
                                      std::vector<std::uint8_t>(cover.begin(), cover.end()), "image/jpeg"},
                                  *core::network_player::parse_ipv4(NetnsPair::first_ip));
  ASSERT_TRUE(published) << published.error();
  // Nothing holds the port in a new namespace.
  EXPECT_EQ(media::port(), media::preferred_port);
  EXPECT_TRUE(published->url.starts_with(fmt::format("http://{}:8201/stream/", NetnsPair::first_ip)))
      << published->url;
  ASSERT_TRUE(published->art_url);

  const fs::path out = dir.path() / "got";
  const auto curl = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"/usr/bin/curl", "-sS", "--max-time", "30", "-o", out.string(), "-w", "%{http_code}"});
    return net.run_in_second(args);
  };
  auto r = curl({published->url});
  EXPECT_EQ(r.out, "200") << r.err;
  EXPECT_TRUE(read_file(out) == bytes);
  r = curl({"-r", "1000-1999", published->url});
  EXPECT_EQ(r.out, "206") << r.err;
  EXPECT_TRUE(read_file(out) == bytes.substr(1000, 1000));
  r = curl({*published->art_url});
  EXPECT_EQ(r.out, "200") << r.err;
  EXPECT_EQ(read_file(out), cover);

  r = curl({"--interface", NetnsPair::off_subnet_ip, published->url});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "000");
  EXPECT_EQ(curl({published->url}).out, "200");
}

}  // namespace
}  // namespace kal::test

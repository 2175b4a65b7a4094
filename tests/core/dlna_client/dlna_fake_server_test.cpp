// The DLNA client against a scripted media server on 127.0.0.1
// (tests/support/fake_media_server.py): connecting by address, describing,
// folders, the paging of Browse answers, the walk's cycles, depth and
// duplicate views, stream URLs and the failures passed on.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/client.hpp"
#include "core/dlna_client/controls.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace client = core::dlna_client::client;
namespace catalog = core::dlna_client::catalog;

// One Python server runs for the whole suite, and the client is judged both by what it returns and
// by the requests the server wrote to its log. The log grows from test to test, so checks either
// note the number of lines beforehand or count a request that the run makes once. Each call to
// server() builds a new value holding just the location; the control URL found for that location
// is kept by the client and outlives it.
class DlnaFakeServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const fs::path port_file = dir_->path() / "port";
    service_ = new Service({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/fake_media_server.py",
                            "--port-file", port_file.string(), "--log", (dir_->path() / "log").string()},
                           {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_->path() / "out");
    // The wait also ends when the process dies, so a server that can't start doesn't cost the full
    // timeout. That is why the file is looked for once more; without it port_ stays 0.
    if (wait_until([&] { return fs::exists(port_file) || !service_->running(); }) && fs::exists(port_file))
      port_ = std::stoi(read_file(port_file));
  }
  static void TearDownTestSuite() {
    // The process goes first, since its log and output lie in the folder.
    delete service_;
    delete dir_;
  }
  void SetUp() override {
    // The failure is fatal, so the test's body does not run against port 0.
    if (port_ == 0) FAIL() << "fake media server did not start: " << read_file(dir_->path() / "out");
  }

  static std::string base() { return "http://127.0.0.1:" + std::to_string(port_); }
  static client::Server server() { return client::Server{base() + "/desc.xml"}; }
  // The log lines beginning with `prefix`.
  static std::vector<std::string> logged(const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir_->path() / "log"));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
  }

  static inline TempDir* dir_ = nullptr;
  static inline Service* service_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(DlnaFakeServerTest, ConnectAndDescribe) {
  // An address without a path makes the client try its known description paths in turn; this
  // server has none of them.
  const auto by_address = client::connect("127.0.0.1:" + std::to_string(port_));
  ASSERT_FALSE(by_address);
  EXPECT_EQ(by_address.error(), "serveur : HTTP 404");  // the last of the three candidates
  for (const char* path : {"/rootDesc.xml", "/description.xml", "/DeviceDescription.xml"})
    EXPECT_EQ(std::ranges::count(logged("get "), std::string("get ") + path), 1) << path;

  // The spaces, the missing scheme and the closing slash are all put right, and localhost becomes
  // 127.0.0.1. The result must equal server().location exactly, because the control URL is looked
  // up under that text.
  const auto connected = client::connect(" localhost:" + std::to_string(port_) + "/desc.xml/ ");
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->first.location, server().location);
  EXPECT_EQ(connected->second.server_type, "DLNA");
  EXPECT_EQ(connected->second.display_name, "Fake server");
  EXPECT_EQ(connected->second.server_version, "2.1");
  EXPECT_EQ(connected->second.unique_id, "uuid:fa4e0000-0000-4000-8000-0000000000cd");
  EXPECT_EQ(client::controls::find(server().location), base() + "/cd");

  // The description is there to be read, but the device in it is no media server.
  EXPECT_EQ(client::describe(base() + "/renderer.xml").error(), "ce n'est pas un serveur DLNA");
  EXPECT_EQ(client::connect("  ").error(), "adresse du serveur vide");
  // A port with no listener, so the connection is refused at once instead of timing out.
  const int closed = free_loopback_port();
  const auto refused = client::describe(fmt::format("http://127.0.0.1:{}/d.xml", closed));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("serveur injoignable : ")) << refused.error();

  // A Browse that cannot be sent is an outage; a fault is passed on as the call words it.
  const std::string moved = fmt::format("http://127.0.0.1:{}/moved.xml", closed);
  // With a control URL set by hand, no description has to be fetched. The failure is then that of
  // the Browse itself, which the longer prefix below shows.
  client::controls::set(moved, fmt::format("http://127.0.0.1:{}/cd", closed));
  const auto unsent = client::Server{moved}.browse("0", true, 0, 10);
  ASSERT_FALSE(unsent);
  EXPECT_TRUE(unsent.error().starts_with("serveur injoignable : Browse : ")) << unsent.error();
  const auto refusal = server().browse("fault", true, 0, 10);
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refusal.error(), "Browse refusé (500 Internal Server Error) : 701 No such object");
}

TEST_F(DlnaFakeServerTest, FoldersAndNames) {
  const auto root = server().folders("0");
  ASSERT_TRUE(root) << root.error();
  std::vector<std::string> titles;
  for (const auto& f : *root) titles.push_back(f.id + "=" + f.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"zero=Zero", "many=Many", "nonr=Nonr", "cycle=Cycle", "deep=Deep",
                                              "ci=Ci", "dup=Dup", "fault=Fault", "empty="}));
  EXPECT_EQ((*root)[0].child_count, 3u);
  EXPECT_EQ(server().folder("many")->name, "Many");
  // A blank title is replaced by a fixed name, while the id stays as given.
  EXPECT_EQ(server().folder("empty")->name, "DLNA");
  EXPECT_EQ(server().folder("empty")->id, "empty");
  EXPECT_FALSE(server().folder("fault"));
  // Containers only: "many" holds songs alone, in three pages.
  const auto before = logged("browse many BrowseDirectChildren").size();
  EXPECT_TRUE(server().folders("many")->empty());
  const auto pages = logged("browse many BrowseDirectChildren");
  // 450 songs in pages of 200: the third page starts at 400, brings the last 50 and ends the
  // paging. All pages are read even though none holds a container.
  EXPECT_EQ(std::vector(pages.begin() + static_cast<std::ptrdiff_t>(before), pages.end()),
            (std::vector<std::string>{"browse many BrowseDirectChildren 0 200",
                                      "browse many BrowseDirectChildren 200 200",
                                      "browse many BrowseDirectChildren 400 200"}));
}

TEST_F(DlnaFakeServerTest, Listings) {
  struct Case {
    std::string folder;
    std::size_t songs;
    std::vector<std::string> pages;  // the starts of the folder's own Browse pages
  };
  // For "zero", three songs arrive without a usable total, so a further page is asked for at 3 and
  // its emptiness ends the list. For "deep", 33 songs are one for each level walked.
  const Case cases[] = {
      {"zero", 3, {"0", "3"}},  // TotalMatches 0: paged until an empty page
      {"many", 450, {"0", "200", "400"}},
      {"nonr", 200, {"0"}},  // no NumberReturned: one page
      {"cycle", 2, {"0"}},
      {"deep", 33, {"0"}},  // levels 0 to 32
      {"dup", 3, {"0"}},
  };
  for (const auto& c : cases) {
    const std::string prefix = "browse " + c.folder + " BrowseDirectChildren ";
    const auto before = logged(prefix).size();
    std::vector<std::size_t> progress;
    const auto songs = catalog::all_songs(server(), c.folder, [&](std::size_t n) { progress.push_back(n); });
    ASSERT_TRUE(songs) << c.folder << ": " << songs.error();
    EXPECT_EQ(songs->size(), c.songs) << c.folder;
    ASSERT_FALSE(progress.empty());
    // The callback receives a running count, and its last value must be the size of the list
    // returned.
    EXPECT_EQ(progress.back(), c.songs);
    const auto lines = logged(prefix);
    std::vector<std::string> starts;
    // The number after the prefix is cut out up to the next space: "browse many
    // BrowseDirectChildren 200 200" gives "200".
    for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(before); it != lines.end(); ++it)
      starts.push_back(it->substr(prefix.size(), it->find(' ', prefix.size()) - prefix.size()));
    EXPECT_EQ(starts, c.pages) << c.folder;
  }
  // A folder met again inside itself is not asked for a second time.
  EXPECT_EQ(logged("browse cycle BrowseDirectChildren").size(), 1u);
  // These counts hold for the single walk made so far and must come before the next one, which
  // browses deep/32 again. Level 32 is still read; level 33 is not asked for.
  EXPECT_EQ(logged("browse deep/32 BrowseDirectChildren").size(), 1u);
  EXPECT_EQ(logged("browse deep/33 ").size(), 0u);

  const auto deep = catalog::all_songs(server(), "deep", {});
  // The path is built from the titles of the folders passed through, not from their ids.
  EXPECT_EQ(deep->back().server_path, "Deep/L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/L11/L12/L13/L14/L15/L16/L17/L18/L19/"
                                      "L20/L21/L22/L23/L24/L25/L26/L27/L28/L29/L30/L31/L32/Level 32.flac");

  // One song per file or refID, with the id and path of the first view met.
  const auto dup = catalog::all_songs(server(), "dup", {});
  ASSERT_TRUE(dup);
  std::map<std::string, std::string> paths;
  // The ids are percent-encoded, "%2F" standing for a slash. Seven and Eight keep the Albums view,
  // which was met first, and Nine comes from Folders.
  for (const auto& s : *dup) paths[s.id] = *s.server_path;
  EXPECT_EQ(paths, (std::map<std::string, std::string>{{"dup%2Falbums%2Ft%2F7", "Dup/Albums/Seven.flac"},
                                                        {"dup%2Falbums%2Ft%2F8", "Dup/Albums/Eight.flac"},
                                                        {"dup%2Ffolders%2Ft%2F9", "Dup/Folders/Nine.flac"}}));

  // A fault met in the walk fails the whole call with the server's own words, rather than giving
  // an empty list.
  const auto failed = catalog::all_songs(server(), "fault", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Browse refusé (500 Internal Server Error) : 701 No such object");
}

TEST_F(DlnaFakeServerTest, StreamUrls) {
  // The id is decoded before it is sent, so "ci%2F1" asks the server for "ci/1".
  EXPECT_EQ(server().stream_url("ci%2F1"), base() + "/media/ci.flac");
  EXPECT_EQ(server().stream_url("dup%2Falbums%2Ft%2F8"), base() + "/media/8.flac");
  // This id names a folder, which has no file to stream.
  EXPECT_EQ(server().stream_url("cycle").error(), "morceau introuvable sur le serveur");
  EXPECT_FALSE(server().stream_url("nothing%2Fhere"));
  // One item is asked for by its own id, from 0 and for 1 result, with the slash restored.
  EXPECT_EQ(logged("browse nothing/here BrowseMetadata 0 1").size(), 1u);
}

TEST_F(DlnaFakeServerTest, DescriptionFetchedOncePerLocation) {
  // Two separate values with the same location: what the client remembers is tied to the location
  // and not to the object.
  ASSERT_TRUE(server().browse("0", true, 0, 1));
  ASSERT_TRUE(server().browse("0", true, 0, 1));
  // The whole run asked for the description once (by the first request that needed it).
  EXPECT_EQ(logged("get /desc.xml").size(), 1u);
}

}  // namespace
}  // namespace kal::test

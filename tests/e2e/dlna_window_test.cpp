// The program itself in a network namespace of its own with the DLNA server
// left switched on: it starts the server at launch, gssdp-discover in the
// peer namespace finds it, a GUPnP control point walks the imported sample
// library, and closing the window withdraws the server with its byebyes.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "migrations/migrations_support.hpp"
#include "support/music_library.hpp"
#include "support/netns.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stored in the settings before launch and expected in every announcement, so the test knows the
// server's identity in advance.
constexpr const char* uuid = "5d2c1b0a-7e6f-4a3b-9c8d-1e2f3a4b5c6d";

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DlnaWindow, StartedAtLaunchFoundBrowsedAndWithdrawnAtQuit) {
  NetnsPair net;
  // A machine that does not allow network namespaces skips the test instead of failing it.
  if (!net.ready()) GTEST_SKIP() << net.error();
  // Before any thread or child: the whole program and its services live in
  // the first namespace.
  ASSERT_TRUE(net.enter_first());
  TempDir dir;
  const fs::path discover_log = dir.path() / "discover.log";
  // Started in the peer namespace before the program, so it is already listening when the first
  // announcements go out. It keeps running to the end, since the byebyes are read from the same
  // log.
  Service discover(net.in_second({"/usr/bin/gssdp-discover", "-i", "kt1", "-m", "all", "-n", "900"}),
                   {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string()}, discover_log);

  std::unique_ptr<WindowHarness> harness;
  try {
    harness = std::make_unique<WindowHarness>([](ShellEnvironment& env) {
      fs::create_directories(env.app_data_dir());
      // Creates the database ahead of the program, so the settings are there when it decides at
      // launch whether to start the server.
      auto pool = open_program_database(env.app_data_dir() / "kalvestra.db");
      exec(*pool, fmt::format("INSERT INTO settings (key, value) VALUES ('dlna_enabled', 'true'), "
                              "('dlna_uuid', '{}'), ('dlna_port', '8200'), ('dlna_friendly_name', 'Salon')",
                              uuid));
      // Moves the rows from the write-ahead log into the database file and empties the log, so the
      // program finds everything in the one file. The pool is closed before the program opens it.
      exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
      pool->close();
    });
  } catch (const std::exception& e) {
    FAIL() << "the window did not start: " << e.what();
  }
  auto& env = harness->environment();
  const fs::path app_log = env.app_data_dir() / "logs/kalvestra.log";
  // A function and not a string, so the logs are read at the moment of failure.
  const auto fail_logs = [&] { return env.logs() + "\n--- gssdp-discover\n" + read_file(discover_log); };

  ASSERT_TRUE(wait_until([&] {
    return read_file(app_log).find("DLNA server listening on http://0.0.0.0:8200 (LAN IP 10.77.0.1)") !=
           std::string::npos;
  })) << fail_logs();
  const std::string usn = std::string("uuid:") + uuid;
  // The five names a media server announces: root device, bare uuid, device type and two services.
  // The line end in the search matters for the empty entry: without it, the bare uuid would match
  // the start of any of the others.
  for (const char* target : {"::upnp:rootdevice", "", "::urn:schemas-upnp-org:device:MediaServer:1",
                             "::urn:schemas-upnp-org:service:ContentDirectory:1",
                             "::urn:schemas-upnp-org:service:ConnectionManager:1"}) {
    EXPECT_TRUE(wait_until([&] {
      return read_file(discover_log).find(usn + target + "\n") != std::string::npos;
    })) << target
        << fail_logs();
  }
  EXPECT_NE(read_file(discover_log).find("Location: http://10.77.0.1:8200/description.xml"),
            std::string::npos);

  // The sample library, imported as a user would, then walked from the peer.
  ASSERT_TRUE(harness->wait_for_script(frame_ready)) << fail_logs();
  const fs::path music = env.root() / "music";
  // An empty string means success; otherwise the assertion prints the returned text.
  ASSERT_EQ(write_music_folder(music), "");
  std::string error;
  const auto library = import_library(*harness, "Atlas", music, &error);
  ASSERT_GT(library, 0) << error;
  // Walks the server from the other namespace, so browsing crosses the network link and not just
  // loopback. The script prints its findings as JSON, parsed below.
  const auto walked =
      net.run_in_second({"/usr/bin/python3", KAL_SOURCE_DIR "/tests/core/dlna_server/gupnp_control_point.py",
                         "kt1", NetnsPair::second_ip, usn},
                        180s);
  ASSERT_EQ(walked.status, 0) << walked.err << walked.out;
  const auto summary = Json::parse(walked.out);
  EXPECT_EQ(summary["name"], "Salon");
  ASSERT_EQ(summary["libraries"].size(), 1u) << walked.out;
  const auto& walk = summary["libraries"].begin().value();
  const fs::path db = env.app_data_dir() / "kalvestra.db";
  const auto where = fmt::format(" WHERE library_id = {}", library);
  // The counts are compared with the database and with the sample's own lists, so an incomplete
  // import is noticed as well as an incomplete listing.
  EXPECT_EQ(walk["albums"].get<std::int64_t>(),
            database_number(db, "SELECT count(*) FROM library_albums" + where));
  EXPECT_EQ(walk["albums"].get<int>(), sample_album_count());
  EXPECT_EQ(walk["artists"].get<int>(), sample_artist_count());
  EXPECT_EQ(walk["tracks"].get<std::int64_t>(),
            database_number(db, "SELECT count(*) FROM library_tracks" + where));
  EXPECT_EQ(walk["tracks"].get<std::size_t>(), sample_tracks().size());
  // Browsing by folder must reach the same number of tracks as the other views.
  EXPECT_EQ(walk["folder_items"].get<std::size_t>(), sample_tracks().size());
  EXPECT_GE(walk["covers"].get<int>(), 1);

  // Closing the window: the exit steps stop the server, which says byebye.
  const pid_t program = harness->program_pid();
  ASSERT_GT(program, 0);
  {
    // Asks the window to close as its title-bar button would. The X connection lives only in this
    // block and is gone before the wait.
    X11Display x(env.display());
    const auto window = x.window_titled("Kalvestra");
    ASSERT_TRUE(window);
    x.request_close(*window);
  }
  EXPECT_TRUE(wait_until([&] {
    const auto p = process_info(program);
    // A zombie has ended too; it is merely not yet collected by its parent.
    return !p || p->state == 'Z';
  })) << "the program did not end";
  // At least five, one byebye for each of the names checked above. Discovery is stopped only after
  // they have arrived.
  EXPECT_TRUE(wait_until([&] { return occurrences(read_file(discover_log), "unavailable") >= 5; }))
      << fail_logs();
  EXPECT_NE(read_file(app_log).find("DLNA server stopped"), std::string::npos) << read_file(app_log);
  discover.stop();
  harness.reset();
}

}  // namespace
}  // namespace kal::test

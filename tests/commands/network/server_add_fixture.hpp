/*
 * Runs the account commands against servers started once per test program and records what the
 * background syncs emit. peers() builds the servers at its first call; subsonic_args and
 * jellyfin_args turn their addresses into open JSON objects, which add_args closes for server_add
 * and answer closes for server_probe. Events go into recorded_ under the base fixture's mutex_ and
 * are read back as copies by events_of and complete_of. Because the peers outlive a test while the
 * emitters capture the fixture, SetUp resets the front's script and TearDown waits for the syncs
 * before the base closes the pool.
 */
#pragma once
// The account commands against real peers on loopback, shared by the whole
// test program: supysonic behind the Subsonic front (a token login, an API
// key) and the Jellyfin stand-in (a password, two music views). The page's
// events are kept with their payloads; every test waits for the background
// syncs it started before its database closes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/network/server_command.hpp"
#include "commands/network/server_command_fixture.hpp"
#include "core/subsonic/client.hpp"
#include "service/external_server/server_port.hpp"
#include "service/library/import/import_guard.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/log_lines.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"

namespace kal::test {

inline constexpr const char* user = "lecteur";
inline constexpr const char* password = "mot-de-passe-8c1f2";
inline constexpr const char* api_key = "cle-api-55d0";
inline constexpr const char* jellyfin_user = "Lecteur";
inline constexpr const char* jellyfin_user_id = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
inline constexpr const char* jellyfin_password = "jf-mdp-41b7";
inline constexpr int track_count = 12;

struct AccountPeers {
  TempDir dir;
  std::unique_ptr<Supysonic> supysonic;
  std::unique_ptr<SubsonicFront> front;
  std::unique_ptr<FakeJellyfin> jellyfin;
  std::string subsonic_folder;
};

// The first call builds the servers and later calls return the same object, in whichever source
// file they are made, since an inline function has one static. The object is never deleted, so the
// peers' destructors do not run at exit.
inline AccountPeers& peers() {
  static AccountPeers* p = [] {
    auto* made = new AccountPeers;
    make_subsonic_tracks(made->dir.path() / "music", track_count);
    made->supysonic = std::make_unique<Supysonic>(made->dir.path() / "supysonic", made->dir.path() / "music", user,
                                                  password);
    made->front = std::make_unique<SubsonicFront>(made->dir.path() / "front", made->supysonic->base(), user,
                                                  password, api_key);
    // Two of the three views are of type music, so a probe proposes two folders, m1 and m2, and
    // leaves out Films.
    made->jellyfin = std::make_unique<FakeJellyfin>(
        made->dir.path() / "jellyfin",
        nlohmann::json{{"users", {{{"Name", jellyfin_user}, {"Id", jellyfin_user_id}, {"Password", jellyfin_password}}}},
                       {"views",
                        {{{"Name", "Musique"}, {"Id", "m1"}, {"CollectionType", "music"}},
                         {{"Name", "Films"}, {"Id", "v1"}, {"CollectionType", "movies"}},
                         {{"Name", "Concerts"}, {"Id", "m2"}, {"CollectionType", "music"}}}},
                       {"folders", {{"m1", {{"count", 3}}}, {"m2", {{"count", 2}}}}}});
    core::subsonic::client::Server server{
        made->front->base(), core::subsonic::client::Auth{core::subsonic::client::Auth::ApiKey{api_key}}};
    // The folder's id is the server's own, so it is asked for rather than written here. A failed
    // or empty listing leaves the string empty, which SetUp reports before a test body runs.
    if (auto folders = server.music_folders(); folders && !folders->empty())
      made->subsonic_folder = folders->front().id;
    return made;
  }();
  return *p;
}

class ServerAddTest : public ServerCommandTest {
 protected:
  using Json = nlohmann::json;

  void SetUp() override {
    ServerCommandTest::SetUp();
    ASSERT_FALSE(peers().subsonic_folder.empty()) << "supysonic lists no folder";
    peers().front->script("{}");
    service::external_server::install_server_port(service::external_server::inert_server_port());
    // Replaces the factory the base SetUp has just installed, hence the order; the base's events_
    // stays empty here.
    commands::network::server_command::set_emitter_factory([this](platform::shell::App&) -> helper::event::Emitter {
      return [this](std::string_view name, std::string payload) {
        std::function<void(const std::string&, const Json&)> hook;
        Json value = Json::parse(payload, nullptr, false);
        {
          std::lock_guard lock(mutex_);
          recorded_.emplace_back(std::string(name), value);
          // The hook is copied under the lock and called after it is released, so it can itself
          // call events_of or clear_events without locking mutex_ twice.
          hook = hook_;
        }
        if (hook) hook(std::string(name), value);
      };
    });
  }
  void TearDown() override {
    wait_for_background();
    commands::network::server_command::set_limits({});
    ServerCommandTest::TearDown();
  }

  // Arguments of the front by API key, `extra` members first.
  static std::string subsonic_args(const std::string& extra = "") {
    return "{" + extra + R"("url": ")" + peers().front->base() + R"(", "username": ")" + user + R"(", "apiKey": ")" +
           api_key + R"(", )";
  }
  static std::string jellyfin_args(const std::string& extra = "") {
    return "{" + extra + R"("url": ")" + peers().jellyfin->base() + R"(", "username": ")" + jellyfin_user +
           R"(", "password": ")" + jellyfin_password + R"(", )";
  }
  // An open argument object completed for server_probe (nothing more) or server_add.
  std::string answer(std::string name, std::string args = "{}") {
    // An open object ends in a comma and a space; those two characters become the closing brace,
    // so {"url": "x", is sent as {"url": "x"}. A complete object passes unchanged.
    if (args.ends_with(", ")) args.replace(args.size() - 2, 2, "}");
    return ServerCommandTest::answer(std::move(name), std::move(args));
  }
  static std::string add_args(const std::string& open, const std::string& folders) {
    return open + R"("profilId": 1, "folderIds": )" + folders + "}";
  }
  static std::string add_folders(const std::string& open, const std::string& folder) {
    return add_args(open, "[\"" + folder + "\"]");
  }

  std::vector<Json> events_of(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [event, payload] : recorded_)
      if (event == name) out.push_back(payload);
    return out;
  }
  std::vector<std::string> event_names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : recorded_) out.push_back(e.first);
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    recorded_.clear();
  }
  void on_event(std::function<void(const std::string&, const Json&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // The library's "import-complete", or none within the deadline.
  std::optional<Json> complete_of(std::int64_t library) {
    std::optional<Json> found;
    // Polls copies of the recorded events; of several for one library the last wins. Before
    // waiting for a second sync of the same library, call clear_events, or the earlier event
    // satisfies the wait at once.
    wait_until([&] {
      for (const auto& e : events_of("import-complete"))
        if (e["library_id"] == library) found = e;
      return found.has_value();
    });
    return found;
  }
  bool wait_for_complete(std::int64_t library) { return complete_of(library).has_value(); }
  static void wait_for_background() {
    EXPECT_TRUE(wait_until([] { return commands::network::server_command::background_syncs() == 0; }));
  }

  // The bytes of the database file and its write-ahead log.
  std::string database_bytes() const {
    std::string bytes;
    // Recent commits can still be in the write-ahead log alone, so a search of the main file could
    // miss them. A missing file adds nothing.
    for (const char* name : {"kalvestra.db", "kalvestra.db-wal"}) {
      std::ifstream in(dir_.path() / name, std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

 private:
  std::vector<std::pair<std::string, Json>> recorded_;
  std::function<void(const std::string&, const Json&)> hook_;
};

}  // namespace kal::test

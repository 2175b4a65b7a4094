/*
 * Runs the playlist commands against fakes that answer from members a test sets beforehand and
 * note what they were asked. SetUp adds the accounts and installs two ports whose lambdas hold a
 * pointer to the fixture; through them the commands reach the clients and the engine. Client calls
 * and feedback deliveries share one list, the counts the engine was asked for go into another, and
 * one mutex guards both because feedback runs in the background. TearDown waits for that work
 * before it takes the ports away.
 */
#pragma once
// The playlist command tests' base: a migrated database with media-server
// accounts, a fake client per account in the server port (it records what it
// is asked and answers from a script) and a fake smart-playlist engine.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "commands/playlist/playlist_command.hpp"
#include "repository/library/track_seed.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/server_port.hpp"
#include "service/playlist/smart_port.hpp"
#include "support/service.hpp"

namespace kal::test {

// Accounts: 7 cannot be reached, 8 is disabled, 9, 3 and 5 answer, 10
// refuses; 11 is a Jellyfin server, 12 a DLNA one.
inline constexpr const char* playlist_accounts =
    "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES "
    "(7, 1, 'Seven', 'http://s7', 'u', 1), (8, 1, 'Eight', 'http://s8', 'u', 0), "
    "(9, 1, 'Nine', 'http://s9', 'u', 1), (10, 1, 'Ten', 'http://s10', 'u', 1), "
    "(3, 1, 'Three', 'http://s3', 'u', 1), (5, 1, 'Five', 'http://s5', 'u', 1), "
    "(11, 1, 'Eleven', 'http://s11', 'u', 1), (12, 1, 'Twelve', 'http://s12', 'u', 1);";

class PlaylistFixture : public CatalogueCommandTest {
 protected:
  using Feedback = entity::server::Feedback;

  // The base goes first: the accounts and the seeder need the pool it provides.
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    sql(playlist_accounts);
    seed_.emplace(*state_.pool);
    namespace ext = service::external_server;
    ext::ServerPort port;
    // Each request gets a fresh Client, which is enough because its script and its record live in
    // the fixture. Account 7 gets one too and fails later, when it is called.
    port.server = [this](platform::db::Pool&, std::int64_t id) -> Result<std::shared_ptr<ext::ServerClient>> {
      return std::make_shared<Client>(*this, id);
    };
    // Records "server/song action" before it decides to fail, so refused attempts are visible as
    // well. For a playlist's own feedback the song part is its remote id, as in "9/r9
    // playlist_info".
    port.deliver = [this](platform::db::Pool&, ext::ServerClient& client, const std::string& song,
                          const Feedback& feedback) -> Result<void> {
      // The cast holds because the server lambda above creates nothing but Client objects.
      const auto id = static_cast<Client&>(client).id;
      record(std::to_string(id) + "/" + song + " " + std::string(ext::feedback_service::action_of(feedback)));
      if (id == 7) return fail("serveur injoignable : délai dépassé");
      if (id == 10) return fail("Subsonic 50 : refusé");
      return {};
    };
    ext::install_server_port(std::move(port));
    service::playlist::SmartPort engine;
    engine.evaluate =
        [this](platform::db::Pool&, std::string_view rules, std::optional<std::int64_t> count,
               std::int64_t playlist_id,
               std::optional<std::int64_t>) -> Result<std::vector<mapper::playlist::PlaylistTrackView>> {
      std::lock_guard lock(mutex_);
      asked_counts_.push_back(count);
      auto block = service::playlist::inert_smart_port().limit(rules);
      // The count passed in wins, then the one in the rules, then 5000. Asked for 120 with 30
      // tracks set, the engine returns 30 rows.
      const std::size_t n = static_cast<std::size_t>(count                   ? *count
                                                     : block && block->count ? *block->count
                                                                             : 5000);
      std::vector<mapper::playlist::PlaylistTrackView> out;
      for (std::size_t i = 0; i < engine_ids_.size() && i < n; ++i) {
        // The playlist and the track id are all that is filled in; the other fields keep their
        // defaults.
        mapper::playlist::PlaylistTrackView row;
        row.playlist_id = playlist_id;
        row.library_track_id = engine_ids_[i];
        out.push_back(std::move(row));
      }
      return out;
    };
    engine.count = [this](platform::db::Pool&, std::string_view,
                          std::optional<std::int64_t>) -> Result<std::int64_t> { return engine_count_; };
    service::playlist::install_smart_port(std::move(engine));
  }
  // The order matters: a feedback task still running could call a lambda that points to this
  // fixture, so the tasks end first, then the ports are reset, and the base is torn down last.
  void TearDown() override {
    settle();
    service::external_server::install_server_port({});
    service::playlist::install_smart_port({});
    CatalogueCommandTest::TearDown();
  }

  // Waits for every feedback task to end.
  void settle() {
    ASSERT_TRUE(wait_until([] { return commands::playlist::pending_feedback() == 0; }));
  }
  // What the clients were asked, oldest first; the list is emptied.
  std::vector<std::string> delivered() {
    std::lock_guard lock(mutex_);
    return std::exchange(delivered_, {});
  }
  // Waits for at least this many lines and leaves them in the list; delivered() then compares them
  // exactly. The lock is taken anew at each check, so recording can go on in between.
  bool wait_delivered(std::size_t count) {
    return wait_until([&] {
      std::lock_guard lock(mutex_);
      return delivered_.size() >= count;
    });
  }
  // An empty entry means that the engine was asked without a count. The list is emptied, as with
  // delivered().
  std::vector<std::optional<std::int64_t>> asked_counts() {
    std::lock_guard lock(mutex_);
    return std::exchange(asked_counts_, {});
  }
  // "server:action:song:value" rows of the outbox, by server, song, then age.
  std::string outbox() {
    // group_concat over no rows is NULL; the outer COALESCE makes an empty outbox an empty text.
    return value(
        "SELECT COALESCE(group_concat(server_id || ':' || action || ':' || song_id || ':' || "
        "COALESCE(value, 'NULL'), ' '), '') FROM (SELECT * FROM server_outbox ORDER BY server_id, song_id, "
        "id)");
  }
  // Inserts through the repository, past the dispatcher, so no client is asked. The source alone
  // does not attach the playlist: a test sets server_id and remote_id itself.
  std::int64_t playlist(const std::string& name, std::int64_t source = 0) {
    repository::playlist::PlaylistCreate create;
    create.profil_id = 1;
    create.name = name;
    create.color = "#8b5cf6";
    create.icon = "mynaui:music";
    create.source_id = source;
    return repository::playlist::PlaylistRepository::insert_playlist(*state_.pool, create).value().id;
  }
  // Goes through error(), so a success comes back as a text too, "answered null".
  std::string add(std::int64_t playlist_id, const std::string& track_id) {
    return error("add_track_to_playlist", R"({"playlistId":)" + std::to_string(playlist_id) +
                                              R"(,"libraryTrackId":")" + track_id + R"("})");
  }

  // Optional because the seeder needs the pool, which does not exist before the base's SetUp has
  // run.
  std::optional<TrackSeeder> seed_;
  // What a Subsonic account's createPlaylist answers, by account.
  std::map<std::int64_t, Result<platform::json::Json>> subsonic_answers_;
  // What the Jellyfin account's POST answers.
  Result<platform::json::Json> jellyfin_answer_ = platform::json::Json{{"Id", "jf-1"}};
  // The fake engine's tracks, in its order, and its count.
  std::vector<std::string> engine_ids_;
  // Not tied to the size of engine_ids_, so a listing can show 3000 while the engine gives 30
  // tracks.
  std::int64_t engine_count_ = 0;

 private:
  struct Client final : service::external_server::ServerClient {
    Client(PlaylistFixture& test, std::int64_t id) : test(test), id(id) {}
    service::external_server::ServerKind kind() const override {
      using K = service::external_server::ServerKind;
      // The kind follows from the account's number; all but 11 and 12 speak Subsonic.
      return id == 11 ? K::jellyfin : id == 12 ? K::dlna : K::subsonic;
    }
    // The line is recorded before the outcome is chosen: account 7 fails, a scripted answer comes
    // next, and otherwise the id is made from the account, such as pl-9. As the script holds
    // Results, it can hold failures too.
    Result<nlohmann::ordered_json> call(std::string_view method,
                                        service::external_server::QueryPairs params) override {
      std::string line = std::to_string(id) + " " + std::string(method);
      for (const auto& [k, v] : params) line += " " + k + "=" + v;
      test.record(line);
      if (id == 7) return fail("serveur injoignable : délai dépassé");
      const auto it = test.subsonic_answers_.find(id);
      if (it != test.subsonic_answers_.end()) return it->second;
      return platform::json::Json{{"playlist", {{"id", "pl-" + std::to_string(id)}}}};
    }
    // The query pairs are not recorded, and a request without a body shows as "-". One scripted
    // answer serves every request of this form.
    Result<nlohmann::ordered_json> send(std::string_view method, std::string_view path,
                                        service::external_server::QueryPairs,
                                        const nlohmann::ordered_json* body) override {
      test.record(std::to_string(id) + " " + std::string(method) + " " + std::string(path) + " " +
                  (body ? body->dump() : "-"));
      return test.jellyfin_answer_;
    }
    std::string user_id() const override { return "user-" + std::to_string(id); }

    // A reference to the fixture, which therefore has to outlive each client.
    PlaylistFixture& test;
    std::int64_t id;
  };

  // Takes the mutex itself, so it must not be called with the mutex held: std::mutex cannot be
  // locked twice by one thread.
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    delivered_.push_back(std::move(line));
  }

  std::mutex mutex_;
  std::vector<std::string> delivered_;
  std::vector<std::optional<std::int64_t>> asked_counts_;
};

}  // namespace kal::test

#pragma once
// A migrated database in a temporary data folder, two profiles, library
// cache rows, and the stand-in of both services as their hosts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/scrobble/hosts.hpp"
#include "core/scrobble/lastfm.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/scrobble/scrobble_repository.hpp"
#include "service/scrobble/scrobble_service.hpp"
#include "support/app_state.hpp"
#include "support/fake_scrobble.hpp"
#include "support/process.hpp"

namespace kal::test {

class ScrobbleFixture : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are built in the order they are declared: the folder must exist before prepared_state
  // runs, and pool can only be copied once state is there.
  state::AppState state = prepared_state();
  FakeScrobble fake{dir.path()};
  std::shared_ptr<platform::db::Pool> pool = state.pool;

  state::AppState prepared_state() {
    // The last argument, 1, replaces a value already set. It has to happen before the opening, so
    // that code looking up the data folder finds the temporary one.
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    return open_app_state(dir.path());
  }

  void SetUp() override {
    core::scrobble::set_hosts({fake.base(), fake.base(), fake.base()});
    core::scrobble::lastfm::set_builtin_values("appkey", "appsecret");
    // Each session belongs to one API key: sk2 and sk3 go with the built-in "appkey", skown with
    // "ownkey", which a test must pass to connect itself.
    fake.configure({{"lastfm_keys", {{"appkey", "appsecret"}, {"ownkey", "ownsecret"}}},
                    {"lastfm_sessions", {{"sk2", {{"user", "ana"}, {"key", "appkey"}}},
                                         {"sk3", {{"user", "bo"}, {"key", "appkey"}}},
                                         {"skown", {{"user", "ana"}, {"key", "ownkey"}}}}},
                    {"lb_tokens", {{"tok2", "ana"}, {"tok3", "bo"}}}});
    for (int id : {2, 3}) sql(fmt::format("INSERT INTO profil (id, name) VALUES ({}, 'p{}')", id, id));
  }
  void TearDown() override { core::scrobble::set_hosts({}); }

  // A failed ASSERT in a helper returns from the helper alone; the test is marked as failed but
  // its next line still runs.
  void sql(const std::string& text) {
    auto r = platform::db::Query(text).run(*pool);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::int64_t count(const std::string& text) {
    return platform::db::Query(text).fetch_one<std::int64_t>(*pool).value();
  }
  // Without `api` the account has no pair of its own and depends on the built-in one. The user
  // name is "user" whatever the token.
  void connect(std::int64_t profile, const std::string& service, const std::string& token,
               std::optional<repository::scrobble::ApiPair> api = std::nullopt) {
    auto r = service::scrobble_service::upsert_account(*pool, profile, service, token, "user", api);
    ASSERT_TRUE(r) << r.error();
  }
  // `n` listens of the profile and service, a minute apart from `from`, titled "t0"...
  void queue(std::int64_t profile, const std::string& service, int n, std::int64_t from = 1'700'000'000,
             const std::string& artist = "Artist") {
    for (int i = 0; i < n; ++i) {
      // With n = 3 this gives t0 at `from`, t1 at from + 60 and t2 at from + 120. Titles restart
      // at t0 on each call, so two calls differ by their times.
      entity::scrobble::Listen l{artist, "t" + std::to_string(i), "Album", 200'000, from + 60 * i};
      // Writes to the repository directly, so no background flush starts and the test decides when
      // delivery happens.
      ASSERT_TRUE(repository::scrobble::ScrobbleRepository::insert_listen(*pool, profile, service, l));
    }
  }
  std::int64_t queued(std::int64_t profile, const std::string& service) {
    return repository::scrobble::ScrobbleRepository::count_pending(*pool, profile, service).value();
  }
  void cache(const entity::library::LibraryCacheCreate& row) {
    auto r = repository::library::LibraryCacheRepository::upsert_library_cache(*pool, row);
    ASSERT_TRUE(r) << r.error().text();
  }
  // The sizes of the requests the stand-in saw for `service`, in order.
  std::vector<int> batches(const std::string& service) {
    std::vector<int> sizes;
    const auto seen = fake.state();
    for (const auto& r : seen["requests"]) {
      // The outcome is not looked at, so refused requests count here as well as accepted ones.
      if (r["service"] == service) sizes.push_back(r["items"].get<int>());
    }
    return sizes;
  }
};

}  // namespace kal::test

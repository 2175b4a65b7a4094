#pragma once
// The settings export and import tests' base: a migrated database with a
// small generated catalogue and a few hand-made tracks, calls through the
// dispatcher, and other databases holding the same files for round trips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/library/catalogue_command_fixture.hpp"
#include "commands/playlist/export_command.hpp"
#include "platform/shell/save_choices.hpp"
#include "repository/library/track_seed.hpp"
#include "support/catalogue_generator.hpp"

namespace kal::test {

class ExportFixture : public CatalogueCommandTest {
 protected:
  using path = std::filesystem::path;

  void SetUp() override {
    CatalogueCommandTest::SetUp();
    home_ = dir_.path() / "home";
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    catalogue_ = seed_files(*state_.pool);
  }
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    CatalogueCommandTest::TearDown();
  }

  // The catalogue (12 tracks under `root`) and three hand-made tracks: one
  // on a media server, one without album or artist, one whose title has
  // surrounding spaces and capitals. Answers the catalogue.
  static Catalogue seed_files(platform::db::Pool& pool, const std::string& root = "/music") {
    CatalogueSpec spec;
    spec.tracks_per_library = 12;
    spec.albums_per_library = 3;
    spec.artists = 4;
    spec.seed = 7;
    spec.root = root;
    auto catalogue = generate_catalogue(pool, spec);
    exec(pool,
         "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES "
         "(4, 1, 'Serveur', 'http://s4', 'u', 1)");
    TrackSeeder seed(pool);
    const auto remote = seed.library("Miroir");
    exec(pool, "UPDATE library SET server_id = 4 WHERE id = " + std::to_string(remote));
    seed.track(remote, {.title = "Lointain", .duration = 61.5, .path = "remote://4/item-9"});
    const auto local = catalogue.libraries[0].id;
    seed.track(local, {.title = "Seul", .path = root + "/loose/Seul.flac", .cache_duration = 12.25});
    seed.track(local, {.title = "  Éclat ", .path = root + "/loose/Éclat.flac", .cache = false});
    return catalogue;
  }

  // A dispatcher call of the export to `file`, chosen in the save dialog first.
  Result<std::string> export_to(const path& file) {
    platform::shell::record_save_choice(file.string());
    return call("export_settings_and_playlists", Json{{"path", file.string()}}.dump());
  }
  // The file's text with its exported_at value replaced by "…".
  static std::string masked(std::string text) {
    const std::string key = "\"exported_at\": \"";
    const auto at = text.find(key);
    if (at == std::string::npos) return text;
    const auto end = text.find('"', at + key.size());
    return text.replace(at + key.size(), end - at - key.size(), "…");
  }
  Json import(const std::string& command, const path& file, const std::string& options = "null") {
    return ok(command, R"({"path":)" + Json(file.string()).dump() + R"(,"options":)" + options + "}");
  }

  // A fresh database holding the files under `root`, with its state.
  std::unique_ptr<state::AppState> other_installation(const std::string& name,
                                                      const std::string& root = "/music") {
    auto other = std::make_unique<state::AppState>();
    other->pool = open_program_database(dir_.path() / name);
    seed_files(*other->pool, root);
    return other;
  }
  Json import_into(state::AppState& other, const path& file) {
    auto report = commands::playlist::import_settings_and_playlists(other, file.string(), std::nullopt);
    if (!report) throw std::runtime_error(report.error());
    return *report;
  }

  path home_;
  Catalogue catalogue_;
};

}  // namespace kal::test

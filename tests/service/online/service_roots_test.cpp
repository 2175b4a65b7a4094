// The base addresses of the online catalogues, read from a migrated database.
#include "service/online/service_roots.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "repository/settings/settings_repository.hpp"
#include "support/process.hpp"

namespace {

namespace online = kal::service::online;

TEST(ServiceRoots, OnlyAbsoluteHttpUrlsAreTaken) {
  // {value, root or "" for refused}
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080/ws/2", "http://127.0.0.1:8080/ws/2"},
      {" https://mb.example/ws/2/ ", "https://mb.example/ws/2"},
      {"HTTPS://mb.example", ""},
      {"file:///etc/passwd", ""},
      {"ftp://mb.example/ws/2", ""},
      {"//mb.example/ws/2", ""},
      {"mb.example/ws/2", ""},
      {"http://", ""},
      {"http://user:secret@mb.example/ws/2", ""},
      {"https://mb.example/ws/2?x=1", ""},
      {"", ""},
  };
  for (const auto& [value, root] : cases) EXPECT_EQ(online::checked_root(value).value_or(""), root) << value;
}

TEST(ServiceRoots, SettingsOrDefaults) {
  kal::test::TempDir dir;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  using kal::repository::settings::SettingsRepository;
  auto roots = online::read_service_roots(*pool);
  EXPECT_EQ(roots.musicbrainz, "https://musicbrainz.org/ws/2");
  EXPECT_EQ(roots.deezer, "https://api.deezer.com");
  EXPECT_EQ(roots.coverartarchive, "https://coverartarchive.org");

  ASSERT_TRUE(SettingsRepository::set(*pool, "musicbrainz_api_base", "http://127.0.0.1:9/ws/2"));
  ASSERT_TRUE(SettingsRepository::set(*pool, "deezer_api_base", "javascript:alert(1)"));
  ASSERT_TRUE(SettingsRepository::set(*pool, "coverartarchive_base", "  "));
  roots = online::read_service_roots(*pool);
  EXPECT_EQ(roots.musicbrainz, "http://127.0.0.1:9/ws/2");
  EXPECT_EQ(roots.deezer, "https://api.deezer.com");
  EXPECT_EQ(roots.coverartarchive, "https://coverartarchive.org");
  pool->close();
  roots = online::read_service_roots(*pool);
  EXPECT_EQ(roots.musicbrainz, "https://musicbrainz.org/ws/2");
}

}  // namespace

namespace {

TEST(ServiceRoots, RadioHostsOrDefaults) {
  kal::test::TempDir dir;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  using kal::repository::settings::SettingsRepository;
  const kal::core::radio::directory::Endpoints defaults;
  auto roots = online::read_radio_roots(*pool, "media.example");
  EXPECT_EQ(roots.directory.server_list_host, defaults.server_list_host);
  EXPECT_EQ(roots.directory.mirrors, defaults.mirrors);
  EXPECT_EQ(roots.media_host, "media.example");

  ASSERT_TRUE(SettingsRepository::set(*pool, "radio_directory_host", " 127.0.0.1:8443 "));
  ASSERT_TRUE(SettingsRepository::set(*pool, "radio_directory_mirrors", "a.example,b.example:1,c"));
  ASSERT_TRUE(SettingsRepository::set(*pool, "radio_media_host", "evil/path"));
  roots = online::read_radio_roots(*pool, "media.example");
  EXPECT_EQ(roots.directory.server_list_host, "127.0.0.1:8443");
  EXPECT_EQ(roots.directory.mirrors, (std::array<std::string, 3>{"a.example", "b.example:1", "c"}));
  EXPECT_EQ(roots.media_host, "media.example");
  for (const char* mirrors : {"a.example,b.example", "a,b,c,d", "a,b c,d", "a,,c"}) {
    ASSERT_TRUE(SettingsRepository::set(*pool, "radio_directory_mirrors", mirrors));
    EXPECT_EQ(online::read_radio_roots(*pool, "m").directory.mirrors, defaults.mirrors) << mirrors;
  }
  pool->close();
}

}  // namespace

// The settings import and its preview: options, settings kept from the
// file, profiles found by exact name or created, playlists skipped,
// replaced or created with their tracks matched by path or tags, liked
// tracks, versions and reading errors, the checks on roles and avatars,
// and a failing import that changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commands/playlist/export_fixture.hpp"
#include "service/export/import_service.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace import_service = service::export_::import_service;
using Json = platform::json::Json;

// Builds a whole export document around the given settings and profiles. Version 1 is the default
// because it is the version the import compares against; a test that needs another one changes the
// member afterwards.
Json file_of(Json settings, Json profils, Json version = 1) {
  return Json{{"format", "kalvestra-export"},    {"version", version},
              {"app_version", "0.4.1"},          {"exported_at", "2026-03-04T05:06:07.5+00:00"},
              {"settings", std::move(settings)}, {"profils", std::move(profils)}};
}
// Avatar and bio are written as explicit nulls. A test that wants them absent has to erase them,
// as the profile test does to show that both forms end as NULL.
Json profil(const std::string& name, Json playlists = Json::array(), Json liked = Json::array()) {
  return Json{{"name", name},   {"color", "#123456"},     {"avatar", nullptr}, {"bio", nullptr},
              {"role", "user"}, {"playlists", playlists}, {"liked", liked}};
}
// Leaves out rules, is_mix and pinned on purpose. A playlist imported from this shape is therefore
// plain, not a mix, and pinned, which playlists_of shows as 0/NULL/0/1.
Json playlist(const std::string& name, Json tracks = Json::array()) {
  return Json{{"name", name},           {"description", "d"}, {"color", "#abcdef"},
              {"icon", "mynaui:music"}, {"position", 3},      {"tracks", std::move(tracks)}};
}
// With the default null tags a reference can only match by its path, so an unknown path given
// alone counts as missing.
Json track_ref(const std::string& path, Json title = nullptr, Json artist = nullptr, Json album = nullptr) {
  return Json{{"path", path}, {"title", title}, {"artist", artist}, {"album", album}, {"duration", 1.5}};
}

// The tests rely on a profile with id 1, named Default and with the admin role, being there before
// they start. The first profile an import creates then has id 2.
class SettingsImportTest : public ExportFixture {
 protected:
  // Binary mode keeps the bytes as given, which the Latin-1 case needs. The stream is a temporary,
  // so the file is flushed and closed before the path is returned. Writing twice under one name
  // overwrites the first file, so a test that still needs the earlier one must pass another name.
  fs::path write(const std::string& text, const std::string& name = "import.json") {
    const fs::path file = dir_.path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  fs::path write_json(const Json& file, const std::string& name = "import.json") {
    return write(file.dump(2), name);
  }
  // The counters of a report as one line, samples left out.
  static std::string counts(const Json& r) {
    // The position in the line tells which counter it is, so the order of the keys below must not
    // change. "2 1 0 0 0 0 0 0 0 0" reads as two settings taken, one skipped and nothing else.
    std::string out;
    for (const char* key :
         {"settings", "settings_skipped", "profils_created", "playlists_created", "playlists_replaced",
          "playlists_skipped", "tracks_matched_by_path", "tracks_matched_by_tags", "tracks_missing", "liked"})
      out += (out.empty() ? "" : " ") + std::to_string(r[key].get<int>());
    return out;
  }
  // name:is_smart/rules/is_mix/pinned:items of every playlist of a profile.
  std::string playlists_of(std::int64_t profil) {
    // The COALESCE calls matter: joining NULL with || gives NULL, and group_concat would then drop
    // the whole playlist from the line. Description, colour, icon and position come before the
    // items, and the stored track_count after them.
    // "Neuve:0/NULL/0/1:,#abcdef,mynaui:music,3:0,1,3:3" is a playlist without description, at
    // position 3, with items at 0, 1 and 3 and a count of 3.
    return value(
        "SELECT COALESCE(group_concat(name || ':' || is_smart || '/' || COALESCE(rules, 'NULL') || '/' || "
        "is_mix "
        "|| '/' || pinned || ':' || COALESCE(description, '') || ',' || color || ',' || icon || ',' || "
        "position || ':' || "
        "(SELECT COALESCE(group_concat(sort_index, ','), '') FROM (SELECT sort_index FROM playlist_items pi "
        "WHERE pi.playlist_id = p.id ORDER BY sort_index)) || ':' || track_count, ' | '), '') FROM (SELECT * "
        "FROM playlists WHERE profil_id = " +
        std::to_string(profil) + " ORDER BY id) p");
  }
  const std::string& track(int i) { return catalogue_.libraries[0].tracks[static_cast<std::size_t>(i)].path; }
};

TEST_F(SettingsImportTest, SettingsAreWrittenButTheMachinesOwnKeys) {
  // One machine key and one ordinary key already exist, so the import has to keep the first and
  // overwrite the second.
  sql("INSERT INTO settings (key, value) VALUES ('dlna_uuid', 'local-uuid'), ('theme', 'clair')");
  const Json settings = {{"theme", "sombre"}, {"dlna_uuid", "their-uuid"}, {"langue", "fr"}};
  const auto file = write_json(file_of(settings, Json::array()));
  // Absent options: everything but replacement.
  EXPECT_EQ(counts(import("preview_import", file, "null")), "2 1 0 0 0 0 0 0 0 0");
  // The preview counted two settings, yet the old theme must still be there.
  EXPECT_EQ(value("SELECT value FROM settings WHERE key = 'theme'"), "clair");
  // The options member is absent here, while the preview above was given null; both must lead to
  // the same counts.
  const Json report = ok("import_settings_and_playlists", Json{{"path", file.string()}}.dump());
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"app_version", "exported_at", "settings", "settings_skipped",
                                      "profils_created", "playlists_created", "playlists_replaced",
                                      "playlists_skipped", "tracks_matched_by_path", "tracks_matched_by_tags",
                                      "tracks_missing", "liked", "missing_samples"}));
  EXPECT_EQ(report["app_version"], "0.4.1");
  EXPECT_EQ(report["exported_at"], "2026-03-04T05:06:07.5+00:00");
  EXPECT_EQ(counts(report), "2 1 0 0 0 0 0 0 0 0");
  // The three outcomes side by side: dlna_uuid keeps the local value, langue is inserted and theme
  // is overwritten.
  EXPECT_EQ(value("SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM settings ORDER BY key)"),
            "dlna_uuid=local-uuid langue=fr theme=sombre");

  // Settings off: nothing counted, nothing written.
  const auto off = write_json(file_of({{"theme", "autre"}, {"dlna_uuid", "x"}}, Json::array()), "off.json");
  // With settings off, dlna_uuid is not counted as skipped either: both settings counters stay at
  // 0.
  EXPECT_EQ(counts(import("import_settings_and_playlists", off,
                          R"({"settings":false,"playlists":true,"liked":true,"replace_existing":false})")),
            "0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(value("SELECT value FROM settings WHERE key = 'theme'"), "sombre");

  // The keys that would open this machine to the network or describe it.
  Json machine = Json::object();
  for (const char* key : {"dlna_uuid", "dlna_enabled", "dlna_port", "network_players", "airplay",
                          "amp_remote", "amp_remote_device", "network_player_id", "network_player_location",
                          "gpu_boot_failed", "remote_albums_regrouped"})
    machine[key] = "1";
  // One ordinary key among the eleven machine keys shows that the refusal is made key by key,
  // hence "1 11".
  machine["accent"] = "vert";
  EXPECT_EQ(
      counts(import("import_settings_and_playlists", write_json(file_of(machine, Json::array()), "m.json"))),
      "1 11 0 0 0 0 0 0 0 0");
  // The dlna_uuid listed here is the row inserted at the start of the test; the other ten machine
  // keys must not have created any row.
  EXPECT_EQ(value("SELECT group_concat(key, ' ') FROM (SELECT key FROM settings ORDER BY key)"),
            "accent dlna_uuid langue theme");

  // Options given are given whole.
  const std::string partial = error(
      "preview_import", R"({"path":)" + Json(file.string()).dump() + R"(,"options":{"settings":true}})");
  // An options object has no defaults for single members. Only leaving the object out, or passing
  // null, gives the default choice.
  EXPECT_NE(partial.find("missing field `playlists`"), std::string::npos) << partial;
}

TEST_F(SettingsImportTest, ProfilesAreFoundByTheirExactNameOrCreatedChecked) {
  // The file gives Default the colour #123456 and the role user. Changing the stored colour first
  // makes it visible that a profile found by name keeps its own values.
  sql("UPDATE profil SET color = '#000000' WHERE id = 1");
  Json stranger = profil("Étranger");
  // An unknown role must fall back to user, and an avatar path outside the application's avatars
  // folder must be stored as NULL, while the bio is kept.
  stranger["role"] = "root";
  stranger["avatar"] = "/etc/passwd";
  stranger["bio"] = "Bio";
  Json admin = profil("Chef");
  admin["role"] = "admin";
  const fs::path avatars = home_ / "data" / "com.zembraloque.kalvestra" / "avatars";
  fs::create_directories(avatars);
  // This avatar points to an existing file in the application's own avatars folder, so its path is
  // expected to come through unchanged. The folder has to be created first, or the stream below
  // could not create the file.
  const std::string own = (avatars / "0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d.jpg").string();
  std::ofstream(own) << "jpeg";
  admin["avatar"] = own;
  // Differs from Default by case only and must become a separate profile, since names are compared
  // exactly.
  Json guest = profil("default");
  guest["role"] = "guest";
  guest.erase("avatar");
  guest.erase("bio");
  const auto file = write_json(file_of(Json::object(), {profil("Default"), stranger, admin, guest}));
  // Playlists and likes off: profiles are still resolved.
  EXPECT_EQ(counts(import("import_settings_and_playlists", file,
                          R"({"settings":true,"playlists":false,"liked":false,"replace_existing":false})")),
            "0 0 3 0 0 0 0 0 0 0");
  EXPECT_EQ(
      value("SELECT group_concat(name || ',' || color || ',' || COALESCE(avatar, 'NULL') || ',' || "
            "COALESCE(bio, 'NULL') || ',' || role || ',' || is_active, ' | ') FROM (SELECT * FROM profil "
            "ORDER BY id)"),
      "Default,#000000,NULL,NULL,admin,1 | Étranger,#123456,NULL,Bio,user,1 | Chef,#123456," + own +
          ",NULL,admin,1 | default,#123456,NULL,NULL,guest,1");
}

TEST_F(SettingsImportTest, PlaylistsAreSkippedReplacedOrCreatedWithTheirMatchedTracks) {
  // Existing: a plain "Plain" with one item, a smart "Smart".
  sql("INSERT INTO playlists (id, profil_id, name, description, color, icon, position, is_smart, rules, "
      "pinned) "
      "VALUES (20, 1, 'Plain', 'garde', '#010101', 'x:y', 9, 0, NULL, 1), "
      "(21, 1, 'Smart', NULL, '#020202', 'x:z', 8, 1, '{\"r\":1}', 0);"
      "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (20, '" +
      catalogue_.libraries[0].tracks[7].id + "', 0)");
  // The presence of rules is what makes a playlist smart. The text is not JSON and is stored as it
  // stands, so the import must not try to parse it.
  Json plain_to_smart = playlist("Plain", {track_ref(track(0)), track_ref("/x/y.flac")});
  plain_to_smart["rules"] = "texte non lu";
  plain_to_smart["is_mix"] = true;
  plain_to_smart["pinned"] = false;
  // The reverse case: without rules the stored ones are cleared and is_smart goes back to 0. The
  // null is_mix reads as false, and the absent pinned turns the stored 0 into 1.
  Json smart_to_plain = playlist("Smart", {track_ref(track(1))});
  smart_to_plain["is_mix"] = nullptr;
  // Tags without a title, or a blank one, never match; the others match
  // whatever their case and surrounding spaces.
  const auto& t2 = catalogue_.libraries[0].tracks[2];
  const std::string t2_title = value("SELECT title FROM library_tracks WHERE id = " + q(t2.id));
  const std::string t2_artist = value(
      "SELECT a.name FROM library_tracks lt JOIN artists a ON a.id = lt.artist_id WHERE lt.id = " + q(t2.id));
  const std::string t2_album = value(
      "SELECT la.title FROM library_tracks lt JOIN library_albums la ON la.id = lt.library_album_id WHERE "
      "lt.id = " +
      q(t2.id));
  // Six references with four matches: the first by tags, the fourth to sixth by path, the second
  // and third missing. Sort indexes advance on matches only, giving 0, 1, 2 and 3, but index 2
  // belongs to the repeated track 3 and is dropped, so the items stay at 0, 1 and 3.
  Json tracks = {track_ref("/autre/" + t2_title + ".flac", " " + platform::icu::to_upper(t2_title) + "\t",
                           platform::icu::to_upper(t2_artist), " " + t2_album),
                 track_ref("/autre/sans-titre.flac", nullptr, t2_artist, t2_album),
                 track_ref("/autre/blanc.flac", " \u3000", t2_artist, t2_album),
                 track_ref(track(3)),
                 track_ref(platform::icu::to_upper(track(3))),
                 track_ref(track(4))};
  Json missing = Json::array();
  // Twelve misses are more than the samples can hold, so the list is seen to stop at eight while
  // the counter goes on.
  for (int i = 0; i < 12; ++i) missing.push_back(track_ref("/manque/" + std::to_string(i) + ".flac"));
  Json fresh = playlist("Neuve", tracks);
  fresh.erase("description");
  fresh.erase("rules");
  const auto file = write_json(
      file_of(Json::object(),
              {profil("Default", {plain_to_smart, smart_to_plain, fresh, playlist("Vide", missing)})}));

  // Without replacement the two existing ones are left alone, tracks unexamined.
  const auto skip = import("preview_import", file);
  // Neuve gives 3 matches by path, 1 by tags and 2 missing, and Vide adds 12 missing, hence 14.
  // The missing /x/y.flac of Plain is not among them, because a skipped playlist's tracks are not
  // looked up.
  EXPECT_EQ(counts(skip), "0 0 0 2 0 2 3 1 14 0");
  EXPECT_EQ(skip["missing_samples"],
            (Json{"/autre/sans-titre.flac", "/autre/blanc.flac", "/manque/0.flac", "/manque/1.flac",
                  "/manque/2.flac", "/manque/3.flac", "/manque/4.flac", "/manque/5.flac"}));

  const std::string replace = R"({"settings":true,"playlists":true,"liked":true,"replace_existing":true})";
  const auto preview = import("preview_import", file, replace);
  // Replacement adds the tracks of Plain and Smart: two more by path, 3 + 2 = 5, and one more
  // missing, 14 + 1 = 15.
  EXPECT_EQ(counts(preview), "0 0 0 2 2 0 5 1 15 0");
  // Samples follow the order of the file, and Plain comes first in it.
  EXPECT_EQ(preview["missing_samples"][0], "/x/y.flac");
  // Read between preview and import, this shows that a preview leaves the playlists untouched even
  // when asked to replace.
  const std::string before = playlists_of(1);
  EXPECT_EQ(before, "Plain:0/NULL/0/1:garde,#010101,x:y,9:0:0 | Smart:1/{\"r\":1}/0/0:,#020202,x:z,8::0");
  const auto report = import("import_settings_and_playlists", file, replace);
  // Compares the whole reports, samples included, not only the counters.
  EXPECT_EQ(report, preview);
  // Replaced ones keep their name, description, colour, icon and position;
  // a track matched twice is one item and the index after it is not reused.
  EXPECT_EQ(playlists_of(1),
            "Plain:1/texte non lu/1/0:garde,#010101,x:y,9:0:1 | Smart:0/NULL/0/1:,#020202,x:z,8:0:1 | "
            "Neuve:0/NULL/0/1:,#abcdef,mynaui:music,3:0,1,3:3 | Vide:0/NULL/0/1:d,#abcdef,mynaui:music,3::0");
}

TEST_F(SettingsImportTest, LikedTracksAreAddedByTheirPath) {
  const auto& t0 = catalogue_.libraries[0].tracks[0];
  // Likes the track beforehand, without a cache id, to see what the import does with a like that
  // already exists.
  sql("INSERT INTO track_liked (profil_id, path) VALUES (1, " + q(t0.path) + ")");
  const auto file = write_json(file_of(
      Json::object(), {profil("Default", Json::array(),
                              {track_ref(t0.path), track_ref("remote://4/item-9"), track_ref("/perdu.flac"),
                               track_ref(platform::icu::to_upper(t0.path))}),
                       profil("Autre", Json::array(), {track_ref("remote://12x/3")})}));
  // The counter takes every like in the file, four and one, including the one already stored, so
  // it is not the number of rows added.
  EXPECT_EQ(counts(import("preview_import", file)), "0 0 1 0 0 0 0 0 0 5");
  EXPECT_EQ(value("SELECT count(*) FROM track_liked"), "1");
  EXPECT_EQ(counts(import("import_settings_and_playlists", file)), "0 0 1 0 0 0 0 0 0 5");
  EXPECT_EQ(
      value("SELECT group_concat(profil_id || ' ' || path || ' ' || COALESCE(library_cache_id, 'NULL') || "
            "' ' || source_id, ' | ') FROM (SELECT * FROM track_liked ORDER BY id)"),
      "1 " + t0.path + " NULL 0 | 1 remote://4/item-9 " +
          value("SELECT id FROM library_cache WHERE path = 'remote://4/item-9'") +
          " 4 | 1 /perdu.flac NULL 0 | 1 " + platform::icu::to_upper(t0.path) +
          " NULL 0 | 2 remote://12x/3 NULL 0");
  // A liked path with a cache row is linked to it.
  const auto& t1 = catalogue_.libraries[0].tracks[1];
  import("import_settings_and_playlists",
         write_json(file_of(Json::object(), {profil("Default", Json::array(), {track_ref(t1.path)})}),
                    "l.json"));
  EXPECT_EQ(value("SELECT library_cache_id FROM track_liked WHERE path = " + q(t1.path)),
            std::to_string(t1.cache_id));
}

TEST_F(SettingsImportTest, RepeatedNamesCountTwiceInAPreviewOnly) {
  const auto file = write_json(
      file_of(Json::object(), {profil("Nouveau", {playlist("Une"), playlist("Une")}), profil("Nouveau")}));
  // A preview writes nothing, so the second Nouveau and the second Une are not found and count as
  // created again.
  EXPECT_EQ(counts(import("preview_import", file)), "0 0 2 2 0 0 0 0 0 0");
  // In the real import the second Nouveau finds the profile just created, and the second Une is
  // skipped as existing, since replacement is off by default.
  EXPECT_EQ(counts(import("import_settings_and_playlists", file)), "0 0 1 1 0 1 0 0 0 0");
  EXPECT_EQ(value("SELECT count(*) FROM profil WHERE name = 'Nouveau'"), "1");
}

TEST_F(SettingsImportTest, TheIndexKeepsTheLastPathAndTheFirstTags) {
  TrackSeeder seed(*state_.pool);
  const auto lib = seed.library("Doubles");
  // The two tracks differ only by case and a trailing space, so they share both their path key and
  // their tags key, and the index has to choose one.
  const auto first = seed.track(lib, {.title = "Même", .path = "/d/A.flac"}).id;
  const auto second = seed.track(lib, {.title = "même ", .path = "/d/a.flac"}).id;
  const auto index = import_service::build_index(*state_.pool).value();
  // Both the backslash and the case are folded, so this key is /d/a.flac, and the track added last
  // wins.
  EXPECT_EQ(index.by_path.at(import_service::path_key("/D\\A.FLAC")), second);
  // An absent artist and an empty album give the same key as the seeded tags, and here the track
  // added first is kept.
  EXPECT_EQ(index.by_tags.at(import_service::tags_key("MÊME", std::nullopt, "").value()), first);
  // Each of the first two parts ends with the separator, and the missing album leaves the last
  // part empty. The expected text is split in two literals because \x takes every hex digit that
  // follows and would swallow the a of artiste.
  EXPECT_EQ(import_service::tags_key(" Titre ", " Artiste", std::nullopt),
            "titre\x1f"
            "artiste\x1f");
  // A title is required: blank or absent, there is no key at all, even with an artist and an
  // album.
  EXPECT_EQ(import_service::tags_key("\t ", "a", "b"), std::nullopt);
  EXPECT_EQ(import_service::tags_key(std::nullopt, "a", "b"), std::nullopt);
  // Unlike tags, paths keep their surrounding spaces; only case and backslashes are normalised.
  EXPECT_EQ(import_service::path_key(" C:\\Musique\\Été "), " c:/musique/été ");
}

TEST_F(SettingsImportTest, FilesThatDoNotReadAreRefusedBeforeAnyWrite) {
  const Json good = file_of({{"theme", "x"}}, {profil("P", {playlist("L", {track_ref("/a")})})});
  // Works on a copy, so each case differs from the good file by a single change and the cases
  // cannot affect one another.
  const auto with = [&](const std::function<void(Json&)>& change) {
    Json j = good;
    change(j);
    return j.dump();
  };
  // A Json object cannot hold the same key twice, so the duplicate is inserted into the text, just
  // after the opening brace.
  std::string duplicate = good.dump();
  duplicate.insert(1, R"("version":1,)");
  // Each expected error is compared as a prefix, which lets the second case leave the column open.
  // The last two cases have the right shape and are refused for the values of format and version.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"format\": \"kalvestra-export\",\n  nope}", "Fichier illisible : parse error at line 2, column 4"},
      {good.dump() + " []", "Fichier illisible : parse error at line 1, column"},
      {duplicate, "Fichier illisible : duplicate field `version`"},
      {with([](Json& j) { j.erase("exported_at"); }), "Fichier illisible : missing field `exported_at`"},
      {with([](Json& j) { j.erase("format"); }), "Fichier illisible : missing field `format`"},
      {with([](Json& j) { j["version"] = -1; }),
       "Fichier illisible : invalid value: integer `-1`, expected u32"},
      {with([](Json& j) { j["settings"]["theme"] = 3; }),
       "Fichier illisible : invalid type: integer `3`, expected a string"},
      {with([](Json& j) { j["profils"][0].erase("role"); }), "Fichier illisible : missing field `role`"},
      {with([](Json& j) { j["profils"][0]["playlists"][0]["position"] = 1.5; }),
       "Fichier illisible : invalid type: floating point `1.5`, expected i64"},
      {with([](Json& j) { j["profils"][0]["playlists"][0]["pinned"] = "yes"; }),
       "Fichier illisible : invalid type: string \"yes\", expected a boolean"},
      {with([](Json& j) { j["profils"][0]["playlists"][0]["tracks"][0].erase("path"); }),
       "Fichier illisible : missing field `path`"},
      {with([](Json& j) {
         j["profils"][0]["liked"] = Json::array({Json{{"path", 5}}});
       }),
       "Fichier illisible : invalid type: integer `5`, expected a string"},
      {with([](Json& j) { j["format"] = "m3u"; }),
       "Ce fichier n'est pas un export Kalvestra (nature « m3u »)."},
      {with([](Json& j) { j["version"] = 2; }),
       "Fichier écrit par une version plus récente (format 2 contre 1). Mets l'application à jour avant de "
       "l'importer."},
  };
  // Two counts joined as text, enough to notice a setting or profile added by one of the refused
  // files.
  const std::string before = value("SELECT count(*) FROM settings") + value("SELECT count(*) FROM profil");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto file = write(c.text);
    // The preview must refuse with the same message as the import, so that a bad file is reported
    // before anything is confirmed.
    for (const char* command : {"preview_import", "import_settings_and_playlists"}) {
      const std::string answer = error(command, Json{{"path", file.string()}}.dump());
      EXPECT_TRUE(answer.starts_with(c.error)) << answer;
    }
  }
  EXPECT_EQ(value("SELECT count(*) FROM settings") + value("SELECT count(*) FROM profil"), before);

  const fs::path absent = dir_.path() / "absent.json";
  EXPECT_EQ(error("preview_import", Json{{"path", absent.string()}}.dump()),
            "Lecture de " + absent.string() + " : No such file or directory");
  // The bytes \xe9 are not valid UTF-8 here. The error is the one for reading the file, with its
  // path, and not the one for unreadable JSON.
  const auto latin1 = write("{\"format\": \"kalvestra-export\", \"x\": \"\xe9t\xe9\"}", "latin1.json");
  EXPECT_TRUE(error("import_settings_and_playlists", Json{{"path", latin1.string()}}.dump())
                  .starts_with("Lecture de " + latin1.string() + " : "));

  // Version 0 reads; members that the records do not define are ignored.
  Json old = good;
  // Only versions above the current one are refused. The good file then counts one setting, one
  // profile, one playlist and one missing track, /a.
  old["version"] = 0;
  old["extra"] = {{"x", 1}};
  EXPECT_EQ(counts(import("preview_import", write_json(old))), "1 0 1 1 0 0 0 0 1 0");
}

TEST_F(SettingsImportTest, AFailingImportChangesNothing) {
  // Gives the import something to replace, so that a failure must also bring back the old playlist
  // and its item.
  sql("INSERT INTO settings (key, value) VALUES ('theme', 'clair');"
      "INSERT INTO playlists (id, profil_id, name) VALUES (30, 1, 'Ancienne');"
      "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (30, '" +
      catalogue_.libraries[0].tracks[0].id + "', 0)");
  const auto file = write_json(
      file_of({{"theme", "sombre"}, {"nouveau", "1"}},
              {profil("Default",
                      {playlist("Ancienne", {track_ref(track(1))}),
                       playlist("Deux", {track_ref(track(2)), track_ref(track(3))})},
                      {track_ref(track(4))}),
               profil("Quelqu'un", {playlist("Trois", {track_ref(track(5))})}, {track_ref(track(6))})}));
  const std::string replace = R"({"settings":true,"playlists":true,"liked":true,"replace_existing":true})";
  const Json preview = import("preview_import", file, replace);
  // Ancienne is replaced, Deux and Trois are created with Quelqu'un as the new profile; tracks 1,
  // 2, 3 and 5 match by path and tracks 4 and 6 are the likes.
  EXPECT_EQ(counts(preview), "2 0 1 2 1 0 4 0 0 2");

  // Refuses the third playlist written, after settings, a profile, two
  // playlists, their items and a like.
  sql("CREATE TRIGGER refuse_third BEFORE INSERT ON playlists WHEN (SELECT count(*) FROM playlists) >= 2 "
      "BEGIN SELECT RAISE(ABORT, 'troisième playlist refusée'); END");
  // Dumps the database from a separate process, which sees only committed data. The text covers
  // the schema and all rows, so a leftover in a table this test does not name would show too.
  const auto dump = [&] {
    auto r = run_process({"/usr/bin/sqlite3", (dir_.path() / "kalvestra.db").string(), ".dump"},
                         isolated_env(home_));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // Taken after the trigger is created, since the dump includes the schema and would otherwise
  // differ by the trigger itself.
  const std::string before = dump();
  const std::string failed =
      error("import_settings_and_playlists",
            R"({"path":)" + Json(file.string()).dump() + R"(,"options":)" + replace + "}");
  EXPECT_TRUE(failed.starts_with("Import : ")) << failed;
  // The database's own message must reach the caller behind the "Import : " prefix.
  EXPECT_NE(failed.find("troisième playlist refusée"), std::string::npos) << failed;
  EXPECT_EQ(dump(), before);

  sql("DROP TRIGGER refuse_third");
  // The same file now goes through with the counts of the earlier preview. Had the failed attempt
  // left Quelqu'un or Deux behind, they would be found instead of created and the reports would
  // differ.
  EXPECT_EQ(import("import_settings_and_playlists", file, replace), preview);
}

}  // namespace
}  // namespace kal::test

// The settings export through the dispatcher: the whole file against an
// expected text and against python3's own rendering of it, the summary, the
// time stamp, a rewrite, a missing folder, a write that fails midway, and
// round trips into other databases holding the same files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>

#include "commands/playlist/export_command.hpp"
#include "commands/playlist/export_fixture.hpp"
#include "service/export/export_service.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace export_service = service::export_::export_service;

// The whole file, exported_at masked and AVATAR standing for the avatar's path.
const std::string expected_file = R"({
  "format": "kalvestra-export",
  "version": 1,
  "app_version": "0.4.3",
  "exported_at": "…",
  "settings": {
    "theme": "sombre",
    "vide": "",
    "volume": "0.8",
    "échappements": "tab\t guillemet\" barre\\ ctl\u0001 é 🎵 )"
                                  "\u2028"
                                  R"("
  },
  "profils": [
    {
      "name": "Default",
      "color": "#22c55e",
      "avatar": null,
      "bio": null,
      "role": "admin",
      "playlists": [
        {
          "name": "Auto",
          "description": null,
          "color": "#222222",
          "icon": "lucide:sparkles",
          "position": 0,
          "tracks": [],
          "rules": "{\"match\":\"all\",\"rules\":[]}",
          "is_mix": false,
          "pinned": true
        },
        {
          "name": "Mix du jour",
          "description": null,
          "color": "#333333",
          "icon": "lucide:shuffle",
          "position": 1,
          "tracks": [],
          "rules": "{\"match\":\"any\",\"rules\":[]}",
          "is_mix": true,
          "pinned": false
        },
        {
          "name": "Brouillon",
          "description": null,
          "color": "#444444",
          "icon": "mynaui:music",
          "position": 1,
          "tracks": [],
          "rules": null,
          "is_mix": false,
          "pinned": true
        },
        {
          "name": "Favoris",
          "description": "Mes titres",
          "color": "#111111",
          "icon": "mynaui:heart",
          "position": 2,
          "tracks": [
            {
              "path": "/music/lib1/The Lunar Avenue/2022 - Garden/04 - Minuit Ghost Electric.flac",
              "title": "Minuit Ghost Electric",
              "artist": "The Lunar Avenue",
              "album": "Garden",
              "duration": 269.5790100097656
            },
            {
              "path": "/music/lib1/The Lunar Avenue/2022 - Garden/02 - Motion Paper.flac",
              "title": "Motion Paper",
              "artist": "The Lunar Avenue",
              "album": "Garden",
              "duration": 128.39999389648438
            },
            {
              "path": "remote://4/item-9",
              "title": "Lointain",
              "artist": null,
              "album": null,
              "duration": 61.5
            },
            {
              "path": "/music/loose/Seul.flac",
              "title": "Seul",
              "artist": null,
              "album": null,
              "duration": 12.25
            }
          ],
          "rules": null,
          "is_mix": false,
          "pinned": true
        }
      ],
      "liked": [
        {
          "path": "/perdu/absent.flac",
          "title": null,
          "artist": null,
          "album": null,
          "duration": null
        },
        {
          "path": "/music/lib1/The Lunar Avenue/2022 - Garden/01 - Étoile Étoile.flac",
          "title": "Étoile Étoile",
          "artist": "The Lunar Avenue",
          "album": "Garden",
          "duration": 390.1549987792969
        },
        {
          "path": "remote://4/item-9",
          "title": null,
          "artist": null,
          "album": null,
          "duration": null
        }
      ]
    },
    {
      "name": "Léa",
      "color": "#ff0000",
      "avatar": "AVATAR",
      "bio": "Elle écoute",
      "role": "user",
      "playlists": [
        {
          "name": "Voyage",
          "description": "Route",
          "color": "#555555",
          "icon": "mynaui:car",
          "position": 0,
          "tracks": [
            {
              "path": "/music/lib1/Inès Rossi/1980 - Étoile/02 - Ghost Wild Electric.flac",
              "title": "Ghost Wild Electric",
              "artist": "Inès Rossi",
              "album": "Étoile",
              "duration": 305.8210144042969
            },
            {
              "path": "/music/loose/Éclat.flac",
              "title": "  Éclat ",
              "artist": null,
              "album": null,
              "duration": null
            }
          ],
          "rules": null,
          "is_mix": true,
          "pinned": true
        }
      ],
      "liked": [
        {
          "path": "/music/lib1/The Lunar Avenue/2022 - Garden/03 - Harbour Night Motion Minuit.mp3",
          "title": "Harbour Night Motion Minuit",
          "artist": "The Lunar Avenue",
          "album": "Garden",
          "duration": 391.86700439453125
        }
      ]
    },
    {
      "name": "Invité",
      "color": "#00ff00",
      "avatar": null,
      "bio": null,
      "role": "guest",
      "playlists": [],
      "liked": []
    },
    {
      "name": "Zoé",
      "color": "#0000ff",
      "avatar": null,
      "bio": "Admin",
      "role": "admin",
      "playlists": [],
      "liked": []
    }
  ]
})";

// json.dumps of json.loads, key order kept: the layout of Python's own writer.
constexpr const char* python_rendering =
    "import json, sys\n"
    "text = open(sys.argv[1], encoding='utf-8').read()\n"
    "value = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))\n"
    "sys.stdout.buffer.write(json.dumps(value, indent=2, ensure_ascii=False).encode('utf-8'))\n";

// The user data of an installation: settings (one NULL), three more
// profiles (one inactive), plain, smart and mix playlists, likes with and
// without a cache row, a remote one.
void seed_user_data(platform::db::Pool& pool, const Catalogue& c, const std::string& avatar) {
  // Tracks of the first library, used by index: 3 and 1 go into Favoris, 5 into Voyage, and 0 and
  // 2 are liked. Their titles in the expected text depend on the order of this catalogue.
  const auto& t = c.libraries[0].tracks;
  // Looks a track's id up by its path, for the tracks that are not in the first library's list.
  // The path goes between plain quotes, so it must not contain one itself.
  const auto track_of = [&](const std::string& path) {
    return "(SELECT lt.id FROM library_tracks lt JOIN library_files lf ON lf.id = lt.file_id WHERE lf.path = "
           "'" +
           path + "')";
  };
  // Each row has a line in the expected text to answer for. The NULL setting is written as an
  // empty text; char(1) has to be escaped while char(8232), U+2028, is written as it is. Brouillon
  // has rules but is not smart, so its rules come out as null. Mix du jour and Brouillon share
  // position 1. Voyage's items are inserted against their sort_index, 5 before 1. Two likes have
  // the same time, and the remote one has no cache row and so no title, though the same track in
  // Favoris has one.
  exec(pool,
       "INSERT INTO settings (key, value) VALUES ('theme', 'sombre'), ('volume', '0.8'), ('vide', NULL), "
       "('échappements', 'tab' || char(9) || ' guillemet\" barre\\ ctl' || char(1) || ' é 🎵 ' || char(8232));"
       "INSERT INTO profil (id, name, color, avatar, bio, role, is_active) VALUES "
       "(2, 'Léa', '#ff0000', '" +
           avatar +
           "', 'Elle écoute', 'user', 1), "
           "(3, 'Invité', '#00ff00', NULL, NULL, 'guest', 0), (4, 'Zoé', '#0000ff', NULL, 'Admin', 'admin', "
           "1);"
           "INSERT INTO playlists (id, profil_id, name, description, color, icon, position, is_smart, rules, "
           "is_mix, "
           "pinned) VALUES "
           "(10, 1, 'Favoris', 'Mes titres', '#111111', 'mynaui:heart', 2, 0, NULL, 0, 1), "
           "(11, 1, 'Auto', NULL, '#222222', 'lucide:sparkles', 0, 1, '{\"match\":\"all\",\"rules\":[]}', 0, "
           "1), "
           "(12, 1, 'Mix du jour', NULL, '#333333', 'lucide:shuffle', 1, 1, "
           "'{\"match\":\"any\",\"rules\":[]}', 1, "
           "0), "
           "(13, 1, 'Brouillon', NULL, '#444444', 'mynaui:music', 1, 0, 'texte oublié', 0, 1), "
           "(14, 2, 'Voyage', 'Route', '#555555', 'mynaui:car', 0, 0, NULL, 1, 1);"
           "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES "
           "(10, '" +
           t[3].id + "', 0), (10, '" + t[1].id + "', 1), (10, " + track_of("remote://4/item-9") +
           ", 2), "
           "(10, " +
           track_of("/music/loose/Seul.flac") +
           ", 3), "
           "(14, " +
           track_of("/music/loose/Éclat.flac") + ", 5), (14, '" + t[5].id +
           "', 1);"
           "INSERT INTO track_liked (profil_id, path, library_cache_id, source_id, created_at) VALUES "
           "(1, '" +
           t[0].path + "', " + std::to_string(t[0].cache_id) +
           ", 0, '2026-01-02 10:00:00'), "
           "(1, '/perdu/absent.flac', NULL, 0, '2026-01-01 10:00:00'), "
           "(1, 'remote://4/item-9', NULL, 4, '2026-01-02 10:00:00'), "
           "(2, '" +
           t[2].path + "', " + std::to_string(t[2].cache_id) + ", 0, '2026-01-03 10:00:00');");
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" ends after one pass.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SettingsExportTest : public ExportFixture {
 protected:
  // The avatar file is created before the rows because its path is stored in Léa's profile. The
  // base comes first, as it provides the pool, the catalogue and the home folder.
  void SetUp() override {
    ExportFixture::SetUp();
    avatar_ = own_avatar();
    seed_user_data(*state_.pool, catalogue_, avatar_);
  }
  // An avatar file of the program's own form.
  std::string own_avatar() {
    const fs::path dir = home_ / "data" / "com.zembraloque.kalvestra" / "avatars";
    fs::create_directories(dir);
    const fs::path file = dir / "0b6c9d3e-2f41-4a8b-9c7d-1e2f3a4b5c6d.jpg";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when its path is returned. The content is no real image; the export writes the path alone.
    std::ofstream(file) << "jpeg";
    return file.string();
  }
  std::string avatar_;
};

TEST_F(SettingsExportTest, TheFileHoldsEverythingInItsOrderAndLayout) {
  const fs::path file = dir_.path() / "export.json";
  auto answer = export_to(file);
  ASSERT_TRUE(answer) << answer.error();
  const std::string text = read_file(file);
  // The avatar's path is known at run time only, so it is put into the expected text here.
  EXPECT_EQ(masked(text), replaced(expected_file, "AVATAR", avatar_));

  // Python's writer gives the same bytes: key order, layout and escapes.
  const auto python =
      run_process({"/usr/bin/python3", "-c", python_rendering, file.string()}, isolated_env(home_));
  ASSERT_EQ(python.status, 0) << python.err;
  // Python read the unmasked file, so the comparison is with the raw text. It also covers the
  // numbers: each duration has to be written with the digits Python chooses for the same double.
  EXPECT_EQ(python.out, text);

  const Json summary = platform::json::parse(*answer).value();
  // The order of the keys is checked by itself, through their names.
  EXPECT_EQ(keys(summary), (std::vector<std::string>{"path", "settings", "profils", "playlists", "tracks",
                                                     "liked", "bytes"}));
  // Counted from the seeded rows: four settings with the NULL one, four profiles with the inactive
  // one, 4 + 1 playlists, 4 + 2 tracks in them and 3 + 1 likes. A track that is both liked and in
  // a playlist counts in both sums, and bytes is the size of the file on disk.
  EXPECT_EQ(summary, (Json{{"path", file.string()},
                           {"settings", 4},
                           {"profils", 4},
                           {"playlists", 5},
                           {"tracks", 6},
                           {"liked", 4},
                           {"bytes", fs::file_size(file)}}));
  const std::string stamp = platform::json::parse(text).value()["exported_at"];
  // The comparison of the whole file masks the stamp, so its form is checked here: UTC written as
  // an offset instead of Z.
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
  // The date takes the ten characters from 0 to 9, which puts the separator at index 10.
  EXPECT_EQ(stamp[10], 'T') << stamp;
}

TEST_F(SettingsExportTest, TheStampHasNoFractionOrThreeSixOrNineDigits) {
  using namespace std::chrono;
  // A whole second kept in nanoseconds, so that each case can add its own fraction without a
  // conversion.
  const sys_time<nanoseconds> base = sys_days{year{2026} / 5 / 1} + hours{12} + minutes{34} + seconds{56};
  // The fraction takes the shortest of these widths that loses nothing, with its zeros kept: 250
  // ms needs three digits, 250001 µs needs six, and 7 ns needs nine and becomes 000000007. Without
  // a fraction the point is left out too.
  const struct {
    nanoseconds fraction;
    const char* text;
  } cases[] = {
      {nanoseconds{0}, "2026-05-01T12:34:56+00:00"},
      {milliseconds{250}, "2026-05-01T12:34:56.250+00:00"},
      {microseconds{250001}, "2026-05-01T12:34:56.250001+00:00"},
      {nanoseconds{7}, "2026-05-01T12:34:56.000000007+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_service::exported_at(base + c.fraction), c.text);
}

TEST_F(SettingsExportTest, ARewriteReplacesTheFileAndAFailedOneKeepsIt) {
  const fs::path file = dir_.path() / "export.json";
  ASSERT_TRUE(export_to(file));
  // The second export has to differ from the first, or a file that was not rewritten would pass.
  // The doubled quote is SQL's way of writing one apostrophe.
  sql("INSERT INTO settings (key, value) VALUES ('ajout', 'plus long qu''avant')");
  auto again = export_to(file);
  ASSERT_TRUE(again) << again.error();
  const std::string text = read_file(file);
  // bytes counts the UTF-8 bytes, as size() does, not the characters; the accented letters take
  // more than one each.
  EXPECT_EQ(platform::json::parse(*again).value()["bytes"], text.size());
  EXPECT_NE(text.find("\"ajout\": \"plus long qu'avant\""), std::string::npos);
  // The file ends with the closing brace: no line feed follows it and nothing of the earlier text
  // remains behind it.
  EXPECT_EQ(text.back(), '}');

  // Only a place picked in the save dialog, once.
  EXPECT_EQ(error("export_settings_and_playlists", Json{{"path", file.string()}}.dump()),
            file.string() + " : destination non choisie dans la fenêtre d'enregistrement");
  // The folder does not exist and is not created for the export; the error names the target and
  // ends with the system's own message.
  const fs::path nowhere = dir_.path() / "absent" / "export.json";
  auto missing = export_to(nowhere);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Écriture de " + nowhere.string() + " : No such file or directory");

  // A child limited to small files writes where the disk has no room left.
  const pid_t child = ::fork();
  // The limit set below cannot be raised again by an ordinary process and would apply to the rest
  // of the test run, so it is confined to a child.
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 1000 bytes are less than the export needs, so the write breaks off midway. With SIGXFSZ
    // ignored, the system reports "File too large" instead of killing the process.
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child calls the service directly and reports through its exit status: 0 for exactly the
    // expected error, 1 for a success or another message. It leaves by _exit, so none of the
    // parent's cleanup runs in its copy.
    auto written = export_service::export_to(*state_.pool, file);
    ::_exit(!written && written.error() == "Écriture de " + file.string() + " : File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that was ended by a signal fails here too, because WIFEXITED is false for it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The earlier export is still whole, which a write straight into the target could not ensure.
  EXPECT_EQ(read_file(file), text);
  std::size_t leftovers = 0;
  // The comparison adds 0 or 1 for each entry, so the sum is the number of temporary files the
  // failed write left behind.
  for (const auto& e : fs::directory_iterator(dir_.path())) leftovers += e.path().extension() == ".kalvestra-tmp";
  EXPECT_EQ(leftovers, 0u);

  // A profile whose role no reader knows fails the collection; nothing is written.
  sql("INSERT INTO profil (name, role) VALUES ('Étrange', 'root')");
  // The role 'root' is met while the data is collected, before any writing, so the earlier export
  // has to stay as it was.
  auto unreadable = export_to(file);
  ASSERT_FALSE(unreadable);
  // The beginning alone is compared; it tells a failure to read the data from the "Écriture de"
  // errors above.
  EXPECT_TRUE(unreadable.error().starts_with("Lecture des données : ")) << unreadable.error();
  EXPECT_EQ(read_file(file), text);
}

TEST_F(SettingsExportTest, ARoundTripGivesTheSameFile) {
  const fs::path first = dir_.path() / "first.json";
  ASSERT_TRUE(export_to(first));
  // A second database with the same files under the same paths, so each track can be found by its
  // path.
  auto other = other_installation("other.db");
  const Json report = import_into(*other, first);
  // Three profiles are created, not four, because Default exists already; the five playlists are
  // all new. The six tracks are those of the playlists. The like for /perdu/absent.flac has no
  // file, yet it is among the four likes and does not count as a missing track.
  EXPECT_EQ(report, (Json{{"app_version", "0.4.3"},
                          {"exported_at", platform::json::parse(read_file(first)).value()["exported_at"]},
                          {"settings", 4},
                          {"settings_skipped", 0},
                          {"profils_created", 3},
                          {"playlists_created", 5},
                          {"playlists_replaced", 0},
                          {"playlists_skipped", 0},
                          {"tracks_matched_by_path", 6},
                          {"tracks_matched_by_tags", 0},
                          {"tracks_missing", 0},
                          {"liked", 4},
                          {"missing_samples", Json::array()}}));
  const fs::path second = dir_.path() / "second.json";
  // Exports the second database through the service, since the dispatcher of this fixture works on
  // its own pool.
  ASSERT_TRUE(export_service::export_to(*other->pool, second));
  // With the time stamps masked the two files have to be equal byte for byte, so whatever the
  // import lost or reordered would show here.
  EXPECT_EQ(masked(read_file(second)), masked(read_file(first)));
  // The count and the duration of the imported playlists have to be filled in as well. The three
  // without tracks come first; Voyage ends the list with two tracks and 305 seconds, because Éclat
  // has no duration and the fraction of 305.82 is cut.
  EXPECT_EQ(text_of(*other->pool, "SELECT group_concat(track_count || '/' || duration, ' ') FROM playlists"),
            "0/0 0/0 0/0 4/459 2/305");
  other->pool->close();
}

TEST_F(SettingsExportTest, TracksUnderAnotherRootOrSpeltOtherwiseAreFoundAgain) {
  const fs::path file = dir_.path() / "export.json";
  ASSERT_TRUE(export_to(file));
  // Puts the three numbers into one text, so that a failed comparison shows them together.
  const auto counts = [](const Json& r) {
    return std::to_string(r["tracks_matched_by_path"].get<int>()) + " by path, " +
           std::to_string(r["tracks_matched_by_tags"].get<int>()) + " by tags, " +
           std::to_string(r["tracks_missing"].get<int>()) + " missing";
  };
  // Another root: only the media-server track keeps its path.
  auto moved = other_installation("moved.db", "/ailleurs");
  EXPECT_EQ(counts(import_into(*moved, file)), "1 by path, 5 by tags, 0 missing");
  moved->pool->close();
  // Capitals and backslashes in the stored paths.
  auto spelt = other_installation("spelt.db");
  // The two tracks from Garden are stored in capitals and the two loose ones with backslashes,
  // while the file keeps the original spelling. SQLite's built-in upper() changes ASCII letters
  // alone, so accented ones stay as they are.
  exec(*spelt->pool,
       "UPDATE library_files SET path = upper(path) WHERE path LIKE '%Garden%';"
       "UPDATE library_files SET path = replace(path, '/', '\\') WHERE path LIKE '/music/loose/%'");
  // The two in capitals, the two with backslashes and the two left unchanged make six. Comparing
  // paths has to look past case and separators, since falling back on the tags would show in the
  // second number.
  EXPECT_EQ(counts(import_into(*spelt, file)), "6 by path, 0 by tags, 0 missing");
  spelt->pool->close();
}

}  // namespace
}  // namespace kal::test

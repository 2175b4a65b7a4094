// The cover and portrait commands through the dispatcher and the program's
// command table, against the fake catalogue named by "deezer_api_base".
#include "commands/library/cover_fetch_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/library/event_command_fixture.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/image_fetch.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"
#include "support/log_lines.hpp"

namespace {

namespace lib = kal::helper::library;
using kal::platform::json::Json;

// The fixture seeds one library with two albums by one artist and points the commands' base
// address at a local fake server. A test draws pictures in the temporary folder, collects the
// server's answers in routes_ through serve and search, then calls publish, because the server
// knows nothing of routes_ until then. After that, answer runs a command by name, and its effect
// is checked in the returned text, in the database columns and, for some commands, in the stored
// files or the log.
class CoverFetchCommandTest : public kal::test::EventCommandTest {
 protected:
  void SetUp() override {
    EventCommandTest::SetUp();
    // The fake server has to exist before the settings row is written, because its base address
    // goes into that row.
    fake_ = std::make_unique<kal::test::FakeCatalogue>(dir_.path());
    sql("INSERT INTO settings (key, value) VALUES ('deezer_api_base', " + q(fake_->base()) +
        ");"
        "INSERT INTO library (id, profil_id, name) VALUES (50, 1, 'Covers');"
        "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar1', 'Blue Lake', 'blue lake', "
        "'x');"
        "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES "
        "('al1', 50, 'ar1', 'First Light', 'first light'), ('al2', 50, 'ar1', 'Other', 'other');");
    kal::commands::library::set_fetch_pacing({0, 0});
  }
  void TearDown() override {
    // The pacing belongs to the whole process, not to this fixture, so the default value is put
    // back here; otherwise later tests in the same program would run with the zeros.
    kal::commands::library::set_fetch_pacing({});
    EventCommandTest::TearDown();
  }

  // Draws a plain 80x80 picture. Different colours give different bytes and so different digests,
  // which is how the tests tell one stored cover from another. The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::filesystem::path picture(const std::string& name, const std::string& colour) {
    const auto file = dir_.path() / name;
    EXPECT_EQ(kal::test::magick({"-size", "80x80", "xc:" + colour, file.string()}), "");
    return file;
  }
  // Returns the address to put in a search answer or a command argument. A status other than 200
  // still sends the file, so a test can pair a good picture with a refusal.
  std::string serve(const std::string& name, const std::filesystem::path& file, int status = 200) {
    routes_["/img/" + name] = Json{{"file", file.string()}, {"status", status}};
    return fake_->base() + "/img/" + name;
  }
  // The route key includes the whole query string. "Blue Lake First Light" becomes
  // /search/album?q=Blue%20Lake%20First%20Light&limit=1, and a command asking with other words or
  // another limit misses the route and gets a 404.
  void search(const std::string& kind, const std::string& text, Json body) {
    routes_["/search/" + kind + "?q=" + lib::percent_encode(text) + "&limit=1"] =
        Json{{"json", std::move(body)}};
  }
  // The key is a parameter because the commands read different fields: cover_xl or cover_medium
  // for albums, picture_xl for artists and composers.
  static Json hit(const std::string& key, const std::string& address) {
    return Json{{"data", Json::array({Json{{key, address}}})}};
  }
  // Hands over the whole of routes_ as it stands, so a later change to routes_ needs another call
  // before the server answers with it.
  void publish() { fake_->set_fixture(Json{{"routes", routes_}}); }
  std::size_t requests() const { return fake_->log().size(); }
  // A cover's file name is the MD5 of the picture's bytes, so the expected path can be worked out
  // from the source file alone, and two albums with the same picture share one path.
  std::string stored_cover(const std::filesystem::path& file) const {
    return lib::covers_root() / "albums" / "full" / (lib::md5_hex(kal::test::read_bytes(file)) + ".jpg");
  }
  // Folds both outcomes into one string: the JSON text on success, "error " and the message on
  // failure. A result of null therefore reads "null", and a path has to be compared with
  // Json(path).dump(), quotes included.
  std::string answer(const std::string& name, const Json& args) {
    auto r = call(name, args.dump());
    return r ? *r : "error " + r.error();
  }

  std::unique_ptr<kal::test::FakeCatalogue> fake_;
  Json routes_ = Json::object();
};

TEST_F(CoverFetchCommandTest, FetchAlbumCover) {
  const auto a = picture("a.jpg", "red"), m = picture("m.jpg", "green");
  search("album", "Blue Lake First Light", hit("cover_xl", serve("a.jpg", a)));
  search("album", "Other", hit("cover_medium", serve("m.jpg", m)));
  // An answer that carries an error object in place of data gives null to the caller; its content
  // is seen only in the log.
  search("album", "Broken", Json{{"error", {{"code", 800}}}});
  // Here the search itself succeeds, but the address it yields has no route, so it is the download
  // that fails. That too ends in null and not in an error.
  search("album", "Missing", hit("cover_xl", fake_->base() + "/img/none.jpg"));
  publish();
  kal::test::LogLines logs;
  EXPECT_EQ(answer("fetch_album_cover",
                   {{"albumId", "al1"}, {"albumTitle", "First Light"}, {"artistName", "Blue Lake"}}),
            Json(stored_cover(a)).dump());
  EXPECT_EQ(value("SELECT cover_url FROM library_albums WHERE id = 'al1'"), stored_cover(a));
  EXPECT_EQ(
      answer("fetch_album_cover", {{"albumId", "al2"}, {"albumTitle", "Other"}, {"artistName", nullptr}}),
      Json(stored_cover(m)).dump())
      << "the title alone; a cover_medium is taken";
  // al2 already has the green picture at this point, so the two failing lookups also show whether
  // a null result would wipe a cover.
  EXPECT_EQ(answer("fetch_album_cover", {{"albumId", "al2"}, {"albumTitle", "Broken"}}), "null");
  EXPECT_TRUE(logs.contains(R"([pochettes] 'Broken' : Deezer : {"code":800})"));
  EXPECT_EQ(answer("fetch_album_cover", {{"albumId", "al2"}, {"albumTitle", "Missing"}}), "null");
  EXPECT_EQ(value("SELECT cover_url FROM library_albums WHERE id = 'al2'"), stored_cover(m))
      << "left unchanged";
  const auto log = fake_->log();
  // The first request is the search, since the picture's address is known only from its answer.
  // Artist comes before title, and spaces are sent as %20, not as a plus sign.
  EXPECT_EQ(log[0]["query"], "q=Blue%20Lake%20First%20Light&limit=1");
}

TEST_F(CoverFetchCommandTest, ApplyDeezerCoverStoresOnlyPictures) {
  const auto a = picture("a.jpg", "navy");
  const auto text = dir_.path() / "page.html";
  kal::test::write_bytes(text, {'<', 'h', '1', '>'});
  // The addresses separate two checks: not_found sends a valid picture with status 404, so only
  // the status can refuse it, while page sends text with status 200, so only the content can.
  const std::string good = serve("a.jpg", a), not_found = serve("nf.jpg", a, 404),
                    page = serve("p.html", text);
  publish();
  EXPECT_EQ(answer("apply_deezer_cover", {{"albumId", "al1"}, {"coverUrl", not_found}}),
            "error Download error: HTTP 404 Not Found [refused:Deezer]");
  EXPECT_TRUE(answer("apply_deezer_cover", {{"albumId", "al1"}, {"coverUrl", page}})
                  .starts_with("error Download error: image illisible : "));
  EXPECT_TRUE(answer("apply_deezer_cover", {{"albumId", "al1"}, {"coverUrl", "file:///etc/passwd"}})
                  .starts_with("error Download error: "));
  // This has to stay ahead of the first good address, whose picture creates the folder.
  EXPECT_FALSE(std::filesystem::exists(lib::covers_root() / "albums" / "full")) << "nothing stored";
  EXPECT_EQ(answer("apply_deezer_cover", {{"albumId", "al1"}, {"coverUrl", good}}),
            Json(stored_cover(a)).dump());
  EXPECT_EQ(answer("apply_deezer_cover", {{"albumId", "al2"}, {"coverUrl", good}}),
            Json(stored_cover(a)).dump());
  // Both albums took the same bytes, hence the same digest, and the library ends with a single
  // distinct path.
  EXPECT_EQ(value("SELECT COUNT(DISTINCT cover_url) FROM library_albums WHERE library_id = 50"), "1");
  // An album id without a row is no error: the path is answered all the same.
  EXPECT_EQ(answer("apply_deezer_cover", {{"albumId", "no-such-album"}, {"coverUrl", good}}),
            Json(stored_cover(a)).dump());
}

TEST_F(CoverFetchCommandTest, SetAlbumCoverFromAFile) {
  const auto a = picture("a.jpg", "olive");
  const auto text = dir_.path() / "notes.txt";
  kal::test::write_bytes(text, {'h', 'i'});
  const auto bomb = dir_.path() / "bomb.png";
  // The PNG is made to claim 20000 by 20000 pixels, 400 million in all, and has to be turned down
  // with the same message as a text file.
  kal::test::write_bytes(bomb, kal::test::declared_png(20000, 20000));
  auto set = [&](const std::string& path) {
    return answer("set_album_cover", {{"albumId", "al1"}, {"imagePath", path}});
  };
  EXPECT_EQ(set((dir_.path() / "missing.jpg").string()), "error Image file not found");
  EXPECT_TRUE(set(dir_.path().string()).starts_with("error Failed to read image: ")) << "a folder";
  EXPECT_TRUE(set(text.string()).starts_with("error Failed to read image: image illisible : "));
  EXPECT_TRUE(set(bomb.string()).starts_with("error Failed to read image: image illisible : "));
  // al1 starts with a NULL cover, which COALESCE turns into "-", so this shows that none of the
  // four refusals above wrote to the row.
  EXPECT_EQ(value("SELECT COALESCE(cover_url, '-') FROM library_albums WHERE id = 'al1'"), "-");
  EXPECT_EQ(set(a.string()), Json(stored_cover(a)).dump());
  EXPECT_EQ(value("SELECT cover_url FROM library_albums WHERE id = 'al1'"), stored_cover(a));
}

TEST_F(CoverFetchCommandTest, SearchDeezerCoversListsCandidates) {
  // The second entry has neither artist nor cover_medium and is missing from the expected list: an
  // incomplete candidate is dropped, not filled with nulls. cover_small takes its value from
  // cover_medium.
  const Json body = {
      {"data",
       {{{"title", "A"}, {"artist", {{"name", "X"}}}, {"cover_medium", "m"}, {"cover_xl", "x"}},
        {{"title", "B"}, {"cover_xl", "x2"}}}}};
  // This route has no query string, so it answers both searches below whatever their words and
  // limit.
  routes_["/search/album"] = Json{{"json", body}, {"status", 500}};
  publish();
  EXPECT_EQ(answer("search_deezer_covers", {{"query", "Blue Lake"}}),
            R"([{"title":"A","artist":"X","cover_small":"m","cover_xl":"x"}])")
      << "read whatever the status";
  EXPECT_EQ(answer("search_deezer_covers", {{"query", "é"}, {"limit", -1}}),
            R"([{"title":"A","artist":"X","cover_small":"m","cover_xl":"x"}])");
  const auto log = fake_->log();
  EXPECT_EQ(log[0]["query"], "q=Blue%20Lake&limit=12");
  // The limit is passed on as given, even -1, and 12 is used when the page sends none. "é" is
  // encoded as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(log[1]["query"], "q=%C3%A9&limit=-1");
  routes_["/search/album"] = Json{{"body", "<html>"}};
  publish();
  EXPECT_TRUE(answer("search_deezer_covers", {{"query", "x"}}).starts_with("error JSON parse error: "));
}

TEST_F(CoverFetchCommandTest, FailuresCarryTheirKind) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port());
  // The JSON is cut off in the middle and comes without an error status, so the fault lies in the
  // answer itself: bad_answer.
  routes_["/search/album?q=garbage&limit=12"] = Json{{"body", "{\"data\": [{"}};
  // An unreadable body with status 503 counts as refused, not bad_answer. The status matters once
  // the body cannot be read, whereas the previous test accepts readable JSON sent with a 500.
  routes_["/search/album?q=busy&limit=12"] = Json{{"status", 503}, {"body", "<html>busy</html>"}};
  routes_["/img/forbidden.jpg"] = Json{{"status", 403}, {"body", "no"}};
  publish();
  struct Case {
    const char* name;
    std::string command;
    Json args;
    // Needed by commands that build their address from the setting. The last case leaves it false
    // because its coverUrl already carries the closed port.
    bool offline;      // deezer_api_base at a closed port
    std::string tail;  // the end of the error text
  } cases[] = {
      {"search, nothing listens", "search_deezer_covers", {{"query", "x"}}, true, " [unreachable:Deezer]"},
      {"search, garbage", "search_deezer_covers", {{"query", "garbage"}}, false, " [bad_answer:Deezer]"},
      {"search, 503", "search_deezer_covers", {{"query", "busy"}}, false, " [refused:Deezer]"},
      {"one cover, nothing listens",
       "fetch_album_cover",
       {{"albumId", "al1"}, {"albumTitle", "First Light"}},
       true,
       " [unreachable:Deezer]"},
      {"apply, 403",
       "apply_deezer_cover",
       {{"albumId", "al1"}, {"coverUrl", fake_->base() + "/img/forbidden.jpg"}},
       false,
       " [refused:Deezer]"},
      {"apply, nothing listens",
       "apply_deezer_cover",
       {{"albumId", "al1"}, {"coverUrl", closed + "/x.jpg"}},
       false,
       " [unreachable:Deezer]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten on every pass, so an offline case does not leave the closed port behind for the
    // next one.
    sql("UPDATE settings SET value = " + q(c.offline ? closed : fake_->base()) +
        " WHERE key = 'deezer_api_base'");
    const std::string got = answer(c.command, c.args);
    EXPECT_TRUE(got.starts_with("error ") && got.ends_with(c.tail)) << got;
  }
  EXPECT_EQ(value("SELECT COALESCE(cover_url, '-') FROM library_albums WHERE id = 'al1'"), "-");
}

TEST_F(CoverFetchCommandTest, FetchArtistImage) {
  const auto p = picture("p.jpg", "purple");
  search("artist", "Hyphen", hit("picture_xl", serve("p.jpg", p)));
  search("artist", "Nobody", Json{{"data", Json::array()}});
  publish();
  // image_url has three states: a path is a known picture, an empty string a search that found
  // nothing, and NULL an artist not yet looked up. Only the last leads to a request.
  sql("INSERT INTO artists (id, name, name_normalized, sort_name, image_url) VALUES "
      "('known', 'K', 'k', 'K', '/stored/k.jpg'), ('empty', 'E', 'e', 'E', ''), "
      "('ab-cd-ef', 'Hyphen', 'hyphen', 'Hyphen', NULL), ('none', 'Nobody', 'nobody', 'N', NULL)");
  EXPECT_EQ(answer("fetch_artist_image", {{"artistId", "known"}, {"artistName", "K"}}), R"("/stored/k.jpg")");
  EXPECT_EQ(answer("fetch_artist_image", {{"artistId", "empty"}, {"artistName", "E"}}), "null");
  EXPECT_EQ(requests(), 0u) << "a known or empty picture asks nothing";
  // The file is named after the artist id without its hyphens: ab-cd-ef gives artist_abcdef.jpg,
  // and no-row below gives artist_norow.jpg.
  const std::string stored = lib::portraits_dir() / "full" / "artist_abcdef.jpg";
  EXPECT_EQ(answer("fetch_artist_image", {{"artistId", "ab-cd-ef"}, {"artistName", "Hyphen"}}),
            Json(stored).dump());
  EXPECT_EQ(value("SELECT image_url FROM artists WHERE id = 'ab-cd-ef'"), stored);
  EXPECT_EQ(answer("fetch_artist_image", {{"artistId", "none"}, {"artistName", "Nobody"}}), "null");
  // The fruitless search turned NULL into an empty string, the same state as the 'empty' row
  // above, which is answered without a request.
  EXPECT_EQ(value("SELECT image_url FROM artists WHERE id = 'none'"), "");
  EXPECT_EQ(answer("fetch_artist_image", {{"artistId", "no-row"}, {"artistName", "Hyphen"}}),
            Json(std::string(lib::portraits_dir() / "full" / "artist_norow.jpg")).dump())
      << "no row still searches and stores";
}

TEST_F(CoverFetchCommandTest, FetchComposerImage) {
  const auto p = picture("satie.jpg", "maroon");
  search("artist", "Satie", hit("picture_xl", serve("satie.jpg", p)));
  search("artist", "Nobody", Json{{"data", Json::array()}});
  publish();
  sql("INSERT INTO composer_images (name_key, image_url) VALUES ('ravel', '/stored/ravel.jpg'), ('faure', "
      "'')");
  // Composers are looked up by a folded name, not an id: RAVEL finds the key 'ravel', and Fauré
  // finds 'faure' with case and accent removed.
  EXPECT_EQ(answer("fetch_composer_image", {{"name", "RAVEL"}}), R"("/stored/ravel.jpg")");
  EXPECT_EQ(answer("fetch_composer_image", {{"name", "Fauré"}}), "null");
  EXPECT_EQ(requests(), 0u);
  kal::test::LogLines logs;
  // No route exists for this name, so the request fails with a 404. A failure leaves no row,
  // unlike Nobody below, whose empty result is remembered as an empty string.
  EXPECT_EQ(answer("fetch_composer_image", {{"name", "Offline"}}), "null");
  EXPECT_TRUE(logs.contains("[portraits] compositeur 'Offline' : HTTP 404 Not Found"));
  EXPECT_EQ(value("SELECT COUNT(*) FROM composer_images WHERE name_key = 'offline'"), "0")
      << "stores nothing";
  const std::string stored =
      lib::portraits_dir() / "full" / ("composer_" + lib::md5_hex(std::string_view("satie")) + ".jpg");
  EXPECT_EQ(answer("fetch_composer_image", {{"name", "Satie"}}), Json(stored).dump());
  // The picture is stored byte for byte, not encoded again.
  EXPECT_EQ(kal::test::read_bytes(stored), kal::test::read_bytes(p));
  EXPECT_EQ(value("SELECT image_url FROM composer_images WHERE name_key = 'satie'"), stored);
  EXPECT_EQ(answer("fetch_composer_image", {{"name", "Nobody"}}), "null");
  EXPECT_EQ(value("SELECT image_url FROM composer_images WHERE name_key = 'nobody'"), "");
}

TEST_F(CoverFetchCommandTest, TheBatchCommandSendsItsEvents) {
  const auto a = picture("a.jpg", "red");
  search("album", "Blue Lake First Light", hit("cover_xl", serve("a.jpg", a)));
  publish();
  // First Light has a route and is found. The search for Other meets a 404, which counts as an
  // error but not as unreachable, since the server did answer.
  EXPECT_EQ(answer("fetch_all_album_covers", {{"libraryId", 50}}),
            R"({"found":1,"errors":1,"cancelled":false,"unreachable":0})")
      << "'Other' is searched in vain";
  std::vector<std::string> names;
  for (const auto& [name, payload] : events_) names.push_back(name);
  // Each album sends a progress event, but only the one that was found adds a ready event;
  // complete comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"album-cover-progress", "album-cover-ready",
                                             "album-cover-progress", "album-cover-complete"}));
  // The batch has already ended, so there is no task left under this id to cancel.
  EXPECT_EQ(answer("cancel_task", {{"taskId", "album-covers"}}), "false");
  EXPECT_EQ(answer("fetch_all_artist_images", {{"force", false}}),
            R"({"found":0,"errors":1,"cancelled":false,"unreachable":0})");
}

}  // namespace

// The global search through the dispatcher, on local libraries, libraries of
// an enabled and a disabled media-server account and one of another
// profile, all made by the catalogue generator; the tests then set titles,
// credits and composer tags to search for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands/library/catalogue_command_fixture.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"

namespace {

using kal::repository::library::LibraryTrackRepository;
using kal::test::CatalogueLibrary;

// SetUp fills libs_ in a fixed order and the tests name libraries by index: 0 and 1 are local, 2
// is on the enabled account, 3 on the disabled one, 4 is local to profile 2. Searches go out as
// profile 1, so library 4 must stay out of the results. A new make() call belongs at the end, or
// the indices shift.
class SearchCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // Both accounts belong to profile 1 and differ in the enabled flag, so it is the flag that
    // decides between libraries 2 and 3. The rows come before the make() calls, which hand the ids
    // 1 and 2 to the generator as server_id.
    sql("INSERT INTO profil (id, name) VALUES (2, 'Seconde'); "
        "INSERT INTO media_servers (id, profil_id, name, url, username, enabled) VALUES "
        "(1, 1, 'Actif', 'http://a', 'u', 1), (2, 1, 'Inactif', 'http://b', 'u', 0)");
    // One call can append several libraries: the first asks for two and takes indices 0 and 1, so
    // the second call lands on 2.
    auto make = [&](std::uint64_t seed, int libraries, const char* prefix, std::optional<std::int64_t> server,
                    std::int64_t profil) {
      kal::test::CatalogueSpec spec;
      spec.seed = seed;
      spec.libraries = libraries;
      spec.tracks_per_library = 80;
      spec.albums_per_library = 8;
      spec.artists = 12;
      spec.name_prefix = prefix;
      spec.server_id = server;
      spec.profil_id = profil;
      auto cat = kal::test::generate_catalogue(*state_.pool, spec);
      for (auto& lib : cat.libraries) libs_.push_back(std::move(lib));
    };
    make(1, 2, "Locale ", std::nullopt, 1);  // libs_[0], libs_[1]
    make(2, 1, "Actif ", 1, 1);              // libs_[2]
    make(3, 1, "Inactif ", 2, 1);            // libs_[3]
    make(4, 1, "Autre ", std::nullopt, 2);   // libs_[4]
    // No composer from the generator gets in the way.
    sql("UPDATE library_tracks SET tags = json_remove(tags, '$.composer')");
    // The statement above changed tags directly in the table, so the list keys are rebuilt here,
    // library by library. A fatal failure in SetUp keeps the test body from running on half-made
    // data.
    for (const auto& l : libs_) ASSERT_TRUE(LibraryTrackRepository::refresh_list_keys_of_library(*state_.pool, l.id));
  }
  const CatalogueLibrary& lib(std::size_t l) const { return libs_[l]; }
  std::int64_t lib_id(std::size_t l) const { return libs_[l].id; }
  // Written as a tag edit would: the row, then its list keys.
  void retitle(std::size_t l, std::size_t t, const std::string& title) {
    sql("UPDATE library_tracks SET title = " + q(title) + " WHERE id = " + q(lib(l).tracks[t].id));
    // A failed ASSERT leaves this helper and not the calling test, which runs on with the failure
    // recorded.
    ASSERT_TRUE(LibraryTrackRepository::refresh_list_keys(*state_.pool, lib(l).tracks[t].id));
  }
  // json_set adds the composer or replaces the one there and keeps the other tags. On a NULL tags
  // column it yields NULL, so the chosen track must already have a tag text.
  void compose(std::size_t l, std::size_t t, const std::string& composer) {
    sql("UPDATE library_tracks SET tags = json_set(tags, '$.composer', " + q(composer) + ") WHERE id = " +
        q(lib(l).tracks[t].id));
    ASSERT_TRUE(LibraryTrackRepository::refresh_list_keys(*state_.pool, lib(l).tracks[t].id));
  }
  // The query goes through Json so that quotes and backslashes in it are escaped, while extra is
  // pasted as it stands and must start with a comma. With "zorglub" and a limit of 20 the
  // arguments become {"query":"zorglub","profilId":1,"limit":20}.
  Json search(const std::string& query, const std::string& extra = "") {
    return ok("search", R"({"query":)" + Json(query).dump() + R"(,"profilId":1)" + extra + "}");
  }
  // The pointers lead into list, so the caller has to keep the answer in a variable for as long as
  // it uses them; passing the result of search() directly would leave them dangling. The order of
  // the answer is kept.
  static std::vector<const Json*> of_type(const Json& list, const std::string& type) {
    std::vector<const Json*> out;
    for (const Json& r : list)
      if (r["result_type"] == type) out.push_back(&r);
    return out;
  }

  std::vector<CatalogueLibrary> libs_;
};

// The same word is planted as track title, composer, album and artist in four libraries, so one
// query shows for each category which libraries were searched. Tracks and albums are expected once
// per library, artists and composers once in all.
TEST_F(SearchCommandTest, SourceAndProfileChooseTheLibraries) {
  sql("INSERT INTO artists (id, name, name_normalized, sort_name, name_folded) VALUES "
      "('zq', 'Zorglub Quartet', 'zorglub quartet', 'Zorglub Quartet', 'zorglub quartet')");
  // Library 1 is left out on purpose: it is local like library 0, but has nothing to find, so the
  // expected sets name library 0 alone for the local source.
  for (std::size_t l : {0, 2, 3, 4}) {
    retitle(l, 5, "Zorglub " + std::to_string(l));
    compose(l, 5, "Zorglub Martin");
    sql("UPDATE library_albums SET title = 'Zorglub album', title_folded = 'zorglub album' WHERE id = " +
        q(lib(l).albums[1].id) + "; INSERT INTO library_artists (library_id, artist_id) VALUES (" +
        std::to_string(lib_id(l)) + ", 'zq')");
  }
  // {sourceId, libraries searched}
  const std::pair<std::string, std::set<std::int64_t>> cases[] = {
      {"", {lib_id(0), lib_id(2)}},
      {R"(,"sourceId":null)", {lib_id(0), lib_id(2)}},
      {R"(,"sourceId":0)", {lib_id(0)}},
      {R"(,"sourceId":1)", {lib_id(2)}},
      {R"(,"sourceId":2)", {lib_id(3)}},  // a disabled account, asked for by id
      {R"(,"sourceId":99)", {}},
  };
  for (const auto& [extra, libraries] : cases) {
    const Json list = search("zorglub", R"(,"limit":20)" + extra);
    // The sets drop repeated library ids, so a doubled artist or composer would go unseen here;
    // the size check inside the loop catches it. Reading a type that never came creates an empty
    // set, which is what source 99 is compared with.
    std::map<std::string, std::set<std::int64_t>> found;
    for (const Json& r : list) {
      found[r["result_type"].get<std::string>()].insert(r["library_id"].get<std::int64_t>());
      if (r["result_type"] == "artist" || r["result_type"] == "composer") {
        EXPECT_EQ(of_type(list, r["result_type"]).size(), 1u) << "listed once: " << list.dump();
      }
    }
    EXPECT_EQ(found["track"], libraries) << extra;
    EXPECT_EQ(found["album"], libraries) << extra;
    for (const char* type : {"artist", "composer"}) {
      if (libraries.empty()) {
        EXPECT_TRUE(found[type].empty()) << type << extra;
      } else {
        // An artist or composer shared by libraries 0 and 2 is one row carrying one library id,
        // and either id is accepted. The ASSERT has to stay ahead of the next line, which reads
        // the first element of the set.
        ASSERT_EQ(found[type].size(), 1u) << type << extra;
        EXPECT_TRUE(libraries.count(*found[type].begin())) << type << extra;
      }
    }
  }
}

// Both sides in the search fold: names typed without their accents find
// them, as typed with them, in capitals or not; "%" and "_" are wildcards,
// "_" also over a letter the fold spells with two; other scripts as typed.
// The same for the track list's filter.
TEST_F(SearchCommandTest, FindsNamesTypedWithoutAccents) {
  const char* titles[] = {
      "Émile et les ondes", "Straße der Lieder", "Ærø Sound",  "Łąka",  "東京事変の夜", "100% Pur",
      "1000 Pur",           "snake_case",        "snakeXcase", "ÉCLAT", "Back\\slash",  "Credited piece"};
  // Title i goes to track i, so the twelve titles occupy tracks 0 to 11 and "Credited piece" is
  // track 11, whose cache row gets the Ødegaard credit below. Tracks 20 and 30, used further down,
  // keep their generated titles.
  for (std::size_t i = 0; i < std::size(titles); ++i) retitle(0, i, titles[i]);
  // A credit, an album and an artist as their repositories write them.
  sql("UPDATE library_cache SET artist = 'Ada Ødegaard', artist_lower = kal_lower('Ada Ødegaard'), "
      "artist_folded = kal_fold('Ada Ødegaard') WHERE id = " +
      std::to_string(lib(0).tracks[11].cache_id));
  sql("UPDATE library_albums SET title = 'Søren Suite', title_folded = kal_fold('Søren Suite') WHERE id = " +
      q(lib(0).albums[0].id));
  // The track list is later filtered by this album's title, so the keys of its tracks are rebuilt
  // once the new title is stored; before the update they would be built from the old one.
  ASSERT_TRUE(LibraryTrackRepository::refresh_list_keys_of_album(*state_.pool, lib(0).albums[0].id));
  auto artist = kal::repository::library::ArtistRepository::insert_artist(
      *state_.pool, {"Nadia Kovač", "nadia kovac", "Nadia Kovač"});
  ASSERT_TRUE(artist);
  // The link row puts the artist in the library for the artist search, and artist_id makes her the
  // main artist of track 20, which the list filter "kovac" must find.
  sql("INSERT INTO library_artists (library_id, artist_id) VALUES (" + std::to_string(lib_id(0)) + ", " +
      q(artist->id) + "); UPDATE library_tracks SET artist_id = " + q(artist->id) +
      " WHERE id = " + q(lib(0).tracks[20].id));
  ASSERT_TRUE(LibraryTrackRepository::refresh_list_keys(*state_.pool, lib(0).tracks[20].id));
  // One tag holds two composers, and each is expected as a result of its own: "muller" must give
  // Jürgen Müller without the other name.
  compose(0, 30, "Jürgen Müller, Émile Brûlé");
  const std::string kovac_track =
      value("SELECT title FROM library_tracks WHERE id = " + q(lib(0).tracks[20].id));
  // Titles are read back after the retitling above, since some of the first twelve tracks may
  // belong to this album and would then be listed under their new names.
  std::set<std::string> soren_tracks;
  for (const auto& t : lib(0).tracks)
    if (t.album_id == lib(0).albums[0].id)
      soren_tracks.insert(value("SELECT title FROM library_tracks WHERE id = " + q(t.id)));
  // {query, result type, titles found}
  const struct {
    // The pattern may match anywhere in the name: "1_0" finds "100% Pur" and "1000 Pur" alike
    // through their first three characters, and "100%" finds both because the percent sign may
    // stand for nothing or for more text. A backslash is an ordinary character, so "k\s" finds
    // "Back\slash".
    const char* query;
    const char* type;
    std::set<std::string> titles;
  } cases[] = {
      {"emile", "track", {"Émile et les ondes"}},
      {"Émile", "track", {"Émile et les ondes"}},
      {"ÉMILE", "track", {"Émile et les ondes"}},
      {"strasse", "track", {"Straße der Lieder"}},
      {"Straße", "track", {"Straße der Lieder"}},
      {"stra_e", "track", {"Straße der Lieder"}},
      {"aero", "track", {"Ærø Sound"}},
      {"ærø", "track", {"Ærø Sound"}},
      {"laka", "track", {"Łąka"}},
      {"東京", "track", {"東京事変の夜"}},
      {"eclat", "track", {"ÉCLAT"}},
      {"odegaard", "track", {"Credited piece"}},
      {"ØDEGAARD", "track", {"Credited piece"}},
      {"100%", "track", {"100% Pur", "1000 Pur"}},
      {"1_0", "track", {"100% Pur", "1000 Pur"}},
      {"e_c", "track", {"snake_case", "snakeXcase"}},
      {"k\\s", "track", {"Back\\slash"}},
      {"soren", "album", {"Søren Suite"}},
      {"SØREN", "album", {"Søren Suite"}},
      {"kovac", "artist", {"Nadia Kovač"}},
      {"Kovač", "artist", {"Nadia Kovač"}},
      {"muller", "composer", {"Jürgen Müller"}},
      {"emile brule", "composer", {"Émile Brûlé"}},
      {"Brûlé", "composer", {"Émile Brûlé"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> found;
    const Json list = search(c.query, R"(,"limit":20)");
    for (const Json* r : of_type(list, c.type)) found.insert((*r)["title"]);
    EXPECT_EQ(found, c.titles) << c.query << " " << c.type;
  }
  // The track list's filter: title, main artist and album title.
  // {filter, titles listed}
  const std::pair<const char*, std::set<std::string>> filters[] = {
      {"emile", {"Émile et les ondes"}}, {"STRASSE", {"Straße der Lieder"}},
      {"stra_e", {"Straße der Lieder"}}, {"東京", {"東京事変の夜"}},
      {"kovac", {kovac_track}},          {"soren", soren_tracks},
  };
  for (const auto& [filter, expected] : filters) {
    // SetUp asks for 80 tracks per library, so a page of 500 holds every match and the sets can be
    // compared whole.
    const Json page =
        ok("get_tracks_paginated", R"({"libraryId":)" + std::to_string(lib_id(0)) +
                                       R"(,"offset":0,"limit":500,"filter":)" + Json(filter).dump() + "}");
    std::set<std::string> found;
    for (const Json& t : page["tracks"]) found.insert(t["title"]);
    EXPECT_EQ(found, expected) << filter;
  }
}

TEST_F(SearchCommandTest, TrackFoundByItsCredit) {
  const auto& t = lib(1).tracks[9];
  // The credit is changed in the cache row alone, and no list keys are refreshed afterwards: the
  // track must be found through the artist stored there. The folded column is written by hand,
  // which works because the name is plain ASCII and needs lower case only.
  sql("UPDATE library_cache SET artist = 'Xylophone Brothers', artist_lower = 'xylophone brothers', "
      "artist_folded = 'xylophone brothers' WHERE id = " +
      std::to_string(t.cache_id));
  const Json list = search("XYLOPHONE");
  ASSERT_EQ(list.size(), 1u) << list.dump();
  const Json& r = list[0];
  EXPECT_EQ(keys(r), (std::vector<std::string>{"id", "result_type", "title", "subtitle", "thumbnail_path", "path",
                                               "library_id"}));
  const std::string thumb = value("SELECT thumbnail_path FROM library_cache WHERE id = " + std::to_string(t.cache_id));
  EXPECT_EQ(r["id"], t.id);
  EXPECT_EQ(r["result_type"], "track");
  EXPECT_EQ(r["title"], value("SELECT title FROM library_tracks WHERE id = " + q(t.id)));
  EXPECT_EQ(r["subtitle"], "Xylophone Brothers");
  // value() gives the text NULL for a null column, so that text is turned into a JSON null before
  // comparing.
  EXPECT_EQ(r["thumbnail_path"], thumb == "NULL" ? Json() : Json(thumb));
  EXPECT_EQ(r["path"], t.path);
  EXPECT_EQ(r["library_id"], lib_id(1));
}

TEST_F(SearchCommandTest, LimitsPerCategoryAreClamped) {
  // These are the libraries a search without a source covers for profile 1: the two local ones and
  // that of the enabled account.
  const std::string searched = "(" + std::to_string(lib_id(0)) + "," + std::to_string(lib_id(1)) + "," +
                               std::to_string(lib_id(2)) + ")";
  // The largest limit allows 60 albums and 40 artists, more than the catalogue may hold, so the
  // expected numbers are cut to what is there. Tracks need no such count, with 3 times 80 against
  // a cap of 100.
  const auto albums = std::stoll(value("SELECT COUNT(*) FROM library_albums WHERE library_id IN " + searched));
  // An artist linked to several of these libraries is one result, hence the DISTINCT.
  const auto artists =
      std::stoll(value("SELECT COUNT(DISTINCT artist_id) FROM library_artists WHERE library_id IN " + searched));
  // {limit argument, tracks, albums, artists}; the empty query matches every row.
  const struct {
    std::string limit;
    // The rows fit a split into one half, three tenths and one fifth: 20 gives 10, 6 and 4. At 3
    // the half is rounded up to 2 tracks, and albums and artists stay at one even for 0 or -7. A
    // null limit counts like 10, and the largest number like 200.
    std::int64_t tracks, albums, artists;
  } cases[] = {
      {"", 5, 3, 2},
      {R"(,"limit":null)", 5, 3, 2},
      {R"(,"limit":0)", 0, 1, 1},
      {R"(,"limit":1)", 1, 1, 1},
      {R"(,"limit":3)", 2, 1, 1},
      {R"(,"limit":20)", 10, 6, 4},
      {R"(,"limit":-7)", 0, 1, 1},
      {R"(,"limit":9223372036854775807)", 100, std::min<std::int64_t>(60, albums), std::min<std::int64_t>(40, artists)},
  };
  for (const auto& c : cases) {
    const Json list = search("", c.limit);
    EXPECT_EQ(of_type(list, "track").size(), static_cast<std::size_t>(c.tracks)) << c.limit;
    EXPECT_EQ(of_type(list, "album").size(), static_cast<std::size_t>(c.albums)) << c.limit;
    EXPECT_EQ(of_type(list, "artist").size(), static_cast<std::size_t>(c.artists)) << c.limit;
    EXPECT_TRUE(of_type(list, "composer").empty()) << "a blank query finds no composer";
    // Each result is replaced by the rank of its category, so a sorted list proves that tracks,
    // albums, artists and composers come as blocks in this order.
    std::vector<int> order;
    for (const Json& r : list) {
      const std::string type = r["result_type"];
      order.push_back(type == "track" ? 0 : type == "album" ? 1 : type == "artist" ? 2 : 3);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << list.dump();
  }
}

TEST_F(SearchCommandTest, ComposersAreSplitMergedAndPrefixMatchesComeFirst) {
  compose(0, 0, "Zéphyrine Alba, Marc Zéphyr");
  compose(0, 1, "Zéphyrine Alba");
  compose(1, 0, "ZÉPHYRINE ALBA");  // another library, another spelling: the same composer
  compose(0, 2, "Various");
  compose(0, 3, "Anna Zéphyrelle");
  compose(3, 0, "Zéphyrin Absent");  // a disabled account
  // name_key holds the folded spelling, and the photo must reach the composer however the tag
  // writes the name. Marc Zéphyr has no row here; his photo is expected from the artist of the
  // same name inserted next.
  sql("INSERT INTO composer_images (name_key, image_url) VALUES ('zephyrine alba', '/img/za.jpg'), "
      "('anna zephyrelle', '')");
  sql("INSERT INTO artists (id, name, name_normalized, sort_name, image_url) VALUES "
      "('mz', 'Marc Zéphyr', 'marc zephyr', 'Marc Zéphyr', '/img/mz.jpg')");
  // {query, limit argument, composer titles in lower case, in order}
  const struct {
    // For "zéph" the name that starts with it comes first, then "anna" and "marc", which merely
    // contain it, by name. The tighter limit keeps the first two of these. Unlike in the other
    // categories, "_" is no wildcard here, so "z_ph" finds nobody.
    const char* query;
    const char* limit;
    std::vector<std::string> names;
  } cases[] = {
      {"zéph", R"(,"limit":20)", {"zéphyrine alba", "anna zéphyrelle", "marc zéphyr"}},
      {" ZÉPH ", R"(,"limit":20)", {"zéphyrine alba", "anna zéphyrelle", "marc zéphyr"}},
      {"zéph", "", {"zéphyrine alba", "anna zéphyrelle"}},
      {"alba", "", {"zéphyrine alba"}},  // not the other name of the same tag
      {"z_ph", R"(,"limit":20)", {}},
      {"various", "", {}},
      {"   ", "", {}},
  };
  // Keys are lower case like the names built in the loop. A composer outside this map makes at()
  // throw, which fails the test as well.
  const std::map<std::string, Json> photos = {
      {"zéphyrine alba", "/img/za.jpg"}, {"anna zéphyrelle", nullptr}, {"marc zéphyr", "/img/mz.jpg"}};
  for (const auto& c : cases) {
    std::vector<std::string> names;
    const Json list = search(c.query, c.limit);
    for (const Json* r : of_type(list, "composer")) {
      std::string lower = (*r)["title"];
      // Either spelling of the merged composer may be the one shown. The transform below lowers
      // ASCII bytes alone and would leave the capital É as it is, giving a name found in no table,
      // so this spelling is mapped whole first.
      for (auto [from, to] : {std::pair<std::string, std::string>{"ZÉPHYRINE ALBA", "zéphyrine alba"}})
        if (lower == from) lower = to;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return ch < 0x80 ? std::tolower(ch) : ch; });
      names.push_back(lower);
      EXPECT_EQ((*r)["id"], (*r)["title"]);
      EXPECT_TRUE((*r)["subtitle"].is_null() && (*r)["path"].is_null());
      EXPECT_EQ((*r)["thumbnail_path"], photos.at(lower)) << lower;
      // The merged composer occurs in libraries 0 and 1 and may carry either id; the others were
      // written to library 0 alone.
      const std::int64_t from = (*r)["library_id"];
      EXPECT_TRUE(from == lib_id(0) || (lower == "zéphyrine alba" && from == lib_id(1))) << lower;
    }
    EXPECT_EQ(names, c.names) << c.query;
  }
}

TEST_F(SearchCommandTest, EachSearchFailsWithItsOwnPrefix) {
  // Each step breaks one statement more, from the last search to the first.
  const struct {
    // The breaks add up, as nothing is restored between cases. In the first one the index goes
    // before the column, because SQLite refuses to drop a column that is still indexed.
    std::string breaks;
    std::string error;
  } cases[] = {
      {"DROP INDEX idx_lt_composer; ALTER TABLE library_tracks DROP COLUMN composer_lower",
       "Failed to search composers: error returned from database: (code: 1) no such column: lt.composer_lower"},
      {"ALTER TABLE library_artists RENAME TO library_artists_x",
       "Failed to search artists: error returned from database: (code: 1) no such table: library_artists"},
      {"ALTER TABLE library_albums RENAME TO library_albums_x",
       "Failed to search albums: error returned from database: (code: 1) no such table: library_albums"},
  };
  for (const auto& c : cases) {
    sql(c.breaks);
    // After the second break composers still fail too, yet the artist error is the one reported:
    // the searches run one after another and the first failure ends the command.
    EXPECT_EQ(error("search", R"({"query":"a","profilId":1})"), c.error);
  }
  // Closing comes last because sql() needs the open pool. It makes the very first search fail,
  // which is the one for tracks.
  state_.pool->close();
  EXPECT_EQ(error("search", R"({"query":"a","profilId":1})"), std::string("Failed to search tracks: ") + closed);
  // With the pool closed, the answer is still about the argument, so arguments are checked before
  // the database is used.
  EXPECT_EQ(error("search", R"({"profilId":1})"),
            "invalid args `query` for command `search`: command search missing required key query");
}

}  // namespace

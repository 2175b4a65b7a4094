// get_library_tag_keys and get_track_locations through the dispatcher: tag
// texts set with SQL, one small library per case, and a generated catalogue
// counted again here from full documents.
#include <gtest/gtest.h>

#include <map>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/track_seed.hpp"

namespace {

using kal::platform::json::Json;

// Tag texts go in through the seeder exactly as written, broken ones too, and are read back as
// counts per key. The tests check the rules one text at a time, then the order, then a large
// catalogue against reference_counts.
class TagKeyCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // The seeder needs the pool, which is ready for use after the base SetUp; that is why seed_ is
    // an optional filled here and not a plain member.
    seed_.emplace(*state_.pool);
  }
  // A library of one track per text (none: a NULL tags column).
  std::int64_t library_of(const std::vector<std::optional<std::string>>& texts) {
    // The running number gives each library of a test its own name, so library_of can be called
    // many times on one database.
    const auto lib = seed_->library("L" + std::to_string(++libraries_));
    for (const auto& t : texts) seed_->track(lib, {.tags = t, .cache = false});
    return lib;
  }
  Json tag_keys(std::int64_t lib) { return ok("get_library_tag_keys", R"({"libraryId":)" + std::to_string(lib) + "}"); }

  std::optional<kal::test::TrackSeeder> seed_;
  int libraries_ = 0;
};

// The counting rules once more, over a whole document.
std::map<std::string, std::int64_t> reference_counts(const std::vector<std::string>& texts) {
  // An independent count to compare the command with: the text is parsed whole and each member is
  // judged by its own value, without looking inside nested ones.
  std::map<std::string, std::int64_t> counts;
  auto blank = [](const std::string& s) { return kal::platform::text::trim(s).empty(); };
  for (const auto& text : texts) {
    // Parsing without exceptions marks a broken text as discarded, and it then adds nothing at
    // all, not even the keys that stood before the break.
    const Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) continue;
    for (const auto& [key, value] : doc.items()) {
      if (key == "attached_images") continue;
      if (key == "custom_tags") {
        if (!value.is_array()) continue;
        // Each valid entry counts, so a name given twice in one document adds 2. The size is
        // tested before e[0] and e[1] are read, because reading past the end of a constant array
        // is undefined.
        for (const auto& e : value)
          if (e.is_array() && e.size() >= 2 && e[0].is_string() && e[1].is_string() &&
              !blank(e[1].get<std::string>()))
            ++counts["custom:" + e[0].get<std::string>()];
        continue;
      }
      // Filled does not mean true or non-zero: false and 0 count, and so does [null], since the
      // array has an element. Null, blank text and empty containers do not.
      const bool filled = value.is_boolean() || value.is_number() ||
                          (value.is_string() && !blank(value.get<std::string>())) ||
                          ((value.is_array() || value.is_object()) && !value.empty());
      if (filled) ++counts[key];
    }
  }
  return counts;
}

TEST_F(TagKeyCommandTest, EachTextCountsTheKeysItFills) {
  using Keys = std::vector<std::string>;
  const struct {
    // In the first text the outer "k" counts for its own -0.5, while the "k" inside "j" is not
    // looked at; "j" counts because the object is not empty.
    std::optional<std::string> tags;
    Keys keys;  // each filled once, in byte order
  } cases[] = {
      {R"({"a":false,"b":0,"c":"","d":"  ","e":[],"f":null,"g":{},"h":[null],"i":"x","j":{"k":null},"k":-0.5})",
       {"a", "b", "h", "i", "j", "k"}},
      {"{\"ws\":\"\\u00a0\\u3000\\t\\n\",\"nbsp_word\":\"\\u00a0x\"}", {"nbsp_word"}},  // Unicode White_Space
      {R"({"custom_tags":[["MOOD","  "],["","Calm"],["SOLO"],[3,"x"],["X",4],"TEXT",{"0":"a","1":"b"},[["N"],"v"],)"
       R"(["3","v",{"deep":[1]}]]})",
       {"custom:", "custom:3"}},  // blank value; empty name; one element; not texts; not an entry; extra items
      {R"({"custom_tags":{"MOOD":"Calm"},"title":"t"})", {"title"}},
      {R"({"custom_tags":"MOOD","custom":"x"})", {"custom"}},
      {R"({"attached_images":[{"mime_type":"image/png","data":"AAAA"}],"title":"t"})", {"title"}},
      {R"([{"title":"t"}])", {}},
      {R"("title")", {}},
      {R"(12)", {}},
      {R"({"title":"t","artist":)", {}},  // broken after a counted key
      {R"({"title":"t"} {"artist":"a"})", {}},
      {std::nullopt, {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    // Each text gets a library of its own, so a key it fills must come back with a count of
    // exactly 1 and no other case can add to it.
    const Json answer = tag_keys(library_of({c.tags}));
    Keys keys;
    for (const auto& row : answer) {
      keys.push_back(row["key"].get<std::string>());
      EXPECT_EQ(row["filled"], 1) << row.dump();
      // The key must be written ahead of its count; members sorted by name would start with
      // "filled".
      EXPECT_EQ(row.begin().key(), "key");
    }
    EXPECT_EQ(keys, c.keys) << c.tags.value_or("NULL");
  }
}

TEST_F(TagKeyCommandTest, KeysComeByCountThenByKey) {
  // Artist and title tie at 3 and are ordered by key. Both MOOD entries stand in one track and
  // still give 2, which puts them ahead of the single comment.
  const auto lib = library_of({R"({"title":"a","artist":"x","comment":"c"})", R"({"title":"b","artist":"y"})",
                               R"({"artist":"z","title":"c","custom_tags":[["MOOD","Calm"],["MOOD","Sad"]]})"});
  EXPECT_EQ(tag_keys(lib).dump(),
            R"([{"key":"artist","filled":3},{"key":"title","filled":3},{"key":"custom:MOOD","filled":2},)"
            R"({"key":"comment","filled":1}])");
  EXPECT_EQ(tag_keys(library_of({})).dump(), "[]");
  EXPECT_EQ(error("get_library_tag_keys", R"({"libraryId":"1"})").find("invalid args `libraryId`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("get_library_tag_keys", R"({"libraryId":1})"), std::string("Failed to read tags: ") + closed);
}

TEST_F(TagKeyCommandTest, AGeneratedCatalogueCountsAsWholeDocumentsDo) {
  kal::test::CatalogueSpec spec;
  spec.tracks_per_library = 300;
  const auto cat = kal::test::generate_catalogue(*state_.pool, spec);
  const auto lib = cat.libraries[0].id;
  // Some texts made odd by hand.
  const auto& tracks = cat.libraries[0].tracks;
  // Three tracks cover the cases that add nothing: a comment of blanks, a text that does not parse
  // and a NULL column. The first still counts with its other tags.
  sql("UPDATE library_tracks SET tags = json_set(tags, '$.comment', '  ') WHERE id = " + q(tracks[0].id));
  sql("UPDATE library_tracks SET tags = '{broken' WHERE id = " + q(tracks[1].id));
  sql("UPDATE library_tracks SET tags = NULL WHERE id = " + q(tracks[2].id));
  std::vector<std::string> texts;
  for (const auto& t : tracks) {
    const std::string text = value("SELECT tags FROM library_tracks WHERE id = " + q(t.id));
    if (text != "NULL") texts.push_back(text);
  }
  const auto expected = reference_counts(texts);
  // Guards against a comparison that would pass because the catalogue has few tags or none.
  ASSERT_GT(expected.size(), 10u);
  const Json answer = tag_keys(lib);
  ASSERT_EQ(answer.size(), expected.size());
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const std::string key = answer[i]["key"];
    EXPECT_EQ(answer[i]["filled"], expected.at(key)) << key;
    if (i > 0) {
      const auto& before = answer[i - 1];
      // The order is strict, so no key can come twice. Together with the equal sizes and the
      // lookup by at(), this shows that both sides hold the same keys.
      EXPECT_TRUE(before["filled"] > answer[i]["filled"] ||
                  (before["filled"] == answer[i]["filled"] && before["key"].get<std::string>() < key))
          << key;
    }
  }
  EXPECT_FALSE(expected.contains("attached_images"));
  EXPECT_TRUE(expected.contains("custom:MUSICBRAINZ_TRACKID"));
}

TEST_F(TagKeyCommandTest, TrackLocationsAnswerOneRowPerLibraryTrack) {
  const auto a = seed_->library("A");
  const auto b = seed_->library("B");
  const auto nina = seed_->artist("Nina");
  const auto album = seed_->album(a, nina, "Album");
  // The same path is put in both libraries, with artist and album in A and neither in B, so the
  // answer must have a row for each library, and nulls in the one for B.
  const auto in_a = seed_->track(a, {.artist_id = nina, .album_id = album, .path = "/m/shared.flac"});
  const auto in_b = seed_->track(b, {.path = "/m/shared.flac", .cache = false});
  seed_->track(a, {.path = "/m/other.flac"});

  EXPECT_EQ(ok("get_track_locations", R"({"paths":[]})").dump(), "[]");
  // Paths are compared whole: "/m/shared" is the start of a stored path and still finds nothing.
  EXPECT_EQ(ok("get_track_locations", R"({"paths":["/nowhere.flac","/m/shared"]})").dump(), "[]");
  // A path asked for twice does not double its rows, and an unknown one adds none: two rows for
  // three paths.
  const Json rows = ok("get_track_locations", R"({"paths":["/m/shared.flac","/nowhere.flac","/m/shared.flac"]})");
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::int64_t, Json> by_library;
  // Rows are sorted out by library id, so the test does not depend on the order in which they
  // come.
  for (const auto& r : rows) by_library[r["library_id"].get<std::int64_t>()] = r;
  EXPECT_EQ(keys(by_library[a]), (std::vector<std::string>{"path", "library_id", "library_track_id", "artist_id",
                                                            "library_album_id"}));
  EXPECT_EQ(by_library[a].dump(), Json({{"path", "/m/shared.flac"},
                                        {"library_id", a},
                                        {"library_track_id", in_a.id},
                                        {"artist_id", nina},
                                        {"library_album_id", album}})
                                      .dump());
  EXPECT_EQ(by_library[b]["library_track_id"], in_b.id);
  EXPECT_TRUE(by_library[b]["artist_id"].is_null());
  EXPECT_TRUE(by_library[b]["library_album_id"].is_null());

  // One statement for the whole list: more paths than it may bind fail.
  Json many = Json::array();
  // SQLite binds 32766 parameters per statement by default, so 33000 paths are enough to go over.
  for (int i = 0; i < 33'000; ++i) many.push_back("/m/" + std::to_string(i));
  EXPECT_EQ(error("get_track_locations", Json({{"paths", many}}).dump()).rfind("Failed to locate tracks: ", 0), 0u);
  EXPECT_EQ(error("get_track_locations", R"({"paths":"/m/shared.flac"})").find("invalid args `paths`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("get_track_locations", R"({"paths":["/a"]})"), std::string("Failed to locate tracks: ") + closed);
}

}  // namespace

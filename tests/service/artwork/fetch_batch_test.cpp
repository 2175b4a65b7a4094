// The batch cover and portrait fetches on a real database against the fake
// catalogue, with the pauses recorded instead of slept.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helper/library/image_digest.hpp"
#include "helper/string/normalize.hpp"
#include "migrations/migrations_support.hpp"
#include "service/artwork/artwork_fixture.hpp"
#include "service/artwork/cover_batch.hpp"
#include "service/artwork/fetch_flags.hpp"
#include "service/artwork/portrait_batch.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "support/log_lines.hpp"

namespace {

namespace artwork = kal::service::artwork;
namespace lib = kal::helper::library;
using kal::platform::json::Json;
using kal::test::exec;
using kal::test::text_of;

// Joins the fake catalogue to a real database holding library 50, and records what a batch emits
// and how long it asks to pause. Tests add rows and search routes, publish the routes, run a
// batch, then compare its summary, events, pauses and stored values.
class FetchBatchTest : public kal::test::ArtworkFetchTest {
 protected:
  void SetUp() override {
    // Comes first because it sets the data folder and creates fake_, whose address setup() needs.
    ArtworkFetchTest::SetUp();
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (50, 1, 'Fetch');");
    // The split rules are read through the pool, so this has to follow the opening of the
    // database.
    kal::service::library::artist_split::reload_rules(*pool_);
  }
  void TearDown() override { pool_->close(); }

  void sql(const std::string& script) { exec(*pool_, script); }
  std::string value(const std::string& query) { return text_of(*pool_, query); }
  // Adds the quotes but does not double one inside the text, so names with an apostrophe do not
  // fit here.
  static std::string q(const std::string& text) { return "'" + text + "'"; }

  // Leaving image out stores NULL, an artist not searched yet. Passing "" stores the mark of a
  // search without result, which an unforced run skips.
  void artist(const std::string& id, const std::string& name, const char* image = nullptr) {
    sql("INSERT INTO artists (id, name, name_normalized, sort_name, image_url) VALUES (" + q(id) + ", " +
        q(name) + ", " + q(kal::helper::string::normalize_name(name)) + ", " + q(name) + ", " +
        (image ? q(image) : "NULL") + ")");
  }
  // Foreign keys are off during the insert so that an album can name an artist that has no row.
  void album(const std::string& id, const std::string& artist_id, const std::string& title,
             const char* cover = nullptr) {
    sql("PRAGMA foreign_keys = OFF; INSERT INTO library_albums (id, library_id, artist_id, title, "
        "title_normalized, "
        "cover_url) VALUES (" +
        q(id) + ", 50, " + q(artist_id) + ", " + q(title) + ", lower(" + q(title) + "), " +
        (cover ? q(cover) : "NULL") + "); PRAGMA foreign_keys = ON;");
  }
  // Adds one track with this composer text. The counter keeps the ids unique (t1 with file f1,
  // then t2 with f2), and no row is inserted for the file, hence the foreign key switch.
  void composer_tag(const std::string& tag) {
    ++tracks_;
    const std::string n = std::to_string(tracks_);
    sql("PRAGMA foreign_keys = OFF; INSERT INTO library_tracks (id, library_id, file_id, title, "
        "title_normalized, "
        "composer) VALUES ('t" +
        n + "', 50, 'f" + n + "', 'T" + n + "', 't" + n + "', " + q(tag) + "); PRAGMA foreign_keys = ON;");
  }

  // The hooks capture this fixture, so a setup must not be used after the test ends. Tests may
  // replace single hooks before starting the batch.
  artwork::BatchSetup setup(const std::filesystem::path& folder) {
    artwork::BatchSetup s;
    s.deezer_base = fake_->base();
    s.folder = folder;
    s.emit = [this](std::string_view name, std::string payload) {
      // Still held while on_event_ runs, so that handler must not call event_names() or
      // payloads(): they lock the same mutex and would never return.
      std::lock_guard hold(mutex_);
      events_.emplace_back(std::string(name), std::move(payload));
      if (on_event_) on_event_(name);
    };
    // Returns at once; only the requested milliseconds are kept, in order.
    s.sleep = [this](const kal::helper::task::TaskToken&, std::uint64_t ms) {
      std::lock_guard hold(mutex_);
      sleeps_.push_back(ms);
    };
    return s;
  }
  std::vector<std::string> event_names() {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) out.push_back(name);
    return out;
  }
  std::vector<std::string> payloads(const std::string& name) {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    for (const auto& [n, payload] : events_)
      if (n == name) out.push_back(payload);
    return out;
  }
  // Turns success and failure alike into text, so one comparison covers the whole outcome.
  static std::string summary(const kal::Result<artwork::ImageFetchSummary>& r) {
    return r ? Json(*r).dump() : "error " + r.error();
  }

  std::shared_ptr<kal::platform::db::Pool> pool_;
  // Guards events_ and sleeps_ while a batch may run on another thread. Tests that touch them
  // directly do so once their batch has returned.
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::uint64_t> sleeps_;
  // Empty unless a test sets it; it lets a test act at an exact event, such as cancelling after
  // the first cover.
  std::function<void(std::string_view)> on_event_;
  int tracks_ = 0;
};

TEST_F(FetchBatchTest, CoversOfALibrary) {
  artist("ar1", "Blue Lake");
  album("al1", "ar1", "First Light");
  album("al2", "ar1", "Second", "");                // empty text is no cover
  album("al3", "gone", "Orphan");                   // no artist row: the title alone
  album("al4", "ar1", "Has One", "/covers/x.jpg");  // left alone
  const auto a = picture("a.jpg", "red"), b = picture("b.jpg", "green");
  // The search text is the artist's name, a space and the title. The picture's address may come as
  // cover_xl or, as for Orphan below, as cover_big.
  album_search("Blue Lake First Light", hit("cover_xl", serve("a.jpg", a)));
  // An empty answer counts neither as found nor as an error.
  album_search("Blue Lake Second", Json{{"data", Json::array()}});
  album_search("Orphan", hit("cover_big", serve("b.jpg", b)));
  // Routes only gather in the fixture until this call hands them to the fake catalogue.
  publish();

  auto got = artwork::fetch_all_album_covers(*pool_, 50, setup(covers()));
  EXPECT_EQ(summary(got), R"({"found":2,"errors":0,"cancelled":false,"unreachable":0})");
  // A cover is stored under the MD5 of its bytes, so the expected path is computed from the source
  // picture.
  const std::string stored_a =
      (covers() / "albums" / "full" / (lib::md5_hex(kal::test::read_bytes(a)) + ".jpg"));
  EXPECT_EQ(value("SELECT cover_url FROM library_albums WHERE id = 'al1'"), stored_a);
  EXPECT_EQ(value("SELECT cover_url FROM library_albums WHERE id = 'al2'"), "");
  EXPECT_EQ(value("SELECT cover_url FROM library_albums WHERE id = 'al4'"), "/covers/x.jpg");
  EXPECT_EQ(kal::test::read_bytes(stored_a), kal::test::read_bytes(a));
  // The albums go by title: First Light, Orphan, Second. The third progress event has no ready
  // event after it because Second had no result.
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"album-cover-progress", "album-cover-ready", "album-cover-progress",
                                      "album-cover-ready", "album-cover-progress", "album-cover-complete"}));
  // The total is 3, not 4: al4 already has a cover and is left out of the count.
  EXPECT_EQ(payloads("album-cover-progress").front(), R"({"current":1,"name":"First Light","total":3})");
  EXPECT_EQ(payloads("album-cover-progress").back(), R"({"current":3,"name":"Second","total":3})");
  EXPECT_EQ(payloads("album-cover-ready").front(),
            Json({{"album_id", "al1"}, {"cover_url", stored_a}}).dump());
  EXPECT_EQ(payloads("album-cover-complete").front(),
            R"({"cancelled":false,"errors":0,"found":2,"total":3,"unreachable":0})");
  // One pause of 500 for each album, whether or not a picture was found.
  EXPECT_EQ(sleeps_, (std::vector<std::uint64_t>{500, 500, 500}));
  const auto sent = requests();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "/search/album?q=Orphan&limit=1"), 1) << "by title alone";
  EXPECT_FALSE(artwork::COVER_FETCH.running.load());
}

TEST_F(FetchBatchTest, NothingToDoSendsNothingAndBuildsNoClient) {
  // Library 50 has just this covered album, 999 has none, and there are no artists, so all three
  // runs end up with an empty list.
  album("al1", "ar1", "Has One", "/covers/x.jpg");
  auto s = setup(covers());
  s.deezer_base = "";  // a client would be built against nothing
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, s)),
            R"({"found":0,"errors":0,"cancelled":false,"unreachable":0})");
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 999, s)),
            R"({"found":0,"errors":0,"cancelled":false,"unreachable":0})");
  EXPECT_EQ(summary(artwork::fetch_all_artist_images(*pool_, false, s)),
            R"({"found":0,"errors":0,"cancelled":false,"unreachable":0})");
  // An empty run stays silent, without even a complete event.
  EXPECT_TRUE(event_names().empty());
  EXPECT_TRUE(requests().empty());
}

TEST_F(FetchBatchTest, ASecondRunIsRefusedWhileOneRuns) {
  artist("ar1", "A");
  // Exactly one album, because the sleep hook below may run only once: a second set_value on the
  // same promise throws.
  album("al1", "ar1", "One");
  publish();
  std::promise<void> entered, release;
  auto s = setup(covers());
  // Holds the first run in its pause, so it is certainly still active when the others try to
  // start.
  s.sleep = [&](const kal::helper::task::TaskToken&, std::uint64_t) {
    entered.set_value();
    release.get_future().wait();
  };
  std::thread first([&] {
    // No route exists for "A One", so its search fails and is the one error.
    EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, s)),
              R"({"found":0,"errors":1,"cancelled":false,"unreachable":0})");
  });
  entered.get_future().wait();
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, setup(covers()))), "error deja_en_cours");
  // The refusal does not depend on the library: 51 is turned away as well while 50 is being
  // fetched.
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 51, setup(covers()))), "error deja_en_cours");
  // Must precede join, or the first run would wait in its pause for ever.
  release.set_value();
  first.join();
  EXPECT_FALSE(artwork::COVER_FETCH.running.load());
}

TEST_F(FetchBatchTest, CancelBeforeTheFirstAlbumAndAfterTheFirstCover) {
  artist("ar1", "A");
  album("al1", "ar1", "One");
  album("al2", "ar1", "Two");
  album_search("A One", hit("cover_xl", serve("a.jpg", picture("a.jpg", "red"))));
  publish();
  auto s = setup(covers());
  // The hook cancels once the albums are listed and before the first is treated. That is why the
  // complete event gives a total of 2 although no progress was sent.
  s.listed = [] { artwork::COVER_FETCH.request_cancel(); };
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, s)),
            R"({"found":0,"errors":0,"cancelled":true,"unreachable":0})");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"album-cover-complete"}));
  EXPECT_EQ(payloads("album-cover-complete").front(),
            R"({"cancelled":true,"errors":0,"found":0,"total":2,"unreachable":0})");

  // Clears the first run's events so that the counts below belong to the second. That run also
  // shows that the earlier cancel does not carry over: it gets as far as a cover.
  events_.clear();
  on_event_ = [](std::string_view name) {
    if (name == "album-cover-ready") artwork::COVER_FETCH.request_cancel();
  };
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, setup(covers()))),
            R"({"found":1,"errors":0,"cancelled":true,"unreachable":0})");
  EXPECT_EQ(payloads("album-cover-progress").size(), 1u) << "no album after the cancel";
  // Counts the searches of both runs: none in the first, one in the second.
  EXPECT_EQ(searches(), 1u);
  EXPECT_FALSE(artwork::COVER_FETCH.request_cancel()) << "nothing runs any more";
}

TEST_F(FetchBatchTest, QuotaWaitsThenGoesOn) {
  artist("ar1", "A");
  album("al1", "ar1", "One");
  album("al2", "ar1", "Two");
  album_search("A One", Json{{"error", {{"message", "Quota limit exceeded"}, {"code", 4}}}});
  album_search("A Two", Json{{"data", Json::array()}});
  publish();
  kal::test::LogLines logs;
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, setup(covers()))),
            R"({"found":0,"errors":1,"cancelled":false,"unreachable":0})");
  // The quota answer to One costs a pause of 5000 on top of its usual 500; the last 500 belongs to
  // Two. The album still counts as an error.
  EXPECT_EQ(sleeps_, (std::vector<std::uint64_t>{5000, 500, 500}));
  EXPECT_TRUE(logs.contains(R"([pochettes] 'One' : Deezer : {"code":4,"message":"Quota limit exceeded"})"));
}

TEST_F(FetchBatchTest, AnUnreachableCatalogueIsCountedApart) {
  artist("ar1", "A");
  album("al1", "ar1", "One");
  album("al2", "ar1", "Two");
  album("al3", "ar1", "Three");
  album_search("A One", Json{{"error", {{"code", 800}}}});
  // The search itself succeeds here, but the picture's address points to a port where nothing
  // listens.
  album_search("A Two",
               hit("cover_xl", "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port()) + "/x"));
  publish();
  // Two refused searches (an error member, a 404), one picture out of reach;
  // then the whole catalogue.
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, setup(covers()))),
            R"({"found":0,"errors":3,"cancelled":false,"unreachable":1})");
  events_.clear();
  auto s = setup(covers());
  // The failed albums kept no cover, so this run lists all three again, now with the searches
  // themselves out of reach. Each adds to both counters, since unreachable is a part of errors and
  // not a separate sum.
  s.deezer_base = "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port());
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, s)),
            R"({"found":0,"errors":3,"cancelled":false,"unreachable":3})");
  EXPECT_EQ(
      payloads("album-cover-complete"),
      (std::vector<std::string>{R"({"cancelled":false,"errors":3,"found":0,"total":3,"unreachable":3})"}));
}

TEST_F(FetchBatchTest, RefusedPicturesAndAFailedUpdateAreErrors) {
  artist("ar1", "A");
  album("al1", "ar1", "Bomb");
  album("al2", "ar1", "Locked");
  album("al3", "ar1", "Missing");
  const auto bomb = dir_.path() / "bomb.png";
  // The file declares 20000 by 20000 pixels, 400 million in all, and is refused for it.
  kal::test::write_bytes(bomb, kal::test::declared_png(20000, 20000));
  album_search("A Bomb", hit("cover_xl", serve("bomb.png", bomb)));
  album_search("A Locked", hit("cover_xl", serve("ok.jpg", picture("ok.jpg", "blue"))));
  // The search gives an address, but the server has no such picture. An answer of that kind is an
  // error without being unreachable, so that counter stays 0.
  album_search("A Missing", hit("cover_xl", fake_->base() + "/img/none.jpg"));
  publish();
  // Only the update of al2 fails, which comes after its picture has been fetched and stored.
  sql("CREATE TRIGGER no_cover BEFORE UPDATE OF cover_url ON library_albums WHEN NEW.id = 'al2' "
      "BEGIN SELECT RAISE(ABORT, 'locked'); END;");
  kal::test::LogLines logs;
  EXPECT_EQ(summary(artwork::fetch_all_album_covers(*pool_, 50, setup(covers()))),
            R"({"found":0,"errors":3,"cancelled":false,"unreachable":0})");
  EXPECT_TRUE(payloads("album-cover-ready").empty()) << "the page is told of no cover the library lacks";
  EXPECT_TRUE(logs.contains("[pochettes] 'Locked' : Failed to update album cover: "));
  // A failure leaves the cover NULL, so a later run can try these albums again.
  EXPECT_EQ(value("SELECT COUNT(*) FROM library_albums WHERE cover_url IS NOT NULL"), "0");
  std::error_code ec;
  std::size_t stored = 0;
  // With ec, a missing folder gives an empty loop instead of an exception, and the check below
  // then fails on the count. The one file expected is the picture of Locked: it is written before
  // the update that fails.
  for (auto& e : std::filesystem::directory_iterator(covers() / "albums" / "full", ec))
    stored += e.is_regular_file();
  EXPECT_EQ(stored, 1u) << "only the sane picture reached the store";
}

TEST_F(FetchBatchTest, PortraitsOfArtistsThenComposers) {
  artist("4f1c-9a2b-77", "Hyphen Act");
  artist("ar2", "Nothing Found");
  artist("ar3", "Searched", "");  // searched without result before
  artist("ar4", "Satie");         // an artist: the composer of that key is not searched
  // The tags are split into single names, and names that differ only in case share a key: Ravel
  // and ravel are searched once.
  composer_tag("Ravel; Satie");
  composer_tag("ravel / Debussy");
  // This tag appears in neither run's progress, so it is not treated as a composer to search.
  composer_tag("Unknown");
  composer_tag("Fauré");
  // The key is the name in lower case without its accent. The empty address marks Fauré as already
  // searched, so the first run passes him over.
  sql("INSERT INTO composer_images (name_key, image_url) VALUES ('faure', '')");
  const auto h = picture("h.jpg", "red"), d = picture("d.jpg", "green"), r = picture("r.jpg", "blue");
  artist_search("Hyphen Act", hit("picture_xl", serve("h.jpg", h)));
  artist_search("Nothing Found", Json{{"data", Json::array()}});
  artist_search("Satie", Json{{"data", Json::array()}});
  artist_search("Debussy", hit("picture_big", serve("d.jpg", d)));
  artist_search("Ravel", Json{{"error", {{"message", "Quota"}}}});
  // The routes for Searched and Fauré serve the forced run further down; the first run does not
  // ask for them.
  artist_search("Searched", Json{{"data", Json::array()}});
  artist_search("Fauré", Json{{"data", Json::array()}});
  publish();

  kal::test::LogLines logs;
  auto got = artwork::fetch_all_artist_images(*pool_, false, setup(lib::portraits_dir()));
  EXPECT_EQ(summary(got), R"({"found":2,"errors":1,"cancelled":false,"unreachable":0})");
  // An artist's picture is named after the id with its hyphens removed: 4f1c-9a2b-77 becomes
  // artist_4f1c9a2b77.jpg.
  const std::string hyphen = lib::portraits_dir() / "full" / "artist_4f1c9a2b77.jpg";
  EXPECT_EQ(value("SELECT image_url FROM artists WHERE id = '4f1c-9a2b-77'"), hyphen);
  EXPECT_EQ(kal::test::read_bytes(hyphen), kal::test::read_bytes(h));
  EXPECT_EQ(value("SELECT image_url FROM artists WHERE id = 'ar2'"), "") << "searched without result";
  // Composers have no id here, so the file name uses the MD5 of the name key.
  const std::string debussy =
      lib::portraits_dir() / "full" / ("composer_" + lib::md5_hex(std::string_view("debussy")) + ".jpg");
  EXPECT_EQ(value("SELECT image_url FROM composer_images WHERE name_key = 'debussy'"), debussy);
  EXPECT_EQ(value("SELECT COUNT(*) FROM composer_images WHERE name_key = 'ravel'"), "0")
      << "a failure is no row";
  EXPECT_TRUE(logs.contains(R"([portraits] compositeur 'Ravel' : Deezer : {"message":"Quota"})"));
  // Artists by name (ar3 skipped), then composers by lower case, each key once.
  const auto progress = payloads("artist-image-progress");
  // Three artists and two composers make the total of 5. Satie counts once, as an artist, and
  // composers continue the same numbering.
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"current":1,"name":"Hyphen Act","total":5})",
                                                R"({"current":2,"name":"Nothing Found","total":5})",
                                                R"({"current":3,"name":"Satie","total":5})",
                                                R"({"current":4,"name":"Debussy","total":5})",
                                                R"({"current":5,"name":"Ravel","total":5})"}));
  EXPECT_EQ(payloads("artist-image-ready"),
            (std::vector<std::string>{Json({{"artist_id", "4f1c-9a2b-77"}, {"image_url", hyphen}}).dump()}));
  // Composers are announced by name in an event of their own, where artists are announced by id.
  EXPECT_EQ(payloads("composer-image-ready"),
            (std::vector<std::string>{Json({{"image_url", debussy}, {"name", "Debussy"}}).dump()}));
  EXPECT_EQ(
      payloads("artist-image-complete"),
      (std::vector<std::string>{R"({"cancelled":false,"errors":1,"found":2,"total":5,"unreachable":0})"}));
  // Five names give five pauses of 500. The 5000 comes from Ravel, the last one, whose answer
  // carries only the message "Quota" and no code.
  EXPECT_EQ(sleeps_, (std::vector<std::uint64_t>{500, 500, 500, 500, 5000, 500}));

  // force: the empty marks are searched again, the stored ones are not.
  events_.clear();
  // Hyphen Act and Debussy have their portraits and are left out. Nothing Found and Satie received
  // the empty mark in the run above, Searched and Fauré had it from the start, and Ravel has no
  // row because his search failed. His quota answer is again the one error.
  EXPECT_EQ(summary(artwork::fetch_all_artist_images(*pool_, true, setup(lib::portraits_dir()))),
            R"({"found":0,"errors":1,"cancelled":false,"unreachable":0})");
  std::vector<std::string> names;
  for (const auto& p : payloads("artist-image-progress")) names.push_back(Json::parse(p)["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Nothing Found", "Satie", "Searched", "Fauré", "Ravel"}));
}

TEST_F(FetchBatchTest, APortraitUpdateThatFailsIsAnError) {
  artist("ar1", "Locked");
  // Search and picture both succeed, so the trigger's refusal of the update is the only thing that
  // can go wrong.
  artist_search("Locked", hit("picture_xl", serve("l.jpg", picture("l.jpg", "red"))));
  publish();
  sql("CREATE TRIGGER no_image BEFORE UPDATE OF image_url ON artists BEGIN SELECT RAISE(ABORT, 'locked'); "
      "END;");
  EXPECT_EQ(summary(artwork::fetch_all_artist_images(*pool_, false, setup(lib::portraits_dir()))),
            R"({"found":0,"errors":1,"cancelled":false,"unreachable":0})");
  // The ready event follows a successful update, so none is sent for a portrait the database did
  // not take.
  EXPECT_TRUE(payloads("artist-image-ready").empty());
}

}  // namespace

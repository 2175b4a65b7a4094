// The radio's playback commands through the family's dispatcher on a real
// database: the feature switch, both routes of radio_play with a filling
// task or a renderer the test plays, the status and its title history, the
// return to live and the station argument's reading.
#include "commands/online/radio_command.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "service/radio/radio_service.hpp"
#include "support/deadline.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/statement_log.hpp"

namespace kal::test {
namespace {

namespace radio = commands::online::radio_command;
namespace live = core::live;
namespace playback = commands::playback;
using Json = platform::json::Json;
using namespace std::chrono_literals;

// The values come back in the checks: 128 as the stream's bitrate, AAC+ and the favicon in what
// the renderer receives. The address is on loopback, and the tests that play it replace the
// filling task or the renderer.
const char* const station_json =
    R"({"uuid":null,"name":"Radio X","stream_url":"http://127.0.0.1:9/x","homepage":null,"favicon":"http://l/x.png",)"
    R"("country_code":"FR","tags":["rock"],"codec":"AAC+","bitrate":128,"reduced_quality":true,"variants":[]})";

// Without a radio_id the key is left out entirely, not sent as null. The station is inserted as
// raw JSON, so a test can pass a changed or malformed one.
std::string play_args(std::optional<std::int64_t> radio_id, const std::string& station = station_json) {
  std::string args = R"({"profilId":1,"station":)" + station;
  if (radio_id) args += R"(,"radioId":)" + std::to_string(*radio_id);
  return args + "}";
}

// The current stream, the listening, the filler, the emitter factory, the playback hooks and the
// switch belong to the process and not to a test. SetUp() and TearDown() therefore put them back
// in a known state, and a new global of this kind needs the same treatment.
class RadioCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user')");
    // Station 7 is the saved one that play_args(7) refers to; its last_played_at starts out empty,
    // and the tests read it to see whether a play was recorded.
    sql("INSERT INTO radio_stations (id, profil_id, name, stream_url) VALUES (7, 1, 'Radio X', 'http://127.0.0.1:9/x')");
    // Both lambdas keep a pointer to this fixture, so TearDown() has to remove the factory before
    // the fixture is gone. The lock is there because an emitter may be called from a thread other
    // than the test's.
    radio::set_emitter_factory([this](platform::shell::App&) -> helper::event::Emitter {
      return [this](std::string_view name, std::string payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(name), std::move(payload));
      };
    });
    // Set before each test, since one of them switches the radios off.
    service::radio::ENABLED = true;
  }
  void TearDown() override {
    // Stopped first, while the filler and the emitter that the stream may depend on are still
    // installed.
    live::stop();
    radio::set_filler({});
    radio::set_emitter_factory({});
    playback::install({});
    // NOW() outlives the fixture; a value left in it would be a listening already present in the
    // next test.
    std::lock_guard lock(radio::listening::NOW().mutex);
    radio::listening::NOW().value.reset();
    state_.pool->close();
  }

  std::string answer(std::string name, std::string args = "{}") {
    // Static, so the command table is built once and shared by all the tests; what belongs to one
    // test goes through the context.
    static const commands::handler::CommandTable table({commands::online_commands()});
    commands::handler::CommandContext context{&state_, app(), nullptr};
    auto r = dispatch_call(table, context, std::move(name), std::move(args));
    // A failed command becomes "error: " and its text, so success and failure can be compared in
    // the same way.
    return r ? *r : "error: " + r.error();
  }
  void sql(std::string_view script) { exec(*state_.pool, script); }
  std::string value(std::string_view query) { return text_of(*state_.pool, query); }
  std::vector<std::pair<std::string, std::string>> events() {
    // Returns a copy, so the caller can go through it without holding the lock.
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The storage is raw and no App is ever constructed in it. The pointer only fills the place in
  // the context, and the factory from SetUp() ignores it; a command that used the App itself could
  // not be tested this way.
  static platform::shell::App* app() { return reinterpret_cast<platform::shell::App*>(app_storage_); }

  // A stream made current, as a played station leaves it.
  static std::shared_ptr<live::Live> current_stream(std::uint32_t bitrate = 0) {
    // Replaces the current stream without stopping the one before it. The returned pointer keeps
    // the stream alive, so a test can still ask whether it was stopped after the slot has moved
    // on.
    auto stream = std::make_shared<live::Live>("http://s", bitrate);
    auto& slot = live::active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    slot.stream = stream;
    return stream;
  }
  // Uses the same address as current_stream(). The station and the address given here are the ones
  // that the title history records.
  static void listening(const std::string& station, std::int64_t profile = 1) {
    std::lock_guard lock(radio::listening::NOW().mutex);
    radio::listening::NOW().value = radio::listening::Listening{station, "http://s", std::nullopt, profile};
  }

  // Declared first, so the folder is removed after the pool in state_ has been destroyed.
  TempDir dir_;
  state::AppState state_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  alignas(64) static inline unsigned char app_storage_[64];
};

TEST_F(RadioCommandTest, SwitchedOffRefusesBeforeAnythingStops) {
  EXPECT_EQ(answer("set_radios_enabled", R"({"enabled":false})"), "null");
  EXPECT_FALSE(service::radio::ENABLED.load());
  // A text is not accepted as a boolean, and the failed call leaves the switch as it was.
  EXPECT_NE(answer("set_radios_enabled", R"({"enabled":"no"})").find("error: "), std::string::npos);
  EXPECT_FALSE(service::radio::ENABLED.load());
  const auto playing = current_stream();
  EXPECT_EQ(answer("radio_play", play_args(7)), "error: radios désactivées dans les réglages");
  // The refusal comes before the previous radio is stopped: the stream still runs, is still the
  // current one, and no play is recorded for station 7.
  EXPECT_FALSE(playing->is_stopped());
  EXPECT_EQ(live::active::current(), playing);
  EXPECT_EQ(value("SELECT count(*) FROM radio_stations WHERE last_played_at IS NOT NULL"), "0");
  EXPECT_EQ(answer("radio_resolve", R"({"url":"http://127.0.0.1:9/x"})"), "error: radios désactivées dans les réglages");
  EXPECT_EQ(answer("set_radios_enabled", R"({"enabled":true})"), "null");
  // Switched on, the address itself is read (resolution has its own tests).
  EXPECT_EQ(answer("radio_resolve", R"({"url":"ftp://example.org/x"})"), "error: adresse de radio invalide");
  EXPECT_NE(answer("radio_resolve", "{}").find("error: "), std::string::npos);
}

TEST_F(RadioCommandTest, PlaysHereThroughTheLiveStream) {
  std::vector<std::string> urls;
  // Takes the place of the task that downloads the stream. radio_play waits for its report, which
  // is set once: a failure for the address ending in /bad, otherwise a success after four bytes
  // have been pushed.
  radio::set_filler([&](std::shared_ptr<live::Live> l, live::Report r) {
    urls.push_back(l->url());
    if (l->url().ends_with("/bad")) return r.set_value(fail("radio injoignable : HTTP 404 Not Found"));
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    l->push(bytes);
    r.set_value({});
  });
  // Another radio is already playing, so that the test can see it stopped by the new one.
  const auto before = current_stream();
  EXPECT_EQ(answer("radio_play", play_args(7)), "null");
  EXPECT_TRUE(before->is_stopped());
  const auto now = live::active::current();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->url(), "http://127.0.0.1:9/x");
  EXPECT_EQ(now->bitrate.load(), 128u);
  // Only a play that names a radioId marks a saved station as played.
  EXPECT_EQ(value("SELECT count(*) FROM radio_stations WHERE id = 7 AND last_played_at IS NOT NULL"), "1");
  {
    // The block releases the mutex before the next radio_play, which changes the listening itself.
    std::lock_guard lock(radio::listening::NOW().mutex);
    ASSERT_TRUE(radio::listening::NOW().value.has_value());
    EXPECT_EQ(radio::listening::NOW().value->station, "Radio X");
    EXPECT_EQ(radio::listening::NOW().value->profil_id, 1);
    EXPECT_FALSE(radio::listening::NOW().value->title.has_value());
  }
  // A failed start stops its own stream and answers the task's text.
  std::string bad = station_json;
  bad.replace(bad.find("/x\""), 3, "/bad\"");
  EXPECT_EQ(answer("radio_play", play_args(std::nullopt, bad)), "error: radio injoignable : HTTP 404 Not Found");
  EXPECT_EQ(live::active::current(), nullptr);
  // The filler was called once for each of the two plays, so the failed start was not tried again.
  EXPECT_EQ(urls.size(), 2u);
  // A stop ends the stream; the listening stays.
  EXPECT_EQ(answer("radio_play", play_args(std::nullopt)), "null");
  // Kept before the stop, because afterwards current() has nothing to return.
  const auto played = live::active::current();
  EXPECT_EQ(answer("radio_stop"), "null");
  EXPECT_TRUE(played->is_stopped());
  EXPECT_EQ(live::active::current(), nullptr);
  std::lock_guard lock(radio::listening::NOW().mutex);
  EXPECT_TRUE(radio::listening::NOW().value.has_value());
}

TEST_F(RadioCommandTest, PlaysOnTheSelectedRenderer) {
  std::vector<playback::RadioStream> sent;
  bool refuse = false;
  playback::PlaybackHooks hooks;
  // An active session is what sends radio_play to the renderer rather than to the local stream.
  hooks.session_is_active = [] { return true; };
  hooks.session_play_stream = [&](helper::event::Emitter, const playback::RadioStream& s) -> Result<void> {
    // Recorded before the refusal is decided, so a refused stream is in the list too.
    sent.push_back(s);
    if (refuse) return fail("Le lecteur a refusé (714)");
    return {};
  };
  playback::install(std::move(hooks));
  // A listening and a stream from a local radio, so that the test can see both cleared when the
  // renderer takes over.
  listening("Old");
  const auto before = current_stream();
  // Without a radioId no saved station is touched (the recent list is written apart).
  StatementLog log(state_.pool->connect_options());
  // The command runs on a pool that logs its statements. The take() after it discards what was
  // logged before the command, so the loop sees only the command's own statements.
  auto pool = std::exchange(state_.pool, log.pool());
  log.take();
  EXPECT_EQ(answer("radio_play", play_args(std::nullopt)), "null");
  for (const std::string& statement : log.take())
    EXPECT_EQ(statement.find("radio_stations"), std::string::npos) << statement;
  // The original pool comes back before anything else is read, and is the one that TearDown()
  // closes.
  state_.pool = pool;
  EXPECT_TRUE(before->is_stopped());
  EXPECT_EQ(live::active::current(), nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/x");
  EXPECT_EQ(sent[0].title, "Radio X");
  EXPECT_EQ(sent[0].codec, "AAC+");
  EXPECT_EQ(sent[0].logo, "http://l/x.png");
  {
    std::lock_guard lock(radio::listening::NOW().mutex);
    // Nothing is played here, so there is no local listening left whose titles could be recorded.
    EXPECT_FALSE(radio::listening::NOW().value.has_value());
  }
  refuse = true;
  EXPECT_EQ(answer("radio_play", play_args(7)), "error: Le lecteur a refusé (714)");
  // Station 7 was named this time, but the renderer refused, and a play is recorded only once it
  // has been accepted.
  EXPECT_EQ(value("SELECT count(*) FROM radio_stations WHERE last_played_at IS NOT NULL"), "0");
}

TEST_F(RadioCommandTest, StatusAnswersTheTitleHeardAndKeepsItsHistory) {
  EXPECT_EQ(answer("radio_status"), "null");
  const auto stream = current_stream(128);
  // Each title counts from its byte position on. The first four must not reach the history: the
  // station's own name, the same name in another case with blanks around it, signs only, and
  // blanks only.
  std::vector<live::TitleAt> titles{{0, "Radio X"}, {10, " radio x "}, {20, "!?-"}, {30, "  "},
                                    {40, "A"},       {50, "B"},         {60, "A"}};
  const std::vector<std::uint8_t> bytes(100, 0);
  stream->push(bytes, titles);
  listening("Radio X");
  const auto t0 = live::Live::Clock::now();
  // A pause that began 100 seconds ago puts the listener at least that far behind; the check uses
  // "at least" because time goes on during the test.
  stream->note_paused(t0 - 100s);
  // rows is the total after each step. Position 25 lies between 20 and 30, so "!?-" is the title
  // heard, and it adds no row. Position 46 still hears the A of 45 and adds none either. At 65 A
  // is heard again after B, which counts as new: 1, 1, 2, 3.
  struct Case {
    std::uint64_t read_pos;
    const char* title;
    int rows;
  } cases[] = {{0, "\"Radio X\"", 0}, {10, "\" radio x \"", 0}, {25, "\"!?-\"", 0}, {35, "\"  \"", 0},
               {45, "\"A\"", 1},       {46, "\"A\"", 1},          {55, "\"B\"", 2},   {65, "\"A\"", 3}};
  for (const Case& c : cases) {
    // The test moves the reading position in place of a player. The title follows this position
    // and not the end of what was received.
    stream->read_pos.store(c.read_pos);
    const Json status = Json::parse(answer("radio_status"));
    EXPECT_EQ(status["title"].dump(), c.title);
    EXPECT_EQ(status["bitrate"], 128);
    EXPECT_GE(status["behind_secs"].get<double>(), 100.0);
    EXPECT_EQ(status["paused"], true);
    EXPECT_EQ(value("SELECT count(*) FROM radio_titles WHERE profil_id = 1"), std::to_string(c.rows)) << c.read_pos;
  }
  EXPECT_EQ(value("SELECT group_concat(title || '@' || station || '@' || stream_url, ',') FROM radio_titles"),
            "A@Radio X@http://s,B@Radio X@http://s,A@Radio X@http://s");
  const auto sent = events();
  // One event for each row added. The status calls that added no row sent none.
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& [name, payload] : sent) {
    EXPECT_EQ(name, "radio-titles-updated");
    EXPECT_EQ(payload, "1");
  }
  // The keys in order; a title not reached yet is null; two hours behind is 1800.
  stream->note_resumed(t0);
  stream->note_paused(t0 - 2h);
  stream->read_pos.store(0);
  // The only title starts at byte 50 and the reading position is 0, so no title has been heard
  // yet.
  auto fresh = current_stream(0);
  fresh->push(bytes, std::vector<live::TitleAt>{{50, "Later"}});
  fresh->note_paused(t0 - 2h);
  const Json status = Json::parse(answer("radio_status"));
  EXPECT_EQ(status.dump(), R"({"title":null,"bitrate":0,"behind_secs":1800.0,"paused":true})");
}

TEST_F(RadioCommandTest, HistoryKeepsThe300NewestTitlesOfAProfile) {
  // Fills profile 1 exactly to the limit with t1 to t300. One more title makes 301, so the oldest,
  // t1, has to go.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO radio_titles (profil_id, station, stream_url, title) SELECT 1, 's', 'u', 't' || i FROM n");
  sql("INSERT INTO radio_titles (profil_id, station, stream_url, title) VALUES (2, 's', 'u', 'other')");
  const auto stream = current_stream();
  const std::vector<std::uint8_t> bytes(10, 0);
  stream->push(bytes, std::vector<live::TitleAt>{{0, "New"}});
  listening("Radio X");
  answer("radio_status");
  EXPECT_EQ(value("SELECT count(*) FROM radio_titles WHERE profil_id = 1"), "300");
  EXPECT_EQ(value("SELECT count(*) FROM radio_titles WHERE title = 't1'"), "0");
  // t2 is now the oldest one kept, and the row of profile 2 shows that the trimming is done for
  // each profile apart.
  EXPECT_EQ(value("SELECT count(*) FROM radio_titles WHERE title IN ('t2', 'New', 'other')"), "3");
}

TEST_F(RadioCommandTest, GoLiveJumpsToTheEdgeAndClearsThePause) {
  EXPECT_EQ(answer("radio_go_live"), "error: aucune radio en cours");
  const auto stream = current_stream(128);
  // One million bytes more than the stream keeps at this bitrate, so exactly the first million are
  // dropped. Positions go on counting from the start of the stream, dropped bytes included.
  const std::vector<std::uint8_t> bytes(live::bound_bytes(128) + 1'000'000, 0);
  stream->push(bytes);
  ASSERT_EQ(stream->dropped(), 1'000'000u);
  stream->note_paused(live::Live::Clock::now() - 10s);
  EXPECT_EQ(answer("radio_go_live"), "null");
  EXPECT_FALSE(stream->paused_since().has_value());
  EXPECT_EQ(stream->paused_total(), live::Live::Clock::duration{0});
  // The end of the stream is at 1000000 + bound_bytes(128). Going live opens 128 * 250 = 32000
  // bytes before it and not at the very end.
  EXPECT_EQ(stream->open_position(), 1'000'000u + live::bound_bytes(128) - 128 * 250);
  const Json status = Json::parse(answer("radio_status"));
  // With the pause and its total cleared, the delay is exactly 0, although no byte has been read.
  EXPECT_EQ(status["behind_secs"], 0.0);
  EXPECT_EQ(status["paused"], false);
}

TEST_F(RadioCommandTest, ReadsTheStationArgument) {
  // Each start succeeds at once, so an error in this test can only come from reading the argument.
  radio::set_filler([](std::shared_ptr<live::Live> l, live::Report r) {
    const std::uint8_t b[1] = {0};
    l->push(b);
    r.set_value({});
  });
  // The fields shared by the object cases; tags is left out so that one case can show it is
  // required.
  const std::string base = R"("name":"N","stream_url":"http://127.0.0.1:9/n","reduced_quality":false)";
  // uuid, codec, bitrate and variants may be missing, and an unknown key is ignored. tags is
  // required, and so is reduced_quality in a variant. A station may also be an array of its 11
  // values in the order of station_json; a shorter array or a plain text is refused with the name
  // of the structure.
  struct Case {
    std::string station;
    std::string expected;  // "null", or a part of the error
  } cases[] = {
      {"{" + base + R"(,"tags":[]})", "null"},
      {"{" + base + R"(,"tags":[],"bitrate":null,"other":1})", "null"},
      {"{" + base + R"(,"tags":[],"variants":[{"stream_url":"http://v","reduced_quality":true}]})", "null"},
      {"{" + base + "}", "missing field `tags`"},
      {"{" + base + R"(,"tags":[],"bitrate":-1})", "invalid value"},
      {"{" + base + R"(,"tags":[],"variants":[{"stream_url":"http://v"}]})", "missing field `reduced_quality`"},
      {R"([null,"N","http://127.0.0.1:9/n",null,null,null,[],null,null,false,[]])", "null"},
      {R"([null,"N","http://127.0.0.1:9/n"])", "struct RadioResult with 11 elements"},
      {R"([null,"N"])", "struct RadioResult with 11 elements"},
      {R"("N")", "struct RadioResult"},
  };
  for (const Case& c : cases) {
    const std::string got = answer("radio_play", R"({"profilId":1,"station":)" + c.station + "}");
    // A success must match exactly; for a refusal the expected text only has to appear somewhere
    // in the message.
    if (c.expected == "null")
      EXPECT_EQ(got, "null") << c.station;
    else
      EXPECT_NE(got.find(c.expected), std::string::npos) << c.station << " → " << got;
  }
}

}  // namespace
}  // namespace kal::test

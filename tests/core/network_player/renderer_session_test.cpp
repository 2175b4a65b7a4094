// The renderer session against the scriptable fake renderer on loopback:
// the format rules and the sink cache, the preparation of a track (remote
// copies, no route), the starts and the next-track announcements with their
// superseded work, the monitor's events from the renderer's states and
// failures, the transport and volume actions, and the radio streams.
#include "core/network_player/session/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player/preload.hpp"
#include "core/dlna_server/library/provider.hpp"
#include "core/network_player/description.hpp"
#include "core/network_player/didl.hpp"
#include "core/network_player/interfaces.hpp"
#include "core/network_player/media/media.hpp"
#include "platform/curl/client.hpp"
#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/dsd_writer.hpp"
#include "support/fake_renderer.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace np = core::network_player;
namespace session = np::session;
using np::Controller;
using np::Renderer;
using platform::json::Json;
using namespace std::chrono_literals;

// Every event the session sends, kept in order. Shared with the monitors,
// which may outlive a test by one poll.
class Recorder {
 public:
  // The payload is kept parsed, so comparisons go by JSON value: spacing or escaping in the sent
  // text makes no difference.
  struct Event {
    std::string name;
    Json payload;
  };

  // The returned callback owns a reference to the recorder, so a monitor that sends late still
  // writes to a live object after the test has moved on to another one.
  helper::event::Emitter emitter(const std::shared_ptr<Recorder>& self) {
    return [self](std::string_view name, std::string payload) {
      std::lock_guard lock(self->mutex_);
      self->events_.push_back({std::string(name), Json::parse(payload)});
      self->changed_.notify_all();
    };
  }

  // Returns a copy taken under the lock, so a test can walk it while a monitor goes on adding
  // events.
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
  }
  // Matches name and payload together: "playback-preparing" true and "playback-preparing" false
  // are counted apart.
  std::size_t count(std::string_view name, const Json& payload) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const Event& e) { return e.name == name && e.payload == payload; }));
  }
  // Waits until `name` with `payload` has been sent `times` times.
  bool wait_for(std::string_view name, const Json& payload, std::size_t times = 1) const {
    // The whole history is searched, so an event sent before the call counts too. `times` is
    // therefore a total since the recorder was made, not a number of new events. At the deadline
    // the result is false.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, event_deadline, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const Event& e) {
               return e.name == name && e.payload == payload;
             })) >= times;
    });
  }

 private:
  // Mutable because the const readers lock it and wait on the condition.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

// A gate a test opens: the cached-copy lookup of a path waits on it, so a
// preparation can be held at its second step.
class Gate {
 public:
  // Reports the arrival before waiting, so the test knows the caller is held. The wait ends at the
  // deadline even when the gate stays shut, which keeps a failing test from hanging.
  void enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait_for(lock, event_deadline, [&] { return open_; });
  }
  bool wait_entered() {
    std::unique_lock lock(mutex_);
    // Looks at a counter rather than at the notification alone, so an arrival that came before
    // this call is not missed.
    return changed_.wait_for(lock, event_deadline, [&] { return entered_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    // The gate is not shut again: later calls of enter() pass straight through.
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

// The files the tests play, made once: short FLAC files by sox, one titled
// by ffmpeg, a DSF file by the tests' writer.
struct Files {
  // Tests recognise b and c in the sent metadata by the names "second" and "third", so those file
  // names are part of the expectations.
  fs::path a, b, c, titled, dsf, bare, noise, latin1;
};

const Files& files() {
  // A function-local static is built once, even with several threads calling. If the lambda
  // throws, nothing is stored and the next call builds again.
  static const Files made = [] {
    Files f;
    auto sox = [](const std::string& name) {
      AudioFixture fixture;
      fixture.sox = true;
      fixture.seconds = 0.2;
      fixture.name = name;
      std::string error;
      auto path = make_audio_fixture(fixture, &error);
      // An empty path is how a failed fixture shows; it is turned into an exception so no test
      // goes on with a file that does not exist.
      if (path.empty()) throw std::runtime_error(error);
      return path;
    };
    f.a = sox("first.flac");
    f.b = sox("second.flac");
    f.c = sox("third.flac");
    AudioFixture titled;
    titled.seconds = 0.2;
    titled.name = "copy.flac";
    // The title differs from the file name "copy", so a test can tell whether a title came from
    // the tags or from the name.
    titled.metadata = {{"title", "Titre de la copie"}, {"artist", "Quelqu'un"}};
    std::string error;
    f.titled = make_audio_fixture(titled, &error);
    if (f.titled.empty()) throw std::runtime_error(error);
    f.dsf = fixture_root() / "session-dsd" / "track.dsf";
    // An ofstream does not create directories, so this must come before the first write. The files
    // made below share this directory.
    fs::create_directories(f.dsf.parent_path());
    const ByteVector bytes = make_dsf(DsfSpec{});
    std::ofstream(f.dsf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    f.bare = f.dsf.parent_path() / "Sans extension";
    // Overwriting lets this succeed when a copy from an earlier run is still in place.
    fs::copy_file(f.a, f.bare, fs::copy_options::overwrite_existing);
    // The single byte E9 is an accented e in Latin-1 but is not valid UTF-8, which gives a legal
    // Linux file name that cannot go into XML or JSON as it stands.
    f.latin1 = f.dsf.parent_path() / "caf\xe9.flac";
    fs::copy_file(f.a, f.latin1, fs::copy_options::overwrite_existing);
    // Plain words under an audio extension: a file whose type looks right but whose content cannot
    // be analysed as sound. The stream is flushed when the lambda returns, before files() hands
    // out the path.
    f.noise = f.dsf.parent_path() / "Bruit.mp3";
    std::ofstream noise(f.noise, std::ios::binary);
    for (int i = 0; i < 200; ++i) noise << "pas du son, des mots\n";
    return f;
  }();
  return made;
}

class RendererSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Several tests wait for dozens of polls; at 20 ms, the 28 polls of the lost-renderer test
    // take little more than half a second. The fixtures are made here as well, so their cost stays
    // out of the timed waits.
    session::set_poll_period(20ms);
    (void)files();
  }

  void TearDown() override {
    if (HasFailure() && fs::exists(dir.path() / "fake_renderer.out"))
      std::cerr << "fake renderer:\n" << read_file(dir.path() / "fake_renderer.out");
    // The selection, the lookup and the gapless switch outlive the fixture object, so they are put
    // back for the next test. The lookups set by tests also refer to locals of the test body and
    // must not stay installed.
    session::select(std::nullopt);
    session::set_cached_lookup({});
    core::audio_player::preload::GAPLESS_ENABLED.store(true);
  }

  // Starts a fake renderer with `script` and selects it.
  Renderer select_fake(const Json& script = Json::object(), const FakeRendererOptions& options = {}) {
    // The new fake is built before the assignment destroys the old one. Tests that select several
    // in a loop reset `fake` first, so two do not run in the same directory.
    fake = std::make_unique<FakeRenderer>(dir.path(), options);
    // The script is in place before the renderer is selected, so the session's first request
    // already meets it.
    fake->set_script(script);
    // The renderer comes from the fake's own description document, so a service switched off in
    // the options is missing here as it would be for a discovered device.
    auto renderer = np::discovery::parse_description(fake->description(), fake->location());
    if (!renderer) throw std::runtime_error("the fake's description does not read");
    session::select(*renderer);
    return *renderer;
  }

  // Plays `path` and waits for the renderer to report PLAYING.
  void play_until_playing(const std::string& path) {
    ASSERT_TRUE(session::play(emit, path).has_value());
    // Counts starts per recorder: the second call waits for the second "false", since the first
    // one is still in the history. A test that replaces `events` must set `started` back to 0
    // before calling this.
    ASSERT_TRUE(events->wait_for("playback-preparing", false, ++started));
  }

  // GetTransportInfo requests in the fake's log stand for polls. A request counts even when the
  // fake does not answer it.
  std::size_t polls() const { return fake->actions("GetTransportInfo").size(); }
  // Waits until the monitor has made `more` polls past the current count,
  // so every poll under way at the call has been taken into account.
  bool wait_polls(std::size_t more) {
    // With 5 polls logged and `more` 3 this waits for the 8th. The last one counted may still be
    // in progress in the session, which is why callers ask for at least 2 when they need a fresh
    // reading.
    const std::size_t target = polls() + more;
    return wait_until([&] { return polls() >= target; });
  }

  // Declared before the fake, so it is destroyed after it: the fake's directory stays there as
  // long as the fake does.
  TempDir dir;
  std::unique_ptr<FakeRenderer> fake;
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  // Bound to the recorder of the line above, which must be declared first. Replacing `events`
  // alone would leave this sending to the old recorder, so tests replace both.
  helper::event::Emitter emit = events->emitter(events);
  std::size_t started = 0;
};

// --- Formats and the sink list ------------------------------------------------

TEST(RendererFormats, SupportsTable) {
  // Taken from the media server's own table, so the FLAC rows follow the type given there instead
  // of repeating it.
  const std::string flac = core::dlna_server::guess_mime_from_extension("flac");
  struct Case {
    std::vector<std::string> sinks;
    std::string mime;
    bool supported;
  };
  // No list, or an entry whose third field is exactly "*", accepts any type. Otherwise both sides
  // are trimmed, lowered in case and freed of one "x-" after the slash: " Audio/X-FLAC " becomes
  // audio/flac and matches. The wildcard itself is not trimmed. An entry needs two ":" before its
  // type, so "http-get:audio/flac" offers nothing.
  const Case cases[] = {
      {{}, "audio/x-dsd", true},
      {{"http-get:*:*:*"}, "audio/x-dsd", true},
      {{"http-get:*:audio/mpeg:*", "http-get:*:*:*"}, "audio/x-dsd", true},
      {{"http-get:*:audio/x-flac:*"}, flac, true},
      {{"http-get:*:audio/flac:*"}, " Audio/X-FLAC ", true},
      {{"http-get:*:AUDIO/X-WAV:DLNA.ORG_PN=LPCM"}, "audio/wav", true},
      {{"http-get:*: audio/mpeg :*"}, "audio/mpeg", true},
      {{"http-get:*:audio/mpeg"}, "audio/mpeg", true},  // two ":" only: the rest is the field
      {{"http-get:*:audio/mpeg"}, flac, false},
      {{"audio/flac"}, flac, false},  // no ":" at all: skipped
      {{"http-get:audio/flac"}, flac, false},
      {{"http-get:*: * :*"}, flac, false},  // not exactly "*"
      {{"http-get:*:audio/mpeg:*", "http-get:*:audio/flac:*"}, "audio/x-dsd", false},
      {{"http-get:*:audio/x-x-flac:*"}, "audio/x-flac", false},  // one pass: audio/x-flac, audio/flac
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joined for the failure message only.
    for (const auto& s : c.sinks) shown += s + ",";
    EXPECT_EQ(session::supports(c.sinks, c.mime), c.supported) << shown << " / " << c.mime;
  }
}

TEST_F(RendererSession, CheckFormatTable) {
  Renderer renderer;
  renderer.id = "uuid:table";
  renderer.name = "Cuisine";
  renderer.ip = 0x7f000001;
  renderer.av_transport_url = "http://127.0.0.1:9/av";  // no ConnectionManager
  session::select(renderer);
  // controller() is empty when nothing is selected, so the select above has to come first.
  const Controller controller = *session::controller();
  struct Case {
    std::vector<std::string> sinks;
    std::string file;
    std::string refusal;  // empty: accepted
  };
  // The extension is what follows the last dot, in any case: "a.b.Mp3" counts as mp3. A name
  // without a dot, one that only starts with a dot, or an extension that is not UTF-8 counts as
  // having none; the message then ends in a bare "." and the type looked for is
  // application/octet-stream. An empty list lets even .dsf through.
  const Case cases[] = {
      {{"http-get:*:audio/mpeg:*", "http-get:*:audio/flac:*"}, "/m/track.dsf", "Cuisine ne lit pas les fichiers .dsf"},
      {{"http-get:*:audio/x-flac:*"}, "/m/LOUD.FLAC", ""},
      {{"http-get:*:audio/mpeg:*"}, "/m/a.b.Mp3", ""},
      {{"http-get:*:audio/mpeg:*"}, "/m/no-extension", "Cuisine ne lit pas les fichiers ."},
      {{"http-get:*:audio/mpeg:*"}, "/m/.hidden", "Cuisine ne lit pas les fichiers ."},
      {{"http-get:*:application/octet-stream:*"}, "/m/no-extension", ""},
      {{"http-get:*:audio/mpeg:*"}, "/m/x.\xff", "Cuisine ne lit pas les fichiers ."},
      {{}, "/m/track.dsf", ""},
  };
  for (const auto& c : cases) {
    // The list is written straight into the state, as a renderer without ConnectionManager cannot
    // be asked for one. The handle lives for this statement only and is gone when check_format
    // runs.
    session::state()->sinks = c.sinks;
    const auto checked = session::check_format(controller, c.file);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.file << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.file;
      EXPECT_EQ(checked.error(), c.refusal);
    }
  }
}

TEST_F(RendererSession, RefusedFormatIsNeitherPublishedNorSent) {
  select_fake({{"sink", "http-get:*:audio/mpeg:*,http-get:*:audio/flac:*"}});
  const auto played = session::play(emit, files().dsf.string());
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(played.error(), "Salon ne lit pas les fichiers .dsf");
  // "Preparing" is raised before the format is checked and must be lowered again by the failing
  // start, as no monitor will do it.
  ASSERT_EQ(events->events().size(), 2u);
  EXPECT_EQ(events->events()[0].payload, true);
  EXPECT_EQ(events->events()[1].payload, false);
  // The sink list was asked for and nothing followed: the check stands before any command that
  // would disturb what the renderer is playing.
  EXPECT_EQ(fake->commands(), std::vector<std::string>{"GetProtocolInfo"});
}

// In a process of its own, where nothing was ever published: a refused
// preparation does not start the media server. Ends the process: 0 when so.
[[noreturn]] void refuse_in_fresh_process() {
  TempDir dir;
  const fs::path dsf = dir.path() / "track.dsf";
  const ByteVector bytes = make_dsf(DsfSpec{});
  std::ofstream(dsf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Renderer renderer;
  renderer.id = "uuid:alone";
  renderer.name = "Salon";
  renderer.ip = 0x7f000001;
  renderer.av_transport_url = "http://127.0.0.1:9/av";
  session::select(renderer);
  // With the sinks already known, the format can be refused without a request to the renderer,
  // whose address answers nothing here.
  session::state()->sinks = std::vector<std::string>{"http-get:*:audio/mpeg:*", "http-get:*:audio/flac:*"};
  const auto prepared = session::prepare(dsf.string(), *session::controller());
  const bool refused = !prepared && prepared.error() == "Salon ne lit pas les fichiers .dsf";
  // _Exit leaves without running destructors or exit handlers, so the result depends on this
  // expression alone: the expected refusal, and no media server port.
  std::_Exit(refused && !np::media::port() ? 0 : 1);
}

TEST(RendererFormatsDeathTest, RefusedPreparationStartsNoMediaServer) {
  // The "threadsafe" style starts the test program again for the child instead of only forking. A
  // media server started by an earlier test in this process is therefore not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refuse_in_fresh_process(), ::testing::ExitedWithCode(0), "");
}

// One GetProtocolInfo per selection, whatever it answers; none without a
// ConnectionManager; an answer without sinks, or none, accepts every file.
TEST_F(RendererSession, SinkListOncePerSelection) {
  struct Case {
    const char* name;
    Json script;
    bool connection_manager;
    fs::path file;
    std::size_t requests;  // after two tracks, and again after the next selection
  };
  // The .dsf rows would be refused by a list of ordinary types, so their success shows that no
  // restriction was applied. A failing GetProtocolInfo also counts as the one request: it is not
  // tried again for the second track.
  const Case cases[] = {
      {"sink list", Json::object(), true, files().a, 1},
      {"empty Sink", {{"sink", ""}}, true, files().dsf, 1},
      {"no Sink element", {{"sink", nullptr}}, true, files().dsf, 1},
      {"GetProtocolInfo failing", {{"fail", {{"GetProtocolInfo", Json::object()}}}}, true, files().dsf, 1},
      {"no ConnectionManager", Json::object(), false, files().dsf, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRendererOptions options;
    options.connection_manager = c.connection_manager;
    const Renderer renderer = select_fake(c.script, options);
    // Rounds 1 and 2 share a selection; round 3 selects the same renderer again, which must forget
    // the cached list.
    for (int round = 1; round <= 3; ++round) {
      if (round == 3) session::select(renderer);
      const auto played = session::play(emit, c.file.string());
      ASSERT_TRUE(played.has_value()) << played.error();
      // With `requests` 1 the totals are 1, 1 and 2; with 0 they stay 0.
      EXPECT_EQ(fake->actions("GetProtocolInfo").size(), c.requests * (round == 3 ? 2 : 1));
    }
    const auto sent = fake->actions("SetAVTransportURI");
    ASSERT_EQ(sent.size(), 3u);
    // The stream URL ends with the file's extension, which shows that this file was published and
    // not one of an earlier case.
    EXPECT_TRUE(sent.back()["CurrentURI"].get<std::string>().ends_with(c.file.extension().string()));
    // Deselected before the fake goes away, so the session is not left with a renderer whose
    // process has ended.
    session::select(std::nullopt);
    fake.reset();
  }
}

// --- Preparation ----------------------------------------------------------------

// Titles and stream URLs of odd files: no extension, unreadable, a name
// that is not UTF-8, titled.
TEST_F(RendererSession, OddFilesPlayTitled) {
  // Without a usable sink list the format check accepts every file, so the odd names reach the
  // title and URL code.
  select_fake({{"sink", ""}});
  struct Case {
    fs::path file;
    const char* title;
    const char* ending;  // of the stream URL
  };
  // Tags win over the file name, and the name without its extension is the fallback. The URL puts
  // a dot before the extension even when that is empty, hence the ending ".". The bytes EF BF BD
  // are U+FFFD, put in place of the byte that is not UTF-8.
  const Case cases[] = {
      {files().bare, "Sans extension", "."},
      {files().noise, "Bruit", ".mp3"},
      {files().latin1, "caf\xef\xbf\xbd", ".flac"},
      {files().titled, "Titre de la copie", ".flac"},
  };
  for (const auto& c : cases) {
    const auto played = session::play(emit, c.file.string());
    ASSERT_TRUE(played.has_value()) << c.file << ": " << played.error();
    // One fake serves the whole table, so the last request belongs to this case. play() has sent
    // it by the time it returns, so no wait is needed.
    const auto sent = fake->actions("SetAVTransportURI").back();
    EXPECT_TRUE(sent["CurrentURI"].get<std::string>().ends_with(c.ending)) << sent["CurrentURI"];
    EXPECT_NE(sent["CurrentURIMetaData"].get<std::string>().find(std::string("<dc:title>") + c.title + "</dc:title>"),
              std::string::npos)
        << sent["CurrentURIMetaData"];
  }
}

TEST_F(RendererSession, RemoteTrackPlaysItsCachedCopy) {
  const std::string remote = "remote://server-7/track/42";
  const fs::path copy = files().titled;
  // Stands in for the cache: one remote path has a local copy, any other has none.
  session::set_cached_lookup([&](const std::string& path) -> std::optional<std::string> {
    if (path == remote) return copy.string();
    return std::nullopt;
  });
  select_fake();
  play_until_playing(remote);
  {
    auto s = session::state();
    ASSERT_TRUE(s->current.has_value());
    // The state keeps the path the caller gave, not that of the copy. The copy shows only in the
    // stream URL and the title.
    EXPECT_EQ(s->current->first, remote);
  }
  const auto sent = fake->actions("SetAVTransportURI");
  ASSERT_EQ(sent.size(), 1u);
  const std::string uri = sent[0]["CurrentURI"];
  EXPECT_TRUE(uri.starts_with("http://127.0.0.1:")) << uri;
  EXPECT_TRUE(uri.ends_with(".flac")) << uri;
  EXPECT_NE(sent[0]["CurrentURIMetaData"].get<std::string>().find("Titre de la copie"), std::string::npos);
  // The renderer fetches the copy's bytes.
  auto client = platform::curl::Client::make({});
  ASSERT_TRUE(client.has_value());
  const auto fetched = client->get(uri);
  ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
  EXPECT_EQ(fetched->status, 200);
  // Fetched through the published URL and compared whole, so this covers the media server's side
  // as well as the command sent.
  EXPECT_EQ(fetched->body, read_file(copy));
}

TEST_F(RendererSession, NoRouteFailsBeforeAnyAnalysis) {
  // Counts how often a preparation gets as far as the cache lookup. Atomic because the lookup is
  // called from another thread than the one reading it.
  std::atomic<int> lookups{0};
  session::set_cached_lookup([&](const std::string&) -> std::optional<std::string> {
    ++lookups;
    return std::nullopt;
  });
  std::string refused;
  std::optional<Result<session::PreparedTrack>> prepared;
  // On Linux a network namespace belongs to the thread that enters it, so a separate thread leaves
  // the rest of the test program on its own network. The join comes before `refused` and
  // `prepared` are read, so they need no lock.
  std::thread([&] {
    refused = enter_loopback_only_namespace();
    if (!refused.empty()) return;
    Renderer renderer;
    renderer.id = "uuid:far";
    renderer.name = "Loin";
    renderer.ip = *np::parse_ipv4("192.0.2.1");
    renderer.av_transport_url = "http://192.0.2.1:1400/av";
    // Checks the premise: with a route present, the preparation would not fail for the reason
    // under test, so the test is skipped instead.
    if (np::interfaces::local_ip_toward(renderer.ip)) {
      refused = "a route toward 192.0.2.1 exists in the new namespace";
      return;
    }
    prepared = session::prepare(files().a.string(), Controller(renderer));
  }).join();
  // The skip is made here because GTEST_SKIP returns from the function it stands in, which inside
  // the thread would be the lambda only.
  if (!refused.empty()) GTEST_SKIP() << refused;
  ASSERT_TRUE(prepared.has_value());
  // Two layers: the optional tells that the preparation ran, the result inside tells that it was
  // refused.
  ASSERT_FALSE(prepared->has_value());
  EXPECT_EQ(prepared->error(), "adresse locale introuvable vers le lecteur");
  // The route is looked for first, so a preparation that cannot succeed does not cost a cache
  // lookup or a file analysis.
  EXPECT_EQ(lookups.load(), 0);
}

// --- The monitor ------------------------------------------------------------------

// The renderer's states after Play, one per poll: "playback-preparing" false
// at the first PLAYING; the error at the 20th stopped poll only, transitions
// not counted.
TEST_F(RendererSession, StatesBeforePlaying) {
  auto repeated = [](const char* state, int times) { return std::vector<std::string>(times, state); };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    // Each row ends in PLAYING, so each must still bring its "playback-preparing" false, even the
    // one that has reported an error before.
    all.push_back("PLAYING");
    return all;
  };
  const Json error = "Salon n'a pas démarré la lecture";
  struct Case {
    const char* name;
    std::vector<std::string> states;
    bool error;
  };
  // The limit is 20 stopped polls. The rows with 19 stay just below it, whatever comes before: 30
  // transitions and 19 stops make 49 polls and no error. The row with 25 goes past it and must
  // report once, not again for the five polls that follow.
  const Case cases[] = {
      {"three stopped polls", join({repeated("STOPPED", 3)}), false},
      {"nineteen without media", join({repeated("NO_MEDIA_PRESENT", 19)}), false},
      {"twenty-five stopped polls", join({repeated("STOPPED", 25)}), true},
      {"transitions not counted", join({repeated("TRANSITIONING", 30), repeated("STOPPED", 19)}), false},
      {"unknown states not counted", join({repeated("CUSTOM", 5), {""}, repeated("STOPPED", 19)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select_fake({{"states", c.states}});
    started = 0;
    // A fresh recorder for each case: a monitor of the case before that is still finishing a poll
    // writes to the old one and cannot spoil the exact sequence compared below.
    events = std::make_shared<Recorder>();
    emit = events->emitter(events);
    ASSERT_TRUE(session::play(emit, files().a.string()).has_value());
    // In the error case the first "false" goes with the error at poll 20 and the second with
    // PLAYING at poll 26.
    ASSERT_TRUE(events->wait_for("playback-preparing", false, c.error ? 2 : 1));
    // Three polls past the scripted states give a surplus event time to appear before the sequence
    // is read.
    ASSERT_TRUE(wait_until([&] { return polls() >= c.states.size() + 3; }));
    std::vector<std::string> seen;
    for (const auto& e : events->events()) seen.push_back(e.name + " " + e.payload.dump());
    std::vector<std::string> expected = {"playback-preparing true", "playback-preparing false"};
    if (c.error)
      expected = {"playback-preparing true", "playback-preparing false", "network-player-error " + error.dump(),
                  "playback-preparing false"};
    EXPECT_EQ(seen, expected);
    session::select(std::nullopt);
    fake.reset();
  }
}

// Position and duration as the polls read them: a duration of 0 or an
// unreadable time leaves the value before it (the file's own duration).
TEST_F(RendererSession, ProgressFromThePolls) {
  struct Case {
    Json rel_time, track_duration;
    double position, duration;  // a negative duration: the file's
  };
  // "1:00:00.5" reads as 3600.5 seconds, fraction kept, and "0:03:00" as 180. These are exact in a
  // double and compared as such. The file's own length is measured from the audio and is compared
  // with a tolerance.
  const Case cases[] = {
      {"0:00:01", "0:03:00", 1, 180},
      {"1:00:00.5", "2:00:00", 3600.5, 7200},
      {"NOT_IMPLEMENTED", "0:00:00", 0, -1},
      {nullptr, nullptr, 0, -1},
  };
  for (const auto& c : cases) {
    select_fake({{"rel_time", c.rel_time}, {"track_duration", c.track_duration}});
    started = 0;
    events = std::make_shared<Recorder>();
    emit = events->emitter(events);
    play_until_playing(files().a.string());
    // Read straight after the event without waiting for another poll, so the poll that sees
    // PLAYING has to store its times before it sends the event.
    const auto [position, duration] = session::progress();
    EXPECT_EQ(position, c.position) << c.rel_time;
    if (c.duration < 0)
      EXPECT_NEAR(duration, 0.2, 0.01) << c.track_duration;
    else
      EXPECT_EQ(duration, c.duration) << c.track_duration;
    session::select(std::nullopt);
    fake.reset();
  }
}

TEST_F(RendererSession, RendererStoppingOnItsOwnEndsTheTrack) {
  select_fake();
  const std::string a = files().a.string();
  play_until_playing(a);
  fake->set_state({{"end", true}});
  ASSERT_TRUE(events->wait_for("playback-ended", a));
  // The following polls still find the renderer stopped; the end must not be reported again for
  // them.
  ASSERT_TRUE(wait_polls(3));
  EXPECT_EQ(events->count("playback-ended"), 1u);
  EXPECT_TRUE(session::state()->ended);
}

TEST_F(RendererSession, UserStopIsNoEnd) {
  const Renderer renderer = select_fake();
  play_until_playing(files().a.string());
  const std::uint64_t before = session::GENERATION.load();
  ASSERT_TRUE(session::stop().has_value());
  // The generation number ties a monitor to its start. Raising it makes the running monitor's
  // number outdated, which is how that monitor is told to leave.
  EXPECT_EQ(session::GENERATION.load(), before + 1);
  EXPECT_EQ(fake->commands().back(), "Stop");
  // A monitor still polling after the stop sees STOPPED and says nothing.
  const std::uint64_t generation = session::GENERATION.load();
  // poll() runs until the generation differs from the number it was given. Handing it the current
  // one makes a monitor that stays on after the stop, so it needs its own thread.
  std::thread late([&] { session::poll(emit, Controller(renderer), generation); });
  const bool polled = wait_polls(4);
  // Makes poll() return, so the join can end. The result of the wait is asserted only after the
  // join, because leaving the test with a joinable thread would terminate the program.
  session::GENERATION.fetch_add(1);
  late.join();
  ASSERT_TRUE(polled);
  EXPECT_EQ(events->count("playback-ended"), 0u);
  auto s = session::state();
  // This flag is what tells a stop asked for by the user from a renderer that ended its track:
  // both look like STOPPED in a poll.
  EXPECT_TRUE(s->stopping);
  EXPECT_FALSE(s->current.has_value());
  EXPECT_FALSE(s->next.has_value());
}

// The renderer moves on to the announced track and reports its URI with
// another host and extension.
TEST_F(RendererSession, AdvanceToTheAnnouncedTrack) {
  select_fake({{"track_uri", {{"host", "10.9.8.7:4321"}, {"extension", "mp3"}}}});
  const std::string a = files().a.string(), b = files().b.string();
  play_until_playing(a);
  session::set_next(b);
  // Read without waiting: set_next() prepares and sends before it returns.
  const auto announced = fake->actions("SetNextAVTransportURI");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_TRUE(announced[0]["NextURI"].get<std::string>().ends_with(".flac"));
  EXPECT_NE(announced[0]["NextURIMetaData"].get<std::string>().find("second"), std::string::npos);
  {
    auto s = session::state();
    ASSERT_TRUE(s->next.has_value());
    EXPECT_EQ(s->next->first, b);
    // Two separate fields: `wanted_next` is what the caller asked for, `next` is what the renderer
    // has been told.
    EXPECT_EQ(s->wanted_next, b);
  }
  fake->set_state({{"end", true}});
  ASSERT_TRUE(events->wait_for("track-advanced", b));
  {
    auto s = session::state();
    ASSERT_TRUE(s->current.has_value());
    EXPECT_EQ(s->current->first, b);
    // The URL kept is the one announced, not the altered one the renderer reports. The advance
    // must therefore be recognised without relying on host or extension.
    EXPECT_EQ(s->current->second, announced[0]["NextURI"].get<std::string>());
    EXPECT_FALSE(s->next.has_value());
    // The wish is used up with the advance. If it stayed, the track now playing would be its own
    // successor.
    EXPECT_FALSE(s->wanted_next.has_value());
  }
  // Nothing is announced this time, so the same event from the renderer is an end and not an
  // advance.
  fake->set_state({{"end", true}});
  ASSERT_TRUE(events->wait_for("playback-ended", b));
  EXPECT_EQ(events->count("track-advanced"), 1u);
  EXPECT_EQ(events->count("playback-ended"), 1u);
}

TEST_F(RendererSession, TenFailedPollsLoseTheRenderer) {
  // GetTransportInfo answers; GetPositionInfo fails 12 times, answers once,
  // fails 10 more times, then answers.
  std::vector<int> sequence(12, 1);
  // In the sequence 1 is a failure and 0 an answer. The loss is reported at the tenth failure in a
  // row; the eleventh and twelfth add nothing. The single answer starts the count again, so the
  // ten that follow bring the second report.
  sequence.push_back(0);
  sequence.insert(sequence.end(), 10, 1);
  select_fake({{"fail", {{"GetPositionInfo", {{"sequence", sequence}, {"status", 500}}}}}});
  ASSERT_TRUE(session::play(emit, files().a.string()).has_value());
  ASSERT_TRUE(events->wait_for("network-player-lost", "Salon", 2));
  // The sequence has 23 entries. Waiting for 28 requests leaves five good polls after it, in which
  // a third report would show.
  ASSERT_TRUE(wait_until([&] { return fake->actions("GetPositionInfo").size() >= sequence.size() + 5; }));
  EXPECT_EQ(events->count("network-player-lost"), 2u);
  // The renderer stays selected and current.
  EXPECT_TRUE(session::is_active());
  EXPECT_TRUE(session::state()->current.has_value());
  EXPECT_EQ(events->count("playback-preparing", false), 1u);
}

TEST_F(RendererSession, SilentRendererIsLostOnce) {
  select_fake({{"drop", {"GetTransportInfo"}}});
  ASSERT_TRUE(session::play(emit, files().a.string()).has_value());
  ASSERT_TRUE(events->wait_for("network-player-lost", "Salon"));
  // Twelve more polls are more than the ten that make a loss, so a counter that started over after
  // reporting would be caught here.
  ASSERT_TRUE(wait_polls(12));
  EXPECT_EQ(events->count("network-player-lost"), 1u);
  // PLAYING was not read once, so the preparation is not declared finished.
  EXPECT_EQ(events->count("playback-preparing", false), 0u);
}

// --- The next track ----------------------------------------------------------------

TEST_F(RendererSession, AnnouncementsAndWithdrawals) {
  // The number of SetNextAVTransportURI requests through the test runs 0, 1, 1, 2, 2, 2, 3, 4.
  // Each check compares the running total, so a step added in the middle shifts the ones after it.
  select_fake();
  const std::string b = files().b.string();
  // Nothing current: the wish is kept, nothing sent.
  session::set_next(b);
  EXPECT_EQ(session::state()->wanted_next, b);
  EXPECT_TRUE(fake->actions("SetNextAVTransportURI").empty());
  // The start announces the wish; the same track again sends nothing more.
  play_until_playing(files().a.string());
  EXPECT_EQ(fake->actions("SetNextAVTransportURI").size(), 1u);
  session::set_next(b);
  EXPECT_EQ(fake->actions("SetNextAVTransportURI").size(), 1u);
  // Withdrawn once with empty texts; a second withdrawal sends nothing.
  session::set_next(std::nullopt);
  auto sent = fake->actions("SetNextAVTransportURI");
  // The second request is the withdrawal: UPnP has no command to cancel a next track, so the
  // session sends the same action with empty arguments.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["NextURI"], "");
  EXPECT_EQ(sent[1]["NextURIMetaData"], "");
  session::set_next(std::nullopt);
  EXPECT_EQ(fake->actions("SetNextAVTransportURI").size(), 2u);
  // Gapless off: an announcement withdraws, and only what was announced.
  core::audio_player::preload::GAPLESS_ENABLED.store(false);
  session::set_next(b);
  // Nothing is announced at this point, so there is nothing to withdraw and the total stays at 2.
  EXPECT_EQ(fake->actions("SetNextAVTransportURI").size(), 2u);
  core::audio_player::preload::GAPLESS_ENABLED.store(true);
  session::set_next(b);
  EXPECT_EQ(fake->actions("SetNextAVTransportURI").size(), 3u);
  core::audio_player::preload::GAPLESS_ENABLED.store(false);
  session::set_next(b);
  sent = fake->actions("SetNextAVTransportURI");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3]["NextURI"], "");
  EXPECT_FALSE(session::state()->next.has_value());
  // Switching gapless off withdraws the announcement but not the wish, so the session still knows
  // which track should follow.
  EXPECT_EQ(session::state()->wanted_next, b);
}

TEST_F(RendererSession, SupersededAnnouncementIsNotSent) {
  select_fake();
  const std::string b = files().b.string(), c = files().c.string();
  play_until_playing(files().a.string());
  Gate gate;
  // Installed after the start, so only the announcements pass through it. Announcing b stops in
  // the lookup, before anything has been sent.
  session::set_cached_lookup([&](const std::string& path) -> std::optional<std::string> {
    if (path == b) gate.enter();
    return std::nullopt;
  });
  std::thread first([&] { session::set_next(b); });
  const bool held = gate.wait_entered();
  // Runs to its end while the first announcement is held, so the older one wakes up to find itself
  // replaced.
  if (held) session::set_next(c);
  // Opened whether or not the first thread was caught, and before any assertion, so that the join
  // returns on every path.
  gate.open();
  first.join();
  ASSERT_TRUE(held);
  const auto sent = fake->actions("SetNextAVTransportURI");
  // The held announcement checks after its preparation whether it is still wanted. Sent late, it
  // would overwrite c on the renderer with b.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0]["NextURIMetaData"].get<std::string>().find("third"), std::string::npos);
  auto s = session::state();
  ASSERT_TRUE(s->next.has_value());
  EXPECT_EQ(s->next->first, c);
  EXPECT_EQ(s->wanted_next, c);
}

// --- Starts --------------------------------------------------------------------------

TEST_F(RendererSession, SupersededStartSendsNothing) {
  select_fake();
  const std::string a = files().a.string(), b = files().b.string();
  Gate gate;
  session::set_cached_lookup([&](const std::string& path) -> std::optional<std::string> {
    if (path == a) gate.enter();
    return std::nullopt;
  });
  // Empty until the call has returned, which keeps "did not run" apart from both success and
  // failure.
  std::optional<Result<void>> older;
  std::thread first([&] { older = session::play(emit, a); });
  const bool held = gate.wait_entered();
  std::optional<Result<void>> newer;
  if (held) newer = session::play(emit, b);
  gate.open();
  first.join();
  ASSERT_TRUE(held);
  // The overtaken start reports success: being replaced by a newer one is not an error to show to
  // the user.
  ASSERT_TRUE(older.has_value() && older->has_value());
  ASSERT_TRUE(newer.has_value() && newer->has_value());
  ASSERT_TRUE(events->wait_for("playback-preparing", false));
  const auto sent = fake->actions("SetAVTransportURI");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0]["CurrentURIMetaData"].get<std::string>().find("second"), std::string::npos);
  EXPECT_EQ(fake->actions("Play").size(), 1u);
  EXPECT_EQ(session::state()->current->first, b);
  // Both starts announce that they are preparing, but one "false" closes them: the overtaken start
  // must not send its own, or it would end the display of the newer one too early.
  EXPECT_EQ(events->count("playback-preparing", true), 2u);
  EXPECT_EQ(events->count("playback-preparing", false), 1u);
}

TEST_F(RendererSession, RefusedUriIsSentAgainAfterAStop) {
  select_fake({{"fail", {{"SetAVTransportURI", {{"times", 1}}}}}});
  play_until_playing(files().a.string());
  // A renderer may refuse a new URI while it still holds the old track, so a refusal is answered
  // with Stop and one more attempt. The fake refuses once, and the second attempt goes through to
  // Play.
  const std::vector<std::string> expected = {"GetProtocolInfo", "SetAVTransportURI", "Stop", "SetAVTransportURI",
                                             "Play"};
  EXPECT_EQ(fake->commands(), expected);
  const auto sent = fake->actions("SetAVTransportURI");
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(RendererSession, UriRefusedTwiceFailsTheStart) {
  // Two refusals use up the first attempt and the one after the Stop.
  select_fake({{"fail", {{"SetAVTransportURI", {{"times", 2}, {"code", 714}, {"description", "Illegal MIME"}}}}}});
  const auto played = session::play(emit, files().a.string());
  ASSERT_FALSE(played.has_value());
  // The text joins the action, the HTTP status, and the code and description from the UPnP fault
  // in the body.
  EXPECT_EQ(played.error(), "SetAVTransportURI refusé (500 Internal Server Error) : 714 Illegal MIME");
  // Sent by the failing start itself, as the monitor would send it only on PLAYING.
  EXPECT_EQ(events->count("playback-preparing", false), 1u);
  EXPECT_TRUE(fake->actions("Play").empty());
}

// --- Transport and volume --------------------------------------------------------------

TEST_F(RendererSession, SeekTargets) {
  select_fake();
  struct Case {
    double seconds;
    const char* target;
  };
  // The target is rounded to whole seconds and not below zero: 3725.4 gives 3725, that is 1 h 2
  // min 5 s, and 59.5 goes up to 60, which carries into the minutes.
  const Case cases[] = {{3725.4, "1:02:05"}, {-3.0, "0:00:00"}, {59.5, "0:01:00"}, {0, "0:00:00"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(session::seek(c.seconds).has_value());
    const auto sent = fake->actions("Seek");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["Unit"], "REL_TIME");
    EXPECT_EQ(sent.back()["Target"], c.target) << c.seconds;
    // The position kept is the value as given, so 3725.4 stays 3725.4 although 1:02:05 was sent.
    // The display can follow at once, without waiting for a poll.
    EXPECT_EQ(session::progress().first, c.seconds);
  }
  fake->set_script({{"fail", {{"Seek", Json::object()}}}});
  const auto refused = session::seek(10);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Seek refusé (500 Internal Server Error) : 701 Transition not available");
  // A refused seek leaves the position alone: it is still the 0 of the table's last row, not 10.
  EXPECT_EQ(session::progress().first, 0);
}

TEST_F(RendererSession, TogglePauseFollowsTheRenderer) {
  select_fake();
  play_until_playing(files().a.string());
  // The pause is made on the renderer, not through the session, so the flag can only come from a
  // poll.
  fake->set_state({{"state", "PAUSED_PLAYBACK"}});
  ASSERT_TRUE(wait_until([] { return session::state()->paused; }));
  ASSERT_TRUE(session::toggle_pause().has_value());
  auto plays = fake->actions("Play");
  // One Play from the start and one from the toggle: with the flag set, the toggle resumes.
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays.back()["Speed"], "1");
  // Any poll that saw the pause is behind us: the monitor read PLAYING.
  ASSERT_TRUE(wait_polls(2));
  EXPECT_FALSE(session::state()->paused);
  ASSERT_TRUE(session::toggle_pause().has_value());
  EXPECT_EQ(fake->commands().back(), "Pause");
}

TEST_F(RendererSession, RefusedPauseKeepsTheFlag) {
  // No track is started here, so no monitor runs and the flag changes through toggle_pause()
  // alone.
  select_fake({{"states", {"PLAYING"}}, {"fail", {{"Pause", {{"times", 1}}}}}});
  EXPECT_FALSE(session::toggle_pause().has_value());
  // The flag moves only after the renderer has accepted. If it moved before, the next toggle would
  // send Play to a renderer that is still playing.
  EXPECT_FALSE(session::state()->paused);
  ASSERT_TRUE(session::toggle_pause().has_value());
  EXPECT_TRUE(session::state()->paused);
  ASSERT_TRUE(session::toggle_pause().has_value());
  EXPECT_FALSE(session::state()->paused);
  const std::vector<std::string> expected = {"Pause", "Pause", "Play"};
  EXPECT_EQ(fake->commands(), expected);
}

TEST_F(RendererSession, VolumeTable) {
  select_fake();
  struct Case {
    const char* answer;
    std::optional<std::uint32_t> volume;
  };
  // Values above 100 are cut to 100 and a leading "+" is allowed. 4294967296 is one more than 32
  // bits can hold and gives no volume, as does a negative number. "0" is a real volume and must
  // not be taken for a missing one.
  const Case cases[] = {{"42", 42},          {"150", 100},          {"", std::nullopt},
                        {"+7", 7},           {"abc", std::nullopt}, {"4294967296", std::nullopt},
                        {"-1", std::nullopt}, {"0", 0}};
  for (const auto& c : cases) {
    fake->set_script({{"volume", c.answer}});
    EXPECT_EQ(session::volume(), c.volume) << '"' << c.answer << '"';
  }
  // A refused request looks the same to the caller as an unreadable answer: no volume.
  fake->set_script({{"fail", {{"GetVolume", Json::object()}}}});
  EXPECT_EQ(session::volume(), std::nullopt);
  ASSERT_TRUE(session::set_volume(100).has_value());
  ASSERT_TRUE(session::set_volume(7).has_value());
  const auto sent = fake->actions("SetVolume");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["DesiredVolume"], "100");
  EXPECT_EQ(sent[1]["DesiredVolume"], "7");
  EXPECT_EQ(sent[1]["Channel"], "Master");
}

TEST_F(RendererSession, NoRenderingControl) {
  FakeRendererOptions options;
  options.rendering_control = false;
  select_fake(Json::object(), options);
  EXPECT_EQ(session::volume(), std::nullopt);
  // Setting the volume of a renderer without volume control succeeds and does nothing, so callers
  // need no special case; the empty log below shows that no request was tried.
  EXPECT_TRUE(session::set_volume(50).has_value());
  EXPECT_TRUE(fake->log().empty());
}

TEST_F(RendererSession, NothingSelected) {
  session::select(std::nullopt);
  {
    auto s = session::state();
    // Filled by hand, as no track can be started without a renderer. The block gives the handle
    // back before stop() is called.
    s->current = session::Track{"/m/a.flac", "http://127.0.0.1:1/stream/a.flac"};
    s->next = session::Track{"/m/b.flac", "http://127.0.0.1:1/stream/b.flac"};
  }
  const std::uint64_t before = session::GENERATION.load();
  const auto stopped = session::stop();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "aucun lecteur réseau choisi");
  // The stop fails for want of a renderer, yet it still raises the generation and clears both
  // tracks, so no old monitor or track lingers.
  EXPECT_EQ(session::GENERATION.load(), before + 1);
  {
    auto s = session::state();
    EXPECT_FALSE(s->current.has_value());
    EXPECT_FALSE(s->next.has_value());
  }
  EXPECT_EQ(session::toggle_pause().error(), "aucun lecteur réseau choisi");
  EXPECT_EQ(session::seek(1).error(), "aucun lecteur réseau choisi");
  EXPECT_EQ(session::set_volume(1).error(), "aucun lecteur réseau choisi");
  EXPECT_EQ(session::volume(), std::nullopt);
  EXPECT_EQ(session::play(emit, "/m/a.flac").error(), "aucun lecteur réseau choisi");
  EXPECT_EQ(session::play_stream(emit, {"http://radio.test/live", "Radio", {}, {}}).error(),
            "aucun lecteur réseau choisi");
  EXPECT_FALSE(session::is_active());
}

// --- Radio ------------------------------------------------------------------------------

TEST(RendererRadio, StreamAddressTable) {
  struct Case {
    const char* manufacturer;
    const char* url;
    std::optional<std::string> codec;
    const char* uri;
    const char* mime;
  };
  const Case cases[] = {
      {"Sonos, Inc.", "http://radio.test/live.mp3", "MP3", "x-rincon-mp3radio://radio.test/live.mp3", "audio/mpeg"},
      {"SONOS", "https://radio.test/live", std::nullopt, "x-rincon-mp3radio://radio.test/live", "audio/mpeg"},
      {"Sonos, Inc.", "http://radio.test/live.aac", "aac", "http://radio.test/live.aac", "audio/aac"},
      {"Sonos, Inc.", "radio.test/live", "mp3", "radio.test/live", "audio/mpeg"},
      {"Kalvestra tests", "http://radio.test/live.mp3", "mp3", "http://radio.test/live.mp3", "audio/mpeg"},
      {"Kalvestra tests", "http://radio.test/hls/index.M3U8?token=1", "mp3",
       "http://radio.test/hls/index.M3U8?token=1", "application/vnd.apple.mpegurl"},
      {"Kalvestra tests", "http://radio.test/a.m3u8#part", "flac", "http://radio.test/a.m3u8#part",
       "application/vnd.apple.mpegurl"},
      {"Kalvestra tests", "http://radio.test/a?list=.m3u8", "AAC+", "http://radio.test/a?list=.m3u8", "audio/aac"},
      {"Kalvestra tests", "http://radio.test/a", "Opus", "http://radio.test/a", "application/ogg"},
      {"Kalvestra tests", "http://radio.test/a", "ogg", "http://radio.test/a", "application/ogg"},
      {"Kalvestra tests", "http://radio.test/a", "vorbis", "http://radio.test/a", "application/ogg"},
      {"Kalvestra tests", "http://radio.test/a", "FLAC", "http://radio.test/a", "audio/flac"},
      {"Kalvestra tests", "http://radio.test/a", "wma", "http://radio.test/a", "audio/mpeg"},
  };
  for (const auto& c : cases) {
    // Only the manufacturer is filled in: nothing is selected or sent, the function works from its
    // arguments alone.
    Renderer renderer;
    renderer.manufacturer = c.manufacturer;
    const auto [uri, mime] = session::stream_address(renderer, {c.url, "Radio", c.codec, {}});
    EXPECT_EQ(uri, c.uri) << c.manufacturer << " " << c.url;
    EXPECT_EQ(mime, c.mime) << c.manufacturer << " " << c.url;
  }
}

TEST_F(RendererSession, RadioStreamOnTheRenderer) {
  struct Case {
    const char* manufacturer;
    std::optional<std::string> codec;
    const char* uri;
    const char* mime;
  };
  const Case cases[] = {
      {"Kalvestra tests", "aac", "http://radio.test/live?x=1", "audio/aac"},
      {"Sonos, Inc.", std::nullopt, "x-rincon-mp3radio://radio.test/live?x=1", "audio/mpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manufacturer);
    FakeRendererOptions options;
    options.manufacturer = c.manufacturer;
    select_fake(Json::object(), options);
    events = std::make_shared<Recorder>();
    emit = events->emitter(events);
    // A wish left over from a file played before. A live stream has no next track, so starting it
    // must drop this.
    session::state()->wanted_next = "/m/next.flac";
    const session::RadioStream stream{"http://radio.test/live?x=1", "Radio Kalvestra", c.codec,
                                      "http://radio.test/logo.png"};
    const auto played = session::play_stream(emit, stream);
    ASSERT_TRUE(played.has_value()) << played.error();
    const auto sent = fake->actions("SetAVTransportURI");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["CurrentURI"], c.uri);
    // Compared as a whole with the same builder the application offers, given the rewritten
    // address and not the original one.
    EXPECT_EQ(sent[0]["CurrentURIMetaData"],
              np::didl::broadcast("Radio Kalvestra", c.uri, c.mime, std::string("http://radio.test/logo.png")));
    // No GetProtocolInfo here, although this fake has a ConnectionManager: a radio stream is not
    // held against the sink list.
    EXPECT_EQ(fake->commands(), (std::vector<std::string>{"SetAVTransportURI", "Play"}));
    {
      auto s = session::state();
      ASSERT_TRUE(s->current.has_value());
      // A stream has no file path, so this fixed name takes its place in the state and comes back
      // as the payload of "playback-ended" below.
      EXPECT_EQ(*s->current, (session::Track{"kalvestra-radio://live", c.uri}));
      EXPECT_FALSE(s->wanted_next.has_value());
    }
    ASSERT_TRUE(events->wait_for("playback-preparing", false));
    fake->set_state({{"end", true}});
    ASSERT_TRUE(events->wait_for("playback-ended", "kalvestra-radio://live"));
    session::select(std::nullopt);
    fake.reset();
  }
}

}  // namespace
}  // namespace kal::test

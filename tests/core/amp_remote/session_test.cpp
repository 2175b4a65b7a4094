// The amplifier session against simulated receivers (tests/support/amp_sim.py):
// hello, publication, commands, pacing, reconnection, replacement and the
// search for a moved receiver.
#include "core/amp_remote/session.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "support/amp_simulator.hpp"
#include "support/images.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::core::amp_remote {
namespace {

using platform::json::Json;
using test::AmpSimulator;
using namespace std::chrono_literals;

// A steady clock, because the stamps are subtracted. Some tests also subtract them from the
// simulator's stamps, so both must count from the same origin.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Event {
  std::string name;
  Json payload;
  std::int64_t t_ns = 0;
};

// Every event of the session layer, recorded by the emitter of session::APP
// (set once for the program) and the moved hook.
class Recorder {
 public:
  // The recorder is created once and never freed, since both hooks hold a plain pointer to it and
  // may be called for as long as the program runs. It keeps the events of earlier tests too, which
  // is why the tests take a mark first or use an id of their own.
  static Recorder& get() {
    static Recorder* r = [] {
      auto* made = new Recorder;
      session::APP.set([made](std::string_view name, std::string payload) {
        // Taken before the lock, so waiting for a reader does not shift the recorded time.
        const auto t = now_ns();
        std::lock_guard lock(made->mutex_);
        made->events_.push_back({std::string(name), Json::parse(payload), t});
      });
      session::ON_MOVED.set([made](const Amp& amp, std::shared_ptr<session::Life>) {
        std::lock_guard lock(made->mutex_);
        made->moved_.push_back(amp);
      });
      return made;
    }();
    return *r;
  }
  // Returns a copy, so callers can walk the list without holding the lock while sessions keep
  // adding to it.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Amp> moved() {
    std::lock_guard lock(mutex_);
    return moved_;
  }
  // Used as a mark: the size now is the index the next event will get.
  std::size_t size() { return events().size(); }
  // The state events of amplifier `id` from index `from` on.
  std::vector<Event> states(const std::string& id, std::size_t from = 0) {
    std::vector<Event> out;
    const auto all = events();
    // Deselecting publishes a null view, so null has to be ruled out before the amplifier's id is
    // read. A start index past the end simply gives an empty list.
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].name == "amp-remote-state" && !all[i].payload.is_null() && all[i].payload["amp"]["id"] == id)
        out.push_back(all[i]);
    return out;
  }
  // Waits for a state event of `id` whose view passes `test`.
  std::optional<Event> wait_state(const std::string& id, const std::function<bool(const Json&)>& test,
                                  std::size_t from = 0) {
    // Returns the earliest match from the given index on, even one that happened before the call.
    // A caller that needs a new event must pass a mark taken before it triggers the change. Empty
    // means the deadline passed.
    std::optional<Event> hit;
    // The parameter named test does not hide the namespace here, because a name in front of :: is
    // not looked up among variables.
    test::wait_until(
        [&] {
          for (const auto& e : states(id, from))
            if (test(e.payload)) {
              hit = e;
              return true;
            }
          return false;
        },
        test::event_deadline, 10ms);
    return hit;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<Amp> moved_;
};

Amp amp_at(Brand brand, int port, std::string id = "sim:1") {
  return Amp{std::move(id), "Salon", brand, "SIM", "127.0.0.1", static_cast<std::uint16_t>(port)};
}

bool connected(const Json& v) { return v["state"]["connected"] == true; }

// The selected amplifier, the timings and the discovery hook are global to the program, so each
// test starts from known ones and puts them back afterwards.
class AmpSession : public ::testing::Test {
 protected:
  // The recorder must be in place before a test selects an amplifier, or the first events would be
  // missed. The short pauses keep retries and searches within the length of a test.
  void SetUp() override {
    Recorder::get();
    session::Timings t;
    t.retry = 200ms;
    t.discovery = 100ms;
    session::set_timings(t);
    session::set_discovery(nullptr);
  }
  void TearDown() override {
    // Deselecting comes first, so that the hook and the timings are not changed under a selected
    // amplifier.
    session::select(std::nullopt);
    session::set_discovery(nullptr);
    session::set_timings({});
  }
  // Sends through the running remote's channel, as the commands do.
  static bool send(const Command& command) {
    // The lock keeps the remote from being replaced between the test for null and the send. False
    // means there is no remote or its channel no longer takes commands.
    std::lock_guard lock(session::REMOTE.mutex);
    return session::REMOTE.remote && session::REMOTE.remote->commands.send(command);
  }

  test::TempDir dir_;
};

// The expected questions in their order. NSE stands last, so the tests wait for it to know that
// the whole hello has arrived.
const std::vector<std::string> denon_hello{"PW?",     "ZM?",     "MV?", "MU?",    "SI?",     "MS?",     "PSBAS ?",
                                           "PSTRE ?", "Z2?",     "Z2MU?", "SSFUN ?", "SSSOD ?", "NSE"};

std::vector<std::string> after(const std::vector<std::string>& all, std::size_t n) {
  // Limiting n to the size turns a start past the end into an empty result instead of an invalid
  // iterator.
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
}

TEST_F(AmpSession, DenonHelloStateAndCommandsInOrder) {
  AmpSimulator sim(dir_.path(), "denon");
  const std::size_t start = Recorder::get().size();
  session::select(amp_at(Brand::Denon, sim.port(), "sim:hello"));
  // This event's time is the start for the pacing check: 13 messages have 12 gaps of 50 ms between
  // them, so the last one cannot come before 600 ms.
  const auto up = Recorder::get().wait_state("sim:hello", connected, start);
  ASSERT_TRUE(up);
  ASSERT_TRUE(sim.wait_for("NSE", 1, std::chrono::milliseconds(5000))) << ::testing::PrintToString(sim.messages());
  const auto log = sim.log();
  ASSERT_GE(log.size(), denon_hello.size());
  std::vector<std::string> first;
  for (std::size_t i = 0; i < denon_hello.size(); ++i) first.push_back(log[i].msg);
  EXPECT_EQ(first, denon_hello);
  // Paced by the codec's gap: the twelve gaps cannot all fit in less time.
  EXPECT_GE(log[denon_hello.size() - 1].t_ns - up->t_ns, 12 * 50'000'000LL);

  // The answers reach the view.
  const auto ready = Recorder::get().wait_state("sim:hello", [](const Json& v) {
    const auto& s = v["state"];
    return s["main"]["volume"] == 50.0 && s["main"]["input"] == "CD" && !s["zone2"].is_null() &&
           v["caps"]["inputs"].size() == 2 && s["net"]["lines"].size() == 4 && s["net"]["cursor"] == 0;
  });
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->payload["caps"]["inputs"][0], (Json{{"id", "CD"}, {"name", "CD Player"}}));
  EXPECT_EQ(ready->payload["caps"]["volume_max"], 98.0);

  // Counts the messages already logged, so the checks below look at what the commands cause and
  // not at the hello, which contains some of the same texts.
  const std::size_t sent = sim.log().size();
  const std::int64_t posted = now_ns();
  ASSERT_TRUE(send(cmd::Bass{3}));
  ASSERT_TRUE(send(cmd::Volume{Zone::Main, 40.5F}));
  ASSERT_TRUE(send(cmd::Power{Zone::Zone2, true}));
  ASSERT_TRUE(send(cmd::NetSelect{2}));
  // The hello ended with the first NSE; the second one closes the NetSelect batch, the last
  // command sent.
  ASSERT_TRUE(sim.wait_for("NSE", 2));
  std::vector<std::string> commands;
  for (const auto& m : after(sim.messages(), sent))
    if (m != "PW?") commands.push_back(m);
  EXPECT_EQ(commands, (std::vector<std::string>{"PSTONE CTRL ON", "PSBAS 53", "PSBAS ?", "PSTRE ?", "MV405", "Z2ON",
                                                "NS91", "NS91", "NS94", "NSE"}));
  // The bass batch's four messages are paced too.
  const auto batch = sim.log();
  // The search starts behind the hello, which has a PSTRE ? of its own.
  const auto last = std::find_if(batch.begin() + static_cast<std::ptrdiff_t>(sent), batch.end(),
                                 [](const test::SimMessage& m) { return m.msg == "PSTRE ?"; });
  ASSERT_NE(last, batch.end());
  // Four messages have three gaps, so at least 150 ms pass between posting the command and its
  // last message.
  EXPECT_GE(last->t_ns - posted, 3 * 50'000'000LL);
  ASSERT_TRUE(Recorder::get().wait_state("sim:hello", [](const Json& v) {
    return v["state"]["bass"] == 3 && v["state"]["main"]["volume"] == 40.5 && v["state"]["zone2"]["power"] == true &&
           v["state"]["net"]["title"] == "Song One";
  }));

  // One publication per change, none for an answer that changes nothing.
  const auto settled = Recorder::get().wait_state("sim:hello", [](const Json& v) { return v["state"]["net"]["cursor"] == 2; });
  ASSERT_TRUE(settled);
  const std::size_t before = Recorder::get().states("sim:hello").size();
  // Power is already on and the input already CD, so these two lines change nothing. They travel
  // ahead of MUON on the same connection, so once the mute shows they have been handled, and one
  // new event proves they published none.
  sim.send({"ZMON", "SICD"});
  sim.send({"MUON"});
  ASSERT_TRUE(Recorder::get().wait_state("sim:hello", [](const Json& v) { return v["state"]["main"]["muted"] == true; }));
  EXPECT_EQ(Recorder::get().states("sim:hello").size(), before + 1);
}

TEST_F(AmpSession, OnkyoHelloStateAndJacketArt) {
  AmpSimulator sim(dir_.path(), "onkyo");
  // Frames then come with a 20-byte header, so the decoder has to use the declared size rather
  // than a fixed 16.
  sim.knobs({{"header", 20}});
  const std::size_t start = Recorder::get().size();
  session::select(amp_at(Brand::Onkyo, sim.port(), "onkyo:sim"));
  ASSERT_TRUE(sim.wait_for("NTMQSTN"));
  const std::vector<std::string> hello{"NRIQSTN", "PWRQSTN", "MVLQSTN", "AMTQSTN", "SLIQSTN", "LMDQSTN",
                                       "TFRQSTN", "ZPWQSTN", "ZVLQSTN", "ZMTQSTN", "SLZQSTN", "NLTQSTN",
                                       "NSTQSTN", "NTIQSTN", "NATQSTN", "NALQSTN", "NTMQSTN"};
  auto first = sim.messages();
  // Cuts off whatever followed the 17 questions. Had fewer arrived, empty strings would fill the
  // gap and the comparison would fail.
  first.resize(hello.size());
  EXPECT_EQ(first, hello);
  const auto ready = Recorder::get().wait_state(
      "onkyo:sim",
      [](const Json& v) {
        const auto& s = v["state"];
        return s["main"]["volume"] == 20.0 && s["main"]["input"] == "2B" && s["net"]["time"] == "01:23 / 04:56" &&
               s["net"]["lines"].size() == 3 && s["zone2"]["input"] == "23" && s["bass"] == 2 && s["treble"] == -4;
      },
      start);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->payload["caps"]["inputs"], (Json{{{"id", "10"}, {"name", "BD/DVD"}}, {{"id", "2B"}, {"name", "NET"}}}));
  EXPECT_EQ(ready->payload["caps"]["volume_step"], 0.5);

  const auto jpeg = dir_.path() / "cover.jpg";
  ASSERT_EQ(test::magick({"-size", "48x48", "gradient:red-blue", jpeg.string()}), "");
  const std::size_t mark = Recorder::get().size();
  sim.art(jpeg);
  std::optional<Event> cover;
  ASSERT_TRUE(test::wait_until([&] {
    const auto all = Recorder::get().events();
    // Looks only behind the mark, since covers published by earlier tests are still in the
    // recorder.
    for (std::size_t i = mark; i < all.size(); ++i)
      if (all[i].name == "amp-remote-cover") cover = all[i];
    return cover.has_value();
  }));
  const std::string url = cover->payload.get<std::string>();
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_EQ(url.substr(0, prefix.size()), prefix);
  const std::string b64 = url.substr(prefix.size());
  // Base64 text is longer than the data it stands for, so a buffer of the text's length is large
  // enough.
  std::vector<std::uint8_t> decoded(b64.size());
  const int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                static_cast<int>(b64.size()));
  ASSERT_GT(n, 0);
  const auto bytes = test::read_bytes(jpeg);
  // EVP_DecodeBlock counts padding as zero bytes: 4 bytes of data make 8 characters and decode to
  // 6. Cutting to the file's length removes these zeros before the comparison.
  decoded.resize(bytes.size());
  EXPECT_EQ(decoded, bytes);
  EXPECT_TRUE(Recorder::get().wait_state("onkyo:sim", [](const Json& v) { return v["state"]["net"]["cover_rev"] == 1; }));

  // Commands go out as frames, back to back.
  ASSERT_TRUE(send(cmd::Treble{20}));
  ASSERT_TRUE(send(cmd::Input{Zone::Main, "10"}));
  ASSERT_TRUE(sim.wait_for("SLI10"));
  auto all = sim.messages();
  // Treble 20 is limited to 15, sent as F. Its query comes before the input command, which shows
  // that the second command waits for the whole first one.
  EXPECT_EQ(after(all, all.size() - 3), (std::vector<std::string>{"TFRT+F", "TFRQSTN", "SLI10"}));
}

TEST_F(AmpSession, SplitDribbledAndGarbageInputDecodes) {
  AmpSimulator sim(dir_.path(), "denon");
  session::select(amp_at(Brand::Denon, sim.port(), "sim:split"));
  ASSERT_TRUE(sim.wait_for("NSE"));
  ASSERT_TRUE(Recorder::get().wait_state("sim:split", [](const Json& v) { return v["state"]["net"]["lines"].size() == 4; }));
  sim.knobs({{"split", true}, {"lf", true}});
  sim.send({"MV605", "MSDOLBY SURROUND"});
  ASSERT_TRUE(Recorder::get().wait_state("sim:split", [](const Json& v) {
    return v["state"]["main"]["volume"] == 60.5 && v["state"]["mode"]["name"] == "Dolby Surround";
  }));
  sim.knobs({{"split", false}, {"drip_ms", 1}});
  // The length of 6 keeps the NUL in the line: S, I, the invalid byte, NUL, X and CR.
  sim.inject(std::string("SI\xff\0X\r", 6));
  ASSERT_TRUE(Recorder::get().wait_state("sim:split", [](const Json& v) {
    // The invalid byte becomes the three bytes of the replacement character and the NUL stays,
    // which makes 3 + 1 + 1 = 5 bytes.
    return v["state"]["main"]["input"] == std::string("\xEF\xBF\xBD\0X", 5);
  }));
  // Past 1 MiB without a line end the bytes go, then decoding resumes.
  sim.knobs({{"drip_ms", 0}});
  sim.inject("SI" + std::string((1U << 20U) + 65536, 'x'));
  // The leading CR ends what is left of the oversized line, so that MUON is read as a line of its
  // own.
  sim.inject("\rMUON\r");
  const auto muted = Recorder::get().wait_state("sim:split", [](const Json& v) { return v["state"]["main"]["muted"] == true; });
  ASSERT_TRUE(muted);
  // Still the five bytes from before: no part of the oversized line was taken as an input name.
  EXPECT_EQ(muted->payload["state"]["main"]["input"].get<std::string>().size(), 5U);
}

TEST_F(AmpSession, KeepAliveNeverInsideABatch) {
  session::Timings t;
  t.retry = 200ms;
  // Longer than the 50 ms gap but shorter than the 150 ms a tone batch takes, so a keep-alive
  // falls due in the middle of a batch and has to be held back.
  t.keepalive = 70ms;
  session::set_timings(t);
  AmpSimulator sim(dir_.path(), "denon");
  session::select(amp_at(Brand::Denon, sim.port(), "sim:keep"));
  ASSERT_TRUE(sim.wait_for("NSE"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(send(cmd::Treble{i}));
  ASSERT_TRUE(sim.wait_for("PSTONE CTRL ON", 4));
  ASSERT_TRUE(sim.wait_for("PSTRE ?", 5));  // the hello's, then one per command
  ASSERT_TRUE(sim.wait_for("PW?", 4));      // the hello's, then keep-alives
  const auto all = sim.messages();
  // The hello, then each command's four messages whole.
  bool inside = false;
  int batches = 0;
  // PSTONE CTRL ON opens a batch and PSTRE ? closes it. A second opening before the close would
  // mean that two commands were mixed, and a PW? in between that a keep-alive slipped in.
  for (const auto& m : after(all, denon_hello.size())) {
    if (m == "PSTONE CTRL ON") {
      EXPECT_FALSE(inside);
      inside = true;
      ++batches;
    } else if (inside && m == "PW?") {
      ADD_FAILURE() << "keep-alive inside a batch";
    } else if (m == "PSTRE ?") {
      inside = false;
    }
  }
  EXPECT_EQ(batches, 4);
  // The search skips the first message because the hello itself starts with PW?. The next one must
  // stand at index 13 or later, behind the whole hello.
  const auto first_keepalive = std::find(all.begin() + 1, all.end(), "PW?");
  EXPECT_GE(first_keepalive - all.begin(), static_cast<std::ptrdiff_t>(denon_hello.size()));
}

TEST_F(AmpSession, AClosedConnectionIsRetried) {
  test::LogLines logs;
  AmpSimulator sim(dir_.path(), "denon");
  session::select(amp_at(Brand::Denon, sim.port(), "sim:closed"));
  ASSERT_TRUE(sim.wait_for("NSE"));
  ASSERT_TRUE(Recorder::get().wait_state("sim:closed", connected));
  // Taken before the connection is cut, so the waits below cannot be satisfied by events from
  // before the mark.
  const std::size_t mark = Recorder::get().size();
  sim.close_clients();
  ASSERT_TRUE(Recorder::get().wait_state("sim:closed", [](const Json& v) { return !connected(v); }, mark));
  // The log gives the reason, here a close by the amplifier and not an error.
  EXPECT_TRUE(logs.contains("🎛️  Salon : connexion perdue (fermée par l'ampli)"));
  // This question belongs to the hello, so its second arrival shows that the new connection starts
  // with a full hello again.
  ASSERT_TRUE(sim.wait_for("SSFUN ?", 2));
  ASSERT_TRUE(Recorder::get().wait_state("sim:closed", connected, mark));

  // Refused while the receiver restarts, then reached again.
  const std::size_t refused = Recorder::get().size();
  // Refusing comes before closing; the other way round a quick retry could still get in.
  sim.refuse();
  sim.close_clients();
  ASSERT_TRUE(Recorder::get().wait_state("sim:closed", [](const Json& v) { return !connected(v); }, refused));
  sim.listen();
  ASSERT_TRUE(sim.wait_for("SSFUN ?", 3));
  ASSERT_TRUE(Recorder::get().wait_state("sim:closed", connected, refused));
}

TEST_F(AmpSession, OnkyoHalfFramesAndJunkDecode) {
  AmpSimulator sim(dir_.path(), "onkyo");
  session::select(amp_at(Brand::Onkyo, sim.port(), "onkyo:split"));
  ASSERT_TRUE(sim.wait_for("NTMQSTN"));
  ASSERT_TRUE(Recorder::get().wait_state("onkyo:split", [](const Json& v) { return v["state"]["main"]["input"] == "2B"; }));
  // A frame in two writes with junk, NULs and invalid UTF-8 before it.
  const std::string frame = std::string("ISCP\0\0\0\x10\0\0\0\x0a\x01\0\0\0!1SLI23\x1a\r\n", 26);
  // The first write ends after 11 of the frame's 26 bytes, inside the payload size, so the length
  // is not yet known when the decoder first sees it.
  sim.inject(std::string("\xff\0junk", 6) + frame.substr(0, 11));
  sim.inject(frame.substr(11));
  ASSERT_TRUE(Recorder::get().wait_state("onkyo:split", [](const Json& v) { return v["state"]["main"]["input"] == "23"; }));
  sim.knobs({{"split", true}});
  // The accented letter takes two bytes, so a split between them must not turn it into replacement
  // characters.
  sim.send({"NTIDribbled \xc3\xa9", "AMT01"});
  ASSERT_TRUE(Recorder::get().wait_state("onkyo:split", [](const Json& v) {
    return v["state"]["net"]["track"] == "Dribbled \xc3\xa9" && v["state"]["main"]["muted"] == true;
  }));
}

TEST_F(AmpSession, UnreachableBringsNoEventAndDropsItsCommands) {
  const int port = test::free_loopback_port();
  const std::size_t mark = Recorder::get().size();
  session::select(amp_at(Brand::Denon, port, "sim:far"));
  // The view is there as soon as the amplifier is selected, with the brand's initial values and
  // not connected, even though no event is published.
  const auto v = session::view();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->state.connected);
  EXPECT_EQ(v->caps.volume_max, 98.0F);
  // Sending succeeds while there is no connection. The command is accepted and then dropped, so
  // that it does not reach the receiver much later.
  ASSERT_TRUE(send(cmd::Power{Zone::Main, false}));
  ASSERT_TRUE(send(cmd::Mode{"DIRECT"}));
  std::this_thread::sleep_for(300ms);  // at least one refused attempt and its wait
  EXPECT_TRUE(Recorder::get().states("sim:far", mark).empty());
  AmpSimulator sim(dir_.path(), "denon", port);
  ASSERT_TRUE(Recorder::get().wait_state("sim:far", connected, mark));
  ASSERT_TRUE(sim.wait_for("NSE"));
  ASSERT_TRUE(send(cmd::Mute{Zone::Main, true}));
  // Commands arrive in order, so a kept ZMOFF or MSDIRECT would have come before this one. Waiting
  // for it makes the two zero counts below conclusive.
  ASSERT_TRUE(sim.wait_for("MUON"));
  const auto all = sim.messages();
  EXPECT_EQ(std::count(all.begin(), all.end(), "ZMOFF"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "MSDIRECT"), 0);
}

TEST_F(AmpSession, AReplacedRemoteFallsSilent) {
  AmpSimulator old_sim(dir_.path(), "denon");
  AmpSimulator new_sim(dir_.path(), "onkyo");
  session::select(amp_at(Brand::Denon, old_sim.port(), "sim:old"));
  ASSERT_TRUE(old_sim.wait_for("NSE"));
  ASSERT_TRUE(Recorder::get().wait_state("sim:old", [](const Json& v) { return v["state"]["net"]["lines"].size() == 4; }));
  session::CommandSender old_commands;
  {
    std::lock_guard lock(session::REMOTE.mutex);
    // A copy of the sender, so the test can still use the old channel after its remote has been
    // replaced.
    old_commands = session::REMOTE.remote->commands;
  }
  session::select(amp_at(Brand::Onkyo, new_sim.port(), "onkyo:new"));
  // Checked straight after the switch: the old channel must already refuse commands, without
  // waiting for its connection to end.
  EXPECT_FALSE(old_commands.send(cmd::Bass{1}));
  const std::size_t events_at_switch = Recorder::get().size();
  const std::size_t old_log = old_sim.log().size();
  // Real changes, so they would publish an event if the old remote were still listening.
  old_sim.send({"MUON", "ZMOFF"});
  ASSERT_TRUE(new_sim.wait_for("NTMQSTN"));
  ASSERT_TRUE(Recorder::get().wait_state("onkyo:new", connected));
  ASSERT_TRUE(test::wait_until([&] { return old_sim.clients() == 0; }));
  EXPECT_EQ(old_sim.log().size(), old_log);
  EXPECT_TRUE(Recorder::get().states("sim:old", events_at_switch).empty());
  const auto all = Recorder::get().events();
  // No art was sent in this test, so the switch has no cover to announce.
  for (std::size_t i = events_at_switch; i < all.size(); ++i) EXPECT_NE(all[i].name, "amp-remote-cover");

  const std::size_t mark = Recorder::get().size();
  session::select(std::nullopt);
  EXPECT_FALSE(session::view());
  const auto last = Recorder::get().events();
  ASSERT_GT(last.size(), mark);
  EXPECT_EQ(last[mark].name, "amp-remote-state");
  // Interfaces learn from the null view that no amplifier is selected any more.
  EXPECT_TRUE(last[mark].payload.is_null());
}

TEST_F(AmpSession, DiscoveryOnTheSecondFifthAndEighthFailure) {
  struct Calls {
    std::mutex mutex;
    std::vector<std::int64_t> times;
  };
  // Shared with the discovery hook, which holds its own copy, so the record lives as long as
  // either of them uses it.
  auto calls = std::make_shared<Calls>();
  test::LogLines logs;
  const int port = test::free_loopback_port();
  // Found again at the same address: nothing more happens.
  session::set_discovery([calls, port](std::chrono::milliseconds timeout) {
    EXPECT_EQ(timeout, 100ms);
    std::lock_guard lock(calls->mutex);
    calls->times.push_back(now_ns());
    // The first entry has another id and must be passed over. The second has the right id at the
    // address already in use, which is not a move.
    return std::vector<Amp>{amp_at(Brand::Denon, 9, "other"), amp_at(Brand::Denon, port, "sim:lost")};
  });
  const std::int64_t start = now_ns();
  const std::size_t mark = Recorder::get().size();
  session::select(amp_at(Brand::Denon, port, "sim:lost"));
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard lock(calls->mutex);
    return calls->times.size() >= 3;
  }));
  session::select(std::nullopt);
  {
    std::lock_guard lock(calls->mutex);
    // Each later search waits out at least three failed attempts' pauses.
    EXPECT_GE(calls->times[0] - start, 200'000'000LL);
    EXPECT_GE(calls->times[1] - calls->times[0], 3 * 200'000'000LL);
    EXPECT_GE(calls->times[2] - calls->times[1], 3 * 200'000'000LL);
  }
  EXPECT_TRUE(Recorder::get().states("sim:lost", mark).empty());
  // The log line for a moved receiver must not appear when the address is unchanged.
  EXPECT_FALSE(logs.contains("retrouvé"));
}

TEST_F(AmpSession, AMovedReceiverIsFollowed) {
  test::LogLines logs;
  AmpSimulator sim(dir_.path(), "denon");
  const int wrong = test::free_loopback_port();
  auto calls = std::make_shared<std::atomic<int>>(0);
  session::set_discovery([calls, port = sim.port()](std::chrono::milliseconds) {
    ++*calls;
    return std::vector<Amp>{amp_at(Brand::Denon, port, "sim:moved")};
  });
  // The recorder also holds moves from earlier tests, so only the difference counts.
  const std::size_t moved_before = Recorder::get().moved().size();
  const std::size_t mark = Recorder::get().size();
  session::select(amp_at(Brand::Denon, wrong, "sim:moved"));
  const auto found =
      Recorder::get().wait_state("sim:moved", [&](const Json& v) { return v["amp"]["port"] == sim.port(); }, mark);
  ASSERT_TRUE(found);
  // The new address is published before the connection to it stands, so a view already shows where
  // the session is heading.
  EXPECT_FALSE(connected(found->payload));
  ASSERT_TRUE(sim.wait_for("NSE"));
  // One search is enough: with the right port the next attempt succeeds and no further failures
  // are counted.
  EXPECT_EQ(calls->load(), 1);
  const auto moved = Recorder::get().moved();
  ASSERT_EQ(moved.size(), moved_before + 1);
  EXPECT_EQ(moved.back().port, sim.port());
  EXPECT_EQ(moved.back().name, "Salon");
  const auto v = session::view();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->amp.port, sim.port());
  // Both addresses read the same because the log names the host alone, and here just the port
  // differs.
  EXPECT_TRUE(logs.contains("🎛️  Salon retrouvé à une nouvelle adresse : 127.0.0.1 → 127.0.0.1"));
}

TEST_F(AmpSession, CoverEventIsADataUrlOrNull) {
  // No remote runs here. The function is called directly and publishes before it returns, so the
  // events can be read without waiting.
  session::SharedStatus status;
  const std::size_t mark = Recorder::get().size();
  session::emit_cover(status);
  status.status.cover = Cover{"image/jpeg", {0xFF, 0xD8, 0xFF}};
  session::emit_cover(status);
  status.status.cover = Cover{"text/html", {'<', 'b', '>'}};
  session::emit_cover(status);
  const auto all = Recorder::get().events();
  ASSERT_EQ(all.size(), mark + 3);
  EXPECT_EQ(all[mark].name, "amp-remote-cover");
  EXPECT_TRUE(all[mark].payload.is_null());
  // The three bytes FF D8 FF are the 6-bit values 63, 61, 35 and 63, written as /9j/ with no
  // padding.
  EXPECT_EQ(all[mark + 1].payload, "data:image/jpeg;base64,/9j/");
  // A type the receiver states is never written as it is.
  EXPECT_EQ(all[mark + 2].payload.get<std::string>().rfind("data:application/octet-stream;base64,", 0), 0U);
}

// The Yamaha task against the HTTP simulator.
class YamahaRemote : public AmpSession {
 protected:
  // Starts from fresh timings, so the short retry and discovery times of the base fixture no
  // longer hold. The mark is taken before selecting, so the first event is behind it.
  void start(std::chrono::milliseconds tick) {
    session::Timings t;
    t.yamaha_tick = tick;
    session::set_timings(t);
    mark_ = Recorder::get().size();
    session::select(Amp{"yamaha:1", "Bureau", Brand::Yamaha, "RX-V", "127.0.0.1",
                        static_cast<std::uint16_t>(sim_.port())});
  }
  std::vector<Event> states() { return Recorder::get().states("yamaha:1", mark_); }
  // Waits for a state event after `from` whose view passes `test`.
  std::optional<Event> wait(const std::function<bool(const Json&)>& test, std::size_t from) {
    return Recorder::get().wait_state("yamaha:1", test, from);
  }
  // Paths of the requests logged so far.
  std::vector<std::string> paths() { return sim_.messages(); }

  // The base fixture is built first, so its directory exists when the simulator starts and is
  // removed after the simulator has ended.
  AmpSimulator sim_{dir_.path(), "yamaha"};
  std::size_t mark_ = 0;
};

TEST_F(YamahaRemote, FirstCycleAtOnceThenCommandsAndTheirCycles) {
  // With a tick of one hour, the requests seen below come from the start and from the commands,
  // not from the timer.
  start(std::chrono::hours(1));
  auto first = wait(connected, mark_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload["state"]["main"]["volume"], 60);
  EXPECT_EQ(paths(), (std::vector<std::string>{"system/getFeatures", "system/getNameText", "main/getStatus",
                                               "zone2/getStatus"}));
  sim_.clear();
  std::size_t from = Recorder::get().size();
  // A cursor key on HDMI changes nothing: its request and a cycle, no event.
  ASSERT_TRUE(send(cmd::Nav{NavKey::Menu}));
  ASSERT_TRUE(send(cmd::Volume{Zone::Main, 250.0F}));
  // 250 is limited to 161, the value both the request and the view must show.
  auto loud = wait([](const Json& v) { return v["state"]["main"]["volume"] == 161; }, from);
  ASSERT_TRUE(loud);
  // Each command is followed by a cycle of its own that asks for the two zones alone; features and
  // names are not read again.
  EXPECT_EQ(paths(), (std::vector<std::string>{"main/controlCursor?cursor=setup", "main/getStatus", "zone2/getStatus",
                                               "main/setVolume?volume=161", "main/getStatus", "zone2/getStatus"}));
  // Two cycles ran but one changed something, so there is one event. Together with the first
  // connection that makes two.
  EXPECT_EQ(Recorder::get().states("yamaha:1", from).size(), 1U);
  EXPECT_EQ(states().size(), 2U);
}

TEST_F(YamahaRemote, NewArtGivesTheCoverBeforeTheState) {
  const auto png = test::declared_png(2, 2);
  test::write_bytes(dir_.path() / "cover.png", png);
  sim_.control({{"op", "state"}, {"main", {{"power", "on"}, {"volume", 40}, {"input", "server"}}}});
  start(std::chrono::hours(1));
  ASSERT_TRUE(wait(connected, mark_));
  const std::size_t from = Recorder::get().size();
  sim_.control({{"op", "art"}, {"path", (dir_.path() / "cover.png").string()}, {"url", "/art/cover.png"}});
  // The key press is there to start a cycle; the hourly tick would not look for the new art in
  // time.
  ASSERT_TRUE(send(cmd::Nav{NavKey::Up}));
  ASSERT_TRUE(wait([](const Json& v) { return v["state"]["net"]["cover_rev"] == 1; }, from));
  const auto all = Recorder::get().events();
  ASSERT_GE(all.size(), from + 2);
  // The cover comes directly before the state carrying its revision, so a reader that sees the new
  // revision already has the picture.
  EXPECT_EQ(all[from].name, "amp-remote-cover");
  EXPECT_EQ(all[from].payload.get<std::string>().rfind("data:image/png;base64,", 0), 0U);
  EXPECT_EQ(all[from + 1].name, "amp-remote-state");
}

TEST_F(YamahaRemote, AStallIsOneNotConnectedPublicationThenRecovery) {
  start(100ms);
  ASSERT_TRUE(wait(connected, mark_));
  const std::size_t from = Recorder::get().size();
  // The answer is held for 3.5 seconds against a tick of 100 ms, yet the outage may be published
  // only once.
  sim_.knobs({{"stall_ms", 3500}});
  ASSERT_TRUE(wait([](const Json& v) { return v["state"]["connected"] == false; }, from));
  sim_.knobs({{"stall_ms", 0}});
  ASSERT_TRUE(wait(connected, from));
  const auto seen = Recorder::get().states("yamaha:1", from);
  // Exactly one event for the loss and one for the recovery, in that order.
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_FALSE(connected(seen[0].payload));
  // The names are read again after the failed cycle.
  EXPECT_GE(std::ranges::count(paths(), std::string("system/getFeatures")), 2);
}

}  // namespace
}  // namespace kal::core::amp_remote

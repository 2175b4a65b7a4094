// The sender against a real AirPlay 1 receiver: shairport-sync with
// avahi-daemon in the second namespace of a NetnsPair. Discovery is checked
// against avahi-browse; the sound by the PCM shairport-sync plays, sample
// for sample, plain, encrypted and through packet loss; the now-playing
// messages by its metadata pipe.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <map>
#include <random>
#include <regex>

#include "core/sender/device.hpp"
#include "core/sender/engine.hpp"
#include "support/log_lines.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/shairport.hpp"

namespace {

namespace fs = std::filesystem;
namespace sender = kal::core::sender;
using kal::test::event_deadline;
using kal::test::NetnsPair;
using kal::test::Service;
using kal::test::Shairport;
using kal::test::TempDir;
using kal::test::wait_until;
using namespace std::chrono_literals;

const std::vector<std::string> path_env = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"};

struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> got;
};
// One list for the whole suite, filled by the handler from SetUpTestSuite; both sides must hold
// its mutex.
Events& events() {
  static Events e;
  return e;
}

// Frame `f` of the test signal: two non-zero 16-bit values.
std::pair<std::int16_t, std::int16_t> signal_at(std::uint64_t f) {
  // Seeding from the frame number lets any frame be computed on its own, so the render function
  // and the comparison agree without shared state. Magnitudes run from 1 to 32767, so no value is
  // zero and none is -32768, which the scaling by 32767 could not carry.
  std::mt19937 random(static_cast<std::uint32_t>(f * 2654435761u + 7));
  std::uniform_int_distribution<int> magnitude(1, 32767);
  const auto one = [&] { return static_cast<std::int16_t>(random() & 1 ? magnitude(random) : -magnitude(random)); };
  const auto left = one();
  return {left, one()};
}

// This track ignores flush and seek requests, so it only suits tests that play straight on from
// the start.
sender::Track signal_track() {
  auto atomics = kal::core::audio_output::PlaybackAtomics::create();
  auto state = kal::core::audio_output::DecodeSharedState::create(2);
  sender::Track t;
  t.atomics = atomics;
  t.state = state;
  t.render = [atomics](std::span<float> out) {
    std::uint64_t f = atomics.frames_played->load();
    for (std::size_t i = 0; i < out.size(); i += 2, ++f) {
      const auto [l, r] = signal_at(f);
      out[i] = static_cast<float>(l) / 32767.0f;
      // Scaled by the same 32767 that bounds the signal, so a value can come back as the very same
      // integer.
      out[i + 1] = static_cast<float>(r) / 32767.0f;
    }
    atomics.frames_played->fetch_add(out.size() / 2);
  };
  return t;
}

// The frames of `pcm` from byte `from`, past the silent lead-in (the
// receiver drops what is late at the start), compared with the signal from
// the frame the sound starts with; the number of equal frames in a row.
std::size_t matching_frames(const std::string& pcm, std::size_t from, std::size_t want) {
  using Frame = std::pair<std::int16_t, std::int16_t>;
  const auto frame = [&](std::size_t at) {
    const auto s = [&](std::size_t b) {
      // The capture is read as 16-bit little-endian values, two bytes left and then two bytes
      // right for each frame.
      return static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[b]) | static_cast<std::uint8_t>(pcm[b + 1]) << 8);
    };
    return Frame{s(at), s(at + 2)};
  };
  // Maps each of the first 3 s of frames, 132300 of them, to its position, so that the sound may
  // start anywhere in that span. It is static because generating them on every poll would be slow.
  // If two frames are equal, emplace keeps the earlier one.
  static const std::map<Frame, std::uint64_t> start_of = [] {
    std::map<Frame, std::uint64_t> m;
    for (std::uint64_t k = 0; k < 3 * 44100; ++k) m.emplace(signal_at(k), k);
    return m;
  }();
  // `from` must lie on a frame boundary, as the scan moves by 4 bytes. Frames below 64 on both
  // channels count as silence; a signal frame that quiet is skipped too, which only moves the
  // start to the next frame.
  std::size_t at = from;
  while (at + 4 <= pcm.size() && std::abs(frame(at).first) < 64 && std::abs(frame(at).second) < 64) at += 4;
  // No sound yet, which counts as no match, so the caller can simply poll again.
  if (at + 4 > pcm.size()) return 0;
  const auto found = start_of.find(frame(at));
  if (found == start_of.end()) return 0;
  std::size_t n = 0;
  // Stops at `want` frames, at the last whole frame captured or at the first difference, so one
  // wrong sample limits the result to what came before it.
  for (; n < want && at + 4 * (n + 1) <= pcm.size(); ++n)
    if (frame(at + 4 * n) != signal_at(found->second + n)) break;
  return n;
}

class AirplayNetns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // Each missing requirement leaves its reason in skip_ and returns early, so the tests are
    // skipped and the pointers below stay null.
    if (!net_->ready()) {
      skip_ = net_->error();
      return;
    }
    if (!fs::exists("/usr/bin/shairport-sync") || !fs::exists("/usr/sbin/avahi-daemon")) {
      skip_ = "shairport-sync or avahi-daemon is not installed";
      return;
    }
    // An empty string means success here. The receiver and the sender are set up only after this
    // call, since both depend on the network it enters.
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    dir_ = new TempDir;
    receiver_ = new Shairport(*net_, dir_->path());
    sender::install();
    sender::APP().set([](std::string_view name, std::string payload) {
      std::lock_guard lock(events().mutex);
      events().got.emplace_back(std::string(name), std::move(payload));
    });
  }
  static void TearDownTestSuite() {
    // The engine is closed while its receiver still runs. The rest goes in reverse order of
    // creation: the published record, the receiver, its directory, then the namespaces. Deleting
    // the null pointers of a skipped suite does nothing.
    sender::drop_running_engine();
    delete encrypted_;
    delete receiver_;
    delete dir_;
    delete net_;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the next line does not touch receiver_ when it was never
    // created.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(receiver_->error().empty()) << receiver_->error();
  }

  static std::vector<sender::AirplayDevice> discover() { return sender::device::discover(3s); }
  // Repeats the 3 s discovery up to five times, since an answer over UDP can be missed. Both name
  // and encryption must match, because one receiver is announced twice with different settings.
  static std::optional<sender::AirplayDevice> find(std::string_view name, bool encrypted) {
    for (int attempt = 0; attempt < 5; ++attempt)
      for (auto& d : discover())
        if (d.name == name && d.encrypted == encrypted) return d;
    return std::nullopt;
  }

  // Plays the signal on `device` until the capture holds `seconds` of it;
  // the frames that matched.
  static std::size_t play_signal(const sender::AirplayDevice& device, double seconds) {
    // The capture keeps growing from test to test, so only the bytes after this point belong to
    // this playback.
    const std::size_t from = receiver_->capture().size();
    auto id = sender::open_attach(device, signal_track());
    EXPECT_TRUE(id) << id.error();
    if (!id) return 0;
    // 5 seconds are 220500 frames.
    const auto want = static_cast<std::size_t>(seconds * 44100);
    std::size_t matched = 0;
    wait_until([&] {
      const std::string pcm = receiver_->capture();
      matched = matching_frames(pcm, from, want);
      // Ends on a full match, or early when a match has broken off although the capture already
      // holds the wanted frames plus 3 s more. For 5 s that is over 1411200 bytes. With no match
      // at all it keeps polling until the deadline.
      return matched >= want || (matched < want && matched > 0 && pcm.size() > from + 4 * (want + 3 * 44100));
    }, event_deadline, 200ms);
    sender::detach(*id);
    // Closes the session as well, so the next playback opens its own instead of reusing this one.
    sender::drop_running_engine();
    // Only for the failure message: finds the first loud value on the left channel and prints up
    // to four captured frames from there beside the start of the signal.
    if (matched < want) {
      const std::string pcm = receiver_->capture();
      std::size_t at = from;
      while (at + 4 <= pcm.size() && std::abs(static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[at]) | static_cast<std::uint8_t>(pcm[at + 1]) << 8)) < 64) at += 4;
      std::string seen;
      for (std::size_t i = 0; i < 4 && at + 4 * i + 4 <= pcm.size(); ++i)
        seen += fmt::format(" {}/{}", static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[at + 4 * i]) |
                                                               static_cast<std::uint8_t>(pcm[at + 4 * i + 1]) << 8),
                            static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[at + 4 * i + 2]) |
                                                      static_cast<std::uint8_t>(pcm[at + 4 * i + 3]) << 8));
      ADD_FAILURE() << "capture " << pcm.size() - from << " bytes from " << from << ", sound at " << at << ":" << seen
                    << "; signal " << signal_at(0).first << "/" << signal_at(0).second << " " << signal_at(1).first;
    }
    return matched;
  }

  // Pointers, so that they are created only when the namespaces work and deleted in a chosen
  // order, not at program exit.
  static inline NetnsPair* net_ = nullptr;
  static inline TempDir* dir_ = nullptr;
  static inline Shairport* receiver_ = nullptr;
  // Published by the discovery test and used by the encrypted one, so it stays null if the former
  // did not run.
  static inline Service* encrypted_ = nullptr;
  static inline std::string skip_;
};

// The receiver answers a query from another port than 5353 in at most 512
// bytes: each refused record is published in a run of its own.
TEST_F(AirplayNetns, DiscoveryMatchesAvahiBrowseAndRefusesWhatItCannotUse) {
  const auto browse = [] {
    return kal::test::run_process(receiver_->with_bus({"/usr/bin/avahi-browse", "-rpt", "_raop._tcp"}), path_env).out;
  };
  // A line starting with an equals sign is a resolved record. The label is compared as a prefix,
  // so its first letters are enough.
  const auto resolved = [&](std::string_view label) {
    const std::string out = browse();
    return out.find(std::string("=;kt1;IPv4;") + std::string(label)) != std::string::npos;
  };
  const std::string browsed = browse();
  // "=;kt1;IPv4;{label};{type name};local;{host};{address};{port};{txt}"
  std::smatch m;
  // Captures the label, the port and the TXT strings; the latter run to the end of the line, since
  // a dot does not match a line break.
  ASSERT_TRUE(std::regex_search(browsed, m, std::regex("=;kt1;IPv4;([^;]*Kalvestra[^;]*);[^;]*;local;[^;]*;[^;]*;(\\d+);(.*)")))
      << browsed;
  // avahi-browse writes special characters as a backslash and three decimal digits: \064 is the at
  // sign and \032 a space. They are turned back so that the label can be compared with the device
  // id.
  const std::string label = std::regex_replace(std::regex_replace(m[1].str(), std::regex("\\\\064"), "@"),
                                               std::regex("\\\\032"), " ");
  const auto devices = discover();
  ASSERT_EQ(devices.size(), 1u);
  const auto& plain = devices[0];
  EXPECT_EQ(plain.name, "Kalvestra Test");
  EXPECT_EQ(plain.id, "airplay:" + label);
  EXPECT_EQ(plain.address, 0x0a4d0002u);  // 10.77.0.2, not the peer's 10.78.0.2
  EXPECT_EQ(plain.port, std::stoi(m[2].str()));
  EXPECT_EQ(plain.model, "ShairportSync");
  EXPECT_FALSE(plain.encrypted);
  EXPECT_NE(m[3].str().find("\"md=0,1,2\""), std::string::npos);
  EXPECT_TRUE(plain.metadata_text && plain.metadata_artwork && plain.metadata_progress);

  // Each record breaks a single rule, so the logged reason can only come from that rule.
  for (const auto& [name, txt, why] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"AA@Locked", "pw=true", "protégé par mot de passe"},
           {"BB@TcpOnly", "tp=TCP", "transport UDP absent"},
           {"CC@NoAlac", "cn=0", "ALAC non accepté"},
           {"DD@Et3", "et=3", "chiffrement non pris en charge"}}) {
    kal::test::LogLines log;
    auto published = receiver_->publish(name, 5000, {txt});
    // Waits until avahi shows the record, or a discovery could run before it is announced. Two
    // letters are enough and avoid the escaped at sign.
    ASSERT_TRUE(wait_until([&] { return resolved(name.substr(0, 2)); })) << name;
    bool refused = false;
    // A refused record appears only in the log, so the discovery is repeated until its message is
    // there, at most three times.
    for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
      discover();
      refused = log.contains(fmt::format("📡 AirPlay ignoré ({}) : {}", name, why));
    }
    EXPECT_TRUE(refused) << name;
    // Withdrawn before the next record is published.
    published.stop();
  }
  // Kept for the encrypted test: the same receiver, announced with et=1.
  encrypted_ = new Service(receiver_->publish("EE@Chiffré", 5000, {"et=1", "cn=0,1", "tp=UDP", "md=0"}));
  ASSERT_TRUE(wait_until([&] { return resolved("EE"); }));
  // Lists 1 but not 0 under et, which makes the device an encrypted one.
  EXPECT_TRUE(find("Chiffré", true));
}

TEST_F(AirplayNetns, TheSignalArrivesSampleForSample) {
  const auto device = find("Kalvestra Test", false);
  ASSERT_TRUE(device);
  const std::size_t want = 5 * 44100;
  // play_signal never returns more than the wanted number, so equality means that every frame
  // matched.
  EXPECT_EQ(play_signal(*device, 5.0), want) << receiver_->log();
}

TEST_F(AirplayNetns, EncryptedAndThroughLossTheSignalArrivesWhole) {
  // Relies on the tests running in the order they are written, which is the default of GoogleTest.
  ASSERT_NE(encrypted_, nullptr) << "the encrypted record comes from the discovery test";
  const auto device = find("Chiffré", true);
  ASSERT_TRUE(device);
  const std::size_t want = 5 * 44100;
  // Played once without loss first, so that a failure of the encryption can be told from one of
  // the resends.
  EXPECT_EQ(play_signal(*device, 5.0), want) << receiver_->log();

  // Every 50th audio packet dropped on its way in: the resends fill the gaps.
  const auto nft = [&](std::vector<std::string> args) {
    // The arguments are a copy, so putting the program in front leaves the caller's list alone.
    args.insert(args.begin(), "/usr/sbin/nft");
    return net_->run_in_second(args);
  };
  ASSERT_EQ(nft({"add", "table", "ip", "kal_loss"}).status, 0);
  ASSERT_EQ(nft({"add", "chain", "ip", "kal_loss", "input", "{ type filter hook input priority 0 ; }"}).status, 0);
  // The length in a UDP header includes its own 8 bytes: 8 + 12 + 1416 = 1436. The rule therefore
  // picks full audio packets and lets the short control packets through.
  ASSERT_EQ(nft({"add", "rule", "ip", "kal_loss", "input", "udp", "length", "1436", "numgen", "inc", "mod", "50",
                 "==", "0", "counter", "drop"}).status, 0);
  const std::size_t lossy = play_signal(*device, 5.0);
  // The counter is read before the table is deleted, which would discard it.
  const std::string counted = nft({"list", "table", "ip", "kal_loss"}).out;
  std::smatch dropped;
  ASSERT_TRUE(std::regex_search(counted, dropped, std::regex("packets (\\d+)"))) << counted;
  // 5 s are about 626 packets, so roughly 12 should be dropped; at least 5 proves that the rule
  // was at work.
  EXPECT_GE(std::stoi(dropped[1].str()), 5);
  // Removed before the result is checked, so that the following test runs without loss.
  nft({"delete", "table", "ip", "kal_loss"});
  EXPECT_EQ(lossy, want) << receiver_->log();
}

// Tags and a cover made by sox, metaflac and ImageMagick; the metadata pipe
// then holds the text, a JPEG within 600 px and the progress span.
TEST_F(AirplayNetns, NowPlayingReachesTheReceiverAndALostReceiverStopsThePlayback) {
  const auto device = find("Kalvestra Test", false);
  ASSERT_TRUE(device);
  const fs::path flac = dir_->path() / "song.flac", cover = dir_->path() / "cover.png";
  // The 3 s of this file set the span expected in the progress message; its sound is not played,
  // as the track still carries the test signal.
  ASSERT_EQ(kal::test::run_process({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", flac.string(),
                                    "synth", "3", "sine", "440"}, path_env).status, 0);
  // Larger than 600 pixels, so that the cover has to be scaled down.
  ASSERT_EQ(kal::test::run_process({"/usr/bin/convert", "-size", "900x700", "xc:orange", cover.string()}, path_env)
                .status, 0);
  ASSERT_EQ(kal::test::run_process({"/usr/bin/metaflac", "--set-tag=TITLE=Le Titre", "--set-tag=ARTIST=L'Artiste",
                                    "--set-tag=ALBUM=L'Album", "--import-picture-from=" + cover.string(),
                                    flac.string()}, path_env).status, 0);
  sender::select(*device);
  sender::now_playing(flac.string());
  // The tags are waited for before the playback opens, so that they are there when the session
  // sends its messages.
  ASSERT_TRUE(wait_until([] {
    auto& slot = sender::NOW_PLAYING();
    std::lock_guard lock(slot.mutex);
    return slot.value.has_value();
  }));
  auto track = signal_track();
  auto atomics = track.atomics;
  ASSERT_TRUE(sender::open_attach(*device, std::move(track)));

  // Finds the first entry with the given code, written in hex, and decodes its data. It gives
  // nothing while the closing tag is missing, so a half-written entry is polled again.
  const auto item = [](const std::string& meta, const char* code_hex) -> std::optional<std::string> {
    const auto at = meta.find(std::string("<code>") + code_hex + "</code>");
    if (at == std::string::npos) return std::nullopt;
    const auto data = meta.find("<data encoding=\"base64\">", at);
    const auto end = meta.find("</data>", data);
    if (data == std::string::npos || end == std::string::npos) return std::nullopt;
    // 24 is the length of the opening data tag.
    std::string b64 = meta.substr(data + 24, end - data - 24);
    // A line break inside the text would make EVP_DecodeBlock fail.
    b64.erase(std::remove_if(b64.begin(), b64.end(), [](char c) { return c == '\n' || c == '\r'; }), b64.end());
    // Base64 turns four characters into three bytes, so a buffer the size of the text is large
    // enough.
    std::string out(b64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    // EVP_DecodeBlock counts padding as data: "TGU=" gives 3 bytes although only "Le" was encoded.
    // Each equals sign among the last two characters therefore takes one byte off.
    out.resize(static_cast<std::size_t>(std::max(n, 0)) - std::count(b64.end() - std::min<std::size_t>(2, b64.size()), b64.end(), '='));
    return out;
  };
  ASSERT_TRUE(wait_until([&] {
    const auto meta = receiver_->metadata();
    return item(meta, "6d696e6d") && item(meta, "50494354") && item(meta, "70726772");
  })) << receiver_->metadata().substr(0, 4000);
  const auto meta = receiver_->metadata();
  EXPECT_EQ(item(meta, "6d696e6d"), "Le Titre");
  EXPECT_EQ(item(meta, "61736172"), "L'Artiste");
  EXPECT_EQ(item(meta, "6173616c"), "L'Album");
  // Dereferenced without a check because the wait above has already seen this entry.
  const std::string jpeg = *item(meta, "50494354");
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  const fs::path picture = dir_->path() / "picture.jpg";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // identify reads it.
  std::ofstream(picture, std::ios::binary) << jpeg;
  const auto size = kal::test::run_process({"/usr/bin/identify", "-format", "%w %h", picture.string()}, path_env).out;
  // The longer side goes from 900 to 600 and the other follows: 700 * 600 / 900 is 466.7, rounded
  // to 467.
  EXPECT_EQ(size, "600 467");
  const std::string progress = *item(meta, "70726772");  // "start/current/end"
  const auto first = progress.find('/'), last = progress.rfind('/');
  ASSERT_NE(first, last) << progress;
  // The start is an arbitrary RTP time, so only the difference is checked: 3 s, or 132300 frames.
  EXPECT_EQ(std::stoull(progress.substr(last + 1)) - std::stoull(progress.substr(0, first)), 3u * 44100u);

  // The receiver vanishes: the playback stops with an error event.
  receiver_->kill();
  // The receiver is gone from here on, so this test has to stay the last of the suite.
  ASSERT_TRUE(wait_until([&] { return atomics.stop_requested->load(); }));
  std::lock_guard lock(events().mutex);
  ASSERT_FALSE(events().got.empty());
  EXPECT_EQ(events().got.back().first, "network-player-error");
  // Only the beginning is compared, since the reason after it depends on which exchange failed
  // first.
  EXPECT_TRUE(events().got.back().second.starts_with("\"AirPlay — Kalvestra Test : ")) << events().got.back().second;
  // Clears the selected device, which is shared by the whole program.
  sender::select(std::nullopt);
}

}  // namespace

// Episodes and remote tracks played while they download: FLAC and MP3 files
// made by ffmpeg, served by nginx or the Subsonic front at a limited rate
// (range requests unlimited), read through the growing file by the demuxer
// and by the program's play thread into a capture output, compared with
// ffmpeg's own decode of the source.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <thread>

#include "app/audio_startup.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/podcast/download/growing_file.hpp"
#include "core/subsonic/stream.hpp"
#include "platform/ffmpeg/decoder.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "platform/paths/paths.hpp"
#include "migrations/migrations_support.hpp"
#include "service/external_server/track_service.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_lines.hpp"
#include "support/null_output_port.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"
#include "support/web_peers.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
namespace ff = kal::platform::ffmpeg;
using namespace std::chrono_literals;

// Upper bound for each wait. Four seconds of 16-bit stereo are at most 4 × 44100 × 4 = 705,600
// bytes of samples, under three seconds at 256 KiB/s, so reaching it means something is stuck.
constexpr auto deadline = 60s;

// White noise (so it compresses little) of `seconds`, encoded by ffmpeg.
fs::path noise(const fs::path& dir, const std::string& name, double seconds, const std::vector<std::string>& codec) {
  // Fixed seeds make the noise repeatable. Two different ones keep left and right unlike each
  // other, so swapped or doubled channels show up in the comparison.
  const fs::path out = dir / name;
  const std::string d = std::to_string(seconds);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-filter_complex",
                                   "anoisesrc=r=44100:a=0.5:seed=1:d=" + d + "[l];anoisesrc=r=44100:a=0.5:seed=2:d=" +
                                       d + "[r];[l][r]amerge=inputs=2"};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(out.string());
  const auto made = kal::test::run_process(argv, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(made.status, 0) << made.err;
  return out;
}

// Interleaved stereo floats, so four seconds give about 4 × 44100 × 2 = 352,800 values. Positions
// in this vector count floats, and a frame is two of them.
std::vector<float> reference(const fs::path& file) {
  std::string error;
  auto samples = kal::test::ffmpeg_f32le(file, &error);
  EXPECT_EQ(error, "");
  return samples;
}

// What one decoding run needs together: the opened input, the index of its audio stream, and the
// decoder made from that stream's parameters.
struct Decoding {
  ff::FormatInput input;
  int stream;
  ff::CodecContext decoder;
};

// Failures are recorded with ADD_FAILURE and an empty result, since gtest's ASSERT macros work in
// void functions only. Callers assert on the result before using it.
std::optional<Decoding> open_decoding(std::shared_ptr<ff::ByteSource> source, const std::string& extension) {
  auto input = ff::FormatInput::open(std::move(source), extension);
  if (!input) {
    ADD_FAILURE() << input.error();
    return std::nullopt;
  }
  // Probing comes before the choice of stream: formats may reveal their streams and codec
  // parameters only once packets have been read, and the decoder is built from those parameters.
  if (auto info = input->find_stream_info(); !info) {
    ADD_FAILURE() << info.error();
    return std::nullopt;
  }
  const int stream = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  auto decoder = kal::core::audio_player::codec_registry().make_decoder(*(*input)->streams[stream]);
  if (!decoder) {
    ADD_FAILURE() << decoder.error();
    return std::nullopt;
  }
  return Decoding{std::move(*input), stream, std::move(*decoder)};
}

// Up to `packets` packets (all when negative) decoded to interleaved floats;
// the reading's failure other than the end in `failure`.
std::vector<float> decode(Decoding& o, std::string* failure, int packets = -1) {
  std::vector<float> out;
  ff::Packet packet;
  ff::Frame frame;
  // Takes out the frames that are ready and stops when the decoder wants more input, has ended or
  // fails. The bound keeps a decoder that never stops from hanging the test.
  auto drain = [&] {
    for (int i = 0; i < 100000; ++i) {
      auto got = o.decoder.receive_frame(frame);
      if (!got || *got != ff::ReceiveStatus::Frame) return;
      kal::core::audio_player::append_interleaved(*frame.get(), out);
    }
  };
  int used = 0;
  // `used` starts at 0 and only grows, so a limit of -1 is never met and the loop runs to the end
  // of the input. Packets of other streams, such as a cover picture, are not counted.
  for (int i = 0; i < 1'000'000 && used != packets; ++i) {
    if (auto read = o.input.read_packet(packet); !read) {
      // The end of the file and a read error both finish here. The null packet then puts the
      // decoder in draining mode, without which the last frames it still holds would be missing
      // from the result.
      if (read.error() != "End of file") *failure = read.error();
      (void)o.decoder.send_packet(nullptr);
      drain();
      return out;
    }
    if (packet->stream_index != o.stream) continue;
    ++used;
    // A false result means the decoder had no room and did not take the packet; draining makes
    // room and the same packet is offered again. Acceptance or an error ends the attempts.
    for (int k = 0; k < 100; ++k) {
      auto sent = o.decoder.send_packet(packet.get());
      drain();
      if (!sent || *sent) break;
    }
  }
  // Reached when the packet limit stops the loop. The decoder is not flushed here, so the result
  // may be shorter than the packets read, and callers compare just as many samples as they got.
  return out;
}

// Offsets and count are in floats, not frames. A range that overruns either vector gives false
// instead of reading past its end, and the comparison is bit for bit, with no tolerance for
// rounding.
bool same(const std::vector<float>& a, std::size_t a_from, const std::vector<float>& b, std::size_t b_from,
          std::size_t count) {
  return a.size() >= a_from + count && b.size() >= b_from + count &&
         std::memcmp(a.data() + a_from, b.data() + b_from, count * sizeof(float)) == 0;
}

// What the program's play thread sends to a capture output for `path`,
// played to its end.
std::vector<float> play_captured(const std::string& path) {
  // Starts from the program's own services and replaces just the output, before the play thread is
  // made from them. The port runs at the 44100 Hz of the noise, so captured samples can be
  // compared one for one.
  auto services = kal::app::program_playback_services();
  kal::test::NullPortSettings settings;
  settings.rate = 44100;
  auto port = std::make_shared<kal::test::NullOutputPort>(settings);
  services->outputs = port;
  kal::core::audio_player::AudioPlayer player;
  auto started = player.play_file(path, [](std::string_view, std::string) {},
                                  kal::core::audio_player::make_play_thread(services));
  // An error and a plain false both count as not started. The empty vector returned then also
  // fails the caller's size check.
  if (!started || !*started) {
    ADD_FAILURE() << "not started: " << path;
    return {};
  }
  const auto session = player.current_session();
  EXPECT_NE(session, nullptr);
  if (session) {
    // The capture is complete only once the play thread has finished; a snapshot taken earlier
    // would hold just the beginning of the track.
    EXPECT_TRUE(kal::test::wait_until([&] { return !session->thread_running.load(); }, deadline));
  }
  std::vector<float> got;
  // Copied before the player is stopped. Without any capture the result stays empty.
  if (port->last_capture()) got = port->last_capture()->snapshot();
  player.stop();
  return got;
}

// One web folder is served under two paths that differ in speed. Tests put their source in root_,
// start a download into the episode folder and read the target while it grows; wait_end comes
// before any look at the finished file.
class DownloadPlayback : public ::testing::Test {
 protected:
  DownloadPlayback()
      : nginx_(dir_.path(), root_,
               "    location /r256/ { alias " + root_.string() +
                   "/; limit_rate 256k; if ($http_range) { limit_rate 0; } }\n"
                   "    location /r64/ { alias " +
                   root_.string() + "/; limit_rate 64k; if ($http_range) { limit_rate 0; } }\n") {
    // Set before app_data_dir() is asked below, so that the episode folder lies inside this test's
    // temporary directory.
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    // The table of durations belongs to the process, so entries from an earlier test are dropped.
    dl::durations() = {};
    episodes_ = kal::platform::paths::app_data_dir() / "podcasts";
  }

  // Static because it runs while the members are still being initialised. It creates the folder as
  // well as naming it, so the folder is there when nginx starts.
  static fs::path make_root(const fs::path& dir) {
    fs::create_directories(dir / "www");
    return dir / "www";
  }

  // Starts the download of `name` at `rate` ("r256", "r64") and waits for
  // its first bytes.
  std::shared_ptr<dl::Download> start(const std::string& rate, const std::string& name,
                                      std::optional<double> duration = std::nullopt) {
    // Returns with at least one byte received, so a reader opened next finds a running download.
    // At these rates nearly all of the file is still to come.
    auto d = dl::start(nginx_.base() + "/" + rate + "/" + name, episodes_ / name, duration, {});
    EXPECT_TRUE(d->wait_for(1, deadline));
    return d;
  }

  static void wait_end(const std::shared_ptr<dl::Download>& d) {
    (void)d->wait_for(std::numeric_limits<std::uint64_t>::max(), deadline);
    // Leaving the table of running downloads marks the end, for a completed transfer and a
    // cancelled one alike. The byte count asked for above cannot be reached by a file, hence its
    // ignored result.
    EXPECT_TRUE(kal::test::wait_until([&] { return dl::get(d->target) == nullptr; }, deadline));
  }

  // Declaration order matters: root_ is made inside dir_, and the configuration of nginx_ names
  // root_. Destruction runs the other way, so the server goes before the folder it serves.
  kal::test::TempDir dir_;
  const fs::path root_ = make_root(dir_.path());
  kal::test::Nginx nginx_;
  fs::path episodes_;
};

// Decoding starts after the first byte and outruns the limited transfer, so the reader has to wait
// for data again and again without reporting an early end or a gap.
TEST_F(DownloadPlayback, TheDemuxerReadsTheGrowingFileAsFfmpegDecodesTheSource) {
  struct Case {
    const char* name;
    double seconds;
    std::vector<std::string> codec;
  };
  const Case cases[] = {
      {"noise.flac", 4.0, {"-c:a", "flac", "-sample_fmt", "s16"}},
      {"noise.mp3", 8.0, {"-c:a", "libmp3lame", "-b:a", "320k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = noise(root_, c.name, c.seconds, c.codec);
    const auto expected = reference(source);
    // Guards the comparison below: with an empty reference, two empty vectors would count as
    // equal. 44100 floats are half a second of stereo.
    ASSERT_GT(expected.size(), 44100u);

    auto d = start("r256", c.name);
    auto opened = dl::reader(d->target);
    ASSERT_TRUE(opened) << opened.error().text;
    // Checked apart from the error, since a successful result can still hold a null pointer.
    ASSERT_NE(*opened, nullptr);
    // The reader is handed over to the input. The format hint is the extension without its dot:
    // ".flac" becomes "flac".
    auto o = open_decoding(std::shared_ptr<ff::ByteSource>(std::move(*opened)), fs::path(c.name).extension().string().substr(1));
    ASSERT_TRUE(o);
    std::string failure;
    const auto got = decode(*o, &failure);
    EXPECT_EQ(failure, "");
    // Both checks are needed: the comparison below looks at the expected length alone and would
    // accept extra samples at the end.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(same(got, 0, expected, 0, expected.size()));
    wait_end(d);
    EXPECT_EQ(kal::test::read_file(d->target), kal::test::read_file(source));
  }
}

// A seek to 80 % of a file downloading at 64 kB/s lands in range blocks: the
// samples after the landing are ffmpeg's, long before the transfer gets there.
// The demuxer bisects between the start and its first guess, so the file is
// long enough that even half of the target lies over 1 MiB ahead.
TEST_F(DownloadPlayback, ASeekFarAheadIsServedByRangeBlocks) {
  const fs::path source = noise(root_, "long.flac", 36.0, {"-c:a", "flac", "-sample_fmt", "s16"});
  const auto expected = reference(source);
  const std::uint64_t size = fs::file_size(source);
  // At least 5,000,000 bytes put the 80 % point past 4,000,000 and half of that past 2,000,000,
  // well over 1 MiB (1,048,576) from the start.
  ASSERT_GT(size, 5'000'000u);

  auto d = start("r64", "long.flac");
  auto opened = dl::reader(d->target);
  ASSERT_TRUE(opened) << opened.error().text;
  ASSERT_NE(*opened, nullptr);
  auto o = open_decoding(std::shared_ptr<ff::ByteSource>(std::move(*opened)), "flac");
  ASSERT_TRUE(o);
  // Two floats make a frame: 36 s are 1,587,600 frames, and the target at 80 % is frame 1,270,080.
  const std::int64_t frames = static_cast<std::int64_t>(expected.size() / 2);
  // The decoder is passed along because it still holds state from before the jump. The landing
  // must be at or before the target and less than one second early, here between frames 1,225,980
  // and 1,270,080.
  auto landing = o->input.seek(o->stream, frames * 8 / 10, ff::SeekMode::Accurate, o->decoder.get());
  ASSERT_TRUE(landing) << landing.error();
  EXPECT_LE(*landing, frames * 8 / 10);
  EXPECT_GT(*landing, frames * 8 / 10 - 44100);
  std::string failure;
  // Forty packets are enough to prove the position. Reading on to the end would ask for a large
  // part of the file.
  const auto got = decode(*o, &failure, 40);
  EXPECT_EQ(failure, "");
  ASSERT_GT(got.size(), 44100u);
  // The landing counts frames and the vector holds floats, hence the factor of two.
  EXPECT_TRUE(same(got, 0, expected, static_cast<std::size_t>(*landing) * 2, got.size()));
  // The transfer is far behind; the bytes came from range requests besides
  // the last block's.
  EXPECT_LT(d->progress().first + dl::far_ahead, size * 8 / 10);
  std::size_t ranges = 0;
  const std::string log = nginx_.access_log();
  // 206 is the HTTP status for partial content. The spaces around it keep a byte count such as
  // 12063 from being taken for one.
  for (std::size_t at = log.find(" 206 "); at != std::string::npos; at = log.find(" 206 ", at + 1)) ++ranges;
  EXPECT_GE(ranges, 2u);
  EXPECT_TRUE(d->ranges_ok.load());

  // At 64 KiB/s, 5,000,000 bytes need about 76 seconds, more than the deadline, so the transfer is
  // cancelled rather than awaited. A cancelled download must also take its partial file with it.
  d->cancelled = true;
  wait_end(d);
  EXPECT_FALSE(fs::exists(d->partial));
}

// The program's play thread plays an episode path while it downloads, through
// its growing file, exactly as ffmpeg decodes the source.
TEST_F(DownloadPlayback, ThePlayThreadPlaysAnEpisodeWhileItDownloads) {
  const fs::path source = noise(root_, "episode.flac", 4.0, {"-c:a", "flac", "-sample_fmt", "s16"});
  const auto expected = reference(source);
  kal::test::LogLines log;
  auto services = kal::app::program_playback_services();
  kal::test::NullPortSettings settings;
  settings.rate = 44100;
  auto port = std::make_shared<kal::test::NullOutputPort>(settings);
  services->outputs = port;

  // The duration given is 4.5 s while the audio lasts 4 s, so finding 4.5 below shows that the
  // value came from this call and not from the file.
  auto d = start("r256", "episode.flac", 4.5);
  // Same file as the download's target but spelled with "/./", so a plain comparison of path texts
  // would miss the running download.
  const std::string path = episodes_.string() + "/./episode.flac";
  const auto running = services->download(path);
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->duration_seconds, 4.5);
  // The address is compared, not the value: the flag found by path must be the very one inside
  // this download, or cancelling through it would stop nothing.
  EXPECT_EQ(dl::cancel_flag(path).get(), &d->cancelled);

  kal::core::audio_player::AudioPlayer player;
  std::vector<std::string> events;
  // The callback can run on another thread than this one, so both sides lock before touching
  // `events`. It refers to locals of this test and must not be called after they are gone.
  std::mutex events_mutex;
  auto started = player.play_file(
      path,
      [&](std::string_view name, std::string) {
        std::lock_guard lock(events_mutex);
        events.emplace_back(name);
      },
      kal::core::audio_player::make_play_thread(services));
  ASSERT_TRUE(started && *started);
  const auto session = player.current_session();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(kal::test::wait_until([&] { return !session->thread_running.load(); }, deadline));
  // Proves the route. If the file had been complete before play began, the samples would match
  // just as well and the growing file would not have been tested.
  EXPECT_TRUE(log.contains("Lecture pendant le téléchargement"));
  ASSERT_NE(port->last_capture(), nullptr);
  const auto got = port->last_capture()->snapshot();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(same(got, 0, expected, 0, expected.size()));
  {
    std::lock_guard lock(events_mutex);
    ASSERT_FALSE(events.empty());
    // The last event, and not merely one of them: nothing may be reported after the end of the
    // track.
    EXPECT_EQ(events.back(), "playback-ended");
  }
  player.stop();
  wait_end(d);
}

// A remote track path registered while its download runs into the stream
// cache plays through the registry's growing file, as ffmpeg decodes the source.
TEST_F(DownloadPlayback, ThePlayThreadPlaysARegisteredRemoteTrackWhileItDownloads) {
  namespace stream = kal::core::subsonic::stream;
  const fs::path source = noise(root_, "song.flac", 4.0, {"-c:a", "flac", "-sample_fmt", "s16"});
  const auto expected = reference(source);
  kal::test::LogLines log;
  // The 7 is the server part of the remote path registered below. The fixture's start() is not
  // used because it would place the target in the episode folder.
  const fs::path target = stream::cache_root() / "7" / "song-raw.flac";
  auto d = dl::start(nginx_.base() + "/r256/song.flac", target, 4.0, {});
  ASSERT_TRUE(d->wait_for(1, deadline));
  const std::string remote = "remote://7/_/song";
  // Registered while the download runs, so the registry has to lead to the growing file; the
  // complete one is not there yet.
  stream::register_(remote, target.string());

  const auto got = play_captured(remote);
  EXPECT_TRUE(log.contains("Morceau distant lu pendant le téléchargement"));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(same(got, 0, expected, 0, expected.size()));
  // The target is compared with the source only after the download has ended, since until then its
  // content is incomplete.
  wait_end(d);
  EXPECT_EQ(kal::test::read_file(target), kal::test::read_file(source));
  std::lock_guard lock(stream::PREPARED().mutex);
  stream::PREPARED().files.clear();
}

// A Subsonic track prepared for play as the playback command does (its
// first 256 KiB), then played by the play thread while the rest streams in.
TEST_F(DownloadPlayback, APreparedSubsonicTrackPlaysAsFfmpegDecodesItsSource) {
  namespace stream = kal::core::subsonic::stream;
  const fs::path source = noise(root_, "remote.flac", 4.0, {"-c:a", "flac", "-sample_fmt", "s16"});
  const auto expected = reference(source);
  const kal::test::SubsonicFront front(dir_.path() / "front", "http://127.0.0.1:9", "me", "pw", "K");
  // The front answers the stream request with this file at a limited rate, so that most of it is
  // still arriving when play starts.
  front.script(R"({"stream": {"file": ")" + source.string() + R"(", "rate": 300000,)"
               R"( "headers": {"Content-Type": "audio/flac"}}})");
  auto pool = kal::test::open_program_database(dir_.path() / "kalvestra.db");
  // The rows hang together by number: server 7 is named by library 3 and by the remote path. They
  // are inserted parent first, so each row refers to one that already exists.
  kal::test::exec(*pool, "INSERT INTO media_servers (id, profil_id, name, kind, url, username, api_key) VALUES "
                         "(7, 1, 'S', 'subsonic', '" + front.base() + "', 'me', 'K');"
                         "INSERT INTO library (id, profil_id, name, server_id) VALUES (3, 1, 'R', 7);"
                         "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES "
                         "('f', 3, 'remote://7/al/song', 'song', 'flac')");
  const std::string remote = "remote://7/al/song";
  // Has to come before play: it starts the transfer and registers the path, and the play thread
  // finds remote tracks through that registry alone.
  ASSERT_TRUE(kal::service::external_server::track_service::prepare(*pool, remote, 1));
  const auto got = play_captured(remote);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(same(got, 0, expected, 0, expected.size()));
  const fs::path cache = stream::cache_root() / "7" / "song.flac";
  // The transfer may have ended during play. It is then no longer in the table, and there is
  // nothing to wait for.
  if (auto running = dl::get(cache)) wait_end(running);
  EXPECT_EQ(kal::test::read_file(cache), kal::test::read_file(source));
  {
    std::lock_guard lock(stream::PREPARED().mutex);
    stream::PREPARED().files.clear();
  }
  pool->close();
}

}  // namespace

/*
 * Makes audio files and pictures for tests with ffmpeg, sox and mutagen, and reads files back
 * through ffmpeg, ffprobe and mutagen for comparison. Made files live in one temporary directory
 * and are remembered under a key built from their settings, so equal requests share a file. A
 * mutex guards that record but is released while the tools run, which lets make_audio_fixtures()
 * build several files at once. Since files are shared, a test that wants to change one must work
 * on a copy.
 */
#include "support/audio_fixtures.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "support/mutagen.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace fs = std::filesystem;

namespace {

// The mutex guards the other three members. A path enters `files` only once its file is finished,
// so a hit can be used without waiting.
struct Cache {
  std::mutex mutex;
  std::unique_ptr<TempDir> dir;
  std::map<std::string, fs::path> files;
  int next = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The caller must hold the cache's mutex: the directory is created on the first call.
const fs::path& root_locked(Cache& c) {
  if (!c.dir) c.dir = std::make_unique<TempDir>();
  return c.dir->path();
}

// Any setting that changes the made file must be part of the key, or two different fixtures would
// get the same file. The "a:" and "m:" marks keep arguments apart from metadata: the arguments
// -b:a and 128k add "|a:-b:a|a:128k".
std::string key_of(const AudioFixture& f) {
  std::string key = std::string(f.sox ? "sox|" : "") + f.codec + "|" + f.extension + "|" +
                    std::to_string(f.sample_rate) + "|" + std::to_string(f.channels) + "|" +
                    std::to_string(f.seconds) + "|" + f.cover.string() + "|" + f.tag_mode + "|" + f.tag_spec +
                    "|" + f.name;
  for (const auto& a : f.codec_args) key += "|a:" + a;
  for (const auto& [k, v] : f.metadata) key += "|m:" + k + "=" + v;
  return key;
}

// Returns an empty string on success, otherwise a message. The timeout is tested first, so it is
// reported as such whatever the status.
std::string run(const std::vector<std::string>& argv, const fs::path& home) {
  const ProcessResult r = run_process(argv, isolated_env(home), std::chrono::seconds(60));
  if (r.timed_out) return argv[0] + " timed out";
  if (r.status != 0) return argv[0] + " failed (" + std::to_string(r.status) + "): " + r.err;
  return {};
}

}  // namespace

const fs::path& fixture_root() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return root_locked(c);
}

// Looks up the cache, builds the file under a temporary name, tags it if asked, then renames and
// records it. On failure it returns an empty path and records nothing, so a later call tries
// again. Two threads asking for the same new fixture may both build it, each in its own folder;
// each gets a complete file, and the first one recorded serves later calls.
fs::path make_audio_fixture(const AudioFixture& f, std::string* error) {
  Cache& c = cache();
  std::unique_lock lock(c.mutex);
  const std::string key = key_of(f);
  if (auto it = c.files.find(key); it != c.files.end()) return it->second;
  // The number is taken under the lock, so no two builds share a folder: f0, f1 and so on.
  const fs::path folder = root_locked(c) / ("f" + std::to_string(c.next++));
  lock.unlock();

  fs::create_directories(folder);
  const fs::path file = folder / (f.name.empty() ? "audio." + f.extension : f.name);
  // ffmpeg and sox guess the container from the name, which may have no extension.
  const fs::path made = folder / ("made." + f.extension);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=" + std::to_string(f.sample_rate) +
                                       ":duration=" + std::to_string(f.seconds)};
  if (f.sox) {
    // sox applies options to the file name that follows them. Those after -n (no input file)
    // therefore describe the output, and codec_args must come before its name. The codec, cover
    // and metadata fields aren't used here.
    argv = {
        "/usr/bin/sox", "-q", "-n", "-r", std::to_string(f.sample_rate), "-c", std::to_string(f.channels)};
    argv.insert(argv.end(), f.codec_args.begin(), f.codec_args.end());
    argv.insert(argv.end(), {made.string(), "synth", std::to_string(f.seconds), "sine", "440"});
  } else {
    // Once -map is given, ffmpeg no longer picks streams itself, so both the tone and the picture
    // must be mapped. The picture is copied, not encoded again.
    if (!f.cover.empty())
      argv.insert(argv.end(), {"-i", f.cover.string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                               "-disposition:v", "attached_pic", "-metadata:s:v", "comment=Cover (front)"});
    argv.insert(argv.end(),
                {"-ac", std::to_string(f.channels), "-ar", std::to_string(f.sample_rate), "-c:a", f.codec});
    argv.insert(argv.end(), f.codec_args.begin(), f.codec_args.end());
    for (const auto& [k, v] : f.metadata) argv.insert(argv.end(), {"-metadata", k + "=" + v});
    argv.push_back(made.string());
  }
  std::string failure = run(argv, folder);
  // Tagging comes before the rename, while the file still has its extension.
  if (failure.empty() && !f.tag_mode.empty()) failure = mutagen_tag(f.tag_mode, made, f.tag_spec);
  std::error_code ec;
  if (failure.empty()) fs::rename(made, file, ec);
  if (failure.empty() && ec) failure = "rename: " + ec.message();
  if (!failure.empty()) {
    if (error) *error = failure;
    return {};
  }
  lock.lock();
  c.files.emplace(key, file);
  return file;
}

// Builds all fixtures on a group of threads that take the next index under a local mutex. A
// failure doesn't stop the others; the first one recorded is returned, and an empty string means
// that all were made.
std::string make_audio_fixtures(const std::vector<AudioFixture>& fixtures) {
  std::mutex mutex;
  std::string first_error;
  std::size_t next = 0;
  const auto worker = [&] {
    for (;;) {
      std::unique_lock lock(mutex);
      if (next >= fixtures.size()) return;
      const AudioFixture& f = fixtures[next++];
      lock.unlock();
      std::string error;
      // A failed build takes the lock again to record its error; the lock is released when this
      // round of the loop ends.
      if (make_audio_fixture(f, &error).empty()) {
        lock.lock();
        if (first_error.empty()) first_error = error;
      }
    }
  };
  std::vector<std::thread> threads;
  // hardware_concurrency() may return 0 when the number is unknown; there are then still two
  // workers.
  const unsigned count = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  return first_error;
}

// Shares the cache and its counter with the audio fixtures; a 600 by 400 noise JPEG has the key
// "picture|600x400|jpg|noise". Returns an empty path on failure, without the tool's message.
fs::path make_picture(int width, int height, const std::string& extension, bool noise) {
  Cache& c = cache();
  std::unique_lock lock(c.mutex);
  const std::string key = "picture|" + std::to_string(width) + "x" + std::to_string(height) + "|" +
                          extension + (noise ? "|noise" : "");
  if (auto it = c.files.find(key); it != c.files.end()) return it->second;
  const fs::path folder = root_locked(c) / ("p" + std::to_string(c.next++));
  lock.unlock();
  fs::create_directories(folder);
  const fs::path file = folder / ("picture." + extension);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Random pixels compress badly, so noise gives a far larger file than the test pattern at the
  // same size. nullsrc has no end of its own; "-frames:v 1" below stops it after one picture.
  const std::string source =
      noise
          ? "nullsrc=size=" + size + ",format=rgb24,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'"
          : "testsrc=size=" + size + ":duration=1";
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v",   "error",     "-y", "-f",
                                   "lavfi",           "-i",       source, "-frames:v", "1"};
  if (extension == "jpg") argv.insert(argv.end(), {"-q:v", "2"});
  argv.push_back(file.string());
  if (!run(argv, folder).empty()) return {};
  lock.lock();
  c.files.emplace(key, file);
  return file;
}

namespace {

// The raw bytes of ffmpeg's decode of the first audio stream in `format`.
std::optional<std::string> ffmpeg_raw(const fs::path& file, std::string* error,
                                      const std::vector<std::string>& input_args,
                                      const std::vector<std::string>& output_args, const std::string& format) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
  // ffmpeg applies options to the next file named, so input_args must precede -i and output_args
  // must follow it.
  argv.insert(argv.end(), input_args.begin(), input_args.end());
  argv.insert(argv.end(), {"-i", file.string(), "-map", "0:a:0"});
  argv.insert(argv.end(), output_args.begin(), output_args.end());
  argv.insert(argv.end(), {"-f", format, "-"});
  ProcessResult r = run_process(argv, isolated_env(file.parent_path()), std::chrono::seconds(60));
  if (r.status != 0 || r.timed_out) {
    if (error) *error = "ffmpeg failed: " + r.err;
    return std::nullopt;
  }
  // r.out is a member, not a local variable, so without std::move the whole decode would be
  // copied.
  return std::move(r.out);
}

template <class T>
std::vector<T> samples_of(const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  // The division drops an incomplete sample at the end: 10 bytes of float give 2 samples. The
  // bytes are copied as they are, so the requested format must match T and the machine's byte
  // order.
  std::vector<T> out(bytes->size() / sizeof(T));
  std::memcpy(out.data(), bytes->data(), out.size() * sizeof(T));
  return out;
}

}  // namespace

// Samples of all channels are interleaved. An empty result can mean a failure or a stream without
// samples; only a failure writes to `error`.
std::vector<float> ffmpeg_f32le(const fs::path& file, std::string* error, const std::vector<std::string>& input_args,
                                const std::vector<std::string>& output_args) {
  return samples_of<float>(ffmpeg_raw(file, error, input_args, output_args, "f32le"));
}

std::vector<std::int32_t> ffmpeg_s32le(const fs::path& file, std::string* error) {
  return samples_of<std::int32_t>(ffmpeg_raw(file, error, {}, {}, "s32le"));
}

// Gives ffprobe's JSON as text, or an empty string when the tool fails.
std::string ffprobe_json(const fs::path& file) {
  const ProcessResult r = run_process(
      {"/usr/bin/ffprobe", "-v", "error", "-of", "json", "-show_streams", "-show_format", file.string()},
      isolated_env(file.parent_path()), std::chrono::seconds(30));
  return r.status == 0 ? r.out : std::string();
}

// Runs the script's "read" command and hands back its output unparsed; an empty string stands for
// failure here too.
std::string mutagen_read(const fs::path& file) {
  const std::string script = std::string(KAL_SOURCE_DIR) + "/tests/support/mutagen_tag.py";
  const ProcessResult r = run_process({"/usr/bin/python3", script, "read", file.string()},
                                      isolated_env(file.parent_path()), std::chrono::seconds(30));
  return r.status == 0 ? r.out : std::string();
}

}  // namespace kal::test

#pragma once
// Short audio files made in the test run by ffmpeg or sox, with tags and pictures
// written by ffmpeg or mutagen (tests/support/mutagen_tag.py). Each distinct
// fixture is made once per test binary run, in a folder of its own under a
// private temporary directory, so tests can share them and folder covers of
// one never reach another. Safe to call from several threads.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kal::test {

struct AudioFixture {
  // sox starts far faster than ffmpeg: it makes WAV, AIFF, FLAC and Vorbis
  // files, with `codec_args` as its output format options ({"-b", "24"},
  // {"-e", "floating-point"}); `codec`, `metadata` and `cover` are ffmpeg's.
  bool sox = false;
  std::string codec = "flac";      // ffmpeg encoder: libmp3lame, flac, alac, aac, libopus, pcm_s16le, …
  std::string extension = "flac";  // the container, as ffmpeg or sox guess it from the name
  std::vector<std::string> codec_args;  // more output options: {"-b:a", "128k"}, {"-sample_fmt", "s32"}, …
  int sample_rate = 44100;
  int channels = 2;
  double seconds = 1.0;
  std::vector<std::pair<std::string, std::string>> metadata;  // ffmpeg -metadata key=value
  std::filesystem::path cover;  // a front cover ffmpeg attaches (MP3, FLAC, MP4), or empty
  std::string tag_mode;  // mutagen_tag.py mode run after encoding ("vorbis", "mp4", "id3", …), or empty
  std::string tag_spec;  // its JSON spec
  std::string name;      // file name; "audio." + extension when empty
};

// A 48 kHz sine as a 128 kb/s MP3 of `seconds`: a podcast episode.
inline AudioFixture mp3_tone(double seconds) {
  AudioFixture tone;
  tone.codec = "libmp3lame";
  tone.extension = "mp3";
  tone.seconds = seconds;
  tone.sample_rate = 48000;
  tone.codec_args = {"-b:a", "128k"};
  return tone;
}

// The file of `fixture`, made on first request. On failure the path is empty
// and `error` (when given) says why.
std::filesystem::path make_audio_fixture(const AudioFixture& fixture, std::string* error = nullptr);

// Makes several fixtures at once (one ffmpeg per core); the first failure,
// or "" when all were made.
std::string make_audio_fixtures(const std::vector<AudioFixture>& fixtures);

// A picture made by ffmpeg ("png" or "jpg"), cached like the audio files. A
// noisy picture compresses badly: 420×420 noise is about 500 KB as PNG.
std::filesystem::path make_picture(int width, int height, const std::string& extension, bool noise = false);

// The first audio stream of `file` as ffmpeg decodes it to f32le, with
// `input_args` before -i (-c:a libopus …) and `output_args` before -f
// (-af …, -ac …). On failure empty, with `error` set.
std::vector<float> ffmpeg_f32le(const std::filesystem::path& file, std::string* error,
                                const std::vector<std::string>& input_args = {},
                                const std::vector<std::string>& output_args = {});

// The same decode as signed 32-bit integers (-f s32le).
std::vector<std::int32_t> ffmpeg_s32le(const std::filesystem::path& file, std::string* error);

// ffprobe's streams and format of a file, as JSON text ("" on failure).
std::string ffprobe_json(const std::filesystem::path& file);
// mutagen's reading of a file (mutagen_tag.py read), as JSON text ("" on failure).
std::string mutagen_read(const std::filesystem::path& file);

// The private directory the fixtures live in.
const std::filesystem::path& fixture_root();

}  // namespace kal::test

// Replay gain: parsing, modes and limits, and the values read from files
// tagged by ffmpeg and by mutagen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/audio_player/replay_gain.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "support/audio_fixtures.hpp"

namespace {

namespace rg = kal::core::audio_player::replay_gain;
using rg::ReplayGainInfo;
using rg::ReplayGainMode;

// Letter case is ignored, but the text has to match as a whole: " track" and "track " keep their
// space and so fall to Off, as do an absent setting, an empty one and "albums".
TEST(ReplayGain, ParsesModes) {
  struct Case {
    std::optional<std::string_view> text;
    ReplayGainMode want;
  };
  const Case cases[] = {{std::nullopt, ReplayGainMode::Off}, {"", ReplayGainMode::Off},
                        {"track", ReplayGainMode::Track}, {"TRACK", ReplayGainMode::Track},
                        {"Album", ReplayGainMode::Album}, {" track", ReplayGainMode::Off},
                        {"track ", ReplayGainMode::Off},  {"off", ReplayGainMode::Off},
                        {"albums", ReplayGainMode::Off}};
  // The message checks for a value first, because dereferencing an empty optional is undefined.
  for (const Case& c : cases) EXPECT_EQ(rg::parse_or_off(c.text), c.want) << (c.text ? *c.text : "(none)");
  EXPECT_EQ(rg::mode_name(ReplayGainMode::Off), "Off");
  EXPECT_EQ(rg::mode_name(ReplayGainMode::Track), "Track");
  EXPECT_EQ(rg::mode_name(ReplayGainMode::Album), "Album");
}

// The two parsers differ on purpose-built inputs. A gain may carry a unit and be zero or negative,
// while a peak must be a bare, finite number above zero.
TEST(ReplayGain, ParsesGainsAndPeaks) {
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  // The number is read from the front after leading spaces, with a comma accepted as the decimal
  // sign, so "  -7,25 dB " gives -7.25. What follows the number matters little: "6 dB x" is still
  // 6 and "1e" is 1, its unfinished exponent ignored. A second comma ("1,5,0"), hexadecimal, and a
  // value beyond float range ("1e99") give no gain.
  const Case gains[] = {
      {"-6.5 dB", -6.5f}, {"+3.1dB", 3.1f}, {"2 DB", 2.0f}, {"  -7,25 dB ", -7.25f}, {"1e1", 10.0f},
      {"-0.5", -0.5f}, {".5 dB", 0.5f}, {"5.", 5.0f}, {"+0.00 dB", 0.0f}, {"-6.5\xc2\xa0" "dB", -6.5f},
      {"inf", std::nullopt}, {"NaN", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"\xe2\x88\x92" "6 dB", std::nullopt},  // typographic minus
      {"+-3", std::nullopt}, {"1e", 1.0f}, {"1e99", std::nullopt}, {"6 dB x", 6.0f},
      {"1,5,0", std::nullopt}, {"dB", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Case& c : gains) EXPECT_EQ(rg::parse_gain_db(c.text), c.want) << c.text;
  // "0.9 dB" is refused here although the gain parser would take the unit. Zero is refused too;
  // the factor is limited to 1 / peak, which has no value for a zero peak.
  const Case peaks[] = {
      {"0.988", 0.988f}, {"0,988", 0.988f}, {" 1.2 ", 1.2f}, {"+1", 1.0f}, {"0", std::nullopt},
      {"-0.5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0.9 dB", std::nullopt},
      {"", std::nullopt}, {"1e-3", 0.001f},
  };
  for (const Case& c : peaks) EXPECT_EQ(rg::parse_peak(c.text), c.want) << c.text;
}

// Names match without regard to letter case or surrounding spaces. The last tag wins even when it
// can't be parsed: "junk" follows "-4 dB", so the album gain ends up absent instead of staying at
// -4.
TEST(ReplayGain, CustomTagsLastOneWins) {
  const ReplayGainInfo got = rg::from_custom_tags({{" replaygain_track_gain ", "-3 dB"},
                                                   {"REPLAYGAIN_TRACK_PEAK", "0.5"},
                                                   {"ReplayGain_Album_Gain", "-4 dB"},
                                                   {"REPLAYGAIN_ALBUM_GAIN", "junk"},
                                                   {"REPLAYGAIN_ALBUM_PEAK", "0.75"},
                                                   {"TITLE", "1"}});
  // The fields are, in order, track gain, track peak, album gain and album peak.
  EXPECT_EQ(got, (ReplayGainInfo{-3.0f, 0.5f, std::nullopt, 0.75f}));
}

// The preamp is in dB and unchecked here, so cases can pass 40 or NaN and leave the limiting to
// set_preamp_db.
struct Settings {
  ReplayGainMode mode;
  double preamp;
};

// Mode and preamp are process-wide, so both must be set before apply_track, which is given only
// the tag values. They stay set after the call and carry over into what runs next.
float factor(Settings s, const ReplayGainInfo& info) {
  rg::set_mode(s.mode);
  rg::set_preamp_db(s.preamp);
  const float f = rg::apply_track(info);
  // The returned factor must be the very value that was published, hence exact equality.
  EXPECT_EQ(f, rg::CURRENT_FACTOR.load());
  EXPECT_EQ(rg::CURRENT_INFO.load(), info);
  return f;
}

// The expected factor is 10^(dB / 20), with the preamp added to the gain. It is held to 1 / peak
// and to the range 0.01 to 4.
TEST(ReplayGain, FactorByModeWithLimits) {
  const auto none = std::nullopt;
  struct Case {
    const char* label;
    Settings settings;
    ReplayGainInfo info;
    float want;
  };
  // At 6 dB the factor would be about 1.995, and a peak of 0.9 limits it to 1 / 0.9 = 1.11. Album
  // mode with an album gain still uses the track peak if there is no album peak, but track mode
  // that falls back to the album gain ignores the track peak. For the upper limit, 20 + 15 = 35 dB
  // would be about 56 and stops at 4. A preamp of 40 counts as 15, so -10 dB becomes +5 dB.
  const Case cases[] = {
      {"track gain", {ReplayGainMode::Track, 0}, {-7.25f, 0.988f, none, none}, std::pow(10.0f, -7.25f / 20)},
      {"clipping limited", {ReplayGainMode::Track, 0}, {6.0f, 0.9f, none, none}, 1.0f / 0.9f},
      {"album mode, track values", {ReplayGainMode::Album, 0}, {-3.0f, 0.9f, none, none}, std::pow(10.0f, -3.0f / 20)},
      {"album mode, track peak used", {ReplayGainMode::Album, 0}, {-3.0f, 0.9f, 6.0f, none}, 1.0f / 0.9f},
      {"album mode, album peak first", {ReplayGainMode::Album, 0}, {none, 0.5f, 6.0f, 0.25f}, std::pow(10.0f, 6.0f / 20)},
      {"track mode, album gain without peak", {ReplayGainMode::Track, 0}, {none, 0.9f, 6.0f, none},
       std::pow(10.0f, 6.0f / 20)},
      {"track mode, album peak as fallback", {ReplayGainMode::Track, 0}, {6.0f, none, none, 0.9f}, 1.0f / 0.9f},
      {"upper limit", {ReplayGainMode::Track, 15}, {20.0f, none, none, none}, 4.0f},
      {"preamp capped at 15 dB", {ReplayGainMode::Track, 40}, {-10.0f, none, none, none}, std::pow(10.0f, 5.0f / 20)},
      {"lower limit", {ReplayGainMode::Track, 0}, {-60.0f, none, none, none}, 0.01f},
      {"preamp", {ReplayGainMode::Track, -2.5}, {-1.0f, none, none, none}, std::pow(10.0f, -3.5f / 20)},
      {"non-finite preamp is 0 dB", {ReplayGainMode::Track, NAN}, {-1.0f, none, none, none}, std::pow(10.0f, -1.0f / 20)},
      {"no gain", {ReplayGainMode::Album, 0}, {none, 0.5f, none, 0.5f}, 1.0f},
      {"off", {ReplayGainMode::Off, 6}, {-7.0f, 0.5f, -8.0f, 0.5f}, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(factor(c.settings, c.info), c.want) << c.label;
  // A literal checks the formula without std::pow: -7.25 / 20 = -0.3625, and 10^-0.3625 is about
  // 0.434.
  EXPECT_NEAR(factor({ReplayGainMode::Track, 0}, {-7.25f, 0.988f, none, none}), 0.434f, 0.001f);

  // The preamp is kept as a whole number of hundredths of a dB, rounded to nearest: 0.125 dB is
  // 12.5 hundredths and becomes 13.
  rg::set_preamp_db(-3.335);
  EXPECT_EQ(rg::PREAMP_CENTI_DB.load(), -334);
  rg::set_preamp_db(0.125);
  EXPECT_EQ(rg::PREAMP_CENTI_DB.load(), 13);
  // The limit works downwards as well, at -15 dB.
  rg::set_preamp_db(-99);
  EXPECT_EQ(rg::PREAMP_CENTI_DB.load(), -1500);

  // Off resets the factor at once; promote computes like apply_track.
  rg::set_preamp_db(0);
  // The preamp had to return to 0 first. With the -15 dB left from above, the -6 dB gain below
  // would come out as -21 dB.
  rg::set_mode(ReplayGainMode::Track);
  EXPECT_FLOAT_EQ(rg::promote({-6.0f, none, none, none}), std::pow(10.0f, -6.0f / 20));
  rg::set_mode(ReplayGainMode::Off);
  EXPECT_EQ(rg::CURRENT_FACTOR.load(), 1.0f);
  rg::promote({});
  // NaN stands for an absent value in the stored fields, so an empty info must overwrite the old
  // track gain with NaN.
  EXPECT_TRUE(std::isnan(rg::CURRENT_INFO.track_gain.load()));
}

// Writes to `error` only on failure, so the caller must pass an empty string to be able to tell
// success from failure. On failure the returned info is empty.
ReplayGainInfo from_file(const std::filesystem::path& file, std::string* error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "open failed";
    return {};
  }
  // The inner block destroys the input before the descriptor it was opened on is closed. `info` is
  // declared outside so that it outlives the block.
  ReplayGainInfo info;
  {
    auto input = kal::platform::ffmpeg::FormatInput::open(fd, file.filename().string());
    if (input) {
      info = rg::from_metadata(*input->get());
    } else {
      *error = input.error();
    }
  }
  ::close(fd);
  return info;
}

// The same four values are stored in several containers by two taggers and must read back
// identically.
TEST(ReplayGain, FromMetadataOfTaggedFiles) {
  // Mixed-case names and the comma in "-8,5 dB" take the tolerant parsing paths through real
  // files, and 1.02 shows that a peak above 1 is kept.
  const std::vector<std::pair<std::string, std::string>> ffmpeg_tags = {
      {"REPLAYGAIN_TRACK_GAIN", "-7.25 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.988"},
      {"replaygain_album_gain", "-8,5 dB"}, {"REPLAYGAIN_ALBUM_PEAK", "1.02"}};
  const std::string vorbis_spec =
      R"({"fields": [["replaygain_track_gain", "-7.25 dB"], ["REPLAYGAIN_TRACK_PEAK", "0.988"],
                     ["ReplayGain_Album_Gain", "-8,5 dB"], ["REPLAYGAIN_ALBUM_PEAK", "1.02"]]})";
  // MP4 free-form items carry a namespace before the name, yet the values must still be found
  // under the plain names.
  const std::string mp4_spec =
      R"({"fields": [["----:com.apple.iTunes:replaygain_track_gain", "-7.25 dB"],
                     ["----:com.apple.iTunes:replaygain_track_peak", "0.988"],
                     ["----:com.apple.iTunes:REPLAYGAIN_ALBUM_GAIN", "-8,5 dB"],
                     ["----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK", "1.02"]]})";
  // ID3 keeps these values in TXXX frames, where the description serves as the tag name. The TIT2
  // title is an unrelated frame that must not disturb them.
  const std::string id3_spec =
      R"({"version": 3, "frames": [{"id": "TIT2", "text": ["t"]},
          {"id": "TXXX", "desc": "REPLAYGAIN_TRACK_GAIN", "text": ["-7.25 dB"]},
          {"id": "TXXX", "desc": "REPLAYGAIN_TRACK_PEAK", "text": ["0.988"]},
          {"id": "TXXX", "desc": "replaygain_album_gain", "text": ["-8,5 dB"]},
          {"id": "TXXX", "desc": "replaygain_album_peak", "text": ["1.02"]}]})";
  std::vector<kal::test::AudioFixture> fixtures;
  // Tags come either from ffmpeg or from a mode and spec; no call below uses both.
  auto add = [&](std::string name, std::string codec, std::string extension, bool tagged_by_ffmpeg,
                 std::string mode = "", std::string spec = "") {
    kal::test::AudioFixture f;
    f.codec = std::move(codec);
    f.extension = std::move(extension);
    f.seconds = 0.2;
    // The Opus encoder doesn't accept 44100 Hz.
    f.sample_rate = f.codec == "libopus" ? 48000 : 44100;
    if (tagged_by_ffmpeg) f.metadata = ffmpeg_tags;
    f.tag_mode = std::move(mode);
    f.tag_spec = std::move(spec);
    // Uses f.extension because `extension` has already been moved from.
    f.name = "rg_" + name + "." + f.extension;
    fixtures.push_back(f);
  };
  add("ffmpeg_flac", "flac", "flac", true);
  add("ffmpeg_mp3", "libmp3lame", "mp3", true);
  add("ffmpeg_ogg", "libvorbis", "ogg", true);
  add("ffmpeg_opus", "libopus", "opus", true);
  add("mutagen_flac", "flac", "flac", false, "vorbis", vorbis_spec);
  add("mutagen_ogg", "libvorbis", "ogg", false, "vorbis", vorbis_spec);
  add("mutagen_opus", "libopus", "opus", false, "vorbis", vorbis_spec);
  add("mutagen_m4a", "aac", "m4a", false, "mp4", mp4_spec);
  add("mutagen_alac", "alac", "m4a", false, "mp4", mp4_spec);
  add("mutagen_mp3", "libmp3lame", "mp3", false, "id3", id3_spec);
  // The control: a file without these tags must give an empty info.
  add("plain_flac", "flac", "flac", false);
  ASSERT_EQ(kal::test::make_audio_fixtures(fixtures), "");
  const ReplayGainInfo want{-7.25f, 0.988f, -8.5f, 1.02f};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string error;
    const ReplayGainInfo got = from_file(kal::test::make_audio_fixture(f), &error);
    ASSERT_EQ(error, "");
    // The untagged fixture is recognised by its built name, so renaming it above means changing
    // this string too.
    EXPECT_EQ(got, f.name == "rg_plain_flac.flac" ? ReplayGainInfo{} : want);
  }
}

}  // namespace

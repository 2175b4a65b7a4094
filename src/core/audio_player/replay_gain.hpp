#pragma once
// Replay gain: one linear factor per track from the gain and peak values of
// its tags, the user's mode and a pre-amplification. The process-wide
// values are lock-free atomics: the playback threads and the settings
// command write them, the render callback reads CURRENT_FACTOR.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AVFormatContext;

namespace kal::core::audio_player::replay_gain {

enum class ReplayGainMode : std::uint8_t { Off = 0, Track = 1, Album = 2 };

// Absent or empty is Off; otherwise "track" or "album" in any ASCII case
// (no trimming), anything else Off.
ReplayGainMode parse_or_off(std::optional<std::string_view> text) noexcept;
// "Off", "Track", "Album".
std::string_view mode_name(ReplayGainMode mode) noexcept;
// The stored and answered form: "off", "track", "album".
std::string_view stored_name(ReplayGainMode mode) noexcept;

struct ReplayGainInfo {
  std::optional<float> track_gain;  // dB
  std::optional<float> track_peak;  // linear, 1.0 = full scale
  std::optional<float> album_gain;
  std::optional<float> album_peak;
  bool operator==(const ReplayGainInfo&) const = default;
};

// "-6.5 dB", "+3.1dB", "2 DB", "-7,25": a finite number, its unit dropped.
std::optional<float> parse_gain_db(std::string_view text) noexcept;
// "0.988", "0,988": a finite number greater than 0.
std::optional<float> parse_peak(std::string_view text) noexcept;

// The REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN and _ALBUM_PEAK
// entries (any case) of the file's metadata, then of each stream's, in
// order; the last entry of a kind wins, even when it does not parse.
ReplayGainInfo from_metadata(const AVFormatContext& format);
// The same over name/value pairs (names trimmed, any ASCII case).
ReplayGainInfo from_custom_tags(const std::vector<std::pair<std::string, std::string>>& tags);

// The playing track's values; NaN = absent. Each word is stored on its own.
struct CurrentInfo {
  std::atomic<float> track_gain;
  std::atomic<float> track_peak;
  std::atomic<float> album_gain;
  std::atomic<float> album_peak;
  ReplayGainInfo load() const noexcept;
  void store(const ReplayGainInfo& info) noexcept;
};

extern std::atomic<ReplayGainMode> MODE;       // Off at start
extern std::atomic<std::int32_t> PREAMP_CENTI_DB;  // hundredths of a dB, 0 at start
extern CurrentInfo CURRENT_INFO;                // all NaN at start
extern std::atomic<float> CURRENT_FACTOR;       // 1.0 at start

// Stores the mode; Off also resets CURRENT_FACTOR to 1.0.
void set_mode(ReplayGainMode mode) noexcept;
// Stores round(limit(db, −15, 15) × 100) computed in float, halves away from zero; a
// non-finite value counts as 0 dB.
void set_preamp_db(float db) noexcept;

// Stores `info` in CURRENT_INFO and the factor it gives under the current
// mode and pre-amplification in CURRENT_FACTOR, with a debug line; returns
// the factor.
float apply_track(const ReplayGainInfo& info) noexcept;
// The same without logging (the render callback's thread at a hand-over).
float promote(const ReplayGainInfo& info) noexcept;

}  // namespace kal::core::audio_player::replay_gain

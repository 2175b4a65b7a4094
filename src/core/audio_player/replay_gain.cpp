/*
 * Turns a track's textual gain tags into one linear factor and publishes it through relaxed
 * atomics. The tag readers send each name and value through kind_of and take into a
 * ReplayGainInfo. The apply step stores that info, reads the mode and the pre-amplification, lets
 * compute pick a gain with a peak, and stores the resulting factor. A new pre-amplification, or a
 * mode other than Off, reaches CURRENT_FACTOR only when apply_track or promote runs again.
 */
#include "core/audio_player/replay_gain.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/log/log.hpp"

namespace kal::core::audio_player::replay_gain {

std::atomic<ReplayGainMode> MODE{ReplayGainMode::Off};
std::atomic<std::int32_t> PREAMP_CENTI_DB{0};
CurrentInfo CURRENT_INFO{{std::numeric_limits<float>::quiet_NaN()},
                         {std::numeric_limits<float>::quiet_NaN()},
                         {std::numeric_limits<float>::quiet_NaN()},
                         {std::numeric_limits<float>::quiet_NaN()}};
std::atomic<float> CURRENT_FACTOR{1.0f};

namespace {

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equals_ascii_nocase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Length in bytes of a Unicode white-space character starting at text[i]
// (UTF-8), 0 when there is none.
std::size_t space_at(std::string_view t, std::size_t i) noexcept {
  // Reads relative to i, so i must not exceed the text's size: the subtraction below is unsigned
  // and would wrap.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[i + k]); };
  const std::size_t left = t.size() - i;
  if (left == 0) return 0;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // C2 85 is the next-line control and C2 A0 the no-break space, both two bytes long in UTF-8.
  if (left >= 2 && c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (left >= 3) {
    // Joins the payload bits of a three-byte sequence: E2 80 89 gives 0x2009, a thin space. The
    // masks discard the marker bits, so the next test has to check them before the code point
    // means anything.
    const unsigned code = (c & 0x0fu) << 12 | (b(1) & 0x3fu) << 6 | (b(2) & 0x3fu);
    if ((c & 0xf0) != 0xe0 || (b(1) & 0xc0) != 0x80 || (b(2) & 0xc0) != 0x80) return 0;
    if (code == 0x1680 || (code >= 0x2000 && code <= 0x200a) || code == 0x2028 || code == 0x2029 ||
        code == 0x202f || code == 0x205f || code == 0x3000)
      return 3;
  }
  return 0;
}

// Length of a white-space character ending at text[end - 1], 0 when none.
std::size_t space_before(std::string_view t, std::size_t end) noexcept {
  // Tries each possible length backwards and demands that the character found fills exactly those
  // bytes. In " à" (20 C3 A0), n = 3 finds the leading blank of length 1, not 3, so the letter is
  // not cut off.
  for (std::size_t n = 1; n <= 3 && n <= end; ++n)
    if (space_at(t.substr(0, end), end - n) == n) return n;
  return 0;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view t) noexcept {
  std::size_t start = 0;
  while (std::size_t n = space_at(t, start)) start += n;
  t.remove_prefix(start);
  while (std::size_t n = space_before(t, t.size())) t.remove_suffix(n);
  return t;
}

// A decimal number: optional sign, digits with an optional fraction, an
// optional exponent; finite only.
std::optional<float> parse_decimal(std::string_view t) noexcept {
  if (t.empty()) return std::nullopt;
  // from_chars does not accept a leading plus, so it is removed here; a second sign is then
  // refused, or "+-3" would pass as -3.
  if (t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
  }
  // Only digits, '.', sign and exponent letters: from_chars would also take
  // "inf" and "nan".
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  // The whole text must be consumed: "1.2.3" stops after "1.2" and is refused. "1e99" does not fit
  // a float and fails through the error code.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Accepts the decimal comma. A thousands separator does not survive it: "1,234.5" becomes
// "1.234.5", which parse_decimal refuses.
std::string commas_to_points(std::string_view t) {
  std::string out(t);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

enum class Kind { None, TrackGain, TrackPeak, AlbumGain, AlbumPeak };

Kind kind_of(std::string_view name) noexcept {
  if (equals_ascii_nocase(name, "REPLAYGAIN_TRACK_GAIN")) return Kind::TrackGain;
  if (equals_ascii_nocase(name, "REPLAYGAIN_TRACK_PEAK")) return Kind::TrackPeak;
  if (equals_ascii_nocase(name, "REPLAYGAIN_ALBUM_GAIN")) return Kind::AlbumGain;
  if (equals_ascii_nocase(name, "REPLAYGAIN_ALBUM_PEAK")) return Kind::AlbumPeak;
  return Kind::None;
}

// The parser's result is assigned without a test, so an unreadable later entry erases a good
// earlier value of the same kind.
void take(ReplayGainInfo& info, Kind kind, std::string_view value) {
  switch (kind) {
    case Kind::TrackGain: info.track_gain = parse_gain_db(value); break;
    case Kind::TrackPeak: info.track_peak = parse_peak(value); break;
    case Kind::AlbumGain: info.album_gain = parse_gain_db(value); break;
    case Kind::AlbumPeak: info.album_peak = parse_peak(value); break;
    case Kind::None: break;
  }
}

void visit(ReplayGainInfo& info, const AVDictionary* dict) {
  const AVDictionaryEntry* e = nullptr;
  // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // back moves the walk on.
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    take(info, kind_of(e->key), e->value);
}

// NaN stands for an absent value because the atomics hold plain floats. It cannot collide with a
// parsed value, since parse_decimal lets only finite numbers through.
float nan_or(const std::optional<float>& v) noexcept { return v ? *v : std::numeric_limits<float>::quiet_NaN(); }
std::optional<float> absent_if_nan(float v) noexcept {
  return std::isnan(v) ? std::nullopt : std::optional<float>(v);
}

// An empty gain means no usable tag, and the factor then stays 1.
struct Choice {
  float factor = 1.0f;
  std::optional<float> gain;
  float preamp = 0;
  bool limited = false;
};

Choice compute(const ReplayGainInfo& info, ReplayGainMode mode) noexcept {
  Choice c;
  std::optional<float> peak;
  if (mode == ReplayGainMode::Track) {
    if (info.track_gain) {
      c.gain = info.track_gain;
      // The peak matching the gain is preferred, with the album's as a substitute, so that the
      // clipping limit below still has something to work with.
      peak = info.track_peak ? info.track_peak : info.album_peak;
    } else if (info.album_gain) {
      c.gain = info.album_gain;
      peak = info.album_peak;
    }
  } else {
    if (info.album_gain) {
      c.gain = info.album_gain;
      peak = info.album_peak ? info.album_peak : info.track_peak;
    } else if (info.track_gain) {
      c.gain = info.track_gain;
      peak = info.track_peak;
    }
  }
  if (!c.gain) return c;
  c.preamp = static_cast<float>(PREAMP_CENTI_DB.load(std::memory_order_relaxed)) / 100.0f;
  // Decibels add up before conversion, and 20 dB is a factor of ten: a gain of +4 dB with +2 dB of
  // pre-amplification gives about 1.995.
  float factor = std::pow(10.0f, (c.preamp + *c.gain) / 20.0f);
  // Lowers the factor until the loudest sample just reaches full scale: a peak of 0.9 at 1.995
  // would reach about 1.8, so the factor becomes 1 / 0.9, about 1.11. A missing peak means no
  // limit.
  if (peak && *peak > 0.0f && *peak * factor > 1.0f) {
    factor = 1.0f / *peak;
    c.limited = true;
  }
  // Bounds the correction to between -40 dB and about +12 dB, whatever the tags say.
  c.factor = std::clamp(factor, 0.01f, 4.0f);
  return c;
}

float apply(const ReplayGainInfo& info, bool logged) noexcept {
  // Stored before the mode is looked at, so the track's values stay available even while the mode
  // is Off.
  CURRENT_INFO.store(info);
  const ReplayGainMode mode = MODE.load(std::memory_order_relaxed);
  if (mode == ReplayGainMode::Off) {
    CURRENT_FACTOR.store(1.0f, std::memory_order_relaxed);
    return 1.0f;
  }
  const Choice c = compute(info, mode);
  CURRENT_FACTOR.store(c.factor, std::memory_order_relaxed);
  // The hand-over passes false here, which keeps text formatting and logging off the render
  // callback's thread.
  if (logged) {
    if (!c.gain)
      log::debug("🔊 Replay Gain : aucun tag exploitable, lecture sans correction");
    else
      log::debug("🔊 Replay Gain {} : {:+.2f} dB (préampli {:+.1f} dB) → ×{:.3f}{}", mode_name(mode), *c.gain,
                 c.preamp, c.factor, c.limited ? " (limité anti-écrêtage)" : "");
  }
  return c.factor;
}

}  // namespace

ReplayGainMode parse_or_off(std::optional<std::string_view> text) noexcept {
  if (!text || text->empty()) return ReplayGainMode::Off;
  if (equals_ascii_nocase(*text, "track")) return ReplayGainMode::Track;
  if (equals_ascii_nocase(*text, "album")) return ReplayGainMode::Album;
  return ReplayGainMode::Off;
}

std::string_view mode_name(ReplayGainMode mode) noexcept {
  switch (mode) {
    case ReplayGainMode::Track: return "Track";
    case ReplayGainMode::Album: return "Album";
    default: return "Off";
  }
}

// parse_or_off reads each of these names back to the same mode, so keep the two in step.
std::string_view stored_name(ReplayGainMode mode) noexcept {
  switch (mode) {
    case ReplayGainMode::Track: return "track";
    case ReplayGainMode::Album: return "album";
    default: return "off";
  }
}

// Strips letters and white space from the end in turn: "-6.5 dB" loses "B", "d" and the blank,
// leaving "-6.5". Any trailing word counts as a unit, and "nan" shrinks to nothing and is refused.
std::optional<float> parse_gain_db(std::string_view text) noexcept {
  std::string_view t = trim(text);
  for (;;) {
    if (!t.empty() && ascii_letter(t.back())) {
      t.remove_suffix(1);
    } else if (std::size_t n = space_before(t, t.size())) {
      t.remove_suffix(n);
    } else {
      break;
    }
  }
  return parse_decimal(trim(commas_to_points(t)));
}

// Unlike a gain, a peak may carry no unit. Values above 1.0 are kept, and they make compute lower
// the factor even at 0 dB.
std::optional<float> parse_peak(std::string_view text) noexcept {
  const std::optional<float> v = parse_decimal(trim(commas_to_points(trim(text))));
  if (!v || !(*v > 0.0f)) return std::nullopt;
  return v;
}

ReplayGainInfo from_metadata(const AVFormatContext& format) {
  ReplayGainInfo info;
  visit(info, format.metadata);
  for (unsigned i = 0; i < format.nb_streams; ++i) visit(info, format.streams[i]->metadata);
  return info;
}

ReplayGainInfo from_custom_tags(const std::vector<std::pair<std::string, std::string>>& tags) {
  ReplayGainInfo info;
  for (const auto& [name, value] : tags) {
    // kind_of compares the full length of the name, so surrounding blanks must go first.
    std::string upper(trim(name));
    for (char& c : upper) c = ascii_upper(c);
    take(info, kind_of(upper), value);
  }
  return info;
}

ReplayGainInfo CurrentInfo::load() const noexcept {
  return {absent_if_nan(track_gain.load(std::memory_order_relaxed)),
          absent_if_nan(track_peak.load(std::memory_order_relaxed)),
          absent_if_nan(album_gain.load(std::memory_order_relaxed)),
          absent_if_nan(album_peak.load(std::memory_order_relaxed))};
}

// These are four separate stores, so a concurrent load may mix old and new values. The factor does
// not depend on that, because apply computes it from its own argument.
void CurrentInfo::store(const ReplayGainInfo& info) noexcept {
  track_gain.store(nan_or(info.track_gain), std::memory_order_relaxed);
  track_peak.store(nan_or(info.track_peak), std::memory_order_relaxed);
  album_gain.store(nan_or(info.album_gain), std::memory_order_relaxed);
  album_peak.store(nan_or(info.album_peak), std::memory_order_relaxed);
}

void set_mode(ReplayGainMode mode) noexcept {
  MODE.store(mode, std::memory_order_relaxed);
  if (mode == ReplayGainMode::Off) CURRENT_FACTOR.store(1.0f, std::memory_order_relaxed);
}

void set_preamp_db(float db) noexcept {
  // Must come before the clamp, which lets NaN through, and converting NaN to an integer is
  // undefined. Infinity also becomes 0 rather than the nearest limit.
  if (!std::isfinite(db)) db = 0;
  // In 32-bit arithmetic, as the saved setting is read: 0.005 dB gives 1.
  const float centi = std::clamp(db, -15.0f, 15.0f) * 100.0f;
  PREAMP_CENTI_DB.store(static_cast<std::int32_t>(std::round(centi)), std::memory_order_relaxed);
}

float apply_track(const ReplayGainInfo& info) noexcept { return apply(info, true); }
float promote(const ReplayGainInfo& info) noexcept { return apply(info, false); }

}  // namespace kal::core::audio_player::replay_gain

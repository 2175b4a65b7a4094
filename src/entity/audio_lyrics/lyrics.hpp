#pragma once
// The stored lyrics of one library track, and where they came from.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kal::entity::audio_lyrics {

enum class LyricsSource { sidecar, lrclib, manual, server, none };

// "sidecar", "lrclib", "manual", "server", "none".
std::string_view to_text(LyricsSource source) noexcept;
// Exactly one of those texts; anything else (case, spaces) is none.
std::optional<LyricsSource> parse_source(std::string_view text) noexcept;

struct Lyrics {
  std::string track_id;
  std::optional<std::string> plain;
  std::optional<std::string> synced;  // LRC
  LyricsSource source = LyricsSource::none;
  std::int64_t fetched_at = 0;  // Unix seconds
  std::optional<std::int64_t> lrclib_id;

  bool operator==(const Lyrics&) const = default;
};

// What an upsert writes; its time is the moment of writing.
struct LyricsUpsert {
  std::string track_id;
  std::optional<std::string> plain{};
  std::optional<std::string> synced{};
  LyricsSource source = LyricsSource::none;
  std::optional<std::int64_t> lrclib_id{};
};

// {"track_id", "plain", "synced", "source", "fetched_at", "lrclib_id"}, in
// that order; absent members are null.
void to_json(nlohmann::ordered_json& json, const Lyrics& lyrics);

}  // namespace kal::entity::audio_lyrics

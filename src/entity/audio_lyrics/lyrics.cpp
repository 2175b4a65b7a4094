/*
 * One table links each source to its text and is searched in both directions, so writing and
 * parsing cannot drift apart.
 */
#include "entity/audio_lyrics/lyrics.hpp"

#include <array>
#include <utility>

#include "platform/json/json.hpp"

namespace kal::entity::audio_lyrics {

namespace {

// A new source needs a row here and a larger size; without the row, to_text gives "none" for it.
constexpr std::array<std::pair<LyricsSource, std::string_view>, 5> texts{{
    {LyricsSource::sidecar, "sidecar"},
    {LyricsSource::lrclib, "lrclib"},
    {LyricsSource::manual, "manual"},
    {LyricsSource::server, "server"},
    {LyricsSource::none, "none"},
}};

}  // namespace

std::string_view to_text(LyricsSource source) noexcept {
  for (const auto& [value, text] : texts)
    if (value == source) return text;
  return "none";
}

std::optional<LyricsSource> parse_source(std::string_view text) noexcept {
  for (const auto& [value, name] : texts)
    if (name == text) return value;
  // Differs from the text "none", which parses successfully to LyricsSource::none.
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, const Lyrics& lyrics) {
  out = nlohmann::ordered_json::object();
  out["track_id"] = lyrics.track_id;
  out["plain"] = lyrics.plain;
  out["synced"] = lyrics.synced;
  out["source"] = to_text(lyrics.source);
  out["fetched_at"] = lyrics.fetched_at;
  out["lrclib_id"] = lyrics.lrclib_id;
}

}  // namespace kal::entity::audio_lyrics

/*
 * Converts a listed song into the record the library import saves, working only on the values it
 * is given. as_analysis draws on the two helpers for the audio format and the file name, and gives
 * absent numeric audio fields a default.
 */
#include "service/external_server/sync_service.hpp"


namespace kal::service::external_server::sync_service {

using library::import::FileAnalysisResult;

entity::audio::AudioFormat audio_format(std::optional<std::string_view> suffix) noexcept {
  using entity::audio::AudioFormat;
  if (!suffix) return AudioFormat::Unknown;
  const std::string_view s = *suffix;
  if (s == "mp3") return AudioFormat::MP3;
  if (s == "flac") return AudioFormat::FLAC;
  if (s == "ogg" || s == "oga" || s == "opus") return AudioFormat::OGG;
  if (s == "alac") return AudioFormat::ALAC;
  if (s == "m4a" || s == "mp4" || s == "aac") return AudioFormat::AAC;
  if (s == "dff") return AudioFormat::DFF;
  if (s == "dsf") return AudioFormat::DSF;
  if (s == "wav") return AudioFormat::WAV;
  return AudioFormat::Unknown;
}

namespace {

// The last component of the server path wins, with either separator: "Artist\Album\01.flac" gives
// "01.flac". Without a path, the name is built from the title, and an empty suffix adds no
// trailing dot.
std::string file_name_of_song(const RemoteSong& song) {
  if (song.server_path) {
    const auto cut = song.server_path->find_last_of("/\\");
    return cut == std::string::npos ? *song.server_path : song.server_path->substr(cut + 1);
  }
  if (song.suffix && !song.suffix->empty()) return song.title + "." + *song.suffix;
  return song.title;
}

}  // namespace

FileAnalysisResult as_analysis(std::string path, const RemoteSong& song, std::optional<std::string> cover) {
  FileAnalysisResult r;
  auto& a = r.audio;
  // Copied here because the parameter is moved into r.path further down.
  a.path = path;
  a.audio_format = audio_format(song.suffix);
  // A missing or negative size becomes 0; cast directly, -1 would turn into a huge unsigned
  // number.
  a.file_size = song.size && *song.size > 0 ? static_cast<std::uint64_t>(*song.size) : 0;
  a.duration = song.duration ? static_cast<float>(*song.duration) : 0.0f;
  a.bits_per_sample = song.bit_depth.value_or(0);
  a.bitrate = song.bit_rate.value_or(0);
  a.sample_rate = song.sampling_rate.value_or(0);
  // Two channels are assumed when the server gives no count.
  a.channels = song.channels.value_or(2);
  auto& t = a.tags;
  t.title = song.title;
  t.artist = song.artist;
  t.album = song.album;
  t.album_artist = song.album_artist;
  t.genre = song.genre;
  if (song.year) t.year = std::to_string(*song.year);
  t.track_number = song.track;
  t.disc_number = song.disc;
  if (song.duration) t.duration = entity::audio::duration_tag(*song.duration);
  t.rating = song.user_rating;
  r.path = std::move(path);
  r.filename = file_name_of_song(song);
  r.extension = song.suffix.value_or("");
  // needs_write compares this value with the song's fingerprint on the next run, so both must come
  // from the same function.
  r.modified_at = song.fingerprint();
  r.cover_path = std::move(cover);
  r.size = song.size.value_or(0);
  return r;
}

}  // namespace kal::service::external_server::sync_service

/*
 * Builds a track's metadata and cover from the audio analysis of its file, falling back to the
 * file name where the tags give no title. Zero values from the analysis are treated as unknown and
 * left absent.
 */
#include "core/network_player/session/read_meta.hpp"

#include <filesystem>

#include "core/audio_analyser/audio_analyser.hpp"
#include "platform/icu/charset.hpp"

namespace kal::core::network_player::session {

TrackInfo read_meta(std::string_view path) {
  const std::filesystem::path file{std::string(path)};
  TrackInfo info;
  const std::string stem =
      file.filename() == ".." ? std::string() : platform::icu::decode_charset(file.stem().native(), "");
  // Must follow the stem, which is the whole result when the analysis fails.
  auto analysed = audio_analyser::AudioAnalyser::analyse_without_data_urls(file, true);
  if (!analysed) {
    info.meta.title = stem;
    return info;
  }
  auto& tags = analysed->tags;
  auto& meta = info.meta;
  // An empty title tag counts as missing: "Song.flac" is then titled "Song".
  meta.title = tags.title && !tags.title->empty() ? std::move(*tags.title) : stem;
  meta.artist = std::move(tags.artist);
  meta.album = std::move(tags.album);
  meta.album_artist = std::move(tags.album_artist);
  // Left absent at 0, in which case start() begins with a duration of 0 until the monitor learns
  // one.
  if (analysed->duration > 0) meta.duration = static_cast<double>(analysed->duration);
  meta.size = analysed->file_size;
  if (analysed->sample_rate != 0) meta.sample_rate = analysed->sample_rate;
  if (analysed->bits_per_sample != 0) meta.bits_per_sample = analysed->bits_per_sample;
  if (analysed->channels != 0) meta.channels = static_cast<std::uint32_t>(analysed->channels);
  for (auto& picture : tags.attached_images) {
    // The cover is the first picture that has data; later ones are ignored.
    if (picture.bytes.empty()) continue;
    info.cover = Cover{std::move(picture.bytes), std::move(picture.mime_type)};
    break;
  }
  return info;
}

}  // namespace kal::core::network_player::session

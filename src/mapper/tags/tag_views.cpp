/*
 * Turns the tag editor's records into JSON objects, one to_json overload per record. The overloads
 * build on each other: assigning a nested record to a key calls the overload for its type, and the
 * two picture views share one helper for their common keys. Each overload first replaces the
 * target with an empty object, so nothing the caller had in it survives.
 */
#include "mapper/tags/tag_views.hpp"

namespace kal::mapper::tags {
using platform::json::Json;

void to_json(Json& json, const EditableTags& tags) {
  json = Json::object();
  json["title"] = tags.title;
  json["artist"] = tags.artist;
  json["album"] = tags.album;
  json["album_artist"] = tags.album_artist;
  json["year"] = tags.year;
  json["genre"] = tags.genre;
  json["comment"] = tags.comment;
  json["composer"] = tags.composer;
  json["track_number"] = tags.track_number;
  json["total_tracks"] = tags.total_tracks;
  json["disc_number"] = tags.disc_number;
  json["total_discs"] = tags.total_discs;
}

// The bytes key carries the picture's size as a number; the picture itself is reached through the
// src string.
void to_json(Json& json, const EmbeddedImage& image) {
  json = Json::object();
  json["id"] = image.id;
  json["index"] = image.index;
  json["kind"] = image.kind;
  json["picture_type"] = image.picture_type;
  json["is_cover"] = image.is_cover;
  json["mime_type"] = image.mime_type;
  json["description"] = image.description;
  json["bytes"] = image.bytes;
  json["src"] = image.src;
  json["embedded"] = image.embedded;
}

void to_json(Json& json, const WorkshopTrack& row) {
  json = Json::object();
  json["path"] = row.path;
  // Runs the EditableTags overload, so the twelve fields sit in an object of their own under
  // "tags", present even when readable is false.
  json["tags"] = row.tags;
  json["cover"] = row.cover;
  json["readable"] = row.readable;
  json["writable"] = row.writable;
}

// The summary is flat and holds eight of the twelve editable fields; comment, composer and the two
// totals are not in it. Duration, bitrate and the other plain numbers have no absent state, so
// unset ones appear as 0 and not as null.
void to_json(Json& json, const FileTagsInfo& info) {
  json = Json::object();
  json["path"] = info.path;
  json["filename"] = info.filename;
  json["extension"] = info.extension;
  json["size"] = info.size;
  json["title"] = info.title;
  json["artist"] = info.artist;
  json["album"] = info.album;
  json["album_artist"] = info.album_artist;
  json["year"] = info.year;
  json["genre"] = info.genre;
  json["track_number"] = info.track_number;
  json["disc_number"] = info.disc_number;
  json["duration"] = info.duration;
  json["bitrate"] = info.bitrate;
  json["sample_rate"] = info.sample_rate;
  json["bits_per_sample"] = info.bits_per_sample;
  json["channels"] = info.channels;
  json["audio_format"] = info.audio_format;
  json["cover"] = info.cover;
}

namespace {

// Adds its keys to the object it is given without resetting it, so the caller must create the
// object first and may put keys of its own before these.
void prepared_members(Json& json, const PreparedImageView& view) {
  json["src"] = view.src;
  json["mime_type"] = view.mime_type;
  json["width"] = view.width;
  json["height"] = view.height;
  json["bytes"] = view.bytes;
  json["original_bytes"] = view.original_bytes;
  json["recompressed"] = view.recompressed;
}

}  // namespace

void to_json(Json& json, const PreparedImageView& view) {
  json = Json::object();
  prepared_members(json, view);
}

void to_json(Json& json, const DownloadedImageView& view) {
  json = Json::object();
  json["path"] = view.path;
  // The picture's keys land beside "path" in the same object, not under an "image" key.
  prepared_members(json, view.image);
}

}  // namespace kal::mapper::tags

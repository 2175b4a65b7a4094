/*
 * Writes a queue and its tracks as JSON and reads single tracks back. Reading takes two shapes:
 * read_json hands an array to from_array, which goes by position, and reads anything else by key
 * through a RecordReader. Both fill a fresh QueueTrack, so a failed read answers an error and no
 * half-filled track.
 */
#include "entity/queue/queue_track.hpp"

#include <cmath>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

namespace kal::entity::queue {

namespace json = platform::json;

void to_json(nlohmann::ordered_json& out, const QueueTrack& track) {
  out = nlohmann::ordered_json::object();
  out["queueId"] = track.queue_id;
  out["profilId"] = track.profil_id;
  out["position"] = track.position;
  out["path"] = track.path;
  out["title"] = track.title;
  out["artist"] = track.artist;
  // JSON has no NaN or infinity, so such a duration becomes null like an absent one; 0.0 is finite
  // and stays a number.
  if (track.duration && std::isfinite(*track.duration))
    out["duration"] = *track.duration;
  else
    out["duration"] = nullptr;
  out["cover"] = track.cover;
}

namespace {

// On failure `out` keeps its value and the error is handed on.
template <class T>
Result<void> element(const nlohmann::ordered_json& value, T& out) {
  auto read = json::read<T>(value);
  if (!read) return fail(std::move(read.error()));
  out = std::move(*read);
  return {};
}

Result<QueueTrack> from_array(const nlohmann::ordered_json& a) {
  // The size comes first because the fixed indexes 0 to 7 below are not bounds-checked on a const
  // array.
  if (a.size() != 8) return fail(json::invalid_value(a, "struct QueueTrack with 8 elements"));
  QueueTrack t;
  // Each later step runs only while `r` is a success, so the first bad element decides the error.
  Result<void> r = element(a[0], t.queue_id);
  if (r) r = element(a[1], t.profil_id);
  if (r) r = element(a[2], t.position);
  if (r) r = element(a[3], t.path);
  if (r) r = element(a[4], t.title);
  if (r) r = element(a[5], t.artist);
  if (r) r = element(a[6], t.duration);
  if (r) r = element(a[7], t.cover);
  if (!r) return fail(std::move(r.error()));
  return t;
}

}  // namespace

Result<QueueTrack> read_json(const nlohmann::ordered_json& value, std::type_identity<QueueTrack>) {
  if (value.is_array()) return from_array(value);
  QueueTrack t;
  json::RecordReader r(value, "struct QueueTrack");
  r.field("queueId", t.queue_id)
      .field("profilId", t.profil_id)
      .field("position", t.position)
      .field("path", t.path)
      .field("title", t.title)
      .field("artist", t.artist)
      .field("duration", t.duration)
      .field("cover", t.cover);
  return r.finish(std::move(t));
}

void to_json(nlohmann::ordered_json& out, const QueueStateView& view) {
  out = nlohmann::ordered_json::object();
  out["profilId"] = view.profil_id;
  out["currentIndex"] = view.current_index;
  out["isShuffled"] = view.is_shuffled;
  out["repeatMode"] = view.repeat_mode;
  // Each track goes through the to_json above; an empty queue gives [].
  out["tracks"] = view.tracks;
}

}  // namespace kal::entity::queue

#pragma once
// The page's three list reads, shared with the test that holds them against
// the plain grouped and windowed forms on generated stores.
#include <string_view>

namespace kal::repository::podcast::list_sql {

// Each count a correlated read of one show's index entries; shows reach the
// sort in id order, as a grouped join gives them.
inline constexpr std::string_view find_by_profile =
    "SELECT p.id, p.feed_url, p.title, p.author, p.description, p.image_url, p.cover_path, p.link,\n"
    "p.checked_at, p.auto_download, p.pinned,\n"
    "(SELECT COUNT(*) FROM podcast_episodes e WHERE e.podcast_id = p.id) AS episode_count,\n"
    "(SELECT COUNT(*) FROM podcast_episodes e WHERE e.podcast_id = p.id AND e.played = 0)\n"
    "AS unplayed_count,\n"
    "(SELECT COUNT(*) FROM podcast_episodes e WHERE e.podcast_id = p.id AND e.played = 0 AND e.is_new = 1)\n"
    "AS new_count,\n"
    "(SELECT MAX(e.published_at) FROM podcast_episodes e WHERE e.podcast_id = p.id) AS latest_at,\n"
    "p.created_at\n"
    "FROM podcasts p WHERE p.profil_id = ? ORDER BY latest_at DESC, p.title COLLATE NOCASE";

// Per show, the first candidate in idx_podcast_episodes_listen order; the
// shows' picks sorted and cut, then the new count of the kept ones only.
// CROSS JOIN keeps the shows as the outer loop.
inline constexpr std::string_view latest =
    "SELECT k.id, k.podcast_id, k.title, k.summary, k.description, k.published_at, k.duration,\n"
    "k.audio_url, k.audio_type, k.audio_size, k.image_url, k.season, k.episode, k.file_path,\n"
    "k.position, k.played, k.is_new, k.path, k.podcast_title, k.cover_path,\n"
    "(SELECT SUM(c.is_new) FROM podcast_episodes c WHERE c.podcast_id = k.podcast_id AND c.played = 0\n"
    "AND (k.listen_hidden_at IS NULL OR datetime(c.published_at) > datetime(k.listen_hidden_at)))\n"
    "AS new_count\n"
    "FROM (\n"
    "SELECT e.id, e.podcast_id, e.title, e.summary, NULL AS description, e.published_at, e.duration,\n"
    "e.audio_url, e.audio_type, e.audio_size, e.image_url, e.season, e.episode, e.file_path,\n"
    "e.position, e.played, e.is_new, COALESCE(e.local_path, '') AS path, p.title AS podcast_title,\n"
    "p.cover_path, p.listen_hidden_at\n"
    "FROM podcasts p CROSS JOIN podcast_episodes e ON e.id = (\n"
    "SELECT c.id FROM podcast_episodes c WHERE c.podcast_id = p.id AND c.played = 0\n"
    "AND (p.listen_hidden_at IS NULL OR datetime(c.published_at) > datetime(p.listen_hidden_at))\n"
    "ORDER BY c.position > 0 DESC, c.published_at DESC, c.id DESC LIMIT 1)\n"
    "WHERE p.profil_id = ?\n"
    "ORDER BY e.position > 0 DESC, e.published_at DESC, e.id DESC\n"
    "LIMIT ?\n"
    ") k\n"
    "ORDER BY k.position > 0 DESC, k.published_at DESC, k.id DESC";

// Reads idx_podcast_episodes_downloaded alone, newest first (no sort); the show
// looked up by its key.
inline constexpr std::string_view downloads =
    "SELECT e.id, e.podcast_id, p.title AS podcast_title, p.cover_path, e.title, e.published_at,\n"
    "e.duration, e.file_path, e.position, e.played\n"
    "FROM podcast_episodes e CROSS JOIN podcasts p ON p.id = e.podcast_id\n"
    "WHERE p.profil_id = ?1 AND e.file_path IS NOT NULL AND (?2 IS NULL OR e.podcast_id = ?2)\n"
    "ORDER BY e.published_at DESC, e.id DESC";

}  // namespace kal::repository::podcast::list_sql

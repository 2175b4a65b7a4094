-- An episode opened or saved by its path is found by either of its two
-- paths ("local_path = ?1 OR file_path = ?1"): both indexed, no scan.
CREATE INDEX idx_podcast_episodes_file_path ON podcast_episodes(file_path);

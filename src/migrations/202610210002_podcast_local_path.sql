ALTER TABLE podcast_episodes ADD COLUMN local_path TEXT NULL;
CREATE INDEX idx_podcast_episodes_local_path ON podcast_episodes(local_path);

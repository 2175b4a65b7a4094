ALTER TABLE podcast_episodes ADD COLUMN chapters_url TEXT NULL;
ALTER TABLE podcast_episodes ADD COLUMN chapters TEXT NULL;

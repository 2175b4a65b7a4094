-- The continue-listening pick walks this per show (unplayed, under way
-- first, newest first, higher id first) and the show counts read it alone.
CREATE INDEX idx_podcast_episodes_listen
    ON podcast_episodes(podcast_id, played, position > 0, published_at, id, is_new);
-- Downloaded episodes newest first, with the columns the list reads; rows
-- without a file stay out of it.
CREATE INDEX idx_podcast_episodes_downloaded
    ON podcast_episodes(published_at, id, podcast_id, title, duration, file_path, position, played)
    WHERE file_path IS NOT NULL;

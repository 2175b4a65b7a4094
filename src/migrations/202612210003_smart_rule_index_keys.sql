-- The smart playlists' rule index again, with the stored kal_lower form of
-- the title in place of the title: a text rule on the title compares it
-- without calling kal_lower on every row. A definition kept for a first
-- import that was stopped goes with the index.
DROP INDEX IF EXISTS idx_lt_rules;
DELETE FROM library_deferred_indexes WHERE name = 'idx_lt_rules';
CREATE INDEX idx_lt_rules ON library_tracks(
    library_id, file_id, artist_id, cache_genre, rating, play_count, last_played_at, favorite, title_lower);

-- The smart playlists' conditions on the fields a rule most often names,
-- read from this index alone instead of every wide track row: the title, the
-- copy of the cache entry's genre, the rating, play count, last play and
-- like, and what the source filter, the file join and the top-played artists
-- need.
CREATE INDEX idx_lt_rules ON library_tracks(
    library_id, file_id, artist_id, cache_genre, rating, play_count, last_played_at, favorite, title);

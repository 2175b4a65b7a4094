-- The album and quality orders of the track list (the artist order walks
-- the default order's index).
CREATE INDEX idx_lt_album_order ON library_tracks(library_id, sort_album COLLATE NOCASE);
CREATE INDEX idx_lt_quality_order ON library_tracks(
    library_id, (COALESCE(cache_bits_per_sample, 0) * 1000000 + COALESCE(sample_rate, cache_sample_rate, 0)));

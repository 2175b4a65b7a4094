-- The album order of the track list (the artist order walks the default
-- order's index).
CREATE INDEX idx_lt_album_order ON library_tracks(library_id, sort_album COLLATE NOCASE);

-- Three indexes of the track-artist links repeat others: the artist and the
-- library ones are made again under their own names at every start, and the
-- unique (library_track_id, artist_id) key already serves lookups by track.
-- Each one cost a write for every link the import, a relink or a repair adds.
DROP INDEX IF EXISTS idx_lta_artist_id;
DROP INDEX IF EXISTS idx_lta_library_id;
DROP INDEX IF EXISTS idx_lta_track_id;

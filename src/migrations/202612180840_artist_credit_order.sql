-- The artist list reads the credits of a library by artist, then track, so
-- that it meets them beside each artist's own tracks (also in track order)
-- and looks up only the few on other artists' tracks. The index it replaces
-- gave them by track. Partial on a condition no other statement writes, so
-- that only the statement naming it uses it.
DROP INDEX IF EXISTS idx_lta_artist_totals;
CREATE INDEX idx_lta_artist_credits ON library_track_artists(library_id, artist_id, library_track_id, id)
WHERE typeof(id) = 'text';

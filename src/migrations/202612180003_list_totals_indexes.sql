-- The album list's totals of each album's tracks (count, duration, best bit
-- depth and sample rate), read from this index alone instead of every wide
-- track row. Partial on a condition no other statement writes, so that only
-- the statement naming it uses it: the others keep their plans, and with them
-- the order in which they sum durations.
CREATE INDEX idx_lt_album_totals ON library_tracks(
    library_album_id, duration, sample_rate, cache_sample_rate, cache_bits_per_sample)
WHERE typeof(library_album_id) = 'text';

-- The artist list's totals: each track of a library by its main artist, the
-- credits of a library, and the duration of a credited track by its id, from
-- these alone. Partial on a condition always true that only those statements
-- write, for the same reason.
CREATE INDEX idx_lt_artist_totals ON library_tracks(library_id, artist_id, id, duration)
WHERE typeof(id) = 'text';
CREATE INDEX idx_lt_track_duration ON library_tracks(id, duration) WHERE typeof(id) = 'text';
CREATE INDEX idx_lta_artist_totals ON library_track_artists(library_id, library_track_id, artist_id, id)
WHERE typeof(id) = 'text';

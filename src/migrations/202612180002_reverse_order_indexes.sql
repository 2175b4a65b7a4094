-- The reversed artist, album and rating orders of the track list. Their
-- groups run backwards while an album's tracks stay by disc, track and path
-- (and rated tracks run from the highest with unrated ones still last): an
-- index walked backwards (forwards for the rating) gives that order without
-- sorting the rows, ties in the same order as before.
CREATE INDEX idx_lt_artist_order_desc ON library_tracks(
    library_id, sort_artist COLLATE NOCASE, sort_album COLLATE NOCASE, library_album_id, disc_number DESC,
    track_number DESC, file_path DESC);
CREATE INDEX idx_lt_album_order_desc ON library_tracks(
    library_id, sort_album COLLATE NOCASE, cache_album_artist COLLATE NOCASE, library_album_id, disc_number DESC,
    track_number DESC, file_path DESC);
CREATE INDEX idx_lt_list_rating_desc ON library_tracks(library_id, rating IS NULL, rating DESC);

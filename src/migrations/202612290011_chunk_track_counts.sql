-- An import chunk counts its new tracks itself, once per chunk: while its
-- transaction holds a library's row here, a track inserted in that library
-- leaves the library's, its artist's and its album's counters to it. The
-- chunk deletes the row before it commits, so no other writer ever sees one.
CREATE TABLE library_counting_chunks (
    library_id INTEGER PRIMARY KEY
);
DROP TRIGGER trg_library_tracks_insert;
CREATE TRIGGER trg_library_tracks_insert AFTER INSERT ON library_tracks
WHEN NOT EXISTS (SELECT 1 FROM library_counting_chunks WHERE library_id = NEW.library_id)
BEGIN
    UPDATE library SET total_tracks = total_tracks + 1 WHERE id = NEW.library_id;
    UPDATE library_artists SET total_tracks = total_tracks + 1
        WHERE library_id = NEW.library_id AND artist_id = NEW.artist_id;
    UPDATE library_albums SET total_tracks = total_tracks + 1 WHERE id = NEW.library_album_id;
END;

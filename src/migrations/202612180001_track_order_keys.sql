-- The tie-breakers of the artist and album orders of the track list, kept on
-- the track row beside the other copies: the file's path and the cache
-- entry's album artist. The track's inserts write them; the triggers below
-- keep them whoever writes: a track inserted without them, a track moved to
-- another entry or file, a path or an album artist changed.
ALTER TABLE library_tracks ADD COLUMN file_path TEXT;
ALTER TABLE library_tracks ADD COLUMN cache_album_artist TEXT;

UPDATE library_tracks SET
    file_path = (SELECT lf.path FROM library_files lf WHERE lf.id = library_tracks.file_id),
    cache_album_artist = (SELECT lc.album_artist FROM library_cache lc WHERE lc.id = library_tracks.cache_id);

-- An insert that wrote no path (every file has one).
CREATE TRIGGER trg_library_tracks_order_insert AFTER INSERT ON library_tracks
WHEN NEW.file_path IS NULL
BEGIN
    UPDATE library_tracks SET
        file_path = (SELECT lf.path FROM library_files lf WHERE lf.id = NEW.file_id),
        cache_album_artist = (SELECT lc.album_artist FROM library_cache lc WHERE lc.id = NEW.cache_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER trg_library_tracks_order_moved AFTER UPDATE OF cache_id, file_id ON library_tracks
WHEN NEW.cache_id IS NOT OLD.cache_id OR NEW.file_id IS NOT OLD.file_id
BEGIN
    UPDATE library_tracks SET
        file_path = (SELECT lf.path FROM library_files lf WHERE lf.id = NEW.file_id),
        cache_album_artist = (SELECT lc.album_artist FROM library_cache lc WHERE lc.id = NEW.cache_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER trg_library_cache_album_artist AFTER UPDATE OF album_artist ON library_cache
WHEN NEW.album_artist IS NOT OLD.album_artist
BEGIN
    UPDATE library_tracks SET cache_album_artist = NEW.album_artist WHERE cache_id = NEW.id;
END;

CREATE TRIGGER trg_library_files_path AFTER UPDATE OF path ON library_files
WHEN NEW.path IS NOT OLD.path
BEGIN
    UPDATE library_tracks SET file_path = NEW.path WHERE file_id = NEW.id;
END;

-- The default and artist orders: main artist, album title, album, disc,
-- track, path; the album order: album title, album artist, album, disc,
-- track, path. Each is a whole order (a path is unique in its library), so
-- pages by offset neither repeat nor skip a track, and neither reads a row.
DROP INDEX IF EXISTS idx_lt_default_order;
DROP INDEX IF EXISTS idx_lt_album_order;
CREATE INDEX idx_lt_artist_order ON library_tracks(
    library_id, sort_artist COLLATE NOCASE, sort_album COLLATE NOCASE, library_album_id, disc_number, track_number,
    file_path);
CREATE INDEX idx_lt_album_order ON library_tracks(
    library_id, sort_album COLLATE NOCASE, cache_album_artist COLLATE NOCASE, library_album_id, disc_number,
    track_number, file_path);

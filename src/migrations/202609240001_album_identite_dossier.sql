-- library_albums again, identified by library, normalised title and folder.
-- Dropping the old table clears the album of every track and deletes the
-- album-artist links, so both are saved first and put back after.
DROP TRIGGER IF EXISTS trg_library_albums_insert;
DROP TRIGGER IF EXISTS trg_library_albums_delete;
DROP TRIGGER IF EXISTS trg_library_tracks_insert;
DROP TRIGGER IF EXISTS trg_library_tracks_delete;
DROP TRIGGER IF EXISTS trg_library_album_artists_insert;
DROP TRIGGER IF EXISTS trg_library_album_artists_delete;

CREATE TABLE library_albums_new (
    id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    library_id INTEGER NOT NULL REFERENCES library(id) ON DELETE CASCADE,
    artist_id TEXT NOT NULL REFERENCES artists(id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    title_normalized TEXT NOT NULL,
    album_dir TEXT,
    year INTEGER,
    genre TEXT,
    cover_url TEXT,
    musicbrainz_id TEXT UNIQUE,
    album_type TEXT DEFAULT 'album',
    total_tracks INTEGER DEFAULT 0,
    total_duration REAL DEFAULT 0,
    notes TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (library_id, title_normalized, album_dir)
);

INSERT INTO library_albums_new (
    id, library_id, artist_id, title, title_normalized, year, genre, cover_url,
    musicbrainz_id, album_type, total_tracks, total_duration, notes, created_at, updated_at)
SELECT
    id, library_id, artist_id, title, title_normalized, year, genre, cover_url,
    musicbrainz_id, album_type, total_tracks, total_duration, notes, created_at, updated_at
FROM library_albums;

-- Untyped columns keep every value exactly as stored.
CREATE TEMP TABLE saved_track_albums (track_id, library_album_id);
INSERT INTO saved_track_albums (track_id, library_album_id)
SELECT id, library_album_id FROM library_tracks WHERE library_album_id IS NOT NULL;
CREATE UNIQUE INDEX saved_track_albums_track ON saved_track_albums(track_id);

CREATE TEMP TABLE saved_album_artists (id, library_id, library_album_id, artist_id, role);
INSERT INTO saved_album_artists (id, library_id, library_album_id, artist_id, role)
SELECT id, library_id, library_album_id, artist_id, role FROM library_album_artists;

DROP TABLE library_albums;
ALTER TABLE library_albums_new RENAME TO library_albums;

UPDATE library_tracks
SET library_album_id = (SELECT saved.library_album_id FROM saved_track_albums AS saved
                        WHERE saved.track_id = library_tracks.id)
WHERE id IN (SELECT track_id FROM saved_track_albums);

INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id, role)
SELECT id, library_id, library_album_id, artist_id, role FROM saved_album_artists;

DROP TABLE saved_track_albums;
DROP TABLE saved_album_artists;

CREATE INDEX idx_library_albums_artist ON library_albums(artist_id);
CREATE INDEX idx_library_albums_library ON library_albums(library_id);
CREATE INDEX idx_library_albums_year ON library_albums(year);
CREATE INDEX idx_library_albums_library_title ON library_albums(library_id, title_normalized);

CREATE TRIGGER trg_library_albums_insert AFTER INSERT ON library_albums
BEGIN
    UPDATE library SET total_albums = total_albums + 1 WHERE id = NEW.library_id;
    UPDATE library_artists SET total_albums = total_albums + 1
        WHERE library_id = NEW.library_id AND artist_id = NEW.artist_id;
END;

CREATE TRIGGER trg_library_albums_delete AFTER DELETE ON library_albums
BEGIN
    UPDATE library SET total_albums = total_albums - 1 WHERE id = OLD.library_id;
    UPDATE library_artists SET total_albums = total_albums - 1
        WHERE library_id = OLD.library_id AND artist_id = OLD.artist_id;
END;

CREATE TRIGGER trg_library_tracks_insert AFTER INSERT ON library_tracks
BEGIN
    UPDATE library SET total_tracks = total_tracks + 1 WHERE id = NEW.library_id;
    UPDATE library_artists SET total_tracks = total_tracks + 1
        WHERE library_id = NEW.library_id AND artist_id = NEW.artist_id;
    UPDATE library_albums SET total_tracks = total_tracks + 1 WHERE id = NEW.library_album_id;
END;

CREATE TRIGGER trg_library_tracks_delete AFTER DELETE ON library_tracks
BEGIN
    UPDATE library SET total_tracks = total_tracks - 1 WHERE id = OLD.library_id;
    UPDATE library_artists SET total_tracks = total_tracks - 1
        WHERE library_id = OLD.library_id AND artist_id = OLD.artist_id;
    UPDATE library_albums SET total_tracks = total_tracks - 1 WHERE id = OLD.library_album_id;
END;

CREATE TRIGGER trg_library_album_artists_insert AFTER INSERT ON library_album_artists
BEGIN
    UPDATE library_artists
        SET total_albums = total_albums + 1,
            total_tracks = total_tracks
                + (SELECT COUNT(*) FROM library_tracks WHERE library_album_id = NEW.library_album_id)
        WHERE library_id = NEW.library_id AND artist_id = NEW.artist_id;
END;

CREATE TRIGGER trg_library_album_artists_delete AFTER DELETE ON library_album_artists
BEGIN
    UPDATE library_artists
        SET total_albums = CASE WHEN total_albums > 0 THEN total_albums - 1 ELSE 0 END,
            total_tracks = CASE
                WHEN total_tracks - (SELECT COUNT(*) FROM library_tracks
                                     WHERE library_id = OLD.library_id
                                       AND library_album_id = OLD.library_album_id) > 0
                THEN total_tracks - (SELECT COUNT(*) FROM library_tracks
                                     WHERE library_id = OLD.library_id
                                       AND library_album_id = OLD.library_album_id)
                ELSE 0 END
        WHERE library_id = OLD.library_id AND artist_id = OLD.artist_id;
END;

-- library_tracks again, with rating declared REAL. Dropping the old table
-- cascades to the rows that reference it, so those are saved and put back.
DROP TRIGGER IF EXISTS trg_library_album_artists_insert;
DROP TRIGGER IF EXISTS trg_library_album_artists_delete;
DROP TRIGGER IF EXISTS trg_library_tracks_insert;
DROP TRIGGER IF EXISTS trg_library_tracks_delete;

CREATE TABLE library_tracks_new (
    id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    library_id INTEGER NOT NULL REFERENCES library(id) ON DELETE CASCADE,
    file_id TEXT NOT NULL REFERENCES library_files(id) ON DELETE CASCADE,
    cache_id INTEGER REFERENCES library_cache(id) ON DELETE SET NULL,
    artist_id TEXT REFERENCES artists(id) ON DELETE SET NULL,
    library_album_id TEXT REFERENCES library_albums(id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    title_normalized TEXT NOT NULL,
    track_number INTEGER,
    disc_number INTEGER DEFAULT 1,
    tags TEXT,
    duration REAL,
    bitrate INTEGER,
    sample_rate INTEGER,
    play_count INTEGER DEFAULT 0,
    last_played_at DATETIME,
    rating REAL,
    favorite BOOLEAN DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (library_id, file_id)
);

INSERT INTO library_tracks_new (
    id, library_id, file_id, cache_id, artist_id, library_album_id, title, title_normalized,
    track_number, disc_number, tags, duration, bitrate, sample_rate, play_count, last_played_at,
    rating, favorite, created_at, updated_at)
SELECT
    id, library_id, file_id, cache_id, artist_id, library_album_id, title, title_normalized,
    track_number, disc_number, tags, duration, bitrate, sample_rate, play_count, last_played_at,
    rating, favorite, created_at, updated_at
FROM library_tracks;

-- Untyped columns keep every value exactly as stored.
CREATE TEMP TABLE saved_track_artists (id, library_id, library_track_id, artist_id, created_at);
INSERT INTO saved_track_artists (id, library_id, library_track_id, artist_id, created_at)
SELECT id, library_id, library_track_id, artist_id, created_at FROM library_track_artists;

CREATE TEMP TABLE saved_playlist_items (id, playlist_id, library_track_id, sort_index, created_at);
INSERT INTO saved_playlist_items (id, playlist_id, library_track_id, sort_index, created_at)
SELECT id, playlist_id, library_track_id, sort_index, created_at FROM playlist_items;

CREATE TEMP TABLE saved_lyrics (track_id, plain, synced, source, fetched_at, lrclib_id);
INSERT INTO saved_lyrics (track_id, plain, synced, source, fetched_at, lrclib_id)
SELECT track_id, plain, synced, source, fetched_at, lrclib_id FROM lyrics;

DROP TABLE library_tracks;
ALTER TABLE library_tracks_new RENAME TO library_tracks;

INSERT INTO library_track_artists (id, library_id, library_track_id, artist_id, created_at)
SELECT id, library_id, library_track_id, artist_id, created_at FROM saved_track_artists;
INSERT INTO playlist_items (id, playlist_id, library_track_id, sort_index, created_at)
SELECT id, playlist_id, library_track_id, sort_index, created_at FROM saved_playlist_items;
INSERT INTO lyrics (track_id, plain, synced, source, fetched_at, lrclib_id)
SELECT track_id, plain, synced, source, fetched_at, lrclib_id FROM saved_lyrics;

DROP TABLE saved_track_artists;
DROP TABLE saved_playlist_items;
DROP TABLE saved_lyrics;

CREATE INDEX idx_library_tracks_album ON library_tracks(library_album_id);
CREATE INDEX idx_library_tracks_artist ON library_tracks(artist_id);
CREATE INDEX idx_library_tracks_library ON library_tracks(library_id);
CREATE INDEX idx_library_tracks_played ON library_tracks(last_played_at);
CREATE INDEX idx_library_tracks_title ON library_tracks(title_normalized);
CREATE INDEX IF NOT EXISTS idx_lt_library_id ON library_tracks(library_id);
CREATE INDEX IF NOT EXISTS idx_lt_file_id ON library_tracks(file_id);
CREATE INDEX IF NOT EXISTS idx_lt_cache_id ON library_tracks(cache_id);
CREATE INDEX IF NOT EXISTS idx_lt_play_count ON library_tracks(library_id, play_count DESC);
CREATE INDEX IF NOT EXISTS idx_lt_artist_id ON library_tracks(artist_id);
CREATE INDEX IF NOT EXISTS idx_lt_album_id ON library_tracks(library_album_id);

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

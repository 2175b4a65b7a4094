CREATE TABLE IF NOT EXISTS lyrics (
    track_id TEXT PRIMARY KEY REFERENCES library_tracks(id) ON DELETE CASCADE,
    plain TEXT,
    synced TEXT,
    source TEXT NOT NULL,
    fetched_at INTEGER NOT NULL,
    lrclib_id INTEGER
);
CREATE INDEX IF NOT EXISTS idx_lyrics_source ON lyrics(source);
CREATE INDEX IF NOT EXISTS idx_lyrics_fetched_at ON lyrics(fetched_at);

CREATE TABLE library_pins (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    library_id INTEGER NOT NULL REFERENCES library(id) ON DELETE CASCADE,
    library_album_id TEXT NULL REFERENCES library_albums(id) ON DELETE CASCADE,
    artist_id TEXT NULL REFERENCES artists(id) ON DELETE CASCADE,
    position INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    CHECK ((library_album_id IS NULL) <> (artist_id IS NULL)),
    UNIQUE (library_id, library_album_id),
    UNIQUE (library_id, artist_id)
);
CREATE INDEX idx_library_pins_library ON library_pins(library_id);

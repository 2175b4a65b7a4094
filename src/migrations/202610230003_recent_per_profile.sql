-- recent_files again, one row per profile and path, linked to the tag cache
-- entry of the path. Nothing references recent_files.
CREATE TABLE recent_files_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    profil_id INTEGER NOT NULL REFERENCES profil(id) ON DELETE CASCADE,
    library_cache_id INTEGER NULL REFERENCES library_cache(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    last_played_at DATETIME NOT NULL,
    last_position REAL DEFAULT 0,
    play_count INTEGER DEFAULT 1,
    source_id INTEGER NOT NULL DEFAULT 0,
    UNIQUE (profil_id, path)
);

-- The profile of a library holding the path, else the smallest profile.
INSERT INTO recent_files_new (
    id, profil_id, library_cache_id, path, last_played_at, last_position, play_count, source_id)
SELECT
    r.id,
    COALESCE((SELECT MIN(l.profil_id)
              FROM library_files AS f
              JOIN library AS l ON l.id = f.library_id
              WHERE f.path = r.path),
             (SELECT MIN(p.id) FROM profil AS p)),
    (SELECT c.id FROM library_cache AS c WHERE c.path = r.path),
    r.path, r.last_played_at, r.last_position, r.play_count, r.source_id
FROM recent_files AS r
WHERE EXISTS (SELECT 1 FROM profil);

-- Keep the AUTOINCREMENT high-water mark: dropping the table forgets it.
CREATE TEMP TABLE saved_recent_sequence (seq);
INSERT INTO saved_recent_sequence (seq) SELECT seq FROM sqlite_sequence WHERE name = 'recent_files';

DROP TABLE recent_files;
ALTER TABLE recent_files_new RENAME TO recent_files;

UPDATE sqlite_sequence SET seq = max(seq, (SELECT seq FROM saved_recent_sequence))
WHERE name = 'recent_files' AND EXISTS (SELECT 1 FROM saved_recent_sequence);
INSERT INTO sqlite_sequence (name, seq)
SELECT 'recent_files', seq FROM saved_recent_sequence
WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'recent_files');
DROP TABLE saved_recent_sequence;

CREATE INDEX idx_recent_files_profile ON recent_files(profil_id, source_id, last_played_at DESC);
CREATE INDEX idx_recent_files_cache ON recent_files(library_cache_id);

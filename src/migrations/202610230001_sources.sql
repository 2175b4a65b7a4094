ALTER TABLE track_liked ADD COLUMN source_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE recent_files ADD COLUMN source_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE playlists ADD COLUMN source_id INTEGER NOT NULL DEFAULT 0;

-- "remote://<server id>/<item id>": the leading digits after the prefix, up
-- to the next "/". Without one, substr() yields the prefix's last "/", so 0.
UPDATE track_liked
SET source_id = CAST(substr(path, 10, instr(substr(path, 10), '/') - 1) AS INTEGER)
WHERE lower(substr(path, 1, 9)) = 'remote://';
UPDATE recent_files
SET source_id = CAST(substr(path, 10, instr(substr(path, 10), '/') - 1) AS INTEGER)
WHERE lower(substr(path, 1, 9)) = 'remote://';

-- The playlist's own server, else the server of the library of its first
-- track. Filling a column is not an edit of the playlist: updated_at stays.
DROP TRIGGER IF EXISTS trg_playlists_update;
UPDATE playlists
SET source_id = COALESCE(
    server_id,
    (SELECT l.server_id
     FROM playlist_items AS i
     JOIN library_tracks AS t ON t.id = i.library_track_id
     JOIN library AS l ON l.id = t.library_id
     WHERE i.playlist_id = playlists.id
     ORDER BY i.sort_index ASC, i.id ASC
     LIMIT 1),
    0);

CREATE TRIGGER trg_playlists_update AFTER UPDATE ON playlists
FOR EACH ROW
BEGIN
    UPDATE playlists SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

CREATE INDEX idx_track_liked_source ON track_liked(profil_id, source_id, created_at DESC);
CREATE INDEX idx_recent_files_source ON recent_files(source_id, last_played_at DESC);
CREATE INDEX idx_playlists_source ON playlists(profil_id, source_id);

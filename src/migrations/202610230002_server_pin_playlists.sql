ALTER TABLE media_servers ADD COLUMN pin_playlists INTEGER NOT NULL DEFAULT 0;

-- Server playlists leave the sidebar; updated_at stays as it was.
DROP TRIGGER IF EXISTS trg_playlists_update;
UPDATE playlists SET pinned = 0 WHERE server_id IS NOT NULL;

CREATE TRIGGER trg_playlists_update AFTER UPDATE ON playlists
FOR EACH ROW
BEGIN
    UPDATE playlists SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id;
END;

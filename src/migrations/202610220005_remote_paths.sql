ALTER TABLE media_servers ADD COLUMN kind TEXT NOT NULL DEFAULT 'subsonic';
ALTER TABLE media_servers ADD COLUMN user_id TEXT NULL;

-- "subsonic://" (11 characters, any ASCII case) becomes "remote://".
UPDATE library_files SET path = 'remote://' || substr(path, 12)
WHERE lower(substr(path, 1, 11)) = 'subsonic://';
UPDATE library_cache SET path = 'remote://' || substr(path, 12)
WHERE lower(substr(path, 1, 11)) = 'subsonic://';
UPDATE track_liked SET path = 'remote://' || substr(path, 12)
WHERE lower(substr(path, 1, 11)) = 'subsonic://';
UPDATE queue_tracks SET path = 'remote://' || substr(path, 12)
WHERE lower(substr(path, 1, 11)) = 'subsonic://';
UPDATE recent_files SET path = 'remote://' || substr(path, 12)
WHERE lower(substr(path, 1, 11)) = 'subsonic://';
UPDATE offline_tracks SET path = 'remote://' || substr(path, 12)
WHERE lower(substr(path, 1, 11)) = 'subsonic://';

UPDATE settings SET value = replace(value, 'subsonic://', 'remote://')
WHERE instr(lower(value), 'subsonic://') > 0;

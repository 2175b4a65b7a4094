-- Keys of the text searches in the search fold (kal_fold: Latin letters
-- without their accents, the letters that do not decompose spelled in ASCII,
-- lower case), so that a name typed without its accents finds the row:
-- the track's title, main artist, album title and composer tag, the artist
-- credit of a cache entry (with its kal_lower form), the album's title and
-- the artist's name. The saves write them (see track_list_keys.hpp and the
-- album, artist and cache repositories). The track row keeps a copy of its
-- entry's credit keys, so the global search reads the track row alone; the
-- triggers below keep those copies whoever writes, and follow the foreign
-- keys that clear an artist or an album.
ALTER TABLE library_tracks ADD COLUMN title_folded TEXT;
ALTER TABLE library_tracks ADD COLUMN artist_folded TEXT;
ALTER TABLE library_tracks ADD COLUMN album_folded TEXT;
ALTER TABLE library_tracks ADD COLUMN composer_folded TEXT;
ALTER TABLE library_tracks ADD COLUMN credit_lower TEXT;
ALTER TABLE library_tracks ADD COLUMN credit_folded TEXT;
ALTER TABLE library_cache ADD COLUMN artist_lower TEXT;
ALTER TABLE library_cache ADD COLUMN artist_folded TEXT;
ALTER TABLE library_albums ADD COLUMN title_folded TEXT;
ALTER TABLE artists ADD COLUMN name_folded TEXT;

UPDATE library_cache SET artist_lower = kal_lower(artist), artist_folded = kal_fold(artist);

UPDATE library_tracks SET
    title_folded = kal_fold(title),
    artist_folded = kal_fold((SELECT a.name FROM artists a WHERE a.id = library_tracks.artist_id)),
    album_folded = kal_fold((SELECT la.title FROM library_albums la WHERE la.id = library_tracks.library_album_id)),
    composer_folded = kal_fold(CASE WHEN json_valid(tags) THEN json_extract(tags, '$.composer') END),
    (credit_lower, credit_folded) =
        (SELECT lc.artist_lower, lc.artist_folded FROM library_cache lc WHERE lc.id = library_tracks.cache_id);
UPDATE library_albums SET title_folded = kal_fold(title);
UPDATE artists SET name_folded = kal_fold(name);

-- The track list's search, its count, its page in the default order and its
-- letters, none of which then reads a row.
DROP INDEX IF EXISTS idx_lt_search;
CREATE INDEX idx_lt_search ON library_tracks(
    library_id, title_folded, artist_folded, album_folded, title_lower, artist_lower, album_lower,
    sort_artist, sort_album, disc_number, track_number, title_normalized);
-- The tracks of the global search, matched without reading a row.
CREATE INDEX idx_lt_global_search ON library_tracks(library_id, title_folded, credit_folded, title_lower, credit_lower);
-- The composers of the global search.
DROP INDEX IF EXISTS idx_lt_composer;
CREATE INDEX idx_lt_composer ON library_tracks(library_id, composer_folded, composer_lower, composer)
    WHERE composer_lower IS NOT NULL;

DROP TRIGGER IF EXISTS trg_library_tracks_artist_cleared;
CREATE TRIGGER trg_library_tracks_artist_cleared AFTER UPDATE OF artist_id ON library_tracks
WHEN NEW.artist_id IS NULL
  AND (NEW.sort_artist IS NOT NULL OR NEW.artist_lower IS NOT NULL OR NEW.artist_folded IS NOT NULL)
BEGIN
    UPDATE library_tracks SET sort_artist = NULL, artist_lower = NULL, artist_folded = NULL WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_library_tracks_album_cleared;
CREATE TRIGGER trg_library_tracks_album_cleared AFTER UPDATE OF library_album_id ON library_tracks
WHEN NEW.library_album_id IS NULL
  AND (NEW.sort_album IS NOT NULL OR NEW.album_lower IS NOT NULL OR NEW.album_folded IS NOT NULL)
BEGIN
    UPDATE library_tracks SET sort_album = NULL, album_lower = NULL, album_folded = NULL WHERE id = NEW.id;
END;

-- A track inserted without the copies, moved to another entry or to none
-- (the entry's deletion sets cache_id NULL), an entry's credit changed.
CREATE TRIGGER trg_library_tracks_credit_insert AFTER INSERT ON library_tracks
WHEN NEW.cache_id IS NOT NULL AND NEW.credit_lower IS NULL AND NEW.credit_folded IS NULL
BEGIN
    UPDATE library_tracks SET (credit_lower, credit_folded) =
        (SELECT lc.artist_lower, lc.artist_folded FROM library_cache lc WHERE lc.id = NEW.cache_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER trg_library_tracks_credit_moved AFTER UPDATE OF cache_id ON library_tracks
WHEN NEW.cache_id IS NOT OLD.cache_id
BEGIN
    UPDATE library_tracks SET (credit_lower, credit_folded) =
        (SELECT lc.artist_lower, lc.artist_folded FROM library_cache lc WHERE lc.id = NEW.cache_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER trg_library_cache_credit AFTER UPDATE OF artist_lower, artist_folded ON library_cache
WHEN NEW.artist_lower IS NOT OLD.artist_lower OR NEW.artist_folded IS NOT OLD.artist_folded
BEGIN
    UPDATE library_tracks SET credit_lower = NEW.artist_lower, credit_folded = NEW.artist_folded
    WHERE cache_id = NEW.id;
END;

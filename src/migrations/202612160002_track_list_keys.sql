-- Keys of the track lists kept on the track row, so the lists, the search
-- and its count read narrow indexes instead of the wide rows and their joins:
-- the main artist's name and the album title (the default order), the
-- kal_lower forms of the title, artist and album (the search) and the
-- composer tag with its kal_lower form (the global search). The saves write
-- them (see track_list_keys.hpp); the triggers below only follow the
-- foreign keys that clear an artist or an album.
ALTER TABLE library_tracks ADD COLUMN sort_artist TEXT;
ALTER TABLE library_tracks ADD COLUMN sort_album TEXT;
ALTER TABLE library_tracks ADD COLUMN title_lower TEXT;
ALTER TABLE library_tracks ADD COLUMN artist_lower TEXT;
ALTER TABLE library_tracks ADD COLUMN album_lower TEXT;
ALTER TABLE library_tracks ADD COLUMN composer TEXT;
ALTER TABLE library_tracks ADD COLUMN composer_lower TEXT;

UPDATE library_tracks SET
    sort_artist = (SELECT a.name FROM artists a WHERE a.id = library_tracks.artist_id),
    sort_album = (SELECT la.title FROM library_albums la WHERE la.id = library_tracks.library_album_id),
    title_lower = kal_lower(title),
    artist_lower = kal_lower((SELECT a.name FROM artists a WHERE a.id = library_tracks.artist_id)),
    album_lower = kal_lower((SELECT la.title FROM library_albums la WHERE la.id = library_tracks.library_album_id)),
    composer = CASE WHEN json_valid(tags) THEN json_extract(tags, '$.composer') END,
    composer_lower = kal_lower(CASE WHEN json_valid(tags) THEN json_extract(tags, '$.composer') END);

-- The default order of the list; ties by row, as the sort of the joined rows
-- gave them (the title order and its letters have idx_lt_list_title).
CREATE INDEX idx_lt_default_order ON library_tracks(
    library_id, sort_artist COLLATE NOCASE, sort_album COLLATE NOCASE, disc_number, track_number);
-- The search, its count, its page in the default order and its letters,
-- none of which then reads a row.
CREATE INDEX idx_lt_search ON library_tracks(
    library_id, title_lower, artist_lower, album_lower, sort_artist, sort_album, disc_number, track_number,
    title_normalized);
-- The composers of the global search.
CREATE INDEX idx_lt_composer ON library_tracks(library_id, composer_lower, composer)
    WHERE composer_lower IS NOT NULL;

CREATE TRIGGER trg_library_tracks_artist_cleared AFTER UPDATE OF artist_id ON library_tracks
WHEN NEW.artist_id IS NULL AND (NEW.sort_artist IS NOT NULL OR NEW.artist_lower IS NOT NULL)
BEGIN
    UPDATE library_tracks SET sort_artist = NULL, artist_lower = NULL WHERE id = NEW.id;
END;

CREATE TRIGGER trg_library_tracks_album_cleared AFTER UPDATE OF library_album_id ON library_tracks
WHEN NEW.library_album_id IS NULL AND (NEW.sort_album IS NOT NULL OR NEW.album_lower IS NOT NULL)
BEGIN
    UPDATE library_tracks SET sort_album = NULL, album_lower = NULL WHERE id = NEW.id;
END;

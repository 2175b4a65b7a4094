-- The kal_lower form of a cache entry's genre as a text rule compares it
-- (kal_lower(COALESCE(genre, '')), so '' for no genre), and its copy on the
-- track row beside cache_genre: a smart playlist's genre rule compares a
-- plain column instead of calling kal_lower on every row. The saves of an
-- entry write it. A genre changed by a writer that leaves genre_lower as it
-- was (the sqlite3 tool, a script) gets it from the triggers below when the
-- genre is ASCII, whose kal_lower form is the built-in lower()'s, and NULL
-- otherwise: a rule then lowers that genre itself, so a NULL only costs
-- time, never a wrong row.
ALTER TABLE library_cache ADD COLUMN genre_lower TEXT;
ALTER TABLE library_tracks ADD COLUMN genre_lower TEXT;

UPDATE library_cache SET genre_lower = kal_lower(COALESCE(genre, ''));
UPDATE library_tracks SET genre_lower =
    (SELECT lc.genre_lower FROM library_cache lc WHERE lc.id = library_tracks.cache_id)
WHERE cache_id IS NOT NULL;

-- The copies of the entry's genre, audio format, bit depth and sample rate,
-- with the lowered genre. A genre changed without its lowered form copies
-- what the entry's own row gets below, whichever trigger runs first.
DROP TRIGGER IF EXISTS trg_library_tracks_copies_insert;
CREATE TRIGGER trg_library_tracks_copies_insert AFTER INSERT ON library_tracks
WHEN (NEW.cache_id IS NOT NULL AND (NEW.genre_lower IS NULL OR (NEW.cache_genre IS NULL
      AND NEW.cache_audio_format IS NULL AND NEW.cache_bits_per_sample IS NULL AND NEW.cache_sample_rate IS NULL)))
  OR (NEW.file_size IS NULL AND NEW.file_extension IS NULL)
BEGIN
    UPDATE library_tracks SET
        (cache_genre, genre_lower, cache_audio_format, cache_bits_per_sample, cache_sample_rate) =
            (SELECT lc.genre, lc.genre_lower, lc.audio_format, lc.bits_per_sample, lc.sample_rate
             FROM library_cache lc WHERE lc.id = NEW.cache_id),
        (file_size, file_extension) = (SELECT lf.size, lf.extension FROM library_files lf WHERE lf.id = NEW.file_id)
    WHERE rowid = NEW.rowid;
END;

DROP TRIGGER IF EXISTS trg_library_tracks_copies_moved;
CREATE TRIGGER trg_library_tracks_copies_moved AFTER UPDATE OF cache_id, file_id ON library_tracks
WHEN NEW.cache_id IS NOT OLD.cache_id OR NEW.file_id IS NOT OLD.file_id
BEGIN
    UPDATE library_tracks SET
        (cache_genre, genre_lower, cache_audio_format, cache_bits_per_sample, cache_sample_rate) =
            (SELECT lc.genre, lc.genre_lower, lc.audio_format, lc.bits_per_sample, lc.sample_rate
             FROM library_cache lc WHERE lc.id = NEW.cache_id),
        (file_size, file_extension) = (SELECT lf.size, lf.extension FROM library_files lf WHERE lf.id = NEW.file_id)
    WHERE rowid = NEW.rowid;
END;

DROP TRIGGER IF EXISTS trg_library_cache_copies;
CREATE TRIGGER trg_library_cache_copies
AFTER UPDATE OF genre, genre_lower, audio_format, bits_per_sample, sample_rate ON library_cache
WHEN NEW.genre IS NOT OLD.genre OR NEW.genre_lower IS NOT OLD.genre_lower OR NEW.audio_format IS NOT OLD.audio_format
  OR NEW.bits_per_sample IS NOT OLD.bits_per_sample OR NEW.sample_rate IS NOT OLD.sample_rate
BEGIN
    UPDATE library_tracks SET cache_genre = NEW.genre,
        genre_lower = CASE
            WHEN NEW.genre IS NOT OLD.genre AND NEW.genre_lower IS OLD.genre_lower THEN
                CASE WHEN length(CAST(COALESCE(NEW.genre, '') AS BLOB))
                          = length(CAST(COALESCE(NEW.genre, '') AS TEXT))
                     THEN lower(COALESCE(NEW.genre, '')) END
            ELSE NEW.genre_lower END,
        cache_audio_format = NEW.audio_format, cache_bits_per_sample = NEW.bits_per_sample,
        cache_sample_rate = NEW.sample_rate
    WHERE cache_id = NEW.id;
END;

-- A genre written without its lowered form: lower() of an ASCII text (as
-- many bytes as characters) is its kal_lower form, anything else is NULL.
CREATE TRIGGER trg_library_cache_genre_stale AFTER UPDATE OF genre ON library_cache
WHEN NEW.genre IS NOT OLD.genre AND NEW.genre_lower IS OLD.genre_lower
BEGIN
    UPDATE library_cache SET genre_lower =
        CASE WHEN length(CAST(COALESCE(NEW.genre, '') AS BLOB)) = length(CAST(COALESCE(NEW.genre, '') AS TEXT))
             THEN lower(COALESCE(NEW.genre, '')) END
    WHERE id = NEW.id;
END;

-- The smart playlists' rule index with the lowered genre beside the genre
-- (a genre rule reads the one, an emptiness test or a sort the other).
DROP INDEX IF EXISTS idx_lt_rules;
DELETE FROM library_deferred_indexes WHERE name = 'idx_lt_rules';
CREATE INDEX idx_lt_rules ON library_tracks(
    library_id, file_id, artist_id, cache_genre, genre_lower, rating, play_count, last_played_at, favorite,
    title_lower);

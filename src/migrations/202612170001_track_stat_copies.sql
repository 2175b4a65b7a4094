-- What the statistics, the genre cards and the quality order read of a
-- track's cache entry (genre, audio format, bit depth, sample rate) and of
-- its file row (size, extension), copied onto the track row, so they scan a
-- narrow index instead of joining every wide row. The track's inserts write
-- the copies; the triggers below keep them whoever writes: a track inserted
-- without them, a track moved to another entry or file, an entry or a file
-- changed.
ALTER TABLE library_tracks ADD COLUMN cache_genre TEXT;
ALTER TABLE library_tracks ADD COLUMN cache_audio_format TEXT;
ALTER TABLE library_tracks ADD COLUMN cache_bits_per_sample INTEGER;
ALTER TABLE library_tracks ADD COLUMN cache_sample_rate INTEGER;
ALTER TABLE library_tracks ADD COLUMN file_size INTEGER;
ALTER TABLE library_tracks ADD COLUMN file_extension TEXT;

UPDATE library_tracks SET
    (cache_genre, cache_audio_format, cache_bits_per_sample, cache_sample_rate) =
        (SELECT lc.genre, lc.audio_format, lc.bits_per_sample, lc.sample_rate FROM library_cache lc
         WHERE lc.id = library_tracks.cache_id),
    (file_size, file_extension) =
        (SELECT lf.size, lf.extension FROM library_files lf WHERE lf.id = library_tracks.file_id);

-- Totals, formats, quality classes, genre counts and their leading artists,
-- none of which then reads a row.
CREATE INDEX idx_lt_stats ON library_tracks(
    library_id, cache_genre, artist_id, library_album_id, last_played_at, cache_audio_format, file_extension,
    cache_bits_per_sample, duration, file_size, bitrate, play_count);

-- An insert that wrote no copy (a cache entry or a file whose values are all
-- NULL is read again, which changes nothing).
CREATE TRIGGER trg_library_tracks_copies_insert AFTER INSERT ON library_tracks
WHEN (NEW.cache_id IS NOT NULL AND NEW.cache_genre IS NULL AND NEW.cache_audio_format IS NULL
      AND NEW.cache_bits_per_sample IS NULL AND NEW.cache_sample_rate IS NULL)
  OR (NEW.file_size IS NULL AND NEW.file_extension IS NULL)
BEGIN
    UPDATE library_tracks SET
        (cache_genre, cache_audio_format, cache_bits_per_sample, cache_sample_rate) =
            (SELECT lc.genre, lc.audio_format, lc.bits_per_sample, lc.sample_rate FROM library_cache lc
             WHERE lc.id = NEW.cache_id),
        (file_size, file_extension) = (SELECT lf.size, lf.extension FROM library_files lf WHERE lf.id = NEW.file_id)
    WHERE rowid = NEW.rowid;
END;

-- Another entry or file, or none (the entry's deletion sets cache_id NULL).
CREATE TRIGGER trg_library_tracks_copies_moved AFTER UPDATE OF cache_id, file_id ON library_tracks
WHEN NEW.cache_id IS NOT OLD.cache_id OR NEW.file_id IS NOT OLD.file_id
BEGIN
    UPDATE library_tracks SET
        (cache_genre, cache_audio_format, cache_bits_per_sample, cache_sample_rate) =
            (SELECT lc.genre, lc.audio_format, lc.bits_per_sample, lc.sample_rate FROM library_cache lc
             WHERE lc.id = NEW.cache_id),
        (file_size, file_extension) = (SELECT lf.size, lf.extension FROM library_files lf WHERE lf.id = NEW.file_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER trg_library_cache_copies
AFTER UPDATE OF genre, audio_format, bits_per_sample, sample_rate ON library_cache
WHEN NEW.genre IS NOT OLD.genre OR NEW.audio_format IS NOT OLD.audio_format
  OR NEW.bits_per_sample IS NOT OLD.bits_per_sample OR NEW.sample_rate IS NOT OLD.sample_rate
BEGIN
    UPDATE library_tracks SET cache_genre = NEW.genre, cache_audio_format = NEW.audio_format,
        cache_bits_per_sample = NEW.bits_per_sample, cache_sample_rate = NEW.sample_rate
    WHERE cache_id = NEW.id;
END;

CREATE TRIGGER trg_library_files_copies AFTER UPDATE OF size, extension ON library_files
WHEN NEW.size IS NOT OLD.size OR NEW.extension IS NOT OLD.extension
BEGIN
    UPDATE library_tracks SET file_size = NEW.size, file_extension = NEW.extension WHERE file_id = NEW.id;
END;

-- The main artist of each track, for the top artists.
CREATE INDEX idx_lt_artist_tracks ON library_tracks(library_id, artist_id, id);

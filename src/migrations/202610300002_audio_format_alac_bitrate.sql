-- AAC never exceeds 320 kb/s: such local MP4 entries without a depth are ALAC.
UPDATE library_cache SET audio_format = 'ALAC'
WHERE audio_format = 'AAC'
  AND (bits_per_sample IS NULL OR bits_per_sample = 0)
  AND bitrate >= 400
  AND instr(path, '://') = 0
  AND substr(lower(path), -4) IN ('.m4a', '.m4b', '.mp4');

-- The next rescan reads the doubtful local files again.
UPDATE library_files SET modified_at = NULL
WHERE path IN (SELECT c.path FROM library_cache AS c
               WHERE c.audio_format IN ('ALAC', 'AAC', 'AIFF')
                 AND (c.bits_per_sample IS NULL OR c.bits_per_sample = 0)
                 AND instr(c.path, '://') = 0);

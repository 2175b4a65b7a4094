-- Formats left 'Unknown', told from the extension; in an MP4 file a known
-- bit depth marks ALAC, AAC has none.
UPDATE library_cache
SET audio_format = CASE
    WHEN substr(lower(path), -4) = '.aif' OR substr(lower(path), -5) IN ('.aiff', '.aifc') THEN 'AIFF'
    WHEN substr(lower(path), -4) = '.wav' THEN 'WAV'
    WHEN bits_per_sample > 0 THEN 'ALAC'
    ELSE 'AAC'
END
WHERE audio_format = 'Unknown'
  AND (substr(lower(path), -4) IN ('.m4a', '.m4b', '.mp4', '.aac', '.aif', '.wav')
       OR substr(lower(path), -5) IN ('.aiff', '.aifc'));

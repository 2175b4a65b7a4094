-- Seven indexes of the first schema repeat, column for column, indexes made
-- again under their own names at every start. Each one cost a write for
-- every track, album or library artist that an import or a tag change adds
-- or moves, and a read of none.
DROP INDEX IF EXISTS idx_library_tracks_album;
DROP INDEX IF EXISTS idx_library_tracks_artist;
DROP INDEX IF EXISTS idx_library_tracks_library;
DROP INDEX IF EXISTS idx_library_albums_artist;
DROP INDEX IF EXISTS idx_library_albums_library;
DROP INDEX IF EXISTS idx_library_artists_artist;
DROP INDEX IF EXISTS idx_library_artists_library;

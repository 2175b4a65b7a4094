ALTER TABLE podcasts ADD COLUMN playback_speed REAL NULL;

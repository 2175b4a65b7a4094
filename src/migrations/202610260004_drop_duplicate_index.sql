DROP INDEX IF EXISTS idx_rf_last_played;

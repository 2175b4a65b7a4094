ALTER TABLE scrobble_accounts ADD COLUMN api_key TEXT NULL;
ALTER TABLE scrobble_accounts ADD COLUMN api_secret TEXT NULL;

-- Where an account's token, salt and API key are kept: 'keyring' (the
-- desktop's Secret Service, the columns NULL) or 'database' (the columns).
ALTER TABLE media_servers ADD COLUMN credentials TEXT NOT NULL DEFAULT 'database'
    CHECK (credentials IN ('database', 'keyring'));

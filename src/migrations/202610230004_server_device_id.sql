ALTER TABLE media_servers ADD COLUMN device_id TEXT NULL;

ALTER TABLE batch_journal_items ADD COLUMN tags_before TEXT;

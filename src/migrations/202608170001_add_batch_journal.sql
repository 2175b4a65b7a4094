CREATE TABLE batch_journal (
    id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    library_id INTEGER REFERENCES library(id) ON DELETE SET NULL,
    kind TEXT NOT NULL,
    pattern TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    total INTEGER NOT NULL DEFAULT 0,
    succeeded INTEGER NOT NULL DEFAULT 0,
    failed INTEGER NOT NULL DEFAULT 0,
    undone_at DATETIME
);

CREATE TABLE batch_journal_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    batch_id TEXT NOT NULL REFERENCES batch_journal(id) ON DELETE CASCADE,
    before_path TEXT NOT NULL,
    after_path TEXT NOT NULL,
    modified_at INTEGER,
    status TEXT NOT NULL DEFAULT 'done',
    error TEXT
);

CREATE INDEX idx_batch_journal_items_batch ON batch_journal_items(batch_id);
CREATE INDEX idx_batch_journal_created ON batch_journal(created_at DESC);

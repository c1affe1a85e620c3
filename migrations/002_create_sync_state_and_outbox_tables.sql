-- create sync state and outbox tables
CREATE TABLE IF NOT EXISTS _sync_state (
    entity TEXT PRIMARY KEY,
    cursor TEXT
);
CREATE TABLE IF NOT EXISTS _outbox (
    op_id TEXT PRIMARY KEY,
    entity TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    op_type TEXT NOT NULL,
    base_version INTEGER,
    payload TEXT,
    created_at INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending'
);
CREATE INDEX IF NOT EXISTS idx_outbox_pending ON _outbox (status, created_at);

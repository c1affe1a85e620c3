-- local per-company POS order counter
CREATE TABLE IF NOT EXISTS pos_counters (
    company_id TEXT PRIMARY KEY,
    current_value INTEGER NOT NULL DEFAULT 0
);

-- fiscal journal and period closings
-- one record per fiscal event of a till, chained by hash; records are only ever appended
CREATE TABLE IF NOT EXISTS fiscal_journal (
    company_id TEXT NOT NULL,
    device_code TEXT NOT NULL,
    seq INTEGER NOT NULL,
    recorded_at INTEGER NOT NULL,
    kind TEXT NOT NULL,
    body TEXT NOT NULL,
    prev_hash TEXT NOT NULL,
    hash TEXT NOT NULL,
    PRIMARY KEY (company_id, device_code, seq)
);
-- the chain is checked as it grows: the next number, linked to the last record's hash
CREATE TRIGGER IF NOT EXISTS fiscal_journal_append_only BEFORE INSERT ON fiscal_journal
WHEN NEW.seq != COALESCE((SELECT MAX(seq) FROM fiscal_journal WHERE company_id = NEW.company_id AND device_code = NEW.device_code), 0) + 1
  OR NEW.prev_hash != COALESCE((SELECT hash FROM fiscal_journal WHERE company_id = NEW.company_id AND device_code = NEW.device_code
                                ORDER BY seq DESC LIMIT 1), '0000000000000000000000000000000000000000000000000000000000000000')
BEGIN
    SELECT RAISE(ABORT, 'a journal record must follow the last one');
END;
CREATE TRIGGER IF NOT EXISTS fiscal_journal_no_update BEFORE UPDATE ON fiscal_journal
BEGIN
    SELECT RAISE(ABORT, 'a journal record is never altered');
END;
CREATE TRIGGER IF NOT EXISTS fiscal_journal_no_delete BEFORE DELETE ON fiscal_journal
BEGIN
    SELECT RAISE(ABORT, 'a journal record is never altered');
END;
-- closings of a period of the journal (from_seq, to_seq]: Z, month and year, numbered per kind
CREATE TABLE IF NOT EXISTS pos_closings (
    company_id TEXT NOT NULL,
    device_code TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('Z', 'month', 'year')),
    number INTEGER NOT NULL,
    period_key TEXT,
    from_seq INTEGER NOT NULL,
    to_seq INTEGER NOT NULL,
    closed_at INTEGER NOT NULL,
    closing TEXT NOT NULL,
    signature TEXT NOT NULL,
    PRIMARY KEY (company_id, device_code, kind, number),
    UNIQUE (company_id, device_code, kind, period_key)
);
-- a Z starts where the last one ended and reaches the journal's last record: one read before
-- the transaction that a sale overtook is refused, never stored
CREATE TRIGGER IF NOT EXISTS pos_closings_z_period BEFORE INSERT ON pos_closings
WHEN NEW.kind = 'Z' AND (
     NEW.from_seq != COALESCE((SELECT MAX(to_seq) FROM pos_closings WHERE company_id = NEW.company_id AND device_code = NEW.device_code AND kind = 'Z'), 0)
  OR NEW.to_seq != COALESCE((SELECT MAX(seq) FROM fiscal_journal WHERE company_id = NEW.company_id AND device_code = NEW.device_code), 0))
BEGIN
    SELECT RAISE(ABORT, 'stale closing');
END;
CREATE TRIGGER IF NOT EXISTS pos_closings_no_update BEFORE UPDATE ON pos_closings
BEGIN
    SELECT RAISE(ABORT, 'a closing is never altered');
END;
CREATE TRIGGER IF NOT EXISTS pos_closings_no_delete BEFORE DELETE ON pos_closings
BEGIN
    SELECT RAISE(ABORT, 'a closing is never altered');
END;
-- where the last full check of a chain ended, so that the check at start reads only what came after
CREATE TABLE IF NOT EXISTS fiscal_journal_checkpoints (
    company_id TEXT NOT NULL,
    device_code TEXT NOT NULL,
    seq INTEGER NOT NULL,
    hash TEXT NOT NULL,
    PRIMARY KEY (company_id, device_code)
);

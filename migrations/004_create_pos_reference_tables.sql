-- create POS reference tables (shops, discounts, taxes)
CREATE TABLE IF NOT EXISTS shops (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    name TEXT,
    slug TEXT,
    description TEXT,
    currency_code TEXT,
    currency_name TEXT,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_shops_company ON shops (company_id);
CREATE INDEX IF NOT EXISTS idx_shops_name ON shops (name);
CREATE TABLE IF NOT EXISTS discounts (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    code TEXT,
    title TEXT,
    description TEXT,
    discount_type TEXT,
    discount_value REAL,
    requirement_type TEXT,
    requirement_value REAL,
    active INTEGER NOT NULL DEFAULT 1,
    start_date INTEGER,
    end_date INTEGER,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_discounts_company ON discounts (company_id);
CREATE INDEX IF NOT EXISTS idx_discounts_code ON discounts (code);
CREATE INDEX IF NOT EXISTS idx_discounts_active ON discounts (active);
CREATE TABLE IF NOT EXISTS taxes (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    name TEXT,
    code TEXT,
    rate REAL,
    fixed_amount REAL,
    is_active INTEGER NOT NULL DEFAULT 1,
    tax_order INTEGER,
    is_withholding INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_taxes_company ON taxes (company_id);
CREATE INDEX IF NOT EXISTS idx_taxes_name ON taxes (name);

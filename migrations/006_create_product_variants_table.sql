-- create product_variants table
CREATE TABLE IF NOT EXISTS product_variants (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL,
    company_id TEXT,
    title TEXT,
    price REAL,
    sku TEXT,
    barcode TEXT,
    options TEXT,
    follow_stock INTEGER NOT NULL DEFAULT 0,
    stock_quantity REAL,
    quantity_alert REAL,
    position INTEGER,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_variants_product ON product_variants (product_id);
CREATE INDEX IF NOT EXISTS idx_variants_barcode ON product_variants (barcode);
CREATE INDEX IF NOT EXISTS idx_variants_sku ON product_variants (sku);
-- products pulled before variants were stored must arrive once more
DELETE FROM _sync_state WHERE entity = 'products';

-- create offline POS transaction tables
CREATE TABLE IF NOT EXISTS pos_drafts (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    cart_json TEXT NOT NULL,
    saved_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pos_drafts_company_shop ON pos_drafts (company_id, shop_id, saved_at DESC);
-- orders and payments are written at the till first, so they start pending
CREATE TABLE IF NOT EXISTS orders (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    customer_id TEXT,
    reference TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    currency TEXT,
    subtotal REAL NOT NULL DEFAULT 0,
    discount_total REAL NOT NULL DEFAULT 0,
    tax_total REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0,
    source TEXT NOT NULL DEFAULT 'POS',
    metadata TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'pending',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_orders_company_shop ON orders (company_id, shop_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_orders_reference ON orders (reference);
CREATE INDEX IF NOT EXISTS idx_orders_dirty ON orders (_sync_status) WHERE _sync_status != 'synced';
-- lines travel inside their order: no sync metadata
CREATE TABLE IF NOT EXISTS order_products (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    variant_id TEXT NOT NULL,
    title TEXT,
    price REAL NOT NULL,
    quantity REAL NOT NULL,
    metadata TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_order_products_order ON order_products (order_id);
CREATE INDEX IF NOT EXISTS idx_order_products_variant ON order_products (variant_id);
CREATE TABLE IF NOT EXISTS payments (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    treasury_account_id TEXT,
    treasury_account_label TEXT,
    method TEXT NOT NULL,
    amount REAL NOT NULL,
    metadata TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'pending',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_payments_order ON payments (order_id, created_at);
CREATE INDEX IF NOT EXISTS idx_payments_dirty ON payments (_sync_status) WHERE _sync_status != 'synced';

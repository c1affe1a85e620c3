-- create offline product media cache
ALTER TABLE products ADD COLUMN image_url TEXT;
ALTER TABLE products ADD COLUMN image_version TEXT;
ALTER TABLE product_variants ADD COLUMN image_url TEXT;
ALTER TABLE product_variants ADD COLUMN image_version TEXT;
-- no IF NOT EXISTS: a stray media_cache table must stop the migration
CREATE TABLE media_cache (
    source_url TEXT PRIMARY KEY,
    remote_version TEXT,
    local_path TEXT,
    mime_type TEXT,
    byte_size INTEGER,
    status TEXT NOT NULL DEFAULT 'pending',
    error TEXT,
    updated_at INTEGER NOT NULL,
    last_accessed_at INTEGER
);
CREATE INDEX idx_media_cache_status ON media_cache (status);
-- stored product snapshots predate the media fields
DELETE FROM _sync_state WHERE entity = 'products';

-- catalogue search index
-- Trigram indexes of the fields a catalogue search reads, so that a search reads its matches
-- instead of every product and variant. They are built in one pass after a sync (`ready` set to 1)
-- and only kept row by row from then on: a company's first pull does not pay for them row by row.
CREATE TABLE IF NOT EXISTS _catalogue_search (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  ready INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO _catalogue_search (id, ready) VALUES (1, 0);

CREATE VIRTUAL TABLE IF NOT EXISTS product_search USING fts5(title, sku, barcode, content='products', tokenize='trigram');
CREATE VIRTUAL TABLE IF NOT EXISTS variant_search USING fts5(title, sku, barcode, content='product_variants', tokenize='trigram');

CREATE TRIGGER IF NOT EXISTS product_search_insert AFTER INSERT ON products
WHEN (SELECT ready FROM _catalogue_search WHERE id = 1) = 1 BEGIN
  INSERT INTO product_search (rowid, title, sku, barcode) VALUES (new.rowid, new.title, new.sku, new.barcode);
END;
CREATE TRIGGER IF NOT EXISTS product_search_delete AFTER DELETE ON products
WHEN (SELECT ready FROM _catalogue_search WHERE id = 1) = 1 BEGIN
  INSERT INTO product_search (product_search, rowid, title, sku, barcode) VALUES ('delete', old.rowid, old.title, old.sku, old.barcode);
END;
CREATE TRIGGER IF NOT EXISTS product_search_update AFTER UPDATE OF title, sku, barcode ON products
WHEN (SELECT ready FROM _catalogue_search WHERE id = 1) = 1 BEGIN
  INSERT INTO product_search (product_search, rowid, title, sku, barcode) VALUES ('delete', old.rowid, old.title, old.sku, old.barcode);
  INSERT INTO product_search (rowid, title, sku, barcode) VALUES (new.rowid, new.title, new.sku, new.barcode);
END;

CREATE TRIGGER IF NOT EXISTS variant_search_insert AFTER INSERT ON product_variants
WHEN (SELECT ready FROM _catalogue_search WHERE id = 1) = 1 BEGIN
  INSERT INTO variant_search (rowid, title, sku, barcode) VALUES (new.rowid, new.title, new.sku, new.barcode);
END;
CREATE TRIGGER IF NOT EXISTS variant_search_delete AFTER DELETE ON product_variants
WHEN (SELECT ready FROM _catalogue_search WHERE id = 1) = 1 BEGIN
  INSERT INTO variant_search (variant_search, rowid, title, sku, barcode) VALUES ('delete', old.rowid, old.title, old.sku, old.barcode);
END;
CREATE TRIGGER IF NOT EXISTS variant_search_update AFTER UPDATE OF title, sku, barcode ON product_variants
WHEN (SELECT ready FROM _catalogue_search WHERE id = 1) = 1 BEGIN
  INSERT INTO variant_search (variant_search, rowid, title, sku, barcode) VALUES ('delete', old.rowid, old.title, old.sku, old.barcode);
  INSERT INTO variant_search (rowid, title, sku, barcode) VALUES (new.rowid, new.title, new.sku, new.barcode);
END;

-- add original product media fallback
ALTER TABLE products ADD COLUMN image_fallback_url TEXT;
ALTER TABLE product_variants ADD COLUMN image_fallback_url TEXT;
-- pull every product again so that the new column gets filled
DELETE FROM _sync_state WHERE entity = 'products';

-- index product barcodes
-- the barcode lookup falls back to products without live variant: a scan of every product without this index
CREATE INDEX IF NOT EXISTS idx_products_barcode ON products (barcode);

-- day reports and order taxes
-- each tax of a sale as it was charged ([{name, rate, amount, ...}]), for the day report's per-tax figures
ALTER TABLE orders ADD COLUMN taxes TEXT;
-- the day report reads one company's orders of a time range
CREATE INDEX IF NOT EXISTS idx_orders_company_created ON orders (company_id, created_at);
-- a closing (Z) per device and day, numbered per device, kept as printed
CREATE TABLE IF NOT EXISTS pos_z_reports (
    company_id TEXT NOT NULL,
    device_code TEXT NOT NULL,
    number INTEGER NOT NULL,
    day TEXT NOT NULL,
    closed_at INTEGER NOT NULL,
    report TEXT NOT NULL,
    PRIMARY KEY (company_id, device_code, number),
    UNIQUE (company_id, device_code, day)
);
CREATE TRIGGER IF NOT EXISTS pos_z_reports_no_update BEFORE UPDATE ON pos_z_reports
BEGIN
    SELECT RAISE(ABORT, 'a closed day report is never altered');
END;
CREATE TRIGGER IF NOT EXISTS pos_z_reports_no_delete BEFORE DELETE ON pos_z_reports
BEGIN
    SELECT RAISE(ABORT, 'a closed day report is never altered');
END;

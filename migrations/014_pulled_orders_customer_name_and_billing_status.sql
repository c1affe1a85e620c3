-- pulled orders: customer name and billing status
ALTER TABLE orders ADD COLUMN customer_name TEXT;
ALTER TABLE orders ADD COLUMN billing_status TEXT;

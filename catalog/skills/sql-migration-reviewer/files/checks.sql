-- Risky: rewrites the table under an exclusive lock.
ALTER TABLE orders ALTER COLUMN total TYPE numeric(12, 2);

-- Safer: add a new column, backfill in batches, then switch readers over.
ALTER TABLE orders ADD COLUMN total_v2 numeric(12, 2);
UPDATE orders SET total_v2 = total WHERE id BETWEEN 1 AND 10000;

-- Risky: blocks writes while the index is built.
CREATE INDEX orders_customer_idx ON orders (customer_id);

-- Safer: builds without blocking writes (not inside a transaction).
CREATE INDEX CONCURRENTLY orders_customer_idx ON orders (customer_id);

-- Always: fail fast instead of waiting behind long transactions.
SET lock_timeout = '5s';

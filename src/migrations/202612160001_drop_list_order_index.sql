DROP INDEX IF EXISTS idx_lt_list_order;

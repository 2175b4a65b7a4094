-- Indexes of the track rows that a first import leaves out while it writes
-- and builds once at its end, each with its definition as sqlite_master
-- gave it. A row is written in the transaction that drops its index and
-- deleted in the one that builds it again, so an import killed meanwhile
-- leaves every missing index here, built again at the next start.
CREATE TABLE library_deferred_indexes (
    name TEXT PRIMARY KEY NOT NULL,
    sql TEXT NOT NULL
);

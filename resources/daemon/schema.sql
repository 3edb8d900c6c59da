-- The collector's database. Safe to run again on every install and upgrade:
-- it only adds what is missing and keeps every row.
--
-- Raw samples: one system row per second (ts, Unix seconds) with the disk
-- and container rows of the same second. Units: bytes, CPU in basis points
-- (hundredths of a percent), loads times 100, uptime in seconds.
--
-- Retained levels: 5-minute, hourly and daily aggregates per metric series,
-- folded from the raw rows up to meta 'retention_cursor' (-1 before the first
-- fold). Every bucket that a fold changes gets a new row in retained_changes,
-- whose ids only grow; 'retention_generation' names this change log.

-- Only a new, empty database takes this; it must come before any table.
PRAGMA auto_vacuum = INCREMENTAL;
PRAGMA journal_mode = WAL;

BEGIN IMMEDIATE;

CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value
);

CREATE TABLE IF NOT EXISTS system_metrics (
    ts INTEGER PRIMARY KEY,
    cpu_usage_bp INTEGER,
    mem_total INTEGER,
    mem_used INTEGER,
    mem_available INTEGER,
    load_1 INTEGER,
    load_5 INTEGER,
    load_15 INTEGER,
    disk_total INTEGER,
    disk_used INTEGER,
    uptime_secs INTEGER,
    cores INTEGER
);

CREATE TABLE IF NOT EXISTS disk_metrics (
    ts INTEGER NOT NULL,
    mount_point TEXT NOT NULL,
    filesystem TEXT,
    total_bytes INTEGER,
    used_bytes INTEGER,
    PRIMARY KEY (ts, mount_point)
);

CREATE TABLE IF NOT EXISTS container_names (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);

-- status: '1' running, '0' anything else.
CREATE TABLE IF NOT EXISTS container_metrics (
    ts INTEGER NOT NULL,
    container_id INTEGER NOT NULL,
    cpu_usage_bp INTEGER,
    mem_usage INTEGER,
    mem_limit INTEGER,
    status TEXT,
    PRIMARY KEY (ts, container_id)
);

-- Tags and names are sorted JSON arrays of texts.
CREATE TABLE IF NOT EXISTS deployments (
    ts INTEGER NOT NULL,
    image_repo TEXT NOT NULL,
    tags_from TEXT NOT NULL,
    tags_to TEXT NOT NULL,
    container_names TEXT NOT NULL,
    PRIMARY KEY (ts, image_repo)
);

-- The running tags of each repository at the previous sample.
CREATE TABLE IF NOT EXISTS deployment_tags (
    image_repo TEXT PRIMARY KEY,
    tags TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS retention_series (
    id INTEGER PRIMARY KEY,
    metric TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS retained_5m (
    series_id INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    average REAL NOT NULL,
    low REAL NOT NULL,
    high REAL NOT NULL,
    sample_count INTEGER NOT NULL,
    PRIMARY KEY (ts, series_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS retained_hourly (
    series_id INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    average REAL NOT NULL,
    low REAL NOT NULL,
    high REAL NOT NULL,
    sample_count INTEGER NOT NULL,
    PRIMARY KEY (ts, series_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS retained_daily (
    series_id INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    average REAL NOT NULL,
    low REAL NOT NULL,
    high REAL NOT NULL,
    sample_count INTEGER NOT NULL,
    PRIMARY KEY (ts, series_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS retained_changes (
    change_id INTEGER PRIMARY KEY AUTOINCREMENT,
    level INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    UNIQUE (level, ts)
);

INSERT OR REPLACE INTO meta (key, value) VALUES ('daemon_version', '8'), ('schema_version', '8');
-- Made once; upgrades keep them.
INSERT OR IGNORE INTO meta (key, value) VALUES
    ('retention_generation', lower(hex(randomblob(16)))),
    ('retention_cursor', '-1'),
    ('retention_policy', '3 30 365 0'),
    ('retention_revision', '0');

COMMIT;

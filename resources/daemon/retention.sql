-- One fold step of the collector's retention (retention.sh runs it until it
-- folds fewer rows than its batch): the raw samples after the retention
-- cursor, at most 720 of them, go into the 5-minute level, their 5-minute
-- parts into the hourly level and those into the daily level, and the cursor
-- moves to the newest folded second, all in one short transaction. Prints how
-- many samples it folded.
--
-- A level row keeps the count-weighted mean, the minimum, the maximum and
-- the count of its bucket; the mean is kept within [low, high] against
-- rounding. Every bucket it changes gets a new change id.

BEGIN IMMEDIATE;

CREATE TEMP TABLE fold_rows AS
    SELECT ts FROM system_metrics
    WHERE ts > (SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'retention_cursor')
    ORDER BY ts
    LIMIT 720;

-- The sample's numbers under the history's metric keys, in its units:
-- percent, cores, MB (2^20 bytes), GB (2^30 bytes), loads and counts.
CREATE TEMP TABLE fold_values AS
SELECT ts, metric, value FROM (
    SELECT s.ts, 'cpu' AS metric, s.cpu_usage_bp / 100.0 AS value
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'cores', s.cores * 1.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'mem.total', s.mem_total / 1048576.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'mem.used', s.mem_used / 1048576.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'mem.available', s.mem_available / 1048576.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'mem.percent', CASE WHEN s.mem_total > 0 THEN s.mem_used * 100.0 / s.mem_total END
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'load.1', s.load_1 / 100.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'load.5', s.load_5 / 100.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT s.ts, 'load.15', s.load_15 / 100.0
        FROM system_metrics s JOIN fold_rows f ON f.ts = s.ts
    UNION ALL SELECT f.ts, 'docker.running',
        (SELECT count(*) FROM container_metrics c WHERE c.ts = f.ts AND c.status = '1') * 1.0
        FROM fold_rows f
    UNION ALL SELECT f.ts, 'docker.stopped',
        (SELECT count(*) FROM container_metrics c WHERE c.ts = f.ts AND c.status <> '1') * 1.0
        FROM fold_rows f
    UNION ALL SELECT d.ts, 'disk.' || d.mount_point || '.total', d.total_bytes / 1073741824.0
        FROM disk_metrics d JOIN fold_rows f ON f.ts = d.ts
    UNION ALL SELECT d.ts, 'disk.' || d.mount_point || '.used', d.used_bytes / 1073741824.0
        FROM disk_metrics d JOIN fold_rows f ON f.ts = d.ts
    UNION ALL SELECT d.ts, 'disk.' || d.mount_point || '.available', (d.total_bytes - d.used_bytes) / 1073741824.0
        FROM disk_metrics d JOIN fold_rows f ON f.ts = d.ts
    UNION ALL SELECT d.ts, 'disk.' || d.mount_point || '.percent',
        CASE WHEN d.total_bytes > 0 THEN d.used_bytes * 100.0 / d.total_bytes ELSE 0.0 END
        FROM disk_metrics d JOIN fold_rows f ON f.ts = d.ts
    UNION ALL SELECT c.ts, 'container.' || n.name || '.cpu', c.cpu_usage_bp / 100.0
        FROM container_metrics c JOIN fold_rows f ON f.ts = c.ts JOIN container_names n ON n.id = c.container_id
        WHERE c.status = '1'
    UNION ALL SELECT c.ts, 'container.' || n.name || '.memory', c.mem_usage / 1048576.0
        FROM container_metrics c JOIN fold_rows f ON f.ts = c.ts JOIN container_names n ON n.id = c.container_id
        WHERE c.status = '1'
) WHERE value IS NOT NULL;

INSERT OR IGNORE INTO retention_series (metric) SELECT DISTINCT metric FROM fold_values;

CREATE TEMP TABLE delta_5m AS
    SELECT s.id AS series_id, v.ts - v.ts % 300 AS ts,
        max(min(avg(v.value), max(v.value)), min(v.value)) AS average,
        min(v.value) AS low, max(v.value) AS high, count(*) AS sample_count
    FROM fold_values v JOIN retention_series s ON s.metric = v.metric
    GROUP BY s.id, v.ts - v.ts % 300;

CREATE TEMP TABLE delta_hourly AS
    SELECT series_id, ts - ts % 3600 AS ts,
        max(min(sum(average * sample_count) / sum(sample_count), max(high)), min(low)) AS average,
        min(low) AS low, max(high) AS high, sum(sample_count) AS sample_count
    FROM delta_5m
    GROUP BY series_id, ts - ts % 3600;

CREATE TEMP TABLE delta_daily AS
    SELECT series_id, ts - ts % 86400 AS ts,
        max(min(sum(average * sample_count) / sum(sample_count), max(high)), min(low)) AS average,
        min(low) AS low, max(high) AS high, sum(sample_count) AS sample_count
    FROM delta_hourly
    GROUP BY series_id, ts - ts % 86400;

INSERT INTO retained_5m (series_id, ts, average, low, high, sample_count)
    SELECT series_id, ts, average, low, high, sample_count FROM delta_5m WHERE true
    ON CONFLICT (ts, series_id) DO UPDATE SET
        average = max(min((average * sample_count + excluded.average * excluded.sample_count)
            / (sample_count + excluded.sample_count), max(high, excluded.high)), min(low, excluded.low)),
        low = min(low, excluded.low),
        high = max(high, excluded.high),
        sample_count = sample_count + excluded.sample_count;

INSERT INTO retained_hourly (series_id, ts, average, low, high, sample_count)
    SELECT series_id, ts, average, low, high, sample_count FROM delta_hourly WHERE true
    ON CONFLICT (ts, series_id) DO UPDATE SET
        average = max(min((average * sample_count + excluded.average * excluded.sample_count)
            / (sample_count + excluded.sample_count), max(high, excluded.high)), min(low, excluded.low)),
        low = min(low, excluded.low),
        high = max(high, excluded.high),
        sample_count = sample_count + excluded.sample_count;

INSERT INTO retained_daily (series_id, ts, average, low, high, sample_count)
    SELECT series_id, ts, average, low, high, sample_count FROM delta_daily WHERE true
    ON CONFLICT (ts, series_id) DO UPDATE SET
        average = max(min((average * sample_count + excluded.average * excluded.sample_count)
            / (sample_count + excluded.sample_count), max(high, excluded.high)), min(low, excluded.low)),
        low = min(low, excluded.low),
        high = max(high, excluded.high),
        sample_count = sample_count + excluded.sample_count;

-- A bucket changed again replaces its change row, so it gets a new id.
INSERT OR REPLACE INTO retained_changes (level, ts) SELECT DISTINCT 300, ts FROM delta_5m ORDER BY ts;
INSERT OR REPLACE INTO retained_changes (level, ts) SELECT DISTINCT 3600, ts FROM delta_hourly ORDER BY ts;
INSERT OR REPLACE INTO retained_changes (level, ts) SELECT DISTINCT 86400, ts FROM delta_daily ORDER BY ts;

UPDATE meta SET value = (SELECT max(ts) FROM fold_rows)
    WHERE key = 'retention_cursor' AND EXISTS (SELECT 1 FROM fold_rows);

SELECT count(*) FROM fold_rows;

COMMIT;

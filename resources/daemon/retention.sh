#!/bin/sh
# Tarnel collector retention, for the database in this script's folder.
#
#   retention.sh                        one pass; a pass already running
#                                       makes this one exit 0 at once
#   retention.sh --apply F M H D REV    stores a policy: days of raw samples,
#                                       5-minute, hourly and daily levels
#                                       (D 0 keeps the daily level for ever),
#                                       unless a newer revision is stored
#
# A pass folds the raw samples after the retention cursor into the levels in
# short transactions (retention.sql), prunes raw samples after the shorter
# of the policy's raw days and MAX_DAYS and each level after its days, then
# deletes the oldest rows until the database is under MAX_SIZE_MB and gives
# the freed pages back to the file system.
#
# Plain POSIX sh for dash and busybox ash; the last line runs main and exits,
# so the whole file is read before anything runs.
LC_ALL=C
export LC_ALL
umask 077

DIR=$(cd "$(dirname "$0")" && pwd -P) || exit 1
DB="$DIR/stats.db"
CONFIG="$DIR/config"
LOG="$DIR/collect.log"
LOCK="$DIR/retention.lock"
LOG_LIMIT=65536
FOLD_BATCH=720

# Whether a name of this folder is this account's own plain file, no link
# and its file's only name: nothing else is ever written through.
own_file() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] || return 1
    # shellcheck disable=SC2012 # ls -n is the portable link count here
    [ "$(ls -ldn "$1" 2>/dev/null | awk 'NR == 1 { print $2 }')" = 1 ]
}

# Writes the line given into a file of its own under the name given: what
# stood there goes first, and the file is made afresh (noclobber fails
# rather than open a name that came back).
write_new() {
    rm -f "$1" 2>/dev/null
    [ ! -e "$1" ] && [ ! -L "$1" ] || return 1
    (
        set -C
        printf '%s\n' "$2" >"$1"
    ) 2>/dev/null
}

# Appends to the log only while it is this account's own file; a full log
# moves to LOG.1 (whatever stood there removed first) and a new one starts.
log() {
    if ! own_file "$LOG" || [ "$(wc -c <"$LOG")" -gt "$LOG_LIMIT" ]; then
        rm -f "$LOG.1" 2>/dev/null
        if own_file "$LOG" && [ ! -e "$LOG.1" ]; then
            mv -f "$LOG" "$LOG.1"
        fi
        write_new "$LOG" "$(date -u '+%Y-%m-%dT%H:%M:%SZ') retention: $*"
        return
    fi
    printf '%s retention: %s\n' "$(date -u '+%Y-%m-%dT%H:%M:%SZ')" "$*" >>"$LOG"
}

sql() {
    sqlite3 -bail -cmd '.timeout 10000' "$DB" "$@"
}

# A decimal number without leading zeros, or nothing for any other text.
decimal() {
    case $1 in
    '' | *[!0-9]* | ????????????????*) return 1 ;;
    esac
    decimal_value=${1#"${1%%[!0]*}"}
    printf '%s\n' "${decimal_value:-0}"
}

# A file of a lock, at most 32 bytes, read only from a lock of this
# account's and only as a plain file, never a link; see collect.sh.
lock_file() {
    [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && [ -f "$1/$2" ] && [ ! -L "$1/$2" ] || return 1
    head -c 32 "$1/$2" 2>/dev/null
}

# mkdir is atomic everywhere (busybox has no flock); see collect.sh.
lock_alive() {
    lock_pid=$(lock_file "$1" pid)
    if [ -z "$lock_pid" ]; then
        # Being taken right now, or its taker died before writing its pid.
        [ -n "$(find "$1" -maxdepth 0 -mmin -1 2>/dev/null)" ]
        return
    fi
    case $lock_pid in
    *[!0-9]*) return 1 ;;
    esac
    # A holder of another account is alive too, though kill -0 fails for it
    # (EPERM): only a pid that is gone is gone.
    [ -d "/proc/$lock_pid" ] || kill -0 "$lock_pid" 2>/dev/null || return 1
    # A command line that cannot be read (another account's, hidden) counts
    # as the holder's; a pid of another program means the holder is gone
    # and its pid reused.
    lock_command=$(tr '\000' ' ' 2>/dev/null <"/proc/$lock_pid/cmdline") || return 0
    case $lock_command in
    *"$2"*) return 0 ;;
    esac
    return 1
}

# Removes a lock without walking it: the files of a lock of this
# account's go by name from inside it, checked with pwd -P, then the
# emptied folder. A lock of another account's is never entered (only
# removed when it is empty); a lock holding anything else stays.
lock_remove() {
    (
        cd "$DIR" 2>/dev/null && [ "$(pwd -P)" = "$DIR" ] || exit 1
        lock_name=./${1##*/}
        if [ -d "$lock_name" ] && [ ! -L "$lock_name" ] && [ -O "$lock_name" ]; then
            (cd "$lock_name" 2>/dev/null && [ "$(pwd -P)" = "$1" ] && rm -f pid started)
        fi
        rmdir "$lock_name" 2>/dev/null
    )
}

# Takes a lock: 0 when taken, 1 when a live holder has it, 2 when a lock
# whose holder is gone cannot be cleared (another account's): that is
# logged and left in "LOCK.stuck", which the status check reports.
lock_take() {
    if mkdir "$1" 2>/dev/null; then
        write_new "$1/pid" $$
        rm -f "$1.stuck"
        return 0
    fi
    lock_alive "$1" "$2" && return 1
    if ! mkdir "$1.clearing" 2>/dev/null; then
        # A clearing lock left behind by a crash goes after a minute.
        if [ -z "$(find "$1.clearing" -maxdepth 0 -mmin -1 2>/dev/null)" ]; then
            rmdir "$1.clearing" 2>/dev/null
        fi
        return 1
    fi
    lock_status=1
    if ! lock_alive "$1" "$2"; then
        lock_remove "$1"
        if mkdir "$1" 2>/dev/null; then
            write_new "$1/pid" $$
            rm -f "$1.stuck"
            lock_status=0
        elif [ -d "$1" ] && [ ! -O "$1" ]; then
            # Named from the account list: busybox's ls cuts names short.
            # shellcheck disable=SC2012 # ls is the portable owner here
            lock_uid=$(ls -ldn "$1" 2>/dev/null | awk 'NR == 1 { print $3 }')
            lock_owner=$(awk -F: -v uid="$lock_uid" '$3 == uid { print $1; exit }' /etc/passwd 2>/dev/null)
            lock_note="${1##*/} belongs to ${lock_owner:-another account} and cannot be cleared"
            log "$lock_note"
            write_new "$1.stuck" "$lock_note"
            lock_status=2
        fi
    fi
    rmdir "$1.clearing"
    return $lock_status
}

# --- --apply -----------------------------------------------------------------

usage() {
    echo "usage: retention.sh [--apply FULL_DAYS FIVE_MINUTE_DAYS HOURLY_DAYS DAILY_DAYS REVISION]" >&2
    exit 2
}

# The application's rule: 0 < F < M < H, F <= 365, M <= 730, H <= 1825, and
# D is 0 (for ever) or H < D <= 1825.
apply() {
    [ $# -eq 5 ] || usage
    if ! { full=$(decimal "$1") && five=$(decimal "$2") && hourly=$(decimal "$3") && daily=$(decimal "$4"); }; then
        usage
    fi
    case $5 in
    -*) revision_digits=${5#-} ;;
    *) revision_digits=$5 ;;
    esac
    case $revision_digits in
    '' | *[!0-9]* | ???????????????????*) usage ;;
    esac
    revision=$5
    if ! { [ "$full" -gt 0 ] && [ "$full" -lt "$five" ] && [ "$five" -lt "$hourly" ]; }; then
        usage
    fi
    if ! { [ "$full" -le 365 ] && [ "$five" -le 730 ] && [ "$hourly" -le 1825 ]; }; then
        usage
    fi
    if [ "$daily" -ne 0 ] && ! { [ "$hourly" -lt "$daily" ] && [ "$daily" -le 1825 ]; }; then
        usage
    fi
    [ -f "$DB" ] || {
        echo "retention.sh: no database in $DIR" >&2
        exit 1
    }
    # An older revision than the stored one changes nothing.
    sql "BEGIN IMMEDIATE;
        INSERT OR IGNORE INTO meta (key, value) VALUES ('retention_revision', '0');
        UPDATE meta SET value = '$full $five $hourly $daily'
            WHERE key = 'retention_policy'
            AND (SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'retention_revision') <= $revision;
        UPDATE meta SET value = '$revision'
            WHERE key = 'retention_revision' AND CAST(value AS INTEGER) <= $revision;
        COMMIT;" >/dev/null
}

# --- A pass ------------------------------------------------------------------

read_limits() {
    MAX_DAYS=30
    MAX_SIZE_MB=100
    [ -f "$CONFIG" ] || return 0
    while IFS='=' read -r config_key config_value || [ -n "$config_key" ]; do
        if ! { config_number=$(decimal "$config_value") && [ "$config_number" -ge 1 ]; }; then
            continue
        fi
        case $config_key in
        MAX_DAYS) MAX_DAYS=$config_number ;;
        MAX_SIZE_MB) MAX_SIZE_MB=$config_number ;;
        esac
    done <"$CONFIG"
}

fold() {
    while :; do
        # A folder handed to another account holds what that account can
        # change: this account feeds none of it to sqlite3.
        [ -O "$DIR" ] || return 1
        folded=$(sql <"$DIR/retention.sql" 2>&1) || {
            log "fold failed: $folded"
            return 1
        }
        [ "$folded" -ge "$FOLD_BATCH" ] 2>/dev/null || return 0
    done
}

prune() {
    now=$(date +%s)
    # shellcheck disable=SC2046 # the stored policy is four words
    set -- $(sql "SELECT value FROM meta WHERE key = 'retention_policy';")
    if ! { full=$(decimal "$1") && five=$(decimal "$2") && hourly=$(decimal "$3") && daily=$(decimal "$4"); }; then
        full=3 five=30 hourly=365 daily=0
    fi
    raw_days=$full
    [ "$MAX_DAYS" -lt "$raw_days" ] && raw_days=$MAX_DAYS
    raw_cutoff=$((now - raw_days * 86400))
    daily_prune=''
    if [ "$daily" -gt 0 ]; then
        daily_prune="DELETE FROM retained_daily WHERE ts + 86400 < $((now - daily * 86400));
        DELETE FROM retained_changes WHERE level = 86400 AND ts + 86400 < $((now - daily * 86400));"
    fi
    # Raw rows go only once they are folded into the levels.
    sql "BEGIN IMMEDIATE;
        CREATE TEMP TABLE cutoff AS SELECT min($raw_cutoff,
            (SELECT CAST(value AS INTEGER) + 1 FROM meta WHERE key = 'retention_cursor')) AS ts;
        DELETE FROM system_metrics WHERE ts < (SELECT ts FROM cutoff);
        DELETE FROM disk_metrics WHERE ts < (SELECT ts FROM cutoff);
        DELETE FROM container_metrics WHERE ts < (SELECT ts FROM cutoff);
        DELETE FROM container_names WHERE id NOT IN (SELECT DISTINCT container_id FROM container_metrics);
        DELETE FROM deployments WHERE ts < $((now - hourly * 86400));
        DELETE FROM retained_5m WHERE ts + 300 < $((now - five * 86400));
        DELETE FROM retained_changes WHERE level = 300 AND ts + 300 < $((now - five * 86400));
        DELETE FROM retained_hourly WHERE ts + 3600 < $((now - hourly * 86400));
        DELETE FROM retained_changes WHERE level = 3600 AND ts + 3600 < $((now - hourly * 86400));
        $daily_prune
        COMMIT;"
}

used_bytes() {
    sql "SELECT (p.page_count - f.freelist_count) * s.page_size
        FROM pragma_page_count() p, pragma_freelist_count() f, pragma_page_size() s;"
}

# Deletes about a tenth of the oldest rows of the first table that has any:
# raw samples (only folded ones), then the 5-minute, hourly and daily levels,
# whose deleted buckets lose their change rows too.
shrink_step() {
    shrink_deleted=$(sql "BEGIN IMMEDIATE;
        CREATE TEMP TABLE raw AS SELECT ts FROM system_metrics
            WHERE ts <= (SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'retention_cursor');
        CREATE TEMP TABLE victim AS SELECT ts FROM raw ORDER BY ts
            LIMIT max(1, (SELECT count(*) FROM raw) / 10);
        DELETE FROM system_metrics WHERE ts IN (SELECT ts FROM victim);
        DELETE FROM disk_metrics WHERE ts IN (SELECT ts FROM victim);
        DELETE FROM container_metrics WHERE ts IN (SELECT ts FROM victim);
        CREATE TEMP TABLE level_victim AS SELECT level, ts FROM (
            SELECT 300 AS level, ts FROM (SELECT DISTINCT ts FROM retained_5m ORDER BY ts
                LIMIT max(1, (SELECT count(DISTINCT ts) FROM retained_5m) / 10))
            WHERE NOT EXISTS (SELECT 1 FROM victim)
            UNION ALL SELECT 3600, ts FROM (SELECT DISTINCT ts FROM retained_hourly ORDER BY ts
                LIMIT max(1, (SELECT count(DISTINCT ts) FROM retained_hourly) / 10))
            WHERE NOT EXISTS (SELECT 1 FROM victim) AND NOT EXISTS (SELECT 1 FROM retained_5m)
            UNION ALL SELECT 86400, ts FROM (SELECT DISTINCT ts FROM retained_daily ORDER BY ts
                LIMIT max(1, (SELECT count(DISTINCT ts) FROM retained_daily) / 10))
            WHERE NOT EXISTS (SELECT 1 FROM victim) AND NOT EXISTS (SELECT 1 FROM retained_5m)
                AND NOT EXISTS (SELECT 1 FROM retained_hourly));
        DELETE FROM retained_5m WHERE ts IN (SELECT ts FROM level_victim WHERE level = 300);
        DELETE FROM retained_hourly WHERE ts IN (SELECT ts FROM level_victim WHERE level = 3600);
        DELETE FROM retained_daily WHERE ts IN (SELECT ts FROM level_victim WHERE level = 86400);
        DELETE FROM retained_changes WHERE (level, ts) IN (SELECT level, ts FROM level_victim);
        DELETE FROM container_names WHERE id NOT IN (SELECT DISTINCT container_id FROM container_metrics);
        SELECT (SELECT count(*) FROM victim) + (SELECT count(*) FROM level_victim);
        COMMIT;")
}

shrink() {
    limit=$((MAX_SIZE_MB * 1048576))
    while used=$(used_bytes) && [ "$used" -gt "$limit" ]; do
        shrink_step || return 1
        [ "$shrink_deleted" -gt 0 ] || {
            log "the database stays above MAX_SIZE_MB=$MAX_SIZE_MB with nothing left to delete"
            return 0
        }
    done
}

pass() {
    [ -f "$DB" ] && [ -O "$DIR" ] || exit 0
    lock_take "$LOCK" retention.sh
    case $? in
    0) ;;
    2) exit 1 ;;
    *) exit 0 ;;
    esac
    trap 'lock_remove "$LOCK"' EXIT
    trap 'exit 1' HUP INT TERM
    read_limits
    fold || exit 1
    if ! prune_error=$(prune 2>&1); then
        log "prune failed: $prune_error"
        exit 1
    fi
    if ! shrink_error=$(shrink 2>&1); then
        log "size limit failed: $shrink_error"
        exit 1
    fi
    if ! vacuum_error=$(sql "PRAGMA incremental_vacuum; PRAGMA wal_checkpoint(TRUNCATE);" 2>&1 >/dev/null); then
        log "vacuum failed: $vacuum_error"
        exit 1
    fi
}

main() {
    if [ "$1" = --apply ]; then
        shift
        apply "$@"
    elif [ $# -eq 0 ]; then
        pass
    else
        usage
    fi
}

main "$@"; exit

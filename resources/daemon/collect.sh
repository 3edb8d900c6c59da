#!/bin/sh
# Tarnel collector: samples this server into stats.db in this script's folder.
#
#   collect.sh run               the collection loop; one per folder
#   collect.sh ensure            starts the loop unless it runs (for cron)
#   collect.sh once [--at SECS]  one sample, at that second or now
#
# The loop samples at whole multiples of INTERVAL epoch seconds, reads the
# settings again before every sample, starts a retention pass every 300 s and
# ends once the settings file is gone or the folder is another account's. A
# sample is one transaction: all its rows share one second, and a missing
# docker or a failing df only leaves their rows out. Every program that can block (docker, df on a stale mount,
# sqlite3) runs under a time limit, so one hung call costs one sample, not
# the loop; and `ensure` restarts a loop whose newest sample is older than a
# few intervals. Errors go to collect.log beside the database.
#
# Plain POSIX sh for dash and busybox ash. Everything is a function and the
# last line runs main and exits, so the whole file is read before anything
# runs: an upgrade rewrites this file under a running loop.
LC_ALL=C
export LC_ALL
umask 077

DIR=$(cd "$(dirname "$0")" && pwd -P) || exit 1
DB="$DIR/stats.db"
CONFIG="$DIR/config"
LOG="$DIR/collect.log"
LOCK="$DIR/collect.lock"
LOG_LIMIT=65536
RETENTION_PERIOD=300
# Seconds one external command may take (tests shorten it).
COMMAND_LIMIT=${DALVERN_COMMAND_LIMIT:-30}
# A loop is stale when its newest sample (or its start) is this many
# intervals old, plus the command limit a sample may take.
STALE_INTERVALS=3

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
        write_new "$LOG" "$(date -u '+%Y-%m-%dT%H:%M:%SZ') $*"
        return
    fi
    printf '%s %s\n' "$(date -u '+%Y-%m-%dT%H:%M:%SZ')" "$*" >>"$LOG"
}

# A decimal number without leading zeros (so that sh never reads it as octal),
# or nothing when the text is no plain number of at most 15 digits.
decimal() {
    case $1 in
    '' | *[!0-9]* | ????????????????*) return 1 ;;
    esac
    decimal_value=${1#"${1%%[!0]*}"}
    printf '%s\n' "${decimal_value:-0}"
}

read_config() {
    INTERVAL=60
    [ -f "$CONFIG" ] || return 1
    while IFS='=' read -r config_key config_value || [ -n "$config_key" ]; do
        if config_number=$(decimal "$config_value") && [ "$config_key" = INTERVAL ] && [ "$config_number" -ge 1 ]; then
            INTERVAL=$config_number
        fi
    done <"$CONFIG"
    return 0
}

# A file of a lock ($1: the lock, $2: the file's name), at most 32 bytes:
# read only from a lock of this account's (nobody else can change a name
# in it), and only a plain file, never a link: a pipe, a device or a link
# that another account left is never opened. A lock of another account's
# reads as empty, like one being taken.
lock_file() {
    [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && [ -f "$1/$2" ] && [ ! -L "$1/$2" ] || return 1
    head -c 32 "$1/$2" 2>/dev/null
}

# mkdir is atomic everywhere (busybox has no flock). The holder writes its pid
# into the lock; a lock whose holder is gone is taken over, under a second
# lock so that only one process clears it.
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

# Runs a command under COMMAND_LIMIT: timeout(1) of coreutils or busybox
# where there is one, else a background guard that kills it. Standard input
# goes through fd 3: a background command's own standard input is /dev/null.
limited() {
    if [ -z "$HAS_TIMEOUT" ]; then
        HAS_TIMEOUT=no
        timeout 5 true >/dev/null 2>&1 && HAS_TIMEOUT=yes
    fi
    if [ "$HAS_TIMEOUT" = yes ]; then
        timeout -s KILL "$COMMAND_LIMIT" "$@"
        return
    fi
    exec 3<&0
    "$@" 0<&3 3<&- &
    limited_pid=$!
    exec 3<&-
    (
        sleep "$COMMAND_LIMIT"
        kill -9 "$limited_pid"
    ) >/dev/null 2>&1 &
    limited_guard=$!
    wait "$limited_pid"
    limited_status=$?
    kill "$limited_guard" 2>/dev/null
    return $limited_status
}

# --- One sample ---------------------------------------------------------------

# df as the live collection filters it: no memory, overlay, image or EFI
# filesystems, one row per mount point.
disk_report() {
    limited df -P -k -x tmpfs -x devtmpfs -x overlay -x squashfs -x vfat 2>/dev/null || limited df -P -k 2>/dev/null
}

docker_report() {
    command -v docker >/dev/null 2>&1 || return 1
    docker_ps=$(limited docker ps -a --no-trunc --format '{{.ID}}|{{.Names}}|{{.Image}}|{{.Status}}|{{.State}}' 2>/dev/null) || return 1
    docker_stats=$(limited docker stats --no-stream --no-trunc --format '{{.Name}}|{{.CPUPerc}}|{{.MemUsage}}' 2>/dev/null) || return 1
    printf '@PS\n%s\n@END\n@ST\n%s\n@END\nDOCKER\n' "$docker_ps" "$docker_stats"
}

# Everything one sample reads: tagged lines, and whole reports between a
# "@NAME" line and "@END", for the SQL writer below. /proc is read with the
# shell's own read: every program started costs the server a fork and exec.
sample_input() {
    echo "TS $1"
    IFS= read -r proc_line 2>/dev/null </proc/stat || proc_line=''
    echo "CPU1 $proc_line"
    sleep 0.5 2>/dev/null || sleep 1
    IFS= read -r proc_line 2>/dev/null </proc/stat || proc_line=''
    echo "CPU2 $proc_line"
    while read -r meminfo_key meminfo_value meminfo_unit; do
        case $meminfo_key in
        MemTotal: | MemAvailable:) echo "MEM ${meminfo_key%:} $meminfo_value $meminfo_unit" ;;
        esac
    done 2>/dev/null </proc/meminfo
    IFS= read -r proc_line 2>/dev/null </proc/loadavg || proc_line=''
    echo "LOAD $proc_line"
    IFS= read -r proc_line 2>/dev/null </proc/uptime || proc_line=''
    echo "UPTIME $proc_line"
    echo "CORES $(nproc 2>/dev/null || grep -c '^processor' /proc/cpuinfo 2>/dev/null)"
    if disks=$(disk_report); then
        printf '@DF\n%s\n@END\nDISKS\n' "$disks"
    fi
    docker_report
}

# Turns the tagged lines into one transaction. Texts from the server enter SQL
# only as literals with ' doubled; a text with "|" or a control character is
# skipped. Byte counts are printed with %.0f: busybox awk's %d wraps at 2^31.
# shellcheck disable=SC2016 # an awk program, expanded by awk
SAMPLE_SQL='
BEGIN { q = sprintf("%c", 39) }
function lit(s) { gsub(q, q q, s); return q s q }
function unsafe(s) { return s ~ /[|[:cntrl:]]/ }
function num(x) { return sprintf("%.0f", x) }
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
# A memory figure of docker stats in bytes, read as the program reads it
# live: digits with an optional fraction, optional blanks, a binary or a
# decimal unit or none (MB); 0 for any other text.
function memory_bytes(text,   figure, unit, bytes) {
    text = trim(text)
    if (!match(text, /^[0-9]+(\.[0-9]+)?/)) return 0
    figure = substr(text, 1, RLENGTH) + 0
    unit = trim(substr(text, RLENGTH + 1))
    if (unit == "") bytes = 1048576
    else if (unit == "B") bytes = 1
    else if (unit == "KiB") bytes = 1024
    else if (unit == "MiB") bytes = 1048576
    else if (unit == "GiB") bytes = 1073741824
    else if (unit == "TiB") bytes = 1099511627776
    else if (unit == "PiB") bytes = 1125899906842624
    else if (unit == "kB" || unit == "KB") bytes = 1000
    else if (unit == "MB") bytes = 1000000
    else if (unit == "GB") bytes = 1000000000
    else if (unit == "TB") bytes = 1000000000000
    else if (unit == "PB") bytes = 1000000000000000
    else return 0
    # No more than 2^53 MB, as the program takes it.
    return figure <= 9007199254740992 * 1048576 / bytes ? figure * bytes : 0
}
# Repository and tag of an image text, as the live deployment detector splits it.
function image_reference(text,   at, slash, i, component, colon) {
    text = trim(text)
    REPO = text; TAG = "latest"
    if (text == "") { TAG = ""; return }
    at = index(text, "@")
    if (at) { REPO = substr(text, 1, at - 1); TAG = substr(text, at); return }
    slash = 0
    for (i = 1; i <= length(text); i++) if (substr(text, i, 1) == "/") slash = i
    component = substr(text, slash + 1)
    colon = index(component, ":")
    if (colon) {
        REPO = substr(text, 1, slash + colon - 1)
        TAG = substr(component, colon + 1)
        if (TAG == "") TAG = "latest"
        return
    }
    if (slash == 0 && length(text) >= 12 && text ~ /^[0-9a-fA-F]+$/) TAG = ""
}
$1 == "@DF" || $1 == "@PS" || $1 == "@ST" { report = $1; next }
$1 == "@END" { report = ""; next }
report == "@DF" {
    if ($2 !~ /^[0-9]+$/ || $3 !~ /^[0-9]+$/) next
    mount = $6
    for (i = 7; i <= NF; i++) mount = mount " " $i
    fs = $1
    if (fs == "tmpfs" || fs == "devtmpfs" || fs == "overlay" || fs == "shm" || index(fs, "/dev/loop") == 1) next
    if (mount == "" || mount == "/boot/efi" || (mount in disk_seen) || unsafe(mount) || unsafe(fs)) next
    disk_seen[mount] = 1
    disks++
    disk_mount[disks] = mount; disk_fs[disks] = fs
    disk_total[disks] = $2 * 1024; disk_used[disks] = $3 * 1024
    total_sum += $2 * 1024; used_sum += $3 * 1024
    next
}
report == "@PS" {
    if (split($0, field, "|") != 5 || unsafe(field[2]) || unsafe(field[3]) || field[2] == "") next
    containers++
    name[containers] = field[2]; image[containers] = field[3]
    state = tolower(field[5])
    running[containers] = (state ~ /running/ || state == "up")
    next
}
report == "@ST" {
    if (split($0, field, "|") < 3) next
    cpu = field[2]; sub(/%.*/, "", cpu)
    stat_cpu[field[1]] = (cpu ~ /^[0-9.]+$/) ? num(cpu * 100) : 0
    split(field[3], usage, "/")
    stat_mem[field[1]] = num(memory_bytes(usage[1]))
    stat_limit[field[1]] = num(memory_bytes(usage[2]))
    next
}
$1 == "TS" { ts = $2 }
$1 == "CPU1" { busy1 = $3 + $5; all1 = $3 + $5 + $6 }
$1 == "CPU2" { busy2 = $3 + $5; all2 = $3 + $5 + $6; cpu_seen = NF > 5 }
$1 == "MEM" && $2 == "MemTotal" { mem_total = $3 * 1024; mem_seen = 1 }
$1 == "MEM" && $2 == "MemAvailable" { mem_available = $3 * 1024 }
$1 == "LOAD" && NF >= 4 { load1 = num($2 * 100); load5 = num($3 * 100); load15 = num($4 * 100) }
$1 == "UPTIME" && NF >= 2 { uptime = int($2) }
$1 == "CORES" && $2 ~ /^[0-9]+$/ { cores = $2 }
$1 == "DISKS" { disks_ok = 1 }
$1 == "DOCKER" { docker_ok = 1 }
END {
    if (ts !~ /^[0-9]+$/) exit 1
    print "BEGIN IMMEDIATE;"
    cpu_bp = (cpu_seen && all2 > all1) ? num((busy2 - busy1) * 10000 / (all2 - all1)) : "NULL"
    if (mem_seen) { total = num(mem_total); used = num(mem_total - mem_available); available = num(mem_available) }
    else { total = "NULL"; used = "NULL"; available = "NULL" }
    if (load1 == "") { load1 = "NULL"; load5 = "NULL"; load15 = "NULL" }
    if (uptime == "") uptime = "NULL"
    if (cores == "") cores = 1
    print "INSERT OR REPLACE INTO system_metrics(ts, cpu_usage_bp, mem_total, mem_used, mem_available, load_1, load_5, load_15, disk_total, disk_used, uptime_secs, cores) VALUES(" \
        ts ", " cpu_bp ", " total ", " used ", " available ", " load1 ", " load5 ", " load15 ", " \
        num(total_sum) ", " num(used_sum) ", " uptime ", " cores ");"
    if (disks_ok) {
        print "DELETE FROM disk_metrics WHERE ts = " ts ";"
        for (i = 1; i <= disks; i++)
            print "INSERT INTO disk_metrics(ts, mount_point, filesystem, total_bytes, used_bytes) VALUES(" \
                ts ", " lit(disk_mount[i]) ", " lit(disk_fs[i]) ", " num(disk_total[i]) ", " num(disk_used[i]) ");"
    }
    if (docker_ok) {
        print "DELETE FROM container_metrics WHERE ts = " ts ";"
        print "CREATE TEMP TABLE running(repo TEXT, tag TEXT, name TEXT);"
        for (i = 1; i <= containers; i++) {
            n = name[i]
            print "INSERT OR IGNORE INTO container_names(name) VALUES(" lit(n) ");"
            print "INSERT OR REPLACE INTO container_metrics(ts, container_id, cpu_usage_bp, mem_usage, mem_limit, status) SELECT " \
                ts ", id, " ((n in stat_cpu) ? stat_cpu[n] : 0) ", " ((n in stat_mem) ? stat_mem[n] : 0) ", " \
                ((n in stat_limit) ? stat_limit[n] : 0) ", " lit(running[i] ? "1" : "0") \
                " FROM container_names WHERE name = " lit(n) ";"
            if (running[i]) {
                image_reference(image[i])
                print "INSERT INTO running VALUES(" lit(REPO) ", " lit(TAG) ", " lit(n) ");"
            }
        }
        # A repository whose set of running tags changed since the previous
        # sample is a deployment; new repositories are not.
        print "INSERT OR REPLACE INTO deployments(ts, image_repo, tags_from, tags_to, container_names) " \
            "SELECT " ts ", now.repo, previous.tags, now.tags, " \
            "(SELECT json_group_array(name) FROM (SELECT name FROM running WHERE repo = now.repo ORDER BY name)) " \
            "FROM (SELECT DISTINCT repo, (SELECT json_group_array(tag) FROM (SELECT DISTINCT tag FROM running r " \
            "WHERE r.repo = outer_running.repo ORDER BY tag)) AS tags FROM running outer_running) now " \
            "JOIN deployment_tags previous ON previous.image_repo = now.repo WHERE previous.tags <> now.tags;"
        print "DELETE FROM deployment_tags;"
        print "INSERT INTO deployment_tags(image_repo, tags) SELECT DISTINCT repo, (SELECT json_group_array(tag) FROM " \
            "(SELECT DISTINCT tag FROM running r WHERE r.repo = outer_running.repo ORDER BY tag)) FROM running outer_running;"
    }
    print "COMMIT;"
}
'

sample() {
    sample_sql=$(sample_input "$1" | awk "$SAMPLE_SQL") || {
        log "sample $1: could not read this server's figures"
        return 1
    }
    if ! sample_error=$(printf '%s\n' "$sample_sql" | limited sqlite3 -bail -cmd '.timeout 10000' "$DB" 2>&1 >/dev/null); then
        log "sample $1: ${sample_error:-sqlite3 failed}"
        return 1
    fi
    return 0
}

# --- Commands ----------------------------------------------------------------

once() {
    once_at=$(date +%s)
    if [ "$1" = --at ]; then
        once_at=$(decimal "$2") || {
            echo "collect.sh: --at needs a whole number of seconds" >&2
            exit 2
        }
    elif [ $# -gt 0 ]; then
        echo "usage: collect.sh once [--at SECONDS]" >&2
        exit 2
    fi
    sample "$once_at"
}

run() {
    lock_take "$LOCK" collect.sh
    case $? in
    0) ;;
    2) exit 1 ;;
    *) exit 0 ;;
    esac
    sleeper=''
    trap 'lock_remove "$LOCK"' EXIT
    trap '[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; exit 0' HUP INT TERM
    write_new "$LOCK/started" "$(date +%s)"
    last_retention=0
    while read_config; do
        now=$(date +%s)
        next=$(((now / INTERVAL + 1) * INTERVAL))
        # A sleep in the background keeps the loop responsive to TERM.
        sleep $((next - now)) &
        sleeper=$!
        wait "$sleeper"
        sleeper=''
        [ -f "$CONFIG" ] || break
        # A folder handed to another account holds what that account can
        # change: its new owner runs a collector of its own.
        [ -O "$DIR" ] || break
        sample "$next"
        if [ $((next - last_retention)) -ge "$RETENTION_PERIOD" ]; then
            last_retention=$next
            sh "$DIR/retention.sh" </dev/null >/dev/null 2>&1 &
        fi
    done
}

# Whether the loop that holds the lock has gone quiet: no sample (and no
# start) within STALE_INTERVALS intervals plus a command's time limit. A
# loop that wrote no start time (an older version's) is left alone.
loop_stale() {
    stale_started=$(decimal "$(lock_file "$LOCK" started)") || return 1
    stale_last=$(decimal "$(limited sqlite3 -bail -cmd '.timeout 10000' "$DB" 'SELECT max(ts) FROM system_metrics;' 2>/dev/null)") ||
        stale_last=0
    [ "$stale_last" -gt "$stale_started" ] || stale_last=$stale_started
    [ $(($(date +%s) - stale_last)) -gt $((STALE_INTERVALS * INTERVAL + COMMAND_LIMIT)) ]
}

ensure() {
    read_config || exit 0
    if lock_alive "$LOCK" collect.sh; then
        loop_stale || exit 0
        # Only this folder's own loop, and only this account's: kill fails
        # for another account's process.
        stale_pid=$(lock_file "$LOCK" pid)
        stale_command=$(tr '\000' '\n' 2>/dev/null <"/proc/$stale_pid/cmdline") || exit 0
        case $stale_command in
        "sh
$DIR/collect.sh
run" | "/bin/sh
$DIR/collect.sh
run") ;;
        *) exit 0 ;;
        esac
        log "restarting the collector: no sample for over $((STALE_INTERVALS * INTERVAL + COMMAND_LIMIT)) s"
        kill -9 "$stale_pid" 2>/dev/null || exit 0
        # The new loop takes the lock over once this pid is gone.
        stale_wait=0
        while [ -n "$(tr -d '\000' 2>/dev/null <"/proc/$stale_pid/cmdline")" ] && [ "$stale_wait" -lt 50 ]; do
            sleep 0.1 2>/dev/null || sleep 1
            stale_wait=$((stale_wait + 1))
        done
    fi
    nohup sh "$DIR/collect.sh" run </dev/null >/dev/null 2>&1 &
}

main() {
    command=$1
    [ $# -gt 0 ] && shift
    case $command in
    run) run ;;
    ensure) ensure ;;
    once) once "$@" ;;
    *)
        echo "usage: collect.sh run | ensure | once [--at SECONDS]" >&2
        exit 2
        ;;
    esac
}

main "$@"; exit

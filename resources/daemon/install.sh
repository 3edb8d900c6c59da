#!/bin/sh
# Tarnel collector installer, run as root:
#
#   sh install.sh [--dir DIR] --interval SECS --max-days DAYS --max-size MB --run-as USER
#
# Run from a root-owned copy of the daemon files: stages collect.sh,
# retention.sh, retention.sql and schema.sql from this script's folder in a
# trial folder inside DIR (default: this script's folder), with a database
# that has the tables and settings rows of DIR's (none of its samples),
# migrates that and takes one test sample there. Only when it passes are
# the files put in place and the database set up (keeping the data of an
# earlier install and adding what an older one lacks), one sample taken
# there, and then the settings file written, the collector that ran before
# stopped and (re)started as USER: through a systemd service, else kept
# alive by a cron entry, else started once with a warning that it stops at
# the next reboot. A failed test sample leaves the running collector, its
# files, database and settings as they were; a later failure leaves it
# running with its settings; a failure to schedule it after the stop starts
# it on its own. Root runs
# nothing that USER owns here: file work and the collector run as USER, and
# the scheduler's files live outside the folder, owned by root. Root hands
# USER the folder itself, never what is in it (a hard link there may be
# anyone's file): USER replaces what another account left. Before that, the
# collector of any other account (root's above all) comes off its scheduler
# and stops: it would run what USER can change from then on. Prints notes as
# "warning: ..." lines and "dalvern installed" last.
#
# Exit status: 2 for bad arguments, 3 for a missing requirement (nothing was
# changed then), 1 for any other failure.
#
# For tests run as root, the scheduler's places can be moved:
# DALVERN_SYSTEMD_UNIT_DIR, DALVERN_SYSTEMD_RUNTIME_DIR, DALVERN_CRON_DIR.

# Whatever stands on standard input (a sudo password that sudo did not
# need) is never read by anything here.
exec </dev/null
LC_ALL=C
export LC_ALL
umask 022

SOURCE=$(cd "$(dirname "$0")" && pwd -P) || exit 1
SYSTEMD_UNIT_DIR=${DALVERN_SYSTEMD_UNIT_DIR:-/etc/systemd/system}
SYSTEMD_RUNTIME_DIR=${DALVERN_SYSTEMD_RUNTIME_DIR:-/run/systemd/system}
CRON_DIR=${DALVERN_CRON_DIR:-/etc/cron.d}
# The files that the collector's account runs, placed into the folder.
PLACED_FILES='collect.sh retention.sh retention.sql schema.sql'
# What a trial folder holds: the staged files, whole or half written, the
# trial database and the log of its test sample.
TRIAL_FILES='collect.sh retention.sh retention.sql schema.sql .collect.sh.new .retention.sh.new .retention.sql.new
.schema.sql.new stats.db stats.db-wal stats.db-shm stats.db-journal collect.log collect.log.1'
# The trial database's content, read from the collector's database: its
# tables, indexes, triggers and views, and its settings rows.
TRIAL_SCHEMA_QUERY="SELECT sql || ';' FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite%' ORDER BY type <> 'table', rowid;"
TRIAL_META_CHECK="SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta';"
TRIAL_META_QUERY="SELECT 'INSERT INTO meta (key, value) VALUES (' || quote(key) || ', ' || quote(value) || ');' FROM meta;"
TRIAL=''
# What the program uploads into the staging folder, whole or half written.
STAGED_FILES='collect.sh schema.sql retention.sh retention.sql install.sh uninstall.sh
collect.sh.new schema.sql.new retention.sh.new retention.sql.new install.sh.new uninstall.sh.new'

fail() {
    echo "dalvern: $*" >&2
    exit 1
}

bad_argument() {
    echo "dalvern: $*" >&2
    echo "usage: install.sh [--dir DIR] --interval SECONDS --max-days DAYS --max-size MB --run-as USER" >&2
    exit 2
}

missing() {
    echo "dalvern: $*" >&2
    exit 3
}

# A whole decimal number of at most 9 digits, printed without leading zeros.
decimal() {
    case $1 in
    '' | *[!0-9]* | ??????????*) return 1 ;;
    esac
    decimal_value=${1#"${1%%[!0]*}"}
    printf '%s\n' "${decimal_value:-0}"
}

parse_arguments() {
    INTERVAL='' MAX_DAYS='' MAX_SIZE_MB='' RUN_AS='' DIR=$SOURCE
    while [ $# -gt 0 ]; do
        [ $# -ge 2 ] || bad_argument "$1 needs a value"
        case $1 in
        --interval) INTERVAL=$(decimal "$2") || bad_argument "--interval needs a whole number, not '$2'" ;;
        --max-days) MAX_DAYS=$(decimal "$2") || bad_argument "--max-days needs a whole number, not '$2'" ;;
        --max-size) MAX_SIZE_MB=$(decimal "$2") || bad_argument "--max-size needs a whole number, not '$2'" ;;
        --run-as) RUN_AS=$2 ;;
        --dir) DIR=$2 ;;
        *) bad_argument "unknown argument '$1'" ;;
        esac
        shift 2
    done
    if [ -z "$INTERVAL" ] || [ -z "$MAX_DAYS" ] || [ -z "$MAX_SIZE_MB" ] || [ -z "$RUN_AS" ]; then
        bad_argument "all four settings are needed"
    fi
    # The same floors as the application's.
    [ "$INTERVAL" -ge 10 ] || INTERVAL=10
    [ "$MAX_DAYS" -ge 1 ] || MAX_DAYS=1
    [ "$MAX_SIZE_MB" -ge 10 ] || MAX_SIZE_MB=10
    case $RUN_AS in
    '' | -* | *[!A-Za-z0-9_.-]*) bad_argument "--run-as needs a plain account name" ;;
    esac
    RUN_AS_ID=$(id -u "$RUN_AS" 2>/dev/null) || bad_argument "there is no account '$RUN_AS' on this server"
    RUN_AS_GROUP=$(id -gn "$RUN_AS") || bad_argument "the account '$RUN_AS' has no group"
    case $DIR in
    /*) ;;
    *) bad_argument "--dir needs an absolute path" ;;
    esac
}

# The folder as it stands, with the names derived from it.
resolve_dir() {
    if [ ! -d "$DIR" ] || [ -L "$DIR" ]; then
        fail "refusing to use $DIR: it is no folder"
    fi
    DIR=$(cd "$DIR" && pwd -P) || exit 1
    DB="$DIR/stats.db"
    CONFIG="$DIR/config"
    # Scheduler entries are named after the folder: /opt/dalvern gives
    # tarnel-opt-dalvern.
    NAME=tarnel$(printf '%s' "$DIR" | tr -c 'A-Za-z0-9_\n' '-')
    CRON_LINE="* * * * * sh $DIR/collect.sh ensure >/dev/null 2>&1 # $NAME"
    CRON_D_LINE="* * * * * $RUN_AS sh $DIR/collect.sh ensure >/dev/null 2>&1"
}

# The mode string and the numeric owner of a path, without following it.
mode_and_owner() {
    # shellcheck disable=SC2012 # ls -n is the portable stat here
    ls -ldn "$1" 2>/dev/null | awk 'NR == 1 { print $1, $3 }'
}

# Root works in the folder only when no other account can move it or what
# leads to it (sshd's StrictModes rule): every folder above it is root's and
# writable by root alone. In a sticky one (/tmp) other accounts move only
# their own entries, so the folder right in it must be root's and stay
# root's (a collector of root's). Nothing has changed when this fails.
check_parents() {
    parents_at=$DIR
    while [ -n "$parents_at" ]; do
        parents_entry=$parents_at
        parents_at=${parents_at%/*}
        parents_folder=${parents_at:-/}
        parents_state=$(mode_and_owner "$parents_folder")
        case $parents_state in
        d????w*' 0' | d???????w*' 0')
            case $parents_state in
            d????????[tT]*)
                if [ "$parents_entry" = "$DIR" ] && { [ "$(owner_id "$DIR")" != 0 ] || [ "$RUN_AS_ID" != 0 ]; }; then
                    fail "refusing to use $DIR: other accounts can write $parents_folder, so only a folder owned by root for a collector run by root may be there; choose a folder whose parents are owned by root and writable by root alone"
                fi
                ;;
            *) parents_state=writable ;;
            esac
            ;;
        esac
        case $parents_state in
        d*' 0') ;;
        *) fail "refusing to use $DIR: $parents_folder can be changed by another account than root; make $parents_folder owned by root and writable by root alone, or choose a folder whose parents are" ;;
        esac
    done
}

check_requirements() {
    command -v sqlite3 >/dev/null 2>&1 ||
        missing "sqlite3 is not installed on this server; install it (apt-get install sqlite3, apk add sqlite) and try again"
    command -v awk >/dev/null 2>&1 || missing "awk is not installed on this server; install it and try again"
    command -v df >/dev/null 2>&1 || missing "df is not installed on this server; install it and try again"
    command -v xargs >/dev/null 2>&1 || missing "xargs is not installed on this server; install it (findutils) and try again"
    command -v nohup >/dev/null 2>&1 || missing "nohup is not installed on this server; install it (coreutils) and try again"
    if [ ! -r /proc/stat ] || [ ! -r /proc/meminfo ]; then
        missing "/proc is not readable on this server"
    fi
    sqlite3 -version | awk '{ split($1, v, "."); exit !(v[1] > 3 || (v[1] == 3 && v[2] >= 24)) }' ||
        missing "sqlite3 $(sqlite3 -version | awk '{ print $1 }') is too old; version 3.24 or newer is needed"
    [ "$(sqlite3 :memory: "SELECT json_array('ok');" 2>/dev/null)" = '["ok"]' ] ||
        missing "this server's sqlite3 has no JSON functions; install a newer sqlite3 and try again"
    [ "$(id -u)" = 0 ] || fail "install.sh must run as root"
    resolve_dir
    check_parents
    case $DIR in
    *[!A-Za-z0-9/._-]*) fail "the folder '$DIR' may hold only letters, digits and / . _ -" ;;
    esac
    for path in "$DB" "$DB-wal" "$DB-shm" "$DB-journal" "$CONFIG"; do
        [ ! -L "$path" ] || fail "refusing to use $path: it is a symbolic link"
    done
}

# One word for sh -c, in single quotes.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# Runs a command as an account: runuser where it exists (Debian), else su
# (busybox).
as_account() {
    as_account_name=$1
    shift
    if [ "$(id -un)" = "$as_account_name" ]; then
        "$@"
    elif command -v runuser >/dev/null 2>&1; then
        runuser -u "$as_account_name" -- "$@"
    else
        as_user_line='exec'
        for as_user_word in "$@"; do
            as_user_line="$as_user_line $(quote "$as_user_word")"
        done
        su -s /bin/sh -c "$as_user_line" "$as_account_name"
    fi
}

as_user() {
    as_account "$RUN_AS" "$@"
}

# The numeric owner of a path, without following it.
owner_id() {
    # shellcheck disable=SC2012 # ls -n is the portable stat here
    ls -ldn "$1" 2>/dev/null | awk 'NR == 1 { print $3 }'
}

# The name of an account id, whole (busybox's ls cuts names short).
account_of() {
    awk -F: -v uid="$1" '$3 == uid { print $1; exit }' /etc/passwd 2>/dev/null
}

# Whether a pid runs exactly "sh $2" (plus $3 when given), as sh or /bin/sh,
# under the real account id $4. Only as much of its command line is read as
# that takes and one byte more: another account chooses its length.
runs_exactly() {
    runs_command=$(head -c $((${#2} + ${#3} + 11)) "/proc/$1/cmdline" 2>/dev/null | tr '\000' '\n')
    runs_words="$2"
    [ -z "$3" ] || runs_words="$runs_words
$3"
    case $runs_command in
    "sh
$runs_words" | "/bin/sh
$runs_words") ;;
    *) return 1 ;;
    esac
    [ "$(awk '$1 == "Uid:" { print $2 }' "/proc/$1/status" 2>/dev/null)" = "$4" ]
}

# A lock's pid file read as the lock's owner ($1: the account, $2: the
# file): no link followed, at most 32 bytes, and never waiting on a pipe
# (GNU dd's nonblock and nofollow; elsewhere a plain file under a time
# limit), so nothing the owner planted holds this script.
# shellcheck disable=SC2016 # expanded by the shell that runs as the owner
OWNERS_PID='
if dd if=/dev/null of=/dev/null iflag=nonblock,nofollow 2>/dev/null; then
    exec dd if="$1" bs=32 count=1 iflag=nonblock,nofollow 2>/dev/null
fi
[ -f "$1" ] && [ ! -L "$1" ] || exit 1
command -v timeout >/dev/null 2>&1 || exit 1
exec timeout 5 head -c 32 "$1"
'

# Stops the process that holds a lock of this folder ($1: the lock, $2: its
# script, $3: the script's argument) and waits for it. Only a pid that runs
# exactly that script of this folder under the account that owns the lock is
# signalled: a pid planted in the lock reaches nothing else. The pid is read
# as the lock's owner, without following a link or waiting on a pipe.
stop_process() {
    [ -d "$1" ] && [ ! -L "$1" ] || return 0
    stop_owner=$(owner_id "$1")
    case $stop_owner in
    '' | *[!0-9]*) return 0 ;;
    esac
    stop_account=$(account_of "$stop_owner")
    [ -n "$stop_account" ] || return 0
    if [ "$stop_owner" = 0 ]; then
        # Root's own lock is read from inside, where no other account can
        # swap a name.
        stop_pid=$(cd "$1" 2>/dev/null && [ "$(pwd -P)" = "$1" ] && [ -O . ] && head -c 32 pid 2>/dev/null)
    else
        stop_pid=$(as_account "$stop_account" sh -c "$OWNERS_PID" sh "$1/pid" 2>/dev/null)
    fi
    case $stop_pid in
    '' | *[!0-9]*) return 0 ;;
    esac
    runs_exactly "$stop_pid" "$DIR/$2" "$3" "$stop_owner" || return 0
    kill "$stop_pid" 2>/dev/null || return 0
    stop_wait=0
    while kill -0 "$stop_pid" 2>/dev/null && [ "$stop_wait" -lt 100 ]; do
        sleep 0.2 2>/dev/null || sleep 1
        stop_wait=$((stop_wait + 1))
    done
    if runs_exactly "$stop_pid" "$DIR/$2" "$3" "$stop_owner"; then
        kill -9 "$stop_pid" 2>/dev/null
    fi
    return 0
}

systemd_runs() {
    [ -d "$SYSTEMD_RUNTIME_DIR" ] && command -v systemctl >/dev/null 2>&1
}

# The pids that run a script of this folder under another account than
# USER: a collector loop, a retention pass it started, a cron `ensure`, or
# a subshell of one of them. Another account chooses its command lines
# (their length, and their NULs: a process may join its words into one of
# megabytes), so only the first bytes of each are read, as many as the
# longest match takes and a few more; and the names are never all put on
# one command line: xargs hands them to head in parts. After each
# process's bytes head prints the scan's marker, a secret word between
# NULs, so what no command line can hold parts one process's bytes from
# the next, and the name heading each part is head's own. The awk program
# below sees one word a line (NULs made line feeds, line feeds \001). A
# scan that did not read a part for every process fails.
other_accounts_runs() {
    set -- /proc/[0-9]*
    printf "%s/cmdline\\n$SCAN_MARK/word\\n" "$@" | xargs head -c $((${#DIR} + 32)) 2>/dev/null | tr '\000\n' '\n\001' |
        awk -v expected=$# -v word="$SCAN_WORD" -v collect="$DIR/collect.sh" -v retention="$DIR/retention.sh" \
            -v user="$RUN_AS_ID" "$OTHER_RUNS"
}

# shellcheck disable=SC2016 # an awk program
OTHER_RUNS='
function judge(  uid, status, line, field) {
    if (pid == "" || (first != "sh" && first != "/bin/sh") || (second != collect && second != retention))
        return
    status = "/proc/" pid "/status"
    while ((getline line < status) > 0)
        if (split(line, field) >= 2 && field[1] == "Uid:") {
            uid = field[2]
            break
        }
    close(status)
    if (uid != "" && uid != user)
        print pid
}
BEGIN { heading = 1 }
$0 == word {
    judge()
    marks++
    heading = 1
    pid = ""
    next
}
heading {
    # "==> /proc/PID/cmdline <==", the first word behind it; nothing when
    # the process ended before head opened its file.
    heading = 0
    line = $0
    if (substr(line, 1, 1) == "\001")
        line = substr(line, 2)
    at = index(line, "/cmdline <==\001")
    if (substr(line, 1, 10) != "==> /proc/" || at < 12)
        next
    pid = substr(line, 11, at - 11)
    if (pid ~ /[^0-9]/) {
        pid = ""
        next
    }
    first = substr(line, at + 13)
    second = ""
    words = 1
    next
}
pid != "" && ++words == 2 { second = $0 }
END { exit marks != expected }
'

# The scan's marker in a folder of root's alone, made afresh in /tmp: a
# random word between NULs that no other account can read. Removed when the
# scans are done, or when the install ends before.
SCAN_MARK='' SCAN_WORD=''
make_scan_marker() {
    SCAN_WORD=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
    case $SCAN_WORD in
    *[!0-9a-f]*) return 1 ;;
    ????????????????????????????????) ;;
    *) return 1 ;;
    esac
    SCAN_MARK=$(mktemp -d /tmp/tarnel-scan.XXXXXX) || return 1
    trap remove_scan_marker EXIT
    (cd "$SCAN_MARK" && [ "$(pwd -P)" = "$SCAN_MARK" ] && [ -O . ] && printf '\000%s\000' "$SCAN_WORD" >word)
}

remove_scan_marker() {
    if [ -n "$SCAN_MARK" ]; then
        (cd "$SCAN_MARK" 2>/dev/null && [ "$(pwd -P)" = "$SCAN_MARK" ] && [ -O . ] && rm -f word)
        rmdir "$SCAN_MARK" 2>/dev/null
    fi
    SCAN_MARK=''
    trap - EXIT
}

scan_failed() {
    fail "could not read the command lines of this server's processes, so a collector of another account may still run; $DIR was not handed to $RUN_AS"
}

# Waits up to $1 seconds for the runs of other accounts to end; what still
# runs is left in retired_runs. They are gone only when three looks, 0.2 s
# apart, find none: a run started again at once after its end (by a loop
# of its account) is seen by the next.
wait_for_retired() {
    retire_until=$(($(date +%s) + $1))
    retire_empty=0
    while retired_runs=$(other_accounts_runs) || scan_failed; do
        if [ -n "$retired_runs" ]; then
            retire_empty=0
        else
            retire_empty=$((retire_empty + 1))
            [ "$retire_empty" -lt 3 ] || return 0
        fi
        [ "$(date +%s)" -lt "$retire_until" ] || return 0
        sleep 0.2 2>/dev/null || sleep 1
    done
}

# CRON_LINE out of an account's crontab, with the rest kept.
drop_crontab_line() {
    [ -n "$1" ] && command -v crontab >/dev/null 2>&1 || return 0
    crontab_now=$(crontab -u "$1" -l 2>/dev/null) || return 0
    printf '%s\n' "$crontab_now" | grep -q -x -F "$CRON_LINE" || return 0
    crontab_rest=$(printf '%s\n' "$crontab_now" | grep -v -x -F "$CRON_LINE")
    if [ -n "$crontab_rest" ]; then
        printf '%s\n' "$crontab_rest" | crontab -u "$1" -
    else
        crontab -u "$1" -r
    fi
}

# The account whose folder the folder step set aside for this one, noted
# in root's new folder; nothing when the folder is not root's.
taken_from() {
    [ "$(owner_id "$DIR")" = 0 ] || return 0
    taken_note="$DIR/.previous-owner"
    [ -f "$taken_note" ] && [ ! -L "$taken_note" ] && [ "$(owner_id "$taken_note")" = 0 ] || return 0
    taken_id=$(head -c 16 "$taken_note" 2>/dev/null | tr -d '\n')
    case $taken_id in
    '' | *[!0-9]*) return 0 ;;
    esac
    echo "$taken_id"
}

# Another account's collector in the folder (root's above all) would run
# what USER can change once the folder is USER's: before the hand-over it
# comes off its scheduler (a service or cron entry not USER's, the line in
# the crontab of root, of the owner of the folder, its lock or its
# database, or of the account whose folder was set aside) and every run of
# it stops, whatever the install does after that: TERM, then KILL for what
# still runs after a few seconds. A run of root's that outlives KILL fails
# the install before the hand-over.
retire_other_collectors() {
    unit="$SYSTEMD_UNIT_DIR/$NAME.service"
    if [ -f "$unit" ] && ! grep -q -x -F "User=$RUN_AS" "$unit"; then
        systemd_runs && systemctl disable --now "$NAME.service" >/dev/null 2>&1
        rm -f "$unit" || fail "could not remove $unit"
        systemd_runs && systemctl daemon-reload >/dev/null 2>&1
    fi
    entry="$CRON_DIR/$NAME"
    if [ -f "$entry" ] && ! grep -q -x -F "$CRON_D_LINE" "$entry"; then
        rm -f "$entry" || fail "could not remove $entry"
    fi
    for retired_id in "$(owner_id "$DIR")" "$(owner_id "$DIR/collect.lock")" "$(owner_id "$DB")" "$(taken_from)"; do
        [ -z "$retired_id" ] || [ "$retired_id" = 0 ] || [ "$retired_id" = "$RUN_AS_ID" ] ||
            drop_crontab_line "$(account_of "$retired_id")"
    done
    (cd "$DIR" && [ "$(pwd -P)" = "$DIR" ] && [ -O . ] && rm -f .previous-owner)
    [ "$RUN_AS_ID" = 0 ] || drop_crontab_line root
    make_scan_marker || fail "could not make a private folder in /tmp for the scan of this server's processes"
    retire_runs
    remove_scan_marker
}

# Every run of another account that the scan finds gets TERM, then KILL for
# what still runs after a few seconds.
retire_runs() {
    retired_runs=$(other_accounts_runs) || scan_failed
    [ -n "$retired_runs" ] || return 0
    # shellcheck disable=SC2086 # a list of pids
    kill $retired_runs 2>/dev/null
    # A run that ignores TERM gets KILL once the time is up.
    wait_for_retired 5
    [ -n "$retired_runs" ] || return 0
    # shellcheck disable=SC2086 # a list of pids
    kill -9 $retired_runs 2>/dev/null
    wait_for_retired 5
    # What KILL did not end (a process stuck in the kernel, or one that
    # another account starts again and again) runs what USER can change
    # under that account: root's would run it as root.
    for retired_pid in $retired_runs; do
        retired_id=$(awk '$1 == "Uid:" { print $2 }' "/proc/$retired_pid/status" 2>/dev/null)
        [ -n "$retired_id" ] || continue
        [ "$retired_id" != 0 ] || fail "root's run of $DIR (pid $retired_pid) did not stop, so $DIR was not handed to $RUN_AS; stop it and try again"
        echo "warning: the run of $DIR by $(account_of "$retired_id") (pid $retired_pid) did not stop; it runs what $RUN_AS can change as that account"
    done
    return 0
}

# USER's copy of one file (a daemon file, the settings) from standard input:
# written whole beside the old one, then renamed into place, so a failed
# copy leaves the old one and nothing of its own.
# shellcheck disable=SC2016 # expanded by the shell that runs as USER
USER_PLACE='
umask 077
rm -f "$1/.$2.new" || exit 1
cat >"$1/.$2.new" && chmod "$3" "$1/.$2.new" && mv -f "$1/.$2.new" "$1/$2" && exit 0
rm -f "$1/.$2.new"
exit 1
'

# USER's share: what another account left in the folder replaced (its
# database set aside as previous-stats.db, which USER cannot read; its log
# removed); then, unless $2 is "take-over", the database migrated from an
# older schema and brought up to the schema on standard input (root's
# checked copy, never what the folder holds by then), and none of USER's
# files there writable by others. For root, which owns every hard link to a
# file of root's, a name that is not its file's only name counts as
# another's too: the database and its log would be written through it.
# shellcheck disable=SC2016 # expanded by the shell that runs as USER
USER_SETUP='
umask 077
dir=$1
db="$dir/stats.db"
foreign() {
    [ -e "$1" ] || [ -L "$1" ] || return 1
    if [ -L "$1" ] || [ ! -O "$1" ]; then
        return 0
    fi
    [ "$(id -u)" = 0 ] && [ "$(ls -ldn "$1" | awk "NR == 1 { print \$2 }")" != 1 ]
}
if foreign "$db"; then
    for part in "" -wal -shm -journal; do
        if [ -e "$db$part" ] || [ -L "$db$part" ]; then
            mv -f "$db$part" "$dir/previous-stats.db$part" || exit 1
        fi
    done
    echo "warning: stats.db belonged to another account, so it was kept as previous-stats.db and the collector starts a new database"
fi
for path in "$db-wal" "$db-shm" "$db-journal" "$dir/collect.log" "$dir/collect.log.1"; do
    if foreign "$path"; then
        rm -f "$path" || exit 1
    fi
done
[ "$2" != take-over ] || exit 0
if [ -f "$db" ]; then
    version=$(sqlite3 -bail -cmd ".timeout 10000" "$db" "SELECT value FROM meta WHERE key = '"'"'schema_version'"'"';" 2>/dev/null)
    case $version in
    "" | *[!0-9]*) version=0 ;;
    esac
    # Before version 8 the system rows had no core count.
    if [ "$version" -lt 8 ] && [ "$(sqlite3 -bail -cmd ".timeout 10000" "$db" \
        "SELECT count(*) FROM sqlite_master WHERE name = '"'"'system_metrics'"'"';
         SELECT count(*) FROM pragma_table_info('"'"'system_metrics'"'"') WHERE name = '"'"'cores'"'"';")" = "1
0" ]; then
        sqlite3 -bail -cmd ".timeout 10000" "$db" "ALTER TABLE system_metrics ADD COLUMN cores INTEGER;" >/dev/null || exit 1
    fi
fi
sqlite3 -bail -cmd ".timeout 10000" "$db" >/dev/null || exit 1
for path in "$db-wal" "$db-shm" "$db-journal" "$dir/collect.log" "$dir/collect.log.1"; do
    if [ -f "$path" ] && ! foreign "$path"; then
        chmod go-w "$path"
    fi
done
chmod 0600 "$db"
'

# USER's trial database ($2) with the tables and settings rows of the
# collector's ($1), when there is one: the staged files migrate and sample
# it as they would the collector's, which stays as it is until they pass.
# $3 to $5 are the queries that read it.
# shellcheck disable=SC2016 # expanded by the shell that runs as USER
USER_TRIAL_DB='
umask 077
[ -f "$1" ] || exit 0
read_live() {
    sqlite3 -bail -cmd ".timeout 10000" "$1" "$2"
}
schema=$(read_live "$1" "$3") || exit 1
settings=""
if [ "$(read_live "$1" "$4")" = 1 ]; then
    settings=$(read_live "$1" "$5") || exit 1
fi
printf "BEGIN;\n%s\n%s\nCOMMIT;\n" "$schema" "$settings" | sqlite3 -bail "$2" >/dev/null
'

# The new files in a trial folder of USER's inside the folder (so that
# renames put them in place), with the trial database migrated. Nothing the
# collector runs on changes here.
stage_files() {
    TRIAL=$(as_user mktemp -d "$DIR/.upgrade.XXXXXX") || TRIAL=''
    case $TRIAL in
    "$DIR"/.upgrade.??????) ;;
    *)
        TRIAL=''
        fail "could not make a trial folder in $DIR"
        ;;
    esac
    # A signal ends the install through exit, so the trial folder goes too.
    trap remove_trial EXIT
    trap 'exit 1' HUP INT TERM
    for place_name in $PLACED_FILES; do
        case $place_name in
        *.sh) place_mode=0700 ;;
        *) place_mode=0600 ;;
        esac
        if [ "$SOURCE" != "$DIR" ]; then
            as_user sh -c "$USER_PLACE" sh "$TRIAL" "$place_name" "$place_mode" <"$SOURCE/$place_name"
        else
            # Run from the folder itself: its own files are the new ones.
            as_user cp "$DIR/$place_name" "$TRIAL/$place_name"
        fi || fail "could not place $place_name in $DIR"
    done
    if ! as_user sh -c "$USER_TRIAL_DB" sh "$DB" "$TRIAL/stats.db" "$TRIAL_SCHEMA_QUERY" "$TRIAL_META_CHECK" "$TRIAL_META_QUERY" ||
        ! as_user sh -c "$USER_SETUP" sh "$TRIAL" <"$SOURCE/schema.sql"; then
        fail "could not set up the database in $DIR"
    fi
}

# USER's trial folders named after the first argument (what a trial folder
# holds) go by those names, each from inside it, checked with pwd -P; then
# the emptied folder. A link, another account's folder or a folder that
# holds anything else stays.
# shellcheck disable=SC2016 # expanded by the shell that runs as USER
USER_REMOVE_TRIALS='
set -f
names=$1
shift
for trial in "$@"; do
    [ -d "$trial" ] && [ ! -L "$trial" ] && [ -O "$trial" ] || continue
    (cd "$trial" 2>/dev/null && [ "$(pwd -P)" = "$trial" ] && rm -f -- $names)
    rmdir "$trial" 2>/dev/null
done
exit 0
'

remove_trial() {
    [ -n "$TRIAL" ] || return 0
    as_user sh -c "$USER_REMOVE_TRIALS" sh "$TRIAL_FILES" "$TRIAL"
    TRIAL=''
    return 0
}

# The trial folders of an install that was killed (no trap runs then).
remove_old_trials() {
    as_user sh -c "$USER_REMOVE_TRIALS" sh "$TRIAL_FILES" "$DIR"/.upgrade.??????
}

# After the test sample passed: the database set up (what schema.sql adds
# goes in as one transaction, which a failure rolls back), the staged files
# renamed into place (a running loop has read its whole script and goes on
# with it until it stops), the trial folder and the uploads removed.
place_files() {
    as_user sh -c "$USER_SETUP" sh "$DIR" <"$SOURCE/schema.sql" ||
        fail "could not set up the database in $DIR"
    if [ "$SOURCE" != "$DIR" ]; then
        for place_name in schema.sql retention.sql retention.sh collect.sh; do
            as_user mv -f "$TRIAL/$place_name" "$DIR/$place_name" || fail "could not place $place_name in $DIR"
        done
    fi
    remove_trial
    remove_uploads
}

# What the program uploaded, and the scripts an earlier install kept
# there: root runs only its own copies now. They go by name, never by a
# walk of the staging folder, which may be another account's when USER is
# root (the folder itself is USER's by now).
remove_uploads() {
    [ "$SOURCE" != "$DIR" ] || return 0
    set --
    for staged_name in $STAGED_FILES; do
        set -- "$@" "$DIR/.staging/$staged_name"
    done
    as_user rm -f "$@" "$DIR/install.sh" "$DIR/uninstall.sh" 2>/dev/null
    as_user rmdir "$DIR/.staging" 2>/dev/null
    return 0
}

# The folder itself goes to USER, writable by USER alone, changed where
# this shell stands in it, so a name swapped for a link or a file meanwhile
# changes nothing.
hand_over_folder() {
    (cd "$DIR" && [ "$(pwd -P)" = "$DIR" ] && chown "$RUN_AS:$RUN_AS_GROUP" . && chmod go-w .)
}

set_up_files() {
    retire_other_collectors
    hand_over_folder || fail "could not hand $DIR to $RUN_AS"
    as_user sh -c "$USER_SETUP" sh "$DIR" take-over ||
        fail "could not set up the database in $DIR"
    remove_old_trials
    stage_files
}

# The settings, placed as USER like a daemon file (over another account's
# too): the running collector reads them before its next sample.
write_settings() {
    printf 'INTERVAL=%s\nMAX_DAYS=%s\nMAX_SIZE_MB=%s\n' "$INTERVAL" "$MAX_DAYS" "$MAX_SIZE_MB" |
        as_user sh -c "$USER_PLACE" sh "$DIR" config 0600 || fail "could not write the settings in $DIR"
}

# One sample before success is reported, by the collect.sh of the folder
# given ($1: the trial folder, before anything is put in place; then the
# collector's own): a collector that cannot sample here or a database it
# cannot write fails the install, not every sample after it. A failure of
# the second leaves files in place that passed the first.
test_sample() {
    # At the last whole interval, the second the loop's own samples keep to.
    test_at=$(($(date +%s) / INTERVAL * INTERVAL))
    if ! as_user sh "$1/collect.sh" once --at "$test_at" >/dev/null 2>&1; then
        test_error=$(as_user tail -n 1 "$1/collect.log" 2>/dev/null)
        fail "the test sample failed: ${test_error:-no reason given}"
    fi
}

start_loop() {
    # shellcheck disable=SC2016 # expanded by the shell that runs as USER
    as_user sh -c 'nohup sh "$1/collect.sh" run </dev/null >/dev/null 2>&1 &' sh "$DIR"
}

start_detached() {
    start_loop || fail "could not start the collector"
}

# The collector that ran before, stopped once the new files are in place and
# sampled. Another account's collector could empty its lock but not remove
# it from USER's folder: USER removes it when it is empty.
stop_collector() {
    if [ -f "$SYSTEMD_UNIT_DIR/$NAME.service" ] && systemd_runs; then
        systemctl stop "$NAME.service" >/dev/null 2>&1
    fi
    stop_process "$DIR/collect.lock" collect.sh run
    if [ -d "$DIR/collect.lock" ] && [ "$(owner_id "$DIR/collect.lock")" != "$(id -u "$RUN_AS")" ]; then
        as_user rmdir "$DIR/collect.lock" 2>/dev/null
    fi
    return 0
}

# The scheduler did not take the collector after the old one stopped: it
# runs on its own until the next reboot, and the install fails.
unscheduled() {
    start_loop && fail "$*; the collector runs on its own until the next reboot"
    fail "$*"
}

# A cron that reads /etc/cron.d (busybox crond does not).
cron_reads_cron_d() {
    command -v cron >/dev/null 2>&1 && return 0
    crond_path=$(command -v crond 2>/dev/null) || return 1
    case $(readlink -f "$crond_path" 2>/dev/null) in
    *busybox*) return 1 ;;
    esac
    return 0
}

schedule() {
    if systemd_runs; then
        unit="$SYSTEMD_UNIT_DIR/$NAME.service"
        printf '%s\n' \
            '[Unit]' \
            "Description=Tarnel collector in $DIR" \
            'After=network.target' \
            '' \
            '[Service]' \
            "User=$RUN_AS" \
            "ExecStart=/bin/sh $DIR/collect.sh run" \
            'Restart=always' \
            'RestartSec=10' \
            '' \
            '[Install]' \
            'WantedBy=multi-user.target' >"$unit.new" || unscheduled "could not write $unit"
        mv -f "$unit.new" "$unit" || unscheduled "could not write $unit"
        if ! { systemctl daemon-reload && systemctl enable "$NAME.service" && systemctl restart "$NAME.service"; } >/dev/null 2>&1; then
            unscheduled "systemd did not start $NAME.service"
        fi
        echo "collector started as the systemd service $NAME"
    elif [ -d "$CRON_DIR" ] && cron_reads_cron_d; then
        entry="$CRON_DIR/$NAME"
        printf '%s\n' "# $NAME: keeps the Tarnel collector in $DIR running" \
            "$CRON_D_LINE" >"$entry.new" || unscheduled "could not write $entry"
        chmod 0644 "$entry.new" || unscheduled "could not write $entry"
        mv -f "$entry.new" "$entry" || unscheduled "could not write $entry"
        start_detached
        echo "collector started and kept running by $entry"
    elif command -v crontab >/dev/null 2>&1; then
        crontab_now=$(crontab -u "$RUN_AS" -l 2>/dev/null | grep -v -x -F "$CRON_LINE")
        {
            [ -z "$crontab_now" ] || printf '%s\n' "$crontab_now"
            printf '%s\n' "$CRON_LINE"
        } | crontab -u "$RUN_AS" - || unscheduled "could not add the collector to the crontab of $RUN_AS"
        start_detached
        echo "collector started and kept running by the crontab of $RUN_AS"
    else
        start_detached
        echo "warning: this server has neither systemd nor cron, so the collector stops at the next reboot; install it again then"
    fi
}

notes() {
    docker_check=docker
    command -v timeout >/dev/null 2>&1 && docker_check='timeout 20 docker'
    # shellcheck disable=SC2086 # the command's words
    if command -v docker >/dev/null 2>&1 && ! as_user $docker_check ps >/dev/null 2>&1; then
        echo "warning: the account $RUN_AS may not use docker, so containers are not collected"
    fi
}

main() {
    parse_arguments "$@"
    check_requirements
    set_up_files
    test_sample "$TRIAL"
    place_files
    test_sample "$DIR"
    write_settings
    stop_collector
    schedule
    notes
    echo "dalvern installed"
}

main "$@"; exit

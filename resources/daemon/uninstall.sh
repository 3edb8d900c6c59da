#!/bin/sh
# Tarnel collector uninstaller, run as root from a root-owned copy:
#
#   sh uninstall.sh [--dir DIR] [--keep-data] --run-as USER
#
# DIR is the collector's folder (default: this script's folder).
# Takes the collector off its scheduler (systemd service, cron entry, or the
# crontab of USER, root or the owner of the folder or its database), stops
# it and waits for it, and removes its scripts and settings. Without
# --keep-data the whole folder goes too, but only when it is named
# "dalvern"; elsewhere only the collector's own files are removed.
# Root removes only the collector's own names and never walks a tree: what
# else a "dalvern" folder holds goes by its owner's hand.
# Prints "dalvern uninstalled" and exits 0, also when nothing was installed.
#
# For tests run as root, the scheduler's places can be moved:
# DALVERN_SYSTEMD_UNIT_DIR, DALVERN_SYSTEMD_RUNTIME_DIR, DALVERN_CRON_DIR.

# Whatever stands on standard input (a sudo password that sudo did not
# need) is never read by anything here.
exec </dev/null
LC_ALL=C
export LC_ALL

SOURCE=$(cd "$(dirname "$0")" && pwd -P) || exit 1
SYSTEMD_UNIT_DIR=${DALVERN_SYSTEMD_UNIT_DIR:-/etc/systemd/system}
SYSTEMD_RUNTIME_DIR=${DALVERN_SYSTEMD_RUNTIME_DIR:-/run/systemd/system}
CRON_DIR=${DALVERN_CRON_DIR:-/etc/cron.d}
# The collector's names in its folder: the daemon files, the placed ones
# half written, its settings and log, and its database.
SCRIPT_FILES='collect.sh schema.sql retention.sh retention.sql install.sh uninstall.sh'
PLACING_FILES='.collect.sh.new .schema.sql.new .retention.sh.new .retention.sql.new'
STAGED_FILES="$SCRIPT_FILES collect.sh.new schema.sql.new retention.sh.new retention.sql.new install.sh.new uninstall.sh.new"
DATABASE_FILES='stats.db stats.db-wal stats.db-shm stats.db-journal
previous-stats.db previous-stats.db-wal previous-stats.db-shm previous-stats.db-journal'

usage() {
    echo "dalvern: $*" >&2
    echo "usage: uninstall.sh [--dir DIR] [--keep-data] --run-as USER" >&2
    exit 2
}

parse_arguments() {
    KEEP_DATA=0
    RUN_AS=''
    DIR=$SOURCE
    while [ $# -gt 0 ]; do
        case $1 in
        --keep-data) KEEP_DATA=1 ;;
        --run-as)
            [ $# -ge 2 ] || usage "--run-as needs a value"
            RUN_AS=$2
            shift
            ;;
        --dir)
            [ $# -ge 2 ] || usage "--dir needs a value"
            DIR=$2
            shift
            ;;
        *) usage "unknown argument '$1'" ;;
        esac
        shift
    done
    case $RUN_AS in
    '' | -* | *[!A-Za-z0-9_.-]*) usage "--run-as needs a plain account name" ;;
    esac
    case $DIR in
    /*) ;;
    *) usage "--dir needs an absolute path" ;;
    esac
    # The account may be gone already; then no process and no crontab of it is left.
    USER_EXISTS=0
    id -u "$RUN_AS" >/dev/null 2>&1 && USER_EXISTS=1
}

# The folder as it stands (a link is never followed), with the names
# derived from it.
resolve_dir() {
    if [ -d "$DIR" ] && [ ! -L "$DIR" ]; then
        DIR=$(cd "$DIR" && pwd -P) || exit 1
    fi
    [ "$DIR" != / ] || usage "--dir cannot be /"
    NAME=tarnel$(printf '%s' "$DIR" | tr -c 'A-Za-z0-9_\n' '-')
    CRON_LINE="* * * * * sh $DIR/collect.sh ensure >/dev/null 2>&1 # $NAME"
}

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

# The account whose folder the folder step set aside for root's, noted in
# root's new folder; nothing when the folder is not root's.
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

unschedule() {
    unit="$SYSTEMD_UNIT_DIR/$NAME.service"
    if [ -f "$unit" ]; then
        if [ -d "$SYSTEMD_RUNTIME_DIR" ] && command -v systemctl >/dev/null 2>&1; then
            systemctl disable --now "$NAME.service" >/dev/null 2>&1
        fi
        rm -f "$unit"
        if [ -d "$SYSTEMD_RUNTIME_DIR" ] && command -v systemctl >/dev/null 2>&1; then
            systemctl daemon-reload >/dev/null 2>&1
        fi
    fi
    rm -f "$CRON_DIR/$NAME"
    # The line may stand in the crontab of root, of the owner of the
    # folder or its database, or of the account whose folder was set aside
    # too: an install for that account left it.
    [ "$USER_EXISTS" = 0 ] || drop_crontab_line "$RUN_AS"
    drop_crontab_line root
    for crontab_id in "$(owner_id "$DIR")" "$(owner_id "$DIR/stats.db")" "$(taken_from)"; do
        [ -z "$crontab_id" ] || [ "$crontab_id" = 0 ] || drop_crontab_line "$(account_of "$crontab_id")"
    done
}

# The account that owns the folder, unless that is root or has no name here.
folder_account() {
    folder_uid=$(owner_id "$DIR")
    case $folder_uid in
    '' | 0 | *[!0-9]*) return 0 ;;
    esac
    account_of "$folder_uid"
}

# Removes the files named in the rest from the folder $1. Root enters the
# folder and checks with pwd -P that it is the one named, so a name swapped
# for a link meanwhile leads nowhere, and removes names there, which rm
# never follows.
remove_names() {
    remove_in=$1
    shift
    (cd "$remove_in" 2>/dev/null && [ "$(pwd -P)" = "$remove_in" ] && rm -f -- "$@" 2>/dev/null)
    return 0
}

# Removes the folder $2 of the folder $1 once its known files (the rest)
# are gone, the same way; a folder that holds anything else stays.
remove_folder() {
    remove_parent=$1
    remove_name=$2
    shift 2
    (
        cd "$remove_parent" 2>/dev/null && [ "$(pwd -P)" = "$remove_parent" ] || exit 0
        [ -d "$remove_name" ] && [ ! -L "$remove_name" ] || exit 0
        [ $# -eq 0 ] || remove_names "${remove_parent%/}/$remove_name" "$@"
        rmdir -- "$remove_name" 2>/dev/null
    )
    return 0
}

remove_files() {
    [ -d "$DIR" ] && [ ! -L "$DIR" ] || return 0
    # Without its settings a collector that still starts ends at once.
    remove_names "$DIR" config .config.new config.new .previous-owner
    stop_process "$DIR/collect.lock" collect.sh run
    stop_process "$DIR/retention.lock" retention.sh ''
    for lock in collect.lock retention.lock; do
        remove_folder "$DIR" "$lock" pid started
        remove_folder "$DIR" "$lock.clearing"
        remove_names "$DIR" "$lock.stuck"
    done
    # shellcheck disable=SC2086 # lists of names
    {
        remove_folder "$DIR" .staging $STAGED_FILES
        remove_names "$DIR" $SCRIPT_FILES $PLACING_FILES collect.log collect.log.1
        [ "$KEEP_DATA" = 1 ] && return 0
        remove_names "$DIR" $DATABASE_FILES
    }
    if [ "${DIR##*/}" = dalvern ]; then
        # The owner empties the folder (its parent is not theirs to change).
        FOLDER_ACCOUNT=$(folder_account)
        [ -z "$FOLDER_ACCOUNT" ] || as_account "$FOLDER_ACCOUNT" rm -rf "$DIR" 2>/dev/null
    fi
    remove_parent_dir=${DIR%/*}
    remove_folder "${remove_parent_dir:-/}" "${DIR##*/}"
    return 0
}

main() {
    parse_arguments "$@"
    [ "$(id -u)" = 0 ] || {
        echo "dalvern: uninstall.sh must run as root" >&2
        exit 1
    }
    resolve_dir
    unschedule
    remove_files
    echo "dalvern uninstalled"
}

main "$@"; exit

#!/bin/sh
# Tarnel collector uninstaller, run as root from the collector's folder:
#
#   sh uninstall.sh [--keep-data] --run-as USER
#
# Takes the collector off its scheduler (systemd service, cron entry or
# USER's crontab), stops it and waits for it, and removes its scripts and
# settings. Without --keep-data the whole folder goes too, but only when it
# is named "dalvern"; elsewhere only the collector's own files are removed.
# Prints "dalvern uninstalled" and exits 0, also when nothing was installed.
#
# For tests run as root, the scheduler's places can be moved:
# DALVERN_SYSTEMD_UNIT_DIR, DALVERN_SYSTEMD_RUNTIME_DIR, DALVERN_CRON_DIR.

# Whatever stands on standard input (a sudo password that sudo did not
# need) is never read by anything here.
exec </dev/null
LC_ALL=C
export LC_ALL

DIR=$(cd "$(dirname "$0")" && pwd -P) || exit 1
SYSTEMD_UNIT_DIR=${DALVERN_SYSTEMD_UNIT_DIR:-/etc/systemd/system}
SYSTEMD_RUNTIME_DIR=${DALVERN_SYSTEMD_RUNTIME_DIR:-/run/systemd/system}
CRON_DIR=${DALVERN_CRON_DIR:-/etc/cron.d}
NAME=tarnel$(printf '%s' "$DIR" | tr -c 'A-Za-z0-9_\n' '-')
CRON_LINE="* * * * * sh $DIR/collect.sh ensure >/dev/null 2>&1 # $NAME"

usage() {
    echo "dalvern: $*" >&2
    echo "usage: uninstall.sh [--keep-data] --run-as USER" >&2
    exit 2
}

parse_arguments() {
    KEEP_DATA=0
    RUN_AS=''
    while [ $# -gt 0 ]; do
        case $1 in
        --keep-data) KEEP_DATA=1 ;;
        --run-as)
            [ $# -ge 2 ] || usage "--run-as needs a value"
            RUN_AS=$2
            shift
            ;;
        *) usage "unknown argument '$1'" ;;
        esac
        shift
    done
    case $RUN_AS in
    '' | -* | *[!A-Za-z0-9_.-]*) usage "--run-as needs a plain account name" ;;
    esac
    # The account may be gone already; then no process and no crontab of it is left.
    USER_EXISTS=0
    id -u "$RUN_AS" >/dev/null 2>&1 && USER_EXISTS=1
}

quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

as_user() {
    [ "$USER_EXISTS" = 1 ] || return 1
    if [ "$(id -un)" = "$RUN_AS" ]; then
        "$@"
    elif command -v runuser >/dev/null 2>&1; then
        runuser -u "$RUN_AS" -- "$@"
    else
        as_user_line='exec'
        for as_user_word in "$@"; do
            as_user_line="$as_user_line $(quote "$as_user_word")"
        done
        su -s /bin/sh -c "$as_user_line" "$RUN_AS"
    fi
}

# Stops a process of this folder ($2: its script) by the pid in its lock and
# waits for it. The signals go as USER, so a pid planted in the lock can only
# reach USER's own processes.
stop_process() {
    [ -f "$1/pid" ] || return 0
    stop_pid=$(head -c 32 "$1/pid" 2>/dev/null)
    case $stop_pid in
    '' | *[!0-9]*) return 0 ;;
    esac
    if ! as_user kill "$stop_pid" 2>/dev/null; then
        # Started by an earlier install for another account: root stops it,
        # but only when it is this folder's script.
        tr '\000' ' ' <"/proc/$stop_pid/cmdline" 2>/dev/null | grep -q -F "$DIR/$2" || return 0
        kill "$stop_pid" 2>/dev/null || return 0
        stop_as=root
    else
        stop_as=user
    fi
    stop_wait=0
    while kill -0 "$stop_pid" 2>/dev/null && [ "$stop_wait" -lt 100 ]; do
        sleep 0.2 2>/dev/null || sleep 1
        stop_wait=$((stop_wait + 1))
    done
    kill -0 "$stop_pid" 2>/dev/null || return 0
    if [ "$stop_as" = user ]; then
        as_user kill -9 "$stop_pid" 2>/dev/null
    elif tr '\000' ' ' <"/proc/$stop_pid/cmdline" 2>/dev/null | grep -q -F "$DIR/$2"; then
        kill -9 "$stop_pid" 2>/dev/null
    fi
    return 0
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
    if [ "$USER_EXISTS" = 1 ] && command -v crontab >/dev/null 2>&1; then
        crontab_now=$(crontab -u "$RUN_AS" -l 2>/dev/null) || crontab_now=''
        if printf '%s\n' "$crontab_now" | grep -q -x -F "$CRON_LINE"; then
            crontab_rest=$(printf '%s\n' "$crontab_now" | grep -v -x -F "$CRON_LINE")
            if [ -n "$crontab_rest" ]; then
                printf '%s\n' "$crontab_rest" | crontab -u "$RUN_AS" -
            else
                crontab -u "$RUN_AS" -r
            fi
        fi
    fi
}

remove_files() {
    # Without its settings a collector that still starts ends at once.
    rm -f "$DIR/config" "$DIR/config.new"
    stop_process "$DIR/collect.lock" collect.sh
    stop_process "$DIR/retention.lock" retention.sh
    rm -rf "$DIR/collect.lock" "$DIR/collect.lock.clearing" "$DIR/retention.lock" "$DIR/retention.lock.clearing"
    rm -f "$DIR/collect.sh" "$DIR/schema.sql" "$DIR/retention.sh" "$DIR/retention.sql" \
        "$DIR/install.sh" "$DIR/uninstall.sh" "$DIR/collect.log" "$DIR/collect.log.1"
    [ "$KEEP_DATA" = 1 ] && return 0
    if [ "${DIR##*/}" = dalvern ]; then
        rm -rf "$DIR"
    else
        rm -f "$DIR/stats.db" "$DIR/stats.db-wal" "$DIR/stats.db-shm" "$DIR/stats.db-journal"
        rmdir "$DIR" 2>/dev/null
    fi
    return 0
}

main() {
    parse_arguments "$@"
    [ "$(id -u)" = 0 ] || {
        echo "dalvern: uninstall.sh must run as root" >&2
        exit 1
    }
    unschedule
    remove_files
    echo "dalvern uninstalled"
}

main "$@"; exit

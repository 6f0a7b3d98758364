# Long children that stop with the script. Sourced by common.sh.
#
# Each long child runs in a process group (and session) of its own, and the
# script waits for it with the wait builtin, which a signal interrupts: a
# child in the script's own group would keep the script deaf to SIGTERM until
# it ended, and GNU timeout, wine and ninja make groups of their own that a
# terminal's SIGINT never reaches. On SIGINT, SIGTERM or SIGHUP the script
# sends SIGTERM to every process group in each child's session, gives them
# VESK_STOP_WAIT seconds (10) before SIGKILL, runs its cleanups (temporary
# files, mounts), and then ends by the same signal, so that its caller sees
# 130, 143 or 129. The same happens when it exits on its own, so nothing it
# started outlives it. Only daemons that leave the session (wineserver) are
# left to cleanups of their own.
#
# SIGKILL, which no trap sees, is met by a watcher: a process in a session
# of its own, started with the first long child or temporary folder, that
# looks every half second whether the script still runs. Once it does not,
# the watcher ends the sessions of the script's long children as a stop
# does and removes its temporary folders; each long child notes its session
# in the watcher's folder itself, so that one started a moment before the
# kill is not missed. The script ends the watcher when it ends any other
# way. What needs the script's own code (a mount, half an image) is left
# for the next run, which clears it.
#
#   run_long CMD...     runs CMD in a session of its own; returns its status
#   start_long CMD...   starts CMD so; its pid (and session id) in LONG_PID
#   wait_long PID       waits for a started child; returns its status
#   stop_long PID...    ends started children now
#   at_exit CMD...      runs CMD when the script ends, the last added first
#   temp_dir VAR TEMPLATE   makes a folder (mktemp -d) removed at the end

LONG_PIDS=()
# The watcher and its folder: "sessions", a line a long child, and
# "folders", a line a temporary folder.
WATCHER=""
WATCH_DIR=""
# Every child started, running or not, so that $! is known for one of them.
STARTED=" "
EXIT_COMMANDS=()
STOP_WAIT="${VESK_STOP_WAIT:-10}"
# What the script says when it stops goes where its errors went at the
# start, not into the log of the step it stopped.
exec {STOP_SAYS}>&2
# A script started by this one ends its own children before this one would
# force it to.
export VESK_STOP_WAIT=$(( STOP_WAIT > 4 ? STOP_WAIT - 3 : 1 ))

start_long() {
    start_watcher
    # A background child of a script starts with SIGINT and SIGQUIT ignored;
    # the child gets them back, so that its own children can be interrupted.
    # It notes its session (its own pid, once setsid has run) for the watcher.
    (
        echo "$BASHPID" >>"$WATCH_DIR/sessions"
        exec setsid env --default-signal=INT,QUIT "$@"
    ) &
    LONG_PID=$!
    LONG_PIDS+=("$LONG_PID")
    STARTED=" $LONG_PID$STARTED"
}

forget_long() {
    local pid kept=()
    for pid in "${LONG_PIDS[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    LONG_PIDS=("${kept[@]}")
}

wait_long() {
    local rc=0
    wait "$1" || rc=$?
    forget_long "$1"
    return $rc
}

run_long() {
    start_long "$@"
    wait_long "$LONG_PID"
}

# The process groups in the sessions $@ that still run: each child's own,
# and those that programs in it made (GNU timeout, ninja's compilers).
# Zombies, which wait only for a parent to collect them, do not count.
session_groups() {
    local f line fields sessions=" $* "
    for f in /proc/[0-9]*/stat; do
        { read -r line <"$f"; } 2>/dev/null || continue
        # The fields after the command's name: state, parent, group, session.
        read -r -a fields <<<"${line##*) }"
        [[ "$sessions" == *" ${fields[3]} "* ]] && [ "${fields[0]}" != Z ] && echo "${fields[2]}"
    done | sort -u
}

# Microseconds since the epoch.
now_us() {
    local t="${EPOCHREALTIME/[.,]/}"
    echo $((10#$t))
}

# Ends the sessions $@: SIGTERM to every group in them, once, then SIGKILL
# to what still runs after STOP_WAIT seconds. Returns 1 when it had to kill.
end_sessions() {
    local pid group groups signalled=" " deadline=$(( $(now_us) + STOP_WAIT * 1000000 ))
    for pid in "$@"; do
        # Before setsid has run, the child is still in this script's group.
        kill -0 -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    while groups="$(session_groups "$@")"; [ -n "$groups" ] && [ "$(now_us)" -lt $deadline ]; do
        for group in $groups; do
            [[ "$signalled" == *" $group "* ]] && continue
            kill -TERM -- "-$group" 2>/dev/null || true
            signalled+="$group "
        done
        sleep 0.1
    done
    [ -n "$groups" ] || return 0
    echo "stopping: process groups" $groups "did not end on SIGTERM within $STOP_WAIT s; killed" >&$STOP_SAYS
    deadline=$(( $(now_us) + 1000000 ))
    while groups="$(session_groups "$@")"; [ -n "$groups" ] && [ "$(now_us)" -lt $deadline ]; do
        for group in $groups; do
            kill -KILL -- "-$group" 2>/dev/null || true
        done
        sleep 0.1
    done
    return 1
}

# Ends the started children $@ now.
stop_long() {
    local pid killed=0
    end_sessions "$@" || killed=1
    for pid in "$@"; do
        forget_long "$pid"
        # Collected here, bash says nothing of a child it killed.
        [ $killed = 1 ] || wait "$pid" 2>/dev/null || true
    done
}

# Sets STARTED_AT to when the process $1 started, or to nothing when it
# no longer runs (a zombie has ended; a new process under the same pid
# started later).
start_time() {
    local line fields
    STARTED_AT=""
    { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 0
    # The fields after the command's name: state first, start time 20th.
    read -r -a fields <<<"${line##*) }"
    [ "${fields[0]}" = Z ] || STARTED_AT="${fields[19]}"
}

# The watcher's loop: SCRIPT_PID SCRIPT_START FOLDER. A SIGTERM from the
# script, which ended by itself, ends it.
watch_script() {
    local pid="$1" start="$2" dir="$3" tick line fd sessions=() folders=()
    trap 'exit 0' TERM
    trap '' INT HUP
    # It holds none of the script's files open: a lock on one goes with the
    # script and its children, not with the watcher.
    for fd in /proc/$BASHPID/fd/*; do
        fd="${fd##*/}"
        [ "$fd" -le 2 ] || eval "exec $fd>&-" 2>/dev/null || true
    done
    # A read that times out is the half-second wait, and a SIGTERM ends it.
    mkfifo "$dir/tick"
    exec {tick}<>"$dir/tick"
    while start_time "$pid"; [ "$STARTED_AT" = "$start" ]; do
        read -r -t 0.5 -u $tick || true
    done
    trap '' TERM
    echo "$SCRIPT_NAME: killed; ending what it started" >&$STOP_SAYS
    while read -r line; do sessions+=("$line"); done <"$dir/sessions"
    [ ${#sessions[@]} -eq 0 ] || end_sessions "${sessions[@]}" || true
    while read -r line; do folders+=("$line"); done <"$dir/folders"
    [ ${#folders[@]} -eq 0 ] || rm -rf --one-file-system "${folders[@]}"
    rm -rf "$dir"
}

start_watcher() {
    [ -z "$WATCHER" ] || return 0
    WATCH_DIR="$(mktemp -d "${TMPDIR:-/tmp}/vesk-watch.XXXXXX")"
    : >"$WATCH_DIR/sessions"
    : >"$WATCH_DIR/folders"
    start_time $$
    # Its own session: a kill of this script's process group misses it.
    SCRIPT_NAME="$(basename "$0")" setsid bash -c "STOP_WAIT=$STOP_WAIT STOP_SAYS=2
        $(declare -f session_groups now_us end_sessions start_time watch_script)
        watch_script \"\$@\"" - $$ "$STARTED_AT" "$WATCH_DIR" </dev/null >/dev/null 2>&$STOP_SAYS &
    WATCHER=$!
}

# The script ends by itself: the watcher is not needed.
stop_watcher() {
    [ -n "$WATCHER" ] || return 0
    kill -TERM "$WATCHER" 2>/dev/null || true
    rm -rf "$WATCH_DIR"
    WATCHER=""
}

at_exit() {
    EXIT_COMMANDS+=("$(printf '%q ' "$@")")
}

temp_dir() {
    local dir
    start_watcher
    dir="$(mktemp -d "$2")"
    echo "$dir" >>"$WATCH_DIR/folders"
    at_exit rm -rf --one-file-system "$dir"
    printf -v "$1" '%s' "$dir"
}

run_exit_commands() {
    local i
    for ((i = ${#EXIT_COMMANDS[@]} - 1; i >= 0; i--)); do
        eval "${EXIT_COMMANDS[i]}" || true
    done
    EXIT_COMMANDS=()
}

# Ends every long child still running.
stop_all() {
    # A signal between starting a child and noting it leaves it only in $!.
    local last="${!:-}"
    if [ -n "$last" ] && [[ "$STARTED" != *" $last "* ]]; then
        LONG_PIDS+=("$last")
    fi
    [ ${#LONG_PIDS[@]} -eq 0 ] || stop_long "${LONG_PIDS[@]}"
}

on_exit() {
    local rc=$?
    trap - ERR
    set +e
    stop_all
    run_exit_commands
    stop_watcher
    return $rc
}

on_signal() {
    trap - ERR EXIT
    # A second Ctrl-C while the children end would cut the cleanup short.
    trap '' INT TERM HUP
    set +e
    echo "$(basename "$0"): stopped by SIG$1" >&$STOP_SAYS
    stop_all
    run_exit_commands
    stop_watcher
    trap - "$1"
    kill -s "$1" $$
}

trap on_exit EXIT
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP

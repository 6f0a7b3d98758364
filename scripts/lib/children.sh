# Long children that stop with the script. Sourced by common.sh.
#
# Each long child runs in a process group (and session) of its own, and the
# script waits for it with the wait builtin, which a signal interrupts: a
# child in the script's own group would keep the script deaf to SIGTERM until
# it ended, and GNU timeout, wine and ninja make groups of their own that a
# terminal's SIGINT never reaches. On SIGINT, SIGTERM or SIGHUP the script
# sends SIGTERM to every child's group, gives them VESK_STOP_WAIT seconds
# (10) before SIGKILL, runs its cleanups (temporary files, mounts), and then
# ends by the same signal, so that its caller sees 130, 143 or 129. The same
# cleanups run when it exits on its own, so nothing it started outlives it.
#
#   run_long CMD...     runs CMD in a group of its own; returns its status
#   start_long CMD...   starts CMD so; its pid (and group id) in LONG_PID
#   wait_long PID       waits for a started child; returns its status
#   stop_long PID...    ends started children's groups now
#   at_exit CMD...      runs CMD when the script ends, the last added first
#   temp_dir VAR TEMPLATE   makes a folder (mktemp -d) removed at the end

LONG_PIDS=()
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
    # A background child of a script starts with SIGINT and SIGQUIT ignored;
    # the child gets them back, so that its own children can be interrupted.
    setsid env --default-signal=INT,QUIT "$@" &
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

# Whether a process of group $1 still runs; zombies, which wait only for a
# parent to collect them, do not count.
group_runs() {
    kill -0 -- "-$1" 2>/dev/null || return 1
    local f line fields
    for f in /proc/[0-9]*/stat; do
        { read -r line <"$f"; } 2>/dev/null || continue
        # The fields after the command's name: state, parent, group.
        read -r -a fields <<<"${line##*) }"
        [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
    done
    return 1
}

# Microseconds since the epoch.
now_us() {
    local t="${EPOCHREALTIME/[.,]/}"
    echo $((10#$t))
}

stop_long() {
    local pid gone_by deadline=$(( $(now_us) + STOP_WAIT * 1000000 ))
    for pid in "$@"; do
        # Before setsid has run, the child is still in this script's group.
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        while group_runs "$pid" && [ "$(now_us)" -lt $deadline ]; do
            sleep 0.1
        done
        if group_runs "$pid"; then
            echo "stopping: process group $pid did not end on SIGTERM within $STOP_WAIT s; killed" >&$STOP_SAYS
            kill -KILL -- "-$pid" 2>/dev/null || true
            gone_by=$(( $(now_us) + 1000000 ))
            while group_runs "$pid" && [ "$(now_us)" -lt $gone_by ]; do
                sleep 0.1
            done
            # Collected here, bash says nothing of it.
            group_runs "$pid" || wait "$pid" 2>/dev/null || true
        fi
        forget_long "$pid"
    done
}

at_exit() {
    EXIT_COMMANDS+=("$(printf '%q ' "$@")")
}

temp_dir() {
    local dir
    dir="$(mktemp -d "$2")"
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
    trap - "$1"
    kill -s "$1" $$
}

trap on_exit EXIT
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP

#!/usr/bin/env bash
# Stands in for one of the project's scripts in the middle of its work:
# with scripts/lib/common.sh of the tree $1, it fills a temporary folder,
# starts a stand-in fuzz run (a fuzzer and two workers), a child that
# ignores SIGTERM and one under GNU timeout, and waits for a fourth. When
# all run, it names its temporary folder in $2/ready. With $3 = fail it
# then fails, as a step of a build would, instead of waiting.
source "$1/scripts/lib/common.sh"
temp_dir work "${TMPDIR:-/tmp}/vesk-stop-test.XXXXXX"
echo "half a result" >"$work/partial"
start_long bash -c 'sleep 1000 & sleep 1000 & touch "$1"; wait' - "$work/fuzz.runs"
start_long bash -c 'trap "" TERM; sleep 1000 & touch "$1"; wait' - "$work/deaf.runs"
# GNU timeout puts itself in a group of its own, which a signal to its
# parent's group misses.
start_long bash -c 'timeout 1000 sleep 1000 & touch "$1"; wait' - "$work/timeout.runs"
until [ -e "$work/fuzz.runs" ] && [ -e "$work/deaf.runs" ] && [ -e "$work/timeout.runs" ]; do sleep 0.05; done
echo "$work" >"$2/ready.tmp" && mv "$2/ready.tmp" "$2/ready"
if [ "${3:-}" = fail ]; then
    false
fi
run_long sleep 1000

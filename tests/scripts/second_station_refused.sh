#!/usr/bin/env bash
# benchrun as an operator starts it twice with one settings folder: while the
# first runs, the second says which settings file is taken and how to run a
# second station, in two lines, and exits 2 before any window; the first runs
# on. A station killed with SIGKILL leaves the folder to the next one. (The
# stations are ended with SIGKILL: a SIGTERM may come before a station that
# has just taken its lock has set up its signal handling.)
# usage: second_station_refused.sh BENCHRUN_PATH
set -u
program=$1
config=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$config"' EXIT
fail() { echo "$1"; exit 1; }
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$config
lock=$config/ZVKM/Benchrun2.station.lock

# Starts a station in the background and waits until it holds the lock (the
# kernel's lock table lists the file), without touching the lock itself.
start_first() {
  "$program" >"$config/first.out" 2>&1 &
  pid=$!
  for _ in $(seq 2400); do
    if [[ -e $lock ]] && grep -q ":$(stat -c %i "$lock") " /proc/locks; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$config/first.out"; fail "the first station ended"; }
    sleep 0.05
  done
  fail "the first station never took its lock"
}

start_first
out=$("$program" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "the second station: expected exit 2, got $code"
expected="benchrun: another station runs on the settings file $config/ZVKM/Benchrun2.ini
benchrun: A second station needs a settings folder of its own: start it with XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun)."
# Qt may add a warning of its own (XDG_RUNTIME_DIR) before them.
[[ "$(grep '^benchrun: ' <<<"$out")" == "$expected" ]] || fail "not the two lines expected"
kill -0 "$pid" 2>/dev/null || fail "the first station ended"
kill -KILL "$pid"
wait "$pid" 2>/dev/null

# The folder of a killed station is free: the next one takes its lock.
start_first
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
echo "passed"
